#pragma once

#include <QStringList>

// bench_sentence_ends --pipeline [--tune]: the committed lecture text of the
// speech layer against the bare engine's on human and synthetic talks
// (the held-out ones, or with --tune those to tune on).
int runCommittedText(bool tuning);
