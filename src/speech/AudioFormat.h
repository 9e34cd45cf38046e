#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Sample encodings, numbered as the capture layer and the signature text use them.
enum class CommonAudioFormat : int {
    Other = 0,
    Float32 = 1,
    Float64 = 2,
    Int16 = 3,
    Int32 = 4,
};

// The shape of PCM audio: rate, channels, encoding and whether the channels
// share one interleaved buffer or each have their own.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    CommonAudioFormat commonFormat = CommonAudioFormat::Float32;
    bool interleaved = false;

    static AudioFormat recognition16kMono()
    {
        return AudioFormat{16000.0, 1, CommonAudioFormat::Float32, false};
    }

    bool isValid() const;
    int bytesPerSample() const;
    // Bytes of one frame within one channel buffer.
    int bytesPerFrame() const;
    int bufferCount() const { return interleaved ? 1 : channelCount; }
};

// "48000.0-2-1-false": rate in shortest round-trip form with a fraction,
// channels, encoding number, interleaving. Keys the converter cache.
QString formatSignature(const AudioFormat& format);

// Channel count, exact sample rate, encoding and interleaving; nothing else.
bool formatsMatch(const AudioFormat& a, const AudioFormat& b);

// Output frames to allocate for converting `sourceFrames`:
// max(1, ceil(sourceFrames * targetRate / sourceRate) + 32). None when the
// ratio is not finite and positive or the result leaves the 32-bit range.
std::optional<uint32_t> conversionCapacity(uint32_t sourceFrames, double sourceRate, double targetRate);

// PCM audio with its own storage: one byte buffer per channel buffer.
class AudioBuffer {
public:
    AudioBuffer() = default;
    // None when the format is invalid.
    static std::optional<AudioBuffer> make(const AudioFormat& format, uint32_t frameCapacity);

    const AudioFormat& format() const { return m_format; }
    uint32_t frameCapacity() const { return m_capacity; }
    uint32_t frameLength() const { return m_length; }
    // Clamped to the capacity.
    void setFrameLength(uint32_t frames);

    int bufferCount() const { return int(m_data.size()); }
    uint8_t* data(int buffer) { return m_data[size_t(buffer)].data(); }
    const uint8_t* data(int buffer) const { return m_data[size_t(buffer)].data(); }
    // Bytes of valid audio in one channel buffer.
    size_t byteSize() const { return size_t(m_length) * size_t(m_format.bytesPerFrame()); }

    template <typename T> T* samples(int buffer) { return reinterpret_cast<T*>(data(buffer)); }
    template <typename T> const T* samples(int buffer) const { return reinterpret_cast<const T*>(data(buffer)); }

private:
    AudioFormat m_format;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    std::vector<std::vector<uint8_t>> m_data;
};

// A copy with its own storage, same format and frame length. Copies frames
// times bytes per frame, never more than the destination holds.
std::optional<AudioBuffer> copiedBuffer(const AudioBuffer& source);

// A view over foreign interleaved memory (a capture fragment), converted or
// copied before it leaves the capture callback.
struct AudioView {
    AudioFormat format;
    const void* data = nullptr;
    uint32_t frames = 0;
};
std::optional<AudioBuffer> copiedBuffer(const AudioView& source);
