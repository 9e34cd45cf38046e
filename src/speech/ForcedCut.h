#pragma once

#include "speech/SpeechEngine.h"

#include <utility>
#include <vector>

// Where an utterance that must end now, `quietSeconds` into a pause by the
// engine's gap test, is cut: at the longest pause between two of its words
// whose middle lies after `from`, each pause as long as the gap the decoder
// left between them or the longest quiet run (start, end) heard over it, the
// later of two as long; -1 where none is longer than the pause the speaker is
// in now. Timings in seconds, in 10 ms frames.
double forcedCutAt(const std::vector<SpeechWordTiming>& words, const std::vector<std::pair<double, double>>& quietRuns,
                   double now, double quietSeconds, double from);
