#include "speech/AudioCaptureBackend.h"

namespace {

class PulseCaptureHandle final : public CaptureHandle {
public:
    PulseCaptureStream stream;
    void stop() override { stream.stop(); }
};

} // namespace

std::unique_ptr<CaptureHandle> PulseCaptureBackend::open(const QString& device, double sampleRate, int channels,
                                                         PulseCaptureStream::FragmentHandler onFragment,
                                                         PulseCaptureStream::FailureHandler onFailure,
                                                         const QString& threadName)
{
    auto handle = std::make_unique<PulseCaptureHandle>();
    handle->stream.start(device, sampleRate, channels, std::move(onFragment), std::move(onFailure), threadName);
    return handle;
}
