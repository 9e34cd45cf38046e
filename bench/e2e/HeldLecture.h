#pragma once

// bench_e2e held <share> [loops]: lecture mode with the program held to
// `share` of one core while the passage plays `loops` times, then "结束":
// where the processor time went and the words of the reading kept.
int runHeldLecture(double share, int loops);
