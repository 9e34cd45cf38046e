/*
 * Checks audio format comparison, buffer copying and resampling with generated sine waves instead
 * of recordings. The sine helper fills a buffer in a given format; the converter tests pass such
 * buffers to a BufferConverter and judge what comes out by its format, length, peak and, in the
 * long run, pitch. A converter keeps state between calls, so the tests that join fragments use one
 * instance throughout and advance the sine's start frame by the frames already fed. A conversion
 * may return nothing, so results are tested before they are read.
 */
#include "speech/AudioConverter.h"
#include "speech/AudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

const AudioFormat kStereo48kFloat{48000.0, 2, CommonAudioFormat::Float32, false};
const AudioFormat kMono16kFloat = AudioFormat::recognition16kMono();

// Every channel carries the same sine of amplitude 0.5. Time is counted from `firstFrame`, so a
// second fragment of 1024 frames made with firstFrame 1024 continues the first one's phase;
// restarting at 0 would put a jump into the signal itself.
AudioBuffer sineBuffer(const AudioFormat& format, uint32_t frames, double frequency, uint64_t firstFrame)
{
    auto buffer = AudioBuffer::make(format, frames);
    // The capacity given to make is only room; the frame length says how much of it is audio.
    buffer->setFrameLength(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / format.sampleRate;
        const float value = float(0.5 * std::sin(2 * std::numbers::pi * frequency * t));
        for (int ch = 0; ch < format.channelCount; ++ch) {
            // Interleaved samples share plane 0, frame by frame: in stereo, frame 3 of channel 1
            // is at 3 * 2 + 1 = 7. Otherwise each channel has a plane of its own.
            if (format.interleaved)
                buffer->samples<float>(0)[size_t(i) * size_t(format.channelCount) + size_t(ch)] = value;
            else
                buffer->samples<float>(ch)[i] = value;
        }
    }
    return *buffer;
}

} // namespace

TEST(AudioFormatTest, SignatureNamesRateChannelsEncodingAndLayout)
{
    struct Case {
        AudioFormat format;
        const char* signature;
    };
    // The third field is the encoding's number, here 1 for Float32, 2 for Float64, 3 for Int16 and
    // 4 for Int32; the last tells whether the samples are interleaved.
    const Case cases[] = {
        {kStereo48kFloat, "48000.0-2-1-false"},
        {kMono16kFloat, "16000.0-1-1-false"},
        {{44100.0, 1, CommonAudioFormat::Int16, true}, "44100.0-1-3-true"},
        {{22050.5, 2, CommonAudioFormat::Float64, false}, "22050.5-2-2-false"},
        {{8000.0, 6, CommonAudioFormat::Int32, true}, "8000.0-6-4-true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSignature(c.format), QString::fromLatin1(c.signature));
}

TEST(AudioFormatTest, MatchIsExactOnRateChannelsEncodingAndLayout)
{
    AudioFormat other = kMono16kFloat;
    EXPECT_TRUE(formatsMatch(kMono16kFloat, other));
    // The next double above 16000, the smallest difference a rate can have.
    other.sampleRate = std::nextafter(16000.0, 17000.0);
    EXPECT_FALSE(formatsMatch(kMono16kFloat, other)) << "no tolerance on the rate";
    // Starting again from the reference leaves one field different, so a failure points at that
    // field.
    other = kMono16kFloat;
    other.interleaved = true;
    EXPECT_FALSE(formatsMatch(kMono16kFloat, other));
    other = kMono16kFloat;
    other.commonFormat = CommonAudioFormat::Int16;
    EXPECT_FALSE(formatsMatch(kMono16kFloat, other));
    other = kMono16kFloat;
    other.channelCount = 2;
    EXPECT_FALSE(formatsMatch(kMono16kFloat, other));
}

TEST(AudioFormatTest, ConversionCapacity)
{
    // The scaled length rounded up, plus 32 frames of margin: 1024 / 3 = 341.3, so 342 + 32 = 374.
    // With no input the margin alone remains.
    EXPECT_EQ(conversionCapacity(1024, 48000, 16000), 374u);
    EXPECT_EQ(conversionCapacity(0, 48000, 16000), 32u);
    EXPECT_EQ(conversionCapacity(1024, 16000, 48000), 3104u);
    // A rate of zero or NaN gives no usable ratio, so there is no capacity rather than a wrong
    // one.
    EXPECT_EQ(conversionCapacity(1024, 0, 16000), std::nullopt);
    EXPECT_EQ(conversionCapacity(1024, 48000, std::nan("")), std::nullopt);
    EXPECT_EQ(conversionCapacity(0xFFFFFFFFu, 8000, 192000), std::nullopt) << "beyond 32-bit frame counts";
}

TEST(AudioFormatTest, CopyHasOwnStorageAndExactLength)
{
    AudioBuffer source = sineBuffer(kStereo48kFloat, 100, 440, 0);
    source.setFrameLength(60); // less than the capacity: only 60 frames are audio
    auto copy = copiedBuffer(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->frameLength(), 60u);
    EXPECT_EQ(copy->frameCapacity(), 60u);
    // The size of one channel's plane, not of both: 60 frames of 4-byte floats are 240 bytes.
    EXPECT_EQ(copy->byteSize(), 60u * 4u);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NE(copy->data(ch), source.data(ch));
        EXPECT_EQ(std::memcmp(copy->data(ch), source.data(ch), copy->byteSize()), 0);
    }

    float interleaved[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto fromView = copiedBuffer(AudioView{{48000, 2, CommonAudioFormat::Float32, true}, interleaved, 4});
    ASSERT_TRUE(fromView);
    EXPECT_EQ(fromView->frameLength(), 4u);
    // The last of 4 stereo frames, second channel: the view's length counts frames, not samples.
    EXPECT_EQ(fromView->samples<float>(0)[7], 8.0f);
}

TEST(BufferConverterTest, BufferInTargetFormatIsCopiedWithoutConverter)
{
    BufferConverter converter(kMono16kFloat);
    auto out = converter.convert(sineBuffer(kMono16kFloat, 320, 200, 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameLength(), 320u);
    EXPECT_FALSE(converter.hasConverter());
    EXPECT_EQ(converter.convertersBuilt(), 0);
    EXPECT_FALSE(converter.converterSourceSignature());
}

// Only the latest source format's converter is kept: going back to 48 kHz stereo after 44.1 kHz
// builds a third one instead of finding the first again.
TEST(BufferConverterTest, ConverterIsReusedPerSourceFormatAndReplacedOnEverySwitch)
{
    BufferConverter converter(kMono16kFloat);
    const AudioFormat mono44k{44100.0, 1, CommonAudioFormat::Float32, true};
    // Doubles near 48000 lie about 7e-12 apart, so adding 1e-9 really gives another rate.
    const AudioFormat tiny{48000.0 + 1e-9, 2, CommonAudioFormat::Float32, false};
    (void)converter.convert(sineBuffer(kStereo48kFloat, 1024, 440, 0));
    (void)converter.convert(sineBuffer(kStereo48kFloat, 1024, 440, 1024));
    EXPECT_EQ(converter.convertersBuilt(), 1);
    EXPECT_EQ(converter.converterSourceSignature(), QStringLiteral("48000.0-2-1-false"));

    (void)converter.convert(sineBuffer(mono44k, 1024, 440, 0));
    EXPECT_EQ(converter.convertersBuilt(), 2);
    EXPECT_EQ(converter.converterSourceSignature(), QStringLiteral("44100.0-1-1-true"));
    (void)converter.convert(sineBuffer(kStereo48kFloat, 1024, 440, 0));
    EXPECT_EQ(converter.convertersBuilt(), 3);
    EXPECT_EQ(converter.converterSourceSignature(), QStringLiteral("48000.0-2-1-false"));

    (void)converter.convert(sineBuffer(tiny, 1024, 440, 0));
    EXPECT_EQ(converter.convertersBuilt(), 4) << "a rate a tiny fraction off is another format";

    // The converter held was built for the old target, so a new target drops it; nothing is built
    // until audio comes.
    converter.setTarget(AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true});
    EXPECT_FALSE(converter.hasConverter());
    EXPECT_FALSE(converter.converterSourceSignature());
}

TEST(BufferConverterTest, WithoutTargetBuffersPassAsCopies)
{
    BufferConverter converter;
    auto out = converter.convert(sineBuffer(kStereo48kFloat, 256, 440, 0));
    ASSERT_TRUE(out);
    EXPECT_TRUE(formatsMatch(out->format(), kStereo48kFloat));
    EXPECT_EQ(converter.convertersBuilt(), 0);
}

TEST(BufferConverterTest, SineThrough48kStereoComesOutAs16kMonoAtTheSameFrequencyWithoutSeams)
{
    const double frequency = 440.0;
    BufferConverter converter(kMono16kFloat);
    std::vector<float> output;
    uint64_t frame = 0;
    for (int i = 0; i < 60; ++i) { // about 1.3 s in 1024-frame fragments
        auto out = converter.convert(sineBuffer(kStereo48kFloat, 1024, frequency, frame));
        // Advanced even when no output came: the input was consumed, and the next fragment must
        // continue its phase.
        frame += 1024;
        if (!out)
            continue;
        EXPECT_TRUE(formatsMatch(out->format(), kMono16kFloat));
        // The bound is conversionCapacity(1024, 48000, 16000).
        EXPECT_LE(out->frameLength(), 374u);
        output.insert(output.end(), out->samples<float>(0), out->samples<float>(0) + out->frameLength());
    }
    const double expectedFrames = double(frame) / 3.0;
    // 60 * 1024 = 61440 frames in make 20480 out; 800 frames at 16 kHz are 50 ms.
    ASSERT_GT(double(output.size()), expectedFrames - 800) << "the resampler holds back only its latency (tens of ms)";
    ASSERT_LE(double(output.size()), expectedFrames + 1);

    // Skip the resampler's start-up, then count zero crossings for the frequency.
    const size_t start = 800;
    int crossings = 0;
    for (size_t i = start + 1; i < output.size(); ++i)
        crossings += (output[i - 1] < 0) != (output[i] < 0);
    const double seconds = double(output.size() - start - 1) / 16000.0;
    // A cycle crosses zero twice. Over some 1.2 s, one crossing miscounted moves the result by
    // about 0.4 Hz, well within the 3 Hz allowed.
    EXPECT_NEAR(crossings / 2.0 / seconds, frequency, 3.0);

    // No seam at buffer joins: a 440 Hz sine of amplitude 0.5 moves at most
    // 2*pi*440*0.5/16000 per sample.
    const double maxStep = 2 * std::numbers::pi * frequency * 0.5 / 16000.0 * 1.05;
    double amplitude = 0;
    for (size_t i = start + 1; i < output.size(); ++i) {
        EXPECT_LE(std::abs(output[i] - output[i - 1]), maxStep) << "at sample " << i;
        amplitude = std::max(amplitude, double(std::abs(output[i])));
    }
    // Both channels hold the same sine, so averaging them to mono keeps 0.5, while adding them
    // would give 1.0.
    EXPECT_NEAR(amplitude, 0.5, 0.02);
}

TEST(BufferConverterTest, ConvertsToSixteenBitForTheEngine)
{
    BufferConverter converter(AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true});
    std::vector<int16_t> output;
    for (int i = 0; i < 10; ++i) {
        auto out = converter.convert(sineBuffer(kStereo48kFloat, 1024, 300, uint64_t(i) * 1024));
        if (out)
            output.insert(output.end(), out->samples<int16_t>(0), out->samples<int16_t>(0) + out->frameLength());
    }
    // About 3413 frames are due from 10240; this also makes the 500-sample skip below valid.
    ASSERT_GT(output.size(), 2000u);
    const auto [lo, hi] = std::minmax_element(output.begin() + 500, output.end());
    // Half of full scale: 0.5 * 32768 = 16384.
    EXPECT_NEAR(*hi, 16384, 400);
    EXPECT_NEAR(*lo, -16384, 400);
}

// No frames in means no buffer out, not a buffer of length zero.
TEST(BufferConverterTest, EmptyBufferYieldsNothing)
{
    BufferConverter converter(kMono16kFloat);
    auto empty = AudioBuffer::make(kStereo48kFloat, 0);
    EXPECT_FALSE(converter.convert(*empty));
}
