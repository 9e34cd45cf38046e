#include "core/Json.h"
#include "core/TextUtils.h"

#include <QTextBoundaryFinder>

#include <benchmark/benchmark.h>

namespace {

void BM_GraphemePrefix(benchmark::State& state)
{
    const QString text = QString(QStringLiteral("你好，世界 hello 👋 ")).repeated(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextUtils::graphemePrefix(text, 160));
}
BENCHMARK(BM_GraphemePrefix);

// A short prefix of a long growing transcript (the cumulative recogniser logs
// one per line), against the raw baseline of analysing the whole text.
const QString& longTranscript()
{
    static const QString text = QString(QStringLiteral("你好，世界 hello 👋 ")).repeated(20'000);
    return text;
}

void BM_GraphemePrefixLongText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextUtils::graphemePrefix(longTranscript(), 160));
}
BENCHMARK(BM_GraphemePrefixLongText);

void BM_GraphemeWholeTextBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, longTranscript());
        benchmark::DoNotOptimize(finder.toNextBoundary());
    }
}
BENCHMARK(BM_GraphemeWholeTextBaseline);

void BM_DecodeIntArray(benchmark::State& state)
{
    QByteArray json = "[";
    for (int i = 0; i < 1000; ++i)
        json += QByteArray::number(i) + (i < 999 ? "," : "]");
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::decode<std::vector<qint64>>(json));
}
BENCHMARK(BM_DecodeIntArray);

} // namespace

BENCHMARK_MAIN();
