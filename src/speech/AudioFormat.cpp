/*
 * Describes PCM formats and owns the storage for audio in them. The size helpers build on one
 * another, from bytes per sample to bytes per frame, and AudioBuffer::make allocates from them
 * once isValid has accepted the format. The copy functions go through make too, so an unusable
 * format yields no buffer.
 */
#include "speech/AudioFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

bool AudioFormat::isValid() const
{
    // The last test rejects the Other encoding, whose sample size is 0.
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0 && channelCount <= 64
        && bytesPerSample() > 0;
}

int AudioFormat::bytesPerSample() const
{
    switch (commonFormat) {
    case CommonAudioFormat::Float32:
    case CommonAudioFormat::Int32:
        return 4;
    case CommonAudioFormat::Float64:
        return 8;
    case CommonAudioFormat::Int16:
        return 2;
    case CommonAudioFormat::Other:
        break;
    }
    return 0;
}

int AudioFormat::bytesPerFrame() const
{
    // Stereo Int16 is 4 bytes per frame when interleaved, but 2 when each channel has its own
    // buffer.
    return bytesPerSample() * (interleaved ? channelCount : 1);
}

QString formatSignature(const AudioFormat& format)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, format.sampleRate);
    std::string rate(buffer, result.ptr);
    // A whole rate such as 48000 prints without a fraction and gets ".0". Text with an exponent,
    // "inf" or "nan" contains one of these letters and is left alone.
    if (rate.find_first_of(".eni") == std::string::npos)
        rate += ".0";
    return QString::fromStdString(rate) + QLatin1Char('-') + QString::number(format.channelCount)
        + QLatin1Char('-') + QString::number(int(format.commonFormat)) + QLatin1Char('-')
        + (format.interleaved ? QStringLiteral("true") : QStringLiteral("false"));
}

bool formatsMatch(const AudioFormat& a, const AudioFormat& b)
{
    return a.channelCount == b.channelCount && a.sampleRate == b.sampleRate
        && a.commonFormat == b.commonFormat && a.interleaved == b.interleaved;
}

std::optional<uint32_t> conversionCapacity(uint32_t sourceFrames, double sourceRate, double targetRate)
{
    const double ratio = targetRate / sourceRate;
    // A source rate of zero ends here too, as the division then gives infinity or NaN.
    if (!std::isfinite(ratio) || ratio <= 0)
        return std::nullopt;
    // For example, 480 frames from 16000 to 48000 Hz give 1440 + 32 = 1472.
    const double frames = std::max(1.0, std::ceil(double(sourceFrames) * ratio) + 32.0);
    if (!std::isfinite(frames) || frames > double(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    return uint32_t(frames);
}

std::optional<AudioBuffer> AudioBuffer::make(const AudioFormat& format, uint32_t frameCapacity)
{
    if (!format.isValid())
        return std::nullopt;
    AudioBuffer buffer;
    buffer.m_format = format;
    buffer.m_capacity = frameCapacity;
    buffer.m_data.resize(size_t(format.bufferCount()));
    // The storage starts zeroed while the frame length stays 0, so whoever fills the buffer must
    // also call setFrameLength.
    for (auto& channel : buffer.m_data)
        channel.resize(size_t(frameCapacity) * size_t(format.bytesPerFrame()));
    return buffer;
}

void AudioBuffer::setFrameLength(uint32_t frames)
{
    m_length = std::min(frames, m_capacity);
}

std::optional<AudioBuffer> copiedBuffer(const AudioBuffer& source)
{
    // The copy's capacity is the source's frame length, so spare room in the source is not carried
    // over.
    auto copy = AudioBuffer::make(source.format(), source.frameLength());
    if (!copy)
        return std::nullopt;
    copy->setFrameLength(source.frameLength());
    const int pairs = std::min(source.bufferCount(), copy->bufferCount());
    const size_t bytes = std::min(source.byteSize(), copy->byteSize());
    for (int i = 0; i < pairs; ++i) {
        if (bytes > 0)
            std::memcpy(copy->data(i), source.data(i), bytes);
    }
    return copy;
}

std::optional<AudioBuffer> copiedBuffer(const AudioView& source)
{
    if (!source.format.interleaved && source.format.channelCount != 1)
        return std::nullopt; // a view covers one contiguous buffer
    auto copy = AudioBuffer::make(source.format, source.frames);
    // A null pointer is accepted only with zero frames, which gives an empty buffer.
    if (!copy || (!source.data && source.frames > 0))
        return std::nullopt;
    copy->setFrameLength(source.frames);
    // memcpy must not be given a null pointer even for zero bytes, hence the test.
    if (copy->byteSize() > 0)
        std::memcpy(copy->data(0), source.data, copy->byteSize());
    return copy;
}
