// The drama bar while a session feeds it: a line heard grows word by word as
// the recogniser delivers it, its translation comes once the sentence ends,
// then the next sentence, 8 changes a second. The bar is drawn at the size
// the overlay gives it, in a window on a private X server under openbox
// ($QUILLORBIT_TEST_SCREEN, 1920x1080 without it), at the display scale of
// $QT_SCALE_FACTOR and on the scene graph of $QT_QUICK_BACKEND; beside it,
// in turns in the same run, the same feed with the window hidden (the view
// model, the bar's fit and its items at work, nothing drawn). The figure is
// this process's CPU (one core = 100%) each way, and the frames drawn. Run
// by hand, once per scale and scene graph, e.g.
//
//   QT_QUICK_BACKEND=software QT_SCALE_FACTOR=1.5 build/bench/overlay/bench_drama_bar
//
// $QUILLORBIT_BENCH_SECONDS (default 60) is the time of each way, in six
// turns of each.
#include "QuickViewTest.h"

#include "overlay/OverlayLayout.h"

#include <QEventLoop>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char* const viewQml = R"(
import Quillorbit.Overlay
DramaSubtitleOverlayView { translucentSurfaces: false }
)";

struct Sentence {
    const char* heard;
    const char* translated;
};
const Sentence kSentences[] = {
    {"And that is exactly why we cannot leave tonight without the papers and the keys.",
     "这正是为什么我们今晚不能在没有文件和钥匙的情况下离开。"},
    {"I never said that, you must have misheard me, Daniel.", "我从没那么说过，你一定是听错了，丹尼尔。"},
    {"Your brother promised us the car last week, so where is it now?", "你哥哥上周答应给我们那辆车，那它现在在哪里？"},
};

class DramaBarBench : public QuickViewTest {
protected:
    // One change of the feed: the next word heard, or the sentence's
    // translation once it is whole, or, a while after that, the next sentence.
    void step()
    {
        const Sentence& sentence = kSentences[m_sentence % std::size(kSentences)];
        const QStringList words = QString::fromUtf8(sentence.heard).split(QLatin1Char(' '));
        ++m_tick;
        QString translated;
        if (m_tick > words.size())
            translated = QString::fromUtf8(sentence.translated);
        if (m_tick > words.size() + 8) {
            ++m_sentence;
            m_tick = 0;
        }
        const QString heard = words.mid(0, std::min<qsizetype>(m_tick, words.size())).join(QLatin1Char(' '));
        m_model->setHistory({ConversationTurn::make(heard, QString(), translated)});
        runLaterTurns();
        for (const auto& [name, largest] : {std::pair("subtitleUpper", &m_largestUpper), std::pair("subtitleLower", &m_largestLower)})
            if (QQuickItem* text = findItem(item(QString::fromLatin1(name)), QStringLiteral("subtitleText")))
                *largest = std::max(*largest, text->property("font").value<QFont>().pixelSize() * window.devicePixelRatio());
    }

    // The feed for `seconds`: the CPU it took and the frames drawn.
    std::pair<double, int> feed(double seconds)
    {
        int frames = 0;
        const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [this] { step(); });
        ticks.start(125);
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        const double before = processCpuSeconds();
        loop.exec();
        const double used = processCpuSeconds() - before;
        QObject::disconnect(counting);
        return {100.0 * used / seconds, frames};
    }

    AppViewModel* m_model = nullptr;
    int m_sentence = 0;
    qsizetype m_tick = 0;
    // The largest sizes the lines were given, in device pixels.
    double m_largestUpper = 0;
    double m_largestLower = 0;
};

TEST_F(DramaBarBench, ShownBesideHidden)
{
    m_model = &makeApp().viewModel();
    m_model->updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    m_model->setIsSessionRunning(true);
    runLaterTurns();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRectF frame = overlayLayout(AppMode::drama, QRectF(available)).frame;
    showView(viewQml, frame.size().toSize());
    ASSERT_FALSE(HasFatalFailure());
    window.setPosition(frame.topLeft().toPoint());

    const bool brief = qEnvironmentVariableIsSet("QUILLORBIT_BENCH_BRIEF");
    bool set = false;
    const int total = qEnvironmentVariableIntValue("QUILLORBIT_BENCH_SECONDS", &set);
    const double turn = brief ? 0.5 : (set && total > 0 ? total : 60) / 6.0;
    const bool software = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    std::printf("display scale %.2f, scene graph %s, the bar %.0f x %.0f points on a screen of %d x %d points\n",
                window.devicePixelRatio(), software ? "software" : "OpenGL", frame.width(), frame.height(), available.width(),
                available.height());
    feed(brief ? 0.5 : 5); // warm-up: fonts and glyphs of every sentence
    double shown = 0;
    double hidden = 0;
    int frames = 0;
    const int turns = brief ? 1 : 6;
    for (int i = 0; i < turns; ++i) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kTestPatienceMs));
        const auto [cpu, drawn] = feed(turn);
        shown += cpu / turns;
        frames += drawn;
        window.hide();
        hidden += feed(turn).first / turns;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("CPU (one core = 100%%): the bar shown %.1f%%, hidden %.1f%%, ratio %.2f; %.1f frames a second shown; "
                "peak resident %.1f MB; the lines at most %.1f and %.1f device pixels\n",
                shown, hidden, hidden > 0 ? shown / hidden : 0.0, frames / (turn * turns), double(usage.ru_maxrss) / 1024.0,
                m_largestUpper, m_largestLower);
    EXPECT_GT(frames, 0);
}

} // namespace
