#include "speech/ProgressiveFinalizer.h"

#include <algorithm>
#include <limits>

namespace {

QStringList lowered(const QStringList& words)
{
    QStringList out;
    out.reserve(words.size());
    for (const QString& word : words)
        out.append(word.toLower());
    return out;
}

double endOf(const SpeechWordTiming& word)
{
    return word.startSeconds + word.durationSeconds;
}

} // namespace

ProgressiveFinalizer::ProgressiveFinalizer()
    : ProgressiveFinalizer(SentenceStage(), Config{})
{
}

ProgressiveFinalizer::ProgressiveFinalizer(SentenceStage stage, Config config)
    : m_stage(std::move(stage))
    , m_config(config)
{
}

void ProgressiveFinalizer::process(const std::vector<SpeechEngineResult>& in, double audioSeconds,
                                   std::vector<SpeechEngineResult>& out)
{
    bool judged = false;
    for (const SpeechEngineResult& result : in) {
        // Text the engine punctuated itself, or Chinese, is not cut.
        if (m_finalised.isEmpty() && SentenceStage::passesUnchanged(result.text.simplified())) {
            out.push_back(result);
            continue;
        }
        if (result.isFinal) {
            acceptFinal(result, out);
        } else {
            acceptPartial(result, audioSeconds, out);
            judged = true;
        }
    }
    // The speaker may go on without the hypothesis changing: the last
    // partial's sentences keep ageing.
    if (!judged && m_lastPartial && audioSeconds >= m_nextDue)
        cutIfDue(audioSeconds, out);
}

ProgressiveFinalizer::Tail ProgressiveFinalizer::tailOf(const SpeechEngineResult& result) const
{
    const QStringList tokens = result.text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool timed = SentenceStage::timingsMatch(tokens, result.words);
    Tail tail;
    tail.timed = timed;
    const qsizetype done = m_finalised.size();
    if (done == 0) {
        tail.tokens = tokens;
        tail.words = result.words;
        return tail;
    }
    if (tokens.size() >= done && lowered(tokens.mid(0, done)) == m_finalised) {
        tail.tokens = tokens.mid(done);
        if (timed)
            tail.words.assign(result.words.begin() + done, result.words.end());
        return tail;
    }
    if (!timed) {
        // Revised without times: what lies beyond as many words.
        tail.tokens = tokens.mid(done);
        return tail;
    }
    // The engine revised words it had already finalised: what follows them
    // in time is the tail, and never reaches back into them.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SpeechWordTiming& word = result.words[size_t(i)];
        if (word.startSeconds + word.durationSeconds / 2 < m_finalisedEnd)
            continue;
        SpeechWordTiming kept = word;
        if (kept.startSeconds < m_finalisedEnd) {
            kept.durationSeconds = endOf(word) - m_finalisedEnd;
            kept.startSeconds = m_finalisedEnd;
        }
        tail.tokens.append(tokens.at(i));
        tail.words.push_back(kept);
    }
    return tail;
}

SpeechEngineResult ProgressiveFinalizer::piece(const Tail& tail, qsizetype from, qsizetype to,
                                               const std::vector<qsizetype>& ends, const QStringList& lead,
                                               bool isFinal, bool guessed) const
{
    std::vector<qsizetype> within;
    for (qsizetype end : ends) {
        if (end > from && end <= to)
            within.push_back(end - from);
    }
    SpeechEngineResult out;
    out.isFinal = isFinal;
    // Only the engine's own final result ends where the speaker stopped.
    out.sentenceEndGuessed = guessed;
    out.text = SentenceStage::punctuate(tail.tokens.mid(from, to - from), within, lead);
    if (tail.timed)
        out.words.assign(tail.words.begin() + from, tail.words.begin() + to);
    else if (from == 0 && to == tail.tokens.size())
        out.words = tail.words;
    return out;
}

void ProgressiveFinalizer::acceptFinal(const SpeechEngineResult& result, std::vector<SpeechEngineResult>& out)
{
    const Tail tail = tailOf(result);
    if (!tail.tokens.isEmpty()) {
        const std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, true, m_pace, m_lead);
        out.push_back(piece(tail, 0, tail.tokens.size(), ends, m_lead, true, false));
    } else if (m_liveShown) {
        out.push_back(SpeechEngineResult{QString(), true, {}});
    }
    m_stage.learnPace(result.words, m_pace);
    m_finalised.clear();
    m_finalisedEnd = 0;
    m_lead.clear();
    m_liveShown = false;
    m_lastPartial.reset();
    m_closedSince.clear();
    m_nextDue = std::numeric_limits<double>::infinity();
}

void ProgressiveFinalizer::acceptPartial(const SpeechEngineResult& result, double now,
                                         std::vector<SpeechEngineResult>& out)
{
    m_lastPartial = result;
    if (cutIfDue(now, out))
        return;
    const Tail tail = tailOf(result);
    if (tail.tokens.isEmpty())
        return;
    const std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, false, m_pace, m_lead);
    out.push_back(piece(tail, 0, tail.tokens.size(), ends, m_lead, false, true));
    m_liveShown = true;
}

bool ProgressiveFinalizer::cutIfDue(double now, std::vector<SpeechEngineResult>& out)
{
    m_nextDue = std::numeric_limits<double>::infinity();
    const Tail tail = tailOf(*m_lastPartial);
    if (!tail.timed || tail.words.empty())
        return false; // no times, no cut: the final result delivers it
    const std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, false, m_pace, m_lead);

    // How long each closed sentence has read as it does now.
    std::vector<std::pair<QString, double>> since;
    for (qsizetype end : ends) {
        const QString key = lowered(tail.tokens.mid(0, end)).join(QLatin1Char(' '));
        double at = now;
        for (const auto& [seen, from] : m_closedSince) {
            if (seen == key)
                at = from;
        }
        since.emplace_back(key, at);
    }
    m_closedSince = since;

    const double liveStart = tail.words.front().startSeconds;
    qsizetype cut = 0;
    bool runOn = false;
    for (size_t j = 0; j < ends.size(); ++j) {
        if (now - since[j].second >= m_config.stableSeconds)
            cut = ends[j];
        else
            m_nextDue = std::min(m_nextDue, since[j].second + m_config.stableSeconds);
    }
    if (!ends.empty()) {
        if (now - liveStart >= m_config.longLiveSeconds)
            cut = ends.back();
        else
            m_nextDue = std::min(m_nextDue, liveStart + m_config.longLiveSeconds);
    } else if (now - liveStart >= m_config.runOnSeconds) {
        // Cut among the words that no longer change, where it reads best.
        qsizetype settled = 0;
        while (settled < tail.tokens.size() && endOf(tail.words[size_t(settled)]) <= now - m_config.runOnKeepSeconds)
            ++settled;
        cut = SentenceStage::bestOpenCut(tail.tokens, tail.words, settled + 1, m_lead);
        if (cut == 0)
            cut = settled;
        runOn = cut > 0;
        if (!runOn)
            m_nextDue = now + m_config.runOnKeepSeconds;
    } else {
        m_nextDue = liveStart + m_config.runOnSeconds;
    }
    if (cut == 0)
        return false;

    out.push_back(piece(tail, 0, cut, ends, m_lead, true, true));
    const QStringList cutWords = lowered(tail.tokens.mid(0, cut));
    m_finalised += cutWords;
    m_finalisedEnd = endOf(tail.words[size_t(cut - 1)]);
    const QStringList lead = runOn ? m_lead + cutWords : QStringList();
    m_lead = lead;
    // The sentences still live keep their age.
    std::vector<std::pair<QString, double>> rest;
    for (size_t j = 0; j < ends.size(); ++j) {
        if (ends[j] > cut)
            rest.emplace_back(lowered(tail.tokens.mid(cut, ends[j] - cut)).join(QLatin1Char(' ')), since[j].second);
    }
    m_closedSince = rest;
    m_liveShown = cut < tail.tokens.size();
    if (m_liveShown)
        out.push_back(piece(tail, cut, tail.tokens.size(), ends, m_lead, false, true));
    m_nextDue = now; // judged again with the next piece of audio
    return true;
}
