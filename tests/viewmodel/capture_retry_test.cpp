// A sound server that goes away under a running session and comes back:
// capture is tried again, ever later, until it is back, and only while the
// restart that found no server is still the newest word on capture.
#include "ViewModelTest.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kNoServer = QStringLiteral("系统内录启动失败：无法连接系统声音服务");
const QString kNotice = QStringLiteral("系统声音服务不可用，正在重连");
constexpr AudioFailureReason kServerGone = AudioFailureReason::soundServerUnavailable;

class CaptureRetryTest : public ViewModelTest {
protected:
    // A listening session of `mode` on system audio whose sound server has
    // just gone: the recogniser's stream broke and the restart found no server.
    AppViewModel& serverGoneIn(AppMode mode)
    {
        AppViewModel& model = listeningOnSystemAudio(mode);
        loseStream();
        failTry();
        return model;
    }
    AppViewModel& listeningOnSystemAudio(AppMode mode)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("me@example.com");
        preferences.lectureAudioInputSource = AudioInputSource::systemAudio;
        storePreferences(preferences);
        AppViewModel& model = start();
        windows->setPrimaryWindow(&window);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        model.setIsSignedIn(true);
        model.setInterviewPreparationState(PreparationStageState::ready);
        startListening(model);
        return model;
    }
    // The recogniser's stream broke: the sound server went away under it.
    void loseStream()
    {
        speech->send(SpeechEvent::failure(QStringLiteral("音频输入已中断"),
                                          QStringLiteral("PulseAudio stream ended: Connection terminated"), kServerGone));
        runLaterTurns();
    }
    // The newest restart's audit passes (a server that cannot be asked
    // refuses nothing) and its start finds no server.
    void failTry()
    {
        speech->audits.back().resolve(grantedAudit());
        findsNoServer(*speech->starts.back());
    }
    static void findsNoServer(FakeSpeechRecognition::Start& start, const QString& message = kNoServer)
    {
        start.fail(message, QStringLiteral("PulseAudio connection failed: Connection refused"), kServerGone);
    }
    // The user picks the microphone, which starts and hears speech: the
    // microphone watchdog has nothing to reconnect.
    void switchToAHeardMicrophone(AppViewModel& model)
    {
        model.selectInterviewAudioInputSource(AudioInputSource::microphone);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        speech->starts.back()->succeed();
        SpeechTranscriptUpdate update;
        update.text = QStringLiteral("hello");
        speech->send(SpeechEvent::transcript(update));
        runLaterTurns();
    }
    // Whether a restart asks the recogniser again within `delay` of virtual time.
    bool triesWithin(Scheduler::Duration delay)
    {
        const size_t audits = speech->audits.size();
        scheduler->advance(delay);
        return speech->audits.size() > audits;
    }

    FakeWindow window;
};

} // namespace

TEST_F(CaptureRetryTest, ASoundServerThatComesBackIsReconnectedByItself)
{
    for (AppMode mode : {AppMode::interview, AppMode::lecture}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppViewModel& model = serverGoneIn(mode);
        EXPECT_TRUE(model.isSessionRunning());
        EXPECT_EQ(model.runtimeStatusText(), kNotice);
        EXPECT_EQ(model.overlayAlertMessage(), kNotice) << "the overlay says it, not only the main window";
        EXPECT_EQ(model.errorText(), kNoServer);
        model.dismissOverlayAlert();

        // Each try comes later than the one before, at most 5 s apart.
        for (const Scheduler::Duration delay : {500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms}) {
            SCOPED_TRACE(delay.count());
            ASSERT_FALSE(triesWithin(delay - 1ms));
            ASSERT_TRUE(triesWithin(1ms));
            failTry();
            EXPECT_EQ(model.runtimeStatusText(), kNotice);
            EXPECT_FALSE(model.overlayAlertMessage()) << "dismissed, the alert stays away while the tries go on";
        }

        // The server is back.
        ASSERT_TRUE(triesWithin(5s));
        speech->audits.back().resolve(grantedAudit());
        EXPECT_EQ(speech->starts.back()->source, AudioInputSource::systemAudio);
        speech->starts.back()->succeed();
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));
        EXPECT_FALSE(model.errorText());
        EXPECT_EQ(mode == AppMode::lecture ? model.lectureRuntimeState() : model.interviewRuntimeState(),
                  SessionRuntimeState::listening);
        EXPECT_FALSE(triesWithin(60s)) << "tried again after capture was back";

        // Gone again later: the tries start over from the shortest wait.
        loseStream();
        failTry();
        EXPECT_EQ(model.overlayAlertMessage(), kNotice);
        EXPECT_TRUE(triesWithin(500ms));
        model.stopSession();
    }
}

// What the session does meanwhile decides whether a waiting try still runs.
TEST_F(CaptureRetryTest, TriesStopWhenTheSessionEndsOrTheSourceChanges)
{
    struct Case {
        const char* label;
        std::function<void(AppViewModel&)> act;
        // The audio source capture runs on at the end, if any.
        std::optional<AudioInputSource> captures;
    };
    const std::vector<Case> cases = {
        {"the session ends while a try waits",
         [](AppViewModel& model) { model.stopSession(); }, std::nullopt},
        {"the session ends during a try, which then fails",
         [this](AppViewModel& model) {
             scheduler->advance(500ms);
             speech->audits.back().resolve(grantedAudit());
             model.stopSession();
             findsNoServer(*speech->starts.back());
         },
         std::nullopt},
        {"the session ends and another starts",
         [this](AppViewModel& model) {
             model.stopSession();
             startListening(model);
         },
         AudioInputSource::systemAudio},
        {"the user picks the microphone",
         [this](AppViewModel& model) { switchToAHeardMicrophone(model); },
         AudioInputSource::microphone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppViewModel& model = serverGoneIn(AppMode::interview);
        c.act(model);
        const size_t starts = speech->starts.size();
        EXPECT_FALSE(triesWithin(60s));
        EXPECT_EQ(speech->starts.size(), starts);
        EXPECT_EQ(speech->capturing, c.captures.has_value());
        if (c.captures) {
            EXPECT_EQ(speech->starts.back()->source, *c.captures);
        }
        EXPECT_NE(model.runtimeStatusText(), kNotice);
        model.stopSession();
    }
}

// A try still under way when the user picks another source belongs to the
// old source: whatever it ends with arrives too late to count.
TEST_F(CaptureRetryTest, ALateOutcomeOfASupersededTryIsDropped)
{
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "the old try succeeds late" : "the old try fails late");
        AppViewModel& model = serverGoneIn(AppMode::interview);
        scheduler->advance(500ms);
        speech->audits.back().resolve(grantedAudit());
        const std::shared_ptr<FakeSpeechRecognition::Start> superseded = speech->starts.back();

        model.selectInterviewAudioInputSource(AudioInputSource::microphone);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        const std::shared_ptr<FakeSpeechRecognition::Start> chosen = speech->starts.back();
        ASSERT_NE(chosen, superseded);
        if (late)
            superseded->succeed();
        else
            findsNoServer(*superseded);
        EXPECT_EQ(model.runtimeStatusText(), kNotice);
        EXPECT_FALSE(triesWithin(60s)) << "the old try scheduled another";

        // The microphone's own start finds no server either: its tries begin.
        findsNoServer(*chosen, QStringLiteral("音频引擎启动失败：无法连接系统声音服务"));
        ASSERT_TRUE(triesWithin(500ms));
        speech->audits.back().resolve(grantedAudit());
        EXPECT_EQ(speech->starts.back()->source, AudioInputSource::microphone);
        speech->starts.back()->succeed();
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到麦克风"));
        model.stopSession();
    }
}

// Reconnection goes by the reason the capture gives, never by the words the
// user reads: reworded, a lost server is still reconnected, and the same
// words for another failure are not.
TEST_F(CaptureRetryTest, TheFailuresReasonDecidesNotItsWords)
{
    struct Case {
        const char* label;
        QString message;
        AudioFailureReason reason;
        bool reconnects;
    };
    const Case cases[] = {
        {"a lost server in other words", QStringLiteral("声音服务暂时离开了"), kServerGone, true},
        {"the words of a lost server, for another failure", QStringLiteral("系统内录启动失败：无法连接系统声音服务"),
         AudioFailureReason::other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The running stream breaks.
        AppViewModel& model = listeningOnSystemAudio(AppMode::interview);
        const size_t audits = speech->audits.size();
        speech->send(SpeechEvent::failure(c.message, QStringLiteral("the server's own words"), c.reason));
        runLaterTurns();
        EXPECT_EQ(speech->audits.size(), audits + (c.reconnects ? 1 : 0));
        EXPECT_EQ(model.runtimeStatusText(),
                  c.reconnects ? QStringLiteral("识别连接异常，正在恢复") : QStringLiteral("识别错误"));

        // A restart (the recovery, or the user's choice of source) fails the same way.
        if (c.reconnects) {
            speech->audits.back().resolve(grantedAudit());
        } else {
            model.selectInterviewAudioInputSource(AudioInputSource::microphone);
            settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        }
        speech->starts.back()->fail(c.message, QStringLiteral("the server's own words"), c.reason);
        EXPECT_EQ(model.runtimeStatusText(), c.reconnects ? kNotice : QStringLiteral("切换音源失败"));
        EXPECT_EQ(model.errorText(), c.message);
        EXPECT_EQ(triesWithin(500ms), c.reconnects);
        model.stopSession();
    }
}

// A start that fails for another reason than the server is not tried again.
TEST_F(CaptureRetryTest, OtherRestartFailuresAreNotTriedAgain)
{
    AppViewModel& model = serverGoneIn(AppMode::interview);
    model.selectInterviewAudioInputSource(AudioInputSource::microphone);
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    speech->starts.back()->fail(QStringLiteral("无法打开音频输入"), QStringLiteral("No such entity"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("切换音源失败"));
    EXPECT_FALSE(triesWithin(60s));
}

// The stream lost while the session is paused (also before its first
// "继续"): the pause shows the failure, and the resume reconnects instead of
// listening to nothing.
TEST_F(CaptureRetryTest, AStreamLostWhilePausedIsReconnectedAtTheResume)
{
    const QString resuming = QStringLiteral("识别连接异常，正在恢复");
    for (const bool serverBack : {true, false}) {
        for (const bool everResumed : {true, false}) {
            SCOPED_TRACE(std::string(serverBack ? "server back" : "server still away")
                         + (everResumed ? ", paused mid-session" : ", before the first resume"));
            AppViewModel& model = listeningOnSystemAudio(AppMode::interview);
            if (!everResumed) {
                model.stopSession();
                model.startSession();
                settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
                speech->starts.back()->succeed();
            }
            if (!model.isSessionPaused())
                model.toggleSessionPause();
            ASSERT_TRUE(model.isSessionPaused());
            loseStream();
            EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
            EXPECT_EQ(model.errorText(), QStringLiteral("音频输入已中断"));

            const size_t audits = speech->audits.size();
            model.toggleSessionPause();
            runLaterTurns();
            ASSERT_EQ(speech->audits.size(), audits + 1) << "the resume does not reconnect";
            EXPECT_EQ(model.runtimeStatusText(), resuming);
            if (serverBack) {
                speech->audits.back().resolve(grantedAudit());
                speech->starts.back()->succeed();
            } else {
                failTry();
                EXPECT_EQ(model.overlayAlertMessage(), kNotice);
                ASSERT_TRUE(triesWithin(500ms));
                speech->audits.back().resolve(grantedAudit());
                speech->starts.back()->succeed();
            }
            EXPECT_EQ(speech->starts.back()->source, AudioInputSource::systemAudio);
            EXPECT_TRUE(speech->capturing);
            EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));
            EXPECT_FALSE(model.errorText());
            EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::listening);

            EXPECT_FALSE(triesWithin(60s)) << "restarted again after capture was back";
            model.stopSession();
        }
    }
}

// A second loss soon after a recovery is not restarted at once (restarts
// stay at most one per 8 s): the overlay says capture reconnects, and it is
// restarted once the 8 s are over, unless the session has moved on meanwhile.
TEST_F(CaptureRetryTest, ASecondLossSoonAfterARecoveryIsShownAndRestartedWhenTheCooldownEnds)
{
    struct Case {
        const char* label;
        std::function<void(AppViewModel&)> meanwhile;
        // Whether the held-back recovery runs at 8 s after the first.
        bool restartsAtCooldownEnd;
    };
    const std::vector<Case> cases = {
        {"nothing happens meanwhile", [](AppViewModel&) {}, true},
        {"the session ends", [](AppViewModel& model) { model.stopSession(); }, false},
        {"the user picks the microphone, which starts",
         [this](AppViewModel& model) { switchToAHeardMicrophone(model); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppViewModel& model = listeningOnSystemAudio(AppMode::interview);
        loseStream();
        speech->audits.back().resolve(grantedAudit());
        speech->starts.back()->succeed();
        ASSERT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));

        scheduler->advance(3s);
        loseStream();
        EXPECT_EQ(model.runtimeStatusText(), kNotice);
        EXPECT_EQ(model.overlayAlertMessage(), kNotice);
        EXPECT_EQ(model.errorText(), QStringLiteral("音频输入已中断"));
        c.meanwhile(model);
        const size_t starts = speech->starts.size();
        EXPECT_FALSE(triesWithin(5s - 1ms)) << "restarted within 8 s of the last recovery";
        if (c.restartsAtCooldownEnd) {
            EXPECT_EQ(model.runtimeStatusText(), kNotice) << "the notice stays while the recovery waits";
        } else {
            EXPECT_NE(model.runtimeStatusText(), kNotice);
        }
        ASSERT_EQ(triesWithin(1ms), c.restartsAtCooldownEnd);
        if (c.restartsAtCooldownEnd) {
            EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别连接异常，正在恢复"));
            speech->audits.back().resolve(grantedAudit());
            speech->starts.back()->succeed();
            EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));
            EXPECT_FALSE(model.errorText());
        }
        EXPECT_FALSE(triesWithin(60s));
        EXPECT_EQ(speech->starts.size(), starts + (c.restartsAtCooldownEnd ? 1 : 0));
        model.stopSession();
    }
}

// Lost again within the 8 s and the user pauses before they are over: the
// resume reconnects.
TEST_F(CaptureRetryTest, ASecondLossHeldBackAndThenPausedIsReconnectedAtTheResume)
{
    AppViewModel& model = listeningOnSystemAudio(AppMode::lecture);
    loseStream();
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->succeed();
    scheduler->advance(2s);
    loseStream();
    model.toggleSessionPause();
    EXPECT_FALSE(triesWithin(60s)) << "restarted while paused";
    model.toggleSessionPause();
    runLaterTurns();
    ASSERT_EQ(speech->audits.back().isResolved(), false) << "the resume does not reconnect";
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->succeed();
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::listening);
}
