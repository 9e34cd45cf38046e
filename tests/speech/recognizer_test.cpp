/*
 * Drives the speech recogniser and its recognition runs against fakes for the engine, permissions,
 * model installer and audio capture, and checks the events, errors, log lines and amounts of audio
 * that come out. Fixture tests start a recogniser through its injected dependencies and turn the
 * event loop until the events they wait for arrive; the run tests push sample buffers straight
 * into a run. Fixed orders between threads come from promises, mutexes and stall flags that hold a
 * fake at a chosen point, and such a gate must be opened before the test waits for the thread
 * behind it. Audio is measured in seconds, with small tolerances for the buffer a worker already
 * holds and for what a resampler keeps. The last tests read the process's resident memory to see
 * that engines are given back.
 */
#include "LogReader.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "SpeechFakes.h"

#include "speech/LocalSpeechRecognizer.h"
#include "speech/LocalSpeechRecognizerError.h"
#include "speech/RecognitionRun.h"
#include "speech/SpeechCapability.h"

#include <QFile>
#include <QScopeGuard>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace {

// The handlers append here without a lock, because events are handed on in the recogniser's
// thread, which in these tests is the test's own while it turns the event loop. The list therefore
// does not grow while the test only computes or blocks.
struct Recorded {
    std::vector<SpeechEvent> events;
    // Availability and failure events are left out, so this is smaller than events.size(): a start
    // that reports availability and then delivers four texts gives 4 here and 5 there.
    int transcripts() const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [](const SpeechEvent& e) { return e.kind() == SpeechEvent::Kind::transcript; }));
    }
};

// The fakes are shared pointers because the recogniser holds them too, and its workers may still
// use them after a test has moved on. A test changes a fake's fields at any point of its run, but
// replacing a whole fake counts only for recognisers made afterwards, so it has to come before
// make().
class RecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag says whether the model is installed: model(true) can be used at once, while
        // model(false) is known but has yet to be downloaded. A locale with no entry has no model
        // at all.
        engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(true));
        // One partial per buffer, numbered, with its own timing.
        engines->script = [](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            // n counts from 0, so buffers 4, 9, 14 and so on end an utterance and the others are
            // partial. The blanks around the text let a test see that it is trimmed, and the
            // word's start grows with the audio taken, which gives strictly rising ranges.
            out.push_back({QStringLiteral(" word %1 ").arg(n), n % 5 == 4, {{QStringLiteral("word"), seconds, 0.05}}});
        };
    }

    // The dependencies are read from the fixture's members as they are at this call. Tests that
    // loop over cases replace the fakes first, then arrange them, then call this, so that no state
    // of an earlier case reaches the new recogniser.
    std::unique_ptr<LocalSpeechRecognizer> make()
    {
        LocalSpeechRecognizer::Dependencies deps;
        deps.engines = engines;
        deps.permissions = permissions;
        deps.installer = installer;
        // The probe captures the pointer itself and not the fixture, so it keeps the installer
        // alive for as long as the recogniser holds the probe, and a later change of the fixture's
        // member does not redirect it.
        deps.installerAvailable = [installer = installer] { return installer->isAvailable(); };
        deps.capture = capture;
        return std::make_unique<LocalSpeechRecognizer>(deps);
    }

    // Runs start to its end; the error text when it threw.
    std::optional<QString> startAndWait(LocalSpeechRecognizer& recognizer, Recorded& recorded,
                                        AudioInputSource source = AudioInputSource::systemAudio,
                                        QString locale = QStringLiteral("en-US"))
    {
        try {
            // The handler keeps a reference to recorded after this call has returned, since events
            // go on arriving until the run is stopped. recorded must therefore live for as long as
            // events can still be handed on.
            waitTask(recognizer.start(locale, source, [&recorded](const SpeechEvent& e) { recorded.events.push_back(e); }));
        } catch (const std::exception& error) {
            // Exceptions become the text a user would read, so a test can compare the whole
            // message. An empty optional means that start returned without throwing, which is also
            // how a cancelled start ends.
            return speechErrorDescription(error);
        }
        return std::nullopt;
    }

    // Every run so far has ended, and what it sent has reached the
    // recogniser's thread and been handed on or dropped.
    static ::testing::AssertionResult runsSettled(LocalSpeechRecognizer& recognizer, const FakeEngineProvider& engines)
    {
        // The order of the two waits matters. Once as many engines are released as were created,
        // no run is left to send anything, so the round trip made after that comes behind the last
        // event. Made first, it could pass while a run still had something to send. A test that
        // expects no more events calls this before it counts them.
        if (!spinUntil([&] { return engines.released->load() == engines.created.load(); }))
            return ::testing::AssertionFailure() << engines.released->load() << " of " << engines.created.load()
                                                 << " runs ended";
        if (!roundTrip(&recognizer))
            return ::testing::AssertionFailure() << "the recogniser's thread is stuck";
        return ::testing::AssertionSuccess();
    }

public:
    std::shared_ptr<FakeEngineProvider> engines = std::make_shared<FakeEngineProvider>();
    std::shared_ptr<FakePermissionProvider> permissions = std::make_shared<FakePermissionProvider>();
    std::shared_ptr<FakePackInstaller> installer = std::make_shared<FakePackInstaller>();
    std::shared_ptr<FakeCaptureBackend> capture = std::make_shared<FakeCaptureBackend>();
};

} // namespace

TEST_F(RecognizerTest, AuditMatrixChoosesBackEndAndMessage)
{
    // The language and back end names come from the same helpers as the audited message, so the
    // table fixes the wording around them and not the names themselves.
    const QString name = speechLanguageDisplayName(QStringLiteral("en-US"));
    const QString ranged = rangedBackendLabel();
    const QString cumulative = cumulativeBackendLabel();
    enum ModelState { none, installRequired, installed };
    struct Case {
        const char* label;
        bool timed;
        bool present;
        // Three states are told apart because a missing entry and a model that is not installed
        // lead to different asset states: none leaves the provider's table empty and gives
        // unsupported, installRequired adds model(false), installed adds model(true).
        ModelState model;
        bool legacy;
        bool installerAvailable;
        bool installing;
        LocalSpeechBackend backend;
        SpeechModelAssetState asset;
        bool installAvailable;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no ranged mode, legacy works", false, true, installed, true, true, false, LocalSpeechBackend::sfSpeechRecognizer,
         SpeechModelAssetState::notRequired, false, QStringLiteral("当前会使用 ") + cumulative + QStringLiteral(" 本地识别")},
        {"no ranged mode, nothing works", false, true, none, false, true, false, LocalSpeechBackend::unavailable,
         SpeechModelAssetState::notRequired, false, QStringLiteral("当前设备不支持本地") + name + QStringLiteral("识别")},
        {"model installed", true, true, installed, false, true, false, LocalSpeechBackend::speechAnalyzer,
         SpeechModelAssetState::installed, false, name + QStringLiteral("语音识别资产已就绪，将优先使用 ") + ranged},
        {"install required, legacy works", true, true, installRequired, true, true, false,
         LocalSpeechBackend::sfSpeechRecognizer, SpeechModelAssetState::installRequired, true,
         ranged + QStringLiteral(" 的") + name + QStringLiteral("语音识别资产还没下载，当前会先回退到 ") + cumulative},
        {"install required and offered", true, true, installRequired, false, true, false, LocalSpeechBackend::unavailable,
         SpeechModelAssetState::installRequired, true, name + QStringLiteral("语音识别资产还没下载，下载完成后才能开始")},
        {"install required, no installer", true, true, installRequired, false, false, false,
         LocalSpeechBackend::unavailable, SpeechModelAssetState::installRequired, false,
         name + QStringLiteral("语音识别资产还没准备好，稍后再试")},
        {"downloading, legacy works", true, true, installRequired, true, true, true, LocalSpeechBackend::sfSpeechRecognizer,
         SpeechModelAssetState::downloading, false, name + QStringLiteral("语音识别资产正在下载中，请稍等")},
        {"unsupported, legacy works", true, true, none, true, true, false, LocalSpeechBackend::sfSpeechRecognizer,
         SpeechModelAssetState::unsupported, false,
         QStringLiteral("当前会回退到 ") + cumulative + QStringLiteral("，本机的 ") + ranged + QLatin1Char(' ') + name
             + QStringLiteral("语音识别资产不可用")},
        {"unsupported, nothing works", true, true, none, false, true, false, LocalSpeechBackend::unavailable,
         SpeechModelAssetState::unsupported, false, ranged + QStringLiteral(" 当前没有提供") + name + QStringLiteral("可用资产")},
        {"engine missing", true, false, none, false, true, false, LocalSpeechBackend::unavailable,
         SpeechModelAssetState::unsupported, false, ranged + QStringLiteral(" 当前不可用")},
    };
    // Each case gets its own provider and permissions, so the fixture's fakes and the model added
    // in SetUp play no part. As an example, with model(false), a working legacy engine and the
    // package being installed, the result is the legacy back end, the state downloading, and no
    // offer to install although the installer is available.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeEngineProvider provider;
        provider.timedSegments = c.timed;
        provider.present = c.present;
        provider.legacyOverride = c.legacy;
        if (c.model != none)
            provider.models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(c.model == installed));
        const InstallProbe canInstall = [available = c.installerAvailable] { return available; };
        FakePermissionProvider perms;
        // The three values are speech recognition, microphone and screen capture. The middle one
        // differs from its neighbours, so an audit that copied the microphone's answer from either
        // of them would fail the checks below.
        perms.states = {true, false, true};
        // The set holds package names and not locales. It has to be the name the model asks the
        // installer for, or the audit would report installRequired where downloading is expected.
        const QSet<QString> installing = c.installing ? QSet<QString>{QStringLiteral("pocketsphinx-en-us")} : QSet<QString>{};
        const SpeechCapability capability =
            auditSpeechCapability(provider, perms, canInstall, QStringLiteral("en-US"), installing);
        const PermissionAudit& audit = capability.audit;
        EXPECT_EQ(audit.localSpeechBackend, c.backend);
        EXPECT_EQ(audit.onDeviceAvailable, c.backend != LocalSpeechBackend::unavailable);
        EXPECT_EQ(audit.speechAssetState, c.asset);
        EXPECT_EQ(audit.speechAssetInstallAvailable, c.installAvailable);
        EXPECT_EQ(audit.speechCapabilityMessage, c.message);
        EXPECT_TRUE(audit.speechRecognitionGranted);
        EXPECT_FALSE(audit.microphoneGranted);
        EXPECT_TRUE(audit.screenCaptureGranted);
        EXPECT_TRUE(audit.permissionPromptSupported);
    }
}

TEST_F(RecognizerTest, AuditResolvesTheModelLocaleAndReportsPromptSupport)
{
    // The model asked for under en-GB names en-US as its own locale. The audit must carry the
    // model's locale on, as that is the one the engine works with, while the lookup uses the
    // locale that was passed.
    engines->models.insert(QStringLiteral("en-GB"), FakeEngineProvider::model(true, QStringLiteral("en-US")));
    permissions->prompts = false;
    auto recognizer = make();
    const PermissionAudit audit = waitTask(recognizer->currentPermissionAudit(QStringLiteral("en-GB")));
    EXPECT_FALSE(audit.permissionPromptSupported);
    EXPECT_EQ(audit.localSpeechBackend, LocalSpeechBackend::speechAnalyzer);
    EXPECT_EQ(engines->created.load(), 0) << "the audit reads files and never loads a model";
    // The install probe is left empty here. The model is installed already, so the audit reaches
    // its answer without one.
    const SpeechCapability capability = auditSpeechCapability(*engines, *permissions, {}, QStringLiteral("en-GB"));
    EXPECT_EQ(capability.speechAnalyzerLocale, QStringLiteral("en-US"));
}

TEST(LocalSpeechRecognizerErrorTest, UserMessages)
{
    using E = LocalSpeechRecognizerError;
    // A detail made of white space alone counts as no detail, and then the colon is left off too.
    // Any other detail is appended as it stands: " busy \n" keeps its leading blank and its line
    // end, because the trimming serves only to decide whether there is something to show.
    const std::pair<E, QString> cases[] = {
        {E::onDeviceRecognitionUnavailable(QStringLiteral("说明")), QStringLiteral("说明")},
        {E::audioEngineFailure(std::nullopt), QStringLiteral("音频引擎启动失败")},
        {E::audioEngineFailure(QStringLiteral(" \n\t")), QStringLiteral("音频引擎启动失败")},
        {E::audioEngineFailure(QStringLiteral(" busy \n")), QStringLiteral("音频引擎启动失败： busy \n")},
        {E::systemAudioCaptureFailure(QStringLiteral("x")), QStringLiteral("系统内录启动失败：x")},
        {E::speechAssetInstallationFailed(QStringLiteral("y")), QStringLiteral("语音识别资产下载失败：y")},
        {E::recognizerUnavailable(), QStringLiteral("语音识别器不可用")},
        {E::screenCapturePermissionDenied(), QStringLiteral("需要系统内录权限才能使用系统内录")},
        {E::noDisplayAvailable(), QStringLiteral("未找到可用于系统内录的音频输出")},
        {E::speechAssetInstallUnavailable(), QStringLiteral("当前没有可下载的语音识别资产")},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.errorDescription(), message);
        // The other tests read their errors through this free function, so it has to give the same
        // text as the error's own method.
        EXPECT_EQ(speechErrorDescription(error), message);
    }
}

TEST_F(RecognizerTest, PermissionRequestsWithoutPromptsAnswerRequiresPackagedApp)
{
    permissions->prompts = false;
    auto recognizer = make();
    for (PermissionKind kind : {PermissionKind::speechRecognition, PermissionKind::microphone, PermissionKind::screenCapture})
        EXPECT_EQ(waitTask(recognizer->requestPermission(kind)), PermissionRequestResult::requiresPackagedApp);
    // The answer must be given before the provider is asked: a request that cannot show a prompt
    // must not reach it, nor use up the one request allowed in a launch.
    EXPECT_EQ(permissions->screenRequests.load(), 0);
    EXPECT_FALSE(recognizer->hasRequestedScreenCaptureAccessInThisLaunch());
}

TEST_F(RecognizerTest, SystemAudioIsRequestedAtMostOncePerLaunch)
{
    auto recognizer = make();
    permissions->states = {true, false, true};
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::screenCapture)), PermissionRequestResult::granted);
    EXPECT_FALSE(recognizer->hasRequestedScreenCaptureAccessInThisLaunch()) << "already allowed: no request";
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::microphone)), PermissionRequestResult::denied);

    // The fake's state stays false even after the request was answered with yes, so each later
    // call finds no permission and would ask again if it could. The first call asks and is
    // granted; the next two find the request used up and are denied, although the fake would still
    // answer yes. That leaves exactly one request counted.
    permissions->states.screenCapture = false;
    permissions->screenRequestAnswer = true;
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::screenCapture)), PermissionRequestResult::granted);
    EXPECT_TRUE(recognizer->hasRequestedScreenCaptureAccessInThisLaunch());
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::screenCapture)), PermissionRequestResult::denied);
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::screenCapture)), PermissionRequestResult::denied);
    EXPECT_EQ(permissions->screenRequests.load(), 1);
}

TEST_F(RecognizerTest, SpeechAssetInstallation)
{
    // Each installation goes through a new recogniser, so an earlier failure leaves no record of a
    // running download behind. The fakes are shared by all of them, which is why the steps below
    // switch one condition at a time and set it back before the next.
    auto install = [&](const QString& locale) -> QString {
        auto recognizer = make();
        try {
            waitTask(recognizer->installSpeechAssets(locale));
        } catch (const std::exception& error) {
            return speechErrorDescription(error);
        }
        return QStringLiteral("ok");
    };
    const QString unavailable = QStringLiteral("当前没有可下载的语音识别资产");
    EXPECT_EQ(install(QStringLiteral("en-US")), unavailable) << "already installed";
    EXPECT_EQ(install(QStringLiteral("fr-FR")), unavailable) << "no model for the locale";

    // This replaces the installed model from SetUp under the same locale. From here on there is
    // something to download, and the remaining refusals come from the installer or the engine.
    engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(false));
    installer->available = false;
    EXPECT_EQ(install(QStringLiteral("en-US")), unavailable) << "no package service";
    installer->available = true;
    installer->availabilityThrows = true;
    EXPECT_EQ(install(QStringLiteral("en-US")), QStringLiteral("package service crashed")) << "passed on unchanged";
    installer->availabilityThrows = false;
    // A failure of the installation itself gets the download prefix before its text. An exception
    // from the availability probe, as just above, keeps its own text without a prefix.
    installer->failure = QStringLiteral("disk full");
    EXPECT_EQ(install(QStringLiteral("en-US")), QStringLiteral("语音识别资产下载失败：disk full"));
    installer->failure.clear();
    EXPECT_EQ(install(QStringLiteral("en-US")), QStringLiteral("ok"));
    EXPECT_EQ(installer->requested.last(), QStringLiteral("pocketsphinx-en-us"));

    // The model is still missing and the installer works, so the engine's mode alone decides:
    // assets are offered for ranged recognition only.
    engines->timedSegments = false;
    EXPECT_EQ(install(QStringLiteral("en-US")), unavailable) << "the engine has no ranged mode";
}

TEST_F(RecognizerTest, AuditReportsDownloadingWhileTheModelInstalls)
{
    engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(false));
    engines->legacyOverride = false;
    installer->hold = true;
    auto recognizer = make();
    auto installing = recognizer->installSpeechAssets(QStringLiteral("en-US"));
    // The task has to have reached the installer before the audit is asked, otherwise the audit
    // could look before the download is noted and answer installRequired. The installer then holds
    // the request until release() below.
    ASSERT_TRUE(spinUntil([&] { return !installer->held.empty(); }));
    PermissionAudit audit = waitTask(recognizer->currentPermissionAudit(QStringLiteral("en-US")));
    EXPECT_EQ(audit.speechAssetState, SpeechModelAssetState::downloading);
    EXPECT_EQ(audit.speechCapabilityMessage,
              speechLanguageDisplayName(QStringLiteral("en-US")) + QStringLiteral("语音识别资产正在下载中，请稍等"));
    installer->release();
    EXPECT_NO_THROW(waitTask(std::move(installing)));
    // The mark for a running download must go when the installation ends. The state then follows
    // from the provider again, and that still has model(false).
    audit = waitTask(recognizer->currentPermissionAudit(QStringLiteral("en-US")));
    EXPECT_EQ(audit.speechAssetState, SpeechModelAssetState::installRequired) << "the fake installed no files";
}

TEST_F(RecognizerTest, StartAndStopLogTheirStepsInOrder)
{
    const QStringList categories{QStringLiteral("asr"), QStringLiteral("asr-capture")};
    struct Case {
        const char* label;
        std::function<void(RecognizerTest&)> arrange;
        QString locale;
        AudioInputSource source;
        // Each list begins with "stop requested" because a start first stops whatever runs, even
        // when nothing does. The cases that start well end with a second such line from the
        // explicit stop below; the two that fail do not have it, as the test calls no stop after
        // an error.
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"cumulative on the microphone, the identifier as passed",
         [](RecognizerTest& t) {
             // The entry is found under fr_FR although the model calls itself fr-FR. The expected
             // lines keep the underscore, so the cumulative back end must pass the identifier on
             // unchanged.
             t.engines->timedSegments = false;
             t.engines->models.insert(QStringLiteral("fr_FR"), FakeEngineProvider::model(true, QStringLiteral("fr-FR")));
         },
         QStringLiteral("fr_FR"), AudioInputSource::microphone,
         {QStringLiteral("[asr] stop requested"), QStringLiteral("[asr] start locale=fr_FR source=microphone"),
          QStringLiteral("[asr] using backend=sfSpeechRecognizer engine=fake locale=fr_FR"),
          QStringLiteral("[asr-capture] start microphone capture for legacy recognizer"),
          QStringLiteral("[asr] stop requested")}},
        {"ranged on the microphone, its own rate and channels",
         [](RecognizerTest&) {}, QStringLiteral("en-US"), AudioInputSource::microphone,
         {QStringLiteral("[asr] stop requested"), QStringLiteral("[asr] start locale=en-US source=microphone"),
          QStringLiteral("[asr] using backend=speechAnalyzer engine=fake locale=en-US"),
          QStringLiteral("[asr-capture] start microphone capture for analyzer"),
          QStringLiteral("[asr] analyzer prepared inputRate=44100 inputChannels=1 targetRate=16000 targetChannels=1"),
          QStringLiteral("[asr] stop requested")}},
        {"ranged on system audio without permission",
         [](RecognizerTest& t) { t.permissions->states.screenCapture = false; }, QStringLiteral("en-US"),
         AudioInputSource::systemAudio,
         {QStringLiteral("[asr] stop requested"), QStringLiteral("[asr] start locale=en-US source=systemAudio"),
          QStringLiteral("[asr] using backend=speechAnalyzer engine=fake locale=en-US"),
          QStringLiteral("[asr-capture] system audio analyzer blocked by screen capture permission")}},
        {"no on-device recognition", [](RecognizerTest& t) { t.engines->models.clear(); }, QStringLiteral("en-US"),
         AudioInputSource::systemAudio,
         {QStringLiteral("[asr] stop requested"), QStringLiteral("[asr] start locale=en-US source=systemAudio"),
          QStringLiteral("[asr] on-device unavailable message=") + rangedBackendLabel() + QStringLiteral(" 当前没有提供")
              + speechLanguageDisplayName(QStringLiteral("en-US")) + QStringLiteral("可用资产")}},
    };
    // No audio comes: what a stop drops depends on how far the decoder got
    // on the machine, and has its own test.
    capture->stalled->store(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The capture is deliberately not renewed, or the stall set above would be lost. Engines
        // and permissions are renewed before arrange, which may clear or alter them, and make()
        // comes last so that the recogniser sees the result.
        engines = std::make_shared<FakeEngineProvider>();
        engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(true));
        permissions = std::make_shared<FakePermissionProvider>();
        c.arrange(*this);
        auto recognizer = make();
        // The reader is created after make() and before the start, so the lines it returns belong
        // to this case alone.
        const LogReader log;
        Recorded recorded;
        const auto error = startAndWait(*recognizer, recorded, c.source, c.locale);
        if (!error)
            recognizer->stop();
        EXPECT_EQ(log.lines(categories), c.lines);
    }
}

// The decoder is held while the capture fills its queue: a stop drops what
// it had not decoded, and the log says how much.
TEST_F(RecognizerTest, StopSaysHowMuchUndecodedAudioItDropped)
{
    // The future is shared so that the script can own a copy and be called again. After set_value
    // each further wait returns at once, which lets the engine's thread run to its end.
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    engines->script = [held](int, double, std::vector<SpeechEngineResult>&) { held.wait(); };
    auto recognizer = make();
    Recorded recorded;
    ASSERT_EQ(startAndWait(*recognizer, recorded, AudioInputSource::microphone), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 1.0; }));
    const LogReader log;
    // Capture goes on between this reading and the stop, so more may be dropped than was read
    // here. The check is therefore a lower bound only. Its slack of 0.1 s covers about four
    // microphone fragments of 1024 frames at 44100 Hz, which last 23 ms each.
    const double captured = recognizer->capturedAudioSeconds();
    // The stop is called while the decoder is still blocked, so it must return without waiting for
    // it. The release comes after, since releasing first would let the decoder work through the
    // queue and leave less to drop.
    recognizer->stop();
    release.set_value();
    const QStringList lines = log.lines({QStringLiteral("asr-capture")})
                                  .filter(QStringLiteral("stopped with undecoded audio dropped seconds="));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    // All but the buffers the held decoder and its resampler had taken, and
    // what came meanwhile.
    EXPECT_GE(lines[0].section(u'=', -1).toDouble(), captured - 0.1) << lines[0].toStdString();
}

TEST_F(RecognizerTest, StopIsIdempotentAndHarmlessWhenIdle)
{
    auto recognizer = make();
    // The generation has to grow with a stop even when nothing was captured: work begun under an
    // older number can then be told from work begun after it.
    const quint64 before = recognizer->captureGeneration();
    recognizer->stop();
    recognizer->stop();
    EXPECT_FALSE(recognizer->isCapturing());
    EXPECT_GT(recognizer->captureGeneration(), before);
}

TEST_F(RecognizerTest, RangedRunReportsAvailabilityFirstThenRangedTranscriptsAndNothingAfterStop)
{
    auto recognizer = make();
    Recorded recorded;
    ASSERT_EQ(startAndWait(*recognizer, recorded), std::nullopt);
    EXPECT_TRUE(recognizer->isCapturing());
    EXPECT_EQ(capture->lastDevice, QStringLiteral("speakers.monitor"));
    EXPECT_EQ(capture->lastRate, 48000.0);
    EXPECT_EQ(capture->lastChannels, 2);
    // Six transcripts reach past buffer 4, so the sequence checked below includes the end of one
    // utterance and the beginning of the next, and the ranges must go on rising across it.
    ASSERT_TRUE(spinUntil([&] { return recorded.transcripts() >= 6; }));

    ASSERT_EQ(recorded.events.front().kind(), SpeechEvent::Kind::availabilityChanged);
    EXPECT_TRUE(recorded.events.front().isAvailable());
    double lastStart = -1;
    // The loop starts at 1 because the first event is the availability. Nothing else may come
    // between the transcripts, and each start must be strictly greater than the one before, so a
    // repeated range fails as well. lastStart begins at -1 to let a first range start at 0.
    for (size_t i = 1; i < recorded.events.size(); ++i) {
        const SpeechEvent& e = recorded.events[i];
        ASSERT_EQ(e.kind(), SpeechEvent::Kind::transcript);
        EXPECT_EQ(e.update().deliveryStyle, SpeechTranscriptDeliveryStyle::rangedVolatile);
        EXPECT_FALSE(e.update().text.startsWith(QLatin1Char(' '))) << "trimmed";
        ASSERT_TRUE(e.update().rangeStartSeconds);
        EXPECT_GT(*e.update().rangeStartSeconds, lastStart);
        lastStart = *e.update().rangeStartSeconds;
    }

    recognizer->stop();
    EXPECT_FALSE(recognizer->isCapturing());
    // No event can be handed on between the stop and this reading, as the event loop does not turn
    // in between. The count is therefore exact, and whatever the old run still had under way must
    // be dropped when it arrives.
    const size_t atStop = recorded.events.size();
    // Stray events of the stopped run arrive and are dropped.
    ASSERT_TRUE(runsSettled(*recognizer, *engines));
    EXPECT_EQ(recorded.events.size(), atStop);
}

TEST_F(RecognizerTest, RestartDropsTheOldRunsEventsAndKeepsRangesMonotonic)
{
    auto recognizer = make();
    Recorded first;
    Recorded second;
    ASSERT_EQ(startAndWait(*recognizer, first), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return first.transcripts() >= 5; }));
    // This is the furthest end of any range and not the last one's start, so an overlap with a
    // word's duration would be noticed too. The new run's engine counts its seconds from zero
    // again, so the recogniser has to shift its ranges to begin at or after this point.
    double firstEnd = 0;
    for (const auto& e : first.events) {
        if (e.kind() == SpeechEvent::Kind::transcript)
            firstEnd = std::max(firstEnd, *e.update().rangeStartSeconds + *e.update().rangeDurationSeconds);
    }
    ASSERT_EQ(startAndWait(*recognizer, second, AudioInputSource::microphone), std::nullopt);
    // The count is read once the second start has completed. The first run may still deliver
    // events up to the moment it is stopped, but none afterwards.
    const size_t firstAtRestart = first.events.size();
    EXPECT_EQ(capture->lastDevice, QStringLiteral("@DEFAULT_SOURCE@"));
    EXPECT_EQ(capture->lastRate, 44100.0) << "the microphone's own format";
    ASSERT_TRUE(spinUntil([&] { return second.transcripts() >= 3; }));
    EXPECT_EQ(first.events.size(), firstAtRestart) << "the first callback hears nothing after the restart";
    for (const auto& e : second.events) {
        if (e.kind() == SpeechEvent::Kind::transcript) {
            EXPECT_GE(*e.update().rangeStartSeconds, firstEnd) << "new ranges never overlap earlier ones";
        }
    }
    recognizer->stop();
}

// The decoder is held while the capture fills its queue; then the capture
// stalls and restarts on another source, as at a reconnect. In the same
// language the new run decodes what the old one had captured; in another one
// that audio is dropped, and the log says so.
TEST_F(RecognizerTest, RestartDecodesWhatTheStoppedRunCapturedInTheSameLanguage)
{
    // The second locale needs a model of its own, or the restart in the other language would fail
    // at the audit and never reach the decision about the old audio.
    engines->models.insert(QStringLiteral("es-ES"), FakeEngineProvider::model(true, QStringLiteral("es-ES")));
    for (const bool sameLanguage : {true, false}) {
        SCOPED_TRACE(sameLanguage ? "same language" : "another language");
        std::promise<void> release;
        const std::shared_future<void> held = release.get_future().share();
        engines->script = [held](int, double, std::vector<SpeechEngineResult>&) { held.wait(); };
        // The first pass leaves the capture stalled, so the flag is cleared here; otherwise the
        // second pass would wait for a second of audio that never comes.
        capture->stalled->store(false);
        auto recognizer = make();
        Recorded first;
        ASSERT_EQ(startAndWait(*recognizer, first), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 1.0; }));
        capture->stalled->store(true);

        // Seconds of audio the new run's engine has taken.
        const auto decoded = std::make_shared<std::atomic<double>>(0);
        engines->script = [decoded](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            decoded->store(seconds);
            out.push_back({QStringLiteral("word %1").arg(n), false, {{QStringLiteral("word"), seconds, 0.05}}});
        };
        const LogReader log;
        // Capture is stalled by now, so this stays the amount the first run took. The new script
        // is set before the restart, so the engine created for the new run uses it while the old
        // one is still blocked in its own.
        const double captured = recognizer->capturedAudioSeconds();
        Recorded second;
        waitTask(recognizer->restart(sameLanguage ? QStringLiteral("en-US") : QStringLiteral("es-ES"),
                                     AudioInputSource::microphone,
                                     [&second](const SpeechEvent& e) { second.events.push_back(e); }));
        release.set_value();
        const QStringList lines = log.lines({QStringLiteral("asr-capture")});
        if (sameLanguage) {
            // All but the buffer the held decoder had taken and what the resampler still holds.
            EXPECT_TRUE(spinUntil([&] { return decoded->load() >= captured - 0.1; }))
                << decoded->load() << " of " << captured;
            // Audio that was handed over is not counted as captured by the new run. With the
            // capture stalled the count must be exactly zero, although the engine has just decoded
            // about a second.
            EXPECT_EQ(recognizer->capturedAudioSeconds(), 0.0) << "the new capture has sent nothing";
            EXPECT_EQ(lines.filter(QStringLiteral("goes to the new run")).size(), 1) << lines.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(lines.filter(QStringLiteral("dropped seconds=")).filter(QStringLiteral("language changed")).size(), 1)
                << lines.join(u'\n').toStdString();
            capture->stalled->store(false);
            ASSERT_TRUE(spinUntil([&] { return second.transcripts() >= 3; }));
            // The decoder's count is read before the captured one. Both only grow, so reading them
            // the other way round could show more decoded than captured without anything having
            // been handed over.
            const double taken = decoded->load();
            EXPECT_LE(taken, recognizer->capturedAudioSeconds()) << "only what the new capture sent";
        }
        recognizer->stop();
    }
}

// On a loaded machine the decoder runs ahead of the thread that reads its
// results: audio counts as decoded only once its results have been handed
// on, or a pause would be measured over words still on their way.
TEST_F(RecognizerTest, DecodedAudioCountsOnlyOnceItsResultsAreHandedOn)
{
    // Seconds the engine has taken, waited for without turning the event loop.
    struct Decoded {
        std::mutex mutex;
        std::condition_variable changed;
        double seconds = 0;
        // The value is changed under the mutex, so a waiter cannot miss it between testing its
        // condition and going to sleep. The notification needs no lock.
        void store(double value)
        {
            {
                std::lock_guard lock(mutex);
                seconds = value;
            }
            changed.notify_all();
        }
        double load()
        {
            std::lock_guard lock(mutex);
            return seconds;
        }
        // This blocks the test's thread on a condition variable. spinUntil would turn the event
        // loop and hand on the very results that are meant to stay queued. It returns false when
        // the time runs out.
        bool reaches(double atLeast)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::milliseconds(kTestPatienceMs), [&] { return seconds >= atLeast; });
        }
    };
    const auto decoded = std::make_shared<Decoded>();
    engines->script = [decoded](int n, double seconds, std::vector<SpeechEngineResult>& out) {
        out.push_back({QStringLiteral("word %1").arg(n), false, {{QStringLiteral("word"), seconds, 0.05}}});
        // The result is pushed before the time is published, so once the test sees a given time,
        // the word for it already exists and only its delivery is outstanding.
        decoded->store(seconds);
    };
    auto recognizer = make();
    Recorded recorded;
    ASSERT_EQ(startAndWait(*recognizer, recorded), std::nullopt);
    // Both readings are the baseline. Suppose before is 0.1: the engine then works on to at least
    // 0.6 with the loop standing still, and decodedAudioSeconds() must still say 0.1. It may pass
    // 0.6 only after the loop has turned and the events have been handed on.
    const double before = recognizer->decodedAudioSeconds();
    const size_t handedOn = recorded.events.size();

    // The reading thread is busy while the decoder works on.
    ASSERT_TRUE(decoded->reaches(before + 0.5)) << decoded->load();
    ASSERT_EQ(recorded.events.size(), handedOn);
    EXPECT_EQ(recognizer->decodedAudioSeconds(), before);

    ASSERT_TRUE(spinUntil([&] { return recognizer->decodedAudioSeconds() >= before + 0.5; }));
    EXPECT_GT(recorded.events.size(), handedOn);
    recognizer->stop();
}

TEST_F(RecognizerTest, LegacyRunDeliversCumulativeText)
{
    engines->timedSegments = false;
    engines->script = [](int n, double, std::vector<SpeechEngineResult>& out) {
        // Buffers 0 to 3 give hello as partial, hello as final, there as partial and there as
        // final; later buffers give nothing, so exactly four transcripts come. A final result
        // fixes its utterance, and the next partial is appended to it: "Hello." becomes "Hello.
        // There".
        if (n < 4)
            out.push_back({n < 2 ? QStringLiteral("hello") : QStringLiteral("there"), n == 1 || n == 3, {}});
    };
    auto recognizer = make();
    Recorded recorded;
    ASSERT_EQ(startAndWait(*recognizer, recorded, AudioInputSource::microphone), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return recorded.transcripts() == 4; }));
    recognizer->stop();
    ASSERT_EQ(recorded.events.size(), 5u);
    EXPECT_TRUE(recorded.events[0].isAvailable());
    // Each utterance passes the sentence stage before it joins the run's text.
    const QString texts[] = {QStringLiteral("Hello"), QStringLiteral("Hello."), QStringLiteral("Hello. There"),
                             QStringLiteral("Hello. There.")};
    for (int i = 0; i < 4; ++i) {
        const auto& update = recorded.events[size_t(i + 1)].update();
        EXPECT_EQ(update.text, texts[i]);
        EXPECT_EQ(update.isFinal, i == 1 || i == 3);
        EXPECT_EQ(update.deliveryStyle, SpeechTranscriptDeliveryStyle::cumulative);
        // Cumulative text replaces what was shown before, so it carries no range. The reader of an
        // update may use the two range fields only when the delivery style is ranged.
        EXPECT_FALSE(update.rangeStartSeconds);
        EXPECT_FALSE(update.rangeDurationSeconds);
    }
}

TEST_F(RecognizerTest, EngineErrorIsReportedAfterItsResultEvenWhenTheResultIsEmpty)
{
    for (const bool timed : {true, false}) {
        for (const QString& text : {QStringLiteral("   "), QStringLiteral(" last words ")}) {
            SCOPED_TRACE(std::string(timed ? "ranged" : "cumulative") + ", result \"" + text.toStdString() + "\"");
            engines->timedSegments = timed;
            engines->script = [text](int n, double, std::vector<SpeechEngineResult>& out) {
                // The first two buffers give nothing and the third both pushes a result and
                // throws. The run must therefore hand on what was collected before the exception,
                // and the failure after it, in both delivery styles.
                if (n == 2) {
                    out.push_back({text, true, {}});
                    throw SpeechEngineError(QStringLiteral("decoder broke"));
                }
            };
            auto recognizer = make();
            Recorded recorded;
            ASSERT_EQ(startAndWait(*recognizer, recorded), std::nullopt);
            ASSERT_TRUE(spinUntil([&] { return !recorded.events.empty() && recorded.events.back().kind() == SpeechEvent::Kind::failure; }));
            // The failed run sends nothing more.
            ASSERT_TRUE(runsSettled(*recognizer, *engines));
            recognizer->stop();
            const bool spoken = !text.trimmed().isEmpty();
            // With spoken text there are three events: availability, the transcript and the
            // failure. A result of blanks is trimmed to nothing and sends no transcript, which
            // leaves two, and it must not hold the failure back.
            ASSERT_EQ(recorded.events.size(), spoken ? 3u : 2u);
            EXPECT_TRUE(recorded.events[0].isAvailable());
            if (spoken) {
                EXPECT_EQ(recorded.events[1].update().text, QStringLiteral("Last words."));
            }
            EXPECT_EQ(recorded.events.back().failureMessage(), QStringLiteral("decoder broke"));
        }
    }
}

TEST_F(RecognizerTest, CumulativeStartRefusesALocaleItCannotServe)
{
    struct Case {
        const char* label;
        bool modelKnown;
        // Answers are taken from the front, so the first goes to the audit and the second to the
        // start. With true and then false the locale passes the audit and is refused a moment
        // later, as when recognition disappears between the two checks.
        std::deque<bool> legacyAnswers; // the audit's question, then the start's
        QString message;
        size_t events;
    };
    const QString name = speechLanguageDisplayName(QStringLiteral("en-US"));
    const std::vector<Case> cases = {
        {"no recognizer for the locale", false, {true, true}, QStringLiteral("语音识别器不可用"), 0},
        {"no on-device recognition any more", true, {true, false},
         cumulativeBackendLabel() + QStringLiteral(" 当前不支持本地") + name + QStringLiteral("识别"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engines = std::make_shared<FakeEngineProvider>();
        engines->timedSegments = false;
        if (c.modelKnown)
            engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(true));
        engines->legacyAnswers = c.legacyAnswers;
        capture = std::make_shared<FakeCaptureBackend>();
        auto recognizer = make();
        Recorded recorded;
        const auto error = startAndWait(*recognizer, recorded, AudioInputSource::microphone);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.message);
        // A locale without any recogniser throws without an event, while one that has lost its
        // on-device support first reports itself unavailable. In both cases the refusal comes
        // before an engine is created or a capture opened.
        ASSERT_EQ(recorded.events.size(), c.events);
        if (c.events == 1) {
            EXPECT_FALSE(recorded.events[0].isAvailable());
        }
        EXPECT_EQ(engines->created.load(), 0);
        EXPECT_EQ(capture->opened.load(), 0);
        EXPECT_FALSE(recognizer->isCapturing());
    }
}

TEST_F(RecognizerTest, UnavailableLocaleReportsUnavailabilityThenThrows)
{
    auto recognizer = make();
    Recorded recorded;
    const auto error = startAndWait(*recognizer, recorded, AudioInputSource::systemAudio, QStringLiteral("fr-FR"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, rangedBackendLabel() + QStringLiteral(" 当前没有提供")
                          + speechLanguageDisplayName(QStringLiteral("fr-FR")) + QStringLiteral("可用资产"));
    // The one event says unavailable and comes before the exception, so a listener that only
    // follows events learns of the refusal too. Nothing was loaded or opened, and there is nothing
    // to tear down.
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_FALSE(recorded.events[0].isAvailable());
    EXPECT_EQ(engines->created.load(), 0);
    EXPECT_EQ(capture->opened.load(), 0);
}

TEST_F(RecognizerTest, FailedCaptureStartTearsDownAndReportsTheCaptureError)
{
    struct Case {
        const char* label;
        std::function<void(RecognizerTest&)> arrange;
        AudioInputSource source;
        QString message;
        // This counts how often the fake sound server was asked for its sources. A refused
        // permission or a failure already found by the audit must give 0, as the start has no
        // reason to ask; a start that gets as far as choosing a device asks once.
        int serverQueries = -1; // -1: not counted
    };
    const auto serverGone = [](RecognizerTest& t) { t.capture->snapshotError = QStringLiteral("Connection reset"); };
    const std::vector<Case> cases = {
        {"no system-audio permission", [](RecognizerTest& t) { t.permissions->states.screenCapture = false; },
         AudioInputSource::systemAudio, QStringLiteral("需要系统内录权限才能使用系统内录"), 0},
        {"sound server query fails", serverGone, AudioInputSource::systemAudio,
         QStringLiteral("系统内录启动失败：Connection reset"), 1},
        {"sound server unreachable is no missing permission",
         [](RecognizerTest& t) {
             // Both conditions hold at once here: the permission reads as missing and the server
             // did not answer. The server's failure has to win, because an unanswered query says
             // nothing about the permission and the user would be sent to the wrong setting.
             t.permissions->states.screenCapture = false;
             t.permissions->states.soundServerFailure =
                 AudioSystemError(QStringLiteral("系统声音服务没有响应"), {}, AudioFailureReason::soundServerUnavailable);
         },
         AudioInputSource::systemAudio, QStringLiteral("系统内录启动失败：系统声音服务没有响应"), 0},
        {"no monitor source", [](RecognizerTest& t) { t.capture->server.sources.pop_back(); },
         AudioInputSource::systemAudio, QStringLiteral("未找到可用于系统内录的音频输出"), 1},
        {"record stream refused", [](RecognizerTest& t) { t.capture->openFails = true; }, AudioInputSource::systemAudio,
         QStringLiteral("系统内录启动失败：Connection refused"), 1},
        {"microphone refused", [](RecognizerTest& t) { t.capture->openFails = true; }, AudioInputSource::microphone,
         QStringLiteral("音频引擎启动失败：Connection refused")},
        {"microphone: sound server query fails", serverGone, AudioInputSource::microphone,
         QStringLiteral("音频引擎启动失败：Connection reset")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The engine provider is kept across the cases. Its counts of created and released engines
        // go on adding up, which suits runsSettled, as that only compares one with the other.
        permissions = std::make_shared<FakePermissionProvider>();
        capture = std::make_shared<FakeCaptureBackend>();
        c.arrange(*this);
        auto recognizer = make();
        Recorded recorded;
        const auto error = startAndWait(*recognizer, recorded, c.source);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.message);
        if (c.serverQueries >= 0) {
            EXPECT_EQ(capture->snapshots.load(), c.serverQueries);
        }
        ASSERT_EQ(recorded.events.size(), 1u);
        EXPECT_TRUE(recorded.events[0].isAvailable()) << "availability came before the capture failed";
        EXPECT_FALSE(recognizer->isCapturing());
        ASSERT_TRUE(runsSettled(*recognizer, *engines));
        EXPECT_EQ(recorded.events.size(), 1u) << "the torn-down run sends nothing";
    }
}

// While the sound server stays away, every retry of the session finds it
// gone in the audit: the start fails then, before it loads a model, and says
// why for the retry to decide on.
TEST_F(RecognizerTest, AnUnreachableServerFailsTheStartBeforeAModelLoads)
{
    for (const bool timed : {true, false}) {
        for (const AudioInputSource source : {AudioInputSource::systemAudio, AudioInputSource::microphone}) {
            SCOPED_TRACE(std::string(timed ? "ranged" : "cumulative")
                         + (source == AudioInputSource::microphone ? ", microphone" : ", system audio"));
            engines->timedSegments = timed;
            permissions->states.soundServerFailure =
                AudioSystemError(QStringLiteral("无法连接系统声音服务"), QStringLiteral("Connection refused"),
                                 AudioFailureReason::soundServerUnavailable);
            auto recognizer = make();
            // The reason stays empty when nothing was thrown, and an empty optional compares
            // unequal to a reason. The check below therefore fails for a start that succeeds as
            // well as for one that fails for another cause.
            std::optional<AudioFailureReason> reason;
            try {
                waitTask(recognizer->start(QStringLiteral("en-US"), source, [](const SpeechEvent&) {}));
            } catch (const std::exception& error) {
                reason = speechErrorReason(error);
            }
            EXPECT_EQ(reason, AudioFailureReason::soundServerUnavailable);
            EXPECT_EQ(engines->created.load(), 0) << "a model loaded for a server that is away";
            EXPECT_EQ(capture->opened.load(), 0);
            EXPECT_FALSE(recognizer->isCapturing());

            // Back: the next start loads its model and captures.
            permissions->states.soundServerFailure.reset();
            ASSERT_NO_THROW(waitTask(recognizer->start(QStringLiteral("en-US"), source, [](const SpeechEvent&) {})));
            EXPECT_EQ(engines->created.load(), 1);
            EXPECT_TRUE(recognizer->isCapturing());
            recognizer->stop();
            // The two counters go back to zero because the next case compares them with 0 and 1.
            // The count of released engines is not reset with them, so runsSettled, which compares
            // created with released, cannot be used after this point.
            engines->created = 0;
            capture->opened = 0;
        }
    }
}

TEST_F(RecognizerTest, StopDuringStartEndsItQuietly)
{
    std::promise<void> gate;
    // The gate keeps the audit waiting on its worker, which makes certain that the stop comes in
    // the middle of the start. Opened before the stop, it could let the start run on and send its
    // availability event.
    permissions->auditGate = gate.get_future().share();
    auto recognizer = make();
    Recorded recorded;
    auto task = recognizer->start(QStringLiteral("en-US"), AudioInputSource::systemAudio,
                                  [&recorded](const SpeechEvent& e) { recorded.events.push_back(e); });
    recognizer->stop(); // while the audit runs on its worker
    gate.set_value();
    // A start that was overtaken by a stop returns normally. When the audit comes back, the start
    // must notice the stop before it reports availability or creates an engine, hence no event and
    // no engine.
    EXPECT_NO_THROW(waitTask(std::move(task)));
    EXPECT_FALSE(recognizer->isCapturing());
    EXPECT_TRUE(recorded.events.empty());
    EXPECT_EQ(engines->created.load(), 0);
}

TEST_F(RecognizerTest, SystemAudioRecordsTheDefaultOutputsMonitorElseTheFirstMonitor)
{
    const PulseSourceInfo mic{QStringLiteral("mic"), false, 44100, 1};
    const PulseSourceInfo hdmi{QStringLiteral("hdmi.monitor"), true, 48000, 2};
    const PulseSourceInfo speakers{QStringLiteral("speakers.monitor"), true, 48000, 2};
    struct Case {
        const char* label;
        // The name counts only if a source of that name is listed and is a monitor. Otherwise the
        // first monitor in the list's order is taken. hdmi stands before speakers, so with
        // speakers named as default the result shows which of the two rules was applied.
        QString defaultMonitor;
        std::vector<PulseSourceInfo> sources;
        QString recorded;
    };
    const Case cases[] = {
        {"the default output's monitor", QStringLiteral("speakers.monitor"), {mic, hdmi, speakers},
         QStringLiteral("speakers.monitor")},
        {"no default output", QString(), {mic, hdmi, speakers}, QStringLiteral("hdmi.monitor")},
        {"the default output's monitor is gone", QStringLiteral("usb.monitor"), {mic, speakers},
         QStringLiteral("speakers.monitor")},
        {"the named default monitor is not a monitor", QStringLiteral("mic"), {mic, hdmi}, QStringLiteral("hdmi.monitor")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        capture->server.defaultSinkMonitorName = c.defaultMonitor;
        capture->server.sources = c.sources;
        auto recognizer = make();
        Recorded recorded;
        ASSERT_EQ(startAndWait(*recognizer, recorded), std::nullopt);
        EXPECT_EQ(capture->lastDevice, c.recorded);
        EXPECT_EQ(capture->lastRate, 48000.0) << "system audio is always asked for as 48 kHz stereo";
        EXPECT_EQ(capture->lastChannels, 2);
        recognizer->stop();
    }
}

TEST_F(RecognizerTest, StopWhileCaptureStartsEndsTheStartQuietly)
{
    for (const bool openFails : {false, true}) {
        SCOPED_TRACE(openFails ? "the capture would have failed" : "the capture would have started");
        capture = std::make_shared<FakeCaptureBackend>();
        capture->openFails = openFails;
        std::promise<void> gate;
        capture->openGate = gate.get_future().share();
        auto recognizer = make();
        Recorded recorded;
        auto task = recognizer->start(QStringLiteral("en-US"), AudioInputSource::systemAudio,
                                      [&recorded](const SpeechEvent& e) { recorded.events.push_back(e); });
        // Waiting for the fake to be inside its open call puts the stop after the availability
        // event and before the outcome of the opening. That is why one event is expected here,
        // while a stop during the audit leaves none.
        ASSERT_TRUE(spinUntil([&] { return capture->openEntered.load(); }));
        recognizer->stop();
        gate.set_value();
        EXPECT_NO_THROW(waitTask(std::move(task))) << "a cancelled start is no failure";
        EXPECT_FALSE(recognizer->isCapturing()) << "a capture that opened late is closed again";
        ASSERT_TRUE(runsSettled(*recognizer, *engines));
        ASSERT_EQ(recorded.events.size(), 1u) << "only the availability sent before stop()";
        EXPECT_TRUE(recorded.events[0].isAvailable());
    }
}

TEST(RecognitionRunTest, SlowEngineMakesTheQueueDropItsOldestAudio)
{
    std::mutex gate;
    std::unique_lock hold(gate);
    // decoded counts the calls that got past the gate, whereas taken is set before the gate. The
    // test can so tell that the worker holds a buffer from the fact that it has finished one.
    std::atomic<int> decoded{0};
    std::atomic<bool> taken{false};
    auto engine = std::make_shared<FakeEngine>([&](int, double, std::vector<SpeechEngineResult>&) {
        taken = true;
        std::lock_guard wait(gate); // blocks until the test opens the gate
        ++decoded;
    });
    RecognitionRun::Config config;
    // One fragment is 1024 frames at 16000 Hz, or 0.064 s, so the queue holds 0.512 s. The worker
    // sits on the first buffer while 50 more are pushed. If eight stay, 42 are dropped; if one
    // more fits, 41 are. After the gate opens, the held buffer and the kept ones make nine or ten
    // calls.
    config.queueSeconds = 8 * 1024 / 16000.0; // eight fragments
    config.targetFormat = std::nullopt;
    RecognitionRun run(config, engine, [](SpeechEvent) {});
    std::vector<float> samples(1024, 0.f);
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Float32, true};
    run.push(AudioView{format, samples.data(), 1024});
    // The worker has taken the first buffer and waits in the engine.
    ASSERT_TRUE(spinUntil([&] { return taken.load(); }));
    for (int i = 0; i < 50; ++i)
        run.push(AudioView{format, samples.data(), 1024});
    EXPECT_GE(run.droppedBuffers(), 41u);
    EXPECT_LE(run.droppedBuffers(), 42u);
    hold.unlock();
    ASSERT_TRUE(spinUntil([&] { return decoded.load() >= 9; }));
    run.requestStop();
    run.join();
    EXPECT_LE(decoded.load(), 10);
}

namespace {

// What a run sent, in order, from whichever thread.
struct RunLog {
    // Runs may report from their worker thread while the test reads, so both methods take this
    // mutex. taken() returns a copy and leaves the entries in place, so it can be called
    // repeatedly and compared without the lock.
    std::mutex mutex;
    std::vector<QString> entries;
    void add(QString entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<QString> taken()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// An engine held at a gate, so that the test decides how much waits for it.
struct HeldEngine {
    std::mutex gate;
    // The gate is locked as the struct is built, so the engine blocks at its first buffer until
    // the test unlocks hold. The declaration order matters: gate has to exist before hold locks
    // it, and both before the engine's script can use them. The script captures this, so the
    // struct must outlive the runs that use its engine.
    std::unique_lock<std::mutex> hold{gate};
    std::atomic<int> decoded{0};
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(
        [this](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            std::lock_guard wait(gate);
            ++decoded;
            out.push_back({QStringLiteral("word%1").arg(n), true, {{QStringLiteral("word%1").arg(n), seconds, 0.05}}});
        });
};

// With this format the buffers of 1600 frames used below last 0.1 s each, so ten of them make one
// second. No target format is set in those tests, so one push is one call of the engine and calls
// can be counted as buffers.
const AudioFormat kRunFormat{16000.0, 1, CommonAudioFormat::Float32, true};

} // namespace

// Finishing: nothing new is taken, what waited is decoded, the open
// utterance ends, and only after its events the run says it finished.
TEST(RecognitionRunTest, FinishingDecodesWhatWaitedAndEndsTheOpenUtteranceFirst)
{
    HeldEngine held;
    held.engine->finishing = [](std::vector<SpeechEngineResult>& out) {
        // This stands for the words an engine still holds in an open utterance. It is pushed when
        // the run ends the utterance, after all queued buffers, and must come out before the
        // finished callback.
        out.push_back({QStringLiteral("last"), true, {{QStringLiteral("last"), 9.0, 0.2}}});
    };
    RunLog log;
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    RecognitionRun run(config, held.engine, [&](SpeechEvent e) {
        if (e.kind() == SpeechEvent::Kind::transcript)
            log.add(e.update().text.trimmed());
    });
    std::vector<float> samples(1600, 0.f);
    for (int i = 0; i < 20; ++i)
        run.push(AudioView{kRunFormat, samples.data(), 1600});
    EXPECT_NEAR(run.queuedSeconds(), 2.0, 0.11); // the worker may hold one already
    // The end is set while the decoder is still blocked, so twenty buffers are accepted and the
    // twenty-first comes too late. The decoder's count of exactly 20 shows both that nothing
    // waiting was lost and that the late one was refused.
    run.finishQueued([&] { log.add(QStringLiteral("finished")); });
    run.push(AudioView{kRunFormat, samples.data(), 1600}); // after the end: not heard
    held.hold.unlock();
    ASSERT_TRUE(spinUntil([&] { return run.isFinished(); }));
    run.join();

    EXPECT_EQ(held.decoded.load(), 20);
    EXPECT_EQ(run.droppedBuffers(), 0u);
    const std::vector<QString> sent = log.taken();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.back(), QStringLiteral("finished"));
    // The text is compared without regard to case because the sentence stage may write a capital
    // at the beginning of an utterance. For the same reason the words below are looked for in the
    // joined text and not as exact entries.
    EXPECT_TRUE(sent[sent.size() - 2].contains(QStringLiteral("last"), Qt::CaseInsensitive)) << sent[sent.size() - 2].toStdString();
    QString all;
    for (const QString& s : sent)
        all += s + u' ';
    for (const int n : {0, 19})
        EXPECT_TRUE(all.contains(QStringLiteral("word%1").arg(n), Qt::CaseInsensitive)) << all.toStdString();
}

// A stop while finishing drops the rest at once: the student can always end.
TEST(RecognitionRunTest, AStopWhileFinishingDropsTheRestAndNeverSaysFinished)
{
    HeldEngine held;
    std::atomic<bool> finished{false};
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    RecognitionRun run(config, held.engine, [](SpeechEvent) {});
    std::vector<float> samples(1600, 0.f);
    for (int i = 0; i < 50; ++i)
        run.push(AudioView{kRunFormat, samples.data(), 1600});
    // Fifty buffers wait when the finish is asked for, and the stop comes while the engine is
    // still blocked. At most the one buffer the worker had already taken may be decoded. The
    // finish's callback belongs to a completed finish only, so it must not run.
    run.finishQueued([&] { finished = true; });
    run.requestStop();
    held.hold.unlock();
    run.join();
    EXPECT_LE(held.decoded.load(), 1);
    EXPECT_FALSE(finished.load());
}

// Behind by more than the threshold, the engine decodes cheaply; once no
// more than the caught-up level waits, fully again; each change said once.
TEST(RecognitionRunTest, AnEngineBehindDecodesCheaplyUntilItCaughtUp)
{
    HeldEngine held;
    RunLog log;
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    config.backlog.behindSeconds = 2.0;
    config.backlog.caughtUpSeconds = 0.55; // five buffers, whatever the sums' rounding
    RecognitionRun run(
        config, held.engine, [](SpeechEvent) {}, {},
        [&](bool behind) { log.add(behind ? QStringLiteral("behind") : QStringLiteral("caught up")); });
    std::vector<float> samples(1600, 0.f);
    // 1.5 s waiting: not behind.
    for (int i = 0; i < 15; ++i)
        run.push(AudioView{kRunFormat, samples.data(), 1600});
    held.hold.unlock();
    ASSERT_TRUE(spinUntil([&] { return held.decoded.load() == 15; }));
    EXPECT_TRUE(log.taken().empty());

    // 4 s at once: behind from the first buffer taken, caught up with 0.5 s left.
    held.hold.lock();
    // These 40 buffers have the indexes 15 to 54. While more than 0.55 s wait, decoding stays
    // cheap: with index 48 taken six are left, or 0.6 s, and with index 49 taken five are left, or
    // 0.5 s. So the switch back is asked for when the engine has been given 49 buffers.
    for (int i = 0; i < 40; ++i)
        run.push(AudioView{kRunFormat, samples.data(), 1600});
    held.hold.unlock();
    ASSERT_TRUE(spinUntil([&] { return held.decoded.load() == 55; }));
    run.requestStop();
    run.join();
    // Each change is reported once and not repeated for the buffers in between. Between the two
    // thresholds the state stays as it was, which keeps a backlog near one limit from switching
    // the engine back and forth.
    EXPECT_EQ(log.taken(), (std::vector<QString>{QStringLiteral("behind"), QStringLiteral("caught up")}));
    const auto requests = held.engine->cheapRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].first);
    EXPECT_FALSE(requests[1].first);
    // Asked before the engine is given the buffer taken: the first of the
    // 4 s (or the second, when the worker took the first before the rest
    // came), and the one that left five waiting.
    EXPECT_GE(requests[0].second, 15);
    EXPECT_LE(requests[0].second, 16);
    EXPECT_EQ(requests[1].second, 49);
}

// The recogniser's end: capture stops at once, the run decodes what it had,
// the events come, then the callback, and the recogniser has stopped. A stop
// meanwhile ends it at once, and the callback never comes.
TEST_F(RecognizerTest, FinishingWhatWasHeardStopsCaptureDecodesTheRestThenStops)
{
    for (const bool stopMeanwhile : {false, true}) {
        SCOPED_TRACE(stopMeanwhile ? "stopped meanwhile" : "finished");
        std::promise<void> release;
        const std::shared_future<void> held = release.get_future().share();
        const auto decoded = std::make_shared<std::atomic<int>>(0);
        engines->script = [held, decoded](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            held.wait();
            ++*decoded;
            out.push_back({QStringLiteral("word %1").arg(n), true, {{QStringLiteral("word"), seconds, 0.05}}});
        };
        auto recognizer = make();
        EXPECT_FALSE(recognizer->finishHeard([] {})) << "nothing runs";
        Recorded recorded;
        ASSERT_EQ(startAndWait(*recognizer, recorded, AudioInputSource::microphone), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 1.0; }));
        const LogReader log;
        // The value -1 means that the callback has not run, which 0 transcripts could not express.
        // The callback stores the number delivered up to its own call, so comparing it later with
        // the final number shows whether a transcript came after it.
        int transcriptsWhenFinished = -1;
        ASSERT_TRUE(recognizer->finishHeard([&] { transcriptsWhenFinished = recorded.transcripts(); }));
        const double captured = recognizer->capturedAudioSeconds();
        // Capture has ended, but the decoder is still blocked with about a second queued. This
        // must be reported as undecoded, while isCapturing() is false already: the two describe
        // different ends of the same run.
        EXPECT_GT(recognizer->undecodedAudioSeconds(), 0.5);
        EXPECT_FALSE(recognizer->isCapturing());
        if (stopMeanwhile)
            recognizer->stop();
        release.set_value();
        if (stopMeanwhile) {
            EXPECT_TRUE(runsSettled(*recognizer, *engines));
            EXPECT_EQ(transcriptsWhenFinished, -1);
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return transcriptsWhenFinished >= 0; }));
        EXPECT_TRUE(runsSettled(*recognizer, *engines));
        // Every buffer captured was decoded and handed on before the callback.
        EXPECT_EQ(transcriptsWhenFinished, recorded.transcripts());
        // The script pushes one final word for each buffer, so the number of engine calls and of
        // transcripts must be equal. A difference would mean a result was lost or was still on its
        // way when the finish was reported.
        EXPECT_EQ(transcriptsWhenFinished, decoded->load());
        EXPECT_GE(recognizer->decodedAudioSeconds(), captured - 0.1); // but what the resampler held
        const QStringList lines = log.lines({QStringLiteral("asr-capture")});
        EXPECT_TRUE(lines.filter(QStringLiteral("dropped")).isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("finishing with undecoded audio")).size(), 1)
            << lines.join(u'\n').toStdString();
        recognizer->stop();
    }
}

// Stopping a record stream waits for its sound-server thread, which a
// starved machine runs late. "结束", a stop and a restart right after it
// return while the stream still stops, and what it sends meanwhile (audio,
// then its end as a failure) reaches neither the finishing run nor the next
// one; the stop completes on another thread.
TEST_F(RecognizerTest, ARecordStreamStopsElsewhereAndWhatItStillSendsReachesNoRun)
{
    enum class Ending { stop, stopAtQuit, finish, restartAfterStop };
    for (const Ending ending : {Ending::stop, Ending::stopAtQuit, Ending::finish, Ending::restartAfterStop}) {
        SCOPED_TRACE(ending == Ending::stop         ? "stop"
                     : ending == Ending::stopAtQuit ? "stop at quit"
                     : ending == Ending::finish     ? "finish"
                                                    : "restart after a stop");
        capture = std::make_shared<FakeCaptureBackend>();
        std::promise<void> letStop;
        // The old stream's stop blocks on this gate, so it can complete only when the test allows
        // it. If the recogniser waited for the stop on the caller's thread, the calls below would
        // not return.
        capture->stopGate = letStop.get_future().share();
        // The finish's decoder waits until the old stream has said all it will.
        std::promise<void> letDecode;
        const std::shared_future<void> decoding = letDecode.get_future().share();
        if (ending == Ending::finish)
            engines->script = [decoding](int n, double seconds, std::vector<SpeechEngineResult>& out) {
                decoding.wait();
                out.push_back({QStringLiteral("word %1").arg(n), true, {{QStringLiteral("word"), seconds, 0.05}}});
            };
        else
            engines->script = [](int n, double seconds, std::vector<SpeechEngineResult>& out) {
                out.push_back({QStringLiteral("word %1").arg(n), n % 5 == 4, {{QStringLiteral("word"), seconds, 0.05}}});
            };
        auto recognizer = make();
        // A test that ends early lets both go on too, before the recogniser goes.
        bool decodingLet = false;
        bool stopLet = false;
        const auto letBoth = qScopeGuard([&] {
            // A promise can be set only once, and a second set_value throws. Each flag is
            // therefore raised before its promise is set, both here and in the body. The guard is
            // declared after the recogniser, so on an early return it opens the gates before the
            // recogniser is destroyed and waits for the threads behind them.
            if (!std::exchange(decodingLet, true))
                letDecode.set_value();
            if (!std::exchange(stopLet, true))
                letStop.set_value();
        });
        Recorded recorded;
        ASSERT_EQ(startAndWait(*recognizer, recorded, AudioInputSource::microphone), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 0.5; }));
        // Streams are numbered in the order in which they were opened. Number 0 belongs to the
        // first start; number 1 exists only in the case that restarts. The shared pointer lets the
        // test watch the stream after the recogniser has let it go.
        const std::shared_ptr<FakeCaptureBackend::Stream> old = capture->stream(0);
        ASSERT_TRUE(old);

        bool finished = false;
        Recorded next;
        if (ending == Ending::finish) {
            ASSERT_TRUE(recognizer->finishHeard([&] { finished = true; }));
        } else if (ending == Ending::stopAtQuit) {
            recognizer->stopAtQuit();
        } else {
            recognizer->stop();
        }
        const double capturedAtEnd = recognizer->capturedAudioSeconds();
        EXPECT_FALSE(old->stopped.load()) << "the caller waited for the stream to stop";
        if (ending == Ending::restartAfterStop) {
            ASSERT_EQ(startAndWait(*recognizer, next, AudioInputSource::microphone), std::nullopt);
            ASSERT_TRUE(spinUntil([&] { return next.transcripts() >= 3; })) << "the next run hears its own stream";
        }
        const size_t heardAtEnd = recorded.events.size();

        // The old stream goes on while it stops, then ends as a failure would.
        ASSERT_TRUE(spinUntil([&] { return old->fragmentsAfterStop.load() >= 20; }));
        old->failing = true;
        ASSERT_TRUE(spinUntil([&] { return old->ended.load(); }));
        // The stream has ended by now, but its failure may still be queued for the recogniser's
        // thread. The round trip makes sure that such an event has been handled before the
        // failures are counted.
        ASSERT_TRUE(roundTrip(recognizer.get()));
        decodingLet = true;
        letDecode.set_value();
        if (ending == Ending::finish) {
            ASSERT_TRUE(spinUntil([&] { return finished; })) << "the finish completes, its capture's end no failure";
            EXPECT_LE(recognizer->decodedAudioSeconds(), capturedAtEnd + 0.1)
                << "the finishing run took audio captured after the end";
        }
        const auto failures = [](const Recorded& heard) {
            return std::count_if(heard.events.begin(), heard.events.end(),
                                 [](const SpeechEvent& e) { return e.kind() == SpeechEvent::Kind::failure; });
        };
        EXPECT_EQ(failures(recorded), 0);
        EXPECT_EQ(failures(next), 0);
        if (ending != Ending::finish) {
            EXPECT_EQ(recorded.events.size(), heardAtEnd) << "the stopped run's handler heard more";
        }
        if (ending == Ending::restartAfterStop) {
            // Counted before each fragment is handed on: the run has no more than its own stream's.
            const double captured = recognizer->capturedAudioSeconds();
            const std::shared_ptr<FakeCaptureBackend::Stream> own = capture->stream(1);
            ASSERT_TRUE(own);
            EXPECT_LE(captured, own->fragments.load() * 1024 / 44100.0 + 1e-6);
        }

        stopLet = true;
        letStop.set_value();
        ASSERT_TRUE(spinUntil([&] { return old->stopped.load(); }));
        EXPECT_NE(old->stoppedOn, std::this_thread::get_id()) << "the stream stopped on the caller's thread";
        // Destroying the recogniser must stop a stream that is still recording before it returns,
        // unlike the stop of a single run. The first half of the check covers the cases in which
        // there is no second stream.
        recognizer.reset();
        EXPECT_TRUE(!capture->stream(1) || capture->stream(1)->stopped.load()) << "gone with the recogniser";
    }
}

// A pause: what capture brings meanwhile is dropped before the engine, what
// came before is still decoded, and the utterance open where the pause began
// ends there, however late the decoder reaches it. A run handed over keeps
// where the pause began.
TEST(RecognitionRunTest, APauseDropsWhatComesAndEndsTheUtteranceWhereItBegan)
{
    HeldEngine held;
    RunLog log;
    held.engine->finishing = [&](std::vector<SpeechEngineResult>&) {
        // The engine's end of utterance is logged with the number of buffers decoded up to then.
        // With ten buffers before the pause, ten during it and five after it, the engine takes
        // fifteen and is told to end at 10 and again at 15, when the run finishes.
        log.add(QStringLiteral("end after %1").arg(held.decoded.load()));
    };
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    RecognitionRun run(config, held.engine, [](SpeechEvent) {});
    std::vector<float> samples(1600, 0.f);
    const auto push = [&](int buffers) {
        for (int i = 0; i < buffers; ++i)
            run.push(AudioView{kRunFormat, samples.data(), 1600});
    };
    push(10);
    run.pause(true);
    run.pause(true); // once is enough
    push(10); // said while paused
    // Paused audio does not count as captured, so the ten buffers taken before give 1.0 s and the
    // ten pushed during the pause add nothing.
    EXPECT_NEAR(run.capturedSeconds(), 1.0, 1e-6);
    run.pause(false);
    push(5);
    held.hold.unlock();
    std::atomic<bool> finished{false};
    run.finishQueued([&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished.load(); }));
    run.join();
    EXPECT_EQ(held.decoded.load(), 15);
    EXPECT_EQ(log.taken(), (std::vector<QString>{QStringLiteral("end after 10"), QStringLiteral("end after 15")}));

    HeldEngine second;
    RecognitionRun handing(config, second.engine, [](SpeechEvent) {});
    for (int i = 0; i < 10; ++i)
        handing.push(AudioView{kRunFormat, samples.data(), 1600});
    handing.pause(true);
    // The worker may already have taken the first of the ten buffers, so what is handed over is
    // 0.9 or 1.0 s. The utterance's end is given as an offset into that audio, which is why it is
    // compared with the handed seconds and not with a fixed time.
    const RecognitionRun::Undecoded undecoded = handing.handOver();
    second.hold.unlock();
    handing.join();
    ASSERT_EQ(undecoded.utteranceEnds.size(), 1u);
    EXPECT_NEAR(undecoded.utteranceEnds[0], undecoded.seconds, 1e-6) << "the pause began after all it holds";
}

// The log says when capture first delivers sound, and again at the first
// sound after each resume: what is said before that line is never heard.
// Nothing is said while paused, nor for the buffers that follow.
TEST(RecognitionRunTest, TheLogSaysWhenCaptureDeliversSoundAfterTheStartAndEachResume)
{
    HeldEngine held;
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    config.paused = true; // as a lecture opens
    RecognitionRun run(config, held.engine, [](SpeechEvent) {});
    std::vector<float> samples(1600, 0.f);
    const LogReader log;
    // The number is read straight after each step without waiting, so the line has to be written
    // within push() itself. The engine stays held through all the steps and nothing depends on
    // decoding.
    const auto told = [&] {
        return log.lines({QStringLiteral("asr-capture")}).filter(QStringLiteral("capture delivers sound")).size();
    };
    const auto push = [&](int buffers) {
        for (int i = 0; i < buffers; ++i)
            run.push(AudioView{kRunFormat, samples.data(), 1600});
    };
    struct Step {
        const char* label;
        std::function<void()> act;
        qsizetype told;
    };
    // The steps build on one another, and told is the total so far, not the lines of one step. A
    // resume alone adds nothing; the first buffer after it does. Repeating the resume before any
    // sound comes must not give a second line, so the total ends at 2.
    const std::vector<Step> steps = {
        {"sound while paused", [&] { push(3); }, 0},
        {"resumed, nothing came yet", [&] { run.pause(false); }, 0},
        {"the first sound", [&] { push(1); }, 1},
        {"more of it", [&] { push(4); }, 1},
        {"paused again", [&] { run.pause(true); push(2); }, 1},
        {"a resume that repeats itself", [&] { run.pause(false); run.pause(false); push(3); }, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.act();
        EXPECT_EQ(told(), step.told);
    }
    held.hold.unlock();
    run.requestStop();
    run.join();
}

// The engine failing at the end of the open utterance is a failure, never
// the end: the finish is not reported, and the failure says what was lost.
TEST(RecognitionRunTest, AFailedLastStepIsAFailureNeverTheEnd)
{
    HeldEngine held;
    held.engine->finishing = [](std::vector<SpeechEngineResult>&) {
        // The error has a message for the user and a technical detail. The failure event carries
        // the message alone, as the exact comparison at the end of the test shows.
        throw SpeechEngineError(QStringLiteral("识别失败"), QStringLiteral("end of utterance failed"));
    };
    RunLog log;
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt;
    RecognitionRun run(config, held.engine, [&](SpeechEvent e) {
        if (e.kind() == SpeechEvent::Kind::failure)
            log.add(QStringLiteral("failure: ") + e.failureMessage());
    });
    std::vector<float> samples(1600, 0.f);
    for (int i = 0; i < 5; ++i)
        run.push(AudioView{kRunFormat, samples.data(), 1600});
    run.finishQueued([&] { log.add(QStringLiteral("finished")); });
    held.hold.unlock();
    // isFinished() turns true for a run that failed as well as for one that completed, so it says
    // only that no more work follows. Which of the two happened is told by the events: exactly one
    // entry is allowed, the failure.
    ASSERT_TRUE(spinUntil([&] { return run.isFinished(); }));
    run.join();
    EXPECT_EQ(log.taken(), std::vector<QString>{QStringLiteral("failure: 识别失败")});
}

// A restart that fails (the sound server away) keeps what the stopped run
// had not decoded: the start that succeeds decodes it, whether the failure
// came before a model loaded or at the capture.
TEST_F(RecognizerTest, AFailedRestartKeepsWhatItWasHandedForTheNextStart)
{
    for (const bool serverAway : {true, false}) {
        SCOPED_TRACE(serverAway ? "server away at the audit" : "capture refused");
        permissions = std::make_shared<FakePermissionProvider>();
        capture = std::make_shared<FakeCaptureBackend>();
        std::promise<void> release;
        const std::shared_future<void> held = release.get_future().share();
        engines->script = [held](int, double, std::vector<SpeechEngineResult>&) { held.wait(); };
        auto recognizer = make();
        Recorded recorded;
        ASSERT_EQ(startAndWait(*recognizer, recorded), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 1.0; }));
        capture->stalled->store(true);
        const double captured = recognizer->capturedAudioSeconds();

        if (serverAway) {
            permissions->states.soundServerFailure = AudioSystemError(
                QStringLiteral("无法连接系统声音服务"), QStringLiteral("Connection refused"),
                AudioFailureReason::soundServerUnavailable);
        } else {
            capture->openFails = true;
        }
        const LogReader log;
        // Two attempts are made because the first failure puts the audio back where the second
        // must find it again. Audio kept through one failure only would be lost while a server
        // stays away for several retries.
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_ANY_THROW(waitTask(recognizer->restart(QStringLiteral("en-US"), AudioInputSource::systemAudio,
                                                          [](const SpeechEvent&) {})));
        release.set_value();
        EXPECT_GE(recognizer->undecodedAudioSeconds(), captured - 0.2) << "kept through both failures";
        const QStringList lines = log.lines({QStringLiteral("asr-capture")});
        EXPECT_TRUE(lines.filter(QStringLiteral("dropped")).isEmpty()) << lines.join(u'\n').toStdString();

        permissions->states.soundServerFailure.reset();
        capture->openFails = false;
        // The capture remains stalled through the successful restart, so the new stream brings
        // nothing and the decoder can reach the expected time only with audio that was kept. This
        // script returns no results, as just the time taken is of interest.
        const auto decoded = std::make_shared<std::atomic<double>>(0);
        engines->script = [decoded](int, double seconds, std::vector<SpeechEngineResult>&) { decoded->store(seconds); };
        waitTask(recognizer->restart(QStringLiteral("en-US"), AudioInputSource::systemAudio, [](const SpeechEvent&) {}));
        EXPECT_TRUE(spinUntil([&] { return decoded->load() >= captured - 0.2; })) << decoded->load() << " of " << captured;
        recognizer->stop();
    }
}

// The end asked for while a restart starts: no capture opens for it, and
// what the stopped run handed over is decoded and finished. The same after
// a restart that failed, with nothing under way.
TEST_F(RecognizerTest, EndingDuringOrAfterARestartFinishesWhatWasHandedWithoutCapture)
{
    enum class Ending { whileOpening, whileOpeningWhatFails, afterAFailedRestart };
    for (const Ending ending : {Ending::whileOpening, Ending::whileOpeningWhatFails, Ending::afterAFailedRestart}) {
        const bool failedFirst = ending == Ending::afterAFailedRestart;
        SCOPED_TRACE(failedFirst                              ? "after a failed restart"
                     : ending == Ending::whileOpeningWhatFails ? "while the restart opens a capture that fails"
                                                               : "while the restart opens capture");
        capture = std::make_shared<FakeCaptureBackend>();
        engines->script = [](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            out.push_back({QStringLiteral("word %1").arg(n), true, {{QStringLiteral("word"), seconds, 0.05}}});
        };
        auto recognizer = make();
        Recorded first;
        ASSERT_EQ(startAndWait(*recognizer, first), std::nullopt);
        std::promise<void> release;
        const std::shared_future<void> held = release.get_future().share();
        const auto decoded = std::make_shared<std::atomic<double>>(0);
        // The furthest any engine got: the stopped run's engine, released
        // last, finishes only the buffer it held.
        engines->script = [held, decoded](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            held.wait();
            // The loop keeps the larger of the stored and the new time, since two engines may
            // write at once. A failed exchange loads the current value into seen and the
            // comparison is made again: with 1.0 stored, an engine at 0.3 leaves it alone, while
            // one at 1.2 replaces it.
            double seen = decoded->load();
            while (seen < seconds && !decoded->compare_exchange_weak(seen, seconds)) {
            }
            out.push_back({QStringLiteral("word %1").arg(n), true, {{QStringLiteral("word"), seconds, 0.05}}});
        };
        // The first run was started with the ungated script and has its own engine. This restart
        // creates one that uses the script just set, so the second of audio gathered below stays
        // undecoded until the release.
        waitTask(recognizer->restart(QStringLiteral("en-US"), AudioInputSource::systemAudio, [](const SpeechEvent&) {}));
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 1.0; }));
        capture->stalled->store(true);
        const double captured = recognizer->capturedAudioSeconds();
        const int opened = capture->opened.load();

        Recorded second;
        const auto onEvent = [&second](const SpeechEvent& e) { second.events.push_back(e); };
        std::promise<void> gate;
        std::optional<QCoro::Task<>> restarting;
        if (failedFirst) {
            capture->openFails = true;
            EXPECT_ANY_THROW(waitTask(recognizer->restart(QStringLiteral("en-US"), AudioInputSource::systemAudio, onEvent)));
        } else {
            // The earlier starts have set this flag already. It is cleared before the restart, so
            // that the wait below ends for the new opening and not at once for an old one.
            capture->openEntered = false;
            capture->openGate = gate.get_future().share();
            // The sound server went as the end came: the finish needs none.
            capture->openFails = ending == Ending::whileOpeningWhatFails;
            restarting = recognizer->restart(QStringLiteral("en-US"), AudioInputSource::systemAudio, onEvent);
            ASSERT_TRUE(spinUntil([&] { return capture->openEntered.load(); }));
        }
        bool finished = false;
        // The finish is accepted although no run is capturing: handed audio alone is enough to
        // finish. The decoder is released only after this, so the audio is still undecoded when
        // the end is asked for.
        ASSERT_TRUE(recognizer->finishHeard([&] { finished = true; }));
        gate.set_value();
        if (restarting) {
            EXPECT_NO_THROW(waitTask(std::move(*restarting)));
        }
        release.set_value();
        ASSERT_TRUE(spinUntil([&] { return finished; }));
        EXPECT_FALSE(recognizer->isCapturing()) << "a capture opening as the end came is closed again";
        if (failedFirst) {
            EXPECT_EQ(capture->opened.load(), opened) << "no capture opened for the end";
        }
        EXPECT_GE(decoded->load(), captured - 0.2) << "what was handed over is decoded";
        EXPECT_GT(second.transcripts(), 0);
        EXPECT_TRUE(std::none_of(second.events.begin(), second.events.end(),
                                 [](const SpeechEvent& e) { return e.kind() == SpeechEvent::Kind::failure; }))
            << "a capture the end no longer needed failed the finish";
        EXPECT_FALSE(recognizer->finishHeard([] {})) << "nothing is left to finish";
        recognizer->stop();
        capture->openGate = {};
    }
}

namespace {

// An engine holding a model's worth of memory in small blocks, as
// pocketsphinx's does.
class HeavyEngine final : public SpeechEngine {
public:
    HeavyEngine(size_t blocks, size_t blockBytes)
    {
        m_blocks.reserve(blocks);
        for (size_t i = 0; i < blocks; ++i) {
            m_blocks.emplace_back(new char[blockBytes]);
            // Writing to the blocks is needed, because the system gives a page real memory only
            // when it is touched. Blocks merely allocated would hardly show in the resident size
            // the tests measure.
            std::fill_n(m_blocks.back().get(), blockBytes, char(i));
        }
    }
    // The engine names no preferred format, takes audio without results and reports no time. Its
    // one effect on a run is the memory it holds until it is destroyed.
    std::optional<AudioFormat> bestFormat(const AudioFormat&) const override { return std::nullopt; }
    void acceptAudio(const AudioBuffer&, std::vector<SpeechEngineResult>&) override {}
    void finish(std::vector<SpeechEngineResult>&) override {}
    double audioSeconds() const override { return 0; }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the number of resident pages; the first is the total size. For
    // example 25600 pages of 4096 bytes are 100 MB. An unreadable file gives 0, so the callers
    // compare two readings and do not rely on one alone.
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

// A run that ends gives the memory its engine freed back to the system
// itself, on its own thread. malloc keeps freed pages in the arena of the
// thread that allocated them (the pool's thread that loaded the model), and
// the next run's model, loaded on another, does not use them: each restart
// of capture kept one model more. As the process ends, that work (a second
// and more on a starved machine, the allocator locked meanwhile) is left to
// the process's end.
TEST(RecognitionRunTest, AnEndedRunGivesTheMemoryItsEngineFreedBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
    for (const bool processEnds : {false, true}) {
        SCOPED_TRACE(processEnds ? "as the process ends" : "in a session");
        constexpr size_t kBlocks = 4096;
        constexpr size_t kBlockBytes = 16 * 1024; // 64 MB in all, each block below malloc's mmap threshold
        std::shared_ptr<SpeechEngine> engine;
        std::unique_ptr<char[]> above;
        // The engine is built on a thread of its own so that malloc serves it from another arena
        // than the main thread's, as with a model loaded by a worker. Joining at once makes the
        // pointers ready for use here.
        std::thread([&] {
            engine = std::make_shared<HeavyEngine>(kBlocks, kBlockBytes);
            // Allocated after the engine in the same arena and kept: free()
            // alone cannot give back what lies below it.
            above.reset(new char[2 * kBlockBytes]);
        }).join();
        RecognitionRun::Config config;
        config.targetFormat = std::nullopt;
        // The pointer is moved, so the run is the engine's last owner and destroys it as it ends.
        // A copy kept by the test would hold the 64 MB and the measurement below would show
        // nothing.
        RecognitionRun run(config, std::move(engine), [](SpeechEvent) {});
        const double holding = residentMegabytes();
        if (processEnds)
            run.leaveFreedMemory();
        // Whether to leave the freed memory has to be settled before the stop, since the run's
        // thread gives it back on its way out. The join then makes the reading below come after
        // that. In a session at least 48 of the 64 MB must be gone; as the process ends, fewer
        // than 16 may be.
        run.requestStop();
        run.join();
        if (processEnds) {
            EXPECT_GT(residentMegabytes(), holding - 16) << "of the engine's 64 MB";
        } else {
            EXPECT_LT(residentMegabytes(), holding - 48) << "of the engine's 64 MB";
        }
        // Given back now, so the next case starts as this one did.
        above.reset();
        malloc_trim(0);
    }
}

// A restart on a starved machine loads its model for seconds: its capture
// opens first, and what is said meanwhile waits for the run and is decoded
// after what the stopped run handed over. What a stop, a pause or the end
// does meanwhile holds for that audio as for a run's.
TEST_F(RecognizerTest, WhatIsSaidWhileTheModelLoadsIsHeard)
{
    enum class During { nothing, stop, pause, end, captureFails, restart };
    struct Case {
        const char* label;
        During during;
    };
    const Case cases[] = {{"nothing", During::nothing},
                          {"a stop", During::stop},
                          {"a pause", During::pause},
                          {"the end", During::end},
                          {"capture breaking", During::captureFails},
                          {"another restart (a new source, a recovery)", During::restart}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engines = std::make_shared<FakeEngineProvider>();
        engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(true));
        const auto decoded = std::make_shared<std::atomic<double>>(0);
        engines->script = [decoded](int n, double seconds, std::vector<SpeechEngineResult>& out) {
            decoded->store(seconds);
            out.push_back({QStringLiteral("word %1").arg(n), true, {{QStringLiteral("word"), seconds, 0.05}}});
        };
        capture = std::make_shared<FakeCaptureBackend>();
        auto recognizer = make();
        Recorded first;
        ASSERT_EQ(startAndWait(*recognizer, first, AudioInputSource::microphone), std::nullopt);
        // Quiet from here: what waits is exactly what the new capture brings.
        capture->stalled->store(true);

        std::promise<void> loaded;
        // The first start has set this flag, so it is cleared before the gated restart. Otherwise
        // the wait below would end before the new engine is being created.
        engines->createEntered = false;
        engines->createGate = loaded.get_future().share();
        Recorded second;
        auto restarting = recognizer->restart(QStringLiteral("en-US"), AudioInputSource::microphone,
                                              [&second](const SpeechEvent& e) { second.events.push_back(e); });
        ASSERT_TRUE(spinUntil([&] { return engines->createEntered.load(); }));
        const std::shared_ptr<FakeCaptureBackend::Stream> opened = capture->stream(1);
        ASSERT_TRUE(opened) << "capture opens before the model loads";
        // The first run's engine has left its own time here, which could already satisfy the
        // target at the end. After zeroing, the time comes from the new engine, which is still
        // behind its gate.
        decoded->store(0);
        capture->stalled->store(false);
        ASSERT_TRUE(spinUntil([&] { return recognizer->undecodedAudioSeconds() >= 0.5; }))
            << "what capture brings while the model loads waits for it";
        bool finished = false;
        std::optional<QCoro::Task<>> superseding;
        switch (c.during) {
        case During::nothing:
            break;
        case During::stop:
            recognizer->stop();
            break;
        case During::pause:
            recognizer->pauseCapture(true);
            break;
        case During::end:
            ASSERT_TRUE(recognizer->finishHeard([&] { finished = true; }));
            EXPECT_FALSE(recognizer->isCapturing()) << "the end takes nothing new while the model loads";
            break;
        case During::captureFails:
            opened->failing = true;
            // The availability is the first event and the failure the second, hence more than one.
            // The model is still loading at this point, so a capture that breaks must be reported
            // without waiting for the run.
            ASSERT_TRUE(spinUntil([&] { return second.events.size() > 1; }));
            break;
        case During::restart:
            // Handed on as a run's undecoded audio: the next run decodes it first.
            capture->stalled->store(true);
            superseding = recognizer->restart(QStringLiteral("en-US"), AudioInputSource::microphone,
                                              [&second](const SpeechEvent& e) { second.events.push_back(e); });
            break;
        }
        // This is read after the chosen action, as the action decides what may still be added:
        // nothing after a stop, a pause or the end, more while capture goes on. At least this much
        // must reach the engine in the cases that continue.
        const double waiting = recognizer->undecodedAudioSeconds();
        if (c.during == During::stop) {
            EXPECT_EQ(waiting, 0) << "a stop drops it, as a run's";
        } else if (c.during == During::pause) {
            // Nothing more is taken. The stream goes on sending a fragment
            // every few milliseconds, so a growth would show.
            ASSERT_TRUE(spinUntil([&] { return opened->fragments.load() > 30 + int(waiting * 44100 / 1024); }));
            EXPECT_NEAR(recognizer->undecodedAudioSeconds(), waiting, 1e-9);
        }
        loaded.set_value();
        // A restart that was overtaken by a stop or by another restart ends without an exception,
        // just as one that completes. The caller learns the difference from the recogniser's state
        // and events.
        EXPECT_NO_THROW(waitTask(std::move(restarting)));
        if (superseding) {
            EXPECT_NO_THROW(waitTask(std::move(*superseding)));
        }
        if (c.during == During::stop) {
            EXPECT_FALSE(recognizer->isCapturing());
            EXPECT_EQ(second.transcripts(), 0);
            continue;
        }
        if (c.during == During::captureFails) {
            const auto failures = std::count_if(second.events.begin(), second.events.end(), [](const SpeechEvent& e) {
                return e.kind() == SpeechEvent::Kind::failure
                    && e.failureReason() == AudioFailureReason::soundServerUnavailable;
            });
            EXPECT_EQ(failures, 1) << "the broken capture is reported once, for its recovery";
        }
        // The new engine counts from the first audio it was given: what the
        // stopped run handed over, then what waited.
        const double target = waiting - 0.1;
        EXPECT_TRUE(spinUntil([&] { return decoded->load() >= target; }))
            << "decoded " << decoded->load() << " of " << target;
        if (c.during == During::end) {
            EXPECT_TRUE(spinUntil([&] { return finished; }));
            EXPECT_FALSE(recognizer->isCapturing());
        }
        if (c.during == During::pause) {
            EXPECT_TRUE(spinUntil([&] { return recognizer->undecodedAudioSeconds() < 0.01; }));
            EXPECT_NEAR(decoded->load(), waiting, 0.1) << "nothing taken while paused";
        }
        recognizer->stop();
        ASSERT_TRUE(spinUntil([&] { return opened->stopped.load(); }));
        EXPECT_NE(opened->stoppedOn, std::this_thread::get_id()) << "the stream stopped on the caller's thread";
    }
}

// A capture that opens only after the recogniser went still stops on a
// worker thread, never on the one that destroyed it.
TEST_F(RecognizerTest, ACaptureOpeningAfterTheRecogniserWentStopsOnAWorker)
{
    std::promise<void> gate;
    capture->openGate = gate.get_future().share();
    auto recognizer = make();
    Recorded recorded;
    auto task = recognizer->start(QStringLiteral("en-US"), AudioInputSource::microphone,
                                  [&recorded](const SpeechEvent& e) { recorded.events.push_back(e); });
    ASSERT_TRUE(spinUntil([&] { return capture->openEntered.load(); }));
    // The capture is still blocked in its opening here, so the destructor must return without
    // waiting for it. The gate opens only afterwards, and the stream that then comes into being
    // has no recogniser to stop it.
    recognizer.reset();
    gate.set_value();
    ASSERT_TRUE(spinUntil([&] { return capture->stream(0) && capture->stream(0)->stopped.load(); }));
    EXPECT_NE(capture->stream(0)->stoppedOn, std::this_thread::get_id());
    EXPECT_EQ(engines->created.load(), 0) << "no model loads for a recogniser that went";
}

// "结束" and "取消" again and again: each 取消 loads a model afresh, and the
// one the finished run held is given back, so the memory stays flat.
TEST_F(RecognizerTest, EndingAndDecliningAgainAndAgainKeepsMemoryFlat)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
    // 32 MB a model, in blocks below malloc's mmap threshold.
    engines->makeEngine = []() -> std::unique_ptr<SpeechEngine> { return std::make_unique<HeavyEngine>(2048, 16 * 1024); };
    auto recognizer = make();
    Recorded recorded;
    ASSERT_EQ(startAndWait(*recognizer, recorded, AudioInputSource::microphone), std::nullopt);
    // One round captures a little, finishes, and starts anew with a freshly built engine. The
    // finish must have completed before the restart, since only then has the old run no more use
    // for its engine. A failing ASSERT inside the lambda leaves the lambda only, not the test.
    const auto endAndDecline = [&] {
        bool finished = false;
        ASSERT_TRUE(spinUntil([&] { return recognizer->capturedAudioSeconds() >= 0.2; }));
        ASSERT_TRUE(recognizer->finishHeard([&] { finished = true; }));
        ASSERT_TRUE(spinUntil([&] { return finished; }));
        waitTask(recognizer->restart(QStringLiteral("en-US"), AudioInputSource::microphone, [](const SpeechEvent&) {}));
    };
    endAndDecline();
    // The baseline is taken after one full round, so that memory the process needs once and then
    // reuses is already included. Six more rounds follow; a single model of 32 MB kept on the way
    // would exceed the 24 MB allowed, and all six would add 192 MB.
    const double first = residentMegabytes();
    for (int i = 0; i < 6; ++i)
        endAndDecline();
    EXPECT_LT(residentMegabytes(), first + 24) << "models of 32 MB kept from " << first << " MB";
    recognizer->stop();
}
