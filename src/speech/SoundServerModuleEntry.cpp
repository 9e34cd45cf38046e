// Built into the sound server module only (see SpeechModules.h).
#include "speech/PulseAudio.h"
#include "speech/SpeechModules.h"

namespace {

// Holds the stream by value, so whoever owns the CaptureHandle owns the capture as well, and
// stop() goes straight through to it.
class PulseCaptureHandle final : public CaptureHandle {
public:
    PulseCaptureStream stream;
    void stop() override { stream.stop(); }
};

std::unique_ptr<CaptureHandle> openCapture(const QString& device, double sampleRate, int channels,
                                           PulseCaptureStream::FragmentHandler onFragment,
                                           PulseCaptureStream::FailureHandler onFailure, const QString& threadName)
{
    auto handle = std::make_unique<PulseCaptureHandle>();
    // Started only once it sits in its heap object, so the stream keeps the same address when the
    // pointer is handed to the caller.
    handle->stream.start(device, sampleRate, channels, std::move(onFragment), std::move(onFailure), threadName);
    return handle;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SoundServerModule*
quillorbitSoundServerModule(ModuleLogFunction log)
{
    setModuleLog(log);
    // Static, so the returned pointer stays valid after the call.
    static const SoundServerModule module{&queryPulseServer, &openCapture};
    return &module;
}
