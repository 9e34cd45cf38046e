#include "ViewModelTest.h"

#include "viewmodel/FeedText.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QString letters(int count, char first = 'a')
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(char(first + i % 26));
    return text;
}

class LectureFeedTest : public ViewModelTest {
protected:
    AppViewModel& startLecture(const std::function<void(Services&)>& customise = {})
    {
        AppViewModel& model = start(customise);
        model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
        model.setIsSessionRunning(true);
        return model;
    }
    // The recogniser's stable text changed now.
    void stableText(const QString& text)
    {
        vm->setStableTranscriptText(text);
        vm->setTranscript(text);
        vm->state().timing.lastStableAdvanceAt = scheduler->monotonicNow();
    }
    // What the rows say while the current pair's language pack is missing.
    QString missingPackMessage() const
    {
        return QStringLiteral("请先在系统里下载 ") + vm->currentTranslationPairLabel()
            + QStringLiteral(" 的语言包，然后再使用本地翻译");
    }
    // A ranged result of the recogniser starting at `start`, a second before what comes next.
    void hearRanged(const QString& text, bool isFinal, double start)
    {
        vm->handleTranscriptUpdate(SpeechTranscriptUpdate{text, isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start, 2.0});
        scheduler->advance(std::chrono::seconds(1));
    }
    std::vector<QString> questions() const
    {
        std::vector<QString> texts;
        for (const auto& turn : vm->history())
            texts.push_back(turn.question);
        return texts;
    }
};

} // namespace

TEST(FeedTextTest, ReadinessOfAnUnpunctuatedRemainder)
{
    using FeedText::lectureChunkLooksCommitReady;
    struct Case {
        QString text;
        bool allowShort;
        bool ready;
    } cases[] = {
        {QStringLiteral("hello a"), false, false},            // two words, last one letter, 7 characters
        {QStringLiteral("one two three,"), true, false},       // dangling comma
        {QStringLiteral("abcd"), true, false},                 // too short
        {QStringLiteral("ab cd ef"), false, true},             // three words ending in a letter
        {QStringLiteral("hello there."), false, true},         // two words, 12 characters, terminator
        {QStringLiteral("hi you."), false, false},             // two words under 10 characters
        {letters(30) + QStringLiteral("。"), true, false},    // one word ending in a terminator
        {QString(16, QChar(0x8BB2)), true, true},              // 16 Chinese characters when forced
        {QString(16, QChar(0x8BB2)), false, false},            // but 18 after a pause
        {QString(18, QChar(0x8BB2)), false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lectureChunkLooksCommitReady(c.text, c.allowShort), c.ready) << c.text.toStdString();
}

TEST(FeedTextTest, SegmentationCutsAtBreaksOnceTheMinimumIsHeld)
{
    using FeedText::segmentedFeedText;
    // Three short sentences under the strong minimum stay one segment.
    const QString shortOnes = QStringLiteral("Hi. Yes. Why not?");
    EXPECT_EQ(segmentedFeedText(shortOnes, 112, 156), std::vector<QString>{shortOnes});
    // A "。" cuts at 27 characters held, a "，" only at 54.
    const QString chinese = QString(26, QChar(0x4E2D)) + QStringLiteral("。") + QString(10, QChar(0x6587)) + QStringLiteral("，")
        + QString(30, QChar(0x5B57));
    const auto pieces = segmentedFeedText(chinese, 54, 84);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], QString(26, QChar(0x4E2D)) + QStringLiteral("。"));
    // Line feeds become spaces, two spaces one.
    EXPECT_EQ(segmentedFeedText(QStringLiteral("a\nb  c    d"), 112, 156), std::vector<QString>{QStringLiteral("a b c  d")});
    // A tail past the hard limit without spaces after it: words packed, the run on its own.
    QString words;
    while (words.size() < 100)
        words += QStringLiteral("word ");
    const QString run = letters(100);
    const auto packed = segmentedFeedText(words + run, 112, 156);
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0], words.trimmed());
    EXPECT_EQ(packed[1], run);
}

TEST(FeedTextTest, PairingAttachesSurplusTranslationsToTheLastPair)
{
    const QString q1 = letters(60) + QStringLiteral(".");
    const QString q2 = letters(60, 'b') + QStringLiteral(".");
    const QString q3 = letters(60, 'c') + QStringLiteral(".");
    const QString t1 = QString(30, QChar(0x4E00)) + QStringLiteral("。");
    const QString t2 = QString(30, QChar(0x4E8C)) + QStringLiteral("。");
    const QString t3 = QString(30, QChar(0x4E09)) + QStringLiteral("。");
    auto three = FeedText::pairedSegments(q1 + q2 + q3, t1);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], (FeedText::SegmentPair{q1, t1}));
    EXPECT_EQ(three[2].second, QString());
    auto one = FeedText::pairedSegments(q1, t1 + t2 + t3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].second, t1 + QStringLiteral(" ") + t2 + QStringLiteral(" ") + t3);
    EXPECT_TRUE(FeedText::pairedSegments(QString(), t1).empty());
}

TEST(FeedTextTest, DuplicateCommitsAreRelatedQuestionsWithRelatedOrMissingTranslations)
{
    using FeedText::lectureCommitLooksDuplicate;
    EXPECT_TRUE(lectureCommitLooksDuplicate(QStringLiteral("Hello there"), QString(), QStringLiteral("there"), QStringLiteral("x")));
    EXPECT_TRUE(lectureCommitLooksDuplicate(QStringLiteral("Hello"), QStringLiteral("你好"), QStringLiteral("Hello there"),
                                            QStringLiteral("你好啊")));
    EXPECT_FALSE(lectureCommitLooksDuplicate(QStringLiteral("Hello"), QStringLiteral("你好"), QStringLiteral("Hello there"),
                                             QStringLiteral("再见")));
    EXPECT_FALSE(lectureCommitLooksDuplicate(QStringLiteral("Hello"), QString(), QStringLiteral("Goodbye"), QString()));
    EXPECT_FALSE(lectureCommitLooksDuplicate(QString(), QString(), QStringLiteral("Hello"), QString()));
}

TEST_F(LectureFeedTest, CommitsWaitForTheDebounceAndAnUnchangedStableText)
{
    AppViewModel& model = startLecture();
    stableText(QStringLiteral("First sentence of the lecture. And"));
    model.scheduleLectureCommitIfNeeded(false);
    scheduler->advance(100ms);
    stableText(QStringLiteral("First sentence of the lecture. And then"));
    model.scheduleLectureCommitIfNeeded(false); // a changed stable text restarts the delay
    scheduler->advance(200ms);
    model.scheduleLectureCommitIfNeeded(false); // an unchanged one does not
    scheduler->advance(59ms);
    EXPECT_TRUE(model.history().empty());
    scheduler->advance(1ms);
    EXPECT_EQ(questions(), std::vector<QString>{QStringLiteral("First sentence of the lecture.")});
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    EXPECT_EQ(model.pendingLocalTranslationRequest()->context,
              LocalTranslationRequestContext::lectureCommittedTurn(model.history()[0].id));

    // A text changed during the delay is not committed by the stale task.
    stableText(QStringLiteral("First sentence of the lecture. And then we look at graphs."));
    model.scheduleLectureCommitIfNeeded(true);
    model.setStableTranscriptText(QStringLiteral("something else entirely."));
    scheduler->advance(120ms);
    EXPECT_EQ(model.history().size(), 1u);

    // A placeholder cancels; a pause cancels.
    stableText(QStringLiteral("First sentence of the lecture. And then we look at graphs."));
    model.scheduleLectureCommitIfNeeded(true);
    model.setIsSessionPaused(true);
    model.scheduleLectureCommitIfNeeded(true);
    scheduler->advance(200ms);
    EXPECT_EQ(model.history().size(), 1u);
    model.setIsSessionPaused(false);
    stableText(waitingQuestionPlaceholder(AppMode::lecture));
    model.scheduleLectureCommitIfNeeded(true);
    scheduler->advance(200ms);
    EXPECT_EQ(model.history().size(), 1u);
}

TEST_F(LectureFeedTest, AnUnpunctuatedRemainderWaitsForAPauseOrAFinalResult)
{
    AppViewModel& model = startLecture();
    const QString chinese = QString(120, QChar(0x8BB2));
    stableText(chinese);
    model.scheduleLectureCommitIfNeeded(false);
    scheduler->advance(260ms);
    EXPECT_TRUE(model.history().empty());
    // 0.95 s after the text last changed, a later update commits it whole.
    scheduler->advance(690ms);
    model.scheduleLectureCommitIfNeeded(false);
    scheduler->advance(260ms);
    EXPECT_EQ(questions(), std::vector<QString>{chinese});

    // A final result with an empty stable text commits from the displayed transcript.
    AppViewModel& other = startLecture();
    other.setTranscript(QStringLiteral("and this is the last part"));
    other.scheduleLectureCommitIfNeeded(true);
    scheduler->advance(120ms);
    ASSERT_EQ(other.history().size(), 1u);
    EXPECT_EQ(other.history()[0].question, QStringLiteral("and this is the last part"));
}

TEST_F(LectureFeedTest, ThePauseThresholdIsExactlyNinetyFiveHundredths)
{
    AppViewModel& model = startLecture();
    stableText(QStringLiteral("we now turn to the proof"));
    scheduler->advance(949ms);
    EXPECT_EQ(model.nextLectureCommittedRawPrefix(QStringLiteral("we now turn to the proof"), false), QString());
    scheduler->advance(1ms);
    EXPECT_EQ(model.nextLectureCommittedRawPrefix(QStringLiteral("we now turn to the proof"), false),
              QStringLiteral("we now turn to the proof"));
}

TEST_F(LectureFeedTest, MergeAndContinuationWindowsRunOnTheMonotonicClock)
{
    AppViewModel& model = startLecture();
    const QUuid first = model.appendLectureCommittedTurn(QStringLiteral("The main result"), QStringLiteral("主要结果"));
    // The wall clock jumping does not matter.
    scheduler->setWallStart(QDateTime::currentDateTimeUtc().addDays(-1));
    scheduler->advance(1600ms);
    EXPECT_EQ(model.appendLectureCommittedTurn(QStringLiteral("The main result"), std::nullopt), first);
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("主要结果")); // unchanged text keeps its translation
    scheduler->advance(1ms);
    // Past the merge window even an extension is no merge; two words are a continuation.
    EXPECT_EQ(model.appendLectureCommittedTurn(QStringLiteral("holds true"), QStringLiteral("x")), first);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("The main result holds true"));
    EXPECT_EQ(model.history()[0].translation, QString());
    scheduler->advance(599ms); // 2.2 s after creation: still a continuation
    EXPECT_EQ(model.appendLectureCommittedTurn(QStringLiteral("here"), std::nullopt), first);
    scheduler->advance(1ms);
    const QUuid second = model.appendLectureCommittedTurn(QStringLiteral("next"), std::nullopt);
    EXPECT_NE(second, first);
    EXPECT_EQ(model.history().size(), 2u);
}

TEST_F(LectureFeedTest, ContinuationRulesTable)
{
    struct Case {
        const char* name;
        QString last;
        QString incoming;
        std::chrono::milliseconds after;
        bool continues;
    } cases[] = {
        {"three words, 25 characters", QStringLiteral("we see that"), QStringLiteral("abcdefg hijklmno pqrstuvw"), 1700ms, false},
        {"three words, 18 characters", QStringLiteral("we see that"), QStringLiteral("abcde fghijk lmnop"), 1700ms, true},
        {"two words, 30 characters", QStringLiteral("we see that"), QStringLiteral("abcdefghijklmno pqrstuvwxyzabc"), 1700ms, true},
        {"last turn ends a sentence", QStringLiteral("we see that。"), QStringLiteral("ok"), 1700ms, false},
        {"after 2.3 s", QStringLiteral("we see that"), QStringLiteral("ok"), 2300ms, false},
    };
    for (const Case& c : cases) {
        AppViewModel& model = startLecture();
        model.appendLectureCommittedTurn(c.last, std::nullopt);
        scheduler->advance(c.after);
        model.appendLectureCommittedTurn(c.incoming, std::nullopt);
        EXPECT_EQ(model.history().size(), c.continues ? 1u : 2u) << c.name;
    }
}

TEST_F(LectureFeedTest, AScriptedLectureBecomesTranslatedBilingualTurns)
{
    auto engine = std::make_shared<FakeTranslationEngine>();
    AppViewModel& model = startLecture([engine](Services& services) { services.translationEngine = engine; });
    QAbstractItemModelTester tester(model.lectureItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    const QString script = QStringLiteral("Welcome to the course on algorithms. Today we study sorting. "
                                          "Merge sort splits the input in halves; each half is sorted");
    QString spoken;
    for (const QString& word : script.split(QLatin1Char(' '))) {
        spoken += (spoken.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        stableText(spoken);
        model.queueTranslation(model.currentLectureLiveSourceText());
        model.scheduleLectureCommitIfNeeded(false);
        for (int step = 0; step < 6; ++step) { // a word every 0.3 s
            scheduler->advance(50ms);
            QCoreApplication::processEvents();
        }
    }
    model.scheduleLectureCommitIfNeeded(true); // the final result
    for (int step = 0; step < 20; ++step) {
        scheduler->advance(50ms);
        QCoreApplication::processEvents();
    }

    EXPECT_EQ(questions(), (std::vector<QString>{QStringLiteral("Welcome to the course on algorithms."),
                                                 QStringLiteral("Today we study sorting."),
                                                 QStringLiteral("Merge sort splits the input in halves;"),
                                                 QStringLiteral("each half is sorted")}));
    for (const auto& turn : model.history())
        EXPECT_EQ(turn.translation, QStringLiteral("«") + turn.question + QStringLiteral("»"));
    model.refreshDisplayItemModels();
    const auto& rows = model.lectureItemsModel()->rows();
    ASSERT_EQ(rows.size(), 4u); // the whole text is committed: no live row
    EXPECT_EQ(rows[0].id, model.history()[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(rows[3].secondaryText, QStringLiteral("«each half is sorted»"));
}

// A long sentence of a talk is one row, cut at its mark, not at a space
// where it passed a row's length ("…all representatives of" / "the household.").
TEST_F(LectureFeedTest, ALongSentenceIsOneRowCutAtItsMark)
{
    AppViewModel& model = startLecture();
    const QString sentence = QStringLiteral(
        "In the second stage of the experiment we compared the new sorting method with the old one on every "
        "data set that the group had collected over the last two years.");
    stableText(sentence + QStringLiteral(" The gain was clear"));
    model.scheduleLectureCommitIfNeeded(false);
    scheduler->advance(300ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, sentence);
}

// The engine heard one long utterance without marks: its row-length cut
// leaves one word, which the final result commits and translates with no
// further speech.
TEST_F(LectureFeedTest, AFinalResultCommitsEveryWordAndTranslatesIt)
{
    auto engine = std::make_shared<FakeTranslationEngine>();
    AppViewModel& model = startLecture([engine](Services& services) { services.translationEngine = engine; });
    const QString spoken = QStringLiteral("we compared the new method with the old one and measured a clear gain "
                                          "over the baseline in the experiment");
    SpeechTranscriptUpdate update{spoken, true, SpeechTranscriptDeliveryStyle::rangedVolatile, 0.0, 6.0};
    model.handleRangedTranscript(spoken, update);
    for (int step = 0; step < 20; ++step) {
        scheduler->advance(50ms);
        QCoreApplication::processEvents();
    }
    QStringList committed;
    for (const auto& turn : model.history()) {
        committed.append(turn.question);
        EXPECT_EQ(turn.translation, QStringLiteral("«") + turn.question + QStringLiteral("»"));
    }
    EXPECT_EQ(committed.join(QLatin1Char(' ')), spoken);
    EXPECT_EQ(model.currentLectureLiveSourceText(), QString());

    // A commit that leaves live text asks for that text's own preview; the
    // preview shown meanwhile is not blanked.
    AppViewModel& next = startLecture([engine](Services& services) { services.translationEngine = engine; });
    stableText(QStringLiteral("we begin with sorting"));
    next.queueTranslation(next.currentLectureLiveSourceText());
    for (int step = 0; step < 10; ++step) {
        scheduler->advance(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(next.translation(), QStringLiteral("«we begin with sorting»"));
    stableText(QStringLiteral("we begin with sorting. merge sort comes first"));
    next.queueTranslation(next.currentLectureLiveSourceText());
    EXPECT_EQ(next.translation(), QStringLiteral("«we begin with sorting»")) << "shown until replaced";
    const auto items = next.lectureVisibleItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].targetText, QStringLiteral("«we begin with sorting»")) << "also in the live item";
    next.scheduleLectureCommitIfNeeded(false);
    for (int step = 0; step < 20; ++step) {
        scheduler->advance(50ms);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(next.history().size(), 1u);
    EXPECT_EQ(next.history()[0].question, QStringLiteral("we begin with sorting."));
    EXPECT_EQ(next.translation(), QStringLiteral("«merge sort comes first»"));
}

// Capture died while a sentence was still live and uncommitted; the
// restarted recogniser's first text starts over. The sentence becomes its
// own translated turn instead of vanishing with the old hypothesis.
TEST_F(LectureFeedTest, TheLiveTextSurvivesACaptureRestart)
{
    auto engine = std::make_shared<FakeTranslationEngine>();
    AppViewModel& model = startLecture([engine](Services& services) { services.translationEngine = engine; });
    const auto settle = [&] {
        for (int step = 0; step < 20; ++step) {
            scheduler->advance(50ms);
            QCoreApplication::processEvents();
        }
    };
    const QString spoken = QStringLiteral("so the merge step combines the two sorted halves into one");
    QString heard;
    for (const QString& word : spoken.split(QLatin1Char(' '))) {
        heard += (heard.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        model.handleCumulativeTranscript(heard, false);
        scheduler->advance(100ms);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(model.history().empty()) << "still live";
    EXPECT_EQ(model.currentLectureLiveSourceText(), spoken);

    // The sound server goes; the user picks the source again.
    restartCapture(model, AppMode::lecture);
    ASSERT_FALSE(HasFatalFailure());

    model.handleCumulativeTranscript(QStringLiteral("next we look at"), false);
    settle();
    ASSERT_EQ(questions(), std::vector<QString>{spoken});
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«") + spoken + QStringLiteral("»"));
    EXPECT_EQ(model.currentLectureLiveSourceText(), QStringLiteral("next we look at"));
    EXPECT_EQ(model.translation(), QStringLiteral("«next we look at»"));

    // Stopped, so the restarted capture's watchdog ends with the session.
    model.stopSession();
    settle();
}

namespace {

// What the restarted recogniser says first, and how its text comes.
struct FirstText {
    const char* name;
    SpeechTranscriptDeliveryStyle style;
    QString text;
};

void PrintTo(const FirstText& firstText, std::ostream* os)
{
    *os << firstText.name;
}

const QString sentenceLiveAtRestart = QStringLiteral("so the merge step combines the two sorted halves into one");

class CaptureRestartTest : public LectureFeedTest {
protected:
    AppViewModel& startLectureWithTranslations()
    {
        AppViewModel& model =
            startLecture([engine = engine](Services& services) { services.translationEngine = engine; });
        model.setTranscript(listeningQuestionPlaceholder(AppMode::lecture)); // as a session starts
        return model;
    }
    // The recogniser's events, the debounces and the translations, in virtual time.
    void settle()
    {
        for (int step = 0; step < 20; ++step) {
            scheduler->advance(50ms);
            QCoreApplication::processEvents();
        }
    }
    // Through the newest recogniser's callback. Ranged text is one stretch
    // from `start` on: the old recogniser's from 0 s, the restarted one's
    // further along the same time line.
    void send(const QString& text, double start)
    {
        SpeechTranscriptUpdate update{text, false, style, std::nullopt, std::nullopt};
        if (style == SpeechTranscriptDeliveryStyle::rangedVolatile) {
            update.rangeStartSeconds = start;
            update.rangeDurationSeconds = 0.3 * double(text.count(QLatin1Char(' ')) + 1);
        }
        speech->send(SpeechEvent::transcript(update));
        scheduler->advance(100ms);
        QCoreApplication::processEvents();
    }
    void speakWordByWord(const QString& sentence)
    {
        QString heard;
        for (const QString& word : sentence.split(QLatin1Char(' '))) {
            heard += (heard.isEmpty() ? QString() : QStringLiteral(" ")) + word;
            send(heard, 0);
        }
    }

    std::shared_ptr<FakeTranslationEngine> engine = std::make_shared<FakeTranslationEngine>();
    SpeechTranscriptDeliveryStyle style = SpeechTranscriptDeliveryStyle::cumulative;
};

class LectureCaptureRestartTest : public CaptureRestartTest, public testing::WithParamInterface<FirstText> {};

} // namespace

// Capture restarts while a sentence is live: the sentence becomes its own
// translated turn at once, and the restarted recogniser's first text, of any
// length, is live text of its own, never merged with it nor cut by it.
TEST_P(LectureCaptureRestartTest, TheSentenceLiveAtARestartBecomesItsOwnTurn)
{
    style = GetParam().style;
    AppViewModel& model = startLectureWithTranslations();
    restartCapture(model, AppMode::lecture); // the session's running capture
    speakWordByWord(sentenceLiveAtRestart);
    ASSERT_EQ(questions(), std::vector<QString>{}) << "still live";
    ASSERT_EQ(model.currentLectureLiveSourceText(), sentenceLiveAtRestart);

    restartCapture(model, AppMode::lecture);
    EXPECT_EQ(questions(), std::vector<QString>{sentenceLiveAtRestart});
    EXPECT_EQ(model.currentLectureLiveSourceText(), QString()) << "shown once, as a turn";

    const QString first = GetParam().text;
    if (std::string_view(GetParam().name) == "SameLength") {
        ASSERT_EQ(first.size(), sentenceLiveAtRestart.size());
    }
    send(first, 20);
    settle();
    ASSERT_EQ(questions(), std::vector<QString>{sentenceLiveAtRestart});
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«") + sentenceLiveAtRestart + QStringLiteral("»"));
    EXPECT_EQ(model.currentLectureLiveSourceText(), first);
    if (!first.isEmpty()) {
        EXPECT_EQ(model.translation(), QStringLiteral("«") + first + QStringLiteral("»"));
    }

    // The words after the first text carry on from it, not from the old sentence.
    if (!first.isEmpty()) {
        const QString more = first + QStringLiteral(" and so on");
        send(more, 20);
        settle();
        EXPECT_EQ(questions().front(), sentenceLiveAtRestart);
        const std::vector<QString> turns = questions();
        QStringList shown(turns.begin(), turns.end());
        shown.push_back(model.currentLectureLiveSourceText());
        EXPECT_EQ(shown.join(QLatin1Char(' ')), sentenceLiveAtRestart + QLatin1Char(' ') + more)
            << "nothing lost, nothing twice";
    }

    model.stopSession(); // the restarted capture's watchdog ends with the session
    settle();
}

INSTANTIATE_TEST_SUITE_P(
    FirstTexts, LectureCaptureRestartTest,
    testing::ValuesIn([] {
        const std::pair<const char*, QString> texts[] = {
            {"Shorter", QStringLiteral("next we look at")},
            {"SameLength", QStringLiteral("then we count the inversions while merging the two halves")},
            {"Longer", QStringLiteral("and after that we move on to quicksort which splits the array around a pivot")},
            {"LongerOpeningWithTheOldWords", QStringLiteral("so the merge step is where all of the real work of the algorithm happens")},
            {"Empty", QString()},
        };
        std::vector<FirstText> cases;
        for (const auto style : {SpeechTranscriptDeliveryStyle::cumulative, SpeechTranscriptDeliveryStyle::rangedVolatile})
            for (const auto& [name, text] : texts)
                cases.push_back({name, style, text});
        return cases;
    }()),
    [](const testing::TestParamInfo<FirstText>& info) {
        return std::string(info.param.style == SpeechTranscriptDeliveryStyle::cumulative ? "Cumulative" : "Ranged")
               + info.param.name;
    });

// A talk that goes on without a long pause: the recogniser hands on its
// opening sentences as final ranges while the next one is still live, every
// tenth of a second. Each becomes its own translated turn as it comes, not
// when the talk ends.
TEST_F(CaptureRestartTest, RangesFinalisedWhileTheSpeakerGoesOnBecomeTurnsAtOnce)
{
    style = SpeechTranscriptDeliveryStyle::rangedVolatile;
    AppViewModel& model = startLectureWithTranslations();
    restartCapture(model, AppMode::lecture);
    const auto ranged = [&](const QString& text, bool isFinal, double start, double duration) {
        speech->send(SpeechEvent::transcript({text, isFinal, style, start, duration}));
        scheduler->advance(100ms);
        QCoreApplication::processEvents();
    };
    const QString first = QStringLiteral("Today we will study.");
    const QString second = QStringLiteral("How plants turn sunlight into energy?");
    ranged(QStringLiteral("Today we will study how"), false, 0.47, 1.5);
    ranged(first, true, 0.47, 1.21);
    ranged(QStringLiteral("How plants"), false, 1.76, 0.6);
    for (int i = 0; i < 4; ++i)
        ranged(QStringLiteral("How plants turn") + QString(i % 2 ? QStringLiteral(" sun") : QString()), false, 1.76, 0.9);
    EXPECT_EQ(questions(), std::vector<QString>{first}) << "committed while the next sentence is spoken";
    ranged(second, true, 1.76, 2.26);
    for (int i = 0; i < 4; ++i)
        ranged(QStringLiteral("The light") + QString(i % 2 ? QStringLiteral(" reactions") : QString()), false, 4.2, 0.6);
    EXPECT_EQ(questions(), (std::vector<QString>{first, second}));
    settle();
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«") + first + QStringLiteral("»"));
    EXPECT_EQ(model.history()[1].translation, QStringLiteral("«") + second + QStringLiteral("»"));
    EXPECT_EQ(model.currentLectureLiveSourceText(), QStringLiteral("The light reactions"));
    model.stopSession();
    settle();
}

// While the recogniser is behind, the decoder comes first: the live text's
// preview waits (each one's translation took its processor, and it fell
// further behind), a sentence committed meanwhile is translated at once, and
// once it has caught up the live text on screen is translated, with no
// further speech.
TEST_F(CaptureRestartTest, WhileBehindOnlyCommittedSentencesAreTranslatedUntilItCatchesUp)
{
    style = SpeechTranscriptDeliveryStyle::rangedVolatile;
    AppViewModel& model = startLectureWithTranslations();
    restartCapture(model, AppMode::lecture);
    const auto ranged = [&](const QString& text, bool isFinal, double start, double duration) {
        speech->send(SpeechEvent::transcript({text, isFinal, style, start, duration}));
        settle();
    };
    const QString sentence = QStringLiteral("Today we will study how plants turn sunlight into energy.");
    ranged(QStringLiteral("Today we will study how"), false, 0.47, 1.5);
    ASSERT_EQ(engine->translated, std::vector<QString>{QStringLiteral("Today we will study how")});

    ASSERT_TRUE(speech->backlogHandler);
    speech->backlogHandler(true);
    ASSERT_EQ(model.sessionActivity(), SessionActivity::behind);
    ranged(QStringLiteral("Today we will study how plants turn"), false, 0.47, 2.2);
    ranged(QStringLiteral("Today we will study how plants turn sunlight"), false, 0.47, 2.6);
    EXPECT_EQ(engine->translated.size(), 1u) << "a preview was translated while behind";
    ranged(sentence, true, 0.47, 3.3);
    ranged(QStringLiteral("The light"), false, 4.2, 0.4);
    ranged(QStringLiteral("The light reactions"), false, 4.2, 0.8);
    ASSERT_EQ(questions(), std::vector<QString>{sentence});
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«") + sentence + QStringLiteral("»"))
        << "the committed sentence waited too";
    EXPECT_EQ(engine->translated, (std::vector<QString>{QStringLiteral("Today we will study how"), sentence}));

    speech->backlogHandler(false);
    settle();
    EXPECT_EQ(engine->translated.back(), QStringLiteral("The light reactions"));
    EXPECT_EQ(model.translation(), QStringLiteral("«The light reactions»"));
    const auto items = model.lectureVisibleItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].targetText, QStringLiteral("«The light reactions»"));
    model.stopSession();
    settle();
}

// A recogniser that falls behind and catches up hands on its final results
// in a burst: the next sentence's final comes before the first one's commit
// delay is over. Each final sentence is a translated row of its own, however
// close together they come; a final that rewrites the one waiting replaces
// it, and nothing is committed twice.
TEST_F(CaptureRestartTest, FinalResultsInABurstAreRowsOfTheirOwn)
{
    style = SpeechTranscriptDeliveryStyle::rangedVolatile;
    const QString first = QStringLiteral("The meeting starts at nine.");
    const QString second = QStringLiteral("In the morning please tell me about your research project.");
    const QString rewritten = QStringLiteral("The meeting starts at nine thirty.");
    struct Case {
        const char* name;
        std::chrono::milliseconds gap; // from the first final to the second
        double secondStart;
        QString secondFinal;
        std::vector<QString> rows;
    } cases[] = {
        {"the next sentence at once", 0ms, 2.3, second, {first, second}},
        {"the next sentence 0.1 s later", 100ms, 2.3, second, {first, second}},
        {"the next sentence after the delay", 300ms, 2.3, second, {first, second}},
        {"the same stretch heard again", 50ms, 0.63, rewritten, {rewritten}},
    };
    for (const Case& c : cases) {
        AppViewModel& model = startLectureWithTranslations();
        restartCapture(model, AppMode::lecture);
        const auto hear = [&](const QString& text, bool isFinal, double start) {
            speech->send(SpeechEvent::transcript({text, isFinal, style, start, 1.6}));
            QCoreApplication::processEvents();
        };
        hear(QStringLiteral("The meeting starts at nine in the morning please tell me about your"), false, 0.63);
        hear(first, true, 0.63);
        if (c.secondStart > 1) // the next sentence live as it comes
            for (const QString& live : {QStringLiteral("In the morning please tell me about your"),
                                        QStringLiteral("In the morning please tell me about your research try")})
                hear(live, false, c.secondStart);
        scheduler->advance(c.gap);
        QCoreApplication::processEvents();
        hear(c.secondFinal, true, c.secondStart);
        settle();
        const std::vector<QString> rows = questions();
        EXPECT_EQ(rows, c.rows) << c.name << ": "
                                << QStringList(rows.begin(), rows.end()).join(QStringLiteral(" | ")).toStdString();
        for (const auto& turn : model.history())
            EXPECT_EQ(turn.translation, QStringLiteral("«") + turn.question + QStringLiteral("»")) << c.name;
        EXPECT_EQ(model.currentLectureLiveSourceText(), QString()) << c.name;
        model.stopSession();
        settle();
    }
}

// Paused, nothing is committed nor translated; the sentence becomes its own
// turn once the restarted recogniser speaks after the pause. A restart that
// fails changes nothing of the live text.
TEST_F(CaptureRestartTest, WhilePausedTheSentenceWaitsForTheRestartedRecognisersFirstText)
{
    AppViewModel& model = startLectureWithTranslations();
    restartCapture(model, AppMode::lecture);
    speakWordByWord(sentenceLiveAtRestart);
    restartCapture(model, AppMode::lecture, false);
    EXPECT_TRUE(model.history().empty());
    EXPECT_EQ(model.currentLectureLiveSourceText(), sentenceLiveAtRestart);

    model.toggleSessionPause();
    restartCapture(model, AppMode::lecture);
    settle();
    EXPECT_TRUE(model.history().empty()) << "paused";
    EXPECT_EQ(model.currentLectureLiveSourceText(), sentenceLiveAtRestart);

    model.toggleSessionPause();
    const QString first = QStringLiteral("and after that we move on to quicksort which splits the array around a pivot");
    send(first, 20);
    settle();
    ASSERT_EQ(questions(), std::vector<QString>{sentenceLiveAtRestart});
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«") + sentenceLiveAtRestart + QStringLiteral("»"));
    EXPECT_EQ(model.currentLectureLiveSourceText(), first);

    model.stopSession();
    settle();
}

TEST_F(LectureFeedTest, TheLiveItemCarriesOnlyItsOwnPreviewAndKeepsItsRow)
{
    AppViewModel& model = startLecture();
    QAbstractItemModelTester tester(model.lectureItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    stableText(waitingQuestionPlaceholder(AppMode::lecture));
    EXPECT_TRUE(model.lectureVisibleItems().empty());

    stableText(QStringLiteral("Done here. we begin"));
    model.state().transcriptPipeline.lastCommittedTranscriptText = QStringLiteral("Done here.");
    model.setHistory({ConversationTurn::make(QStringLiteral("Done here."), QString(), QStringLiteral("这里完成。"))});
    model.setTranslation(QStringLiteral("我们开始"));
    model.state().translationQueue.lectureLiveTranslationSourceText = QStringLiteral("we begin now"); // an older text
    auto items = model.lectureVisibleItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], (LectureTranscriptItem{QStringLiteral("lecture-live"), QStringLiteral("we begin"), QString(), true}));

    scheduler->runDue();
    QSignalSpy changed(model.lectureItemsModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model.lectureItemsModel(), &QAbstractItemModel::rowsInserted);
    model.state().translationQueue.lectureLiveTranslationSourceText = QStringLiteral("we begin");
    stableText(QStringLiteral("Done here. we begin"));
    model.setTranslation(QStringLiteral("我们开始了"));
    scheduler->runDue();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(model.lectureItemsModel()->rows().back().secondaryText, QStringLiteral("我们开始了"));

    // Outside lecture mode there is no live item.
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    EXPECT_EQ(model.lectureVisibleItems().size(), 1u);
}

TEST_F(LectureFeedTest, DramaFeedCommitsFinishedChunksAndMergesRepeats)
{
    AppViewModel& model = start();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    const qint64 logSize = runtimeLogSize();
    model.commitFeedIfPossible(QStringLiteral("no sentence end yet"), QStringLiteral("还没有句末"));
    EXPECT_TRUE(model.history().empty());
    model.commitFeedIfPossible(QStringLiteral("   "), QStringLiteral("x"));
    model.commitFeedIfPossible(QStringLiteral("no end"), QStringLiteral("翻译理解会出现在这里"));
    model.commitFeedIfPossible(QStringLiteral("still nothing"), QStringLiteral("一句话。"));
    const QStringList lines = runtimeLogLinesSince(logSize, QStringLiteral("feed"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("skip commit no readable chunk transcript=no sentence end yet")));
    EXPECT_EQ(lines[1], QStringLiteral("skip commit segmented into zero items"));
    EXPECT_EQ(model.state().transcriptPipeline.lastCommittedTranslationText, QString());

    model.commitFeedIfPossible(QStringLiteral("Where are you going? Home"), QString());
    model.commitFeedIfPossible(QStringLiteral("Where are you going? Home"), QStringLiteral("你去哪里？回家"));
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("Where are you going?"));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("你去哪里？"));
    EXPECT_EQ(model.state().transcriptPipeline.lastCommittedTranscriptText, QStringLiteral("Where are you going?"));

    // A repeat within the six newest turns merges into the newest match, keeping its id.
    const QUuid id = model.history()[0].id;
    EXPECT_TRUE(model.mergeLectureCommitIfNeeded(QStringLiteral("Where are you going? Home now"), QString(), 6));
    EXPECT_EQ(model.history()[0].id, id);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("Where are you going? Home now"));
    std::vector<ConversationTurn> turns = model.history();
    for (int i = 0; i < 6; ++i)
        turns.push_back(ConversationTurn::make(QStringLiteral("Other line %1.").arg(i), QString()));
    model.setHistory(turns);
    EXPECT_FALSE(model.mergeLectureCommitIfNeeded(QStringLiteral("Where are you going?"), QString(), 6));
}

// The subtitle text on screen is a window that moves on; the committed
// boundary moves with it instead of holding everything ever committed.
TEST_F(LectureFeedTest, DramaCommittedBoundaryStaysWithinTheTextOnScreen)
{
    AppViewModel& model = start();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    const auto sentence = [](int i) { return QStringLiteral("Line %1 says %2.").arg(i).arg(letters(12, char('a' + i % 26))); };
    const auto translated = [](int i) { return QStringLiteral("第%1行说%2。").arg(i).arg(letters(6, char('a' + i % 26))); };
    const int count = 200;
    for (int i = 2; i < count; ++i) {
        const QString transcript = sentence(i - 2) + QLatin1Char(' ') + sentence(i - 1) + QLatin1Char(' ') + sentence(i);
        const QString translation = translated(i - 2) + translated(i - 1) + translated(i);
        model.commitFeedIfPossible(transcript, translation);
        const TranscriptPipelineState& pipeline = model.state().transcriptPipeline;
        ASSERT_LE(pipeline.lastCommittedTranscriptText.size(), transcript.size()) << i;
        ASSERT_LE(pipeline.lastCommittedTranslationText.size(), translation.size()) << i;
    }
    // Every line that left the window was committed once, in order.
    QStringList committed;
    for (const ConversationTurn& turn : model.history())
        committed.append(turn.question);
    const QString all = committed.join(QLatin1Char(' '));
    qsizetype at = 0;
    for (int i = 0; i < count - 3; ++i) {
        const qsizetype found = all.indexOf(sentence(i));
        ASSERT_GE(found, at) << i;
        EXPECT_EQ(all.count(sentence(i)), 1) << i;
        at = found;
    }
}

TEST_F(LectureFeedTest, DramaLiveTurnAndTeacherItemsCoverTheUncommittedPart)
{
    AppViewModel& model = start();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    QAbstractItemModelTester tester(model.teacherItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setHistory({ConversationTurn::make(QStringLiteral("Where are you going?"), QString(), QStringLiteral("你去哪里？"))});
    model.state().transcriptPipeline.lastCommittedTranscriptText = QStringLiteral("Where are you going?");
    model.state().transcriptPipeline.lastCommittedTranslationText = QStringLiteral("你去哪里？");
    model.setTranscript(QStringLiteral("Where are you going?"));
    model.setTranslation(QStringLiteral("你去哪里？回家"));

    // Transcript fully committed, translation not: the whole transcript with the new translation.
    auto live = model.currentDisplayedTurnIfNeeded();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->question, QStringLiteral("Where are you going?"));
    EXPECT_EQ(live->translation, QStringLiteral("回家"));
    // The last turn has the same question and answer: the live turn takes its place.
    EXPECT_EQ(model.compiledHistory().size(), 1u);
    EXPECT_EQ(model.compiledHistory()[0].translation, QStringLiteral("回家"));
    auto teacher = model.visibleTeacherItems();
    ASSERT_EQ(teacher.size(), 2u);
    EXPECT_EQ(teacher.back().id, QStringLiteral("teacher-live"));

    // A placeholder translation: no live turn, a live item without translation.
    model.setTranscript(QStringLiteral("Where are you going? Home"));
    model.setTranslation(QStringLiteral("翻译理解会出现在这里"));
    EXPECT_FALSE(model.currentDisplayedTurnIfNeeded());
    const auto item = model.currentTeacherPanelItemIfNeeded();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->primaryText, QStringLiteral("Home"));
    EXPECT_EQ(item->secondaryText, QString());
    scheduler->runDue();
    EXPECT_EQ(model.teacherItemsModel()->rows().size(), 2u);
}

// Translating into a language whose pack is missing: the status line and the
// live row say so, instead of "结果已稳定" over an empty translation; the
// message is never kept as a translation.
TEST_F(LectureFeedTest, AMissingLanguagePackIsSaidOnTheStatusLineAndTheLiveRow)
{
    AppViewModel& model = startLecture();
    const QString missing = missingPackMessage();
    double start = 0;
    const auto hear = [&](const QString& text, bool isFinal) { hearRanged(text, isFinal, start); };
    const auto pending = [&] {
        EXPECT_TRUE(model.pendingLocalTranslationRequest());
        return model.pendingLocalTranslationRequest() ? model.pendingLocalTranslationRequest()->id : QUuid();
    };
    struct Case {
        const char* why;
        std::function<void()> missingPack;
        std::function<void()> packThere;
    } cases[] = {
        {"the check says the pack is missing",
         [&] { model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload); },
         [&] { model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed); }},
        {"the engine refused the last text for it",
         [&] {
             hear(QStringLiteral("first we look at"), false);
             model.failLocalTranslation(pending(), QStringLiteral("first we look at"), missing);
         },
         [&] {
             hear(QStringLiteral("now it translates"), false);
             model.completeLocalTranslation(pending(), QStringLiteral("ahora traduce"));
         }},
    };
    for (const Case& c : cases) {
        c.missingPack();
        hear(QStringLiteral("we begin with the history of the city"), false);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("等待翻译语言包")) << c.why;
        ASSERT_FALSE(model.lectureItemsModel()->rows().empty()) << c.why;
        const DisplayItemListModel::Row live = model.lectureItemsModel()->rows().back();
        EXPECT_TRUE(live.isLive) << c.why;
        EXPECT_EQ(live.secondaryText, missing) << c.why;
        model.commitLectureLiveText();
        ASSERT_FALSE(model.history().empty()) << c.why;
        EXPECT_EQ(model.history().back().translation, QString()) << c.why;

        // The pack is there: the recogniser's own status again.
        start += 3;
        c.packThere();
        start += 3;
        hear(QStringLiteral("and then we go on"), true);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("结果已稳定")) << c.why;
        model.commitLectureLiveText();
        start += 3;
    }
}

// Without the pack, a sentence that has ended says why it has no translation
// as the live one did, and so does every earlier one: never an empty line
// under the target's name. The stored turns keep no translation (the saved
// file says "未生成翻译"), and with the pack there a row that gets its
// translation shows it.
TEST_F(LectureFeedTest, EndedRowsWithoutTheirLanguagePackSayWhyToo)
{
    AppViewModel& model = startLecture();
    const QString missing = missingPackMessage();
    double start = 0;
    const auto hear = [&](const QString& text, bool isFinal) {
        hearRanged(text, isFinal, start);
        start += 3;
    };
    const auto fail = [&] {
        while (const auto pending = model.pendingLocalTranslationRequest()) {
            model.failLocalTranslation(pending->id, pending->text, missing);
            scheduler->runDue();
        }
    };
    const auto secondaryTexts = [&] {
        std::vector<QString> texts;
        for (const DisplayItemListModel::Row& row : model.lectureItemsModel()->rows())
            texts.push_back(row.secondaryText);
        return texts;
    };
    struct Case {
        const char* why;
        std::function<void()> missingPack;
    } cases[] = {
        {"the check says the pack is missing",
         [&] { model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload); }},
        {"the engine refused the texts for it", fail},
    };
    for (const Case& c : cases) {
        model.setHistory({});
        model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed);
        c.missingPack();
        for (const QString& sentence : {QStringLiteral("we begin with the history of the city."),
                                        QStringLiteral("then we look at its harbour."),
                                        QStringLiteral("and last at the people who built it.")}) {
            hear(sentence, true);
            model.commitLectureLiveText();
            c.missingPack();
            scheduler->runDue();
        }
        hear(QStringLiteral("now a question for you"), false);
        c.missingPack();
        scheduler->runDue();
        ASSERT_EQ(model.history().size(), 3u) << c.why;
        for (const ConversationTurn& turn : model.history())
            EXPECT_EQ(turn.translation, QString()) << c.why;
        const std::vector<DisplayItemListModel::Row>& rows = model.lectureItemsModel()->rows();
        ASSERT_EQ(rows.size(), 4u) << c.why;
        EXPECT_TRUE(rows.back().isLive) << c.why;
        EXPECT_EQ(secondaryTexts(), std::vector<QString>(4, missing)) << c.why;
    }

    // The pack there: a translation that comes is shown, and the rows
    // without one no longer blame the pack.
    model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed);
    hear(QStringLiteral("it translates now."), true);
    model.commitLectureLiveText();
    scheduler->runDue();
    while (const auto pending = model.pendingLocalTranslationRequest()) {
        model.completeLocalTranslation(pending->id, QStringLiteral("T: ") + pending->text);
        scheduler->runDue();
    }
    EXPECT_EQ(secondaryTexts().back(), QStringLiteral("T: it translates now.")) << secondaryTexts().back().toStdString();
    for (const QString& text : secondaryTexts())
        EXPECT_NE(text, missing);
}
