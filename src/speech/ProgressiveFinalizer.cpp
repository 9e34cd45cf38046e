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

// Of a sentence left open by run-on cuts, the stage reads only how it opens
// (whether it asks) and its latest words (whether it reads finished): the
// words between are let go, so a speaker who never seems to end a sentence
// does not make it grow with the talk.
constexpr qsizetype kLeadEdgeWords = 8;

QStringList boundedLead(QStringList words)
{
    if (words.size() > 2 * kLeadEdgeWords)
        words.remove(kLeadEdgeWords, words.size() - 2 * kLeadEdgeWords);
    return words;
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
        if (m_finalised.isEmpty() && m_carry.tokens.isEmpty() && SentenceStage::passesUnchanged(result.text.simplified())) {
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
    Tail tail = engineTailOf(result);
    if (m_carry.tokens.isEmpty())
        return tail;
    Tail joined = m_carry;
    joined.tokens += tail.tokens;
    joined.timed = m_carry.timed && tail.timed;
    if (joined.timed)
        joined.words.insert(joined.words.end(), tail.words.begin(), tail.words.end());
    else
        joined.words.clear();
    return joined;
}

ProgressiveFinalizer::Tail ProgressiveFinalizer::engineTailOf(const SpeechEngineResult& result) const
{
    const QStringList tokens = result.text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool timed = SentenceStage::timingsMatch(tokens, result.words);
    Tail tail;
    tail.timed = timed;
    const qsizetype done = m_finalised.size();
    if (done == 0) {
        // Words already final before the engine cut its last utterance
        // behind them, heard again in this one, are left out.
        qsizetype heard = 0;
        while (timed && heard < tokens.size()
               && result.words[size_t(heard)].startSeconds + result.words[size_t(heard)].durationSeconds / 2 < m_finalUntil)
            ++heard;
        tail.tokens = tokens.mid(heard);
        tail.words.assign(result.words.begin() + (timed ? heard : 0), result.words.end());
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
    if (result.endedAtGap) {
        acceptGapFinal(result, out);
        return;
    }
    const Tail tail = tailOf(result);
    if (!tail.tokens.isEmpty()) {
        const std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, true, m_pace, m_lead);
        out.push_back(piece(tail, 0, tail.tokens.size(), ends, m_lead, true, false));
    } else if (m_liveShown) {
        out.push_back(SpeechEngineResult{QString(), true, {}});
    }
    m_stage.learnPace(result.words, m_pace);
    m_lead.clear();
    m_carry = Tail{};
    m_liveShown = false;
    resetUtterance();
}

void ProgressiveFinalizer::acceptGapFinal(const SpeechEngineResult& result, std::vector<SpeechEngineResult>& out)
{
    // The speaker goes on: the sentences this utterance closed are final,
    // the words after the last of them open the next one.
    Tail tail = tailOf(result);
    const std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, false, m_pace, m_lead);
    const qsizetype done = ends.empty() ? 0 : ends.back();
    if (done > 0) {
        out.push_back(piece(tail, 0, done, ends, m_lead, true, true));
        m_lead.clear();
    }
    Tail carry;
    carry.timed = tail.timed;
    carry.tokens = tail.tokens.mid(done);
    if (tail.timed)
        carry.words.assign(tail.words.begin() + done, tail.words.end());
    m_carry = carry;
    m_liveShown = !m_carry.tokens.isEmpty();
    if (m_liveShown)
        out.push_back(piece(m_carry, 0, m_carry.tokens.size(), {}, m_lead, false, true));
    m_stage.learnPace(result.words, m_pace);
    // The engine cut its utterance behind words already final: it hears them again.
    if (!result.words.empty() && endOf(result.words.back()) < m_finalisedEnd)
        m_finalUntil = m_finalisedEnd;
    resetUtterance();
}

void ProgressiveFinalizer::resetUtterance()
{
    m_finalised.clear();
    m_finalisedEnd = 0;
    m_lastPartial.reset();
    m_closedSince.clear();
    m_nextDue = std::numeric_limits<double>::infinity();
    m_gapRequested = false;
    m_runOnFrom = std::numeric_limits<double>::infinity();
}

void ProgressiveFinalizer::requestGap()
{
    if (!m_requestGap || m_gapRequested)
        return;
    m_gapRequested = true;
    m_requestGap();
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
    std::vector<qsizetype> ends = m_stage.sentenceEnds(tail.tokens, tail.words, false, m_pace, m_lead);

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
    // A closed sentence, or a long live stretch: the engine ends its
    // utterance at the next gap and delivers it rescored.
    if (!ends.empty() || now - std::min(liveStart, m_runOnFrom) >= m_config.runOnSeconds)
        requestGap();
    const double stable = m_requestGap ? m_config.gapWaitSeconds : m_config.stableSeconds;
    const double runOnSeconds = m_requestGap ? m_config.gapRunOnSeconds : m_config.runOnSeconds;
    qsizetype cut = 0;
    bool runOn = false;
    for (size_t j = 0; j < ends.size(); ++j) {
        // A sentence of carried words is the engine's final text already;
        // but one that ends where they do was judged by live words after it,
        // and where the language model says the sentence goes on with them
        // ("…at nine" + "in the morning"), it waits like any other.
        const qsizetype carried = m_carry.tokens.size();
        const bool goesOn = ends[j] == carried && carried < tail.tokens.size()
            && tail.words[size_t(carried)].sentenceStartOdds < m_config.carriedEndOdds;
        if (now - since[j].second >= stable || (ends[j] <= carried && !goesOn))
            cut = ends[j];
        else
            m_nextDue = std::min(m_nextDue, since[j].second + stable);
    }
    if (!ends.empty()) {
        if (now - liveStart >= m_config.longLiveSeconds)
            cut = ends.back();
        else
            m_nextDue = std::min(m_nextDue, liveStart + m_config.longLiveSeconds);
    } else if (now - liveStart >= runOnSeconds) {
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
        m_nextDue = liveStart + std::min(runOnSeconds, m_config.runOnSeconds);
    }
    if (cut == 0) {
        // A sentence whose end the stage did not find is not held for the
        // next one: once its words have waited long, it ends at its likeliest pause.
        const auto waited = [&](double seconds) {
            qsizetype n = 0;
            while (n < tail.tokens.size() && endOf(tail.words[size_t(n)]) <= now - seconds)
                ++n;
            if (n < tail.tokens.size())
                m_nextDue = std::min(m_nextDue, endOf(tail.words[size_t(n)]) + seconds);
            return n;
        };
        const qsizetype late = waited(m_config.lateSeconds);
        qsizetype at = late > 0 ? m_stage.likeliestEnd(tail.tokens, tail.words, late + 1, m_pace, m_lead) : 0;
        // Nor is it held past its last chance, where the stage has closed
        // no sentence after it (that one goes out once it stays the same).
        bool lastChance = false;
        if (at == 0 && ends.empty()) {
            const qsizetype last = waited(m_config.lastChanceSeconds);
            at = last > 0 ? m_stage.lastChanceEnd(tail.tokens, tail.words, last + 1, m_pace, m_lead) : 0;
            lastChance = at > 0;
        }
        if (at > 0) {
            cut = at;
            runOn = false;
            ends.insert(ends.begin(), at);
            since.insert(since.begin(), {QString(), now});
            // So doubtful an end asks the engine for no gap (the next one may
            // lie inside a sentence that goes on, whose words would then be
            // final text on their own), and the utterance's run-on is still
            // counted from where its live words began.
            if (!lastChance)
                requestGap();
            else
                m_runOnFrom = std::min(m_runOnFrom, liveStart);
        }
    }
    if (cut == 0)
        return false;

    out.push_back(piece(tail, 0, cut, ends, m_lead, true, true));
    const QStringList cutWords = lowered(tail.tokens.mid(0, cut));
    // Carried words go first; only the engine's own words count as finalised in its utterance.
    const qsizetype carried = std::min(cut, m_carry.tokens.size());
    m_carry.tokens = m_carry.tokens.mid(carried);
    if (m_carry.timed)
        m_carry.words.erase(m_carry.words.begin(), m_carry.words.begin() + carried);
    m_finalised += cutWords.mid(carried);
    m_finalisedEnd = endOf(tail.words[size_t(cut - 1)]);
    m_lead = runOn ? boundedLead(m_lead + cutWords) : QStringList();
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
