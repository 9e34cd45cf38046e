#include "ViewModelTest.h"

#include <gtest/gtest.h>

namespace {

// The view model with the real translation drivers over a fake engine.
class DriversTest : public ViewModelTest {
protected:
    AppViewModel& startWithEngine()
    {
        auto fake = std::make_shared<FakeTranslationEngine>();
        engine = fake.get();
        return start([fake](Services& services) { services.translationEngine = fake; });
    }
    FakeTranslationEngine* engine = nullptr;
};

TEST_F(DriversTest, ATranscriptJobIsTranslatedAndTheQueueMovesOn)
{
    AppViewModel& model = startWithEngine();
    model.requestLocalTranslation(QStringLiteral("bonjour"), LocalTranslationRequestContext::standard());
    model.requestLocalTranslation(QStringLiteral("merci"), LocalTranslationRequestContext::standard());

    for (int turn = 0; turn < 5; ++turn)
        scheduler->advance(10ms);

    EXPECT_EQ(engine->translated, (std::vector<QString>{QStringLiteral("bonjour"), QStringLiteral("merci")}));
    EXPECT_EQ(model.translation(), QStringLiteral("«merci»"));
    EXPECT_FALSE(model.pendingLocalTranslationRequest());
}

// The engine learns of installable packs after start-up: availability is
// checked again when it says so.
TEST_F(DriversTest, StatusesTheEngineAnnouncesAreCheckedAgain)
{
    startWithEngine();
    scheduler->advance(10ms);
    ASSERT_EQ(engine->statusesChanged.size(), 1u);
    const size_t checks = checker->checks.size();
    engine->statusesChanged.front()();
    scheduler->advance(10ms);
    EXPECT_EQ(checker->checks.size(), checks + 1);
}

TEST_F(DriversTest, TheAnswerDriverFillsTheAnswerTranslation)
{
    AppViewModel& model = startWithEngine();
    model.setShortAnswer(QStringLiteral("an answer"));
    model.requestAnswerTranslation(QStringLiteral("an answer"));
    for (int turn = 0; turn < 3; ++turn)
        scheduler->advance(10ms);
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("«an answer»"));
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());
}

TEST_F(DriversTest, ThePreparationDriverReportsUnderTheToken)
{
    AppViewModel& model = startWithEngine();
    model.prepareTranslationAssetsIfNeeded(false);
    for (int turn = 0; turn < 5; ++turn)
        scheduler->advance(50ms);
    EXPECT_EQ(engine->preparations, 1);
    EXPECT_FALSE(model.isPreparingTranslationAssets());
    EXPECT_FALSE(model.translationPreparationToken());
    EXPECT_FALSE(model.errorText().has_value());
}

// Mended: an installer that never answers cannot keep the preparing flag set.
TEST_F(DriversTest, APreparationThatNeverHearsBackEndsAsAFailure)
{
    AppViewModel& model = startWithEngine();
    engine->answersPreparation = false;
    model.prepareTranslationAssetsIfNeeded(false);
    scheduler->advance(100ms);
    ASSERT_EQ(engine->preparations, 1);
    EXPECT_TRUE(model.isPreparingTranslationAssets());

    scheduler->advance(AppViewModel::translationPreparationTimeout);
    EXPECT_FALSE(model.isPreparingTranslationAssets());
    EXPECT_FALSE(model.translationPreparationToken());
    EXPECT_TRUE(model.errorText().has_value());
}

// The translation's processes start while the recogniser opens, in every
// mode, and again at each resume: started by the first text instead, they
// took the processor from a decoder that had speech to keep up with. Nothing
// is translated for it, and a start that stops at its checks warms nothing.
TEST_F(DriversTest, TheTranslationIsWarmedWhileTheRecogniserOpens)
{
    for (const AppMode mode : {AppMode::lecture, AppMode::interview, AppMode::pre, AppMode::drama}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("me@example.com");
        preferences.lectureAudioInputSource = AudioInputSource::systemAudio;
        storePreferences(preferences);
        AppViewModel& model = startWithEngine();
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        model.setIsSignedIn(true);
        model.setPrePreparationState(PreparationStageState::ready);
        model.setInterviewPreparationState(PreparationStageState::ready);
        const QString pair =
            model.currentSourceLanguage().localeLanguage() + QLatin1Char('>') + model.currentTargetLanguage().localeLanguage();

        model.startSession();
        speech->audits.back().resolve(grantedAudit());
        EXPECT_TRUE(engine->warmUps.empty()) << "before the language pack is known to be there";
        checker->checks.back().resolve(LocalTranslationAvailabilityStatus::needsDownload);
        EXPECT_TRUE(engine->warmUps.empty()) << "a start stopped at its checks";

        const size_t starts = speech->starts.size();
        model.startSession();
        speech->audits.back().resolve(grantedAudit());
        checker->checks.back().resolve(LocalTranslationAvailabilityStatus::installed);
        ASSERT_EQ(speech->starts.size(), starts + 1);
        EXPECT_EQ(engine->warmUps, std::vector<QString>{pair}) << "asked before the capture opens";
        speech->starts.back()->succeed();
        scheduler->advance(100ms);
        EXPECT_TRUE(model.isSessionRunning());
        EXPECT_EQ(engine->warmUps.size(), 1u);
        // A long pause lets the engine stop an idle chain: each resume asks
        // again (the engine leaves a running one as it is).
        if (!model.isSessionPaused())
            model.toggleSessionPause();
        model.toggleSessionPause();
        ASSERT_FALSE(model.isSessionPaused());
        EXPECT_EQ(engine->warmUps, (std::vector<QString>{pair, pair})) << "at the resume";
        model.toggleSessionPause();
        EXPECT_EQ(engine->warmUps.size(), 2u) << "at the pause";
        EXPECT_TRUE(engine->translated.empty());
        model.stopSession();
    }
}

} // namespace
