// Built into the speech engine module only (see SpeechModules.h);
// PocketSphinxProvider checks the model's files before it comes here.
#include "speech/PocketSphinxEngine.h"

#include "speech/ForcedCut.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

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
// In a room whose noise fills the pauses, a reader's pause between sentences
// never gets that quiet: there a gap is this many frames near the quietest
// 100 ms of the last five seconds (the room as it is now), at most 6 dB over
// it and 24 dB under the speech's peak.
constexpr int kRoomGapFrames = 8;
constexpr size_t kRoomStretchFrames = 10;
constexpr int64_t kRoomHistoryFrames = 500;
constexpr double kRoomMargin = 4.0;
constexpr double kRoomCeiling = 0.004;
// Once asked for gaps, nothing the engine does at an utterance's end may grow
// with a talk: past this much speech it looks for a gap itself ...
constexpr double kLongUtteranceSeconds = 6.0;
// (where nothing as loud as speech came, a shorter one will do) ...
constexpr int kShortGapFrames = 5;
// ... and past this it ends the utterance at the longest pause between its
// words after this much of its speech, by the decoder's timing or the quiet
// heard, and the words after that pause are heard again with what follows.
// A reader's short stop inside a phrase is no place to cut: cut at the first
// 50 ms, "to do | for them" left "for them" decoded alone, as "four".
constexpr double kMaxUtteranceSeconds = 7.3;
constexpr double kLookBackSeconds = 2.0;
// A quiet run shorter than this is a stop's closure inside a word.
constexpr int kPauseFrames = 3;
// The audio kept for that, and for the silence of a gap the next utterance starts in.
constexpr size_t kRecentSamples = size_t((kMaxUtteranceSeconds + 1.0) * 16000);
// The voice-activity detection starts an utterance this long before the speech.
constexpr double kPreSpeechSeconds = 0.3;
// After an utterance ended at a gap, this long without speech ends the speaker's turn;
// in a noisy room, a few frames may rise above the quiet level if none comes near the speech.
constexpr int kStoppedFrames = 50;
constexpr int kStoppedLoudFrames = 5;
// A frame of speech is this much over the room's quietest stretch (20 dB).
constexpr double kSpeechOverRoom = 100.0;
// The peak falls to a third in about ten seconds, so a speaker who grows quieter is followed.
constexpr double kLevelDecay = 0.999;

// While the decoder is behind, it follows at most this many sounds a frame.
constexpr long kCheapHmmsPerFrame = 3000;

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
    // The feature normalisation (cepstral mean) as the model starts it,
    // before any frame was counted.
    std::vector<mfcc_t> startMean;
    std::vector<mfcc_t> startSum;
    int32 startFrames = 0;

    cmn_t* normalisation() const
    {
        feat_t* feat = ps_get_feat(ps);
        return feat ? feat->cmn_struct : nullptr;
    }
    void keepStartingNormalisation()
    {
        if (cmn_t* cmn = normalisation()) {
            startMean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
            startSum.assign(cmn->sum, cmn->sum + cmn->veclen);
            startFrames = cmn->nframe;
        }
    }
    void restoreStartingNormalisation()
    {
        cmn_t* cmn = normalisation();
        if (!cmn || startMean.size() != size_t(cmn->veclen))
            return;
        std::copy(startMean.begin(), startMean.end(), cmn->cmn_mean);
        std::copy(startSum.begin(), startSum.end(), cmn->sum);
        cmn->nframe = startFrames;
    }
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
    // The decoder's own search is the cheap one: no flat second pass at an
    // utterance's end, and fewer sounds followed in each frame (under noise
    // about 40 % of the processor time, a few more words wrong). The full search
    // is added after it: a search made without that pass stops the decoder
    // keeping an utterance's features, which the pass needs, and the last
    // search made decides.
    const long fullHmmsPerFrame = cmd_ln_int32_r(m_decoder->config, "-maxhmmpf");
    cmd_ln_set_boolean_r(m_decoder->config, "-fwdflat", FALSE);
    cmd_ln_set_int32_r(m_decoder->config, "-maxhmmpf", kCheapHmmsPerFrame);
    m_decoder->ps = ps_init(m_decoder->config);
    if (!m_decoder->ps)
        throw SpeechEngineError(loadFailedText(model),
                                QStringLiteral("pocketsphinx could not load hmm=%1 lm=%2 dict=%3")
                                    .arg(model.acousticModelPath, model.languageModelPath, model.dictionaryPath));
    // The one search ps_init made. Not ps_get_search(): it leaves its
    // iterator allocated when it finds the search.
    if (ps_search_iter_t* first = ps_search_iter(m_decoder->ps)) {
        m_cheapSearch = QByteArray(ps_search_iter_val(first));
        ps_search_iter_free(first);
    }
    m_languageModel = ps_get_lm(m_decoder->ps, m_cheapSearch.constData());
    // Its scores carry the decoder's language weight and insertion penalty,
    // applied to the model inside the search's set of models.
    if (m_languageModel) {
        ngram_model_t* weighted = m_languageModel;
        if (ngram_model_set_iter_t* models = ngram_model_set_iter(m_languageModel)) {
            weighted = ngram_model_set_iter_model(models, nullptr);
            ngram_model_set_iter_free(models);
        }
        m_languageWeight = ngram_model_get_weights(weighted, &m_insertionPenalty);
    }
    m_fullSearch = QByteArrayLiteral("full");
    cmd_ln_set_boolean_r(m_decoder->config, "-fwdflat", TRUE);
    cmd_ln_set_int32_r(m_decoder->config, "-maxhmmpf", fullHmmsPerFrame);
    if (ps_set_lm(m_decoder->ps, m_fullSearch.constData(), ps_get_lm(m_decoder->ps, m_cheapSearch.constData())) < 0
        || ps_set_search(m_decoder->ps, m_fullSearch.constData()) < 0)
        throw SpeechEngineError(loadFailedText(model), QStringLiteral("pocketsphinx could not add its full search"));
    m_frameRate = int(cmd_ln_int32_r(m_decoder->config, "-frate"));
    if (m_frameRate <= 0)
        m_frameRate = 100;
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
    m_decoder->keepStartingNormalisation();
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
    hearAgain();
    if (ps_process_raw(m_decoder->ps, samples, count, FALSE, FALSE) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
    m_samplesFed += int64_t(count);
    followLoudness(samples, count);
    m_recent.insert(m_recent.end(), samples, samples + count);
    if (m_recent.size() > 2 * kRecentSamples)
        m_recent.erase(m_recent.begin(), m_recent.end() - kRecentSamples);
    // Words held at a gap: the speaker went on, or stopped.
    if (m_unheard && m_heardSpeech) {
        results.push_back(*std::exchange(m_unheard, std::nullopt));
        m_endedAtGap = true;
    }
    if (m_unheard && m_frames - m_unheardAtFrame >= kStoppedFrames && stopped())
        m_unheard.reset();
    const bool inSpeech = ps_get_in_speech(m_decoder->ps) != 0;
    m_detectionPending = m_detectionPending && !inSpeech;
    if (inSpeech && !m_inUtterance) {
        m_inUtterance = true;
        m_lastPartialSample = m_samplesFed;
        m_speechStart = std::max(m_utteranceStart, m_samplesFed - int64_t(kPreSpeechSeconds * 16000));
        m_detectedAtFrame = m_frames;
    }
    // Ended at a gap, and the speaker did not go on (no word since, whatever
    // the detection makes of a noisy room): that is the end.
    if (m_endedAtGap && m_lastPartial.isEmpty() && !m_unheard && stopped()) {
        m_endedAtGap = false;
        results.push_back({QString(), true, {}});
        return;
    }
    if (m_inUtterance && !inSpeech && (!m_detectionPending || stopped())) {
        endUtterance(results);
        return;
    }
    // The detection took a room's noise for speech, and nothing as loud as
    // speech came for as long as a stop: it holds no words.
    if (m_inUtterance && !m_heardSpeech && stopped() && m_frames - m_detectedAtFrame >= kStoppedFrames) {
        endUtterance(results);
        return;
    }
    // A room noisy enough to pass for speech: a pause that long is the speaker's stop.
    if (m_inUtterance && stopped() && !m_lastPartial.isEmpty()) {
        endUtterance(results);
        return;
    }
    if (m_cheapNow && switchSearchNow(results))
        return;
    const double spoken = m_inUtterance && m_boundUtterances ? double(m_samplesFed - m_speechStart) / 16000.0 : 0.0;
    if (m_inUtterance && spoken >= kMaxUtteranceSeconds) {
        endUtterance(results, true, true);
        return;
    }
    const bool longUtterance = spoken >= kLongUtteranceSeconds;
    const int fullGapFrames = m_roomDecides ? kRoomGapFrames : kGapFrames;
    const int gapFrames = longUtterance ? kShortGapFrames : fullGapFrames;
    // Nothing as loud as speech yet, and a gap since (a bump of the room
    // between two sentences): it ends there, so the next sentence starts an
    // utterance of its own instead of being decoded after that noise.
    if (m_inUtterance && m_boundUtterances && !m_heardSpeech && m_frames - m_detectedAtFrame >= gapFrames
        && m_quietFrames >= gapFrames) {
        endUtterance(results, true);
        return;
    }
    if (m_inUtterance && (m_gapRequested || longUtterance) && m_quietFrames >= fullGapFrames) {
        endUtterance(results, true);
        return;
    }
    if (m_inUtterance && m_heardSpeech && m_samplesFed - m_lastPartialSample >= kPartialIntervalSamples) {
        m_lastPartialSample = m_samplesFed;
        const QString text = hypothesis();
        if (!text.isEmpty() && text != m_lastPartial) {
            m_lastPartial = text;
            m_endedAtGap = false;
            results.push_back({text, false, words()});
        }
    }
}

void PocketSphinxEngine::followLoudness(const int16_t* samples, size_t count)
{
    constexpr size_t frame = 160;
    for (size_t i = 0; i < count; ++i) {
        const double x = double(samples[i]) / 32768.0;
        m_frameEnergy += x * x;
        if (++m_frameFill < frame)
            continue;
        const double energy = m_frameEnergy / double(frame);
        m_frameFill = 0;
        m_frameEnergy = 0;
        ++m_frames;
        m_speechLevel = std::max(energy, m_speechLevel * kLevelDecay);
        m_noiseLevel = m_noiseLevel > 0 ? std::max(kNoiseFloorMin, std::min(energy, m_noiseLevel * kNoiseRise))
                                        : std::max(kNoiseFloorMin, energy);
        // The room: the quietest stretch of the last seconds, a sliding minimum.
        m_stretch.push_back(energy);
        if (m_stretch.size() > kRoomStretchFrames)
            m_stretch.pop_front();
        double stretch = 0;
        for (double e : m_stretch)
            stretch += e;
        stretch /= double(m_stretch.size());
        while (!m_quietest.empty() && m_quietest.back().second >= stretch)
            m_quietest.pop_back();
        m_quietest.emplace_back(m_frames, stretch);
        while (m_quietest.front().first <= m_frames - kRoomHistoryFrames)
            m_quietest.pop_front();
        // Near the room's quietest stretch is quiet too, unless that is near the speech.
        const double room = m_quietest.front().second;
        const double strict = std::max(m_speechLevel * kGapLevel, m_noiseLevel * kNoiseMargin);
        const double byRoom = std::min(room * kRoomMargin, m_speechLevel * kRoomCeiling);
        const double quiet = std::max(strict, byRoom);
        // Where even the room's quietest stretch is louder than a gap, its noise decides.
        m_roomDecides = room > strict;
        // The pauses of the last seconds, for a cut that cannot wait to choose among.
        if (energy > quiet && m_quietFrames >= kPauseFrames)
            m_pauses.emplace_back(double(m_frames - 1 - m_quietFrames) / 100.0, double(m_frames - 1) / 100.0);
        while (!m_pauses.empty() && m_pauses.front().first < double(m_frames) / 100.0 - kMaxUtteranceSeconds - 1.0)
            m_pauses.pop_front();
        m_quietFrames = energy <= quiet ? m_quietFrames + 1 : 0;
        // In a noisy room a stop is half a second with nothing near the speech's loudness.
        m_loudness.push_back(energy > std::max(quiet, m_speechLevel * kRoomCeiling));
        m_loudFrames += int(m_loudness.back());
        if (m_loudness.size() > size_t(kStoppedFrames)) {
            m_loudFrames -= int(m_loudness.front());
            m_loudness.pop_front();
        }
        // Speech rises far over the room; a room's own bumps and breaths do not.
        if (m_loudness.back() && energy > room * kSpeechOverRoom)
            m_loudSinceStart.push_back(m_frames);
        while (!m_loudSinceStart.empty() && m_loudSinceStart.front() <= m_frames - kStoppedFrames)
            m_loudSinceStart.pop_front();
        // Denser than a stop allows: the speaker is talking.
        if (m_loudSinceStart.size() > size_t(kStoppedLoudFrames))
            m_heardSpeech = true;
    }
}

void PocketSphinxEngine::endUtteranceAtNextGap()
{
    m_gapRequested = m_inUtterance;
    m_boundUtterances = true;
}

bool PocketSphinxEngine::stopped() const
{
    return m_quietFrames >= kStoppedFrames
        || (m_loudness.size() >= size_t(kStoppedFrames) && m_loudFrames <= kStoppedLoudFrames);
}

void PocketSphinxEngine::endUtterance(std::vector<SpeechEngineResult>& results, bool atGap, bool forced,
                                      double againFrom)
{
    hearAgain();
    if (ps_end_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to end an utterance"));
    // At each utterance's end pocketsphinx normalises the features to come
    // by the mean of those it has counted, the first utterance's alone. One
    // that held only the quiet before the first words (the detection opened
    // on a stream's first samples or a bump of the room) made that quiet the
    // mean, and the first sentence was misheard ("the meeting starts at nine
    // in the morning" came out "what i think"): until an utterance with
    // speech has ended, the model's own mean stays.
    if (!m_adapted && !m_heardSpeech)
        m_decoder->restoreStartingNormalisation();
    QString heard = hypothesis();
    std::vector<SpeechWordTiming> timed = words();
    const bool heardSpeech = m_heardSpeech;
    const double cut = !forced ? -1 : againFrom >= 0 ? againFrom : m_heardSpeech ? cutBehind(timed) : -1;
    const int64_t cutAt = cut < 0 ? -1 : std::clamp(int64_t(std::llround(cut * 16000.0)), oldestHeldSample(), m_samplesFed);
    if (cutAt >= 0) {
        while (!timed.empty() && timed.back().startSeconds >= cut - 1e-6)
            timed.pop_back();
        QStringList kept;
        for (const SpeechWordTiming& word : timed)
            kept.append(word.word);
        heard = kept.join(QLatin1Char(' '));
    }
    // Whatever the decoder made of a room's noise alone is no text; at a
    // gap it waits for the speaker to go on.
    const QString text = m_heardSpeech ? heard : QString();
    if (!text.isEmpty()) {
        for (const SpeechWordTiming& word : timed)
            m_wordsBefore = {m_wordsBefore.second, word.word};
    }
    if (!m_heardSpeech && atGap && !heard.isEmpty()) {
        if (!m_unheard)
            m_unheard = SpeechEngineResult{QString(), true, {}};
        m_unheard->text += (m_unheard->text.isEmpty() ? QString() : QStringLiteral(" ")) + heard;
        m_unheard->words.insert(m_unheard->words.end(), timed.begin(), timed.end());
        m_unheard->endedAtGap = true;
        m_unheardAtFrame = m_frames;
    }
    if (!text.isEmpty()) {
        SpeechEngineResult result{text, true, timed};
        result.endedAtGap = atGap;
        results.push_back(std::move(result));
    } else if (m_endedAtGap && !atGap) {
        // Nothing heard since the last gap: the turn ended there.
        results.push_back({QString(), true, {}});
    }
    // The finaliser asks for a gap once a sentence, and asks again only after
    // a final: the words it asked for, all heard again, still end at one.
    m_gapRequested = m_gapRequested && cutAt >= 0 && text.isEmpty();
    m_endedAtGap = atGap && (m_endedAtGap || !text.isEmpty());
    m_inUtterance = false;
    m_lastPartial.clear();
    m_utteranceStart = m_samplesFed;
    m_loudSinceStart.clear();
    m_adapted = m_adapted || heardSpeech;
    m_heardSpeech = false;
    // Audio to hear again is a backlog of its own (a cut at the bound leaves
    // up to 5 s): the full search comes back only with an utterance that
    // starts afresh.
    if (cutAt < 0 || m_cheapWanted)
        chooseSearch();
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
    if (cutAt >= 0) {
        // The next utterance starts in that pause, the speech after it
        // already going on; its audio is decoded before what comes next.
        m_againAudio.assign(m_recent.end() - (m_samplesFed - cutAt), m_recent.end());
        m_replayedSeconds += double(m_againAudio.size()) / 16000.0;
        m_inUtterance = true;
        m_heardSpeech = againFrom < 0 || heardSpeech;
        m_utteranceStart = cutAt;
        m_speechStart = cutAt;
        m_heardFrom = cutAt;
        m_detectionPending = true;
        m_detectedAtFrame = m_frames;
        return;
    }
    m_heardFrom = m_samplesFed;
    // The new utterance starts in the silence of the gap, as one the
    // engine's own detection starts: a short word right after it ("the")
    // is heard instead of taken for the start of the silence. Only the
    // gap's own frames: an utterance cut where no gap came starts afresh.
    const size_t quiet = std::min(m_recent.size(), size_t(std::clamp(m_quietFrames, 0, kGapFrames)) * 160);
    if (atGap && quiet > 0) {
        if (ps_process_raw(m_decoder->ps, m_recent.data() + (m_recent.size() - quiet), quiet, FALSE, FALSE) < 0)
            throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
        m_replayedSeconds += double(quiet) / 16000.0;
        m_heardFrom -= int64_t(quiet);
    }
}

double PocketSphinxEngine::cutBehind(const std::vector<SpeechWordTiming>& timed) const
{
    // Only audio still held can be heard again.
    const double held = double(oldestHeldSample()) / 16000.0;
    return forcedCutAt(timed, {m_pauses.begin(), m_pauses.end()}, double(m_samplesFed) / 16000.0,
                       double(m_quietFrames) / 100.0, std::max(held, double(m_speechStart) / 16000.0 + kLookBackSeconds));
}

void PocketSphinxEngine::hearAgain()
{
    if (m_againAudio.empty())
        return;
    if (ps_process_raw(m_decoder->ps, m_againAudio.data(), m_againAudio.size(), FALSE, FALSE) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
    m_againAudio.clear();
}

void PocketSphinxEngine::decodeCheaply(bool cheaply)
{
    m_cheapWanted = cheaply;
    // The search changes between utterances. Left to its end, the open one
    // would be decoded fully for seconds more and rescored at once there,
    // the decoder falling further behind: it ends at the next audio instead
    // (switchSearchNow), else at its next gap; those after it stay within a
    // few seconds.
    m_cheapNow = cheaply && !m_cheap;
    if (m_cheapNow)
        endUtteranceAtNextGap();
}

bool PocketSphinxEngine::switchSearchNow(std::vector<SpeechEngineResult>& results)
{
    if (m_cheap || !m_cheapWanted) {
        m_cheapNow = false;
        return false;
    }
    // Not before the decoder has adapted (chooseSearch): the open utterance
    // ends at its next gap, and the cheap search starts with the next one.
    if (!m_adapted)
        return false;
    if (!m_inUtterance) {
        // Between utterances the decoder holds only the room: it starts
        // again in the cheap search, hearing again the last moments, which
        // may hold the next words' onset.
        m_cheapNow = false;
        if (ps_end_utt(m_decoder->ps) < 0)
            throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to end an utterance"));
        chooseSearch();
        if (ps_start_utt(m_decoder->ps) < 0)
            throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
        const size_t again = std::min(m_recent.size(), size_t(kPreSpeechSeconds * 16000));
        if (ps_process_raw(m_decoder->ps, m_recent.data() + (m_recent.size() - again), again, FALSE, FALSE) < 0)
            throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
        m_replayedSeconds += double(again) / 16000.0;
        m_utteranceStart = m_samplesFed - int64_t(again);
        m_heardFrom = m_utteranceStart;
        return false;
    }
    // Speaking: cut as a forced end cuts, at the longest pause behind; the
    // words after it are heard again in the cheap search. An utterance too
    // young for that is heard again whole: rescoring and hearing again so
    // little costs less than decoding it fully to a pause.
    const double spoken = double(m_samplesFed - m_speechStart) / 16000.0;
    const bool young = spoken < kLookBackSeconds;
    if (!young && (!m_heardSpeech || cutBehind(words()) < 0))
        return false;
    m_cheapNow = false;
    // Whole: from the first audio the decoder was given for it, which may
    // hold the onset of its first word before the detection placed the speech.
    const int64_t from = std::max({oldestHeldSample(), m_heardFrom, m_speechStart - int64_t(kPreSpeechSeconds * 16000)});
    endUtterance(results, true, true, young ? double(from) / 16000.0 : -1.0);
    return true;
}

void PocketSphinxEngine::chooseSearch()
{
    const bool cheap = m_cheapWanted && m_adapted;
    if (m_cheap == cheap)
        return;
    if (ps_set_search(m_decoder->ps, (cheap ? m_cheapSearch : m_fullSearch).constData()) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not change its search"));
    m_cheap = cheap;
}

void PocketSphinxEngine::finish(std::vector<SpeechEngineResult>& results)
{
    m_unheard.reset();
    if (m_inUtterance)
        endUtterance(results);
    if (std::exchange(m_endedAtGap, false))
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
    std::pair<QString, QString> before = m_wordsBefore;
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
        timing.sentenceStartOdds = sentenceStartOdds(before, timing.word);
        before = {before.second, timing.word};
        out.push_back(timing);
    }
    return out;
}

double PocketSphinxEngine::sentenceStartOdds(const std::pair<QString, QString>& before, const QString& word) const
{
    if (!m_languageModel || before.second.isEmpty())
        return 0;
    ngram_model_t* lm = m_languageModel;
    const QByteArray w = word.toUtf8();
    const QByteArray h1 = before.second.toUtf8();
    const QByteArray h2 = before.first.toUtf8();
    const int32 unknown = ngram_unknown_wid(lm);
    // A word the model does not know says nothing of where sentences end.
    if (ngram_wid(lm, w.constData()) == unknown || ngram_wid(lm, h1.constData()) == unknown)
        return 0;
    const bool two = !h2.isEmpty() && ngram_wid(lm, h2.constData()) != unknown;
    // The decoder's language weight and insertion penalty taken out: the model's own probabilities.
    logmath_t* logmath = ps_get_logmath(m_decoder->ps);
    const auto log10Of = [&](int32 score) {
        return logmath_log_to_log10(logmath, int32(double(score - m_insertionPenalty) / std::max(1e-3, double(m_languageWeight))));
    };
    const double ends = log10Of(two ? ngram_score(lm, "</s>", h1.constData(), h2.constData(), nullptr)
                                    : ngram_score(lm, "</s>", h1.constData(), nullptr));
    const double starts = log10Of(ngram_score(lm, w.constData(), "<s>", nullptr));
    const double goesOn = log10Of(two ? ngram_score(lm, w.constData(), h1.constData(), h2.constData(), nullptr)
                                      : ngram_score(lm, w.constData(), h1.constData(), nullptr));
    return ends + starts - goesOn;
}
