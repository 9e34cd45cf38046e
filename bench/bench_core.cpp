#include "core/Json.h"
#include "core/TextUtils.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GraphemePrefix(benchmark::State& state)
{
    const QString text = QString(QStringLiteral("你好，世界 hello 👋 ")).repeated(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextUtils::graphemePrefix(text, 160));
}
BENCHMARK(BM_GraphemePrefix);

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
