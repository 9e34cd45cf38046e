// Built into the speech engine module only (see SpeechModules.h);
// PocketSphinxProvider checks the model's files before it comes here.
#include "speech/PocketSphinxEngine.h"

#include <pocketsphinx.h>

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// Partial hypotheses are asked for at most every 100 ms of audio.
constexpr int64_t kPartialIntervalSamples = 1600;

bool isFiller(const QString& word)
{
    return word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))
        || word.startsWith(QLatin1Char('+')) || word == QLatin1String("(NULL)");
}

// "read(2)" is the second pronunciation of "read".
QString baseWord(QString word)
{
    const qsizetype paren = word.indexOf(QLatin1Char('('));
    if (paren > 0 && word.endsWith(QLatin1Char(')')))
        word.truncate(paren);
    return word;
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
    m_decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                    "-dict", dict.constData(), "-logfn", "/dev/null", "-samprate", "16000",
                                    static_cast<const char*>(nullptr));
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
    const bool inSpeech = ps_get_in_speech(m_decoder->ps) != 0;
    if (inSpeech && !m_inUtterance) {
        m_inUtterance = true;
        m_lastPartialSample = m_samplesFed;
    }
    if (m_inUtterance && !inSpeech) {
        endUtterance(results);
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

void PocketSphinxEngine::endUtterance(std::vector<SpeechEngineResult>& results)
{
    if (ps_end_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to end an utterance"));
    const QString text = hypothesis();
    if (!text.isEmpty())
        results.push_back({text, true, words()});
    m_inUtterance = false;
    m_lastPartial.clear();
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
}

void PocketSphinxEngine::finish(std::vector<SpeechEngineResult>& results)
{
    if (m_inUtterance)
        endUtterance(results);
}

QString PocketSphinxEngine::hypothesis() const
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder->ps, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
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
        timing.word = baseWord(word);
        timing.startSeconds = double(startFrame) / m_frameRate;
        timing.durationSeconds = double(std::max(0, endFrame - startFrame + 1)) / m_frameRate;
        out.push_back(timing);
    }
    return out;
}
