#include "QuickViewTest.h"

#include "models/LocaleNames.h"
#include "overlay/LectureFeedFollow.h"
#include "viewmodel/AppViewModel.h"

#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// The lecture view alone in a window of the overlay's size, over the
// view-model fixture in a running lecture session.
class LectureViewTest : public QuickViewTest {
protected:
    void SetUp() override
    {
        model = &makeApp().viewModel();
        model->updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
        model->setIsSessionRunning(true);
        model->setIsSessionPaused(true);
        // A new session listens with nothing heard yet.
        model->setTranscript(waitingQuestionPlaceholder(AppMode::lecture));
        runLaterTurns();
        showView("import Quillorbit.Overlay\nLectureOverlayView {}", QSize(1000, 640));
        if (HasFatalFailure())
            return;
        feed = item("lectureFeed");
        list = item("lectureFeedList");
        follow = qvariant_cast<LectureFeedFollow*>(feed->property("follow"));
        ASSERT_TRUE(follow);
    }

    // A notch of the mouse wheel over the feed; up is towards older rows.
    void wheel(int notches)
    {
        const QPointF at = feed->mapToScene(QPointF(feed->width() / 3, feed->height() / 2));
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(&window, &event);
        }
    }

    // `count` committed turns after those shown, each of `sentences` sentences.
    void appendTurns(int count, int sentences = 2)
    {
        std::vector<ConversationTurn> turns = model->history();
        for (int i = 0; i < count; ++i) {
            QString source;
            QString target;
            for (int s = 0; s < sentences; ++s) {
                source += QStringLiteral("Sentence %1 of turn %2 explains the method once more. ").arg(s).arg(turns.size());
                target += QStringLiteral("第 %1 轮的第 %2 句再解释一遍方法。").arg(turns.size()).arg(s);
            }
            turns.push_back(ConversationTurn::make(source, QString(), target));
        }
        model->setHistory(turns);
        runLaterTurns();
    }
    double remaining() const { return feed->property("remainingDistance").toDouble(); }
    bool settledAtEnd() const { return !feed->property("scrolling").toBool() && std::abs(remaining()) < 0.5; }
    double contentY() const { return list->property("contentY").toDouble(); }
    bool lastRowShowsNote() const
    {
        const QList<QQuickItem*> notes = findItems(view.get(), QStringLiteral("followNote"));
        return std::any_of(notes.begin(), notes.end(), [](QQuickItem* note) { return note->isVisible(); });
    }

    AppViewModel* model = nullptr;
    QQuickItem* feed = nullptr;
    QQuickItem* list = nullptr;
    LectureFeedFollow* follow = nullptr;
};

TEST_F(LectureViewTest, FollowsNewRowsUntilTheUserScrollsUpAndKeepsTheirPlaceUntilTheyComeBack)
{
    EXPECT_TRUE(visible(QStringLiteral("lecturePlaceholder"))) << list->property("count").toInt();
    appendTurns(30);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); })) << remaining();
    EXPECT_FALSE(visible(QStringLiteral("lecturePlaceholder")));
    EXPECT_TRUE(follow->shouldAutoFollow());

    // A little way up: still following, and the next row brings the end back.
    wheel(1);
    ASSERT_GT(remaining(), 56);
    ASSERT_LT(remaining(), 180);
    EXPECT_TRUE(follow->shouldAutoFollow());
    appendTurns(1);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); })) << remaining();

    // Far up: following stops, new rows leave the user where they are.
    wheel(8);
    EXPECT_GE(remaining(), 180);
    EXPECT_FALSE(follow->shouldAutoFollow());
    EXPECT_TRUE(follow->showsFollowNote());
    // The last row, already there, says so at once.
    EXPECT_TRUE(waitUntil([&] { return lastRowShowsNote(); }));
    const double kept = contentY();
    appendTurns(3);
    EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == 34; }));
        EXPECT_FALSE(feed->property("scrolling").toBool());
    EXPECT_EQ(contentY(), kept);

    // Down again, short of the end: the last row says that rows were added below.
    while (remaining() > 170)
        wheel(-1);
    ASSERT_GT(remaining(), 56);
    EXPECT_FALSE(follow->shouldAutoFollow());
    EXPECT_TRUE(waitUntil([&] { return lastRowShowsNote(); }));

    // Back to the end by key: following resumes and the note goes.
    list->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] { return std::abs(remaining()) < 0.5; }));
    EXPECT_TRUE(follow->shouldAutoFollow());
    EXPECT_TRUE(waitUntil([&] { return !lastRowShowsNote(); }));
    // And the keys scroll up again.
    QTest::keyClick(&window, Qt::Key_PageUp);
    EXPECT_FALSE(follow->shouldAutoFollow()) << remaining();
}

TEST_F(LectureViewTest, ContentGrowingDuringTheFeedsOwnScrollEndsAtTheNewEndStillFollowing)
{
    appendTurns(20);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); }));
    bool everStopped = false;
    QObject::connect(follow, &LectureFeedFollow::stateChanged, follow, [&] { everStopped |= !follow->shouldAutoFollow(); });

    // A tall chunk: the scroll runs over more than 180 points.
    appendTurns(1, 12);
    ASSERT_TRUE(waitUntil([&] { return feed->property("scrolling").toBool(); }));
    appendTurns(2, 8);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); })) << remaining();
    EXPECT_FALSE(everStopped);
    EXPECT_TRUE(follow->shouldAutoFollow());
    EXPECT_TRUE(follow->isNearBottom());
}

// The live row changes several times a second: a change that leaves the end
// where it is starts no scroll (each would draw frames for 0.18 s), and one
// that comes while the scroll runs does not cut it short to start it over.
TEST_F(LectureViewTest, ChangesThatLeaveTheEndInPlaceStartNoScroll)
{
    appendTurns(20);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); }));
    QSignalSpy scrolling(feed, SIGNAL(scrollingChanged()));
    const auto retranslateLast = [&] {
        std::vector<ConversationTurn> turns = model->history();
        turns.back().translation += QStringLiteral("。");
        model->setHistory(turns);
        runLaterTurns();
    };
    // A translation arriving for the last row, the same height: no scroll.
    retranslateLast();
    settle();
    EXPECT_EQ(scrolling.count(), 0);

    // Scrolled a little way up while following: a new row scrolls, and
    // changes to the rows meanwhile ride along; each leg of the scroll ends
    // where it was going.
    wheel(1);
    ASSERT_TRUE(follow->shouldAutoFollow());
    // Counts the scrolls that stopped short of where they were going.
    QQmlComponent watcherType(&app->engine());
    watcherType.setData(R"(
import QtQuick
Item {
    id: watcher
    required property Item feed
    property int cutShort: 0
    Connections {
        target: watcher.feed
        function onScrollingChanged() {
            const feed = watcher.feed
            if (!feed.scrolling && Math.abs(feed.list.contentY - feed.scrollTarget) > 0.5)
                ++watcher.cutShort
        }
    }
})", QUrl(QStringLiteral("file:///scroll-watcher.qml")));
    std::unique_ptr<QObject> watcher(watcherType.createWithInitialProperties({{QStringLiteral("feed"), QVariant::fromValue<QObject*>(feed)}}));
    ASSERT_TRUE(watcher) << watcherType.errorString().toStdString();
    appendTurns(1);
    ASSERT_TRUE(waitUntil([&] { return feed->property("scrolling").toBool(); }));
    for (int i = 0; i < 3; ++i)
        retranslateLast();
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); })) << remaining();
    EXPECT_TRUE(follow->shouldAutoFollow());
    EXPECT_EQ(watcher->property("cutShort").toInt(), 0);
    EXPECT_GE(scrolling.count(), 2);
}

TEST_F(LectureViewTest, ADragSelectsTextInsteadOfScrolling)
{
    appendTurns(12);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); }));
    QQuickItem* text = nullptr;
    for (auto* candidate : findItems(view.get(), QStringLiteral("sourceText")))
        if (candidate->isVisible() && candidate->mapToItem(list, QPointF(0, 0)).y() > 40
            && candidate->mapToItem(list, QPointF(0, candidate->height())).y() < list->height() - 40)
            text = candidate;
    ASSERT_TRUE(text);
    const double before = contentY();
    const QPoint from = text->mapToScene(QPointF(4, 8)).toPoint();
    const QPoint to = text->mapToScene(QPointF(text->width() - 4, text->height() - 4)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(&window, from + (to - from) * step / 8);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    EXPECT_FALSE(text->property("selectedText").toString().isEmpty());
    EXPECT_EQ(contentY(), before);
    EXPECT_TRUE(follow->shouldAutoFollow());

    // A row taller than the view: the rows scrolled away wait for their
    // next use, and the one selected in forgets its selection meanwhile.
    appendTurns(1, 40);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); }));
    for (QQuickItem* kept : findItems(view.get(), QStringLiteral("sourceText")))
        EXPECT_TRUE(kept->property("selectedText").toString().isEmpty()) << kept->property("text").toString().toStdString();

    // The row scrolls away and the list uses it again for a new one: what
    // was selected stays behind.
    appendTurns(12);
    ASSERT_TRUE(waitUntil([&] { return settledAtEnd(); }));
    for (QQuickItem* shown : findItems(view.get(), QStringLiteral("sourceText")))
        EXPECT_TRUE(shown->property("selectedText").toString().isEmpty()) << shown->property("text").toString().toStdString();
}

TEST_F(LectureViewTest, TheLiveRowShowsItsBadgeAndWaitsForItsTranslation)
{
    appendTurns(1);
    model->setStableTranscriptText(model->history().back().question + QStringLiteral(" and now the next idea begins"));
    model->setTranscript(model->stableTranscriptText());
    model->state().transcriptPipeline.lastCommittedTranscriptText = model->history().back().question;
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return visible(QStringLiteral("liveBadge")) && visible(QStringLiteral("pendingTranslation")); }));

    // Committed: the live row goes and the list keeps its item to use again;
    // nothing of it reads as shown any more.
    std::vector<ConversationTurn> turns = model->history();
    turns.push_back(ConversationTurn::make(QStringLiteral("And now the next idea begins."), QString(), QString()));
    model->state().transcriptPipeline.lastCommittedTranscriptText = model->stableTranscriptText();
    model->setHistory(turns);
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 2 && !visible(QStringLiteral("pendingTranslation")); }));
    settle();
    EXPECT_FALSE(visible(QStringLiteral("liveBadge")));
}

LectureSummaryResult summaryWithTodos(int todos)
{
    LectureSummaryResult result;
    result.topic = QStringLiteral("  排序算法  ");
    result.keyPoints = {QStringLiteral("归并排序"), QStringLiteral(" ")};
    for (int i = 0; i < todos; ++i)
        result.todos.push_back(LectureTodoItem{QUuid::createUuid(), LectureTodoCategory(i % 3), QStringLiteral("任务 %1").arg(i)});
    return result;
}

TEST_F(LectureViewTest, TheSummaryPanelShowsTheRequestsStateAndCollapses)
{
    struct Case {
        const char* name;
        bool generating;
        std::optional<LectureSummaryResult> result;
        const char* card;
        const char* button;
        const char* chip;
    } const cases[] = {
        {"nothing yet", false, std::nullopt, "summaryEmptyCard", "整理", "总结"},
        {"a summary", false, summaryWithTodos(5), "summaryContent", "整理", "总结"},
        {"generating over a summary", true, summaryWithTodos(5), "summaryLoadingCard", "整理中", "总结中"},
    };
    for (const Case& c : cases) {
        model->setIsLectureSummaryGenerating(c.generating);
        model->setLectureSummaryResult(c.result);
        EXPECT_TRUE(waitUntil([&] { return visible(QString::fromLatin1(c.card)); })) << c.name;
        EXPECT_EQ(item(QStringLiteral("summaryRequestButton"))->property("text").toString(), QString::fromUtf8(c.button)) << c.name;
        EXPECT_EQ(item(QStringLiteral("summaryChip"))->property("text").toString(), QString::fromUtf8(c.chip)) << c.name;
    }
    model->setIsLectureSummaryGenerating(false);
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("summaryContent")); }));
    EXPECT_EQ(findItems(view.get(), QStringLiteral("todoRow")).size(), 5);
    EXPECT_EQ(item(QStringLiteral("summaryStatus"))->property("text").toString().remove(u'\n').remove(u' '),
              QString(model->lectureSummaryStatusText()).remove(u' '));

    // Collapsed to the tab, then back through the header's chip, which also asks for a summary.
    click(QStringLiteral("summaryCollapseHandle"));
    EXPECT_TRUE(waitUntil([&] { return !visible(QStringLiteral("lectureSummaryPanel")); }));
    EXPECT_TRUE(visible(QStringLiteral("summaryExpandHandle")));
    click(QStringLiteral("summaryChip"));
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("lectureSummaryPanel"))->opacity() == 1; }));
    EXPECT_EQ(model->lectureSummaryStatusText(), QStringLiteral("课堂内容还不够，先继续听一会儿再整理"));
    // The panel's own button asks too; the tab brings back a collapsed panel.
    model->setLectureSummaryStatusText(QString());
    click(QStringLiteral("summaryRequestButton"));
    EXPECT_EQ(model->lectureSummaryStatusText(), QStringLiteral("课堂内容还不够，先继续听一会儿再整理"));
    click(QStringLiteral("summaryCollapseHandle"));
    EXPECT_TRUE(waitUntil([&] { return visible(QStringLiteral("summaryExpandHandle")); }));
    click(QStringLiteral("summaryExpandHandle"));
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("lectureSummaryPanel"))->opacity() == 1 && !visible(QStringLiteral("summaryExpandHandle")); }));
}

// The summary's status under its title wraps between words in lines of
// about one length at every width the panel takes: "Todo" never stands
// alone on its line (it did at 1920 × 1080, 1.25).
TEST_F(LectureViewTest, TheSummaryStatusLeavesNoWordAlone)
{
    model->setLectureSummaryStatusText(QStringLiteral("点击右上角“总结”生成本段总结和 Todo"));
    for (int width = 780; width <= 1400; width += 20) {
        resizeView(QSize(width, 640));
        QQuickItem* status = item(QStringLiteral("summaryStatus"));
        ASSERT_TRUE(waitUntil([&] { return status->property("lineCount").toInt() > 0 && status->width() > 0; }));
        const QStringList lines = textLines(status);
        for (const QString& line : lines)
            EXPECT_NE(line.trimmed(), QStringLiteral("Todo")) << width << ": " << lines.join(" / ").toStdString();
    }
}

TEST_F(LectureViewTest, TheHeaderAndFooterButtonsCallTheirOperations)
{
    QQuickItem* primary = item(QStringLiteral("lecturePrimaryButton"));
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("开始"));
    EXPECT_EQ(item(QStringLiteral("lectureDuration"))->property("text").toString(), QStringLiteral("00:00"));
    click(primary);
    EXPECT_FALSE(model->isSessionPaused());
    EXPECT_TRUE(waitUntil([&] { return primary->property("text").toString() == QStringLiteral("暂停"); }));
    click(primary);
    EXPECT_TRUE(model->isSessionPaused());
    EXPECT_TRUE(waitUntil([&] { return primary->property("text").toString() == QStringLiteral("继续"); }));

    click(QStringLiteral("transparencyButton"));
    EXPECT_TRUE(model->isLectureTransparentModeEnabled());
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("transparencyButton"))->property("symbol").toString() == QStringLiteral("square.fill.on.square.fill"); }));
    const bool pinned = model->isOverlayPinned();
    click(QStringLiteral("pinButton"));
    EXPECT_EQ(model->isOverlayPinned(), !pinned);

    // With turns, "结束" asks whether to keep them; without, it ends at once.
    appendTurns(1);
    click(QStringLiteral("lectureEndButton"));
    EXPECT_TRUE(model->showsHistorySaveConfirmation());
    EXPECT_TRUE(model->isSessionRunning());
    model->setShowsHistorySaveConfirmation(false);
    model->setHistory({});
    click(QStringLiteral("lectureEndButton"));
    EXPECT_TRUE(waitUntil([&] {
        runLaterTurns();
        return !model->isSessionRunning();
    }));
}

TEST_F(LectureViewTest, ThePickersOpenOneAtATimeAndHandTheirChoiceToTheViewModel)
{
    QQuickItem* footer = item(QStringLiteral("lectureFooter"));
    QQuickItem* audio = item(QStringLiteral("audioSourceChip"));
    const QString other = model->preferences().lectureAudioInputSource == AudioInputSource::microphone
        ? QStringLiteral("systemAudio") : QStringLiteral("microphone");
    click(audio);
    QQuickWindow* audioList = windowNamed(QStringLiteral("audioSourcePopover"));
    ASSERT_TRUE(audioList);
    ASSERT_TRUE(waitUntil([&] { return audioList->isExposed() && audioList->property("revealed").toDouble() == 1; }));
    QQuickItem* row = findItem(audioList->contentItem(), QStringLiteral("audioSourceRow_") + other);
    ASSERT_TRUE(row);
    click(row);
    EXPECT_FALSE(footer->property("showsAudioInputPicker").toBool());
    EXPECT_TRUE(waitUntil([&] { return rawValue(model->preferences().lectureAudioInputSource) == other; }));
    EXPECT_TRUE(waitUntil([&] { return audio->property("text").toString() == displayName(model->preferences().lectureAudioInputSource); }));

    // The source list open, then the target button: the source list closes, the target one opens.
    click(QStringLiteral("sourceLanguagePicker"));
    EXPECT_TRUE(footer->property("showsSourceLanguagePicker").toBool());
    click(audio);
    EXPECT_FALSE(footer->property("showsSourceLanguagePicker").toBool());
    EXPECT_TRUE(footer->property("showsAudioInputPicker").toBool());
    click(QStringLiteral("sourceLanguagePicker"));
    click(QStringLiteral("targetLanguagePicker"));
    EXPECT_FALSE(footer->property("showsSourceLanguagePicker").toBool());
    EXPECT_TRUE(footer->property("showsTargetLanguagePicker").toBool());
    QQuickWindow* targets = windowNamed(QStringLiteral("targetLanguagePickerPopover"));
    ASSERT_TRUE(targets);
    ASSERT_TRUE(waitUntil([&] { return targets->isExposed() && targets->property("revealed").toDouble() == 1; }));
    const QString current = model->currentTargetLanguage().translationIdentifier();
    // The current language's row carries the check mark, and no other.
    for (const SupportedTranslationLanguage& option : model->availableTargetLanguageOptions()) {
        QQuickItem* row = findItem(targets->contentItem(), QStringLiteral("languageRow_") + option.translationIdentifier());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->property("selected").toBool(), option == model->currentTargetLanguage()) << option.translationIdentifier().toStdString();
    }
    QString chosen;
    for (const SupportedTranslationLanguage& option : model->availableTargetLanguageOptions())
        if (option.translationIdentifier() != current) {
            chosen = option.translationIdentifier();
            break;
        }
    QQuickItem* choice = findItem(targets->contentItem(), QStringLiteral("languageRow_") + chosen);
    ASSERT_TRUE(choice) << chosen.toStdString();
    click(choice);
    EXPECT_FALSE(footer->property("showsTargetLanguagePicker").toBool());
    EXPECT_TRUE(waitUntil([&] { return model->currentTargetLanguage().translationIdentifier() == chosen; }));
}

// Each footer list hangs under its control, and above it only where the
// screen has no room below.
TEST_F(LectureViewTest, EachFooterListHangsBelowItsControlUnlessTheScreenEndsThere)
{
    const struct {
        const char* control;
        const char* list;
    } pickers[] = {{"audioSourceChip", "audioSourcePopover"},
                   {"sourceLanguagePicker", "sourceLanguagePickerPopover"},
                   {"targetLanguagePicker", "targetLanguagePickerPopover"}};
    const QRect screen = window.screen()->availableGeometry();
    for (const int top : {screen.top(), screen.bottom() + 1 - window.height()}) {
        window.setPosition(screen.left(), top);
        ASSERT_TRUE(waitUntil([&] { return window.position().y() == top; }));
        const bool roomBelow = top == screen.top();
        for (const auto& picker : pickers) {
            QQuickItem* control = item(QString::fromLatin1(picker.control));
            click(control);
            QQuickWindow* list = windowNamed(QString::fromLatin1(picker.list));
            ASSERT_TRUE(list) << picker.list;
            ASSERT_TRUE(waitUntil([&] { return list->isExposed() && list->property("revealed").toDouble() == 1; })) << picker.list;
            const QRectF anchor(control->mapToGlobal(QPointF()), control->size());
            if (roomBelow)
                EXPECT_GE(list->y(), anchor.bottom() - 1) << picker.list;
            else
                EXPECT_LE(list->y() + list->height(), anchor.top() + 1) << picker.list;
            click(control);
            ASSERT_TRUE(waitUntil([&] { return !list->isVisible(); })) << picker.list;
        }
    }
}

// The language names of up to four characters show whole in the pair.
TEST_F(LectureViewTest, TheFootersLanguageNamesOfFourCharactersShowWhole)
{
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
    const std::shared_ptr<void> restore(nullptr, [](void*) { LocaleNames::setCurrent(nullptr); });
    model->updatePreferences([](AppPreferences& p) {
        p.lectureTranslationPair.source = SupportedTranslationLanguage::english();
        p.lectureTranslationPair.target = SupportedTranslationLanguage::spanish();
    });
    runLaterTurns();
    for (const char* side : {"sourceLanguagePicker", "targetLanguagePicker"}) {
        QQuickItem* picker = item(QString::fromLatin1(side));
        const QString name = picker->property("text").toString();
        EXPECT_EQ(name.size(), side == std::string("sourceLanguagePicker") ? 2 : 4) << name.toStdString();
        QQuickItem* title = findText(picker, name);
        ASSERT_TRUE(title) << side;
        EXPECT_FALSE(title->property("truncated").toBool()) << side << ": " << name.toStdString();
    }
}

// A longer name shortened to its first four characters and "...", and one of
// five, show as the shortening gives them, not cut further, in the
// overlay's usual and narrowest frames.
TEST_F(LectureViewTest, TheFootersShortenedLanguageNamesShowWhole)
{
    const std::shared_ptr<void> restore = longLanguageNames();
    for (const QSize size : {QSize(1000, 640), QSize(780, 520)}) {
        resizeView(size);
        for (const char* side : {"sourceLanguagePicker", "targetLanguagePicker"}) {
            QQuickItem* picker = item(QString::fromLatin1(side));
            const QString name = picker->property("text").toString();
            // The longest titles the shortening gives: four characters and "...", or five.
            EXPECT_EQ(name, side == std::string("sourceLanguagePicker") ? QStringLiteral("加泰罗尼...") : QStringLiteral("加利西亚语"))
                << side;
            QQuickItem* title = findText(picker, name);
            ASSERT_TRUE(title) << side;
            EXPECT_TRUE(waitUntil([&] { return !title->property("truncated").toBool(); }))
                << size.width() << ", " << side << ": " << name.toStdString() << " cut to " << title->width() << " px";
        }
    }
}

// At a pause the footer's clock shows the time listened at once, not 00:00
// or the total of the pause before until its next second.
TEST_F(LectureViewTest, TheFooterClockShowsTheListenedTimeAsSoonAsTheSessionPauses)
{
    QQuickItem* clock = item(QStringLiteral("lectureDuration"));
    QQuickItem* primary = item(QStringLiteral("lecturePrimaryButton"));
    click(primary); // 开始
    scheduler->advance(std::chrono::seconds(12));
    click(primary); // 暂停
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("00:12"));
    click(primary); // 继续
    scheduler->advance(std::chrono::seconds(7));
    click(primary); // 暂停
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("00:19"));
}

} // namespace

// The header's status line gives way to the session's notice for as long as
// it lasts: transcript updates rewriting the status do not hide it.
TEST_F(LectureViewTest, TheHeaderSaysTheCatchUpForAsLongAsItLasts)
{
    QQuickItem* status = item("lectureStatusLine");
    model->setRuntimeStatusText(QStringLiteral("快速转写中"));
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return status->property("text").toString() == QStringLiteral("快速转写中"); }));
    model->recognitionBacklogChanged(true);
    runLaterTurns();
    ASSERT_TRUE(waitUntil([&] { return status->property("text").toString() == QStringLiteral("识别延迟，正在追赶"); }));
    model->setRuntimeStatusText(QStringLiteral("结果已稳定"));
    runLaterTurns();
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("识别延迟，正在追赶"));
    model->recognitionBacklogChanged(false);
    runLaterTurns();
    EXPECT_TRUE(waitUntil([&] { return status->property("text").toString() == QStringLiteral("结果已稳定"); }));
}
