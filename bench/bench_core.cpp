/*
 * Times cutting a short prefix from text that mixes Chinese, Latin and emoji, and decoding JSON
 * bytes into C++ values. The long-text and record cases each have a plain Qt counterpart that
 * takes its input from the same builder, so the two timings can be compared directly. Results pass
 * through DoNotOptimize, which keeps the compiler from dropping the measured call.
 */
#include "core/Json.h"
#include "core/TextUtils.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GraphemePrefix(benchmark::State& state)
{
    // One repeat is 15 UTF-16 units but 14 graphemes, as the emoji is a surrogate pair; 160
    // graphemes thus end in the twelfth repeat, 171 units in.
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
        // The constructor analyses all 300,000 units, so a single boundary step is enough to
        // measure the whole-text cost.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, longTranscript());
        benchmark::DoNotOptimize(finder.toNextBoundary());
    }
}
BENCHMARK(BM_GraphemeWholeTextBaseline);

void BM_DecodeIntArray(benchmark::State& state)
{
    QByteArray json = "[";
    // The last element, 999, brings the closing bracket instead of a comma, so the loop bound and
    // the 999 must change together.
    for (int i = 0; i < 1000; ++i)
        json += QByteArray::number(i) + (i < 999 ? "," : "]");
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::decode<std::vector<qint64>>(json));
}
BENCHMARK(BM_DecodeIntArray);

// Records in an array, against Qt's own parse of the same bytes (the raw
// baseline: what decoding adds is the type checks, not path strings).
QByteArray recordArray()
{
    QByteArray json = "[";
    for (int i = 0; i < 1000; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item\",\"tags\":[\"a\",\"b\"],\"on\":true}"
            + (i < 999 ? "," : "]");
    return json;
}

struct BenchRecord {
    qint64 id = 0;
    QString name;
    std::vector<QString> tags;
    bool on = false;
    static BenchRecord fromJson(const JsonReader& r)
    {
        // Aggregate initialisation goes by position: these values must stay in the order the
        // fields are declared.
        return BenchRecord{r.required<qint64>("id"), r.required<QString>("name"),
                           r.required<std::vector<QString>>("tags"), r.required<bool>("on")};
    }
    void toJson(JsonWriter&) const {}
};

void BM_DecodeRecords(benchmark::State& state)
{
    const QByteArray json = recordArray();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::decode<std::vector<BenchRecord>>(json));
}
BENCHMARK(BM_DecodeRecords);

void BM_QtParseRecordsBaseline(benchmark::State& state)
{
    const QByteArray json = recordArray();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
}
BENCHMARK(BM_QtParseRecordsBaseline);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(&argc, argv);
}
