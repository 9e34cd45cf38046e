#pragma once

#include "speech/AudioCaptureBackend.h"
#include "speech/PermissionProvider.h"
#include "packages/PackInstaller.h"
#include "speech/SpeechEngine.h"

#include "TestPatience.h"

#include <QMap>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// Scripted stand-ins for the engine, the permissions, the installer and the
// sound server. The fake capture pushes fragments from its own thread and
// the fake engine decodes on the run's worker, so the thread hops are real.

// Produces results from a script: `onBuffer(n)` is asked for each buffer n.
class FakeEngine final : public SpeechEngine {
public:
    using Script = std::function<void(int buffer, double seconds, std::vector<SpeechEngineResult>&)>;
    explicit FakeEngine(Script script, std::shared_ptr<std::atomic<int>> released = {})
        : m_script(std::move(script))
        , m_released(std::move(released))
    {
    }
    ~FakeEngine() override
    {
        if (m_released)
            ++*m_released;
    }
    std::optional<AudioFormat> bestFormat(const AudioFormat&) const override
    {
        return AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true};
    }
    void acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results) override
    {
        m_seconds += double(buffer.frameLength()) / buffer.format().sampleRate;
        m_script(m_buffers++, m_seconds, results);
    }
    void finish(std::vector<SpeechEngineResult>& results) override
    {
        if (finishing)
            finishing(results);
    }
    double audioSeconds() const override { return m_seconds; }
    void decodeCheaply(bool cheaply) override
    {
        std::lock_guard lock(m_cheapMutex);
        cheapCalls.push_back({cheaply, m_buffers});
    }
    std::vector<std::pair<bool, int>> cheapRequests() const
    {
        std::lock_guard lock(m_cheapMutex);
        return cheapCalls;
    }

    // What the open utterance gives when the stream ends.
    std::function<void(std::vector<SpeechEngineResult>&)> finishing;

private:
    mutable std::mutex m_cheapMutex;
    std::vector<std::pair<bool, int>> cheapCalls; // asked for, and after how many buffers
    Script m_script;
    std::shared_ptr<std::atomic<int>> m_released;
    int m_buffers = 0;
    double m_seconds = 0;
};

class FakeEngineProvider final : public SpeechEngineProvider {
public:
    bool present = true;
    bool timedSegments = true;
    std::optional<bool> legacyOverride; // else: the model is installed
    mutable std::deque<bool> legacyAnswers; // answered first, one per question
    mutable std::mutex legacyMutex;
    QMap<QString, SpeechModelLookup> models;
    FakeEngine::Script script = [](int, double, std::vector<SpeechEngineResult>&) {};
    std::atomic<int> created{0};
    // Engines let go again: a run gives its engine up as the last thing it
    // does on its own thread, after everything it sent.
    const std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);

    static SpeechModelLookup model(bool installed, QString locale = QStringLiteral("en-US"))
    {
        SpeechModelLookup m;
        m.known = true;
        m.installed = installed;
        m.resolvedLocale = std::move(locale);
        m.packageName = QStringLiteral("pocketsphinx-en-us");
        return m;
    }

    QString engineName() const override { return QStringLiteral("fake"); }
    bool isPresent() const override { return present; }
    bool deliversTimedSegments() const override { return timedSegments; }
    SpeechModelLookup lookup(const QString& locale) const override { return models.value(locale); }
    bool canRecognizeOnDevice(const QString& locale) const override
    {
        {
            std::lock_guard lock(legacyMutex);
            if (!legacyAnswers.empty()) {
                const bool answer = legacyAnswers.front();
                legacyAnswers.pop_front();
                return answer;
            }
        }
        return legacyOverride ? *legacyOverride : present && lookup(locale).installed;
    }
    // When set, makes the engines instead (the `released` count then stays).
    std::function<std::unique_ptr<SpeechEngine>()> makeEngine;
    // When set, a model load waits for it, as a starved machine's takes seconds.
    std::shared_future<void> createGate;
    std::atomic<bool> createEntered{false};

    std::unique_ptr<SpeechEngine> create(const SpeechModelLookup&) override
    {
        createEntered = true;
        if (createGate.valid())
            createGate.wait();
        ++created;
        if (makeEngine)
            return makeEngine();
        return std::make_unique<FakeEngine>(script, released);
    }
};

class FakePermissionProvider final : public PermissionProvider {
public:
    bool prompts = true;
    States states{true, true, true};
    std::atomic<int> screenRequests{0};
    bool screenRequestAnswer = false;

    std::shared_future<void> auditGate; // when set, audits wait for it

    bool canPrompt() const override { return prompts; }
    States currentStates() override
    {
        if (auditGate.valid())
            auditGate.wait();
        return states;
    }
    bool screenCapturePreflight() override { return states.screenCapture; }
    bool requestSpeechRecognition() override { return states.speechRecognition; }
    bool requestMicrophone() override { return states.microphone; }
    bool requestScreenCapture() override
    {
        ++screenRequests;
        return screenRequestAnswer;
    }
};

// Installs nothing; each job reports its scripted outcome on a later turn.
class FakePackInstaller final : public PackInstaller {
public:
    bool available = true;
    bool availabilityThrows = false;
    QString failure; // empty: the job succeeds
    QStringList requested;
    bool hold = false; // jobs wait for release()
    std::vector<QPointer<PackInstallJob>> held;

    bool isAvailable()
    {
        if (availabilityThrows)
            throw std::runtime_error("package service crashed");
        return available;
    }

    PackInstallJob* install(const QStringList& packageNames, QObject* parent) override
    {
        requested << packageNames;
        auto* job = new Job(failure, hold, parent);
        if (hold)
            held.emplace_back(job);
        return job;
    }

    void release()
    {
        for (auto& job : held) {
            if (job)
                static_cast<Job*>(job.data())->finishNow();
        }
        held.clear();
    }

private:
    class Job final : public PackInstallJob {
    public:
        Job(QString failure, bool hold, QObject* parent)
            : PackInstallJob(parent)
            , m_failure(std::move(failure))
        {
            if (!hold)
                QMetaObject::invokeMethod(this, [this] { finishNow(); }, Qt::QueuedConnection);
        }
        void finishNow()
        {
            if (m_failure.isEmpty())
                reportSuccess();
            else
                reportFailure(m_failure);
        }

    private:
        QString m_failure;
    };
};

// Pushes 1024-frame fragments of a quiet tone until stopped.
class FakeCaptureBackend final : public AudioCaptureBackend {
public:
    // What a test sees of one stream it opened, and can make it do.
    struct Stream {
        std::atomic<int> fragments{0};          // counted before each is handed on
        std::atomic<int> fragmentsAfterStop{0}; // handed on once stop() was called
        std::atomic<bool> stopCalled{false};
        std::atomic<bool> stopped{false};       // stop() returned
        std::thread::id stoppedOn;              // read once `stopped`
        // Set: the stream reports its end once, as when the server goes away,
        // and sends nothing more.
        std::atomic<bool> failing{false};
        std::atomic<bool> ended{false}; // sends nothing more
    };
    // When set, stop() waits for it (at most the test's patience) while the
    // stream goes on sending, as a sound-server thread a starved machine
    // runs late.
    std::shared_future<void> stopGate;
    PulseServerSnapshot server;
    QString snapshotError; // non-empty: the server query fails with it
    bool openFails = false;
    std::shared_future<void> openGate; // when set, open waits for it
    std::atomic<bool> openEntered{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> opened{0};
    // While set, open streams send nothing, as from a stalled microphone.
    const std::shared_ptr<std::atomic<bool>> stalled = std::make_shared<std::atomic<bool>>(false);
    QString lastDevice;
    double lastRate = 0;
    int lastChannels = 0;

    FakeCaptureBackend()
    {
        server.defaultSourceName = QStringLiteral("mic");
        server.defaultSinkName = QStringLiteral("speakers");
        server.defaultSinkMonitorName = QStringLiteral("speakers.monitor");
        server.sources = {{QStringLiteral("mic"), false, 44100, 1}, {QStringLiteral("speakers.monitor"), true, 48000, 2}};
    }

    PulseServerSnapshot snapshot() override
    {
        ++snapshots;
        if (!snapshotError.isEmpty())
            throw AudioSystemError(snapshotError);
        return server;
    }

    // The streams opened so far, oldest first.
    std::shared_ptr<Stream> stream(size_t index) const
    {
        std::lock_guard lock(m_streamsMutex);
        return index < m_streams.size() ? m_streams[index] : nullptr;
    }

    std::unique_ptr<CaptureHandle> open(const QString& device, double rate, int channels,
                                        PulseCaptureStream::FragmentHandler onFragment,
                                        PulseCaptureStream::FailureHandler onFailure,
                                        const QString&) override
    {
        openEntered = true;
        if (openGate.valid())
            openGate.wait();
        if (openFails)
            throw AudioSystemError(QStringLiteral("Connection refused"));
        ++opened;
        lastDevice = device;
        lastRate = rate;
        lastChannels = channels;
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(m_streamsMutex);
            m_streams.push_back(stream);
        }
        return std::make_unique<Handle>(rate, channels, std::move(onFragment), std::move(onFailure), stalled,
                                        std::move(stream), stopGate);
    }

private:
    class Handle final : public CaptureHandle {
    public:
        Handle(double rate, int channels, PulseCaptureStream::FragmentHandler onFragment,
               PulseCaptureStream::FailureHandler onFailure, std::shared_ptr<std::atomic<bool>> stalled,
               std::shared_ptr<Stream> stream, std::shared_future<void> stopGate)
            : m_stream(std::move(stream))
            , m_stopGate(std::move(stopGate))
        {
            m_thread = std::thread([this, rate, channels, onFragment = std::move(onFragment),
                                    onFailure = std::move(onFailure), stalled, stream = m_stream] {
                std::vector<float> samples(size_t(1024 * channels), 0.01f);
                const AudioFormat format{rate, channels, CommonAudioFormat::Float32, true};
                while (!m_stop.load()) {
                    if (stream->failing.load()) {
                        if (onFailure)
                            onFailure(AudioSystemError(QStringLiteral("音频输入已中断"),
                                                       QStringLiteral("stream ended"),
                                                       AudioFailureReason::soundServerUnavailable));
                        break;
                    }
                    if (!stalled->load()) {
                        ++stream->fragments;
                        if (stream->stopCalled.load())
                            ++stream->fragmentsAfterStop;
                        onFragment(AudioView{format, samples.data(), 1024});
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // fixed-wait: a device sends at its own pace
                }
                stream->ended = true;
            });
        }
        ~Handle() override { stop(); }
        void stop() override
        {
            if (m_stream->stopped.load())
                return;
            m_stream->stopCalled = true;
            if (m_stopGate.valid())
                m_stopGate.wait_for(std::chrono::milliseconds(kTestPatienceMs));
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            m_stream->stoppedOn = std::this_thread::get_id();
            m_stream->stopped = true;
        }

    private:
        std::shared_ptr<Stream> m_stream;
        std::shared_future<void> m_stopGate;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    mutable std::mutex m_streamsMutex;
    std::vector<std::shared_ptr<Stream>> m_streams;
};

#include <QEventLoop>

#include <QCoro/QCoroTask>

// Waits for a task in a nested loop and rethrows its exception (QCoro's own
// waitFor never returns when the task throws).
template <typename T>
T waitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
