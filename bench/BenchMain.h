#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

// Runs the benchmarks the command line selects, shown as Google Benchmark
// shows them, and returns the exit status: 1 when a case stopped with an
// error (Google Benchmark itself exits 0 then), so that no run reports a
// failure as a success.
inline int runBenchmarks(int* argc, char** argv)
{
    // The display chosen by --benchmark_format, told of each case.
    class ErrorsSeen final : public benchmark::BenchmarkReporter {
    public:
        explicit ErrorsSeen(benchmark::BenchmarkReporter* display)
            : m_display(display)
        {
        }
        bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& run : runs)
                if (run.error_occurred) {
                    ++errors;
                    std::fprintf(stderr, "%s failed: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                }
            m_display->ReportRuns(runs);
        }
        void Finalize() override { m_display->Finalize(); }
        int errors = 0;

    private:
        benchmark::BenchmarkReporter* m_display;
    };

    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return 1;
    ErrorsSeen reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.errors == 0 ? 0 : 1;
}
