#include "speech/LocalSpeechRecognizer.h"

#include "core/WorkerCall.h"
#include "diagnostics/DebugLog.h"
#include "speech/AudioCaptureBackend.h"
#include "speech/LocalSpeechRecognizerError.h"
#include "speech/PermissionProvider.h"
#include "speech/PocketSphinxEngine.h"
#include "speech/RecognitionRun.h"
#include "packages/PackageServiceProbe.h"
#include "speech/SpeechCapability.h"
#include "packages/PackInstaller.h"
#include "packages/PackageKitInstaller.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <mutex>

namespace {

const QString kAsr = QStringLiteral("asr");
const QString kCapture = QStringLiteral("asr-capture");
const QString kSystemAudioThread = QStringLiteral("Quillorbit.SystemAudioCapture");

using WorkerCall::Outcome;
using WorkerCall::runCaught;
using WorkerCall::valueOrThrow;

// The capability audit reads the disk (never a model), so it runs on the pool
// with copies of what it needs.
QFuture<Outcome<SpeechCapability>> auditOnWorker(LocalSpeechRecognizer::Dependencies deps, QString localeIdentifier,
                                                 QSet<QString> installing)
{
    return runCaught([deps = std::move(deps), localeIdentifier = std::move(localeIdentifier),
                      installing = std::move(installing)] {
        const InstallProbe canInstall = deps.installer ? deps.installerAvailable : InstallProbe{};
        return auditSpeechCapability(*deps.engines, *deps.permissions, canInstall, localeIdentifier, installing);
    });
}

QString rawValue(AudioInputSource source)
{
    return source == AudioInputSource::microphone ? QStringLiteral("microphone") : QStringLiteral("systemAudio");
}

struct InstallResult {
    bool ok = false;
    QString message;
};

// The one outcome of an install job, to co_await.
QFuture<InstallResult> whenFinished(PackInstallJob* job)
{
    auto promise = std::make_shared<QPromise<InstallResult>>();
    promise->start();
    auto finish = [promise](InstallResult result) {
        if (promise->future().isFinished())
            return;
        promise->addResult(result);
        promise->finish();
    };
    QFuture<InstallResult> future = promise->future();
    if (!job) {
        finish({false, QStringLiteral("no installation job")});
        return future;
    }
    QObject::connect(job, &PackInstallJob::succeeded, job, [finish] { finish({true, {}}); });
    QObject::connect(job, &PackInstallJob::failed, job, [finish](const QString& message) { finish({false, message}); });
    QObject::connect(job, &QObject::destroyed, [finish] { finish({false, QStringLiteral("installation ended")}); });
    return future;
}

// The user reads the error's own text; the cause goes to the log.
void logLoadFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        debugLog(kAsr, QStringLiteral("engine preparation failed error=") + speechErrorDetail(e));
    } catch (...) {
    }
}

struct PreparedEngine {
    std::shared_ptr<SpeechEngine> engine;
    AudioFormat inputFormat;
    std::optional<AudioFormat> targetFormat;
};

// What a capture start reports for a failure of the sound server, in the
// words of the source's own start; the reason goes along for the retry.
LocalSpeechRecognizerError captureFailure(AudioInputSource source, const AudioSystemError& error)
{
    if (source == AudioInputSource::microphone) {
        debugLog(kCapture, QStringLiteral("microphone capture failed error=") + error.detail());
        return LocalSpeechRecognizerError::audioEngineFailure(error.description(), error.reason());
    }
    debugLog(kCapture, QStringLiteral("system audio capture failed error=") + error.detail());
    return LocalSpeechRecognizerError::systemAudioCaptureFailure(error.description(), error.reason());
}

// The microphone's format as the default source delivers it. A sound server
// that cannot be asked means the microphone cannot start.
AudioFormat microphoneFormat(AudioCaptureBackend& capture)
{
    PulseServerSnapshot snapshot;
    try {
        snapshot = capture.snapshot();
    } catch (const AudioSystemError& error) {
        throw captureFailure(AudioInputSource::microphone, error);
    }
    const PulseSourceInfo* source = snapshot.source(snapshot.defaultSourceName);
    if (!source || source->sampleRate <= 0 || source->channelCount <= 0)
        return AudioFormat{48000.0, 1, CommonAudioFormat::Float32, true};
    return AudioFormat{source->sampleRate, source->channelCount, CommonAudioFormat::Float32, true};
}

// System audio is always asked for as 48 kHz stereo.
AudioFormat systemAudioFormat()
{
    return AudioFormat{48000.0, 2, CommonAudioFormat::Float32, true};
}

struct OpenedCapture {
    std::shared_ptr<CaptureHandle> handle;
    AudioFormat format;
};

// Starts capture for one run; blocking, on a worker thread. The handlers
// only copy fragments into the run's inlet.
OpenedCapture openCapture(AudioCaptureBackend& backend, PermissionProvider& permissions, AudioInputSource source,
                          bool legacy, const PulseCaptureStream::FragmentHandler& onFragment,
                          const PulseCaptureStream::FailureHandler& onFailure)
{
    if (source == AudioInputSource::microphone) {
        if (legacy && !onFragment)
            throw LocalSpeechRecognizerError::audioEngineFailure(QStringLiteral("识别请求未初始化"));
        debugLog(kCapture, legacy ? QStringLiteral("start microphone capture for legacy recognizer")
                                  : QStringLiteral("start microphone capture for analyzer"));
        try {
            const AudioFormat format = microphoneFormat(backend);
            return {backend.open(QStringLiteral("@DEFAULT_SOURCE@"), format.sampleRate, format.channelCount,
                                 onFragment, onFailure, QStringLiteral("Quillorbit.MicrophoneCapture")),
                    format};
        } catch (const AudioSystemError& error) {
            throw captureFailure(source, error);
        }
    }

    // A server that cannot be asked is its own failure, not a missing permission.
    const PermissionProvider::States states = permissions.currentStates();
    if (states.soundServerFailure)
        throw captureFailure(source, *states.soundServerFailure);
    if (!states.screenCapture) {
        debugLog(kCapture, legacy ? QStringLiteral("system audio legacy blocked by screen capture permission")
                                  : QStringLiteral("system audio analyzer blocked by screen capture permission"));
        throw LocalSpeechRecognizerError::screenCapturePermissionDenied();
    }
    debugLog(kCapture, legacy ? QStringLiteral("start system audio capture for legacy recognizer")
                              : QStringLiteral("start system audio capture for analyzer"));
    PulseServerSnapshot snapshot;
    try {
        snapshot = backend.snapshot();
    } catch (const AudioSystemError& error) {
        throw captureFailure(source, error);
    }
    QString device;
    if (const PulseSourceInfo* preferred = snapshot.source(snapshot.defaultSinkMonitorName);
        preferred && preferred->isMonitor)
        device = preferred->name;
    for (const auto& candidate : snapshot.sources) {
        if (device.isEmpty() && candidate.isMonitor)
            device = candidate.name;
    }
    if (device.isEmpty())
        throw LocalSpeechRecognizerError::noDisplayAvailable();
    if (legacy && !onFragment)
        throw LocalSpeechRecognizerError::systemAudioCaptureFailure(QStringLiteral("识别请求未初始化"));
    const AudioFormat format = systemAudioFormat();
    try {
        return {backend.open(device, format.sampleRate, format.channelCount, onFragment, onFailure, kSystemAudioThread),
                format};
    } catch (const AudioSystemError& error) {
        throw captureFailure(source, error);
    }
}

} // namespace

struct LocalSpeechRecognizer::Mailbox {
    std::mutex mutex;
    LocalSpeechRecognizer* target = nullptr;

    // Any thread: `work` runs later on the recogniser's thread, in the order
    // posted, unless the recogniser has gone.
    void post(std::function<void(LocalSpeechRecognizer&)> work)
    {
        std::lock_guard lock(mutex);
        if (LocalSpeechRecognizer* recognizer = target)
            QMetaObject::invokeMethod(
                recognizer, [recognizer, work = std::move(work)] { work(*recognizer); }, Qt::QueuedConnection);
    }
};

struct LocalSpeechRecognizer::HandedOver {
    RecognitionRun::Undecoded audio;
    QString locale;
};

// A capture opens before its run's model loads (seconds on a starved
// machine): what it brings meanwhile waits here, and goes to the run ahead
// of what follows, so nothing said during the load is lost. Fragments come
// on the capture's thread; the rest is the recogniser's.
struct LocalSpeechRecognizer::Inlet {
    Inlet(std::function<void(SpeechEvent)> sink, double queueSeconds, bool paused)
        : sink(std::move(sink))
        , queueSeconds(queueSeconds)
        , paused(paused)
    {
    }

    void push(const AudioView& view)
    {
        std::shared_ptr<RecognitionRun> target;
        bool firstSound = false;
        bool firstDrop = false;
        {
            std::lock_guard lock(mutex);
            target = run;
            if (!target) {
                if (closed || paused)
                    return;
                std::optional<AudioBuffer> copy = copiedBuffer(view);
                if (!copy)
                    return;
                firstSound = !std::exchange(soundDelivered, true);
                waiting.seconds += seconds(*copy);
                waiting.buffers.push_back(std::move(*copy));
                while (waiting.buffers.size() > 1 && waiting.seconds > queueSeconds + 1e-9) {
                    const double oldest = seconds(waiting.buffers.front());
                    waiting.seconds -= oldest;
                    waiting.buffers.pop_front();
                    for (double& end : waiting.utteranceEnds)
                        end = std::max(0.0, end - oldest);
                    firstDrop = !std::exchange(dropped, true);
                }
            }
        }
        if (target) {
            target->push(view);
            return;
        }
        if (firstSound)
            debugLog(kCapture, QStringLiteral("capture delivers sound"));
        if (firstDrop)
            debugLog(kCapture, QStringLiteral("recognition falls behind, dropped oldest audio while the model loads"));
    }

    void reportCaptureFailure(const QString& description, const QString& detail, AudioFailureReason reason)
    {
        std::shared_ptr<RecognitionRun> target;
        {
            std::lock_guard lock(mutex);
            target = run;
            if (!target && std::exchange(closed, true))
                return;
        }
        if (target) {
            target->reportCaptureFailure(description, detail, reason);
            return;
        }
        // What it brought until then is still heard.
        debugLog(kCapture, QStringLiteral("capture ended error=") + description
                               + (detail.isEmpty() ? QString() : QStringLiteral(" detail=") + detail));
        sink(SpeechEvent::failure(description, detail, reason));
    }

    // As RecognitionRun::pause: what comes while paused is dropped, and the
    // utterance open where the pause began ends there.
    void pause(bool paused)
    {
        std::lock_guard lock(mutex);
        if (std::exchange(this->paused, paused) == paused || run)
            return;
        if (paused) {
            soundDelivered = false;
            if (waiting.seconds > 0)
                waiting.utteranceEnds.push_back(waiting.seconds);
        }
    }

    // The end: takes nothing more, and what waited goes to the run.
    void seal()
    {
        std::lock_guard lock(mutex);
        closed = true;
    }

    // Takes nothing more, and hands out what waited.
    RecognitionRun::Undecoded take()
    {
        std::lock_guard lock(mutex);
        closed = true;
        return std::exchange(waiting, {});
    }

    double waitingSeconds()
    {
        std::lock_guard lock(mutex);
        return waiting.seconds;
    }

    // The run is made from what waited, and is given all that comes after.
    std::shared_ptr<RecognitionRun> attach(
        const std::function<std::shared_ptr<RecognitionRun>(RecognitionRun::Undecoded)>& make)
    {
        std::lock_guard lock(mutex);
        run = make(std::exchange(waiting, {}));
        return run;
    }

    static double seconds(const AudioBuffer& buffer)
    {
        const double rate = buffer.format().sampleRate;
        return rate > 0 ? double(buffer.frameLength()) / rate : 0;
    }

    const std::function<void(SpeechEvent)> sink;
    const double queueSeconds;
    std::mutex mutex;
    std::shared_ptr<RecognitionRun> run;
    RecognitionRun::Undecoded waiting;
    bool paused = false;
    bool closed = false;
    bool soundDelivered = false;
    bool dropped = false;
};

LocalSpeechRecognizer::Dependencies LocalSpeechRecognizer::Dependencies::system()
{
    Dependencies deps;
    deps.engines = std::make_shared<PocketSphinxProvider>();
    deps.permissions = std::make_shared<SystemPermissionProvider>(deps.engines);
    deps.installer = std::make_shared<PackageKitInstaller>();
    deps.installerAvailable = packageServiceAvailable;
    deps.capture = std::make_shared<PulseCaptureBackend>();
    return deps;
}

LocalSpeechRecognizer::LocalSpeechRecognizer(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->target = this;
}

LocalSpeechRecognizer::~LocalSpeechRecognizer()
{
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->target = nullptr;
    }
    m_onBacklog = nullptr; // whoever set it may be going too
    teardown();
    m_captureStops.waitForDone();
    for (auto& run : m_retiredRuns)
        run->join();
}

std::function<void(SpeechEvent)> LocalSpeechRecognizer::makeSink(quint64 generation) const
{
    return [mailbox = m_mailbox, generation](SpeechEvent event) {
        mailbox->post([generation, event = std::move(event)](LocalSpeechRecognizer& recognizer) {
            recognizer.deliver(generation, event);
        });
    };
}

std::function<void(double)> LocalSpeechRecognizer::makeProgressSink(quint64 generation) const
{
    // Posted behind the events of the same audio, so the decoded time never
    // runs ahead of the results the handler has seen.
    return [mailbox = m_mailbox, generation](double timelineEnd) {
        mailbox->post([generation, timelineEnd](LocalSpeechRecognizer& recognizer) {
            if (recognizer.m_generation.isCurrent(generation))
                recognizer.m_reportedTimelineEnd = std::max(recognizer.m_reportedTimelineEnd, timelineEnd);
        });
    };
}

std::function<void(bool)> LocalSpeechRecognizer::makeBacklogSink(quint64 generation) const
{
    return [mailbox = m_mailbox, generation](bool behind) {
        mailbox->post([generation, behind](LocalSpeechRecognizer& recognizer) {
            if (recognizer.m_generation.isCurrent(generation))
                recognizer.setBehind(behind);
        });
    };
}

void LocalSpeechRecognizer::setBehind(bool behind)
{
    if (std::exchange(m_behind, behind) == behind)
        return;
    const auto handler = m_onBacklog; // the handler may stop or restart
    if (handler)
        handler(behind);
}

bool LocalSpeechRecognizer::finishHeard(std::function<void()> onFinished)
{
    if (!onFinished)
        onFinished = [] {};
    if (m_run && m_capture) {
        debugLog(kAsr, QStringLiteral("finish requested"));
        // The run takes nothing new from here on, whatever its capture
        // still brings while it stops.
        finishRun(std::move(onFinished));
        stopCapture(std::exchange(m_capture, nullptr));
        return true;
    }
    // A restart under way opens no capture any more: it only finishes what
    // the stopped run handed it.
    if (m_startInFlight && m_generation.isCurrent(*m_startInFlight)) {
        debugLog(kAsr, QStringLiteral("finish requested while starting"));
        m_finishOnStart = std::move(onFinished);
        // A capture that opened while the model loads takes nothing new either.
        if (m_inlet)
            m_inlet->seal();
        stopCapture(std::exchange(m_capture, nullptr));
        return true;
    }
    // A restart that failed (the sound server away) left its audio waiting.
    if (m_handedOver && m_handedOver->audio.seconds > 0.05 && m_onEvent) {
        debugLog(kAsr, QStringLiteral("finish requested for the audio of a stopped run seconds=%1")
                           .arg(m_handedOver->audio.seconds, 0, 'f', 2));
        const EventHandler handler = m_onEvent;
        teardown(true);
        m_finishOnStart = std::move(onFinished);
        finishHandedOver(handler);
        return true;
    }
    return false;
}

QCoro::Task<> LocalSpeechRecognizer::finishHandedOver(EventHandler onEvent)
{
    try {
        co_await begin(m_handedOver->locale, AudioInputSource::systemAudio, std::move(onEvent));
    } catch (const std::exception& error) {
        // The handler has heard of it as the finish's failure.
        debugLog(kAsr, QStringLiteral("finishing the stopped run's audio failed error=") + speechErrorDetail(error));
    }
}

void LocalSpeechRecognizer::pauseCapture(bool paused)
{
    if (std::exchange(m_capturePaused, paused) == paused)
        return;
    debugLog(kAsr, paused ? QStringLiteral("capture paused") : QStringLiteral("capture resumed"));
    if (m_run)
        m_run->pause(paused);
    else if (m_inlet)
        m_inlet->pause(paused);
}

void LocalSpeechRecognizer::finishRun(std::function<void()> onFinished)
{
    const quint64 generation = m_generation.current();
    m_run->finishQueued([mailbox = m_mailbox, generation, onFinished = std::move(onFinished)] {
        // Posted behind the run's last events.
        mailbox->post([generation, onFinished](LocalSpeechRecognizer& recognizer) {
            if (!recognizer.m_generation.isCurrent(generation))
                return;
            debugLog(kAsr, QStringLiteral("finished what was heard"));
            recognizer.teardown();
            recognizer.dropHandedOver(QStringLiteral("finished"));
            if (onFinished)
                onFinished();
        });
    });
}

double LocalSpeechRecognizer::undecodedAudioSeconds() const
{
    return (m_run ? m_run->queuedSeconds() : 0) + (m_inlet ? m_inlet->waitingSeconds() : 0)
        + (m_handedOver ? m_handedOver->audio.seconds : 0);
}

void LocalSpeechRecognizer::deliver(quint64 generation, const SpeechEvent& event)
{
    if (!m_generation.isCurrent(generation) || !m_onEvent)
        return; // an event of a stopped or replaced run
    const EventHandler handler = m_onEvent; // the handler may stop or restart
    handler(event);
}

void LocalSpeechRecognizer::stop()
{
    debugLog(kAsr, QStringLiteral("stop requested"));
    m_finishOnStart = nullptr;
    teardown();
    dropHandedOver(QStringLiteral("stop"));
}

void LocalSpeechRecognizer::stopAtQuit()
{
    if (m_run)
        m_run->leaveFreedMemory();
    for (const auto& run : m_retiredRuns)
        run->leaveFreedMemory();
    stop();
    // Once the runs are told: what a decoder logs after this line it handed
    // on after the stop.
    debugLog(kAsr, QStringLiteral("stop requested at quit"));
}

void LocalSpeechRecognizer::dropHandedOver(const QString& why)
{
    const std::unique_ptr<HandedOver> dropped = std::move(m_handedOver);
    if (dropped && dropped->audio.seconds > 0.05)
        debugLog(kCapture, QStringLiteral("undecoded audio of the stopped run dropped seconds=%1 reason=")
                               .arg(dropped->audio.seconds, 0, 'f', 2)
                     + why);
}

double LocalSpeechRecognizer::capturedAudioSeconds() const
{
    return m_run ? m_run->capturedSeconds() : 0;
}

double LocalSpeechRecognizer::decodedAudioSeconds() const
{
    return std::max(m_timelineEnd, m_reportedTimelineEnd);
}

void LocalSpeechRecognizer::teardown(bool handOver)
{
    m_generation.next();
    m_onEvent = nullptr;
    if (m_run) {
        if (handOver) {
            // What an earlier restart handed over went into this run's queue:
            // whatever of it is still undecoded is in this one again.
            m_handedOver = std::make_unique<HandedOver>(HandedOver{m_run->handOver(), m_locale});
        } else {
            m_run->requestStop();
        }
        m_timelineEnd = std::max(m_timelineEnd, m_run->timelineEnd());
        m_retiredRuns.push_back(std::move(m_run));
        m_run.reset();
    }
    // A capture whose run's model still loads: what it brought goes as a run's would.
    if (const std::shared_ptr<Inlet> inlet = std::exchange(m_inlet, nullptr)) {
        if (handOver) {
            keepWaitingAudio(*inlet);
        } else if (const double dropped = inlet->take().seconds; dropped > 0.05) {
            debugLog(kCapture, QStringLiteral("stopped with undecoded audio dropped seconds=%1").arg(dropped, 0, 'f', 2));
        }
    }
    // The run takes no more audio now; what its capture still brings is dropped.
    stopCapture(std::exchange(m_capture, nullptr));
    reapFinishedRuns();
    // A run that ends is behind no longer; the next one says so itself.
    setBehind(false);
}

void LocalSpeechRecognizer::stopCapture(std::shared_ptr<CaptureHandle> capture)
{
    if (!capture)
        return;
    // Stopping a record stream joins its sound-server thread, which a starved
    // machine may not run for seconds: the caller (the click on "结束") must
    // not wait for that. The stream's fragments and failures reach only its
    // own run, which takes no more of them.
    m_captureStops.start([capture = std::move(capture)] { capture->stop(); });
}

void LocalSpeechRecognizer::teardownFailedStart(const std::exception_ptr& error)
{
    // What it was handed goes to the start that succeeds: only a stop, a
    // language change or a new session drops it.
    const EventHandler handler = m_onEvent;
    teardown(true);
    m_onEvent = handler;
    if (m_handedOver && m_handedOver->audio.seconds > 0.05)
        debugLog(kCapture, QStringLiteral("undecoded audio of the stopped run kept after a failed start seconds=%1")
                               .arg(m_handedOver->audio.seconds, 0, 'f', 2));
    // The finish that waited for this start ends with it, and says why.
    if (std::exchange(m_finishOnStart, nullptr) && handler) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            handler(SpeechEvent::failure(speechErrorDescription(e), speechErrorDetail(e), speechErrorReason(e)));
        } catch (...) {
        }
    }
}

void LocalSpeechRecognizer::reapFinishedRuns()
{
    // A finished run has given its model's memory back itself.
    std::erase_if(m_retiredRuns, [](const std::shared_ptr<RecognitionRun>& run) {
        if (!run->isFinished())
            return false;
        run->join();
        return true;
    });
}

QCoro::Task<PermissionAudit> LocalSpeechRecognizer::currentPermissionAudit(QString localeIdentifier)
{
    auto auditingOutcome = co_await auditOnWorker(m_deps, localeIdentifier, m_installingPackages);
    const SpeechCapability capability = valueOrThrow(std::move(auditingOutcome));
    co_return capability.audit;
}

QCoro::Task<PermissionRequestResult> LocalSpeechRecognizer::requestPermission(PermissionKind kind)
{
    auto permissions = m_deps.permissions;
    if (!permissions->canPrompt())
        co_return PermissionRequestResult::requiresPackagedApp;
    QPointer<LocalSpeechRecognizer> self(this);
    bool granted = false;
    if (kind == PermissionKind::speechRecognition) {
        auto request = [permissions] { return permissions->requestSpeechRecognition(); };
        auto asking = runCaught(request);
        auto askingOutcome = co_await asking;
        granted = valueOrThrow(std::move(askingOutcome));
    } else if (kind == PermissionKind::microphone) {
        auto request = [permissions] { return permissions->requestMicrophone(); };
        auto asking = runCaught(request);
        auto askingOutcome = co_await asking;
        granted = valueOrThrow(std::move(askingOutcome));
    } else {
        auto preflight = [permissions] { return permissions->screenCapturePreflight(); };
        auto checking = runCaught(preflight);
        auto checkingOutcome = co_await checking;
        const bool allowed = valueOrThrow(std::move(checkingOutcome));
        if (allowed)
            co_return PermissionRequestResult::granted;
        if (!self || m_hasRequestedScreenCaptureAccessInThisLaunch)
            co_return PermissionRequestResult::denied; // no second request in one launch
        m_hasRequestedScreenCaptureAccessInThisLaunch = true;
        auto request = [permissions] {
            return permissions->screenCapturePreflight() || permissions->requestScreenCapture();
        };
        auto asking = runCaught(request);
        auto askingOutcome = co_await asking;
        granted = valueOrThrow(std::move(askingOutcome));
    }
    co_return granted ? PermissionRequestResult::granted : PermissionRequestResult::denied;
}

QCoro::Task<> LocalSpeechRecognizer::installSpeechAssets(QString localeIdentifier)
{
    QPointer<LocalSpeechRecognizer> self(this);
    auto engines = m_deps.engines;
    auto probe = m_deps.installerAvailable;
    if (!engines->deliversTimedSegments() || !m_deps.installer)
        throw LocalSpeechRecognizerError::speechAssetInstallUnavailable();
    auto lookingUp = runCaught([engines, localeIdentifier] { return engines->lookup(localeIdentifier); });
    auto lookupOutcome = co_await lookingUp;
    const SpeechModelLookup model = valueOrThrow(std::move(lookupOutcome));
    if (!model.known || model.installed)
        throw LocalSpeechRecognizerError::speechAssetInstallUnavailable();
    // An error of the availability query itself passes unchanged.
    auto probing = runCaught([probe] { return probe ? probe() : false; });
    auto probeOutcome = co_await probing;
    const bool available = valueOrThrow(std::move(probeOutcome));
    if (!available)
        throw LocalSpeechRecognizerError::speechAssetInstallUnavailable();
    if (!self)
        co_return;

    const QString package = model.packageName;
    m_installingPackages.insert(package);
    debugLog(kAsr, QStringLiteral("install speech assets package=") + package);
    QPointer<PackInstallJob> job = m_deps.installer->install({package}, this);
    QFuture<InstallResult> finished = whenFinished(job);
    const InstallResult result = co_await finished;
    if (!self)
        co_return;
    m_installingPackages.remove(package);
    if (job)
        job->deleteLater();
    if (!result.ok) {
        debugLog(kAsr, QStringLiteral("install speech assets failed error=") + result.message);
        throw LocalSpeechRecognizerError::speechAssetInstallationFailed(result.message);
    }
}

QCoro::Task<> LocalSpeechRecognizer::start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent)
{
    stop();
    return begin(std::move(localeIdentifier), inputSource, std::move(onEvent));
}

QCoro::Task<> LocalSpeechRecognizer::restart(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent)
{
    debugLog(kAsr, QStringLiteral("stop requested"));
    m_finishOnStart = nullptr;
    teardown(true);
    // Another language's model would misread it. Another source's audio is
    // still what the user listened to when it was captured.
    if (m_handedOver && m_handedOver->locale != localeIdentifier)
        dropHandedOver(QStringLiteral("language changed"));
    return begin(std::move(localeIdentifier), inputSource, std::move(onEvent));
}

QCoro::Task<> LocalSpeechRecognizer::begin(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent)
{
    QPointer<LocalSpeechRecognizer> self(this);
    const quint64 generation = m_generation.current();
    m_onEvent = std::move(onEvent);
    m_locale = localeIdentifier;
    m_startInFlight = generation;
    struct InFlight {
        QPointer<LocalSpeechRecognizer> recognizer;
        quint64 generation;
        ~InFlight()
        {
            if (recognizer && recognizer->m_startInFlight == generation)
                recognizer->m_startInFlight.reset();
        }
    } inFlight{self, generation};
    debugLog(kAsr, QStringLiteral("start locale=") + localeIdentifier + QStringLiteral(" source=") + rawValue(inputSource));

    const Dependencies deps = m_deps;
    auto auditingOutcome = co_await auditOnWorker(deps, localeIdentifier, m_installingPackages);
    const SpeechCapability capability = valueOrThrow(std::move(auditingOutcome));
    if (!self || !m_generation.isCurrent(generation))
        co_return;

    const PermissionAudit& audit = capability.audit;
    if (!audit.onDeviceAvailable) {
        deliver(generation, SpeechEvent::availabilityChanged(false));
        debugLog(kAsr, QStringLiteral("on-device unavailable message=") + audit.speechCapabilityMessage);
        const auto error =
            std::make_exception_ptr(LocalSpeechRecognizerError::onDeviceRecognitionUnavailable(audit.speechCapabilityMessage));
        if (self && m_generation.isCurrent(generation))
            teardownFailedStart(error);
        std::rethrow_exception(error);
    }

    const ServerFailure serverFailure = capability.soundServerFailure;
    std::exception_ptr error;
    if (audit.localSpeechBackend == LocalSpeechBackend::speechAnalyzer && capability.speechAnalyzerLocale) {
        deliver(generation, SpeechEvent::availabilityChanged(true));
        if (!self || !m_generation.isCurrent(generation))
            co_return;
        debugLog(kAsr, QStringLiteral("using backend=speechAnalyzer engine=") + deps.engines->engineName()
                     + QStringLiteral(" locale=") + *capability.speechAnalyzerLocale);
        const StepError step = co_await startAnalyzerCapture(generation, *capability.speechAnalyzerLocale, inputSource,
                                                             serverFailure);
        error = step.error;
    } else {
        debugLog(kAsr, QStringLiteral("using backend=sfSpeechRecognizer engine=") + deps.engines->engineName()
                     + QStringLiteral(" locale=") + localeIdentifier);
        const StepError step = co_await startLegacyCapture(generation, localeIdentifier, inputSource, serverFailure);
        error = step.error;
    }
    if (error) {
        // A start that stop() or a newer start superseded was cancelled; its
        // failure is nobody's to report.
        if (!self || !m_generation.isCurrent(generation))
            co_return;
        // What this start began goes before the error reaches the caller.
        teardownFailedStart(error);
        std::rethrow_exception(error);
    }
}

QCoro::Task<LocalSpeechRecognizer::StepError> LocalSpeechRecognizer::startAnalyzerCapture(quint64 generation, QString locale,
                                                                            AudioInputSource inputSource,
                                                                            ServerFailure serverError)
{
    QPointer<LocalSpeechRecognizer> self(this);
    auto deps = m_deps;
    // A server the audit could not reach fails the start before a recogniser
    // is built for it: while it stays away, each retry costs a query only.
    // A start that only finishes what it was handed needs no server.
    if (serverError && !m_finishOnStart)
        co_return StepError{std::make_exception_ptr(captureFailure(inputSource, *serverError))};
    // Capture first: a server gone since the audit fails the start before
    // the model loads, and what is said while it loads is heard.
    const CaptureStep opened = co_await openCaptureFirst(generation, inputSource, false);
    if (opened.error)
        co_return StepError{opened.error};
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};
    const AudioFormat inputFormat = opened.format.value_or(systemAudioFormat());
    auto loading = runCaught([deps, locale, inputFormat] {
        PreparedEngine out;
        out.inputFormat = inputFormat;
        const SpeechModelLookup model = deps.engines->lookup(locale);
        out.engine = std::shared_ptr<SpeechEngine>(deps.engines->create(model));
        out.targetFormat = out.engine->bestFormat(out.inputFormat).value_or(out.inputFormat);
        return out;
    });
    const Outcome<PreparedEngine> preparing = co_await loading;
    if (preparing.error) {
        logLoadFailure(preparing.error);
        co_return StepError{preparing.error};
    }
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};
    const PreparedEngine& prepared = *preparing.value;
    debugLog(kAsr, QStringLiteral("analyzer prepared inputRate=%1 inputChannels=%2 targetRate=%3 targetChannels=%4")
                       .arg(qint64(prepared.inputFormat.sampleRate))
                       .arg(prepared.inputFormat.channelCount)
                       .arg(qint64(prepared.targetFormat->sampleRate))
                       .arg(prepared.targetFormat->channelCount));

    makeRun(true, prepared.targetFormat, prepared.engine, generation);
    beginDecoding();
    co_return StepError{};
}

QCoro::Task<LocalSpeechRecognizer::StepError> LocalSpeechRecognizer::startLegacyCapture(quint64 generation,
                                                                          QString localeIdentifier,
                                                                          AudioInputSource inputSource,
                                                                          ServerFailure serverError)
{
    QPointer<LocalSpeechRecognizer> self(this);
    auto deps = m_deps;
    auto looking = runCaught([deps, localeIdentifier] {
        return std::make_pair(deps.engines->lookup(localeIdentifier),
                              deps.engines->canRecognizeOnDevice(localeIdentifier));
    });
    const Outcome<std::pair<SpeechModelLookup, bool>> found = co_await looking;
    if (found.error)
        co_return StepError{found.error};
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};
    const SpeechModelLookup model = found.value->first;
    if (!model.known)
        co_return StepError{std::make_exception_ptr(LocalSpeechRecognizerError::recognizerUnavailable())};
    if (!found.value->second) {
        deliver(generation, SpeechEvent::availabilityChanged(false));
        co_return StepError{std::make_exception_ptr(LocalSpeechRecognizerError::onDeviceRecognitionUnavailable(
            cumulativeBackendLabel() + QStringLiteral(" 当前不支持本地") + speechLanguageDisplayName(localeIdentifier)
            + QStringLiteral("识别")))};
    }
    deliver(generation, SpeechEvent::availabilityChanged(true));
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};
    // As for the analyzer: no recogniser is built for a server that is away,
    // and capture opens before the model loads.
    if (serverError && !m_finishOnStart)
        co_return StepError{std::make_exception_ptr(captureFailure(inputSource, *serverError))};
    const CaptureStep opened = co_await openCaptureFirst(generation, inputSource, true);
    if (opened.error)
        co_return StepError{opened.error};
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};

    auto loading = runCaught([deps, model] {
        return std::shared_ptr<SpeechEngine>(deps.engines->create(model));
    });
    const Outcome<std::shared_ptr<SpeechEngine>> loaded = co_await loading;
    if (loaded.error) {
        logLoadFailure(loaded.error);
        co_return StepError{loaded.error};
    }
    if (!self || !m_generation.isCurrent(generation))
        co_return StepError{};
    const std::shared_ptr<SpeechEngine> engine = *loaded.value;
    makeRun(false, AudioFormat::recognition16kMono(), engine, generation);
    beginDecoding();
    co_return StepError{};
}

QCoro::Task<LocalSpeechRecognizer::CaptureStep> LocalSpeechRecognizer::openCaptureFirst(quint64 generation,
                                                                                       AudioInputSource inputSource,
                                                                                       bool legacy)
{
    // Ending was asked for meanwhile: no capture opens for it.
    if (m_finishOnStart) {
        debugLog(kAsr, QStringLiteral("start finishes what it was handed without capture"));
        co_return CaptureStep{};
    }
    QPointer<LocalSpeechRecognizer> self(this);
    auto deps = m_deps;
    auto inlet = std::make_shared<Inlet>(makeSink(generation), m_deps.queueSeconds, m_capturePaused);
    auto opening = runCaught([deps, inputSource, legacy, inlet] {
        return openCapture(
            *deps.capture, *deps.permissions, inputSource, legacy, [inlet](const AudioView& view) { inlet->push(view); },
            [inlet](const AudioSystemError& failure) {
                inlet->reportCaptureFailure(failure.description(), failure.detail(), failure.reason());
            });
    });
    const Outcome<OpenedCapture> opened = co_await opening;
    // The end came while it opened: a capture that could not open is no
    // failure of the finish, which needs none.
    if (opened.error && self && m_generation.isCurrent(generation) && m_finishOnStart) {
        debugLog(kAsr, QStringLiteral("start finishes what it was handed without capture"));
        co_return CaptureStep{};
    }
    if (opened.error)
        co_return CaptureStep{opened.error, std::nullopt};
    std::shared_ptr<CaptureHandle> capture = opened.value->handle;
    if (!self) {
        // The recogniser has gone, and its pool with it: the application's
        // pool stops it, and the application waits for that as it ends.
        QThreadPool::globalInstance()->start([capture = std::move(capture)] { capture->stop(); });
        co_return CaptureStep{};
    }
    // Superseded while it opened: nothing is heard for it.
    if (!m_generation.isCurrent(generation)) {
        stopCapture(std::move(capture));
        co_return CaptureStep{};
    }
    m_inlet = inlet;
    // Ending was asked for while capture opened: what it brought so far is finished.
    if (m_finishOnStart) {
        inlet->seal();
        stopCapture(std::move(capture));
    } else {
        m_capture = std::move(capture);
    }
    co_return CaptureStep{{}, opened.value->format};
}

void LocalSpeechRecognizer::beginDecoding()
{
    if (m_finishOnStart) {
        m_run->startDecoding();
        finishRun(std::exchange(m_finishOnStart, nullptr));
        return;
    }
    // The caller's steps after the start come before the run's first event.
    m_run->startDecoding();
}

void LocalSpeechRecognizer::keepWaitingAudio(Inlet& inlet)
{
    RecognitionRun::Undecoded waited = inlet.take();
    if (waited.buffers.empty())
        return;
    if (!m_handedOver)
        m_handedOver = std::make_unique<HandedOver>(HandedOver{{{}, m_timelineEnd, 0, {}}, m_locale});
    RecognitionRun::Undecoded& audio = m_handedOver->audio;
    for (const double end : waited.utteranceEnds)
        audio.utteranceEnds.push_back(audio.seconds + end);
    audio.seconds += waited.seconds;
    std::move(waited.buffers.begin(), waited.buffers.end(), std::back_inserter(audio.buffers));
}

void LocalSpeechRecognizer::makeRun(bool ranged, const std::optional<AudioFormat>& targetFormat,
                                    std::shared_ptr<SpeechEngine> engine, quint64 generation)
{
    RecognitionRun::Config config;
    config.style = ranged ? TranscriptAdapter::Style::ranged : TranscriptAdapter::Style::cumulative;
    config.targetFormat = targetFormat;
    config.timelineOffsetSeconds = m_timelineEnd;
    config.queueSeconds = m_deps.queueSeconds;
    config.waitsForStart = true;
    config.paused = m_capturePaused;
    double carried = 0;
    if (const std::unique_ptr<HandedOver> handedOver = std::move(m_handedOver)) {
        // Decoded first, where it was captured on the time line.
        config.timelineOffsetSeconds = std::max(config.timelineOffsetSeconds, handedOver->audio.startSeconds);
        config.carriedAudio = std::move(handedOver->audio.buffers);
        config.carriedUtteranceEnds = std::move(handedOver->audio.utteranceEnds);
        carried = handedOver->audio.seconds;
        if (carried > 0.05)
            debugLog(kCapture, QStringLiteral("undecoded audio of the stopped run goes to the new run seconds=%1")
                                   .arg(carried, 0, 'f', 2));
    }
    m_reportedTimelineEnd = std::max(m_reportedTimelineEnd, config.timelineOffsetSeconds);
    const auto make = [&](RecognitionRun::Undecoded waited) {
        // What capture brought while the model loaded follows.
        for (const double end : waited.utteranceEnds)
            config.carriedUtteranceEnds.push_back(carried + end);
        std::move(waited.buffers.begin(), waited.buffers.end(), std::back_inserter(config.carriedAudio));
        if (waited.seconds > 0.05)
            debugLog(kCapture, QStringLiteral("audio captured while the model loaded goes to the run seconds=%1")
                                   .arg(waited.seconds, 0, 'f', 2));
        return std::make_shared<RecognitionRun>(std::move(config), std::move(engine), makeSink(generation),
                                                makeProgressSink(generation), makeBacklogSink(generation));
    };
    if (const std::shared_ptr<Inlet> inlet = std::exchange(m_inlet, nullptr))
        m_run = inlet->attach(make);
    else
        m_run = make({});
}
