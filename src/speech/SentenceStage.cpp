#include "speech/SentenceStage.h"

#include "core/QuestionVocabulary.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {

using QuestionVocabulary::articlesAndPossessives;
using QuestionVocabulary::auxiliaries;
using QuestionVocabulary::beForms;
using QuestionVocabulary::conjunctions;
using QuestionVocabulary::prepositions;
using QuestionVocabulary::setOf;

// "when we met…" and "where it fails…" are statements unless an auxiliary follows.
bool isAuxiliaryLead(const QString& word)
{
    return word == QLatin1String("when") || word == QLatin1String("where");
}

// What may follow an inverted auxiliary ("do you", "can the results").
const QSet<QString>& pronounSubjects()
{
    static const QSet<QString> words = setOf({
        "i", "you", "we", "they", "he", "she", "there", "anyone", "anybody", "someone", "somebody", "everyone",
        "everybody",
    });
    return words;
}

// Determiners that may also stand for their noun: "those had…".
const QSet<QString>& demonstratives()
{
    static const QSet<QString> words = setOf({"this", "that", "these", "those"});
    return words;
}

const QSet<QString>& determinerSubjects()
{
    static const QSet<QString> words = setOf({
        "it", "this", "that", "these", "those", "the", "a", "an", "your", "my", "our", "their", "his", "her", "its",
        "any", "some", "all", "people", "one",
    });
    return words;
}

// Also imperatives: "do it now" and "have a seat" stay statements.
const QSet<QString>& imperativeAuxiliaries()
{
    static const QSet<QString> words = setOf({"do", "have"});
    return words;
}

// Words before the question proper: "so what is…", "please tell me…".
const QSet<QString>& fillers()
{
    static const QSet<QString> words = setOf({"please", "so", "and", "now", "okay", "ok", "well", "also", "then", "but"});
    return words;
}

// Words that carry a sentence on after a pause.
const QSet<QString>& continuations()
{
    static const QSet<QString> words = setOf({"and", "or", "nor", "than", "that", "which", "whose", "whom", "as", "with",
                                              "of", "to", "for", "from", "by", "into", "because", "whether"});
    return words;
}

// Words after which a clause follows, its subject first: "i think [my
// greatest strength] is…", "the point is that [the data] was…".
const QSet<QString>& clauseTakers()
{
    static const QSet<QString> words = setOf({
        "think", "thinks", "thought", "believe", "believes", "believed", "know", "knows", "knew", "guess", "hope",
        "hopes", "hoped", "feel", "feels", "felt", "say", "says", "said", "mean", "means", "meant", "suppose",
        "expect", "expects", "expected", "sure", "realise", "realize", "realised", "realized", "notice", "noticed",
        "understand", "agree", "remember", "assume", "that", "because", "whether", "although", "though", "unless",
    });
    return words;
}

// A clause's subject is at most this many words: "the size of the sample".
constexpr qsizetype kSubjectWords = 5;

// The sentence so far ends on the subject of a clause it has begun, which
// still waits for its verb: a word that takes a clause, then a pronoun
// alone or a phrase opened by a determiner, with no auxiliary in it.
bool awaitsVerb(const QStringList& sentence)
{
    for (qsizetype i = sentence.size() - 1; i >= 0 && sentence.size() - 1 - i <= kSubjectWords; --i) {
        const QString& word = sentence.at(i);
        const qsizetype subjectWords = sentence.size() - 1 - i;
        if (clauseTakers().contains(word) && subjectWords > 0) {
            const QString& opener = sentence.at(i + 1);
            return (pronounSubjects().contains(opener) && subjectWords == 1)
                || (determinerSubjects().contains(opener) && !pronounSubjects().contains(opener));
        }
        if (beForms().contains(word) || auxiliaries().contains(word))
            return false;
    }
    return false;
}

// A sentence that opens with a determiner and has no verb yet is a subject
// waiting for one: "the purpose of this test" + "is".
bool isBareSubject(const QStringList& sentence)
{
    qsizetype at = 0;
    while (at < sentence.size() - 1 && fillers().contains(sentence.at(at)))
        ++at;
    if (at >= sentence.size() || !determinerSubjects().contains(sentence.at(at)) || pronounSubjects().contains(sentence.at(at)))
        return false;
    for (qsizetype i = at; i < sentence.size(); ++i) {
        if (beForms().contains(sentence.at(i)) || auxiliaries().contains(sentence.at(i)))
            return false;
    }
    return true;
}

const QSet<QString>& numberWords()
{
    static const QSet<QString> words =
        setOf({"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"});
    return words;
}

// A sentence that opens with one of these says its main clause after a pause.
const QSet<QString>& clauseOpeners()
{
    static const QSet<QString> words = setOf({"when", "if", "although", "though", "because", "while", "since",
                                              "unless", "once", "whenever", "after", "before", "as", "in", "at", "on",
                                              "over", "during", "for", "from", "by", "under", "with", "without",
                                              "within", "throughout", "until"});
    return words;
}

// What typically opens a sentence in a talk.
const QSet<QString>& sentenceOpeners()
{
    static const QSet<QString> words = setOf({"the", "today", "so", "now", "next", "then", "first", "finally", "i",
                                              "we", "it", "this", "that", "there", "they", "he", "she", "you",
                                              "please", "let", "thank", "in", "at", "over", "most", "if", "when",
                                              "okay", "ok", "well", "also", "but", "and", "yes", "no",
                                              "welcome", "hello", "goodbye",
                                              // Instructions open with their verb: "press two…", "dial one…".
                                              "press", "dial", "enter", "say", "call", "choose", "select", "use",
                                              "try", "wait", "hold", "leave", "listen", "look", "note", "remember",
                                              "imagine", "consider", "take", "keep", "turn", "stay", "visit", "type",
                                              "click", "follow", "check", "hang", "repeat"});
    return words;
}

bool isSuperlative(const QString& word)
{
    static const QSet<QString> irregular = setOf({"best", "worst", "most", "least", "biggest", "main", "only"});
    return irregular.contains(word) || (word.size() > 5 && word.endsWith(QLatin1String("est")));
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + std::ptrdiff_t(q * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

double median(std::vector<double> values)
{
    return quantile(std::move(values), 0.5);
}

double gapBetween(const SpeechWordTiming& before, const SpeechWordTiming& after)
{
    return after.startSeconds - (before.startSeconds + before.durationSeconds);
}

// Word lengths kept for the pace: about a minute of speech.
constexpr size_t kPaceWords = 160;
// Fewer words than this and the default word length stands in.
constexpr size_t kPaceMinimumWords = 6;
// A run cut open keeps at least this many words together where it can.
constexpr qsizetype kShortestCut = 3;
// A sentence a last chance ends has at least this many words: "dial one" +
// "if you wish…" is a breath after an instruction's choice.
constexpr qsizetype kShortestLastChance = 3;

// Words that open a sentence only as the tail of the one before.
const QSet<QString>& trailingWords()
{
    static const QSet<QString> words = setOf({"and", "or", "but"});
    return words;
}
// A gap of a third of a word is a breath: the pause after an opening clause.
constexpr double kBreathWords = 0.33;

bool startsWith(const QStringList& words, qsizetype at, std::initializer_list<const char*> phrase)
{
    qsizetype i = at;
    for (const char* word : phrase) {
        if (i >= words.size() || words.at(i) != QLatin1String(word))
            return false;
        ++i;
    }
    return true;
}

bool isSentenceMark(QChar c)
{
    switch (c.unicode()) {
    case '.': case '?': case '!': case ';':
    case 0x3002: case 0xFF1F: case 0xFF01: case 0xFF1B: case 0x2026:
        return true;
    default:
        return false;
    }
}

QString capitalised(QString word)
{
    if (!word.isEmpty())
        word[0] = word.at(0).toUpper();
    return word;
}

bool isLoneI(const QString& word)
{
    return word == QLatin1String("i") || word.startsWith(QLatin1String("i'"));
}

bool sameWord(const QString& token, const QString& timed)
{
    return token.compare(timed, Qt::CaseInsensitive) == 0;
}

} // namespace

SentenceStage::SentenceStage()
    : SentenceStage(Weights{})
{
}

SentenceStage::SentenceStage(Weights weights)
    : m_weights(weights)
{
}

SentenceStage SentenceStage::fixedThreshold(double pauseSeconds)
{
    SentenceStage stage;
    stage.m_fixed = true;
    stage.m_fixedSeconds = pauseSeconds;
    return stage;
}

SpeechEngineResult SentenceStage::apply(const SpeechEngineResult& result, const Pace& pace) const
{
    SpeechEngineResult out = result;
    out.text = punctuated(result.text, result.words, result.isFinal, pace);
    return out;
}

QString SentenceStage::punctuated(const QString& text, const std::vector<SpeechWordTiming>& words, bool isFinal,
                                  const Pace& pace) const
{
    const QString simplified = text.simplified();
    if (simplified.isEmpty() || passesUnchanged(simplified))
        return text;
    const QStringList tokens = simplified.split(QLatin1Char(' '));
    return punctuate(tokens, sentenceEnds(tokens, words, isFinal, pace));
}

bool SentenceStage::timingsMatch(const QStringList& tokens, const std::vector<SpeechWordTiming>& words)
{
    if (qsizetype(words.size()) != tokens.size())
        return false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!sameWord(tokens.at(i), words[size_t(i)].word))
            return false;
    }
    return true;
}

bool SentenceStage::passesUnchanged(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= 0x2E80)
            return true;
        // A mark inside a word is part of it ("a.m", "cnn.com"), not punctuation.
        if (isSentenceMark(c) && (i + 1 == text.size() || text.at(i + 1).isSpace()))
            return true;
    }
    return false;
}

std::vector<qsizetype> SentenceStage::sentenceEnds(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                                   bool isFinal, const Pace& pace, const QStringList& lead) const
{
    return endsAndScores(tokens, words, isFinal, pace, lead, nullptr, nullptr);
}

namespace {

// The cut among [1, limit) whose score is highest, at least `threshold`; 0 when none is.
qsizetype highestScore(const std::vector<double>& scores, qsizetype limit, double threshold)
{
    qsizetype best = 0;
    double bestScore = threshold;
    for (qsizetype i = 1; i < limit && i < qsizetype(scores.size()); ++i) {
        if (scores[size_t(i)] >= bestScore) {
            bestScore = scores[size_t(i)];
            best = i;
        }
    }
    return best;
}

} // namespace

qsizetype SentenceStage::likeliestEnd(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                      qsizetype limit, const Pace& pace, const QStringList& lead) const
{
    std::vector<double> scores;
    const std::vector<qsizetype> ends = endsAndScores(tokens, words, false, pace, lead, &scores, nullptr);
    // Before the first sentence it closes, each pause was judged with the sentence as it reads.
    limit = std::min({limit, tokens.size(), ends.empty() ? tokens.size() : ends.front()});
    return highestScore(scores, limit, m_weights.lateThreshold);
}

qsizetype SentenceStage::lastChanceEnd(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                       qsizetype limit, const Pace& pace, const QStringList& lead) const
{
    std::vector<double> scores;
    const std::vector<qsizetype> ends = endsAndScores(tokens, words, false, pace, lead, nullptr, &scores);
    limit = std::min({limit, tokens.size(), ends.empty() ? tokens.size() : ends.front()});
    return highestScore(scores, limit, m_weights.lastChanceThreshold);
}

std::vector<qsizetype> SentenceStage::endsAndScores(const QStringList& tokens,
                                                    const std::vector<SpeechWordTiming>& words, bool isFinal,
                                                    const Pace& pace, const QStringList& lead,
                                                    std::vector<double>* scores,
                                                    std::vector<double>* lastChanceScores) const
{
    std::vector<qsizetype> ends;
    if (scores)
        scores->assign(size_t(tokens.size()), -std::numeric_limits<double>::infinity());
    if (lastChanceScores)
        lastChanceScores->assign(size_t(tokens.size()), -std::numeric_limits<double>::infinity());
    // Pauses count only when the timings are those of these very words.
    if (timingsMatch(tokens, words) && tokens.size() > 1) {
        QStringList lower;
        lower.reserve(tokens.size());
        for (const QString& token : tokens)
            lower.append(token.toLower());
        // The speaker's pace: the words heard before and these.
        std::vector<double> lengths(pace.wordSeconds.begin(), pace.wordSeconds.end());
        for (const auto& word : words)
            lengths.push_back(word.durationSeconds);
        const double wordSeconds =
            lengths.size() >= kPaceMinimumWords ? median(lengths) : m_weights.defaultWordSeconds;
        std::vector<double> gaps(pace.gapSeconds.begin(), pace.gapSeconds.end());
        for (size_t i = 1; i < words.size(); ++i)
            gaps.push_back(std::max(0.0, gapBetween(words[i - 1], words[i])));
        const double pauseLevel = gaps.size() >= kPaceMinimumWords ? quantile(gaps, m_weights.pauseQuantile) : 0.0;
        QStringList sentence = lead;
        // A sentence's opening clause ends at its first pause.
        bool openingClause = true;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (i > 0) {
                const SpeechWordTiming& before = words[size_t(i - 1)];
                const Gap gap{gapBetween(before, words[size_t(i)]), wordSeconds, pauseLevel,
                              words[size_t(i)].sentenceStartOdds};
                const double score = pauseScore(sentence, lower, i, gap, openingClause, false);
                // A late end needs a pause that stands out among the speaker's
                // gaps, or one the language model expects, before words that
                // typically open a sentence. Where the speaker ran on without
                // a pause, the pause is taken as the shortest that counts.
                const bool opens = sentenceOpeners().contains(lower.at(i)) || readsAsQuestion(lower.mid(i, 3));
                if (scores && opens && gap.seconds > pauseLevel)
                    (*scores)[size_t(i)] = pauseScore(sentence, lower, i, gap, openingClause, true);
                else if (scores && opens && gap.startOdds >= m_weights.languageModelEnd) {
                    Gap ranOn = gap;
                    ranOn.seconds = std::max(gap.seconds, m_weights.minimumSeconds);
                    (*scores)[size_t(i)] = pauseScore(sentence, lower, i, ranOn, openingClause, true);
                }
                if (lastChanceScores)
                    (*lastChanceScores)[size_t(i)] = lastChanceScore(sentence, lower, i, gap, openingClause);
                if (score >= m_weights.threshold) {
                    ends.push_back(i);
                    sentence.clear();
                    openingClause = true;
                } else if (gap.seconds >= kBreathWords * wordSeconds) {
                    openingClause = false;
                }
            }
            sentence.append(lower.at(i));
        }
    }
    if (isFinal && !tokens.isEmpty())
        ends.push_back(tokens.size());
    return ends;
}

double SentenceStage::pauseScore(const QStringList& sentence, const QStringList& lower, qsizetype next, const Gap& gap,
                                 bool openingClause, bool late) const
{
    constexpr double never = -std::numeric_limits<double>::infinity();
    constexpr double always = std::numeric_limits<double>::infinity();
    if (m_fixed)
        return gap.seconds >= m_fixedSeconds ? always : never;
    const QStringList after = lower.mid(next, 3);
    const QString first = after.value(0);
    // Judged late, with the words after it known: "those" before "he" or
    // "had he" stood for its noun, so the sentence may have ended.
    const bool demonstrativeAlone = late && !sentence.isEmpty() && demonstratives().contains(sentence.last())
        && (pronounSubjects().contains(first) || readsAsQuestion(after));
    if (gap.seconds < m_weights.minimumSeconds || (readsUnfinished(sentence) && !demonstrativeAlone)
        || (openingClause && sentence.size() <= m_weights.clauseWords && opensWithClause(sentence)))
        return never;
    const bool carried = carriesOn(sentence, first);
    // However long the pause, "and", "to" or a clause's verb after it carries the sentence on.
    if (gap.seconds >= m_weights.certainSeconds && !(carried && !readsAsQuestion(after)))
        return always;
    const double wordSeconds = std::max(gap.wordSeconds, 0.05);
    double score = (gap.seconds - m_weights.pauseLevel * gap.pauseLevel) / wordSeconds
        + (late ? m_weights.languageModelLate : m_weights.languageModel) * gap.startOdds;
    // "and what is…" opens a question; "is" after a clause's subject is that clause's verb.
    if (readsAsQuestion(after) && (!carried || continuations().contains(first)))
        score += m_weights.questionOpener;
    else if (carried || listGoesOn(sentence, first))
        score += m_weights.continuation;
    else if (sentenceOpeners().contains(first))
        score += m_weights.sentenceOpener;
    if (sentence.size() < 3)
        score += m_weights.shortSentence;
    return score;
}

double SentenceStage::lastChanceScore(const QStringList& sentence, const QStringList& lower, qsizetype next,
                                     const Gap& gap, bool openingClause) const
{
    // However its last word reads (the engine often mishears a sentence's
    // last word as "in", "is" or "can"), the pause must stand out from the
    // speaker's gaps, come before a word that opens a sentence and not
    // after one that only joins ("the", "and").
    const QStringList after = lower.mid(next, 3);
    const QString first = after.value(0);
    if (m_fixed || sentence.size() < kShortestLastChance || gap.seconds < m_weights.minimumSeconds
        || gap.seconds <= gap.pauseLevel || carriesOn(sentence, first)
        || !(sentenceOpeners().contains(first) || readsAsQuestion(after))
        || articlesAndPossessives().contains(sentence.last()) || conjunctions().contains(sentence.last()))
        return -std::numeric_limits<double>::infinity();
    // An opening clause still waits for its sentence, but one that follows
    // "and" or "but" trails a sentence already cut before it ("…now." +
    // "and in the future").
    if (openingClause && sentence.size() <= m_weights.clauseWords && opensWithClause(sentence)
        && !trailingWords().contains(sentence.first()))
        return -std::numeric_limits<double>::infinity();
    return (gap.seconds - m_weights.pauseLevel * gap.pauseLevel) / std::max(gap.wordSeconds, 0.05)
        + m_weights.languageModelLate * gap.startOdds;
}

void SentenceStage::learnPace(const std::vector<SpeechWordTiming>& words, Pace& pace) const
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].durationSeconds > 0)
            pace.wordSeconds.push_back(words[i].durationSeconds);
        if (i > 0)
            pace.gapSeconds.push_back(std::max(0.0, gapBetween(words[i - 1], words[i])));
    }
    while (pace.wordSeconds.size() > kPaceWords)
        pace.wordSeconds.pop_front();
    while (pace.gapSeconds.size() > kPaceWords)
        pace.gapSeconds.pop_front();
}

QString SentenceStage::punctuate(const QStringList& tokens, const std::vector<qsizetype>& ends, const QStringList& lead)
{
    QStringList out;
    out.reserve(tokens.size());
    QStringList sentence;
    for (const QString& word : lead)
        sentence.append(word);
    size_t nextEnd = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens.at(i);
        const bool starts = sentence.isEmpty();
        out.append(starts || isLoneI(token) ? capitalised(token) : token);
        sentence.append(token.toLower());
        if (nextEnd < ends.size() && ends[nextEnd] == i + 1) {
            out.last() += readsAsQuestion(sentence) ? QLatin1Char('?') : QLatin1Char('.');
            sentence.clear();
            ++nextEnd;
        }
    }
    return out.join(QLatin1Char(' '));
}

qsizetype SentenceStage::bestOpenCut(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                     qsizetype limit, const QStringList& lead)
{
    if (!timingsMatch(tokens, words))
        return 0;
    QStringList before = lead;
    qsizetype best = 0;
    double bestGap = -1;
    for (qsizetype i = 1; i < std::min(limit, tokens.size()); ++i) {
        before.append(tokens.at(i - 1).toLower());
        if (i < kShortestCut && limit > kShortestCut)
            continue;
        const QString next = tokens.at(i).toLower();
        if (readsUnfinished(before) || carriesOn(before, next))
            continue;
        const SpeechWordTiming& last = words[size_t(i - 1)];
        const double gap = words[size_t(i)].startSeconds - (last.startSeconds + last.durationSeconds);
        if (gap >= bestGap) {
            bestGap = gap;
            best = i;
        }
    }
    return best;
}

bool SentenceStage::carriesOn(const QStringList& sentence, const QString& next)
{
    return continuations().contains(next)
        || ((beForms().contains(next) || auxiliaries().contains(next))
            && (awaitsVerb(sentence) || isBareSubject(sentence)));
}

bool SentenceStage::listGoesOn(const QStringList& sentence, const QString& next)
{
    return numberWords().contains(next)
        && std::any_of(sentence.begin(), sentence.end(), [](const QString& w) { return numberWords().contains(w); });
}

bool SentenceStage::opensWithClause(const QStringList& words)
{
    qsizetype at = 0;
    while (at < words.size() - 1 && fillers().contains(words.at(at)))
        ++at;
    return at < words.size() && clauseOpeners().contains(words.at(at)) && !readsAsQuestion(words);
}

bool SentenceStage::readsUnfinished(const QStringList& words)
{
    if (words.isEmpty())
        return false;
    const QString& last = words.last();
    const bool question = readsAsQuestion(words);
    // A stranded preposition or auxiliary may end a question ("who did you work with", "what can you do").
    const bool stranded = prepositions().contains(last) || beForms().contains(last) || auxiliaries().contains(last);
    if (question && stranded && words.size() > 2)
        return false;
    // "more" waits for "than" or a noun, but "forever more" and "no more" are whole.
    static const QSet<QString> endsMore = setOf({"forever", "ever", "any", "no", "once", "never"});
    const bool moreWaits = last == QLatin1String("more")
        && !(words.size() >= 2 && endsMore.contains(words.at(words.size() - 2)));
    if (QuestionVocabulary::unfinishedEndings().contains(last) || stranded || moreWaits
        || last == QLatin1String("less") || last == QLatin1String("as"))
        return true;
    // "your greatest", "the main": a noun must follow.
    if (words.size() >= 2 && isSuperlative(last) && articlesAndPossessives().contains(words.at(words.size() - 2)))
        return true;
    // "what is", "how many": the question has not said what it asks.
    for (qsizetype n = std::min<qsizetype>(3, words.size()); n >= 2; --n) {
        if (QuestionVocabulary::unfinishedPhrases().contains(words.mid(words.size() - n).join(QLatin1Char(' '))))
            return true;
    }
    return false;
}

bool SentenceStage::readsAsQuestion(const QStringList& words)
{
    qsizetype at = 0;
    while (at < words.size() - 1 && fillers().contains(words.at(at)))
        ++at;
    if (at >= words.size())
        return false;
    const QString& first = words.at(at);
    const QString next = at + 1 < words.size() ? words.at(at + 1) : QString();
    if (isAuxiliaryLead(first))
        return beForms().contains(next) || auxiliaries().contains(next);
    if (QuestionVocabulary::questionWords().contains(first))
        return true;
    if (beForms().contains(first))
        return !next.isEmpty();
    if (auxiliaries().contains(first))
        return pronounSubjects().contains(next)
            || (!imperativeAuxiliaries().contains(first) && determinerSubjects().contains(next));
    return startsWith(words, at, {"tell", "me"}) || startsWith(words, at, {"tell", "us"})
        || startsWith(words, at, {"walk", "me", "through"}) || startsWith(words, at, {"walk", "us", "through"})
        || startsWith(words, at, {"give", "me", "an", "example"}) || startsWith(words, at, {"describe"})
        || startsWith(words, at, {"explain"}) || startsWith(words, at, {"talk", "about"});
}
