// The lecture feed's two changes, appending a committed row and updating the
// live row, at 100, 400 and 2,000 rows, driven frame by frame as a window
// draws them: the model's change, then frames of 16 ms (the animation clock
// advanced, the items polished, the scene synchronised and drawn by Qt's
// software scene graph into an image) until the feed is at rest. Beside it,
// a bare list view of plain texts over the same model that follows its end
// the same way (the same 0.18 s scroll).
//
// Per change, main-thread CPU time: `frame_us` the costliest of the frames
// it took, without drawing (the change itself counted in the first; what
// holds up the event loop where a render thread draws, and what decides
// whether a frame is late), `draw_us` the costliest frame's drawing (the
// software scene graph draws on the main thread), `all_us` the change with
// every frame's work but drawing, and the frames it took.
#include "overlay/GlyphSettings.h"
#include "viewmodel/DisplayItemListModel.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>

#include "BenchBrief.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1000.0;
}

// The animation clock, advanced one frame at a time.
class FrameClock : public QAnimationDriver {
public:
    void step()
    {
        m_elapsed += 16;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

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
LectureFeed {
    width: 640; height: 480; sourceLabel: "English"; targetLabel: "中文"; transparentMode: false
    readonly property bool busy: scrolling
}
)";

// The same rows as two plain texts each, following the end with the feed's
// scroll: 0.18 s, only when the end moved, not restarted while it runs.
const char* bareQml = R"(
import QtQuick
ListView {
    id: list
    width: 640; height: 480; spacing: 18
    readonly property bool busy: scroller.running
    function follow() {
        const end = Math.max(originY, originY + contentHeight - height)
        if (scroller.running || Math.abs(contentY - end) < 0.5)
            return
        scroller.to = end
        scroller.start()
    }
    onCountChanged: Qt.callLater(follow)
    onContentHeightChanged: Qt.callLater(follow)
    NumberAnimation { id: scroller; target: list; property: "contentY"; duration: 180; easing.type: Easing.OutQuad
                      onFinished: Qt.callLater(list.follow) }
    delegate: Column {
        required property string primaryText
        required property string secondaryText
        width: ListView.view.width - 18
        spacing: 8
        Text { width: parent.width; text: parent.primaryText; wrapMode: Text.Wrap; font.pixelSize: 17 }
        Text { width: parent.width; text: parent.secondaryText; wrapMode: Text.Wrap; font.pixelSize: 15 }
    }
}
)";

struct Change {
    double worstFrameMicros = 0;
    double worstDrawMicros = 0;
    double allMicros = 0;
    int frames = 0;
};

// One list over a model of `rows` committed rows and a live row, in a window
// drawn off screen frame by frame; follows its end as a lecture does.
struct Scene {
    Scene(const char* qml, int rows, FrameClock& clock)
        : window(&control), image(640, 480, QImage::Format_ARGB32_Premultiplied), clock(clock)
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
        root.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}})));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(640, 480);
        window.setRenderTarget(QQuickRenderTarget::fromPaintDevice(&image));
        root->setParentItem(window.contentItem());
        settle();
    }
    ~Scene() { root.reset(); }

    // One frame: the clock, the items' polish and the scene's
    // synchronisation, then its drawing; main-thread CPU of each part.
    std::pair<double, double> frame()
    {
        const double start = threadCpuMicros();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        clock.step();
        control.polishItems();
        control.sync();
        const double synced = threadCpuMicros();
        control.render();
        return {synced - start, threadCpuMicros() - synced};
    }
    bool busy() const { return root->property("busy").toBool(); }
    // Frames until the list is at rest (two quiet frames in a row).
    Change run(const std::function<void()>& change)
    {
        Change measured;
        const double start = threadCpuMicros();
        change();
        const double changeMicros = threadCpuMicros() - start;
        measured.allMicros = changeMicros;
        int quiet = 0;
        while (quiet < 2 && measured.frames < 200) {
            const auto [scene, draw] = frame();
            // The change belongs to the frame that follows it.
            const double frameMicros = scene + (measured.frames == 0 ? changeMicros : 0);
            measured.worstFrameMicros = std::max(measured.worstFrameMicros, frameMicros);
            measured.worstDrawMicros = std::max(measured.worstDrawMicros, draw);
            measured.allMicros += scene;
            ++measured.frames;
            quiet = busy() ? 0 : quiet + 1;
        }
        return measured;
    }
    void settle()
    {
        for (int i = 0; i < 30; ++i)
            frame();
    }
    // A committed row before the live one, as a sentence commits.
    void append()
    {
        model.apply({committedRow(committed), liveRow(words)}, size_t(committed));
        ++committed;
    }
    void updateLive() { model.apply({liveRow(++words % 40 + 1)}, size_t(committed)); }

    QQmlEngine engine;
    QQuickRenderControl control;
    QQuickWindow window;
    QImage image;
    FrameClock& clock;
    DisplayItemListModel model;
    std::unique_ptr<QQuickItem> root;
    int committed = 0;
    int words = 4;
};

template <bool Feed, bool Append>
void BM_Change(benchmark::State& state)
{
    const int rows = int(state.range(0));
    FrameClock clock;
    clock.install();
    std::vector<double> frame, draw, all, frames;
    {
        Scene view(Feed ? feedQml : bareQml, rows, clock);
        for (auto _ : state) {
            if (Append && view.committed >= rows + 200) {
                state.PauseTiming();
                // Start over at the measured size, so the count stays near `rows`.
                std::vector<DisplayItemListModel::Row> reset;
                for (int i = 0; i < rows; ++i)
                    reset.push_back(committedRow(i));
                reset.push_back(liveRow(4));
                view.model.apply(reset);
                view.committed = rows;
                view.settle();
                state.ResumeTiming();
            }
            const Change c = view.run([&] {
                if (Append)
                    view.append();
                else
                    view.updateLive();
            });
            frame.push_back(c.worstFrameMicros);
            draw.push_back(c.worstDrawMicros);
            all.push_back(c.allMicros);
            frames.push_back(c.frames);
        }
    }
    clock.uninstall();
    const auto at = [](std::vector<double> values, double q) {
        std::sort(values.begin(), values.end());
        return values[size_t(q * double(values.size() - 1))];
    };
    state.counters["frame_p50_us"] = at(frame, 0.50);
    state.counters["frame_p99_us"] = at(frame, 0.99);
    state.counters["frame_max_us"] = at(frame, 1.0);
    state.counters["draw_p50_us"] = at(draw, 0.50);
    state.counters["draw_p99_us"] = at(draw, 0.99);
    state.counters["all_p50_us"] = at(all, 0.50);
    state.counters["all_p99_us"] = at(all, 0.99);
    state.counters["frames_p50"] = at(frames, 0.50);
}

void args(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(400)->Arg(2000)->Iterations(briefOr(600))->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Change, true, true)->Name("LectureFeed/AppendRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, false, true)->Name("BareListView/AppendRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, true, false)->Name("LectureFeed/UpdateLiveRow")->Apply(args);
BENCHMARK_TEMPLATE(BM_Change, false, false)->Name("BareListView/UpdateLiveRow")->Apply(args);

} // namespace

int main(int argc, char** argv)
{
    // A screen of another size or scale, for the glyph settings it makes:
    // QT_QPA_PLATFORM=offscreen:configfile=<its description>.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawn as the program draws where no GPU renders.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    applyGlyphSettings();
    return runBenchmarks(&argc, argv);
}
