/*
 * Forwards both capture calls to the sound server module, which is looked up again through
 * requireSoundServer each time, so the backend object holds no state of its own.
 */
#include "speech/AudioCaptureBackend.h"

#include "speech/SpeechModules.h"

PulseServerSnapshot PulseCaptureBackend::snapshot()
{
    return detail::requireSoundServer(soundServerModule()).query(3000);
}

std::unique_ptr<CaptureHandle> PulseCaptureBackend::open(const QString& device, double sampleRate, int channels,
                                                         PulseCaptureStream::FragmentHandler onFragment,
                                                         PulseCaptureStream::FailureHandler onFailure,
                                                         const QString& threadName)
{
    // Both handlers arrive by value and are moved on, so neither is copied here.
    return detail::requireSoundServer(soundServerModule())
        .open(device, sampleRate, channels, std::move(onFragment), std::move(onFailure), threadName);
}
