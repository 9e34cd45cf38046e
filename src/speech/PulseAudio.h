#pragma once

#include "models/AudioFailureReason.h"
#include "speech/AudioFormat.h"
#include "speech/DescribedError.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A failure of the sound server: a text for the user, the server's own
// words for the log, and the reason a retry decides on.
class AudioSystemError : public DescribedError {
public:
    explicit AudioSystemError(const QString& description, const QString& detail = {},
                              AudioFailureReason reason = AudioFailureReason::other)
        : DescribedError(description, detail)
        , m_reason(reason)
    {
    }
    AudioFailureReason reason() const { return m_reason; }

private:
    AudioFailureReason m_reason;
};

struct PulseSourceInfo {
    QString name;
    bool isMonitor = false; // the monitor of a sink: what that sink plays
    double sampleRate = 0;
    int channelCount = 0;
};

// What the sound server offers at one moment.
struct PulseServerSnapshot {
    QString defaultSourceName;
    QString defaultSinkName;
    QString defaultSinkMonitorName; // empty when there is no default sink
    std::vector<PulseSourceInfo> sources;

    const PulseSourceInfo* source(const QString& name) const
    {
        for (const auto& s : sources) {
            if (s.name == name)
                return &s;
        }
        return nullptr;
    }
    // A source that is not a monitor.
    bool hasCaptureSource() const
    {
        return std::any_of(sources.begin(), sources.end(), [](const PulseSourceInfo& s) { return !s.isMonitor; });
    }
    bool hasMonitorSource() const
    {
        return std::any_of(sources.begin(), sources.end(), [](const PulseSourceInfo& s) { return s.isMonitor; });
    }
};

// The client below is built into the sound server module (SpeechModules.h);
// the program reaches it through PulseCaptureBackend.

// Asks the sound server (PulseAudio, or PipeWire's PulseAudio service) for
// its defaults and sources. Blocking; any thread. Throws AudioSystemError
// when the server cannot be reached.
PulseServerSnapshot queryPulseServer(int timeoutMs = 3000);

// One record stream from the sound server on its own threaded main loop
// (the "Quillorbit.SystemAudioCapture" thread for system audio). Fragments of
// exactly 1024 frames reach the handler on that thread, as views that are
// valid only during the call; a last partial fragment at stop is dropped.
class PulseCaptureStream {
public:
    using FragmentHandler = std::function<void(const AudioView&)>;
    // Called once on the loop thread when the stream fails after it started.
    using FailureHandler = std::function<void(const AudioSystemError& failure)>;

    PulseCaptureStream();
    ~PulseCaptureStream(); // stops
    PulseCaptureStream(const PulseCaptureStream&) = delete;
    PulseCaptureStream& operator=(const PulseCaptureStream&) = delete;

    // Connects and starts recording `device` (a source name, or
    // "@DEFAULT_SOURCE@" / "@DEFAULT_MONITOR@") as interleaved 32-bit float at
    // `sampleRate` and `channels`. Blocking; throws AudioSystemError.
    void start(const QString& device, double sampleRate, int channels, FragmentHandler onFragment,
               FailureHandler onFailure, const QString& threadName);
    // Idempotent; never from the handler's own thread.
    void stop();
    bool isRunning() const;
    AudioFormat format() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
