// Sentences from a recogniser that never punctuates: questions asked a few
// tenths of a second apart are answered one by one, and a lecture with short
// pauses between its sentences becomes sentence-sized translated turns.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "viewmodel/AppViewModel.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The recogniser may mishear a word of a sentence that follows another
// without a break; its accuracy is the speech tests' concern.
bool heard(const QString& said, const QString& recognised)
{
    return SpeechTestAudio::wordErrorRate(said, plainWords(recognised)) <= 1.0 / 3.0 + 1e-9;
}

} // namespace

TEST(SentencesScenario, TwoQuestionsFourTenthsOfASecondApartAreAnsweredOneByOne)
{
    // Questions the recogniser hears alike however the sound server's
    // resampling lines the audio up with its 10 ms frames, which differs from
    // run to run: "who did you work with" came out as "you did you were
    // going" at some of those alignments, from the bare engine too.
    const QStringList questions{QStringLiteral("what is your greatest strength"),
                                QStringLiteral("when did you start")};
    LiveHarness live(Scenario::preferences(AppMode::interview, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("two-questions")));
    ASSERT_TRUE(Scenario::prepareInterview(live));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());

    ASSERT_TRUE(live.sayWav(SpeechTestAudio::passageWav(questions, 0.4)));
    ASSERT_TRUE(live.waitFor([&] { return vm.history().size() >= 2 && Scenario::allTranslated(vm.history()); },
                             "both questions to be answered and recorded"))
        << Scenario::committedText(vm.history()).toStdString();

    const auto requests = live.server().requests(QStringLiteral("/v1/llm/answer/stream"));
    ASSERT_EQ(requests.size(), 2u) << "one request per question";
    const std::vector<ConversationTurn> turns = vm.history();
    ASSERT_EQ(turns.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const QString asked = requests[i].json().value("current_question").toString();
        EXPECT_TRUE(heard(questions[qsizetype(i)], asked)) << asked.toStdString();
        EXPECT_TRUE(heard(questions[qsizetype(i)], turns[i].question)) << turns[i].question.toStdString();
        EXPECT_FALSE(turns[i].shortAnswer.isEmpty());
    }
    EXPECT_FALSE(vm.errorText());
}

TEST(SentencesScenario, LectureWithShortPausesBecomesSentenceSizedTranslatedTurns)
{
    const QStringList sentences{QStringLiteral("the meeting starts at nine in the morning"),
                                QStringLiteral("today we look at the history of the city"),
                                QStringLiteral("the results were better than we expected")};
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("lecture-pauses")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());

    ASSERT_TRUE(live.sayWav(SpeechTestAudio::passageWav(sentences, 0.4)));
    const QString spoken = plainWords(sentences.join(QLatin1Char(' ')));
    // A loaded machine may hold the decoder back for seconds: its queue keeps
    // the audio, and the turns come late but whole. A lost sentence is a
    // third of the words; a few words misheard where a run was cut are not
    // (0.21 seen: "the city" heard as "the said she").
    const auto committed = live.waitFor(
        [&] {
            return Scenario::allTranslated(vm.history())
                && SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(vm.history())) <= 0.25;
        },
        "every sentence to be committed and translated");
    EXPECT_FALSE(Scenario::readText(vm.runtimeLogPathDisplayText()).contains(QStringLiteral("dropped oldest audio")))
        << "the recogniser lost audio";
    ASSERT_TRUE(committed) << Scenario::committedText(vm.history()).toStdString();

    // Sentence-sized turns: each ends where a sentence ends, none is cut
    // inside one (the pauses became sentence ends).
    const std::vector<ConversationTurn> turns = vm.history();
    EXPECT_GE(turns.size(), 2u) << Scenario::committedText(turns).toStdString();
    for (const ConversationTurn& turn : turns) {
        EXPECT_TRUE(turn.question.endsWith(QLatin1Char('.'))) << turn.question.toStdString();
        EXPECT_LE(turn.question.size(), 96) << turn.question.toStdString();
        EXPECT_NE(plainWords(turn.translation), plainWords(turn.question)) << turn.translation.toStdString();
    }
    EXPECT_EQ(vm.currentLectureLiveSourceText(), QString()) << "nothing left uncommitted";
}
