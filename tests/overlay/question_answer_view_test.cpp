#include "AppTestSupport.h"

#include "overlay/QuestionAnswerOverlayController.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// The overlay's root view in a window a little larger than it (so the
// pointer can leave it), over the view-model fixture with a running
// question-and-answer session.
class QuestionAnswerViewTest : public AppTest {
protected:
    void SetUp() override
    {
        QuillorbitApp& running = makeApp();
        model = &running.viewModel();
        setMode(AppMode::interview);
        model->setIsSessionRunning(true);
        // Nothing heard yet.
        model->setTranscript(QString());
        runLaterTurns();
        QQmlComponent component(&running.engine());
        component.setData(R"(
            import QtQuick
            import Quillorbit.Overlay
            Window {
                id: shown
                required property SessionEndFlow sessionEnd
                width: 1000
                height: 680
                FloatingOverlayView {
                    objectName: "floatingOverlayView"
                    width: 900
                    height: 600
                    translucentSurfaces: true
                    sessionEnd: shown.sessionEnd
                }
            })",
                          QUrl(QStringLiteral("file:///question-answer-view-test.qml")));
        sessionEnd = std::make_unique<SessionEndFlow>(*model, *scheduler);
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(sessionEnd.get())}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        root = findItem(window->contentItem(), QStringLiteral("floatingOverlayView"));
        ASSERT_TRUE(root);
        // The X server's own pointer goes outside the window (and stays
        // there for whatever runs next on this display), so that the test's
        // moves are the only pointer the window hears of: left inside it,
        // another client's window mapped over it or taken away from it has
        // the server send this window a leave or an enter there, which undoes
        // the hover the test set.
        QScreen* screen = window->screen();
        const QPoint away = screen->geometry().bottomRight();
        ASSERT_FALSE(window->geometry().contains(away));
        QCursor::setPos(screen, away);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kTestPatienceMs));
    }
    void TearDown() override { window.reset(); }

    void setMode(AppMode mode)
    {
        model->updatePreferences([&](AppPreferences& p) { p.mode = mode; });
        runLaterTurns();
    }
    static QuestionAnswerOverlayController* controllerOf(QQuickItem* view)
    {
        return qvariant_cast<QuestionAnswerOverlayController*>(view->property("controller"));
    }
    QQuickItem* view() const
    {
        if (QQuickItem* found = findItem(root, QStringLiteral("interviewOverlayView")))
            return found;
        return findItem(root, QStringLiteral("preDefenseOverlayView"));
    }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(root, name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QQuickItem* item(QQuickItem* under, const QString& name) const
    {
        QQuickItem* found = findItem(under, name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    void click(const QString& name) { click(item(name)); }
    QString symbol(const QString& button) const { return item(button)->property("symbol").toString(); }

    // The history's cards in list order (only those built).
    QList<QQuickItem*> cards() const
    {
        QList<QQuickItem*> built;
        QQuickItem* list = findItem(root, QStringLiteral("historyList"));
        if (!list)
            return built;
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* child : content->childItems())
            if (child->property("itemId").isValid())
                built.push_back(child);
        std::sort(built.begin(), built.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return built;
    }
    // The card of `turn`, scrolled into view (cards are built as they show).
    QQuickItem* card(const ConversationTurn& turn) const
    {
        QQuickItem* list = findItem(root, QStringLiteral("historyList"));
        const auto* rows = qobject_cast<QAbstractItemModel*>(model->historyItemsModel());
        const QString id = turn.idText().toUpper();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, 0).data(Qt::UserRole + 1).toString() == id)
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* Contain */));
        for (QQuickItem* built : cards())
            if (built->property("itemId").toString() == id)
                return built;
        return nullptr;
    }
    int cardCount() const { return findItem(root, QStringLiteral("historyList"))->property("count").toInt(); }
    static bool truncated(QQuickItem* card)
    {
        for (QQuickItem* text : findItems(card, QStringLiteral("historyBlockText")))
            if (text->isVisible() && text->property("truncated").toBool())
                return true;
        return false;
    }
    static QString buttonText(QQuickItem* card)
    {
        return findItem(card, QStringLiteral("historyExpandButton"))->property("text").toString();
    }

    static ConversationTurn longTurn(int n)
    {
        QString question;
        for (int i = 0; i < 12; ++i)
            question += QStringLiteral("Question %1 asks again about the method and its limits. ").arg(n);
        return ConversationTurn::make(question, QStringLiteral("Answer %1.").arg(n), QStringLiteral("问题 %1").arg(n));
    }

    AppViewModel* model = nullptr;
    std::unique_ptr<SessionEndFlow> sessionEnd;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

TEST_F(QuestionAnswerViewTest, SwitchingBetweenDefenceAndInterviewBuildsAFreshViewWithItsInitialState)
{
    const ConversationTurn longTurnFirst = longTurn(1);
    model->setHistory({longTurnFirst, longTurn(2)});
    runLaterTurns();
    QPointer<QQuickItem> interview = view();
    ASSERT_TRUE(interview);
    EXPECT_EQ(interview->objectName(), QStringLiteral("interviewOverlayView"));
    EXPECT_EQ(item(QStringLiteral("interviewContainer"))->size(), QSizeF(900, 600));
    EXPECT_EQ(interview->size(), QSizeF(900, 600));
    EXPECT_EQ(item(QStringLiteral("modeTitle"))->property("text").toString(), QStringLiteral("面试模式"));
    EXPECT_EQ(item(item(QStringLiteral("questionPanel")), QStringLiteral("panelTitle"))->property("text").toString(),
              QStringLiteral("面试官提问"));

    // The user's own state: an expanded card, the history hidden, a list open.
    ASSERT_TRUE(waitUntil([&] { return card(longTurnFirst); }));
    click(findItem(card(longTurnFirst), QStringLiteral("historyExpandButton")));
    ASSERT_EQ(controllerOf(interview)->expandedHistoryTurnIds().size(), 1);
    controllerOf(interview)->toggleHistoryPanel();
    ASSERT_FALSE(controllerOf(interview)->showsHistoryPanel());
    controllerOf(interview)->togglePicker(OverlayPicker::audioInput);
    ASSERT_TRUE(controllerOf(interview)->showsAudioInputPicker());

    // The pointer leaves first: a new view finds it over itself otherwise.
    QTest::mouseMove(window.get(), QPoint(950, 650));
    setMode(AppMode::pre);
    EXPECT_TRUE(waitUntil([&] { return interview.isNull(); }));
    QPointer<QQuickItem> defence = view();
    ASSERT_TRUE(defence);
    EXPECT_EQ(defence->objectName(), QStringLiteral("preDefenseOverlayView"));
    EXPECT_EQ(defence->property("mode").toInt(), int(AppMode::pre));
    EXPECT_FALSE(findItem(root, QStringLiteral("interviewContainer")));
    EXPECT_EQ(item(QStringLiteral("modeTitle"))->property("text").toString(), QStringLiteral("答辩模式"));
    EXPECT_EQ(item(item(QStringLiteral("questionPanel")), QStringLiteral("panelTitle"))->property("text").toString(),
              QStringLiteral("老师 / 考官提问"));
    EXPECT_TRUE(controllerOf(defence)->showsHistoryPanel());
    EXPECT_FALSE(controllerOf(defence)->showsAudioInputPicker());
    EXPECT_TRUE(controllerOf(defence)->expandedHistoryTurnIds().isEmpty());
    EXPECT_FALSE(defence->property("isHoveringOverlay").toBool());

    // Back to the interview: another instance, again from the start.
    controllerOf(defence)->toggleHistoryPanel();
    setMode(AppMode::interview);
    EXPECT_TRUE(waitUntil([&] { return defence.isNull(); }));
    QQuickItem* again = view();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->property("mode").toInt(), int(AppMode::interview));
    EXPECT_TRUE(controllerOf(again)->showsHistoryPanel());
    EXPECT_TRUE(controllerOf(again)->expandedHistoryTurnIds().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return card(longTurnFirst); }));
    EXPECT_EQ(buttonText(card(longTurnFirst)), QStringLiteral("展开"));
}

TEST_F(QuestionAnswerViewTest, AStreamedAnswerGrowsInTheSameItemsAndKeepsTheUsersScrollPosition)
{
    QQuickItem* answer = item(QStringLiteral("answerPanel"));
    QQuickItem* text = item(answer, QStringLiteral("primaryBlock"));
    QQuickItem* body = item(text, QStringLiteral("blockText"));
    QQuickItem* translation = item(item(answer, QStringLiteral("secondaryBlock")), QStringLiteral("blockText"));
    QQuickItem* scroll = item(answer, QStringLiteral("panelScroll"));
    QQuickItem* questionBody = item(item(item(QStringLiteral("questionPanel")), QStringLiteral("primaryBlock")),
                                    QStringLiteral("blockText"));
    EXPECT_EQ(body->property("text").toString(), QStringLiteral("等待问题成型后生成回答"));
    EXPECT_EQ(translation->property("text").toString(), QStringLiteral("回答翻译会显示在这里"));
    EXPECT_EQ(questionBody->property("text").toString(), QStringLiteral("等待识别内容"));

    ConversationTurn turn = ConversationTurn::make(QStringLiteral("Why did you choose this method?"), QString(),
                                                   QStringLiteral("你为什么选择这种方法？"));
    model->setIsAnswerStreaming(true);
    QString streamed;
    for (int piece = 0; piece < 40; ++piece) {
        streamed += QStringLiteral("Because the measured error stays small across all the trials we ran. ");
        turn.shortAnswer = streamed;
        model->setCurrentConversationTurn(turn);
        runLaterTurns();
        ASSERT_TRUE(waitUntil([&] { return body->property("text").toString() == streamed.trimmed(); })) << piece;
        if (piece == 20) {
            // The user scrolls down a little while the answer still streams.
            ASSERT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > scroll->height() + 60; }));
            const QPointF at = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window.get(), &wheel);
            ASSERT_GT(scroll->property("contentY").toDouble(), 0);
        }
    }
    // The same panel, block and text items all along; the answer reached
    // past the panel and the scroll stayed where the user left it.
    EXPECT_EQ(item(QStringLiteral("answerPanel")), answer);
    EXPECT_EQ(item(answer, QStringLiteral("primaryBlock")), text);
    EXPECT_EQ(item(text, QStringLiteral("blockText")), body);
    EXPECT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > 3 * scroll->height(); }));
    EXPECT_DOUBLE_EQ(scroll->property("contentY").toDouble(), 60);
    EXPECT_EQ(questionBody->property("text").toString(), QStringLiteral("Why did you choose this method?"));
    // A present item with no translation yet shows the blank mark, not the placeholder.
    EXPECT_EQ(translation->property("text").toString(), QStringLiteral("..."));
}

TEST_F(QuestionAnswerViewTest, ABrokenOffAnswerSaysSoUnderTheAnswerTitleUntilTheNextAnswerStarts)
{
    QQuickItem* line = item(item(QStringLiteral("answerPanel")), QStringLiteral("answerFailureLine"));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(findItem(item(QStringLiteral("questionPanel")), QStringLiteral("answerFailureLine")));

    // What arrived before the stream broke stays, under the failure and its reason.
    ConversationTurn turn = ConversationTurn::make(QStringLiteral("What is your greatest strength?"),
                                                   QStringLiteral("关于「What is your"), QString());
    model->setCurrentConversationTurn(turn);
    model->setAnswerFailureText(QStringLiteral("回答生成失败：网络连接已中断"));
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }));
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("回答生成失败：网络连接已中断"));
    EXPECT_EQ(item(item(item(QStringLiteral("answerPanel")), QStringLiteral("primaryBlock")), QStringLiteral("blockText"))
                  ->property("text")
                  .toString(),
              QStringLiteral("关于「What is your"));

    // The next answer starts: the line goes.
    model->setAnswerFailureText(std::nullopt);
    runLaterTurns();
    EXPECT_TRUE(waitUntil([&] { return !line->isVisible(); }));

    // Catching up is said in the question panel for as long as it lasts,
    // whatever the status line says meanwhile.
    QQuickItem* notice = item(item(QStringLiteral("questionPanel")), QStringLiteral("sessionNoticeLine"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());
    model->recognitionBacklogChanged(true);
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("识别延迟，正在追赶"));
    model->setRuntimeStatusText(QStringLiteral("快速转写中"));
    runLaterTurns();
    EXPECT_TRUE(notice->isVisible());
    model->recognitionBacklogChanged(false);
    runLaterTurns();
    EXPECT_TRUE(waitUntil([&] { return !notice->isVisible(); }));
}

TEST_F(QuestionAnswerViewTest, HistoryCardsExpandAndCollapseByTheirTurn)
{
    const ConversationTurn first = longTurn(1);
    const ConversationTurn second = longTurn(2);
    const ConversationTurn third = longTurn(3);
    model->setHistory({first, second, third});
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 3 && card(first); }));
    EXPECT_EQ(item(QStringLiteral("historyCount"))->property("text").toString(), QStringLiteral("3"));
    for (const ConversationTurn& turn : {first, second, third}) {
        ASSERT_TRUE(card(turn));
        EXPECT_TRUE(truncated(card(turn)));
        EXPECT_EQ(buttonText(card(turn)), QStringLiteral("展开"));
    }
    EXPECT_EQ(findItem(card(first), QStringLiteral("historyTime"))->property("text").toString(),
              first.createdAt.toDateTime().toLocalTime().toString(QStringLiteral("HH:mm:ss")));

    click(findItem(card(second), QStringLiteral("historyExpandButton")));
    EXPECT_TRUE(waitUntil([&] { return !truncated(card(second)); }));
    EXPECT_EQ(buttonText(card(second)), QStringLiteral("收起"));
    EXPECT_TRUE(truncated(card(first)));
    EXPECT_TRUE(truncated(card(third)));

    // A turn listed before it moves the card down; it stays expanded, as the
    // state belongs to its turn.
    const ConversationTurn earlier = longTurn(0);
    model->setHistory({earlier, first, second, third});
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("historyCount"))->property("text").toString() == QStringLiteral("4"); }));
    ASSERT_TRUE(card(second));
    EXPECT_FALSE(truncated(card(second)));
    EXPECT_TRUE(truncated(card(earlier)));
    EXPECT_TRUE(truncated(card(first)));

    // Hiding the column keeps the state; "收起" collapses only that card.
    QQuickItem* v = view();
    controllerOf(v)->toggleHistoryPanel();
    EXPECT_TRUE(waitUntil([&] { return !item(QStringLiteral("historyColumn"))->isVisible(); }));
    controllerOf(v)->toggleHistoryPanel();
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("historyColumn"))->opacity() == 1.0; }));
    ASSERT_TRUE(card(second));
    EXPECT_FALSE(truncated(card(second)));
    click(findItem(card(second), QStringLiteral("historyExpandButton")));
    EXPECT_TRUE(waitUntil([&] { return truncated(card(second)); }));
    EXPECT_EQ(buttonText(card(second)), QStringLiteral("展开"));
    EXPECT_TRUE(controllerOf(v)->expandedHistoryTurnIds().isEmpty());
}

TEST_F(QuestionAnswerViewTest, WithHoverRevealTheCardFadesWhenThePointerLeavesAndShowsWhenItComesBack)
{
    QQuickItem* v = view();
    QQuickItem* card = item(QStringLiteral("questionAnswerCard"));
    // A synthetic move can go unseen while the window is still settling:
    // nudge the pointer until the view notices.
    const auto pointUntil = [&](QPoint at, bool hovering) {
        int nudge = 0;
        return waitUntil([&] {
            if (v->property("isHoveringOverlay").toBool() == hovering)
                return true;
            QTest::mouseMove(window.get(), at + QPoint(nudge++ % 2, 0));
            return false;
        });
    };
    ASSERT_TRUE(pointUntil(QPoint(450, 300), true));

    // Off: the card stays whatever the pointer does.
    ASSERT_TRUE(pointUntil(QPoint(950, 650), false));
    EXPECT_EQ(card->opacity(), 1.0);

    // On, with the pointer over the eye: nothing changes until it leaves.
    click(QStringLiteral("hoverRevealButton"));
    EXPECT_TRUE(model->preferences().interviewHoverRevealEnabled);
    EXPECT_FALSE(model->preferences().preHoverRevealEnabled);
    EXPECT_EQ(symbol(QStringLiteral("hoverRevealButton")), QStringLiteral("eye.slash.fill"));
    EXPECT_EQ(card->opacity(), 1.0);

    QTest::mouseMove(window.get(), QPoint(950, 650));
    ASSERT_FALSE(v->property("isHoveringOverlay").toBool());
    // A fade, not a jump: nothing has gone yet.
    EXPECT_GT(card->opacity(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return card->opacity() == 0.0; }));

    // Anywhere over the view brings it back, also where nothing is drawn.
    ASSERT_TRUE(pointUntil(QPoint(5, 595), true));
    EXPECT_TRUE(waitUntil([&] { return card->opacity() == 1.0; }));

    // An open dropdown is its own window: with one open the card stays.
    controllerOf(v)->togglePicker(OverlayPicker::audioInput);
    QTest::mouseMove(window.get(), QPoint(950, 650));
    ASSERT_TRUE(waitUntil([&] { return !v->property("isHoveringOverlay").toBool(); }));
    // The card fades only towards what the view asks of it, and the view
    // asks for all of it: no fade has begun, and none can.
    EXPECT_EQ(v->property("overlayContentOpacity").toDouble(), 1.0);
    EXPECT_EQ(card->opacity(), 1.0);
    controllerOf(v)->dismissPicker(OverlayPicker::audioInput);
    EXPECT_TRUE(waitUntil([&] { return card->opacity() == 0.0; }));

    // Without a compositing manager the window cannot show through: the card
    // keeps its opaque face and only what is on it goes, and comes back with
    // the pointer.
    root->setProperty("translucentSurfaces", false);
    ASSERT_FALSE(v->property("isHoveringOverlay").toBool());
    const auto shownOpacity = [](QQuickItem* shown) {
        double opacity = 1;
        for (QQuickItem* at = shown; at; at = at->parentItem())
            opacity *= at->isVisible() ? at->opacity() : 0;
        return opacity;
    };
    QQuickItem* title = item(QStringLiteral("modeTitle"));
    QQuickItem* eye = item(QStringLiteral("hoverRevealButton"));
    EXPECT_EQ(card->opacity(), 1.0);
    EXPECT_EQ(shownOpacity(title), 0.0);
    ASSERT_TRUE(pointUntil(QPoint(450, 300), true));
    EXPECT_TRUE(waitUntil([&] { return shownOpacity(title) == 1.0 && shownOpacity(eye) == 1.0; })) << shownOpacity(title);
    ASSERT_TRUE(pointUntil(QPoint(950, 650), false));
    EXPECT_TRUE(waitUntil([&] { return shownOpacity(title) == 0.0 && shownOpacity(eye) == 0.0; })) << shownOpacity(title);
    EXPECT_EQ(card->opacity(), 1.0);
}

TEST_F(QuestionAnswerViewTest, TheTopBarsButtonsReachTheOperationsOfTheViewsMode)
{
    const struct {
        AppMode mode;
        double AppPreferences::*scale;
        double AppPreferences::*otherScale;
        bool AppPreferences::*reveal;
        bool AppPreferences::*otherReveal;
    } modes[] = {
        {AppMode::interview, &AppPreferences::interviewOverlayTextScale, &AppPreferences::preOverlayTextScale,
         &AppPreferences::interviewHoverRevealEnabled, &AppPreferences::preHoverRevealEnabled},
        {AppMode::pre, &AppPreferences::preOverlayTextScale, &AppPreferences::interviewOverlayTextScale,
         &AppPreferences::preHoverRevealEnabled, &AppPreferences::interviewHoverRevealEnabled},
    };
    for (const auto& step : modes) {
        setMode(step.mode);
        model->updatePreferences([](AppPreferences& p) {
            p.interviewOverlayTextScale = 1.0;
            p.preOverlayTextScale = 1.0;
            p.interviewHoverRevealEnabled = false;
            p.preHoverRevealEnabled = false;
        });
        QQuickItem* title = item(item(QStringLiteral("answerPanel")), QStringLiteral("panelTitle"));
        const auto pixelSize = [&] { return title->property("font").value<QFont>().pixelSize(); };
        EXPECT_EQ(pixelSize(), 14);

        for (int i = 0; i < 8; ++i)
            click(QStringLiteral("textLargerButton"));
        EXPECT_NEAR(model->preferences().*step.scale, 1.6, 1e-9);
        EXPECT_DOUBLE_EQ(model->preferences().*step.otherScale, 1.0);
        EXPECT_TRUE(waitUntil([&] { return pixelSize() == 22; })) << pixelSize(); // 14 × 1.6
        click(QStringLiteral("textSmallerButton"));
        EXPECT_NEAR(model->preferences().*step.scale, 1.5, 1e-9);
        for (int i = 0; i < 9; ++i)
            click(QStringLiteral("textSmallerButton"));
        EXPECT_NEAR(model->preferences().*step.scale, 0.8, 1e-9);
        EXPECT_DOUBLE_EQ(model->preferences().*step.otherScale, 1.0);

        click(QStringLiteral("hoverRevealButton"));
        EXPECT_TRUE(model->preferences().*step.reveal);
        EXPECT_FALSE(model->preferences().*step.otherReveal);
        click(QStringLiteral("hoverRevealButton"));
        EXPECT_FALSE(model->preferences().*step.reveal);
        EXPECT_EQ(symbol(QStringLiteral("hoverRevealButton")), QStringLiteral("eye"));
    }

    // Pinned at first; one click unpins, and the symbol says so.
    ASSERT_TRUE(model->isOverlayPinned());
    EXPECT_EQ(symbol(QStringLiteral("pinButton")), QStringLiteral("pin.fill"));
    click(QStringLiteral("pinButton"));
    EXPECT_FALSE(model->isOverlayPinned());
    EXPECT_EQ(symbol(QStringLiteral("pinButton")), QStringLiteral("pin"));
}

} // namespace

