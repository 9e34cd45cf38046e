#pragma once

#include "speech/PulseAudio.h"

#include <memory>

// A running capture; stop() is idempotent and never called from the
// capture's own thread.
class CaptureHandle {
public:
    virtual ~CaptureHandle() = default;
    virtual void stop() = 0;
};

// Where captured audio comes from: the sound server here, a scripted source
// in tests. Blocking calls; any thread except a capture thread.
class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;
    // The server's defaults and sources. Throws AudioSystemError.
    virtual PulseServerSnapshot snapshot() = 0;
    // Starts recording `device` as interleaved float. Throws AudioSystemError.
    virtual std::unique_ptr<CaptureHandle> open(const QString& device, double sampleRate, int channels,
                                                PulseCaptureStream::FragmentHandler onFragment,
                                                PulseCaptureStream::FailureHandler onFailure,
                                                const QString& threadName) = 0;
};

// The sound server, through its module (SpeechModules.h), loaded on the
// first call; without the module both calls throw AudioSystemError.
class PulseCaptureBackend final : public AudioCaptureBackend {
public:
    PulseServerSnapshot snapshot() override;
    std::unique_ptr<CaptureHandle> open(const QString& device, double sampleRate, int channels,
                                        PulseCaptureStream::FragmentHandler onFragment,
                                        PulseCaptureStream::FailureHandler onFailure,
                                        const QString& threadName) override;
};
