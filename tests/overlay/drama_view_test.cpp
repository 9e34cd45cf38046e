#include "QuickViewTest.h"
#include "DramaSubtitleTestData.h"
#include "HeardDrama.h"

#include "overlay/DramaSubtitleFit.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QQmlComponent>
#include <QSignalSpy>

#include <utility>

namespace {

const char* const viewQml = R"(
import Quillorbit.Overlay
DramaSubtitleOverlayView { translucentSurfaces: true }
)";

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

    // The pointer on `target`, over the bar, and the controls up.
    void pointAt(QQuickItem* target)
    {
        QQuickItem* controls = item(QStringLiteral("dramaControls"));
        const QPoint at = target->mapToScene(target->boundingRect().center()).toPoint();
        QTest::mouseMove(&window, at);
        EXPECT_TRUE(waitUntil([&] {
            QTest::mouseMove(&window, at + QPoint(1, 0));
            QTest::mouseMove(&window, at);
            return controls->opacity() == 1.0;
        }));
        nextFrame();
    }
    // The pointer off the bar and the controls gone.
    void pointAway()
    {
        QQuickItem* controls = item(QStringLiteral("dramaControls"));
        QTest::mouseMove(&window, QPoint(-20, -20));
        EXPECT_TRUE(waitUntil([&] { return !controls->isVisible(); }));
        nextFrame();
    }
    // The pixel sizes of the two lines drawn; 0 for a line left out.
    struct Sizes {
        int upper = 0;
        int lower = 0;
    };
    Sizes drawnSizes() const
    {
        const auto size = [this](const char* line) {
            return item(QString::fromLatin1(line))->isVisible() ? label(line)->property("font").value<QFont>().pixelSize() : 0;
        };
        return {size("subtitleUpper"), size("subtitleLower")};
    }
    // One line visibly larger (`direction` 1) or smaller (-1) than before,
    // by 2 pixels and a twentieth at least; `andNoneBack`: neither line the
    // other way.
    static bool visiblyChanged(Sizes before, Sizes after, int direction, bool andNoneBack)
    {
        bool seen = false;
        for (const auto& [from, to] : {std::pair(before.upper, after.upper), std::pair(before.lower, after.lower)}) {
            const int change = direction * (to - from);
            if (andNoneBack && change < 0)
                return false;
            seen = seen || change >= std::max(2.0, 0.05 * std::max(from, to));
        }
        return seen;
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
// keeps its two lines, ending in "…", with the translation whole.
TEST_F(DramaViewTest, LinesShrinkOnlyAsFarAsTheyMustAndALineCutKeepsItsTwoLines)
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
    EXPECT_EQ(upper->property("lineCount").toInt(), 2);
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

// A tooltip shown inside the bar, over no control and none of the letters.
void expectInTheBarOverNothing(QObject* tip, QQuickItem* view, const std::string& where)
{
    auto* background = tip->property("background").value<QQuickItem*>();
    ASSERT_TRUE(background) << where;
    const QRectF shown = background->mapRectToItem(view, background->boundingRect());
    EXPECT_TRUE(QRectF(QPointF(), view->size()).contains(shown)) << where << ": the tooltip leaves the bar";
    for (const auto& [boxName, box] : drawnBoxes(view))
        EXPECT_FALSE(shown.intersects(box)) << where << ": the tooltip covers " << boxName.toStdString();
}

// Both lines are drawn, at sizes past 64 device pixels too (the bar of a
// 3840 × 2160 screen at display scale 1.0, made taller at the default
// subtitle size, and at the largest): the letters' boxes hold pixels of the
// subtitle colour, in the window as the scene graph draws it.
TEST_F(DramaViewTest, BothLinesAreDrawnOnTheLargestScreens)
{
    // A video's dark picture behind the white letters.
    window.setColor(QColor(0x22, 0x2a, 0x33));
    for (const double scale : {1.0, AppPreferences::maximumDramaSubtitleScale}) {
        showBar({3840, 2160}, scale);
        ASSERT_FALSE(HasFatalFailure());
        // At the default size, in a bar the student made taller.
        if (scale == 1.0)
            resizeView(QSize(view->width(), 320));
        say(QStringLiteral("Who pays?"), QStringLiteral("谁来付？"));
        ASSERT_GT(drawnSizes().upper * window.devicePixelRatio(), 64) << "not the size the case is about";
        const QImage drawn = window.grabWindow();
        ASSERT_FALSE(drawn.isNull());
        for (const auto& [name, box] : drawnBoxes(view.get())) {
            if (!name.startsWith(QStringLiteral("subtitle")))
                continue;
            const QRect pixels = QRectF(box.topLeft() * drawn.devicePixelRatio(), box.size() * drawn.devicePixelRatio())
                                     .toAlignedRect()
                                     .intersected(drawn.rect());
            int lit = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    const QColor colour = drawn.pixelColor(x, y);
                    lit += colour.red() > 200 && colour.green() > 200 && colour.blue() > 200;
                }
            EXPECT_GT(lit, pixels.width() * pixels.height() / 50)
                << name.toStdString() << " at " << scale << ": " << lit << " of " << pixels.width() * pixels.height()
                << " pixels drawn in the subtitle colour";
        }
    }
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

            // Every control and the words heard (their translation may give
            // way to them while the controls show, on the lowest bars).
            const auto boxes = drawnBoxes(view.get());
            ASSERT_GE(boxes.size(), 10u) << where;
            EXPECT_EQ(boxes[9].first, QStringLiteral("subtitleUpper")) << where;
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

// A long line heard, without its translation or over it, shows whole on at
// most two lines while the pointer is on the bar, smaller where the
// room the controls leave is narrower than at rest (at 1366 × 768, 1.8 it
// was cut with "…" though a smaller size held it); at rest too: on every
// screen and display scale, at the default subtitle size and the largest.
TEST_F(DramaViewTest, ALongLineHeardShowsWholeOnAtMostTwoLinesWhileTheControlsShow)
{
    for (const auto& [name, points] : screensAtDisplayScales()) {
        for (const double scale : {1.0, AppPreferences::maximumDramaSubtitleScale}) {
            for (const auto& [heard, translated] : {std::pair(untranslated, QString()), std::pair(longHeard, longTranslated)}) {
                const std::string where = name + ", subtitles at " + std::to_string(scale) + ", \""
                                          + heard.left(12).toStdString() + "\"";
                showBar(points, scale);
                ASSERT_FALSE(HasFatalFailure());
                say(heard, translated);
                QQuickItem* drawn = label("subtitleUpper");
                pointAway();
                EXPECT_EQ(drawn->property("text").toString(), heard) << where << ": at rest";
                EXPECT_LE(drawn->property("lineCount").toInt(), 2) << where << ": at rest";

                pointAt(view.get());
                const QString shown = drawn->property("text").toString();
                EXPECT_LE(drawn->property("lineCount").toInt(), 2) << where << ": " << shown.toStdString();
                EXPECT_EQ(shown, heard) << where << ": with the controls up";
                EXPECT_LE(drawn->property("contentHeight").toDouble(), item(QStringLiteral("subtitleUpper"))->height() + 0.5)
                    << where;
                pointAway();
            }
        }
    }
}

// The language pills' tooltips, shown while the pointer rests on a pill,
// cover no control and none of the subtitle letters, on every screen and
// display scale ("源语言" lay over "+" at 1366 × 768 at 1.4, "目标语言" over
// the source pill at 1.0); where the lines leave room above the target
// pill, its tooltip stands there, not beside the source pill.
TEST_F(DramaViewTest, TheLanguageTooltipsCoverNoControlNorSubtitle)
{
    for (const auto& [name, points] : screensAtDisplayScales()) {
        showBar(points, 1.0);
        ASSERT_FALSE(HasFatalFailure());
        for (const bool longLines : {true, false}) {
            if (longLines)
                say(longHeard, longTranslated);
            else
                say(QStringLiteral("Who pays?"), QStringLiteral("谁来付？"));
            for (const char* pillName : {"sourceLanguageButton", "targetLanguageButton"}) {
                const std::string where = name + ", " + pillName + (longLines ? ", long lines" : ", short lines");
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
                expectInTheBarOverNothing(tip, view.get(), where);
                if (!longLines && QByteArray(pillName) == "targetLanguageButton") {
                    auto* background = tip->property("background").value<QQuickItem*>();
                    const QRectF shown = background->mapRectToItem(view.get(), background->boundingRect());
                    const QRectF own = pill->mapRectToItem(view.get(), pill->boundingRect());
                    EXPECT_NEAR(shown.right(), own.right(), 1) << where << ": not over its own pill";
                    EXPECT_LE(shown.bottom(), own.top()) << where;
                }
            }
            QTest::mouseMove(&window, QPoint(-20, -20));
        }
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

// The table's rooms are those the view lays out on each screen.
TEST_F(DramaViewTest, TheRoomsOfTheFitTestsAreTheViews)
{
    for (const BarRooms& bar : kBarRooms) {
        showBar(QSize(qRound(bar.screen.width() / bar.displayScale), qRound(bar.screen.height() / bar.displayScale)), 1.0);
        ASSERT_FALSE(HasFatalFailure());
        auto* fit = view->findChild<DramaSubtitleFit*>();
        ASSERT_TRUE(fit);
        const DramaSubtitleRooms rooms = bar.rooms();
        EXPECT_DOUBLE_EQ(fit->property("barWidth").toDouble(), rooms.barWidth) << bar.name;
        EXPECT_NEAR(fit->property("restingWidth").toDouble(), bar.resting.width, 0.01) << bar.name;
        EXPECT_NEAR(fit->property("restingPaddedHeight").toDouble(), bar.resting.paddedHeight, 0.01) << bar.name;
        EXPECT_NEAR(fit->property("restingBarHeight").toDouble(), bar.resting.barHeight, 0.01) << bar.name;
        EXPECT_NEAR(fit->property("spacing").toDouble(), bar.resting.spacing, 0.01) << bar.name;
        EXPECT_NEAR(fit->property("controlsWidth").toDouble(), bar.controls.width, 0.01) << bar.name;
        EXPECT_NEAR(fit->property("controlsHeight").toDouble(), bar.controls.barHeight, 0.01) << bar.name;
    }
}

// With the pointer on "+" (then "-"), a press from the default size changes
// the lines the student sees: at once, with the controls up, or once the
// pointer leaves; neither the other way. On every screen and display scale.
// At the range's end the button is off and says so while the pointer is on
// it; a step before the end it is on.
TEST_F(DramaViewTest, APressFromTheDefaultSizeChangesTheLinesAndAButtonIsOffOnlyAtTheEnd)
{
    auto screens = screensAtDisplayScales();
    screens.emplace_back("3840x2160 at display scale 1.0", QSize(3840, 2160));
    screens.emplace_back("3840x2160 at display scale 2.0", QSize(1920, 1080));
    for (const auto& [name, points] : screens) {
        showBar(points, 1.0);
        ASSERT_FALSE(HasFatalFailure());
        say(shortHeard, shortTranslated);
        for (const int direction : {1, -1}) {
            const std::string where = name + (direction > 0 ? ", +" : ", -");
            QQuickItem* button = item(QString::fromLatin1(direction > 0 ? "largerButton" : "smallerButton"));
            pointAway();
            const Sizes restingBefore = drawnSizes();
            pointAt(button);
            EXPECT_TRUE(button->isEnabled()) << where;
            const Sizes before = drawnSizes();
            click(button);
            nextFrame();
            const Sizes after = drawnSizes();
            pointAway();
            const Sizes restingAfter = drawnSizes();
            EXPECT_TRUE(visiblyChanged(before, after, direction, true) || visiblyChanged(restingBefore, restingAfter, direction, true))
                << where << ": " << before.upper << "/" << before.lower << " to " << after.upper << "/" << after.lower
                << " with the controls up, " << restingBefore.upper << "/" << restingBefore.lower << " to "
                << restingAfter.upper << "/" << restingAfter.lower << " at rest";
            EXPECT_FALSE(visiblyChanged(after, before, direction, false)) << where;
            EXPECT_FALSE(visiblyChanged(restingAfter, restingBefore, direction, false)) << where;
            model->updatePreferences([](AppPreferences& p) { p.dramaSubtitleScale = 1.0; });
            nextFrame();
        }
    }

    showBar({1920, 1080}, 1.0);
    for (const auto& [scale, buttonName, tooltip] :
         {std::tuple(AppPreferences::maximumDramaSubtitleScale, "largerButton", "字幕已是最大"),
          std::tuple(AppPreferences::minimumDramaSubtitleScale, "smallerButton", "字幕已是最小")}) {
        model->updatePreferences([scale = scale](AppPreferences& p) { p.dramaSubtitleScale = scale; });
        QQuickItem* button = item(QString::fromLatin1(buttonName));
        pointAt(button);
        EXPECT_FALSE(button->isEnabled()) << buttonName;
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* said = findText(window.contentItem(), QString::fromUtf8(tooltip));
            return said && said->isVisible();
        })) << buttonName << " does not say why it is off";
        // In the controls' row, over no control and no letter.
        QObject* note = view->findChild<QObject*>(QString::fromLatin1(buttonName) + QStringLiteral("Tooltip"));
        ASSERT_TRUE(note) << buttonName;
        expectInTheBarOverNothing(note, view.get(), buttonName);
        const double before = scale > 1 ? scale - 0.1 : scale + 0.1;
        model->updatePreferences([before](AppPreferences& p) { p.dramaSubtitleScale = before; });
        nextFrame();
        EXPECT_TRUE(button->isEnabled()) << buttonName << " at " << before;
        pointAway();
    }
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

// Catching up, or finishing what was heard, is said at the top of the bar
// for as long as it lasts, clear of the lines: on every screen, at the
// default and the largest size, with the controls up or not.
TEST_F(DramaViewTest, TheSessionsNoticeShowsAboveTheLinesForAsLongAsItLasts)
{
    const QString longHeard = QStringLiteral(
        "And that is exactly why we cannot leave tonight without the papers, the keys and the car your brother promised");
    const QString longTranslated = QStringLiteral("这正是为什么我们今晚不能在没有文件、钥匙和你哥哥答应给我们的那辆车的情况下离开");
    showBar(QSize(1920, 1080), 1.0);
    say(QStringLiteral("Where did you put the keys?"), QStringLiteral("¿Dónde pusiste las llaves?"));
    QQuickItem* notice = item(QStringLiteral("sessionNoticeLine"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());
    model->recognitionBacklogChanged(true);
    runLaterTurns();
    nextFrame();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("识别延迟，正在追赶"));
    model->setRuntimeStatusText(QStringLiteral("快速转写中"));
    runLaterTurns();
    EXPECT_TRUE(notice->isVisible());

    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160)}) {
        for (const double scale : {1.0, AppPreferences::maximumDramaSubtitleScale}) {
            showBar(screen, scale);
            for (const bool controls : {false, true}) {
                for (const auto& [heard, translated] :
                     {std::pair(QStringLiteral("Where did you put the keys?"), QStringLiteral("¿Dónde pusiste las llaves?")),
                      std::pair(longHeard, longTranslated)}) {
                    say(heard, translated);
                    if (controls)
                        pointAt(item(QStringLiteral("subtitleLower")));
                    else
                        pointAway();
                    const std::string where = QStringLiteral("%1x%2 at %3, controls %4, %5 characters")
                                                  .arg(screen.width())
                                                  .arg(screen.height())
                                                  .arg(scale)
                                                  .arg(controls ? u"up" : u"down")
                                                  .arg(heard.size())
                                                  .toStdString();
                    ASSERT_TRUE(notice->isVisible()) << where;
                    const QRectF said = notice->mapRectToScene(notice->boundingRect());
                    for (const char* line : {"subtitleUpper", "subtitleLower"}) {
                        QQuickItem* text = label(line);
                        if (!item(QString::fromLatin1(line))->isVisible())
                            continue;
                        EXPECT_LE(said.bottom(), text->mapRectToScene(text->boundingRect()).top() + 0.5)
                            << where << ": " << line;
                    }
                }
            }
        }
    }

    model->recognitionBacklogChanged(false);
    runLaterTurns();
    nextFrame();
    EXPECT_FALSE(notice->isVisible());
}

// The bar over a session the recogniser feeds. A line whose live words were
// committed before the recogniser rewrote them is drawn whole, when first
// heard and when heard again after the target changed ("rived here." was
// drawn for "Before the police arrived here."); a short line said again, at
// once or after another, is drawn again; a line that grows shows its new
// sentence only.
TEST_F(DramaViewTest, ALineHeardAgainIsDrawnWhole)
{
    using Language = SupportedTranslationLanguage;
    model->updatePreferences([](AppPreferences& p) {
        p.dramaTranslationPair = TranslationPair{Language::english(), Language::spanish()};
        p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
    });
    showBar(QSize(1920, 1080), 1.0);
    ASSERT_FALSE(HasFatalFailure());
    HeardDrama heard(*model, *scheduler);
    const auto drawn = [&](const QString& upper, const QString& lower) {
        const auto lines = [&] {
            return std::pair(label("subtitleUpper")->property("text").toString(),
                             label("subtitleLower")->property("text").toString());
        };
        EXPECT_TRUE(waitUntil([&] { return lines() == std::pair(upper, lower); })) << upper.toStdString();
        EXPECT_EQ(lines(), std::pair(upper, lower));
    };
    double at = 1.0;
    const auto say = [&](const QString& live, const QString& final) {
        heard.hear(live, false, at);
        heard.hear(final, true, at);
        drawn(final, heard.translated(final));
        at += 4;
    };

    say(QStringLiteral("Before the police are here."), QStringLiteral("Before the police arrived here."));
    model->selectCurrentModeTargetLanguage(Language::german());
    heard.translateWhatIsAsked();
    say(QStringLiteral("Before the police are here."), QStringLiteral("Before the police arrived here."));
    say(QStringLiteral("No."), QStringLiteral("No."));
    say(QStringLiteral("No."), QStringLiteral("No."));
    say(QStringLiteral("Wait for me."), QStringLiteral("Wait for me."));
    say(QStringLiteral("No."), QStringLiteral("No."));

    heard.hear(QStringLiteral("We have to leave."), false, at);
    heard.hear(QStringLiteral("We have to leave. The car is"), false, at);
    drawn(QStringLiteral("The car is"), heard.translated(QStringLiteral("The car is")));
}
