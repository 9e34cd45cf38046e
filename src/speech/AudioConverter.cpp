/*
 * Turns PCM buffers of one format into another: samples are read as floats and mixed to the
 * target's channel count, resampled when the rates differ, then written in the target's encoding.
 * AudioConverter does this for one fixed pair of formats and carries its resampler from call to
 * call. BufferConverter stands in front of it, copies buffers that need no conversion, sizes the
 * output and replaces the converter when the source format changes. Because state lasts between
 * calls, the buffers of one stream have to be passed in order.
 */
#include "speech/AudioConverter.h"

#include "speech/SpeechModules.h"

#include <algorithm>
#include <cmath>

namespace {

// Integer samples are scaled by their full negative range, so an Int16 of -32768 reads as -1.0 and
// 16384 as 0.5. In an interleaved stereo buffer, channel 1 of frame 3 is at index 3 * 2 + 1 = 7 of
// buffer 0. Nothing is range-checked, so the caller keeps channel and frame within the buffer.
float readSample(const AudioBuffer& buffer, int channel, uint32_t frame)
{
    const AudioFormat& f = buffer.format();
    const int bufferIndex = f.interleaved ? 0 : channel;
    const size_t index = f.interleaved ? size_t(frame) * size_t(f.channelCount) + size_t(channel) : frame;
    switch (f.commonFormat) {
    case CommonAudioFormat::Float32:
        return buffer.samples<float>(bufferIndex)[index];
    case CommonAudioFormat::Float64:
        return float(buffer.samples<double>(bufferIndex)[index]);
    case CommonAudioFormat::Int16:
        return float(buffer.samples<int16_t>(bufferIndex)[index]) / 32768.0f;
    case CommonAudioFormat::Int32:
        // The division is done in double because a float cannot hold every 32-bit integer;
        // precision is then lost only once, in the final cast.
        return float(double(buffer.samples<int32_t>(bufferIndex)[index]) / 2147483648.0);
    case CommonAudioFormat::Other:
        break;
    }
    return 0;
}

// Only the integer encodings use the clamped value; float targets keep peaks beyond 1.0 as they
// are.
void writeSample(AudioBuffer& buffer, int channel, uint32_t frame, float value)
{
    const AudioFormat& f = buffer.format();
    const int bufferIndex = f.interleaved ? 0 : channel;
    const size_t index = f.interleaved ? size_t(frame) * size_t(f.channelCount) + size_t(channel) : frame;
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    switch (f.commonFormat) {
    case CommonAudioFormat::Float32:
        buffer.samples<float>(bufferIndex)[index] = value;
        break;
    case CommonAudioFormat::Float64:
        buffer.samples<double>(bufferIndex)[index] = double(value);
        break;
    case CommonAudioFormat::Int16:
        // Full scale would be 1.0 * 32768 = 32768, one more than an int16_t holds, hence the cap
        // at 32767. -1.0 still reaches -32768.
        buffer.samples<int16_t>(bufferIndex)[index] = int16_t(std::lround(std::min(clamped * 32768.0f, 32767.0f)));
        break;
    case CommonAudioFormat::Int32:
        buffer.samples<int32_t>(bufferIndex)[index] =
            int32_t(std::llround(std::min(double(clamped) * 2147483648.0, 2147483647.0)));
        break;
    case CommonAudioFormat::Other:
        break;
    }
}

} // namespace

AudioConverter::AudioConverter(const AudioFormat& source, const AudioFormat& target)
    : m_source(source)
    , m_target(target)
{
}

AudioConverter::~AudioConverter() = default;

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& source, const AudioFormat& target)
{
    if (!source.isValid() || !target.isValid())
        return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(source, target));
    // With equal rates m_resampler stays empty, which is how convert() knows to skip that stage.
    if (source.sampleRate != target.sampleRate) {
        // The resampler lives in the speech engine module, with the engine
        // the converted audio is for.
        const SpeechEngineModule* engines = speechEngineModule();
        if (!engines)
            return nullptr;
        converter->m_resampler = engines->createResampler(source.sampleRate, target.sampleRate, target.channelCount);
        if (!converter->m_resampler)
            return nullptr;
    }
    return converter;
}

bool AudioConverter::convert(const AudioBuffer& input, AudioBuffer& output)
{
    // Checked before anything is mixed, so a mismatched buffer leaves the resampler's state
    // untouched.
    if (!formatsMatch(input.format(), m_source) || !formatsMatch(output.format(), m_target))
        return false;
    const int inChannels = m_source.channelCount;
    const int outChannels = m_target.channelCount;
    const uint32_t frames = input.frameLength();

    // Mix into the target's channel count: mono takes the mean of all
    // channels, otherwise each output channel takes a source channel.
    m_mixed.resize(size_t(frames) * size_t(outChannels));
    for (uint32_t frame = 0; frame < frames; ++frame) {
        for (int out = 0; out < outChannels; ++out) {
            float value = 0;
            if (outChannels == 1) {
                for (int in = 0; in < inChannels; ++in)
                    value += readSample(input, in, frame);
                value /= float(inChannels);
            } else {
                // The modulo repeats source channels when the target has more: stereo into four
                // gives 0, 1, 0, 1. With fewer, the surplus is left out: six into two takes
                // channels 0 and 1.
                value = readSample(input, out % inChannels, frame);
            }
            m_mixed[size_t(frame) * size_t(outChannels) + size_t(out)] = value;
        }
    }

    const float* produced = m_mixed.data();
    size_t producedFrames = frames;
    if (m_resampler) {
        const size_t capacity = output.frameCapacity();
        m_resampled.resize(capacity * size_t(outChannels));
        size_t inputDone = 0;
        size_t outputDone = 0;
        size_t totalOut = 0;
        size_t consumed = 0;
        // The resampler may take the input in more than one bite.
        do {
            if (!m_resampler->process(m_mixed.data() + consumed * size_t(outChannels), frames - consumed, inputDone,
                                      m_resampled.data() + totalOut * size_t(outChannels), capacity - totalOut,
                                      outputDone))
                return false;
            // Both totals advance by what this pass reported, so the next one resumes where it
            // stopped. A pass that neither takes nor yields frames ends the loop, which could
            // otherwise spin forever.
            consumed += inputDone;
            totalOut += outputDone;
        } while (consumed < frames && totalOut < capacity && (inputDone > 0 || outputDone > 0));
        produced = m_resampled.data();
        producedFrames = totalOut;
    }

    // Without a resampler the count is still the input's length, which may exceed what the output
    // can hold.
    producedFrames = std::min<size_t>(producedFrames, output.frameCapacity());
    for (size_t frame = 0; frame < producedFrames; ++frame) {
        for (int ch = 0; ch < outChannels; ++ch)
            writeSample(output, ch, uint32_t(frame), produced[frame * size_t(outChannels) + size_t(ch)]);
    }
    output.setFrameLength(uint32_t(producedFrames));
    return true;
}

BufferConverter::BufferConverter(std::optional<AudioFormat> target)
    : m_target(std::move(target))
{
}

void BufferConverter::setTarget(std::optional<AudioFormat> target)
{
    // The old converter was made for the previous target, so it goes along with its signature; the
    // next buffer that needs converting builds a new one. The build count carries on.
    m_target = std::move(target);
    m_converter.reset();
    m_signature.reset();
}

std::optional<AudioBuffer> BufferConverter::convert(const AudioBuffer& source)
{
    if (!m_target)
        return copiedBuffer(source);
    const AudioFormat target = *m_target;
    if (formatsMatch(source.format(), target))
        return copiedBuffer(source);

    const QString signature = formatSignature(source.format());
    if (!m_converter || m_signature != signature) {
        // The signature is kept even when no converter can be made, so the
        // next buffer tries again.
        m_converter = AudioConverter::create(source.format(), target);
        m_signature = signature;
        ++m_built;
    }
    if (!m_converter)
        return std::nullopt;

    const auto capacity = conversionCapacity(source.frameLength(), source.format().sampleRate, target.sampleRate);
    if (!capacity)
        return std::nullopt;
    auto output = AudioBuffer::make(target, *capacity);
    if (!output)
        return std::nullopt;
    // A zero length can mean that the resampler is still holding the input back. The converter is
    // kept, so that audio may still come out with a later buffer.
    if (!m_converter->convert(source, *output) || output->frameLength() == 0)
        return std::nullopt;
    return output;
}
