#pragma once

#include "speech/AudioFormat.h"

#include <memory>
#include <optional>

class AudioResampler;

// Streaming conversion from one source format to one target format: channel
// mix, then resampling (libsoxr, in the speech engine module), then the
// target encoding. Keeps the resampler's state between buffers, so
// consecutive buffers join without a seam. Not thread-safe; one owner thread.
class AudioConverter {
public:
    // None when either format is unusable.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& source, const AudioFormat& target);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& sourceFormat() const { return m_source; }
    const AudioFormat& targetFormat() const { return m_target; }

    // Converts all of `input` into `output` (target format), setting its frame
    // length to what came out (the resampler may hold some back). False on error.
    bool convert(const AudioBuffer& input, AudioBuffer& output);

private:
    AudioConverter(const AudioFormat& source, const AudioFormat& target);

    AudioFormat m_source;
    AudioFormat m_target;
    std::unique_ptr<AudioResampler> m_resampler; // absent when the rates are equal
    std::vector<float> m_mixed;             // interleaved float, target channel count
    std::vector<float> m_resampled;
};

// Brings buffers of any source format into one target format, keeping one
// converter that is rebuilt only when the source format changes. Buffers
// already in the target format are copied. Not thread-safe; the recognition
// worker owns one per run.
class BufferConverter {
public:
    explicit BufferConverter(std::optional<AudioFormat> target = std::nullopt);

    // A new target forgets the converter.
    void setTarget(std::optional<AudioFormat> target);
    const std::optional<AudioFormat>& target() const { return m_target; }

    // None when the buffer is dropped (no converter, error, nothing produced).
    // Without a target the buffer is copied as it is.
    std::optional<AudioBuffer> convert(const AudioBuffer& source);

    const std::optional<QString>& converterSourceSignature() const { return m_signature; }
    bool hasConverter() const { return m_converter != nullptr; }
    // How many converters were built so far; shows reuse in tests.
    int convertersBuilt() const { return m_built; }

private:
    std::optional<AudioFormat> m_target;
    std::unique_ptr<AudioConverter> m_converter;
    std::optional<QString> m_signature;
    int m_built = 0;
};
