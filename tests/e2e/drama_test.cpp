// Drama, automatic source language, English dialogue into Spanish subtitles
// from the system output: live subtitles follow the speech, the spoken
// language is detected and locked as English, and the finished part of the
// transcript and its translation is committed as subtitle-sized turns.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "viewmodel/AppViewModel.h"

#include <gtest/gtest.h>

namespace {

bool endsAtSentenceEnd(const QString& text)
{
    static const QString strongBreaks = QStringLiteral(".!?;。！？；");
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && strongBreaks.contains(trimmed.back());
}

} // namespace

TEST(DramaScenario, AutomaticSourceIsLockedAsEnglishAndTheFeedIsSegmented)
{
    // Three lines of dialogue, each an utterance of its own.
    const QStringList lines{QStringLiteral("the meeting starts at nine in the morning"),
                            QStringLiteral("please tell me about your research project"),
                            QStringLiteral("can you explain the main result of your thesis")};
    AppPreferences stored = Scenario::preferences(AppMode::drama, SupportedTranslationLanguage::english(),
                                                  SupportedTranslationLanguage::spanish());
    stored.dramaSourceLanguageMode = DramaSourceLanguageMode::automatic;
    LiveHarness live(stored);
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("drama")));
    AppViewModel& vm = live.vm();
    const QString english = SupportedTranslationLanguage::english().displayName();
    EXPECT_EQ(vm.dramaAutoDetectionStatusText(), QStringLiteral("启动后自动识别"));

    // What the overlay saw on the way: the runtime statuses, and a live
    // subtitle carrying a translation before anything was committed.
    QStringList runtimeStatuses;
    std::optional<TeacherPanelItem> liveSubtitle;
    // Goes before what it fills: a failed step leaves the session running,
    // and the harness's teardown must not report into these.
    QObject watching;
    QObject::connect(&vm, &AppViewModel::runtimeStatusTextChanged, &watching,
                     [&] { runtimeStatuses.append(vm.runtimeStatusText()); });
    const auto noteLiveSubtitle = [&] {
        if (liveSubtitle || !vm.history().empty())
            return;
        const std::optional<TeacherPanelItem> item = vm.currentTeacherItem();
        if (item && item->isLive && !item->primaryText.isEmpty() && !item->secondaryText.isEmpty()
            && !item->secondaryText.endsWith(QStringLiteral("理解会出现在这里")))
            liveSubtitle = item;
    };
    QObject::connect(&vm, &AppViewModel::translationChanged, &watching, noteLiveSubtitle);
    QObject::connect(&vm, &AppViewModel::transcriptChanged, &watching, noteLiveSubtitle);

    ASSERT_TRUE(live.startListening());
    EXPECT_EQ(vm.currentAudioInputSource(), AudioInputSource::systemAudio);
    EXPECT_FALSE(vm.isSessionPaused()) << "drama listens at once";
    EXPECT_EQ(vm.dramaAutoDetectionStatusText(), QStringLiteral("等待对白"));
    EXPECT_FALSE(vm.dramaAutoDetectedSourceLanguage());

    for (const QString& line : lines)
        ASSERT_TRUE(live.say(line));
    // The last line commits once its translation completes after the pause.
    const QString spoken = lines.join(QLatin1Char(' '));
    ASSERT_TRUE(live.waitFor(
        [&] {
            const auto& turns = vm.history();
            return turns.size() >= 2 && Scenario::allTranslated(turns)
                && SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(turns)) <= 0.15;
        },
        "the dialogue to be committed as translated subtitles"))
        << Scenario::committedText(vm.history()).toStdString();

    // Detected and locked as English, the language already in use: no switch.
    ASSERT_TRUE(vm.dramaAutoDetectedSourceLanguage());
    EXPECT_EQ(*vm.dramaAutoDetectedSourceLanguage(), SupportedTranslationLanguage::english());
    EXPECT_EQ(vm.dramaAutoDetectionStatusText(), QStringLiteral("已识别为") + english);
    EXPECT_TRUE(runtimeStatuses.contains(QStringLiteral("已自动识别为") + english)) << runtimeStatuses.join(u'|').toStdString();
    for (const QString& status : runtimeStatuses)
        EXPECT_FALSE(status.contains(QStringLiteral("正在切换识别"))) << status.toStdString();
    const TranslationPair pair = vm.translationPair(AppMode::drama);
    EXPECT_EQ(pair.source.translationIdentifier(), QStringLiteral("en"));
    EXPECT_EQ(pair.target.translationIdentifier(), QStringLiteral("es"));

    ASSERT_TRUE(liveSubtitle) << "no live subtitle with a translation before the first commit";
    EXPECT_FALSE(plainWords(liveSubtitle->primaryText).isEmpty());

    // Subtitle-sized pairs, each a finished sentence with its translation.
    const std::vector<ConversationTurn> turns = vm.history();
    for (const ConversationTurn& turn : turns) {
        EXPECT_LE(turn.question.size(), 156) << turn.question.toStdString();
        EXPECT_TRUE(endsAtSentenceEnd(turn.question)) << turn.question.toStdString();
        EXPECT_EQ(turn.question, turn.question.trimmed());
        EXPECT_EQ(turn.translation, turn.translation.trimmed());
        EXPECT_NE(plainWords(turn.translation), plainWords(turn.question)) << turn.translation.toStdString();
        EXPECT_TRUE(turn.shortAnswer.isEmpty()) << "drama answers nothing";
    }
    EXPECT_TRUE(live.server().requests(QStringLiteral("/v1/llm/answer/stream")).empty());
    EXPECT_FALSE(vm.errorText());

    // "保存历史后结束": the feed is what the history file keeps.
    vm.requestStopSession();
    // What the recogniser heard and had not yet recognised comes first.
    ASSERT_TRUE(live.waitFor([&] { return vm.showsHistorySaveConfirmation(); }, "the end dialog"));
    vm.finishStopSession(true);
    EXPECT_FALSE(vm.isSessionRunning());
    // The lock ends with the session: the next drama session detects afresh.
    EXPECT_EQ(vm.dramaAutoDetectionStatusText(), QStringLiteral("启动后自动识别"));
    EXPECT_FALSE(vm.dramaAutoDetectedSourceLanguage());

    const QStringList files = live.historyFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = Scenario::readText(files[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("模式：追剧模式"))) << text.toStdString();
    for (const ConversationTurn& turn : turns)
        EXPECT_TRUE(text.contains(turn.question + QLatin1Char('\n') + turn.translation)) << text.toStdString();
}
