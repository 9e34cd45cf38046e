#pragma once

// bench_e2e continuous [talks]: from each sentence's last spoken frame to its
// committed, translated lecture turn, in a talk without long pauses.
int runContinuousLecture(int talks);
