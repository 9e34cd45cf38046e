#pragma once

#include "speech/AudioCaptureBackend.h"
#include "speech/PermissionProvider.h"
#include "packages/PackInstaller.h"
#include "speech/SpeechEngine.h"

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
    std::unique_ptr<SpeechEngine> create(const SpeechModelLookup&) override
    {
        ++created;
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

    std::unique_ptr<CaptureHandle> open(const QString& device, double rate, int channels,
                                        PulseCaptureStream::FragmentHandler onFragment,
                                        PulseCaptureStream::FailureHandler,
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
        return std::make_unique<Handle>(rate, channels, std::move(onFragment), stalled);
    }

private:
    class Handle final : public CaptureHandle {
    public:
        Handle(double rate, int channels, PulseCaptureStream::FragmentHandler onFragment,
               std::shared_ptr<std::atomic<bool>> stalled)
        {
            m_thread = std::thread([this, rate, channels, onFragment = std::move(onFragment), stalled] {
                std::vector<float> samples(size_t(1024 * channels), 0.01f);
                const AudioFormat format{rate, channels, CommonAudioFormat::Float32, true};
                while (!m_stop.load()) {
                    if (!stalled->load())
                        onFragment(AudioView{format, samples.data(), 1024});
                    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // fixed-wait: a device sends at its own pace
                }
            });
        }
        ~Handle() override { stop(); }
        void stop() override
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
        }

    private:
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };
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
