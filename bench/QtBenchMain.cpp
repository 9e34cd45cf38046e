// main() for benchmarks that wait on Qt's event loop (engine reports, queued calls).
#include <QCoreApplication>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(&argc, argv);
}
