// Drama with the source language on automatic: live subtitles while the
// spoken language is recognised and locked as English, and the feed
// committed in paired segments.
#include "Scenario.h"

#include "viewmodel/AppViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(DramaScenario, SpokenEnglishIsDetectedAndLockedWhileSubtitlesShow)
{
    AppPreferences preferences = Scenario::preferences(AppMode::drama, SupportedTranslationLanguage::english(),
                                                       SupportedTranslationLanguage::spanish());
    preferences.dramaSourceLanguageMode = DramaSourceLanguageMode::automatic;
    QStringList subtitles; // before the harness: its view model reports into it until it goes
    LiveHarness live(preferences);
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("drama")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());
    EXPECT_FALSE(vm.isSessionPaused()) << "drama listens at once";
    QObject::connect(&vm, &AppViewModel::translationChanged, [&] { subtitles.append(vm.translation()); });

    ASSERT_TRUE(live.say(QStringLiteral("the meeting starts at nine in the morning. "
                                        "please tell me about your research project. "
                                        "can you explain the main result of your thesis. "
                                        "what is your greatest strength.")));
    ASSERT_TRUE(live.waitFor(
        [&] {
            return vm.dramaAutoDetectedSourceLanguage()
                && vm.dramaAutoDetectedSourceLanguage()->translationIdentifier() == QStringLiteral("en")
                && vm.state().drama.phase == DramaAutoDetectionPhase::locked;
        },
        "English to be detected and locked"));
    EXPECT_EQ(vm.currentSourceLanguage().translationIdentifier(), QStringLiteral("en"));
    // Unpunctuated speech commits once it grows past the feed's hard limit.
    ASSERT_TRUE(live.waitFor([&] { return !vm.history().empty(); }, "the feed to commit a segment"));
    for (const ConversationTurn& turn : vm.history()) {
        EXPECT_FALSE(turn.question.trimmed().isEmpty());
        EXPECT_FALSE(turn.translation.trimmed().isEmpty()) << turn.question.toStdString();
    }
    EXPECT_TRUE(std::any_of(subtitles.begin(), subtitles.end(),
                            [](const QString& s) { return s.contains(QStringLiteral("reunión")); }))
        << subtitles.join(u'|').toStdString();
}
