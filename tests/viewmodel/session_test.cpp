#include "ViewModelTest.h"

#include "storage/RecentHistoryStore.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/HistoryDocument.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using namespace std::chrono_literals;

ConversationTurn turn(const QString& question, const QString& answer, const QString& translation = {})
{
    return ConversationTurn::make(question, answer, translation);
}

// Sessions over the real stores in a temporary folder, a scripted
// recogniser, overlay, main window and folder picker, in virtual time.
class SessionTest : public ViewModelTest {
protected:
    AppViewModel& startSignedIn(AppMode mode, AudioInputSource lectureSource = AudioInputSource::systemAudio)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("Me@Example.com");
        preferences.lectureAudioInputSource = lectureSource;
        storePreferences(preferences);
        AppViewModel& model = start([this](Services& services) {
            auto chooser = std::make_unique<FakeFolderChooser>();
            folders = chooser.get();
            services.folderChooser = std::move(chooser);
        });
        windows->setPrimaryWindow(&window);
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        model.setPrePreparationState(PreparationStageState::ready);
        model.setInterviewPreparationState(PreparationStageState::ready);
        return model;
    }
    // Answers the start's permission audit and language-pack check.
    void passStartChecks(const PermissionAudit& audit = grantedAudit(), Status status = Status::installed)
    {
        speech->audits.back().resolve(audit);
        ASSERT_FALSE(checker->checks.empty());
        checker->checks.back().resolve(status);
    }
    void beginSession(AppViewModel& model)
    {
        model.startSession();
        passStartChecks();
        ASSERT_FALSE(speech->starts.empty());
        speech->starts.back()->succeed();
    }
    // A session of `mode` listening, whose recogniser finishes what it heard at the end.
    AppViewModel& listenFinishingHeard(AppMode mode)
    {
        AppViewModel& model = startSignedIn(mode);
        speech->finishesHeard = true;
        beginSession(model);
        model.toggleSessionPause();
        return model;
    }
    void sendFailure(const QString& message, const QString& cause = {},
                     AudioFailureReason reason = AudioFailureReason::other)
    {
        speech->send(SpeechEvent::failure(message, cause, reason));
        runLaterTurns();
    }
    void sendTranscript(const QString& text, bool isFinal = false)
    {
        SpeechTranscriptUpdate update;
        update.text = text;
        update.isFinal = isFinal;
        speech->send(SpeechEvent::transcript(update));
        runLaterTurns();
    }
    // Every translation asked for comes back, those asked for after a
    // debounce too, for `span` of virtual time.
    void translateAll(std::chrono::milliseconds span = std::chrono::seconds(1))
    {
        for (std::chrono::milliseconds waited{0}; waited <= span; waited += std::chrono::milliseconds(50)) {
            while (const auto pending = vm->pendingLocalTranslationRequest()) {
                vm->completeLocalTranslation(pending->id, QStringLiteral("T: ") + pending->text);
                runLaterTurns();
            }
            scheduler->advance(std::chrono::milliseconds(50));
        }
    }
    QString historyFolder() const { return root() + QStringLiteral("/history"); }
    QStringList historyFiles() const
    {
        return QDir(historyFolder()).entryList(QDir::Files, QDir::Name);
    }

    FakeWindow window;
    FakeFolderChooser* folders = nullptr;
};

// --- Start ---

TEST_F(SessionTest, SignInAndPreparationGateBeforeAnyCheck)
{
    AppViewModel& model = startSignedIn(AppMode::interview);
    const size_t audits = speech->audits.size();

    model.setIsSignedIn(false);
    model.startSession();
    EXPECT_EQ(model.errorText(), QStringLiteral("请先登录"));

    model.setIsSignedIn(true);
    model.setInterviewPreparationState(PreparationStageState::idle);
    model.startSession();
    EXPECT_EQ(model.errorText(), QStringLiteral("面试模式请先上传简历并点击提交"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请先完成模式初始化"));

    EXPECT_EQ(speech->audits.size(), audits);
    EXPECT_FALSE(model.state().sessionLifecycle.isStarting);
}

TEST_F(SessionTest, AnEqualPairOpensTheSheetWithoutStartingTheRecogniser)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.updatePreferences([](AppPreferences& p) {
        p.lectureTranslationPair.target = SupportedTranslationLanguage::french();
    });
    model.startSession();
    speech->audits.back().resolve(grantedAudit());

    EXPECT_EQ(model.errorText(), QStringLiteral("源语言和目标语言不能相同，请重新选择"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请先调整语言方向"));
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_TRUE(speech->starts.empty());
    EXPECT_TRUE(faults.filed.empty());
    EXPECT_FALSE(model.isSessionRunning());
}

TEST_F(SessionTest, MissingPermissionsAreRefusedBeforeMissingLanguagePacks)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    model.startSession();
    passStartChecks(auditWithout(PermissionKind::screenCapture), Status::needsDownload);

    EXPECT_EQ(model.errorText(), auditWithout(PermissionKind::screenCapture).summary(AudioInputSource::systemAudio));
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_FALSE(model.isPreparingTranslationAssets());
    EXPECT_TRUE(speech->starts.empty());
}

struct PackCase {
    const char* name;
    Status status;
    QString errorPrefix;
    QString runtimeStatus;
    bool prepares;
};

class LanguagePackGateTest : public SessionTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(LanguagePackGateTest, RefusesTheStart)
{
    const PackCase& c = GetParam();
    AppViewModel& model = startSignedIn(AppMode::lecture);
    catalogLoader->loads.front().resolve(standardTestCatalog()); // the machine's
    settleRefreshes(grantedAudit(), Status::installed);
    model.startSession();
    passStartChecks(grantedAudit(), c.status);

    EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(c.errorPrefix)) << model.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(model.runtimeStatusText(), c.runtimeStatus);
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.isPreparingTranslationAssets(), c.prepares);
    EXPECT_TRUE(speech->starts.empty());
    EXPECT_FALSE(model.state().sessionLifecycle.isStarting);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguagePackGateTest,
    ::testing::Values(PackCase{"checking", Status::checking, QStringLiteral("正在检查翻译语言包状态，请稍后重试"),
                               QStringLiteral("检查翻译语言包"), false},
                      PackCase{"needsDownload", Status::needsDownload, QStringLiteral("请先下载 "),
                               QStringLiteral("等待翻译语言包"), true},
                      PackCase{"unsupported", Status::unsupported, QStringLiteral("当前系统不支持 "),
                               QStringLiteral("本地翻译不可用"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ARecogniserThatCannotStartIsReportedOnceAndShowsNoOverlay)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    passStartChecks();
    speech->starts.back()->fail(QStringLiteral("音频引擎启动失败：无法打开音频输入"), QStringLiteral("PulseAudio record stream failed"));

    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), QStringLiteral("音频引擎启动失败：无法打开音频输入"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("启动失败"));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::error);
    EXPECT_EQ(overlay->shows, 0);
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].category, QStringLiteral("session-start"));
    EXPECT_EQ(faults.filed[0].severity, FaultReportSeverity::critical);
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("mode")), QStringLiteral("lecture"));
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("error")), QStringLiteral("音频引擎启动失败：无法打开音频输入"));
    scheduler->advance(2s);
    EXPECT_EQ(window.minimized, 0);
}

TEST_F(SessionTest, ALectureStartsPausedAwaitingItsFirstStart)
{
    AppViewModel& model = startSignedIn(AppMode::lecture, AudioInputSource::microphone);
    model.setErrorText(QStringLiteral("old"));
    beginSession(model);

    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_TRUE(model.isSessionPaused());
    EXPECT_FALSE(model.hasSessionEnteredActivePhase());
    EXPECT_EQ(speech->starts.back()->source, AudioInputSource::microphone);
    EXPECT_EQ(speech->starts.back()->locale, QStringLiteral("fr-FR"));
    EXPECT_EQ(model.transcript(), listeningQuestionPlaceholder(AppMode::lecture));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已暂停，点击开始识别"));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("已暂停"));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::ready);
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_TRUE(model.sessionStartedAt().has_value());
    EXPECT_EQ(overlay->shows, 1);
    EXPECT_EQ(model.currentSessionPrimaryActionTitle(), QStringLiteral("开始"));
    EXPECT_EQ(model.currentSessionPrimaryActionFillColor(), SessionButtonColors::blue);
    EXPECT_EQ(model.currentSessionPrimaryActionForegroundColor(), SessionButtonColors::white);
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("00:00"));

    scheduler->advance(799ms);
    EXPECT_EQ(window.minimized, 0);
    scheduler->advance(1ms);
    EXPECT_EQ(window.minimized, 1);
    // Paused on the microphone: no watchdog until the first resume.
    scheduler->advance(30s);
    EXPECT_EQ(speech->starts.size(), 1u);
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("00:00"));
}

TEST_F(SessionTest, ADramaSessionListensAtOnceAndItsClockRuns)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);

    EXPECT_FALSE(model.isSessionPaused());
    EXPECT_TRUE(model.hasSessionEnteredActivePhase());
    EXPECT_EQ(model.dramaRuntimeState(), SessionRuntimeState::listening);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("系统内录已启动，正在自动识别并翻译"));
    EXPECT_EQ(model.answerStatusText(), translationOnlyModeDescription(AppMode::drama));
    EXPECT_EQ(model.currentSessionPrimaryActionTitle(), QStringLiteral("暂停"));
    EXPECT_EQ(model.currentSessionPrimaryActionFillColor(), SessionButtonColors::amber);
    EXPECT_EQ(model.currentSessionPrimaryActionForegroundColor(), SessionButtonColors::black);
    scheduler->advance(65s);
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("01:05"));
}

TEST_F(SessionTest, PressingStartWhileRunningOnlyShowsTheOverlayAgain)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    const size_t audits = speech->audits.size();

    model.startSession();
    EXPECT_EQ(overlay->shows, 2);
    EXPECT_EQ(window.minimized, 1);
    EXPECT_EQ(speech->audits.size(), audits);
}

TEST_F(SessionTest, ASecondStartWhileStartingIsIgnored)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    const size_t audits = speech->audits.size();
    model.startSession();
    EXPECT_EQ(speech->audits.size(), audits);
    passStartChecks();
    speech->starts.back()->succeed();
    EXPECT_EQ(speech->starts.size(), 1u);
    EXPECT_TRUE(model.isSessionRunning());
}

TEST_F(SessionTest, AStopDuringTheChecksWinsOverTheStart)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    speech->audits.back().resolve(grantedAudit());
    model.stopSession();
    checker->checks.back().resolve(Status::installed);

    EXPECT_TRUE(speech->starts.empty());
    EXPECT_FALSE(model.isSessionRunning());
    // The next start is not blocked by the abandoned one.
    beginSession(model);
    EXPECT_TRUE(model.isSessionRunning());
}

TEST_F(SessionTest, AStopDuringTheRecogniserStartLeavesNoCapture)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    passStartChecks();
    model.stopSession();
    speech->starts.back()->succeed();

    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_FALSE(speech->capturing);
    EXPECT_EQ(overlay->shows, 0);
}

TEST_F(SessionTest, SigningOutEndsTheSessionAndKeepsItsHistory)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    model.setHistory({turn(QStringLiteral("q"), QStringLiteral("a"))});

    model.resetAuthenticationState(QStringLiteral("请先登录"), QStringLiteral("请先登录"), std::nullopt);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_FALSE(speech->capturing);
    EXPECT_EQ(RecentHistoryStore(paths()).load(QStringLiteral("me@example.com")).size(), 1u);
}

TEST_F(SessionTest, AModeChangeDuringTheRecogniserStartStopsWhatItStarted)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    passStartChecks();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    model.handleModeChanged();
    const int stops = speech->stops;
    speech->starts.back()->succeed();

    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(speech->stops, stops + 1);
    EXPECT_FALSE(speech->capturing);
    EXPECT_EQ(overlay->shows, 0);
}

TEST_F(SessionTest, ALanguageOrSourceChosenWhileTheSessionStartsReachesTheCapture)
{
    struct Case {
        const char* name;
        std::function<void(AppViewModel&)> choose;
        QString locale;
        AudioInputSource source;
    };
    const Case cases[] = {
        {"source language", [](AppViewModel& m) { m.selectLectureSourceLanguage(SupportedTranslationLanguage::german()); },
         QStringLiteral("de-DE"), AudioInputSource::systemAudio},
        {"audio source", [](AppViewModel& m) { m.selectLectureAudioInputSource(AudioInputSource::microphone); },
         QStringLiteral("fr-FR"), AudioInputSource::microphone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = startSignedIn(AppMode::lecture);
        model.startSession();
        c.choose(model); // while the start awaits its checks
        startedLocales();
        ASSERT_FALSE(speech->starts.empty());
        speech->starts.back()->succeed();
        ASSERT_TRUE(model.isSessionRunning());
        startedLocales();
        speech->starts.back()->succeed();

        EXPECT_TRUE(speech->capturing);
        EXPECT_EQ(speech->starts.back()->locale, c.locale);
        EXPECT_EQ(speech->starts.back()->source, c.source);
    }
}

// Opening capture in the old language and restarting it afterwards lost what
// was said in between to the wrong model.
TEST_F(SessionTest, ALanguageChosenDuringTheStartsAuditIsTheOneTheCaptureOpensIn)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.startSession();
    model.selectLectureSourceLanguage(SupportedTranslationLanguage::german());
    settleRefreshes(grantedAudit(), Status::installed);
    const size_t audits = speech->auditLocales.size();
    ASSERT_EQ(speech->starts.size(), 1u);
    speech->starts.back()->succeed();
    settleRefreshes(grantedAudit(), Status::installed);

    EXPECT_TRUE(model.isSessionRunning());
    ASSERT_EQ(speech->starts.size(), 1u);
    EXPECT_EQ(speech->starts.front()->locale, QStringLiteral("de-DE"));
    EXPECT_EQ(speech->auditLocales.size(), audits);
}

TEST_F(SessionTest, AStopRightAfterTheStartKeepsTheMainWindowUp)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    scheduler->advance(500ms);
    model.stopSession();
    scheduler->advance(1s);
    EXPECT_EQ(window.minimized, 0);
    EXPECT_EQ(window.restored, 1);
    EXPECT_EQ(overlay->hides, 1);
}

// --- Pause, resume and the clock ---

TEST_F(SessionTest, TheClockCountsListeningTimeOnly)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    const MonotonicTime startedAt = scheduler->monotonicNow();
    scheduler->advance(30s); // awaiting the first start: not counted

    model.toggleSessionPause();
    EXPECT_TRUE(model.hasSessionEnteredActivePhase());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("继续系统内录并翻译"));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::listening);
    EXPECT_EQ(model.currentSessionPrimaryActionTitle(), QStringLiteral("暂停"));
    scheduler->advance(10s);

    model.toggleSessionPause();
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已暂停"));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("已暂停"));
    EXPECT_EQ(model.currentSessionPrimaryActionTitle(), QStringLiteral("继续"));
    EXPECT_EQ(model.currentSessionPrimaryActionFillColor(), SessionButtonColors::green);
    scheduler->advance(100s);
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("00:10"));

    model.toggleSessionPause();
    scheduler->advance(5s);
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("00:15"));
    // A reading from long before the last resume never goes below zero.
    EXPECT_EQ(model.formattedSessionDuration(startedAt), QStringLiteral("00:00"));
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow() + 3710s), QStringLiteral("62:05"));

    model.stopSession();
    EXPECT_EQ(model.formattedSessionDuration(scheduler->monotonicNow()), QStringLiteral("00:00"));
}

// The footers read the clock when the pause state is announced: it already
// holds the listened time, at the first pause and at every later one.
TEST_F(SessionTest, TheClockIsSettledWhenThePauseIsAnnounced)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    std::vector<QString> announced;
    const auto read = [&] { announced.push_back(model.currentSessionDurationText()); };
    QObject::connect(&model, &AppViewModel::isSessionPausedChanged, &model, read);
    QObject::connect(&model, &AppViewModel::sessionPresentationChanged, &model, read);

    const struct {
        std::chrono::seconds before;
        const char* clock;
    } steps[] = {{0s, "00:00"}, {12s, "00:12"}, {30s, "00:12"}, {7s, "00:19"}}; // 开始, 暂停, 继续, 暂停
    for (const auto& step : steps) {
        scheduler->advance(step.before);
        announced.clear();
        model.toggleSessionPause();
        ASSERT_FALSE(announced.empty());
        for (const QString& text : announced)
            EXPECT_EQ(text, QString::fromLatin1(step.clock)) << (model.isSessionPaused() ? "paused" : "resumed");
    }
}

// Paused (a lecture before its first start), the recogniser itself hears
// nothing: whatever it still sends was said before, and is taken.
TEST_F(SessionTest, TranscriptsAreTakenAndBlankOnesIgnored)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    EXPECT_TRUE(speech->capturePaused);
    model.setOverlayAlertMessage(QStringLiteral("alert"));

    sendTranscript(QStringLiteral("   "));
    EXPECT_EQ(model.transcript(), listeningQuestionPlaceholder(AppMode::lecture));
    EXPECT_TRUE(model.state().timing.lastTranscriptEventAt.has_value());
    EXPECT_FALSE(model.overlayAlertMessage().has_value());

    model.toggleSessionPause();
    sendTranscript(QStringLiteral("   "));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::listening);
    sendTranscript(QStringLiteral("bonjour à tous"));
    EXPECT_EQ(model.transcript(), QStringLiteral("bonjour à tous"));
    EXPECT_EQ(model.lectureRuntimeState(), SessionRuntimeState::transcribing);
}

TEST_F(SessionTest, AnUpdateQueuedBeforeTheStopIsDropped)
{
    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    model.toggleSessionPause();
    SpeechTranscriptUpdate update;
    update.text = QStringLiteral("What is your greatest strength?");
    update.isFinal = true;
    speech->send(SpeechEvent::transcript(update)); // waits for its turn on the main thread
    model.stopSession();
    runLaterTurns();

    for (const auto& provider : llmProviders)
        EXPECT_TRUE(provider->streams.empty());
    EXPECT_EQ(model.transcript(), waitingQuestionPlaceholder(AppMode::interview));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("等待问题成型"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::ready);
    EXPECT_FALSE(model.isAnswerStreaming());
}

// --- Failures and recovery ---

TEST_F(SessionTest, FailureTexts)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);

    sendFailure(QStringLiteral("  No Speech Detected "));
    EXPECT_FALSE(model.errorText().has_value());

    sendFailure(QStringLiteral("识别模型出错"));
    EXPECT_EQ(model.errorText(), QStringLiteral("识别模型出错"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
    EXPECT_TRUE(model.isSessionRunning());

    // A busy device on system audio is an ordinary failure.
    sendFailure(QStringLiteral("无法打开音频输入"), QStringLiteral("PulseAudio record stream failed: Device or resource busy"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
    EXPECT_FALSE(model.overlayAlertMessage().has_value());

    model.stopSession();
    model.setErrorText(std::nullopt);
    sendFailure(QStringLiteral("识别模型出错"));
    EXPECT_FALSE(model.errorText().has_value());
}

TEST_F(SessionTest, ABrokenCaptureRecoversAtMostOncePerEightSeconds)
{
    struct Case {
        const char* label;
        QString message;
        QString cause;
        AudioFailureReason reason;
        QString heldBack; // the status while the next recovery waits
    };
    const Case cases[] = {
        {"the sound server went away", QStringLiteral("音频输入已中断"),
         QStringLiteral("PulseAudio stream ended: Connection terminated"), AudioFailureReason::soundServerUnavailable,
         QStringLiteral("系统声音服务不可用，正在重连")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppViewModel& model = startSignedIn(AppMode::drama);
        beginSession(model);
        const size_t starts = speech->starts.size();

        sendFailure(c.message, c.cause, c.reason);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别连接异常，正在恢复"));
        speech->audits.back().resolve(grantedAudit());
        runLaterTurns();
        ASSERT_EQ(speech->starts.size(), starts + 1);
        speech->starts.back()->succeed();
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));

        scheduler->advance(5s);
        sendFailure(c.message, c.cause, c.reason);
        EXPECT_EQ(model.runtimeStatusText(), c.heldBack);
        EXPECT_EQ(speech->starts.size(), starts + 1);

        scheduler->advance(3s); // exactly 8 s after the first recovery
        sendFailure(c.message, c.cause, c.reason);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别连接异常，正在恢复"));
        speech->audits.back().resolve(grantedAudit());
        speech->starts.back()->succeed();

        // Paused: never restarted automatically.
        model.toggleSessionPause();
        scheduler->advance(20s);
        sendFailure(c.message, c.cause, c.reason);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
        model.stopSession();
    }
}

// What a failure leads to is decided by its reason, never by its words: a
// failure that only reads like a lost helper or a busy device is shown as it
// is, and restarts nothing.
TEST_F(SessionTest, AFailureIsHandledByItsReasonNotItsWords)
{
    AppViewModel& model = startSignedIn(AppMode::lecture, AudioInputSource::microphone);
    beginSession(model);
    model.toggleSessionPause();
    const size_t starts = speech->starts.size();
    for (const QString& message : {QStringLiteral("未能与帮助应用程序通信"), QStringLiteral("Device or resource busy")}) {
        sendFailure(message);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
        EXPECT_EQ(model.errorText(), message);
        EXPECT_FALSE(model.overlayAlertMessage().has_value());
    }
    scheduler->advance(20s);
    EXPECT_EQ(speech->starts.size(), starts);
}

TEST_F(SessionTest, ABusyMicrophoneRaisesTheOccupiedAlert)
{
    AppViewModel& model = startSignedIn(AppMode::lecture, AudioInputSource::microphone);
    beginSession(model);
    sendFailure(QStringLiteral("无法打开音频输入"), QStringLiteral("PulseAudio record stream failed: Device or resource busy"),
                AudioFailureReason::deviceBusy);

    const QString alert = QStringLiteral("检测到麦克风可能正被其他应用占用，请先结束微信、Teams 或其他通话应用后再继续。");
    EXPECT_EQ(model.overlayAlertMessage(), alert);
    EXPECT_EQ(model.errorText(), alert);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("麦克风被其他应用占用"));
    sendTranscript(QStringLiteral("hello"));
    EXPECT_FALSE(model.overlayAlertMessage().has_value());
}

// --- Capture restarts and the audio-source selectors ---

TEST_F(SessionTest, ChangingTheLectureSourceRestartsCapture)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    const int stops = speech->stops;

    model.selectLectureAudioInputSource(AudioInputSource::microphone);
    EXPECT_EQ(storedPreferences().lectureAudioInputSource, AudioInputSource::microphone);
    speech->audits.back().resolve(grantedAudit());
    ASSERT_EQ(speech->starts.size(), 2u);
    EXPECT_EQ(speech->stops, stops + 1);
    EXPECT_EQ(speech->starts.back()->source, AudioInputSource::microphone);
    speech->starts.back()->succeed();
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已切换到麦克风"));
    EXPECT_TRUE(model.isSessionPaused()); // a restart does not resume
    settleRefreshes(grantedAudit(), Status::installed);

    // The same source again does nothing.
    const size_t audits = speech->audits.size();
    model.selectLectureAudioInputSource(AudioInputSource::microphone);
    runLaterTurns();
    EXPECT_EQ(speech->audits.size(), audits);

    // Another mode's source is only stored.
    model.selectPreAudioInputSource(AudioInputSource::microphone);
    runLaterTurns();
    EXPECT_EQ(speech->audits.size(), audits);
    EXPECT_EQ(model.state().session.preSessionAudioInputSource, AudioInputSource::microphone);
}

// The microphone chosen mid-lecture but missing: no capture starts, the
// sheet asks for it and the overlay's status line says it is missing.
TEST_F(SessionTest, AMissingMicrophoneChosenMidLectureIsNamedInTheStatusLine)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    ASSERT_EQ(speech->starts.size(), 1u);

    model.selectLectureAudioInputSource(AudioInputSource::microphone);
    PermissionAudit missing = auditWithout(PermissionKind::microphone);
    // As on Linux, where nothing stands between the user and a grant.
    missing.permissionPromptSupported = true;
    speech->audits.back().resolve(missing);
    EXPECT_EQ(speech->starts.size(), 1u);
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.runtimeStatusText(), missing.summary(AudioInputSource::microphone));
    EXPECT_TRUE(model.runtimeStatusText().contains(QStringLiteral("麦克风"))) << model.runtimeStatusText().toStdString();
    EXPECT_TRUE(model.isSessionRunning());
}

// Outside lectures a capture restart commits nothing; the restarted
// recogniser's first text, longer than the old one, starts over instead of
// keeping the old text's stable words as its own.
TEST_F(SessionTest, ARestartedRecognisersFirstTextStartsOverWhateverItsLength)
{
    for (AppMode mode : {AppMode::interview, AppMode::drama}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppViewModel& model = startSignedIn(mode);
        beginSession(model);
        if (model.isSessionPaused())
            model.toggleSessionPause();
        sendTranscript(QStringLiteral("could you tell me about"));
        sendTranscript(QStringLiteral("could you tell me about your last project"));
        ASSERT_EQ(model.stableTranscriptText(), QStringLiteral("could you tell me"));

        model.restartActiveCapture(mode, CaptureRestartReason::inputSourceChanged);
        speech->audits.back().resolve(grantedAudit());
        speech->starts.back()->succeed();
        EXPECT_TRUE(model.history().empty());

        const QString first = QStringLiteral("and what did you learn from the hardest part of it");
        sendTranscript(first);
        EXPECT_EQ(model.transcript(), first);
        EXPECT_EQ(model.stableTranscriptText(), QString());
        EXPECT_EQ(model.volatileTranscriptText(), first);
        EXPECT_EQ(model.state().transcriptPipeline.committedModelTranscriptText, QString());
        EXPECT_TRUE(model.history().empty());
        model.stopSession();
    }
}

TEST_F(SessionTest, ARestartFailureKeepsTheSessionWithoutCapture)
{
    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    model.selectInterviewAudioInputSource(AudioInputSource::microphone);
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->fail(QStringLiteral("音频引擎启动失败"));

    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), QStringLiteral("音频引擎启动失败"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("切换音源失败"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::error);
}

TEST_F(SessionTest, ARestartOutlivedByTheSessionTurnsTheMicrophoneOffAgain)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    model.restartActiveCapture(AppMode::lecture, CaptureRestartReason::sourceLanguageChanged);
    speech->audits.back().resolve(grantedAudit());
    model.stopSession();
    speech->starts.back()->succeed();
    EXPECT_FALSE(speech->capturing);

    // Stopped during the audit: the recogniser is not started at all.
    beginSession(model);
    const size_t starts = speech->starts.size();
    model.restartActiveCapture(AppMode::lecture, CaptureRestartReason::sourceLanguageChanged);
    model.stopSession();
    speech->audits.back().resolve(grantedAudit());
    EXPECT_EQ(speech->starts.size(), starts);
}

// --- Microphone watchdog ---

// A microphone whose capture delivered sound and then stalls, with nothing
// recognised. A capture that has delivered nothing yet is still starting:
// no time counts before its sound comes.
TEST_F(SessionTest, TheWatchdogReconnectsOnceThenGivesUp)
{
    AppViewModel& model = startSignedIn(AppMode::lecture, AudioInputSource::microphone);
    beginSession(model);
    model.toggleSessionPause(); // first start: the watchdog arms

    scheduler->advance(30s);
    EXPECT_EQ(speech->starts.size(), 1u) << "a capture still starting was reconnected";
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    speech->capturedSeconds = 0.1;
    scheduler->advance(5s);
    EXPECT_EQ(speech->starts.size(), 1u);
    scheduler->advance(7s);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("检测到麦克风长时间无识别，正在重连"));
    speech->audits.back().resolve(grantedAudit());
    ASSERT_EQ(speech->starts.size(), 2u);
    EXPECT_FALSE(speech->starts.front()->restart);
    EXPECT_TRUE(speech->starts.back()->restart) << "what the microphone sent before goes on";
    speech->starts.back()->succeed();
    runLaterTurns();

    speech->capturedSeconds = 0.1;
    scheduler->advance(14s);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("暂未检测到可识别的麦克风输入"));
    scheduler->advance(30s);
    EXPECT_EQ(speech->starts.size(), 2u);
    EXPECT_TRUE(model.isSessionRunning());
    const size_t audits = speech->audits.size();

    // A resume arms it afresh, with its one reconnect attempt back.
    model.toggleSessionPause();
    model.toggleSessionPause();
    scheduler->advance(6s);
    EXPECT_EQ(speech->audits.size(), audits);
    scheduler->advance(1s);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("检测到麦克风长时间无识别，正在重连"));
    speech->audits.back().resolve(grantedAudit());
    ASSERT_EQ(speech->starts.size(), 3u);
    speech->starts.back()->succeed();

    // Speech keeps it quiet.
    model.toggleSessionPause();
    model.toggleSessionPause();
    scheduler->advance(3s);
    sendTranscript(QStringLiteral("hello"));
    scheduler->advance(20s);
    EXPECT_EQ(speech->starts.size(), 3u);
}

// A quiet room still sends sound: restarting capture then would only lose
// the first words of whoever speaks next.
TEST_F(SessionTest, SoundThatKeepsArrivingIsSilenceNotAStall)
{
    AppViewModel& model = startSignedIn(AppMode::lecture, AudioInputSource::microphone);
    beginSession(model);
    model.toggleSessionPause(); // first start: the watchdog arms
    const size_t audits = speech->audits.size();
    for (int second = 1; second <= 30; ++second) {
        speech->capturedSeconds = second;
        scheduler->advance(1s);
    }
    EXPECT_EQ(speech->audits.size(), audits);
    EXPECT_EQ(speech->starts.size(), 1u);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("继续麦克风收音并翻译"));

    // The sound stops coming: the microphone stalled, and is reconnected.
    scheduler->advance(14s);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("检测到麦克风长时间无识别，正在重连"));
    ASSERT_EQ(speech->audits.size(), audits + 1);
}

// --- Stop, archive and save ---

TEST_F(SessionTest, NothingToKeepEndsAtOnceAndResetsTheDefenceSource)
{
    AppViewModel& model = startSignedIn(AppMode::pre);
    beginSession(model);
    model.selectPreAudioInputSource(AudioInputSource::microphone);
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->succeed();

    model.requestStopSession();
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_TRUE(model.recentHistorySessions().empty());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已停止辅助"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::ready);
    EXPECT_EQ(model.transcript(), waitingQuestionPlaceholder(AppMode::pre));
    EXPECT_EQ(model.currentAudioInputSource(), AudioInputSource::systemAudio);
    EXPECT_FALSE(speech->capturing);
    EXPECT_EQ(overlay->hides, 1);
    EXPECT_EQ(window.restored, 1);
}

TEST_F(SessionTest, EndingWithoutSavingArchivesTheTurnsWithQuestionsOrAnswers)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    model.setHistory({turn(QStringLiteral("q1"), QStringLiteral("a1")), turn(QString(), QStringLiteral(" "), QStringLiteral("only a translation"))});

    model.requestStopSession();
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_TRUE(model.isSessionRunning());
    model.finishStopSession(false);

    EXPECT_FALSE(model.isSessionRunning());
    ASSERT_EQ(model.recentHistorySessions().size(), 1u);
    const RecentHistorySession& archived = model.recentHistorySessions().front();
    EXPECT_EQ(archived.mode, AppMode::lecture);
    EXPECT_EQ(archived.accountScope, QStringLiteral("me@example.com"));
    ASSERT_EQ(archived.turns.size(), 1u);
    EXPECT_EQ(archived.turns[0].question, QStringLiteral("q1"));
    EXPECT_TRUE(historyFiles().isEmpty());
}

TEST_F(SessionTest, SavingWritesTheHistoryFileAndEnds)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    model.updatePreferences([this](AppPreferences& p) { p.historySaveFolderPath = QStringLiteral("  ") + historyFolder(); });
    beginSession(model);
    model.setHistory({turn(QStringLiteral("Qu'est-ce que c'est ?"), QString(), QStringLiteral("这是什么？"))});

    model.finishStopSession(true);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("历史已保存并结束辅助"));
    EXPECT_FALSE(model.errorText().has_value());
    const QStringList files = historyFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(HistoryDocument::isManagedFileName(files[0]));
    const QString text = QString::fromUtf8(readFile(historyFolder() + QLatin1Char('/') + files[0]));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quillorbit 历史记录\n模式：听课模式\n导出时间：")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nQu'est-ce que c'est ?\n这是什么？\n")));
}

// A folder the system refuses: the user reads why in Chinese, the system's
// own words (the path, its error) go to the log.
TEST_F(SessionTest, AFolderTheSystemRefusesIsExplainedInChinese)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    const QString notAFolder = root() + QStringLiteral("/notes.txt");
    {
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = notAFolder + QStringLiteral("/history"); });
    beginSession(model);
    model.setHistory({turn(QStringLiteral("q"), QStringLiteral("a"))});
    const qint64 logStart = runtimeLogSize();

    model.finishStopSession(true);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), QStringLiteral("保存历史失败：所选路径不是文件夹"));
    const QStringList logged = runtimeLogLinesSince(logStart, QStringLiteral("session"));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString& line) {
        return line.contains(QStringLiteral("history save failed")) && line.contains(notAFolder);
    })) << logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionTest, AFailedSaveKeepsTheSessionAndARetryDoesNotDuplicateTheHistory)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    model.setHistory({turn(QStringLiteral("q"), QStringLiteral("a"))});

    model.finishStopSession(true); // no folder, and the picker is cancelled
    EXPECT_EQ(folders->messages, std::vector<QString>{QStringLiteral("先选择一个保存历史记录的文件夹")});
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), QStringLiteral("保存历史失败：还没有选择历史保存位置"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请重新选择保存位置后再试"));
    ASSERT_EQ(model.recentHistorySessions().size(), 1u);
    const QUuid firstID = model.recentHistorySessions().front().id;

    folders->answer = historyFolder();
    model.requestStopSession();
    model.finishStopSession(true);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(storedPreferences().historySaveFolderPath, historyFolder());
    ASSERT_EQ(model.recentHistorySessions().size(), 1u);
    EXPECT_EQ(model.recentHistorySessions().front().id, firstID);
    EXPECT_EQ(historyFiles().size(), 1);

    // The next session is a new entry.
    beginSession(model);
    model.setHistory({turn(QStringLiteral("q2"), QStringLiteral("a2"))});
    model.finishStopSession(true);
    EXPECT_EQ(model.recentHistorySessions().size(), 2u);
    // Both files of the same second are kept.
    EXPECT_EQ(historyFiles().size(), 2);
}

TEST_F(SessionTest, ADraftOnScreenJoinsTheSnapshotOnce)
{
    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    model.toggleSessionPause();
    const ConversationTurn recorded = turn(QStringLiteral("Why this job?"), QStringLiteral("Because."));
    model.setHistory({recorded});
    model.setTranscript(QStringLiteral("Why this job?"));
    model.setShortAnswer(QStringLiteral("Because."));

    std::vector<ConversationTurn> snapshot = model.currentSessionHistorySnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_NE(snapshot[0].id, recorded.id);

    model.setTranscript(QStringLiteral("And your strengths?"));
    model.setShortAnswer(QString());
    snapshot = model.currentSessionHistorySnapshot();
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[1].question, QStringLiteral("And your strengths?"));
}

TEST_F(SessionTest, ATranslationThatOnlyClosesTheQuestionAddsNoTurnToTheSnapshot)
{
    // The answer started on the translation of the open question; the
    // recogniser's final result then closed it, and its translation only adds
    // the question mark. The recorded turn on screen is still one turn.
    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    model.toggleSessionPause();
    const ConversationTurn recorded = turn(QStringLiteral("Why do you want to work for our company?"),
                                           QStringLiteral("Because."),
                                           QStringLiteral("Por qué quieres obra para nuestra empresa?"));
    model.setHistory({recorded});
    TranscriptPipelineState& pipeline = model.state().transcriptPipeline;
    pipeline.consumedQuestionTranscriptText = QStringLiteral("Why do you want to work for our company");
    pipeline.consumedQuestionTranslationText = QStringLiteral("Por qué quieres obra para nuestra empresa");
    model.setTranscript(recorded.question);
    model.setTranslation(recorded.translation);
    model.setShortAnswer(recorded.shortAnswer);

    const std::vector<ConversationTurn> snapshot = model.currentSessionHistorySnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].question, recorded.question);
    EXPECT_EQ(snapshot[0].translation, recorded.translation);
}

TEST_F(SessionTest, ATranslationThatCameAfterTheTurnWasRecordedAddsNoTurnToTheSnapshot)
{
    // The answer was recorded before the question's translation came; the
    // translation then showed in the draft. Still one turn, with it.
    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    model.toggleSessionPause();
    const ConversationTurn recorded =
        turn(QStringLiteral("What is your greatest strength?"), QStringLiteral("Patience."), QString());
    model.setHistory({recorded});
    model.setTranscript(recorded.question);
    model.setTranslation(QStringLiteral("¿Cuál es tu mayor fortaleza?"));
    model.setShortAnswer(recorded.shortAnswer);

    std::vector<ConversationTurn> snapshot = model.currentSessionHistorySnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].question, recorded.question);
    EXPECT_EQ(snapshot[0].translation, QStringLiteral("¿Cuál es tu mayor fortaleza?"));

    // A recorded translation that differs from the one shown is another turn.
    model.setHistory({turn(recorded.question, recorded.shortAnswer, QStringLiteral("¿Fortaleza?"))});
    snapshot = model.currentSessionHistorySnapshot();
    EXPECT_EQ(snapshot.size(), 2u);
}

// --- Mode changes ---

TEST_F(SessionTest, AModeChangeResetsTheIdleDisplayButNotARunningSession)
{
    AppViewModel& model = startSignedIn(AppMode::pre);
    model.selectPreAudioInputSource(AudioInputSource::microphone);
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
    model.handleModeChanged();
    EXPECT_EQ(model.transcript(), waitingQuestionPlaceholder(AppMode::lecture));
    EXPECT_EQ(model.answerStatusText(), translationOnlyModeDescription(AppMode::lecture));
    EXPECT_EQ(model.state().session.preSessionAudioInputSource, AudioInputSource::microphone);

    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::pre; });
    model.handleModeChanged();
    EXPECT_EQ(model.currentAudioInputSource(), AudioInputSource::systemAudio);
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("等待问题成型"));

    settleRefreshes(grantedAudit(), Status::installed);
    beginSession(model);
    model.toggleSessionPause();
    sendTranscript(QStringLiteral("question"));
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    model.handleModeChanged();
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.transcript(), QStringLiteral("question"));
}

// --- Finishing what was heard ---

// Ending a listening session stops capture at once; what the recogniser had
// heard and not yet recognised arrives, and only then the session ends (or
// asks), its history holding those words.
TEST_F(SessionTest, EndingFinishesWhatWasHeardBeforeTheSessionEnds)
{
    AppViewModel& model = listenFinishingHeard(AppMode::lecture);
    sendTranscript(QStringLiteral("The first sentence."), true);
    speech->undecodedSeconds = 6;

    model.requestStopSession();
    EXPECT_EQ(speech->finishes, 1);
    EXPECT_FALSE(speech->capturing);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_TRUE(model.isFinishingHeardSpeech());
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在识别剩余语音（最多约 17 秒），再点结束可立即结束"));
    // Nothing restarts the capture meanwhile, nor does a pause drop the words to come.
    model.toggleSessionPause();
    EXPECT_FALSE(model.isSessionPaused());

    // The queued audio's words, then the recogniser's end, on the same turn.
    SpeechTranscriptUpdate last;
    last.text = QStringLiteral("The first sentence. And the last one.");
    last.isFinal = true;
    speech->send(SpeechEvent::transcript(last));
    speech->completeFinish();
    runLaterTurns();
    translateAll();

    EXPECT_FALSE(model.isFinishingHeardSpeech());
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    model.finishStopSession(false);
    EXPECT_FALSE(model.isSessionRunning());
    ASSERT_EQ(model.recentHistorySessions().size(), 1u);
    QString kept;
    for (const ConversationTurn& turn : model.recentHistorySessions().front().turns)
        kept += turn.question;
    EXPECT_TRUE(kept.contains(QStringLiteral("And the last one."))) << kept.toStdString();
    EXPECT_EQ(speech->starts.size(), 1u);
}

// The student can always end: a second press ends at once with what shows,
// and the recogniser's late end changes nothing. With nothing to keep the
// session ends outright; with words, the dialog asks.
TEST_F(SessionTest, ASecondPressEndsAtOnceWithWhatIsShown)
{
    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "with words" : "without words");
        AppViewModel& model = vm ? *vm : startSignedIn(AppMode::interview);
        speech->finishesHeard = true;
        beginSession(model);
        model.toggleSessionPause();
        if (words)
            sendTranscript(QStringLiteral("Where were we"));
        const int stops = speech->stops;

        model.requestStopSession();
        ASSERT_TRUE(model.isFinishingHeardSpeech());
        model.requestStopSession();
        EXPECT_FALSE(model.isFinishingHeardSpeech());
        EXPECT_EQ(speech->stops, stops + (words ? 1 : 2));
        EXPECT_EQ(model.showsHistorySaveConfirmation(), words);
        EXPECT_EQ(model.isSessionRunning(), words);
        speech->completeFinish();
        runLaterTurns();
        scheduler->advance(10min);
        EXPECT_EQ(model.showsHistorySaveConfirmation(), words);
        if (words) {
            model.finishStopSession(false);
            ASSERT_FALSE(model.recentHistorySessions().empty());
            EXPECT_EQ(model.recentHistorySessions().front().turns.front().question, QStringLiteral("Where were we"));
        }
        EXPECT_FALSE(model.isSessionRunning());
    }
}

// The wait is bounded by the audio that waited: 5 s and 2 s for each of its
// seconds, then the session ends with what was recognised.
TEST_F(SessionTest, TheWaitForWhatWasHeardIsBoundedByTheAudioThatWaited)
{
    for (const double undecoded : {0.0, 10.0}) {
        SCOPED_TRACE(undecoded);
        AppViewModel& model = vm ? *vm : startSignedIn(AppMode::drama);
        speech->finishesHeard = true;
        beginSession(model);
        speech->undecodedSeconds = undecoded;
        const int stops = speech->stops;
        const auto bound = std::chrono::milliseconds(qint64((5.0 + 2.0 * undecoded) * 1000));

        model.requestStopSession();
        scheduler->advance(bound - 1ms);
        EXPECT_TRUE(model.isFinishingHeardSpeech());
        EXPECT_TRUE(model.isSessionRunning());
        scheduler->advance(1ms);
        EXPECT_FALSE(model.isFinishingHeardSpeech());
        EXPECT_FALSE(model.isSessionRunning());
        EXPECT_EQ(speech->stops, stops + 2); // the recogniser given up on, then the session's stop
    }
}

// A paused session finishes too (what was said before the pause may still
// wait); with nothing heard it then ends without asking.
TEST_F(SessionTest, APausedSessionFinishesAndWithNothingHeardEnds)
{
    AppViewModel& model = startSignedIn(AppMode::lecture);
    speech->finishesHeard = true;
    beginSession(model);
    model.requestStopSession();
    EXPECT_EQ(speech->finishes, 1);
    speech->completeFinish();
    runLaterTurns();
    scheduler->advance(1s);
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_FALSE(model.isSessionRunning());
}

// The end declined after the recogniser finished: the session listens again.
TEST_F(SessionTest, DecliningTheEndListensAgain)
{
    AppViewModel& model = listenFinishingHeard(AppMode::interview);
    sendTranscript(QStringLiteral("Hello there"));
    model.requestStopSession();
    speech->completeFinish();
    runLaterTurns();
    translateAll();
    ASSERT_TRUE(model.showsHistorySaveConfirmation());

    model.setShowsHistorySaveConfirmation(false);
    model.resumeCaptureAfterEndDeclined();
    speech->audits.back().resolve(grantedAudit());
    ASSERT_EQ(speech->starts.size(), 2u);
    speech->starts.back()->succeed();
    runLaterTurns();
    EXPECT_TRUE(speech->capturing);
    EXPECT_TRUE(model.isSessionRunning());
    // Once only.
    model.resumeCaptureAfterEndDeclined();
    EXPECT_EQ(speech->starts.size(), 2u);
}

// A recogniser that falls behind says so in the status line until it caught up.
// A recogniser that falls behind says so until it caught up, as the
// session's notice; the status line is left to what it says meanwhile.
TEST_F(SessionTest, ARecogniserThatFallsBehindSaysSoUntilItCaughtUp)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    speech->capturedSeconds = 0.1;
    scheduler->advance(1s);
    ASSERT_TRUE(speech->backlogHandler);
    const QString listening = model.runtimeStatusText();
    speech->backlogHandler(true);
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("识别延迟，正在追赶"));
    EXPECT_EQ(model.runtimeStatusText(), listening);
    sendFailure(QStringLiteral("识别模型出错"));
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("识别延迟，正在追赶"));
    speech->backlogHandler(false);
    EXPECT_EQ(model.sessionNoticeText(), QString());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别错误"));
}

} // namespace

// --- The edges of a session ---

namespace {

class SessionEdgeTest : public SessionTest {
protected:
    // A lecture listening, with one committed row and live words after it.
    AppViewModel& hearLecture()
    {
        AppViewModel& model = listenFinishingHeard(AppMode::lecture);
        sendTranscript(QStringLiteral("The first sentence."), true);
        scheduler->advance(1s);
        sendTranscript(QStringLiteral("The first sentence. And the words after"));
        return model;
    }
    std::vector<RecentHistorySession> kept() const
    {
        return RecentHistoryStore(paths()).load(vm->currentAccountScope());
    }
    static QString questions(const RecentHistorySession& session)
    {
        QStringList texts;
        for (const ConversationTurn& turn : session.turns)
            texts << turn.question;
        return texts.join(u' ');
    }
    // The sentences of the one session the recent history holds; empty,
    // and a failure, when it holds another number.
    QString keptSentences() const
    {
        const std::vector<RecentHistorySession> sessions = kept();
        EXPECT_EQ(sessions.size(), 1u);
        return sessions.size() == 1 ? questions(sessions.front()) : QString();
    }
    // The next case of a table starts without a view model or a recent history.
    void startAfresh()
    {
        vm.reset();
        QFile::remove(RecentHistoryStore(paths()).filePath());
    }
    // A session of `mode` listening on `source`, its capture delivering
    // sound, its recogniser finishing what it heard at the end.
    AppViewModel& listenWithSound(AppMode mode, AudioInputSource source = AudioInputSource::systemAudio)
    {
        AppViewModel& model = startSignedIn(mode, source);
        speech->finishesHeard = true;
        beginSession(model);
        if (model.isSessionPaused())
            model.toggleSessionPause();
        speech->capturedSeconds = 0.1;
        scheduler->advance(200ms);
        return model;
    }
    // "结束", the rest recognised and translated, and the dialog asking.
    void endToTheDialog(AppViewModel& model)
    {
        model.requestStopSession();
        speech->completeFinish();
        runLaterTurns();
        translateAll();
        scheduler->advance(1s);
        ASSERT_TRUE(model.showsHistorySaveConfirmation());
    }
    void sendRanged(const QString& text, bool isFinal, double start, double duration)
    {
        speech->send(SpeechEvent::transcript({text, isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start, duration}));
        runLaterTurns();
    }
    QString savedHistoryText() const
    {
        const QStringList files = historyFiles();
        if (files.size() != 1)
            return QStringLiteral("files: ") + files.join(u',');
        QFile file(historyFolder() + u'/' + files.front());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

// A quit keeps the running session in the recent history, whatever it was
// doing, with what was recognised so far: listening, paused, behind,
// finishing what was heard, or asking how to end. Nothing heard, nothing
// kept. Kept, it hears and recognises nothing more: capture stops and what
// waits for the recogniser is dropped, before the disk is written to (the
// mark of a clean end, the recent history).
TEST_F(SessionEdgeTest, AQuitKeepsTheRunningSessionInEveryState)
{
    const std::vector<std::pair<const char*, std::function<void(AppViewModel&)>>> states = {
        {"listening", [](AppViewModel&) {}},
        {"paused", [](AppViewModel& model) { model.toggleSessionPause(); }},
        {"behind", [this](AppViewModel&) { speech->backlogHandler(true); }},
        {"finishing", [](AppViewModel& model) { model.requestStopSession(); }},
        {"asking", [this](AppViewModel& model) { endToTheDialog(model); }},
    };
    for (const auto& [name, arrange] : states) {
        SCOPED_TRACE(name);
        AppViewModel& model = hearLecture();
        arrange(model);
        ASSERT_TRUE(model.isSessionRunning());
        const int stops = speech->stopsAtQuit;
        bool writtenAtStop = true;
        speech->onStopAtQuit = [&] {
            writtenAtStop = QFile::exists(RecentHistoryStore(paths()).filePath()) || !gracefulMarks.empty();
        };
        Q_EMIT lifecycle->willTerminate();
        const std::vector<RecentHistorySession> sessions = kept();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(questions(sessions.front()), QStringLiteral("The first sentence. And the words after"));
        EXPECT_EQ(gracefulMarks.size(), 1u);
        EXPECT_EQ(speech->stopsAtQuit, stops + 1) << "the recogniser goes on after the quit";
        EXPECT_FALSE(writtenAtStop) << "the microphone waited for the disk";
        EXPECT_FALSE(speech->capturing);
        EXPECT_FALSE(speech->pendingFinish) << "a finish still decodes after the quit";
        speech->onStopAtQuit = nullptr;
        vm.reset();
        gracefulMarks.clear();
        QFile::remove(RecentHistoryStore(paths()).filePath());
    }

    AppViewModel& model = startSignedIn(AppMode::interview);
    beginSession(model);
    Q_EMIT lifecycle->willTerminate();
    EXPECT_TRUE(kept().empty());
    EXPECT_FALSE(speech->capturing);
}

// Every mode but drama opens paused: the recogniser takes nothing before
// "开始". A pause drops only what is said from then on: the recogniser's
// late words for what was said before it are kept, committed at the resume,
// and a pause during which nothing arrives changes nothing.
TEST_F(SessionEdgeTest, SpeechBeforeAPauseIsKeptAndThePauseReachesTheRecogniser)
{
    {
        AppViewModel& drama = startSignedIn(AppMode::drama);
        beginSession(drama);
        EXPECT_FALSE(speech->capturePaused);
        vm.reset();
    }
    AppViewModel& model = startSignedIn(AppMode::lecture);
    beginSession(model);
    EXPECT_TRUE(speech->capturePaused) << "nothing is heard before the first start";
    model.toggleSessionPause();
    EXPECT_FALSE(speech->capturePaused);
    sendTranscript(QStringLiteral("Said before the pause"));

    model.toggleSessionPause();
    EXPECT_TRUE(speech->capturePaused);
    // The recogniser behind: its final for the words before the pause comes now.
    sendTranscript(QStringLiteral("Said before the pause and kept."), true);
    scheduler->advance(5s);
    EXPECT_EQ(model.transcript(), QStringLiteral("Said before the pause and kept."));
    EXPECT_TRUE(model.history().empty()) << "the commit waits for the resume";

    model.toggleSessionPause();
    EXPECT_FALSE(speech->capturePaused);
    scheduler->advance(1s);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history().front().question, QStringLiteral("Said before the pause and kept."));
}

// "结束" while paused finishes what was said before the pause, as an
// unpaused end does: its words are committed and translated first.
TEST_F(SessionEdgeTest, EndingWhilePausedFinishesWhatWasSaidBefore)
{
    AppViewModel& model = listenFinishingHeard(AppMode::lecture);
    sendTranscript(QStringLiteral("The talk goes on"));
    model.toggleSessionPause();
    speech->undecodedSeconds = 20;

    model.requestStopSession();
    EXPECT_EQ(speech->finishes, 1);
    EXPECT_TRUE(model.isFinishingHeardSpeech());
    sendTranscript(QStringLiteral("The talk goes on to its end."), true);
    speech->completeFinish();
    runLaterTurns();
    EXPECT_FALSE(model.showsHistorySaveConfirmation()) << "its translation is on its way";
    translateAll();
    scheduler->advance(1s);
    ASSERT_TRUE(model.showsHistorySaveConfirmation());
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history().front().translation, QStringLiteral("T: The talk goes on to its end."));
}

// Once "结束" is pressed no capture opens again for the session: not a
// restart waiting for its audit, nor one whose recogniser is starting (it
// finishes what it was handed instead), nor a retry or a held-back recovery
// due later. Declining the end listens again, once.
TEST_F(SessionEdgeTest, NoCaptureOpensAfterTheEnd)
{
    const QString serverGone = QStringLiteral("系统声音服务不可用");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> afterEnd;
        bool finishes; // capture ran, or a start under way finishes what it was handed
    };
    const std::vector<Case> cases = {
        {"restart waiting for its audit",
         [&] {
             sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
         },
         [&] { speech->audits.back().resolve(grantedAudit()); }, true},
        {"restart whose recogniser is starting",
         [&] {
             sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
             speech->audits.back().resolve(grantedAudit());
         },
         [&] { speech->starts.back()->succeed(); }, true},
        {"retry due after a failed restart",
         [&] {
             sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
             speech->audits.back().resolve(grantedAudit());
             speech->starts.back()->fail(serverGone, {}, AudioFailureReason::soundServerUnavailable);
             runLaterTurns();
         },
         [] {}, false},
        {"recovery held back by the cooldown",
         [&] {
             sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
             speech->audits.back().resolve(grantedAudit());
             speech->starts.back()->succeed();
             runLaterTurns();
             sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
         },
         [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = listenFinishingHeard(AppMode::interview);
        sendTranscript(QStringLiteral("Where were we"));
        c.arrange();
        const size_t starts = speech->starts.size();

        model.requestStopSession();
        c.afterEnd();
        runLaterTurns();
        scheduler->advance(20s);
        runLaterTurns();
        EXPECT_FALSE(speech->capturing);
        EXPECT_EQ(speech->starts.size(), starts) << "a capture started after the end";
        EXPECT_NE(model.runtimeStatusText(), QStringLiteral("已切换到系统内录"));
        EXPECT_EQ(speech->finishes, c.finishes ? 1 : 0);
        EXPECT_TRUE(model.showsHistorySaveConfirmation()) << "the end was asked, at once or at its bound";

        // Declined: listening again, once.
        model.setShowsHistorySaveConfirmation(false);
        model.resumeCaptureAfterEndDeclined();
        speech->audits.back().resolve(grantedAudit());
        ASSERT_EQ(speech->starts.size(), starts + 1);
        speech->starts.back()->succeed();
        runLaterTurns();
        EXPECT_TRUE(speech->capturing);
        vm.reset();
    }
}

// While the recogniser finishes what was heard, or catches up, every mode's
// overlay says so for as long as it lasts: the notice is the session's
// state, not the status line the transcript updates keep rewriting. The
// wait is bounded, and the bound is said.
TEST_F(SessionEdgeTest, TheNoticeLastsAsLongAsTheFinishOrTheCatchUp)
{
    AppViewModel& model = startSignedIn(AppMode::interview);
    speech->finishesHeard = true;
    beginSession(model);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::paused);
    model.toggleSessionPause();
    EXPECT_EQ(model.sessionActivity(), SessionActivity::starting) << "no sound from the capture yet";
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    speech->capturedSeconds = 0.1;
    scheduler->advance(1s);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::listening);
    EXPECT_EQ(model.sessionNoticeText(), QString());

    speech->backlogHandler(true);
    sendTranscript(QStringLiteral("Words come late"));
    sendTranscript(QStringLiteral("Words come late."), true);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::behind);
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("识别延迟，正在追赶"));
    speech->backlogHandler(false);
    EXPECT_EQ(model.sessionNoticeText(), QString());

    speech->undecodedSeconds = 100;
    model.requestStopSession();
    const QString finishing = QStringLiteral("正在识别剩余语音（最多约 60 秒），再点结束可立即结束");
    EXPECT_EQ(model.sessionNoticeText(), finishing);
    sendTranscript(QStringLiteral("More words"));
    speech->backlogHandler(true);
    EXPECT_EQ(model.sessionNoticeText(), finishing);
    scheduler->advance(59s);
    EXPECT_EQ(model.sessionNoticeText(), finishing);

    // The bound: the end comes with what was recognised, and says what was not.
    speech->undecodedSeconds = 12.3;
    scheduler->advance(1s);
    EXPECT_FALSE(model.isFinishingHeardSpeech());
    EXPECT_EQ(model.sessionNoticeText(), QString());
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_EQ(model.sessionEndNote(), QStringLiteral("最后约 12 秒未能识别"));
}

// A recogniser failure while it finishes ends the finish at once with what
// was recognised, says so in the end dialog, and restarts nothing.
TEST_F(SessionEdgeTest, AFailureWhileFinishingEndsItAtOnceAndSaysSo)
{
    AppViewModel& model = listenFinishingHeard(AppMode::interview);
    sendTranscript(QStringLiteral("Where were we"));
    speech->undecodedSeconds = 8;
    model.requestStopSession();
    const size_t starts = speech->starts.size();

    sendFailure(QStringLiteral("本地识别引擎处理音频失败"));
    EXPECT_FALSE(model.isFinishingHeardSpeech());
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_EQ(model.sessionEndNote(), QStringLiteral("识别出错（本地识别引擎处理音频失败），最后约 8 秒未能识别"));
    EXPECT_EQ(speech->starts.size(), starts);
    scheduler->advance(10min);
    EXPECT_EQ(speech->starts.size(), starts);
    model.finishStopSession(false);
    ASSERT_EQ(model.recentHistorySessions().size(), 1u);
    EXPECT_EQ(model.recentHistorySessions().front().turns.front().question, QStringLiteral("Where were we"));
}

// The end asks how to end once the last sentence is committed and
// translated; a translation the bound cuts off is said in the file as one
// that did not come in time, not as one never asked for.
TEST_F(SessionEdgeTest, TheEndWaitsForTheLastTranslationWithinItsBound)
{
    for (const bool translated : {true, false}) {
        SCOPED_TRACE(translated ? "translated in time" : "cut off by the bound");
        AppViewModel& model = hearLecture();
        folders->answer = historyFolder();
        translateAll();
        model.requestStopSession();
        sendTranscript(QStringLiteral("The first sentence. And the words after that."), true);
        speech->completeFinish();
        runLaterTurns();
        ASSERT_TRUE(model.isFinishingHeardSpeech());
        ASSERT_TRUE(model.pendingLocalTranslationRequest());
        if (translated)
            translateAll();
        scheduler->advance(6s);
        ASSERT_TRUE(model.showsHistorySaveConfirmation());
        model.finishStopSession(true);
        const QStringList files = historyFiles();
        ASSERT_EQ(files.size(), 1);
        QFile file(historyFolder() + u'/' + files.front());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("And the words after that.")));
        EXPECT_EQ(text.contains(QStringLiteral("T: And the words after that.")), translated) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("翻译未及完成")), !translated) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("未生成翻译"))) << text.toStdString();
        QDir(historyFolder()).removeRecursively();
        vm.reset();
    }
}

// The starting notice lasts until capture delivers sound, and gives way to a
// failure's status: a capture that broke is not starting.
TEST_F(SessionEdgeTest, TheStartingNoticeLastsUntilSoundComesOrCaptureFails)
{
    AppViewModel& model = startSignedIn(AppMode::drama);
    beginSession(model);
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    scheduler->advance(5s);
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    sendFailure(QStringLiteral("音频输入已中断"), {}, AudioFailureReason::soundServerUnavailable);
    EXPECT_EQ(model.sessionNoticeText(), QString());
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->fail(QStringLiteral("无法连接系统声音服务"), {}, AudioFailureReason::soundServerUnavailable);
    runLaterTurns();
    scheduler->advance(300ms);
    EXPECT_EQ(model.sessionNoticeText(), QString());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("系统声音服务不可用，正在重连"));
    // Back: starting until its sound comes.
    scheduler->advance(1s);
    speech->audits.back().resolve(grantedAudit());
    speech->starts.back()->succeed();
    runLaterTurns();
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    speech->capturedSeconds = 0.02;
    scheduler->advance(200ms);
    EXPECT_EQ(model.sessionNoticeText(), QString());
}

// "取消" restarts capture, which a loaded machine takes long over: until its
// sound comes the session says it is starting, no watchdog counts that time
// (it would start capture over from scratch), and the first sentence said
// once it listens is kept with what came before.
TEST_F(SessionEdgeTest, DecliningTheEndStartsAgainUntilSoundComesAndKeepsWhatFollows)
{
    AppViewModel& model = listenWithSound(AppMode::lecture, AudioInputSource::microphone);
    sendTranscript(QStringLiteral("The first sentence."), true);
    translateAll();
    endToTheDialog(model);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::asking);
    const size_t audits = speech->audits.size();

    model.setShowsHistorySaveConfirmation(false);
    model.resumeCaptureAfterEndDeclined();
    EXPECT_EQ(model.sessionActivity(), SessionActivity::starting);
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    EXPECT_NE(model.runtimeStatusText(), QStringLiteral("继续麦克风收音并翻译"));
    ASSERT_EQ(speech->audits.size(), audits + 1);
    scheduler->advance(40s); // the restart's audit is still out
    EXPECT_EQ(speech->audits.size(), audits + 1) << "the watchdog started capture over";
    speech->audits.back().resolve(grantedAudit());
    scheduler->advance(20s); // its recogniser still loads
    speech->starts.back()->succeed();
    runLaterTurns();
    scheduler->advance(30s); // capture open, no sound from it yet
    EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
    EXPECT_EQ(speech->audits.size(), audits + 1) << "the watchdog started capture over";
    EXPECT_NE(model.runtimeStatusText(), QStringLiteral("检测到麦克风长时间无识别，正在重连"));

    speech->capturedSeconds = 0.1;
    scheduler->advance(200ms);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::listening);
    EXPECT_EQ(model.sessionNoticeText(), QString());
    sendTranscript(QStringLiteral("Said after the cancel."), true);
    translateAll();
    endToTheDialog(model);
    model.finishStopSession(false);
    EXPECT_EQ(keptSentences(), QStringLiteral("The first sentence. Said after the cancel."));
}

// Every restart of capture while a session runs says it is starting until
// its sound comes, though the run it replaces still delivered when it began,
// and also when a pause and a resume come while it restarts.
TEST_F(SessionEdgeTest, EveryRestartSaysItStartsUntilItsSoundComes)
{
    const std::vector<std::pair<const char*, bool>> cases = {{"source changed", false}, {"paused and resumed meanwhile", true}};
    for (const auto& [name, pauses] : cases) {
        SCOPED_TRACE(name);
        AppViewModel& model = listenWithSound(AppMode::lecture);
        ASSERT_EQ(model.sessionActivity(), SessionActivity::listening);
        model.selectLectureAudioInputSource(AudioInputSource::microphone);
        EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
        if (pauses) {
            model.toggleSessionPause();
            EXPECT_EQ(model.sessionActivity(), SessionActivity::paused);
            model.toggleSessionPause();
        }
        scheduler->advance(1s);
        EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
        // The permission refresh a new source asks for, and the restart's own audit.
        for (Deferred<PermissionAudit>& audit : speech->audits)
            if (!audit.isResolved())
                audit.resolve(grantedAudit());
        ASSERT_TRUE(speech->starts.back()->restart);
        speech->starts.back()->succeed();
        runLaterTurns();
        scheduler->advance(1s);
        EXPECT_EQ(model.sessionNoticeText(), QStringLiteral("正在启动识别…"));
        speech->capturedSeconds = 0.05;
        scheduler->advance(200ms);
        EXPECT_EQ(model.sessionNoticeText(), QString());
        vm.reset();
    }
}

// "结束" while capture restarts after the sound server went away: the
// sentence the stopped run had on screen is kept, before what the run that
// finishes the audio it was handed recognises, whether the restart's
// recogniser was opening or its start failed (the server still away).
TEST_F(SessionEdgeTest, EndingDuringARestartAfterAnOutageKeepsTheSentenceOnScreen)
{
    const QString serverGone = QStringLiteral("系统声音服务不可用");
    for (const bool startFails : {false, true}) {
        SCOPED_TRACE(startFails ? "its start failed" : "its recogniser opening");
        AppViewModel& model = listenWithSound(AppMode::lecture);
        sendRanged(QStringLiteral("The meeting stays"), false, 0.5, 1.5);
        sendFailure(serverGone, {}, AudioFailureReason::soundServerUnavailable);
        speech->audits.back().resolve(grantedAudit());
        if (startFails) {
            speech->starts.back()->fail(serverGone, {}, AudioFailureReason::soundServerUnavailable);
            runLaterTurns();
            EXPECT_TRUE(model.history().empty()) << "a failed restart leaves the live sentence live";
            speech->undecodedSeconds = 3; // what the stopped run handed over
        }
        model.requestStopSession();
        ASSERT_TRUE(model.isFinishingHeardSpeech());
        if (!startFails) {
            speech->starts.back()->succeed();
            runLaterTurns();
        }
        EXPECT_FALSE(speech->capturing);
        sendRanged(QStringLiteral("Then the next sentence."), true, 4.0, 1.5);
        speech->completeFinish();
        runLaterTurns();
        translateAll();
        scheduler->advance(1s);
        ASSERT_TRUE(model.showsHistorySaveConfirmation());
        model.finishStopSession(false);
        EXPECT_EQ(keptSentences(), QStringLiteral("The meeting stays Then the next sentence."));
        startAfresh();
    }
}

// A drama session whose translator is starved, ended at the bound: every
// line the bar showed is kept, those without a translation said as cut off
// by the end, and the dialog asks with what was not recognised. A line that
// left the recogniser's window is kept in its place too.
TEST_F(SessionEdgeTest, ADramaSessionEndedAtTheBoundKeepsEveryLineItShowed)
{
    AppViewModel& model = listenWithSound(AppMode::drama);
    folders->answer = historyFolder();
    sendRanged(QStringLiteral("The first line we saw."), true, 0, 2);
    sendRanged(QStringLiteral("A line much later."), true, 200, 2);
    sendRanged(QStringLiteral("The last words"), false, 203, 1);
    scheduler->advance(1s);
    ASSERT_TRUE(model.pendingLocalTranslationRequest()) << "a translation is under way and never comes";
    speech->undecodedSeconds = 30;

    model.requestStopSession();
    scheduler->advance(60s);
    EXPECT_FALSE(model.isFinishingHeardSpeech());
    ASSERT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_EQ(model.sessionEndNote(), QStringLiteral("最后约 30 秒未能识别"));
    model.finishStopSession(true);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(keptSentences(), QStringLiteral("The first line we saw. A line much later. The last words"));
    const QString text = savedHistoryText();
    // Two rows: the line that left the window, and the rest at subtitle size.
    EXPECT_EQ(text.count(QStringLiteral("翻译未及完成")), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("未生成翻译"))) << text.toStdString();
}

// A translation asked for before its words left the window, and come after:
// the line is kept once, with it.
TEST_F(SessionEdgeTest, ADramaLineThatLeftTheWindowIsKeptOnceWithItsLateTranslation)
{
    AppViewModel& model = listenWithSound(AppMode::drama);
    sendRanged(QStringLiteral("The first line we saw."), true, 0, 2);
    scheduler->advance(1s);
    const std::optional<LocalTranslationRequest> first = model.pendingLocalTranslationRequest();
    ASSERT_TRUE(first);
    sendRanged(QStringLiteral("A line much later."), true, 200, 2);
    model.completeLocalTranslation(first->id, QStringLiteral("T: The first line we saw."));
    runLaterTurns();
    translateAll();
    Q_EMIT lifecycle->willTerminate();
    const std::vector<RecentHistorySession> sessions = kept();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(questions(sessions.front()), QStringLiteral("The first line we saw. A line much later."));
    EXPECT_EQ(sessions.front().turns.front().translation, QStringLiteral("T: The first line we saw."));
}

// Signing out ends the session as "不保存直接结束" does, and says what
// its end could not recognise, as the end dialog would: what still waited
// while it finished or fell behind, or what the end found at its bound.
TEST_F(SessionEdgeTest, SigningOutSaysWhatWasNotRecognised)
{
    struct Case {
        const char* name;
        std::function<void(AppViewModel&)> arrange;
        std::optional<QString> error;
    };
    const std::vector<Case> cases = {
        {"finishing what was heard",
         [this](AppViewModel& model) {
             speech->undecodedSeconds = 45.9;
             model.requestStopSession();
         },
         QStringLiteral("最后约 46 秒未能识别")},
        {"asking after the bound",
         [this](AppViewModel& model) {
             speech->undecodedSeconds = 12;
             model.requestStopSession();
             scheduler->advance(60s);
             ASSERT_TRUE(model.showsHistorySaveConfirmation());
         },
         QStringLiteral("最后约 12 秒未能识别")},
        {"behind",
         [this](AppViewModel&) {
             speech->backlogHandler(true);
             speech->undecodedSeconds = 20;
         },
         QStringLiteral("最后约 20 秒未能识别")},
        {"listening", [](AppViewModel&) {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = listenWithSound(AppMode::interview);
        sendTranscript(QStringLiteral("Where were we"));
        c.arrange(model);
        model.signOut();
        EXPECT_FALSE(model.isSessionRunning());
        EXPECT_EQ(model.errorText(), c.error);
        EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请重新登录"));
        EXPECT_EQ(keptSentences(), QStringLiteral("Where were we"));
        startAfresh();
    }
}

// An answer the session's end cut short (a quit while it streams) or that
// broke off is kept as its panel shows it: what arrived, then why it
// stopped, never as a whole answer.
TEST_F(SessionEdgeTest, AnAnswerCutShortIsKeptAsCutShort)
{
    struct Case {
        const char* name;
        std::function<void(FakeAnswerStream&)> cut;
        QString note;
    };
    const std::vector<Case> cases = {
        {"streaming at the quit", [](FakeAnswerStream&) {}, QStringLiteral("回答生成失败：会话结束时回答尚未完成")},
        {"broken off by the server",
         [this](FakeAnswerStream& stream) {
             stream.fail(LLMProviderError::requestFailed(QStringLiteral("HTTP 502")));
             runLaterTurns();
         },
         {}},
        {"complete", [this](FakeAnswerStream& stream) {
             stream.send(LLMAnswerStreamEvent::completed(QStringLiteral("1. 背景 2. 依据")));
             stream.finish();
             runLaterTurns();
         }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = listenWithSound(AppMode::interview);
        const QString question = QStringLiteral("What does your thesis rest on?");
        sendTranscript(question, true);
        model.startStreamingAnswer(question, QString(), QuestionReadinessTrigger::final, std::nullopt);
        runLaterTurns();
        ASSERT_FALSE(llmProviders.empty());
        FakeAnswerStream& stream = *llmProviders.back()->streams.back();
        stream.send(LLMAnswerStreamEvent::started());
        stream.send(LLMAnswerStreamEvent::delta(QStringLiteral("1. 背景 2. 依据")));
        runLaterTurns();
        c.cut(stream);
        const QString note = QString(c.note).isEmpty() && model.answerFailureText() ? *model.answerFailureText() : c.note;
        Q_EMIT lifecycle->willTerminate();
        const std::vector<RecentHistorySession> sessions = kept();
        ASSERT_EQ(sessions.size(), 1u);
        ASSERT_FALSE(sessions.front().turns.empty());
        const QString answer = sessions.front().turns.back().shortAnswer;
        EXPECT_EQ(answer, note.isEmpty() ? QStringLiteral("1. 背景 2. 依据") : QStringLiteral("1. 背景 2. 依据\n") + note)
            << answer.toStdString();
        startAfresh();
        llmProviders.clear();
    }
}

// Once capture has stopped for the end, the session asks how to end, or is
// ending (a failed save read before it asks again): "结束" asks again with
// what was not recognised still said, a pause and a late failure change
// nothing, and no capture opens.
TEST_F(SessionEdgeTest, AskingAndEndingKeepCaptureStoppedAndTheNote)
{
    AppViewModel& model = listenWithSound(AppMode::interview);
    sendTranscript(QStringLiteral("Where were we"));
    speech->undecodedSeconds = 12;
    model.requestStopSession();
    scheduler->advance(60s);
    ASSERT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_EQ(model.sessionActivity(), SessionActivity::asking);
    const size_t starts = speech->starts.size();
    const size_t audits = speech->audits.size();

    model.requestStopSession();
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    EXPECT_EQ(model.sessionEndNote(), QStringLiteral("最后约 12 秒未能识别"));
    model.toggleSessionPause();
    EXPECT_FALSE(model.isSessionPaused());
    const QString status = model.runtimeStatusText();
    sendFailure(QStringLiteral("音频输入已中断"), {}, AudioFailureReason::soundServerUnavailable);
    EXPECT_EQ(model.runtimeStatusText(), status);
    EXPECT_EQ(model.sessionActivity(), SessionActivity::asking);

    // The save fails: ending, capture still stopped, until the dialog asks again.
    model.finishStopSession(true); // no folder, and the picker is cancelled
    ASSERT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.sessionActivity(), SessionActivity::ending);
    EXPECT_EQ(model.sessionNoticeText(), QString());
    model.toggleSessionPause();
    EXPECT_FALSE(model.isSessionPaused());
    scheduler->advance(30s);
    EXPECT_EQ(speech->starts.size(), starts);
    EXPECT_EQ(speech->audits.size(), audits);
    EXPECT_FALSE(speech->capturing);
    model.requestStopSession();
    EXPECT_EQ(model.sessionActivity(), SessionActivity::asking);
    EXPECT_EQ(model.sessionEndNote(), QStringLiteral("最后约 12 秒未能识别"));
}

// The lecture panel's status line names the state the session is in,
// whatever an event said beside it: a restart that succeeds while paused, a
// resume whose capture delivers nothing yet, a word of the finished run
// arriving while the end asks, a finish that failed.
TEST_F(SessionEdgeTest, TheStatusLineNamesTheSessionsState)
{
    struct Case {
        const char* label;
        std::function<void(AppViewModel&)> drive;
        SessionActivity activity;
        QString line;
    };
    // "结束", "取消": the restart's audit is out.
    const auto declineTheEnd = [this](AppViewModel& model) {
        sendTranscript(QStringLiteral("The first sentence."), true);
        translateAll();
        endToTheDialog(model);
        model.setShowsHistorySaveConfirmation(false);
        model.resumeCaptureAfterEndDeclined();
    };
    const auto restartSucceeds = [this] {
        speech->audits.back().resolve(grantedAudit());
        speech->starts.back()->succeed();
        runLaterTurns();
    };
    const std::vector<Case> cases = {
        {"listening again once sound comes after 取消",
         [&](AppViewModel& model) {
             declineTheEnd(model);
             restartSucceeds();
             speech->capturedSeconds = 0.1;
             scheduler->advance(200ms);
         },
         SessionActivity::listening, QStringLiteral("已切换到麦克风")},
        {"paused while the restart after 取消 is under way",
         [&](AppViewModel& model) {
             declineTheEnd(model);
             model.toggleSessionPause();
             restartSucceeds();
             scheduler->advance(200ms);
         },
         SessionActivity::paused, QStringLiteral("已暂停")},
        {"resumed while the restart is under way",
         [&](AppViewModel& model) {
             declineTheEnd(model);
             model.toggleSessionPause();
             model.toggleSessionPause();
         },
         SessionActivity::starting, QStringLiteral("正在启动识别…")},
        {"resumed, the restart done, no sound from it yet",
         [&](AppViewModel& model) {
             declineTheEnd(model);
             model.toggleSessionPause();
             restartSucceeds();
             speech->capturedSeconds = 0;
             model.toggleSessionPause();
             scheduler->advance(200ms);
         },
         SessionActivity::starting, QStringLiteral("正在启动识别…")},
        {"a late word while the end asks",
         [&](AppViewModel& model) {
             sendTranscript(QStringLiteral("The first sentence."), true);
             translateAll();
             endToTheDialog(model);
             sendTranscript(QStringLiteral("late words"));
         },
         SessionActivity::asking, QStringLiteral("识别已结束")},
        {"the finish failed",
         [&](AppViewModel& model) {
             sendTranscript(QStringLiteral("The first sentence."), true);
             translateAll();
             model.requestStopSession();
             sendFailure(QStringLiteral("本地识别引擎处理音频失败"));
             sendTranscript(QStringLiteral("late words"));
         },
         SessionActivity::asking, QStringLiteral("识别错误")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        startAfresh();
        AppViewModel& model = listenWithSound(AppMode::lecture, AudioInputSource::microphone);
        c.drive(model);
        EXPECT_EQ(model.sessionActivity(), c.activity);
        EXPECT_EQ(model.sessionStatusLine(), c.line);
    }
}

// The end at its bound, the open row's translation held back while
// recognition was behind: saved as a translation that came too late, as
// the rows whose translation was under way.
TEST_F(SessionEdgeTest, TheRowOpenAtTheBoundIsSavedAsTranslationCutOff)
{
    AppViewModel& model = listenWithSound(AppMode::lecture);
    folders->answer = historyFolder();
    sendTranscript(QStringLiteral("The first sentence."), true);
    translateAll();
    ASSERT_TRUE(speech->backlogHandler);
    speech->backlogHandler(true);
    sendTranscript(QStringLiteral("Words still open at the end"));
    model.requestStopSession();
    scheduler->advance(60s); // the bound
    ASSERT_TRUE(model.showsHistorySaveConfirmation());
    model.finishStopSession(true);
    const QStringList files = historyFiles();
    ASSERT_EQ(files.size(), 1);
    QFile file(historyFolder() + u'/' + files.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Words still open at the end\n翻译未及完成"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("未生成翻译"))) << qPrintable(text);
}
