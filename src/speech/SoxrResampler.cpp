// Built into the speech engine module only (see SpeechModules.h).
#include "speech/SpeechEngineModuleParts.h"

#include <soxr.h>

namespace {

// Owns the soxr handle and frees it in the destructor. Copying is deleted because two copies would
// free the same handle.
class SoxrResampler final : public AudioResampler {
public:
    explicit SoxrResampler(soxr_t handle) : m_handle(handle) {}
    ~SoxrResampler() override { soxr_delete(m_handle); }
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    bool process(const float* input, size_t inputFrames, size_t& inputDone, float* output, size_t outputCapacity,
                 size_t& outputDone) override
    {
        // soxr_process returns a null error on success, hence the negation. It may take fewer
        // frames than offered, so the caller must go on from inputDone; counts are per channel.
        return !soxr_process(m_handle, input, inputFrames, &inputDone, output, outputCapacity, &outputDone);
    }

private:
    soxr_t m_handle;
};

} // namespace

std::unique_ptr<AudioResampler> createSoxrResampler(double sourceRate, double targetRate, int channels)
{
    // Interleaved floats on both sides, so one plain pointer each way serves every channel.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(sourceRate, targetRate, unsigned(channels), &error, &io, &quality, nullptr);
    // Any failure gives a null pointer, which the caller must check.
    if (error || !handle) {
        if (handle)
            soxr_delete(handle);
        return nullptr;
    }
    return std::make_unique<SoxrResampler>(handle);
}
