#include "Journey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

// Lecture: a talk played through the system audio becomes the overlay's
// bilingual feed, which keeps its newest row in view; the summary brings its
// to-dos; pausing drops what is said meanwhile, resuming listens again, and
// the session ends without saving.
class LectureJourney : public Journey {
protected:
    // The rows of the feed on screen, each as the texts drawn in it (the
    // language names, the sentence heard, its translation).
    QList<Item> rowsInView()
    {
        QList<Item> shown;
        for (const Item& row : items(QStringLiteral("lectureRow")))
            if (row.visible && row.centreInView)
                shown.push_back(row);
        return shown;
    }
    static bool reads(const Item& row, const QString& words)
    {
        return std::any_of(row.texts.begin(), row.texts.end(), [&](const QString& text) { return text.contains(words); });
    }
    // The recogniser's results in the runtime log after its stop at the
    // quit that follows `quitsBefore` others; none without that stop.
    std::optional<int> resultsAfterStopAtQuit(int quitsBefore)
    {
        QFile log(stateFolder() + QStringLiteral("/logs/runtime-debug.log"));
        if (!log.open(QIODevice::ReadOnly))
            return std::nullopt;
        int stops = 0;
        int results = 0;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            if (line.contains(QStringLiteral("[asr] stop requested at quit")) && ++stops > quitsBefore + 1)
                break;
            results += stops == quitsBefore + 1 && line.contains(QStringLiteral("[asr-result]"));
        }
        return stops > quitsBefore ? std::optional<int>(results) : std::nullopt;
    }
    // The sessions the recent history keeps, each as its sentences joined.
    QStringList keptSessions()
    {
        QFile file(dataFolder() + QStringLiteral("/recent-history.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList sessions;
        for (const QJsonValue session : QJsonDocument::fromJson(file.readAll()).array()) {
            QStringList sentences;
            for (const QJsonValue turn : session.toObject().value(QStringLiteral("turns")).toArray())
                sentences << turn.toObject().value(QStringLiteral("question")).toString();
            sessions << sentences.join(u' ');
        }
        return sessions;
    }
    void declineTheEndThenSpeak(bool starved);
    // English to Spanish, the lecture panel open and listening to the system audio.
    void listenToALecture()
    {
        click(QStringLiteral("lectureModeCard"));
        chooseLanguages(QStringLiteral("English"), QStringLiteral("Spanish"));
        click(QStringLiteral("startAssistanceButton"));
        waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("开始"));
        click(QStringLiteral("audioSourceChip"));
        click(QStringLiteral("audioSourceRow_systemAudio"));
        waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("系统内录"));
        listenAfter([&] { click(QStringLiteral("lecturePrimaryButton")); });
        waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    }
    bool anyRowReads(const QString& words)
    {
        const QList<Item> rows = items(QStringLiteral("lectureRow"));
        return std::any_of(rows.begin(), rows.end(), [&](const Item& row) { return reads(row, words); });
    }
};

TEST_F(LectureJourney, ATalkBecomesABilingualFeedWithItsSummary)
{
    // A short talk of eight sentences (about 40 s) stands for a lecture.
    const QStringList talk{
        QStringLiteral("today we will study how plants turn sunlight into energy"),
        QStringLiteral("the light reactions take place in the membranes of the leaf"),
        QStringLiteral("water molecules are split and oxygen is released into the air"),
        QStringLiteral("the energy is stored in small molecules that the cell can use later"),
        QStringLiteral("in the second stage carbon dioxide is fixed into sugar"),
        QStringLiteral("this cycle was described by scientists many years ago"),
        QStringLiteral("next week we will look at how animals use the same sugar"),
        QStringLiteral("please read the second chapter before the next class"),
    };

    launch();
    signIn();
    click(QStringLiteral("lectureModeCard"));
    chooseLanguages(QStringLiteral("English"), QStringLiteral("Spanish"));
    screenshot(QStringLiteral("lecture-english-to-spanish"));

    // The panel opens paused, on the microphone; the talk comes from the
    // system audio.
    click(QStringLiteral("startAssistanceButton"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("开始"));
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("麦克风"));
    screenshot(QStringLiteral("panel-paused"));
    click(QStringLiteral("audioSourceChip"));
    click(QStringLiteral("audioSourceRow_systemAudio"));
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("系统内录"));
    listenAfter([&] { click(QStringLiteral("lecturePrimaryButton")); });
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    screenshot(QStringLiteral("listening-to-system-audio"));

    sayPassage(talk, 0.6, PulseTestDaemon::outputSink);
    // The last sentence with its translation, and the feed followed: the
    // lowest row in view holds the talk's end. The recogniser may hear the
    // last sentence as two ("...the second chapter." "Be for the next
    // class."), so the lowest row reads either part.
    waitForItem(QStringLiteral("lectureRow"), [&](const Item& row) {
        return reads(row, QStringLiteral("second chapter")) && reads(row, QStringLiteral("capítulo"));
    });
    QList<Item> rows;
    EXPECT_TRUE(waitFor([&] {
        rows = rowsInView();
        if (rows.isEmpty())
            return false;
        const Item& lowest = *std::max_element(rows.begin(), rows.end(), [](const Item& a, const Item& b) {
            return a.rect.bottom() < b.rect.bottom();
        });
        return lowest.texts.size() >= 4
            && (reads(lowest, QStringLiteral("second chapter")) || reads(lowest, QStringLiteral("class")));
    })) << "the newest row is not the lowest in view";
    screenshot(QStringLiteral("talk-in-the-feed"));
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const Item& row) { return reads(row, QStringLiteral("sunlight")); }))
        << "the first sentence is still in view: the feed did not need to follow";
    // Bilingual rows: each sentence in view over its Spanish.
    ASSERT_GE(rows.size(), 2);
    for (const Item& row : rows) {
        EXPECT_TRUE(reads(row, QStringLiteral("English")) && reads(row, QStringLiteral("Spanish")))
            << qPrintable(row.texts.join(u'|'));
        EXPECT_GE(row.texts.size(), 4) << "a row without its translation: " << qPrintable(row.texts.join(u'|'));
    }

    // "总结": the summary and its three to-dos, from what was heard.
    click(QStringLiteral("summaryChip"));
    waitForText(QStringLiteral("summaryStatus"), QStringLiteral("课堂整理已更新"));
    // The to-dos follow the summary's points, further down the panel.
    EXPECT_TRUE(waitFor([&] {
        scroll(QStringLiteral("summaryScroll"), 5);
        const QList<Item> todos = items(QStringLiteral("todoRow"));
        return std::count_if(todos.begin(), todos.end(), [](const Item& todo) { return todo.visible; }) == 3;
    })) << "the to-dos did not appear";
    screenshot(QStringLiteral("summary-and-todos"));
    const auto summaries = server().requests(QStringLiteral("/v1/llm/lecture-summary"));
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].json().value("transcript_excerpt").toString().contains(QStringLiteral("chapter")));

    // Paused, what is said is not heard; resumed, it is again. What is said
    // while paused never reaches the recogniser, however late it decodes.
    click(QStringLiteral("lecturePrimaryButton"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("继续"));
    EXPECT_TRUE(waitFor([&] { return logged(QStringLiteral("capture paused")); }));
    screenshot(QStringLiteral("paused"));
    say(QStringLiteral("the meeting starts at nine in the morning"), PulseTestDaemon::outputSink);
    listenAfter([&] { click(QStringLiteral("lecturePrimaryButton")); });
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    say(QStringLiteral("please tell me about your research project"), PulseTestDaemon::outputSink);
    waitForItem(QStringLiteral("lectureRow"), [&](const Item& row) {
        return reads(row, QStringLiteral("research project")) && reads(row, QStringLiteral("proyecto"));
    });
    EXPECT_FALSE(anyRowReads(QStringLiteral("meeting"))) << "a sentence said while paused reached the feed";
    screenshot(QStringLiteral("resumed"));

    // "结束", "不保存直接结束": the panel goes, the main window is back, no
    // history is written.
    click(QStringLiteral("lectureEndButton"));
    waitForText(QStringLiteral("alertButton1"), QStringLiteral("不保存直接结束"));
    screenshot(QStringLiteral("end-dialog"));
    click(QStringLiteral("alertButton1"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("lectureOverlayView")));
    waitForItem(QStringLiteral("startAssistanceButton"));
    screenshot(QStringLiteral("ended"));
    EXPECT_TRUE(QDir(userFolder()).entryList(QDir::Files).isEmpty());
}

// "结束", then "取消", on the microphone: capture starts again, which on a
// loaded machine takes a while (11-12 s for the model at a tenth of a core);
// the panel says it is starting until capture is back (no watchdog starts it
// over meanwhile), and the sentence said as soon as capture delivers sound,
// the model still loading, is kept with the one before, as the feed showed
// them (a starved recogniser may hear other words than were said).
void LectureJourney::declineTheEndThenSpeak(bool starved)
{
    launch();
    signIn();
    click(QStringLiteral("lectureModeCard"));
    chooseLanguages(QStringLiteral("English"), QStringLiteral("Spanish"));
    click(QStringLiteral("startAssistanceButton"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("开始"));
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("麦克风"));
    listenAfter([&] { click(QStringLiteral("lecturePrimaryButton")); });
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    const auto listening = [&] {
        const std::optional<Item> status = item(QStringLiteral("lectureStatusLine"));
        return status && !status->text.contains(QStringLiteral("正在启动识别"));
    };
    EXPECT_TRUE(waitFor(listening));
    // Said, and shown in a row of its own (live until the end commits it).
    const auto sayAndSee = [&](const QString& sentence) {
        const qsizetype before = shownTexts(QStringLiteral("sourceText")).size();
        say(sentence, PulseTestDaemon::microphoneFeedSink);
        EXPECT_TRUE(waitFor([&] { return shownTexts(QStringLiteral("sourceText")).size() > before; }))
            << "nothing of the sentence showed";
    };
    sayAndSee(QStringLiteral("today we will study how plants turn sunlight into energy"));

    click(QStringLiteral("lectureEndButton"));
    waitForText(QStringLiteral("alertButton2"), QStringLiteral("取消"));
    screenshot(QStringLiteral("end-dialog"));
    if (starved)
        holdToATenthOfACore();
    const int modelsLoaded = timesLogged(QStringLiteral("analyzer prepared"));
    listenAfter([&] {
        click(QStringLiteral("alertButton2"));
        EXPECT_TRUE(waitForItemGone(QStringLiteral("alertButton2")));
    });
    // On a tenth of a core the model takes seconds more to load than the
    // stream to open: the sentence comes while it loads.
    if (starved) {
        EXPECT_EQ(timesLogged(QStringLiteral("analyzer prepared")), modelsLoaded)
            << "capture delivered only once the model had loaded";
    }
    // Never said to listen before capture is back.
    const std::optional<Item> starting = item(QStringLiteral("lectureStatusLine"));
    EXPECT_FALSE(starting && starting->text.contains(QStringLiteral("继续麦克风收音并翻译")));
    sayAndSee(QStringLiteral("the light reactions take place in the membranes of the leaf"));
    EXPECT_TRUE(waitFor([&] { return logged(QStringLiteral("capture restarted reason=end-declined")) && listening(); }))
        << "capture did not come back";
    screenshot(QStringLiteral("said-after-the-cancel"));
    click(QStringLiteral("lectureEndButton"));
    waitForText(QStringLiteral("alertButton1"), QStringLiteral("不保存直接结束"));
    // Asked once what was heard is committed: every row the feed shows now is kept.
    const QStringList shown = shownTexts(QStringLiteral("sourceText"));
    click(QStringLiteral("alertButton1"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("lectureOverlayView")));
    waitForItem(QStringLiteral("startAssistanceButton"));
    const QStringList sessions = keptSessions();
    ASSERT_EQ(sessions.size(), 1) << qPrintable(sessions.join(u'\n'));
    for (const QString& row : shown)
        EXPECT_TRUE(sessions[0].contains(row.trimmed())) << "lost: " << qPrintable(row) << " kept: " << qPrintable(sessions[0]);
    EXPECT_FALSE(logged(QStringLiteral("microphone watchdog")));
}

TEST_F(LectureJourney, DecliningTheEndListensAgainAndKeepsWhatFollows)
{
    declineTheEndThenSpeak(false);
}

TEST_F(LectureJourney, DecliningTheEndOnATenthOfACoreKeepsWhatIsSaidWhileTheModelLoads)
{
    declineTheEndThenSpeak(true);
}

// Quitting keeps the session in the recent history with what was recognised:
// Ctrl+Q while it listens, and SIGTERM (what logout and shutdown send) while
// "结束" finishes what was heard: the program on a tenth of a core has a talk
// to catch up on then, so the finish lasts seconds and the signal comes
// within it.
TEST_F(LectureJourney, AQuitKeepsTheSession)
{
    launch();
    // Signed in by itself at the next start.
    click(QStringLiteral("autoLoginToggle"));
    waitForItem(QStringLiteral("autoLoginToggle"), [](const Item& toggle) { return toggle.checked == true; });
    signIn();
    listenToALecture();
    sayPassage({QStringLiteral("today we will study how plants turn sunlight into energy"),
                QStringLiteral("the light reactions take place in the membranes of the leaf")},
               0.6, PulseTestDaemon::outputSink);
    waitForItem(QStringLiteral("lectureRow"), [&](const Item& row) { return reads(row, QStringLiteral("membranes")); });
    QStringList shown;
    for (const Item& row : items(QStringLiteral("lectureRow")))
        shown << row.texts.join(u' ');
    screenshot(QStringLiteral("before-quit"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(waitForExit(), 0);
    QStringList sessions = keptSessions();
    QFile::copy(stateFolder() + QStringLiteral("/logs/runtime-debug.log"), stateFolder() + QStringLiteral("/logs/first-session.log"));
    ASSERT_EQ(sessions.size(), 1) << "the session was lost at quit";
    // Both sentences, as the recogniser heard them ("sunlight" may come out "some light").
    EXPECT_TRUE(sessions[0].contains(QStringLiteral("energy")) && sessions[0].contains(QStringLiteral("membranes")))
        << qPrintable(sessions[0]) << " shown: " << qPrintable(shown.join(u'|'));

    launch();
    waitForItem(QStringLiteral("signedInTopBar"));
    listenToALecture();
    say(QStringLiteral("water molecules are split and oxygen is released into the air"), PulseTestDaemon::outputSink);
    waitForItem(QStringLiteral("lectureRow"), [&](const Item& row) { return reads(row, QStringLiteral("oxygen")); });
    holdToATenthOfACore();
    // "结束" once the overlay says it is behind, while the talk goes on:
    // waited for after the talk, a decoder that catches up before a busy
    // machine lets the journey look would never be seen behind.
    startPassage({QStringLiteral("the energy is stored in small molecules that the cell can use later"),
                  QStringLiteral("in the second stage carbon dioxide is fixed into sugar")},
                 0.6, PulseTestDaemon::outputSink);
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("识别延迟，正在追赶"));
    click(QStringLiteral("lectureEndButton"));
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("正在识别剩余语音"));
    screenshot(QStringLiteral("finishing"));
    program().terminate();
    ASSERT_EQ(waitForExit(), 0);
    untilSaid();
    // The program says what it was doing when the signal came.
    EXPECT_TRUE(logged(QStringLiteral("finishing=true"))) << "the signal came once the finish had ended";
    sessions = keptSessions();
    ASSERT_EQ(sessions.size(), 2) << qPrintable(sessions.join(u'\n'));
    EXPECT_EQ(sessions.filter(QStringLiteral("oxygen")).size(), 1) << qPrintable(sessions.join(u'\n'));
}

namespace {
// The processor time a process has used (all its threads), read from /proc
// while it runs; a later process of the same id is told apart by its start
// time.
class ProcessorTime {
public:
    explicit ProcessorTime(qint64 pid) : m_pid(pid), m_startedAt(read(pid).value_or(Sample{}).startedAt) {}
    std::optional<qint64> usedMs() const
    {
        const std::optional<Sample> now = read(m_pid);
        if (!now || now->startedAt != m_startedAt)
            return std::nullopt;
        return now->usedMs;
    }
private:
    struct Sample {
        qint64 usedMs = 0;
        QByteArray startedAt;
    };
    static std::optional<Sample> read(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray line = stat.readAll();
        // After the command's name, which may hold spaces: the state is
        // field 3, utime and stime fields 14 and 15, the start time field 22.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20)
            return std::nullopt;
        const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
        return Sample{ticks * 1000 / sysconf(_SC_CLK_TCK), fields[19]};
    }

    qint64 m_pid;
    QByteArray m_startedAt;
};
} // namespace

// A quit with the recogniser far behind, on a tenth of a core: Ctrl+Q and
// SIGTERM each close the record stream within about a second and end the
// program within a few, the session kept with what was shown; a launch
// during the first quit waits for it and shows its window.
TEST_F(LectureJourney, AQuitBehindEndsAtOnceAndALaunchMeanwhileShowsAWindow)
{
    const QStringList talk{
        QStringLiteral("the energy is stored in small molecules that the cell can use later"),
        QStringLiteral("in the second stage carbon dioxide is fixed into sugar"),
        QStringLiteral("this cycle was described by scientists many years ago"),
    };
    // Heard while the program has the processor, then a talk it falls behind
    // on; the quit comes once the overlay says so, while the talk goes on:
    // waited for after the talk, a decoder that catches up before a busy
    // machine lets the journey look would never be seen behind.
    const auto hearThenFallBehind = [&](const QString& first, const QString& shownWord) {
        untilSaid(); // the talk the last program was quit in
        listenToALecture();
        say(first, PulseTestDaemon::outputSink);
        waitForItem(QStringLiteral("lectureRow"), [&](const Item& row) { return reads(row, shownWord); });
        holdToATenthOfACore();
        startPassage(talk, 0.6, PulseTestDaemon::outputSink);
        waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("识别延迟，正在追赶"));
        ASSERT_EQ(sound().recordStreamCount(), 1);
    };
    // From the moment the program says it quits: the processor time it
    // used until its record stream went, and until it ended; and whether its
    // decoder handed on anything once it was stopped. On a tenth of a core
    // a second is 100 ms of processor time; a machine busier still stretches
    // the seconds, and the way of the key or the signal to the quit (behind
    // the overlay's drawing) takes longer, but not the quit. `meanwhile` is
    // called on every look, told whether the quit began.
    const QString quits = QStringLiteral("other launches wait for this instance to end");
    const auto quitAndWatch = [&](QProcess& quitting, const std::function<void()>& quit,
                                  const std::function<void(bool)>& meanwhile) {
        const int quitsBefore = timesLogged(quits);
        const ProcessorTime processor(quitting.processId());
        QElapsedTimer wall;
        wall.start();
        quit();
        qint64 used = 0;
        const auto usedNow = [&] { return used = processor.usedMs().value_or(used); };
        std::optional<qint64> atQuit;
        std::optional<qint64> streamGone;
        std::optional<qint64> ended;
        EXPECT_TRUE(waitFor([&] {
            if (!atQuit && timesLogged(quits) > quitsBefore)
                atQuit = usedNow();
            if (meanwhile)
                meanwhile(atQuit.has_value());
            // Read before the server is asked: gone then, gone by this time.
            if (atQuit && !streamGone && (usedNow(), sound().recordStreamCount() == 0)) {
                streamGone = used - *atQuit;
                std::fprintf(stderr, "record stream gone: %lld ms of processor time into the quit, %lld ms after it\n",
                             static_cast<long long>(*streamGone), static_cast<long long>(wall.elapsed()));
            }
            if (!ended && quitting.state() == QProcess::NotRunning) {
                ended = used - atQuit.value_or(used);
                std::fprintf(stderr, "program gone: %lld ms of processor time into the quit, %lld ms after it\n",
                             static_cast<long long>(*ended), static_cast<long long>(wall.elapsed()));
            }
            usedNow();
            return streamGone && ended;
        }));
        // 0 to 30 ms and 200 to 620 ms here (freeing the model and the
        // windows' teardown); while the recogniser went on after the quit,
        // 470 to 1930 ms and 760 to 2610 ms.
        EXPECT_LE(streamGone.value_or(-1), 150) << "the microphone stayed open";
        EXPECT_LE(ended.value_or(-1), 1000) << "the program went on after the quit";
        // The result in the decoder's hands as the stop came may still reach the log.
        const std::optional<int> results = resultsAfterStopAtQuit(quitsBefore);
        ASSERT_TRUE(results) << "the recogniser was not stopped at quit";
        EXPECT_LE(*results, 1) << "the decoder went on after the quit";
        EXPECT_EQ(quitting.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(quitting.exitCode(), 0);
    };

    launch();
    // Signed in by itself at the next start.
    click(QStringLiteral("autoLoginToggle"));
    waitForItem(QStringLiteral("autoLoginToggle"), [](const Item& toggle) { return toggle.checked == true; });
    signIn();
    hearThenFallBehind(QStringLiteral("today we will study how plants turn sunlight into energy"),
                       QStringLiteral("energy"));
    screenshot(QStringLiteral("behind"));
    // Started once the first one quits (a launch before that is answered by
    // the window it brings forward): it waits for it, then is the program.
    std::unique_ptr<QProcess> first;
    quitAndWatch(
        program(), [&] { key(QStringLiteral("ctrl+q")); },
        [&](bool quitBegan) {
            if (quitBegan && !first)
                first = launchBeside();
        });
    ASSERT_TRUE(first) << "the program ended before the next launch";
    QStringList sessions = keptSessions();
    ASSERT_EQ(sessions.size(), 1) << "the session was lost at quit";
    EXPECT_TRUE(sessions[0].contains(QStringLiteral("energy"))) << qPrintable(sessions[0]);
    EXPECT_FALSE(logged(QStringLiteral("another launch asked to show the window")))
        << "the launch was answered by the program that quit";

    answering();
    const Item bar = waitForItem(QStringLiteral("signedInTopBar"));
    EXPECT_TRUE(bar.windowExposed) << "the launch shows no window";
    screenshot(QStringLiteral("launched-during-the-quit"));

    hearThenFallBehind(QStringLiteral("water molecules are split and oxygen is released into the air"),
                       QStringLiteral("oxygen"));
    quitAndWatch(program(), [&] { program().terminate(); }, {});
    sessions = keptSessions();
    ASSERT_EQ(sessions.size(), 2) << qPrintable(sessions.join(u'\n'));
    EXPECT_EQ(sessions.filter(QStringLiteral("oxygen")).size(), 1) << qPrintable(sessions.join(u'\n'));
}
