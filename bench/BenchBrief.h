#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

// CI runs every benchmark once in brief (QUILLORBIT_BENCH_BRIEF set, the
// ctest label bench) to show that it still runs: each case one iteration,
// one repetition. Its figures mean nothing.
inline bool benchBrief()
{
    return std::getenv("QUILLORBIT_BENCH_BRIEF") != nullptr;
}

inline benchmark::IterationCount briefOr(benchmark::IterationCount iterations)
{
    return benchBrief() ? 1 : iterations;
}
