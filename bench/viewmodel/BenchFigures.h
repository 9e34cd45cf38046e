#pragma once

#include <QElapsedTimer>
#include <QHashFunctions>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

// How the view-model benchmarks time one update and report it.

// The thread's own CPU time: other processes on a shared machine preempt it,
// which wall time would count.
inline double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1000.0;
}

// One raw pass over the transcript: hashing every character.
inline double rawPassMicros(const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    size_t sink = 0;
    for (int i = 0; i < 2000; ++i)
        sink += qHash(text, size_t(i));
    benchmark::DoNotOptimize(sink);
    return double(timer.nsecsElapsed()) / 2000.0 / 1000.0;
}

// p50 and p99 of the updates, and the p50 against the raw pass.
inline void reportPercentiles(benchmark::State& state, std::vector<double>& micros, double baselineMicros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["baseline_us"] = baselineMicros;
    state.counters["p50_ratio"] = at(0.50) / baselineMicros;
}
