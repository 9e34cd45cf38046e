#pragma once

#include "core/Cancellation.h"
#include "models/AppMode.h"
#include "models/LiveItems.h"
#include "models/PermissionAudit.h"
#include "speech/PulseAudio.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioCaptureBackend;
class CaptureHandle;
class PermissionProvider;
class RecognitionRun;
class PackInstaller;
class SpeechEngine;
class SpeechEngineProvider;
struct AudioFormat;

// The one object that turns live audio into on-device transcript events.
// Lives on the main thread: start, stop and event delivery happen there;
// the audit, model loading, capture start-up and capture stops run on
// worker threads, and each run decodes on its own worker (RecognitionRun).
// Every event is stamped with the capture generation of its run and dropped
// when that run was stopped or replaced, so nothing reaches the callback
// after stop().
class LocalSpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const SpeechEvent&)>;

    struct Dependencies {
        std::shared_ptr<SpeechEngineProvider> engines;
        std::shared_ptr<PermissionProvider> permissions;
        // Installs model packages (the one the translation packs use); null:
        // nothing can be installed.
        std::shared_ptr<PackInstaller> installer;
        // Whether the installer can work now; blocking, on a worker thread.
        std::function<bool()> installerAvailable;
        std::shared_ptr<AudioCaptureBackend> capture;
        double queueSeconds = 180.0; // audio waiting for the engine (see RecognitionRun::Config)

        // pocketsphinx, the sound server and PackageKit (the translation packs' installer).
        static Dependencies system();
    };

    explicit LocalSpeechRecognizer(Dependencies dependencies, QObject* parent = nullptr);
    ~LocalSpeechRecognizer() override;

    // Which permissions are granted, which back end would run for the locale
    // and in which state its model is. Never fails, never prompts.
    QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier);
    // Never fails. The system-audio request is made at most once per launch.
    QCoro::Task<PermissionRequestResult> requestPermission(PermissionKind kind);
    // Installs the locale's model package. Throws LocalSpeechRecognizerError.
    QCoro::Task<> installSpeechAssets(QString localeIdentifier);

    // Stops what runs, audits, reports availability, opens capture, loads
    // the model and starts recognition; returns once capture runs. What
    // capture brings while the model loads is recognised first. Events reach `onEvent` on the main
    // thread. Throws LocalSpeechRecognizerError, AudioSystemError or
    // SpeechEngineError; a failed start has already torn down what it began.
    // A start superseded by stop() or another start returns quietly.
    QCoro::Task<> start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent);
    // stop() and start(), except that audio the stopped run captured and had
    // not decoded yet is decoded first by the new run, on the same time line,
    // when it recognises the same language; for another language it is
    // dropped. The new run's first event comes after the caller's steps that
    // follow the start's return.
    QCoro::Task<> restart(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent);
    // Idempotent; sends no event. Returns at once: the audio not yet decoded
    // is dropped, and the record stream stops on a worker thread (the
    // destructor waits for it); nothing it still brings is decoded.
    void stop();
    // stop() as the process ends: the runs leave the memory their engines
    // free to the process's end. Handing it back takes a starved machine a
    // second or more, holding the allocator's locks the windows' teardown
    // frees through.
    void stopAtQuit();
    // Stops capture at once; the run decodes what it was given and had not
    // decoded yet, ends its open utterance and sends their events; then the
    // recogniser stops as stop() does and `onFinished` runs, on the main
    // thread. A start under way opens no capture then, and a restart that
    // failed leaves what it was handed to be finished the same way. A
    // failure on the way is a failure event, and `onFinished` never runs;
    // so with a stop() or start() meanwhile, which drops the rest. False,
    // and nothing changes, when there is nothing to finish.
    bool finishHeard(std::function<void()> onFinished);
    // While paused, what capture brings is dropped before recognition; what
    // it brought before is still recognised, and the utterance open where
    // the pause began ends there. Holds for the runs to come too.
    void pauseCapture(bool paused);
    // Called on the main thread when the current run falls behind the audio
    // (true) and when it caught up or ended (false).
    void setBacklogHandler(std::function<void(bool behind)> handler) { m_onBacklog = std::move(handler); }
    // Audio captured that no engine has taken yet: the current run's, and
    // what a restart that has not started yet was handed.
    double undecodedAudioSeconds() const;

    quint64 captureGeneration() const { return m_generation.current(); }
    bool isCapturing() const { return m_capture != nullptr; }
    // Audio the current run has been given, silence included; 0 without one.
    double capturedAudioSeconds() const;
    // How far the current run has decoded its audio, on the time line of
    // the range times (the last run's end while none runs); only audio whose
    // results the event handler has been given counts.
    double decodedAudioSeconds() const;
    bool hasRequestedScreenCaptureAccessInThisLaunch() const { return m_hasRequestedScreenCaptureAccessInThisLaunch; }

private:
    struct Mailbox;
    // What a run stopped for a restart had captured and not decoded.
    struct HandedOver;
    // A capture's audio while its run's model loads.
    struct Inlet;
    struct StepError {
        std::exception_ptr error;
    };
    // The start's audit could not reach the sound server; none when it could.
    using ServerFailure = std::optional<AudioSystemError>;

    // Start steps; a failure comes back as the exception to throw.
    QCoro::Task<StepError> startAnalyzerCapture(quint64 generation, QString locale, AudioInputSource inputSource,
                                                ServerFailure serverError);
    QCoro::Task<StepError> startLegacyCapture(quint64 generation, QString localeIdentifier,
                                              AudioInputSource inputSource, ServerFailure serverError);
    // Capture opens before the model loads; its format, or none when the
    // start only finishes what it was handed.
    struct CaptureStep {
        std::exception_ptr error;
        std::optional<AudioFormat> format;
    };
    QCoro::Task<CaptureStep> openCaptureFirst(quint64 generation, AudioInputSource inputSource, bool legacy);
    // The run made: it decodes, or finishes what it has when the end came meanwhile.
    void beginDecoding();
    QCoro::Task<> begin(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent);
    std::function<void(SpeechEvent)> makeSink(quint64 generation) const;
    std::function<void(double)> makeProgressSink(quint64 generation) const;
    std::function<void(bool)> makeBacklogSink(quint64 generation) const;
    void setBehind(bool behind);
    void deliver(quint64 generation, const SpeechEvent& event);
    // `handOver`: the run's undecoded audio is kept for the next run.
    void teardown(bool handOver = false);
    // The record stream stops on a thread of its own; the caller goes on at
    // once. Its run must take no more audio by then (stopped or finishing).
    void stopCapture(std::shared_ptr<CaptureHandle> capture);
    // A start that failed: what it began goes, what it was handed stays for
    // the next start, and its events' handler stays for a finish.
    void teardownFailedStart(const std::exception_ptr& error);
    void finishRun(std::function<void()> onFinished);
    QCoro::Task<> finishHandedOver(EventHandler onEvent);
    void dropHandedOver(const QString& why);
    // What a capture brought while the model loaded is handed over after
    // what was handed over already.
    void keepWaitingAudio(Inlet& inlet);
    // The run to come decodes what the last one handed over, and its time
    // line begins no earlier than that audio.
    // `ranged`: timed segments, else cumulative text.
    void makeRun(bool ranged, const std::optional<AudioFormat>& targetFormat, std::shared_ptr<SpeechEngine> engine,
                 quint64 generation);
    void reapFinishedRuns();

    Dependencies m_deps;
    std::shared_ptr<Mailbox> m_mailbox;
    Generation m_generation;
    EventHandler m_onEvent;
    std::function<void(bool)> m_onBacklog;
    bool m_behind = false;
    std::shared_ptr<RecognitionRun> m_run;
    std::shared_ptr<CaptureHandle> m_capture;
    std::shared_ptr<Inlet> m_inlet; // while a start's model loads
    std::vector<std::shared_ptr<RecognitionRun>> m_retiredRuns;
    std::unique_ptr<HandedOver> m_handedOver;
    // The start under way, and the finish asked for while it was.
    std::optional<quint64> m_startInFlight;
    std::function<void()> m_finishOnStart;
    bool m_capturePaused = false;
    QString m_locale; // what the latest start recognises
    double m_timelineEnd = 0; // range times of a new run start here
    double m_reportedTimelineEnd = 0; // decoded audio whose events were delivered
    bool m_hasRequestedScreenCaptureAccessInThisLaunch = false;
    QSet<QString> m_installingPackages;
    // Where record streams stop; waited for when the recogniser goes.
    QThreadPool m_captureStops;
};
