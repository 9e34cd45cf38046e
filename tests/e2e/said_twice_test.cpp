// A sentence said twice, one utterance after the other: two rows on screen
// and in the saved file, in drama and in lecture.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "viewmodel/AppViewModel.h"

#include <gtest/gtest.h>

namespace {

// The recogniser may mishear a word; its accuracy is the speech tests' concern.
bool heard(const QString& said, const QString& recognised)
{
    // For the seven-word sentence below, one wrong word gives 1/7, about 0.14, and passes; two
    // give about 0.29 and fail. Against the sentence said twice, a lost repeat leaves 7 of 14
    // words missing, 0.5, so it cannot pass.
    return SpeechTestAudio::wordErrorRate(plainWords(said), plainWords(recognised)) <= 0.25;
}

class SaidTwiceScenario : public ::testing::TestWithParam<AppMode> {};

} // namespace

TEST_P(SaidTwiceScenario, IsTwoRowsOnScreenAndInTheSavedFile)
{
    const QString sentence = QStringLiteral("please tell me about your research project");
    AppPreferences stored = Scenario::preferences(GetParam(), SupportedTranslationLanguage::english(),
                                                  SupportedTranslationLanguage::spanish());
    stored.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
    LiveHarness live(stored);
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("said-twice")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());

    // One recording holds both sentences, so the split into two turns has to come from the program
    // and not from two separate plays.
    ASSERT_TRUE(live.sayWav(SpeechTestAudio::passageWav({sentence, sentence}, 1.0)));
    ASSERT_TRUE(live.waitFor(
        [&] {
            const std::vector<ConversationTurn>& turns = vm.history();
            // At least two here, exactly two below: a surplus turn then fails at once with its
            // text instead of running out the wait.
            return turns.size() >= 2 && Scenario::allTranslated(turns)
                && heard(sentence + QLatin1Char(' ') + sentence, Scenario::committedText(turns));
        },
        "both sentences to be committed and translated"))
        << Scenario::committedText(vm.history()).toStdString();
    // Copied before the session ends, to compare with the saved file afterwards.
    const std::vector<ConversationTurn> turns = vm.history();
    ASSERT_EQ(turns.size(), 2u) << Scenario::committedText(turns).toStdString();
    for (const ConversationTurn& turn : turns)
        EXPECT_TRUE(heard(sentence, turn.question)) << turn.question.toStdString();

    vm.requestStopSession();
    ASSERT_TRUE(live.waitFor([&] { return vm.showsHistorySaveConfirmation(); }, "the end dialog"));
    vm.finishStopSession(true);
    const QStringList files = live.historyFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = Scenario::readText(files[0]);
    for (const ConversationTurn& turn : turns) {
        const QString row = turn.question + QLatin1Char('\n') + turn.translation;
        // If both turns read alike, the row must be in the file twice; if one was misheard, each
        // differing row must be there once. A plain search would miss a merged repeat.
        const auto same = std::count_if(turns.begin(), turns.end(), [&](const ConversationTurn& other) {
            return other.question + QLatin1Char('\n') + other.translation == row;
        });
        EXPECT_EQ(text.count(row), same) << text.toStdString();
    }
}

// Every mode but drama is named "Lecture", and GoogleTest needs unique names, so a third mode
// needs its own.
INSTANTIATE_TEST_SUITE_P(Modes, SaidTwiceScenario, ::testing::Values(AppMode::drama, AppMode::lecture),
                         [](const auto& info) { return std::string(info.param == AppMode::drama ? "Drama" : "Lecture"); });
