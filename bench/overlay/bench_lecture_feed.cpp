// The main-thread cost of the lecture feed's two changes, appending a
// committed row and updating the live row, at 100 and 2,000 rows: the model's
// change, the feed's reaction and the layout of the next frame (the items'
// polish, where the list creates and places its rows). Beside it, a bare
// list view of plain texts over the same model that also keeps its end in
// view.
#include "viewmodel/DisplayItemListModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_OverlayPlugin)

namespace {

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1000.0;
}

DisplayItemListModel::Row committedRow(int i)
{
    return {QStringLiteral("row-%1").arg(i),
            QStringLiteral("Sentence %1: the recursion splits the list in half and merges the sorted halves back together.").arg(i),
            QStringLiteral("第 %1 句：递归把列表分成两半，再把排好序的两半合并起来。").arg(i), {}, {}, false};
}

DisplayItemListModel::Row liveRow(int words)
{
    QString text;
    for (int i = 0; i < words; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return {QStringLiteral("lecture-live"), text, QString(), {}, {}, true};
}

const char* feedQml = R"(
import QtQuick
import Quillorbit.Overlay
LectureFeed { width: 640; height: 480; sourceLabel: "English"; targetLabel: "中文"; transparentMode: false }
)";

const char* bareQml = R"(
import QtQuick
ListView {
    width: 640; height: 480; spacing: 18
    onCountChanged: Qt.callLater(positionViewAtEnd)
    delegate: Column {
        required property string primaryText
        required property string secondaryText
        width: ListView.view.width
        Text { width: parent.width; text: parent.primaryText; wrapMode: Text.Wrap }
        Text { width: parent.width; text: parent.secondaryText; wrapMode: Text.Wrap }
    }
}
)";

// One list over a model of `rows` committed rows and a live row, laid out
// off screen; follows its end as a lecture does.
struct Scene {
    explicit Scene(const char* qml, int rows)
        : window(&control)
    {
        std::vector<DisplayItemListModel::Row> initial;
        for (int i = 0; i < rows; ++i)
            initial.push_back(committedRow(i));
        initial.push_back(liveRow(4));
        model.apply(initial);
        committed = rows;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("file:///bench.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}})));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(640, 480);
        root->setParentItem(window.contentItem());
        settle();
    }
    ~Scene() { root.reset(); }
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        control.polishItems();
    }
    // A committed row before the live one, as a sentence commits.
    void append()
    {
        std::vector<DisplayItemListModel::Row> rows{committedRow(committed), liveRow(words)};
        model.apply(std::move(rows), size_t(committed));
        ++committed;
    }
    void updateLive()
    {
        model.apply({liveRow(++words % 40 + 1)}, size_t(committed));
    }

    QQmlEngine engine;
    QQuickRenderControl control;
    QQuickWindow window;
    DisplayItemListModel model;
    std::unique_ptr<QQuickItem> root;
    int committed = 0;
    int words = 4;
};

size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks;
}

template <bool Feed, bool Append>
void BM_Change(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const size_t heapBefore = heapBytes();
    Scene scene(Feed ? feedQml : bareQml, rows);
    const size_t heapBuilt = heapBytes();
    std::vector<double> micros;
    for (auto _ : state) {
        if (Append && scene.committed >= rows + 500) {
            state.PauseTiming();
            // Start over at the measured size, so the count stays near `rows`.
            std::vector<DisplayItemListModel::Row> reset;
            for (int i = 0; i < rows; ++i)
                reset.push_back(committedRow(i));
            reset.push_back(liveRow(4));
            scene.model.apply(reset);
            scene.committed = rows;
            scene.settle();
            state.ResumeTiming();
        }
        const double start = threadCpuMicros();
        if (Append)
            scene.append();
        else
            scene.updateLive();
        scene.settle();
        micros.push_back(threadCpuMicros() - start);
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["heap_kb_built"] = double(heapBuilt - std::min(heapBuilt, heapBefore)) / 1024.0;
}

void args(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(2000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Change, true, true)->Name("LectureFeed/AppendRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, false, true)->Name("BareListView/AppendRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, true, false)->Name("LectureFeed/UpdateLiveRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, false, false)->Name("BareListView/UpdateLiveRow")->Apply(args);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
