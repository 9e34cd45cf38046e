#include "QuickViewTest.h"

#include "overlay/DramaSubtitleFit.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QQmlComponent>
#include <QSignalSpy>

namespace {

const char* const viewQml = R"(
import Quillorbit.Overlay
DramaSubtitleOverlayView { translucentSurfaces: true }
)";

const QString shortHeard = QStringLiteral("I never said that. You must have misheard me, Daniel.");
const QString shortTranslated = QStringLiteral("我从没那么说过。你一定是听错了，丹尼尔。");
const QString longHeard = QStringLiteral(
    "And that is exactly why we cannot leave tonight without the papers, the keys and the car that your brother promised us");
const QString longTranslated = QStringLiteral("这正是为什么我们今晚不能在没有文件、钥匙和你哥哥上周答应给我们的那辆车的情况下离开");

// The drama bar alone in a window of the size the overlay gives it on a
// screen, over the view-model fixture in a running drama session.
class DramaViewTest : public QuickViewTest {
protected:
    void SetUp() override
    {
        model = &makeApp().viewModel();
        model->updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
        model->setIsSessionRunning(true);
        runLaterTurns();
    }
    // The bar as laid out on a screen of `screen`, with `scale` for the subtitles.
    void showBar(QSize screen, double scale)
    {
        const QSize bar = overlayLayout(AppMode::drama, QRectF(QPointF(), QSizeF(screen))).frame.size().toSize();
        model->updatePreferences([scale](AppPreferences& p) { p.dramaSubtitleScale = scale; });
        if (!view) {
            showView(viewQml, bar);
        } else {
            window.resize(bar);
            view->setSize(bar);
        }
        nextFrame();
    }
    // The bar drawn once more: its lines are placed as the frame is made.
    void nextFrame()
    {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        EXPECT_TRUE(swapped.wait(kTestPatienceMs));
    }
    // Nothing heard yet when both are empty.
    void say(const QString& heard, const QString& translated)
    {
        if (heard.isEmpty() && translated.isEmpty())
            model->setHistory({});
        else
            model->setHistory({ConversationTurn::make(heard, QString(), translated)});
        runLaterTurns();
        nextFrame();
    }
    QQuickItem* label(const char* line) const { return findItem(item(QString::fromLatin1(line)), QStringLiteral("subtitleText")); }

    // What the student sees of the lines' sizes without the controls and
    // with them (the session running, then paused, which keeps them up), and
    // which size buttons are on. Ends with the controls up.
    struct Seen {
        int resting = 0;
        int withControls = 0;
        bool smaller = false;
        bool larger = false;
    };
    Seen look()
    {
        QQuickItem* controls = item(QStringLiteral("dramaControls"));
        const auto shown = [&] {
            return label("subtitleUpper")->property("font").value<QFont>().pixelSize()
                + label("subtitleLower")->property("font").value<QFont>().pixelSize();
        };
        Seen seen;
        QTest::mouseMove(&window, QPoint(-20, -20));
        model->setIsSessionPaused(false);
        EXPECT_TRUE(waitUntil([&] { return !controls->isVisible(); }));
        nextFrame();
        seen.resting = shown();
        model->setIsSessionPaused(true);
        EXPECT_TRUE(waitUntil([&] { return controls->opacity() == 1.0; }));
        nextFrame();
        seen.withControls = shown();
        seen.smaller = item(QStringLiteral("smallerButton"))->isEnabled();
        seen.larger = item(QStringLiteral("largerButton"))->isEnabled();
        return seen;
    }
    // Larger (`direction` 1) or smaller (-1), the two taken together: the
    // lower line follows the upper one in whole pixels, so one view may
    // show it a pixel the other way.
    static int seenChange(const Seen& before, const Seen& after, int direction)
    {
        return direction * (after.resting + after.withControls - before.resting - before.withControls);
    }

    AppViewModel* model = nullptr;
};

struct Screen {
    QSize size;
    double scale;
};

// At every common screen size and subtitle size, short and long lines show
// whole: each line's text lies in its box, the boxes one above the other
// inside the bar, the text past its lines (if any) ending in "…".
TEST_F(DramaViewTest, BothLinesShowWholeInsideTheBarAtEveryScreenAndTextSize)
{
    const Screen screens[] = {{{1366, 768}, 1.0}, {{1366, 768}, 1.4}, {{1366, 768}, 1.8},
                              {{1920, 1080}, 1.0}, {{1920, 1080}, 1.4}, {{1920, 1080}, 1.8},
                              {{2560, 1440}, 1.0}, {{2560, 1440}, 1.4}, {{2560, 1440}, 1.8}};
    const struct {
        const char* name;
        QString heard;
        QString translated;
    } texts[] = {{"placeholders", QString(), QString()},
                 {"short", shortHeard, shortTranslated},
                 {"long", longHeard, longTranslated},
                 {"long, not yet translated", longHeard, QString()}};
    for (const Screen& screen : screens) {
        showBar(screen.size, screen.scale);
        ASSERT_FALSE(HasFatalFailure());
        for (const auto& text : texts) {
            say(text.heard, text.translated);
            const std::string where = std::to_string(screen.size.width()) + "x" + std::to_string(screen.size.height()) + " at "
                + std::to_string(screen.scale) + ", " + text.name;
            QQuickItem* upper = item(QStringLiteral("subtitleUpper"));
            QQuickItem* lower = item(QStringLiteral("subtitleLower"));
            ASSERT_TRUE(upper && lower);
            QQuickItem* lowest = nullptr;
            for (QQuickItem* line : {upper, lower}) {
                if (!line->isVisible())
                    continue;
                QQuickItem* drawn = findItem(line, QStringLiteral("subtitleText"));
                const QRectF box = line->mapRectToItem(view.get(), line->boundingRect());
                const double content = drawn->property("contentHeight").toDouble();
                EXPECT_GE(box.top(), 0) << where;
                EXPECT_LE(box.bottom(), view->height()) << where;
                EXPECT_LE(content, box.height() + 0.5) << where << ": the text overflows its line";
                EXPECT_LE(drawn->property("lineCount").toInt(), line->property("maximumLineCount").toInt()) << where;
                EXPECT_GT(drawn->property("lineCount").toInt(), 0) << where;
                // All of the text, or what fits ending in "…"; never cut without a sign.
                const QString shown = drawn->property("text").toString();
                if (shown != line->property("text").toString()) {
                    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << where << ": " << shown.toStdString();
                }
                if (lowest) {
                    EXPECT_LE(lowest->mapRectToItem(view.get(), lowest->boundingRect()).bottom(), box.top()) << where;
                }
                lowest = line;
            }
            EXPECT_TRUE(upper->isVisible()) << where;
            if (!text.translated.isEmpty()) {
                EXPECT_TRUE(lower->isVisible()) << where;
            }
        }
    }
}

// What fits is not made smaller: in a bar the user made tall a short pair
// keeps the sizes the bar's width gives. On a 1920 × 1080 screen a long
// upper line shows whole at a smaller size; one that no size shows whole
// gives up its second line before the translation loses any.
TEST_F(DramaViewTest, LinesShrinkOnlyAsFarAsTheyMustAndTheUpperOneIsShortenedFirst)
{
    showView(viewQml, QSize(1000, 400));
    ASSERT_FALSE(HasFatalFailure());
    say(QStringLiteral("Who pays?"), QStringLiteral("谁来付？"));
    QQuickItem* upper = label("subtitleUpper");
    QQuickItem* lower = label("subtitleLower");
    EXPECT_TRUE(waitUntil([&] { return upper->property("text").toString() == QStringLiteral("Who pays?"); }));
    EXPECT_EQ(upper->property("font").value<QFont>().pixelSize(), 43);
    EXPECT_EQ(lower->property("font").value<QFont>().pixelSize(), 26);

    showBar({1920, 1080}, 1.0);
    say(longHeard, shortTranslated);
    EXPECT_EQ(upper->property("text").toString(), longHeard);
    EXPECT_LT(upper->property("font").value<QFont>().pixelSize(), qRound(1920 * 0.78 * 0.043 * 0.62));
    const QString longest = longHeard + QStringLiteral(", ") + longHeard;
    say(longest, shortTranslated);
    EXPECT_EQ(item(QStringLiteral("subtitleUpper"))->property("text").toString(), longest);
    EXPECT_TRUE(upper->property("text").toString().endsWith(QChar(0x2026))) << upper->property("text").toString().toStdString();
    EXPECT_EQ(upper->property("lineCount").toInt(), 1);
    EXPECT_EQ(lower->property("text").toString(), item(QStringLiteral("subtitleLower"))->property("text").toString());
}

// The boxes the controls and the drawn subtitle letters take, in the view.
std::vector<std::pair<QString, QRectF>> drawnBoxes(QQuickItem* view)
{
    std::vector<std::pair<QString, QRectF>> boxes;
    for (const char* name : {"colourButton", "pinButton", "smallerButton", "largerButton", "sourceLanguageButton",
                             "directionMarker", "targetLanguageButton", "primaryActionButton", "endButton"}) {
        QQuickItem* control = findItem(view, QString::fromLatin1(name));
        if (control && control->isVisible())
            boxes.emplace_back(QString::fromLatin1(name), control->mapRectToItem(view, control->boundingRect()));
    }
    for (const char* name : {"subtitleUpper", "subtitleLower"}) {
        QQuickItem* line = findItem(view, QString::fromLatin1(name));
        if (!line || !line->isVisible())
            continue;
        QQuickItem* text = findItem(line, QStringLiteral("subtitleText"));
        const double width = text->property("contentWidth").toDouble();
        const double height = text->property("contentHeight").toDouble();
        const QRectF letters((text->width() - width) / 2, (text->height() - height) / 2, width, height);
        boxes.emplace_back(QString::fromLatin1(name), text->mapRectToItem(view, letters));
    }
    return boxes;
}

// With the controls up, on every screen and display scale: no control
// covers another or the subtitles, every one lies inside the bar, and the
// "+" under the pointer answers a real click.
TEST_F(DramaViewTest, NoControlCoversAnotherOrTheSubtitles)
{
    const QSize screens[] = {{1366, 768}, {1920, 1080}, {2560, 1440}};
    for (const QSize screen : screens) {
        for (const double displayScale : {1.0, 1.4, 1.8}) {
            const QSize points(qRound(screen.width() / displayScale), qRound(screen.height() / displayScale));
            const std::string where = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " at display scale "
                + std::to_string(displayScale);
            showBar(points, 1.0);
            ASSERT_FALSE(HasFatalFailure());
            say(longHeard, longTranslated);
            QQuickItem* controls = item(QStringLiteral("dramaControls"));
            QTest::mouseMove(&window, QPoint(view->width() / 2, view->height() / 2));
            ASSERT_TRUE(waitUntil([&] {
                QTest::mouseMove(&window, QPoint(view->width() / 2 + 1, view->height() / 2));
                return controls->opacity() == 1.0;
            })) << where;
            nextFrame();

            const auto boxes = drawnBoxes(view.get());
            ASSERT_EQ(boxes.size(), 11u) << where;
            const QRectF bar(QPointF(0, 0), view->size());
            for (size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_TRUE(bar.contains(boxes[i].second)) << where << ": " << boxes[i].first.toStdString() << " leaves the bar";
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                        << where << ": " << boxes[i].first.toStdString() << " covers " << boxes[j].first.toStdString();
            }

            // "+" takes the click itself (nothing lies over it).
            QQuickItem* larger = item(QStringLiteral("largerButton"));
            if (larger->isEnabled()) {
                const double before = model->preferences().dramaSubtitleScale;
                click(larger);
                EXPECT_GT(model->preferences().dramaSubtitleScale, before) << where;
            }
            QTest::mouseMove(&window, QPoint(-20, -20));
        }
    }
}

// Each press of "-" or "+" makes the lines smaller or larger, with the
// controls up or once they go, or the button is off: from the smallest
// scale up to where the bar holds no larger lines, and back down, for a
// short and a long sentence on each screen (a bar whose lines are as large
// as it holds already has both off).
TEST_F(DramaViewTest, EachSizeStepChangesTheLinesOrTheButtonIsOff)
{
    const QSize screens[] = {{1366, 768}, {1920, 1080}, {2560, 1440}};
    const struct {
        const char* name;
        QString heard;
        QString translated;
    } texts[] = {{"short", shortHeard, shortTranslated}, {"long", longHeard, longTranslated}};
    int allUps = 0;
    for (const QSize screen : screens) {
        for (const auto& text : texts) {
            const std::string where = std::to_string(screen.width()) + ", " + text.name;
            showBar(screen, 0.7);
            ASSERT_FALSE(HasFatalFailure());
            say(text.heard, text.translated);
            QQuickItem* smaller = item(QStringLiteral("smallerButton"));
            QQuickItem* larger = item(QStringLiteral("largerButton"));
            Seen seen = look();
            EXPECT_FALSE(seen.smaller) << where << ": at the smallest scale";
            int ups = 0;
            for (; seen.larger && ups < 12; ++ups) {
                click(larger);
                const Seen after = look();
                EXPECT_GT(seenChange(seen, after, 1), 0) << where << " at " << model->preferences().dramaSubtitleScale << ": "
                                                     << seen.resting << "/" << seen.withControls << " to " << after.resting
                                                     << "/" << after.withControls;
                seen = after;
            }
            // Off: a press changes nothing.
            const double top = model->preferences().dramaSubtitleScale;
            click(larger);
            EXPECT_EQ(model->preferences().dramaSubtitleScale, top) << where;
            int downs = 0;
            for (; seen.smaller && downs < 12; ++downs) {
                click(smaller);
                const Seen after = look();
                EXPECT_GT(seenChange(seen, after, -1), 0) << where << " at " << model->preferences().dramaSubtitleScale << ": "
                                                      << seen.resting << "/" << seen.withControls << " to " << after.resting
                                                      << "/" << after.withControls;
                seen = after;
            }
            // Back where it started, or as small as it showed there.
            EXPECT_EQ(ups > 0, downs > 0) << where;
            allUps += ups;
        }
    }
    // Some bar has room for larger lines than the smallest scale gives.
    EXPECT_GT(allUps, 0);
}

// The screens the overlay meets, in the points a display scale leaves.
std::vector<std::pair<std::string, QSize>> screensAtDisplayScales()
{
    std::vector<std::pair<std::string, QSize>> screens;
    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440)})
        for (const double displayScale : {1.0, 1.4, 1.8})
            screens.emplace_back(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " at display scale "
                                     + std::to_string(displayScale),
                                 QSize(qRound(screen.width() / displayScale), qRound(screen.height() / displayScale)));
    return screens;
}

// A line heard whose translation is slow or missing is all the student gets
// of what was said: where a smaller size shows it whole on two lines, it is
// never shortened, at any screen, display scale or subtitle size.
TEST_F(DramaViewTest, AnUntranslatedLineShowsWholeWhereASmallerSizeShowsIt)
{
    const QString heard = QStringLiteral("I have been waiting for you every night in this city without sleeping, Daniel.");
    for (const auto& [name, points] : screensAtDisplayScales()) {
        for (const double scale : {0.7, 1.0, 1.4, 1.8}) {
            const std::string where = name + ", subtitles at " + std::to_string(scale);
            showBar(points, scale);
            ASSERT_FALSE(HasFatalFailure());
            say(heard, QString());
            QQuickItem* line = item(QStringLiteral("subtitleUpper"));
            QQuickItem* drawn = label("subtitleUpper");
            EXPECT_FALSE(item(QStringLiteral("subtitleLower"))->isVisible()) << where;
            EXPECT_EQ(drawn->property("text").toString(), heard) << where;
            EXPECT_LE(drawn->property("lineCount").toInt(), 2) << where;
            EXPECT_LE(drawn->property("contentHeight").toDouble(), line->height() + 0.5) << where;
            const QRectF box = line->mapRectToItem(view.get(), line->boundingRect());
            EXPECT_GE(box.top(), 0) << where;
            EXPECT_LE(box.bottom(), view->height()) << where;
        }
    }
}

// The size buttons show while the pointer is over the bar, where the lines
// keep to the room above the controls; the student watches them without.
// On every screen and display scale a button that is on makes the lines
// larger (smaller) in the two taken together, and one that is off does not
// even at the end of the scale's range (at 2560 × 1440 at 1.8 both were off,
// the lines above the controls alike at every scale).
TEST_F(DramaViewTest, ASizeButtonIsOnExactlyWhereItChangesWhatTheStudentSees)
{
    for (const auto& [name, points] : screensAtDisplayScales()) {
        showBar(points, 1.0);
        ASSERT_FALSE(HasFatalFailure());
        say(longHeard, longTranslated);
        const Seen before = look();
        for (const int direction : {-1, 1}) {
            const std::string where = name + (direction > 0 ? ", +" : ", -");
            model->updatePreferences([](AppPreferences& p) { p.dramaSubtitleScale = 1.0; });
            if (direction > 0 ? before.larger : before.smaller) {
                click(item(QString::fromLatin1(direction > 0 ? "largerButton" : "smallerButton")));
                EXPECT_NE(model->preferences().dramaSubtitleScale, 1.0) << where;
                EXPECT_GT(seenChange(before, look(), direction), 0) << where;
            } else {
                model->updatePreferences([direction](AppPreferences& p) {
                    p.dramaSubtitleScale = direction > 0 ? AppPreferences::maximumDramaSubtitleScale
                                                         : AppPreferences::minimumDramaSubtitleScale;
                });
                EXPECT_LE(seenChange(before, look(), direction), 0) << where << ": off, yet the range's end goes that way";
            }
        }
    }
}

// The language pills' tooltips, shown while the pointer rests on a pill,
// cover none of the subtitle letters, on every screen and display scale.
TEST_F(DramaViewTest, TheLanguageTooltipsCoverNoSubtitle)
{
    for (const auto& [name, points] : screensAtDisplayScales()) {
        showBar(points, 1.0);
        ASSERT_FALSE(HasFatalFailure());
        say(longHeard, longTranslated);
        for (const char* pillName : {"sourceLanguageButton", "targetLanguageButton"}) {
            const std::string where = name + ", " + pillName;
            QQuickItem* pill = findItem(item(QString::fromLatin1(pillName)), QStringLiteral("pill"));
            ASSERT_TRUE(pill) << where;
            QObject* tip = view->findChild<QObject*>(QString::fromLatin1(pillName) + QStringLiteral("Tooltip"));
            ASSERT_TRUE(tip) << where;
            QTest::mouseMove(&window, QPoint(-20, -20));
            EXPECT_TRUE(waitUntil([&] { return !tip->property("visible").toBool(); })) << where;
            const QPoint centre = pill->mapToScene(pill->boundingRect().center()).toPoint();
            QTest::mouseMove(&window, centre);
            ASSERT_TRUE(waitUntil([&] {
                QTest::mouseMove(&window, centre + QPoint(1, 0));
                return tip->property("opened").toBool();
            })) << where;
            nextFrame();
            auto* background = tip->property("background").value<QQuickItem*>();
            ASSERT_TRUE(background) << where;
            const QRectF shown = background->mapRectToItem(view.get(), background->boundingRect());
            EXPECT_TRUE(QRectF(QPointF(), view->size()).contains(shown)) << where << ": the tooltip leaves the bar";
            for (const auto& [boxName, box] : drawnBoxes(view.get())) {
                if (boxName.startsWith(QStringLiteral("subtitle"))) {
                    EXPECT_FALSE(shown.intersects(box)) << where << ": the tooltip covers " << boxName.toStdString();
                }
            }
        }
        QTest::mouseMove(&window, QPoint(-20, -20));
    }
}

// The drama bar's source pill reads "自动识别" whole in its default state.
TEST_F(DramaViewTest, TheSourcePillShowsAutomaticDetectionWhole)
{
    showBar({1920, 1080}, 1.0);
    ASSERT_FALSE(HasFatalFailure());
    model->setIsSessionPaused(true);
    ASSERT_TRUE(model->isDramaSourceLanguageAutomatic());
    QQuickItem* pill = item(QStringLiteral("sourceLanguageButton"));
    ASSERT_TRUE(pill);
    QQuickItem* title = findText(pill, QStringLiteral("自动识别"));
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->property("truncated").toBool());
    EXPECT_LE(title->property("contentWidth").toDouble(), title->width());
}

// The fit alone, on bars the user can make: down to the panel's smallest
// height, and wider than any screen lays out.
TEST(DramaSubtitleFitTest, EveryLineFitsTheBarAndShrinksOnlyPastTheSmallestSizesWhereNothingElseFits)
{
    const struct {
        const char* name;
        SubtitleRoom room;
        double upperSize;
        double lowerSize;
    } bars[] = {{"1920 wide", {1347.84, 96.8, 151.2, 7.56}, 64.4, 38.9},
                {"smallest height", {2400, 76.8, 120, 6}, 84, 52},
                {"narrow", {704, 84.7, 128, 6.4}, 34.4, 20.8}};
    for (const auto& bar : bars) {
        const DramaSubtitleSizes sizes
            = fitDramaSubtitles({longHeard, bar.upperSize, QFont::Black}, {longTranslated, bar.lowerSize, QFont::Bold}, bar.room);
        EXPECT_LE(sizes.upper.height + sizes.lower.height + bar.room.spacing, bar.room.barHeight - 8) << bar.name;
        EXPECT_GE(sizes.upper.maximumLineCount, 1) << bar.name;
        EXPECT_GE(sizes.lower.maximumLineCount, 1) << bar.name;
        EXPECT_LE(sizes.upper.pixelSize, qRound(bar.upperSize)) << bar.name;
        EXPECT_LE(sizes.lower.pixelSize, qRound(bar.lowerSize)) << bar.name;
    }

    // Only the lower line: it takes the place of both.
    const DramaSubtitleSizes alone = fitDramaSubtitles({}, {shortTranslated, 38.9, QFont::Bold}, {1347.84, 96.8, 151.2, 7.56});
    EXPECT_EQ(alone.upper, SubtitleLineSize());
    EXPECT_EQ(alone.lower.pixelSize, 39);
    EXPECT_EQ(alone.lower.maximumLineCount, 2);
}

// Without a window manager (as here) the panel still follows a drag of its
// bare background, and of its edge, by hand: the fallback every window of
// ours has.
TEST_F(DramaViewTest, ThePanelMovesAndResizesByItsBackgroundWithoutAWindowManager)
{
    SessionEndFlow sessionEnd(*model, *scheduler);
    QQmlComponent component(&app->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillorbit/Overlay/qml/OverlayPanelWindow.qml")));
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(&sessionEnd)}}));
    auto* panel = qobject_cast<QQuickWindow*>(created.get());
    ASSERT_TRUE(panel) << component.errorString().toStdString();
    panel->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel->setMinimumSize(QSize(760, 120));
    panel->setGeometry(200, 600, 1000, 140);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kTestPatienceMs));

    // A press where no control is, then a drag: the whole window follows.
    // (Events here are given in the window's coordinates: once it has
    // followed the pointer, the pointer is where it was pressed again.)
    const QPoint bare(300, 8);
    QTest::mousePress(panel, Qt::LeftButton, {}, bare);
    QTest::mouseMove(panel, bare + QPoint(40, -30));
    EXPECT_TRUE(waitUntil([&] { return panel->position() == QPoint(240, 570); })) << panel->x() << "," << panel->y();
    QTest::mouseRelease(panel, Qt::LeftButton, {}, bare);
    EXPECT_EQ(panel->position(), QPoint(240, 570));
    EXPECT_EQ(panel->size(), QSize(1000, 140));

    // Its right edge: wider, down to its smallest width.
    const QPoint edge(panel->width() - 2, 60);
    QTest::mousePress(panel, Qt::LeftButton, {}, edge);
    QTest::mouseMove(panel, edge + QPoint(-400, 0));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, edge + QPoint(-400, 0));
    EXPECT_TRUE(waitUntil([&] { return panel->width() == 760; })) << panel->width();
    EXPECT_EQ(panel->position(), QPoint(240, 570));
}

} // namespace
