#include "AppTestSupport.h"

#include "CaseNames.h"
#include "OverlayPanel.h"
#include "viewmodel/AppViewModel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>

// The interview and defence overlay on one screen at one display scale
// (QUILLORBIT_TEST_SCREEN, QT_SCALE_FACTOR: one run per screen of the
// gallery, on a private X server of that size under openbox), in the panel
// the overlay lays out there: every control of its top and bottom bars and
// the history column inside the panel, and real clicks on the controls at
// its right edge.

namespace {

// The top bar's controls, then the bottom bar's.
const char* const topBarControls[] = {"modeTitle",         "answerLengthChip", "textSmallerButton",
                                      "textLargerButton",  "hoverRevealButton", "pinButton"};
const char* const bottomBarControls[] = {"sessionDuration",      "historyToggleButton", "audioSourceChip",
                                         "sourceLanguagePicker", "swapLanguagesButton", "targetLanguagePicker",
                                         "sessionPrimaryButton", "sessionEndButton"};

struct ModeCase {
    const char* name;
    AppMode mode;
};

class QuestionAnswerScreenTest : public AppTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // The panel of `mode` in a new session (paused, never resumed) with
    // nothing recorded yet.
    void showPanel(AppMode mode, const std::function<void(AppViewModel&)>& prepare = {})
    {
        AppViewModel& model = makeApp().viewModel();
        model.updatePreferences([=](AppPreferences& p) { p.mode = mode; });
        model.setIsSessionRunning(true);
        model.setIsSessionPaused(true);
        model.setTranscript(waitingQuestionPlaceholder(mode));
        if (prepare)
            prepare(model);
        runLaterTurns();
        panel = std::make_unique<OverlayPanel>(*app, *scheduler, mode, QGuiApplication::primaryScreen()->availableGeometry());
        ASSERT_TRUE(panel->window());
        drawFrame(panel->window());
    }
    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = findItem(panel->window()->contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Where `name` shows, in the panel's coordinates.
    QRectF rectOf(const char* name) const
    {
        QQuickItem* found = item(name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target);
        // A press past the window's edge never reaches it on a screen; the
        // test's own event would.
        const QPoint at = target->mapToScene(target->boundingRect().center()).toPoint();
        EXPECT_TRUE(QRect(QPoint(), panel->window()->size()).contains(at)) << name << " at " << at.x() << ", " << at.y();
        QTest::mouseClick(panel->window(), Qt::LeftButton, {}, at);
    }

    void checkEveryControlIsInsideThePanel();
    void checkTheEdgeControlsTakeClicks();

    std::unique_ptr<OverlayPanel> panel;
};

void QuestionAnswerScreenTest::checkEveryControlIsInsideThePanel()
{
    QQuickWindow* window = panel->window();
    const QRectF inside(0, 0, window->width(), window->height());
    const QRectF card = rectOf("questionAnswerCard");
    EXPECT_TRUE(inside.contains(card)) << card.x() << ", " << card.width() << " in " << inside.width();
    std::vector<std::pair<const char*, QRectF>> bar;
    for (const char* name : topBarControls) {
        EXPECT_TRUE(card.contains(rectOf(name))) << name << " at " << rectOf(name).right() << " of " << card.right();
    }
    for (const char* name : bottomBarControls) {
        const QRectF at = rectOf(name);
        EXPECT_TRUE(card.contains(at)) << name << " at " << at.right() << " of " << card.right();
        bar.emplace_back(name, at);
    }
    const QRectF history = rectOf("historyColumn");
    EXPECT_TRUE(card.contains(history)) << "history at " << history.right() << " of " << card.right();
    // No control hides another, nor the panels above the bar.
    const QRectF band = rectOf("middleBand");
    for (auto a = bar.begin(); a != bar.end(); ++a) {
        EXPECT_FALSE(a->second.intersects(band)) << a->first;
        for (auto b = a + 1; b != bar.end(); ++b)
            EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " and " << b->first;
    }
    // Where the panel has at least its usual width the bar keeps its one row.
    if (window->width() >= 780) {
        for (const auto& [name, at] : bar)
            EXPECT_NEAR(at.center().y(), bar.back().second.center().y(), 1) << name;
    }
}

void QuestionAnswerScreenTest::checkTheEdgeControlsTakeClicks()
{
    AppViewModel& model = app->viewModel();
    // The audio chip's list hangs at the chip, wherever the bar placed it.
    click("audioSourceChip");
    QQuickWindow* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* shown : QGuiApplication::allWindows())
            if (shown->objectName() == QStringLiteral("audioInputPopover"))
                list = qobject_cast<QQuickWindow*>(shown);
        return list && list->isExposed() && list->property("revealed").toDouble() == 1;
    }));
    QQuickItem* chip = item("audioSourceChip");
    const QPointF chipMiddle = chip->mapToGlobal(chip->boundingRect().center());
    EXPECT_LE(list->x(), chipMiddle.x());
    EXPECT_GE(list->x() + list->width(), chipMiddle.x());
    click("audioSourceChip");
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));

    const bool pinned = model.isOverlayPinned();
    click("pinButton");
    EXPECT_NE(model.isOverlayPinned(), pinned);
    // Nothing recorded: "结束" ends the session at once.
    click("sessionEndButton");
    EXPECT_TRUE(waitUntil([&] {
        runLaterTurns();
        return !model.isSessionRunning();
    }));
}

TEST_P(QuestionAnswerScreenTest, EveryControlIsInsideThePanelAndTakesItsClicks)
{
    showPanel(GetParam().mode);
    ASSERT_FALSE(HasFatalFailure());
    checkEveryControlIsInsideThePanel();
    checkTheEdgeControlsTakeClicks();
}

// A question answered: each panel shows the first lines of its text in
// view, not only its title and the language's name above them.
TEST_P(QuestionAnswerScreenTest, EachPanelShowsTheFirstLinesOfItsText)
{
    showPanel(GetParam().mode, [](AppViewModel& model) {
        model.setIsSessionPaused(false);
        model.setCurrentConversationTurn(ConversationTurn::make(
            QStringLiteral("Why do you want to join our company?"),
            QStringLiteral("Because your team builds the tools I have used every day for years, and I want to make them better."),
            QStringLiteral("你为什么想加入我们公司？"), QStringLiteral("因为你们团队做的工具我多年来每天都在用，我想让它们变得更好。")));
    });
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"questionPanel", "answerPanel"}) {
        QQuickItem* textPanel = item(name);
        ASSERT_TRUE(textPanel);
        QQuickItem* scroll = findItem(textPanel, QStringLiteral("panelScroll"));
        QQuickItem* block = findItem(textPanel, QStringLiteral("primaryBlock"));
        QQuickItem* text = block ? findItem(block, QStringLiteral("blockText")) : nullptr;
        ASSERT_TRUE(scroll && text) << name;
        EXPECT_FALSE(text->property("text").toString().startsWith(QStringLiteral("等待"))) << name;
        // The first line: where its first character stands, as tall as it.
        QRectF first;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
        const QRectF line = text->mapRectToScene(QRectF(0, first.top(), text->width(), first.height()));
        const QRectF view = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
        EXPECT_GT(first.height(), 0) << name;
        EXPECT_TRUE(text->isVisible() && line.top() >= view.top() && line.bottom() <= view.bottom())
            << name << ": its first line " << line.top() << "–" << line.bottom() << " in a view of " << view.top() << "–"
            << view.bottom();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, QuestionAnswerScreenTest,
                         ::testing::Values(ModeCase{"interview", AppMode::interview}, ModeCase{"defence", AppMode::pre}),
                         CaseNameFromLabel());

} // namespace
