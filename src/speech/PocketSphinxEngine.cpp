// Built into the speech engine module only (see SpeechModules.h);
// PocketSphinxProvider checks the model's files before it comes here.
#include "speech/PocketSphinxEngine.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Partial hypotheses are asked for at most every 100 ms of audio.
constexpr int64_t kPartialIntervalSamples = 1600;
// A gap between words: this many 10 ms frames in a row near the room's own
// noise, or 35 dB below the speech's peak (a quiet fricative such as the "s"
// of "stage" stays above that, and a stop's closure is shorter).
constexpr int kGapFrames = 12;
constexpr double kGapLevel = 3e-4;      // of the peak's energy
constexpr double kNoiseMargin = 4.0;    // over the noise floor's energy: 6 dB
constexpr double kNoiseRise = 1.002;    // the floor follows a noisier room within seconds
// The floor never falls below this (-100 dB): digital silence between
// sentences (a muted or gated input) must not make the next frame, speech
// or not, the room's noise.
constexpr double kNoiseFloorMin = 1e-10;
// After an utterance ended at a gap, this long without speech ends the speaker's turn.
constexpr int kStoppedFrames = 50;
// The peak falls to a third in about ten seconds, so a speaker who grows quieter is followed.
constexpr double kLevelDecay = 0.999;

bool isFiller(const QString& word)
{
    return word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))
        || word.startsWith(QLatin1Char('+')) || word == QLatin1String("(NULL)");
}

QString loadFailedText(const SpeechModelLookup& model)
{
    return QStringLiteral("本地识别模型无法加载，请重新安装 ") + model.packageName;
}

QString audioFailedText()
{
    return QStringLiteral("本地识别引擎处理音频失败");
}

} // namespace

struct PocketSphinxEngine::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }
};

PocketSphinxEngine::PocketSphinxEngine(const SpeechModelLookup& model)
    : m_decoder(std::make_unique<Decoder>())
{
    const QByteArray hmm = QFile::encodeName(model.acousticModelPath);
    const QByteArray lm = QFile::encodeName(model.languageModelPath);
    const QByteArray dict = QFile::encodeName(model.dictionaryPath);
    // The library has one log stream for the whole process: a "-logfn" makes
    // every decoder close and replace it, which races with engines made or
    // logging on other threads at the same moment (a double fclose). It is
    // silenced once instead and no decoder touches it.
    static std::once_flag silenced;
    std::call_once(silenced, [] { err_set_logfp(nullptr); });
    m_decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                    "-dict", dict.constData(), "-samprate", "16000", static_cast<const char*>(nullptr));
    if (!m_decoder->config)
        throw SpeechEngineError(loadFailedText(model), QStringLiteral("pocketsphinx configuration was refused"));
    m_decoder->ps = ps_init(m_decoder->config);
    if (!m_decoder->ps)
        throw SpeechEngineError(loadFailedText(model),
                                QStringLiteral("pocketsphinx could not load hmm=%1 lm=%2 dict=%3")
                                    .arg(model.acousticModelPath, model.languageModelPath, model.dictionaryPath));
    m_frameRate = int(cmd_ln_int32_r(m_decoder->config, "-frate"));
    if (m_frameRate <= 0)
        m_frameRate = 100;
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
}

PocketSphinxEngine::~PocketSphinxEngine()
{
    if (m_decoder && m_decoder->ps)
        ps_end_utt(m_decoder->ps);
}

std::optional<AudioFormat> PocketSphinxEngine::bestFormat(const AudioFormat&) const
{
    return AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true};
}

void PocketSphinxEngine::acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results)
{
    const AudioFormat& format = buffer.format();
    if (format.sampleRate != 16000.0 || format.channelCount != 1)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx needs 16 kHz mono audio"));
    const uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (format.commonFormat == CommonAudioFormat::Int16) {
        feed(buffer.samples<int16_t>(0), frames, results);
        return;
    }
    if (format.commonFormat != CommonAudioFormat::Float32)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx needs 16-bit or float samples"));
    m_scratch.resize(frames);
    const float* in = buffer.samples<float>(0);
    for (uint32_t i = 0; i < frames; ++i)
        m_scratch[i] = int16_t(std::lround(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
    feed(m_scratch.data(), frames, results);
}

void PocketSphinxEngine::feed(const int16_t* samples, size_t count, std::vector<SpeechEngineResult>& results)
{
    if (ps_process_raw(m_decoder->ps, samples, count, FALSE, FALSE) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
    m_samplesFed += int64_t(count);
    const bool gap = endsInGap(samples, count);
    m_recent.insert(m_recent.end(), samples, samples + count);
    if (m_recent.size() > kGapFrames * 160)
        m_recent.erase(m_recent.begin(), m_recent.end() - kGapFrames * 160);
    const bool inSpeech = ps_get_in_speech(m_decoder->ps) != 0;
    if (inSpeech && !m_inUtterance) {
        m_inUtterance = true;
        m_lastPartialSample = m_samplesFed;
        m_endedAtGap = false;
    }
    // Ended at a gap, and the speaker did not go on: that is the end.
    if (m_endedAtGap && !m_inUtterance && m_quietFrames >= kStoppedFrames) {
        m_endedAtGap = false;
        results.push_back({QString(), true, {}});
        return;
    }
    if (m_inUtterance && !inSpeech) {
        endUtterance(results);
        return;
    }
    if (m_inUtterance && m_gapRequested && gap) {
        endUtterance(results, true);
        return;
    }
    if (m_inUtterance && m_samplesFed - m_lastPartialSample >= kPartialIntervalSamples) {
        m_lastPartialSample = m_samplesFed;
        const QString text = hypothesis();
        if (!text.isEmpty() && text != m_lastPartial) {
            m_lastPartial = text;
            results.push_back({text, false, words()});
        }
    }
}

bool PocketSphinxEngine::endsInGap(const int16_t* samples, size_t count)
{
    constexpr size_t frame = 160;
    for (size_t i = 0; i < count; ++i) {
        const double x = double(samples[i]) / 32768.0;
        m_frameEnergy += x * x;
        if (++m_frameFill < frame)
            continue;
        const double energy = m_frameEnergy / double(frame);
        m_speechLevel = std::max(energy, m_speechLevel * kLevelDecay);
        m_noiseLevel = m_noiseLevel > 0 ? std::max(kNoiseFloorMin, std::min(energy, m_noiseLevel * kNoiseRise))
                                        : std::max(kNoiseFloorMin, energy);
        const double quiet = std::max(m_speechLevel * kGapLevel, m_noiseLevel * kNoiseMargin);
        m_quietFrames = energy <= quiet ? m_quietFrames + 1 : 0;
        m_frameFill = 0;
        m_frameEnergy = 0;
    }
    return m_quietFrames >= kGapFrames;
}

void PocketSphinxEngine::endUtteranceAtNextGap()
{
    m_gapRequested = m_inUtterance;
}

void PocketSphinxEngine::endUtterance(std::vector<SpeechEngineResult>& results, bool atGap)
{
    if (ps_end_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to end an utterance"));
    const QString text = hypothesis();
    if (!text.isEmpty()) {
        SpeechEngineResult result{text, true, words()};
        result.endedAtGap = atGap;
        results.push_back(std::move(result));
    }
    m_gapRequested = false;
    m_endedAtGap = atGap;
    m_inUtterance = false;
    m_lastPartial.clear();
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
    if (atGap) {
        // The new utterance starts in the silence of the gap, as one the
        // engine's own detection starts: a short word right after it ("the")
        // is heard instead of taken for the start of the silence.
        if (ps_process_raw(m_decoder->ps, m_recent.data(), m_recent.size(), FALSE, FALSE) < 0)
            throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
        m_replayedSeconds += double(m_recent.size()) / 16000.0;
    }
}

void PocketSphinxEngine::finish(std::vector<SpeechEngineResult>& results)
{
    if (m_inUtterance)
        endUtterance(results);
    else if (std::exchange(m_endedAtGap, false))
        results.push_back({QString(), true, {}});
}

QString PocketSphinxEngine::hypothesis() const
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder->ps, &score);
    if (!hyp)
        return QString();
    QStringList words = QString::fromUtf8(hyp).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        word = spokenWord(word);
    return words.join(QLatin1Char(' '));
}

std::vector<SpeechWordTiming> PocketSphinxEngine::words() const
{
    // This pocketsphinx numbers segment frames from the decoder's first
    // utterance, so they already lie on the engine's time line.
    std::vector<SpeechWordTiming> out;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder->ps); seg; seg = ps_seg_next(seg)) {
        const char* raw = ps_seg_word(seg);
        const QString word = raw ? QString::fromUtf8(raw) : QString();
        if (isFiller(word))
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        SpeechWordTiming timing;
        timing.word = spokenWord(word);
        timing.startSeconds = double(startFrame) / m_frameRate - m_replayedSeconds;
        timing.durationSeconds = double(std::max(0, endFrame - startFrame + 1)) / m_frameRate;
        out.push_back(timing);
    }
    return out;
}
