#include "viewmodel/QuestionText.h"

#include "core/QuestionVocabulary.h"
#include "core/TextUtils.h"
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/TranscriptText.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>

namespace QuestionText {

namespace {

bool isLeadingQuestionNoise(QChar c)
{
    switch (c.unicode()) {
    case '?': case 0xFF1F: case ',': case 0xFF0C: case '.': case 0x3002: case '!': case 0xFF01:
    case ':': case 0xFF1A: case ';': case 0xFF1B: case '-':
        return true;
    default:
        return TranscriptText::isWhitespace(QStringView(&c, 1));
    }
}

bool isConsumeMark(QChar c)
{
    switch (c.unicode()) {
    case '?': case 0xFF1F: case '.': case 0x3002: case '!': case 0xFF01: case ':':
        return true;
    default:
        return false;
    }
}

bool isDanglingQuestionEnd(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case '-': case '\'': case 0x2019: case '(': case '[': case '{': case '/': case ':': case 0xFF1A:
        return true;
    default:
        return false;
    }
}

bool isKeptTokenScalar(char32_t c)
{
    if (c == U'\'' || c == U'-')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString tokenOfFolded(QStringView word)
{
    QString kept;
    kept.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        qsizetype units = 1;
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i], word[i + 1]);
            units = 2;
        }
        if (isKeptTokenScalar(c))
            kept.append(word.sliced(i, units));
        i += units - 1;
    }
    qsizetype start = 0;
    qsizetype end = kept.size();
    auto strip = [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('-'); };
    while (start < end && strip(kept.at(start)))
        ++start;
    while (end > start && strip(kept.at(end - 1)))
        --end;
    return kept.mid(start, end - start);
}

} // namespace

QString normalizedQuestionDisplayText(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isLeadingQuestionNoise(text.at(start)))
        ++start;
    return TranscriptText::normalizedReadableText(start == 0 ? text : text.mid(start));
}

QString clippedQuestionConsumeSuffix(const QString& delta, qsizetype guessedTail)
{
    const QString t = TranscriptText::trimmed(delta);
    if (t.isEmpty())
        return {};
    qsizetype end = -1;
    // A mark the recogniser does not vouch for may stand inside a sentence
    // the speaker is still saying: what follows it is no new question.
    for (qsizetype i = t.size() - 1 - std::max<qsizetype>(guessedTail, 0); i >= 0; --i) {
        if (isConsumeMark(t.at(i))) {
            end = i + 1;
            break;
        }
    }
    if (end > 0 && end < t.size()) {
        const QString tail = TranscriptText::normalizedReadableText(t.mid(end));
        if (TranscriptText::wordCount(tail) <= 3 && TranscriptText::characterCount(tail) <= 24)
            return TranscriptText::trimmed(t.left(end));
    }
    return t;
}

std::optional<UnreadQuestionSlice> unreadQuestionSlice(const QString& source, const QString& consumedBoundary,
                                                       const QSet<QString>& placeholderTranscripts,
                                                       qsizetype guessedTail)
{
    const QString s = TranscriptText::trimmed(source);
    if (s.isEmpty() || placeholderTranscripts.contains(s))
        return std::nullopt;
    const QString b = TranscriptText::trimmed(consumedBoundary);
    const QString d = TranscriptText::rawIncrementalSuffix(b, s);
    if (TranscriptText::normalizedReadableText(d).isEmpty())
        return std::nullopt;
    const QString c = clippedQuestionConsumeSuffix(d, guessedTail);
    const QString text = normalizedQuestionDisplayText(c);
    if (text.isEmpty())
        return std::nullopt;
    // Unclipped, the question ends where the source does.
    const bool endGuessed = guessedTail > 0 && c.size() == TranscriptText::trimmed(d).size();
    return UnreadQuestionSlice{text, TranscriptText::advancedTranscriptBoundary(s, d, c), endGuessed};
}

QString advancedConsumedBoundary(const QString& existing, const QString& candidate)
{
    const QString e = TranscriptText::trimmed(existing);
    const QString c = TranscriptText::trimmed(candidate);
    if (c.isEmpty())
        return e;
    if (e.isEmpty() || c.startsWith(e))
        return c;
    return e;
}

std::optional<QString> textBeforeRevisedQuestion(const QString& source, const QString& boundary,
                                                 const QString& question)
{
    const QString s = TranscriptText::trimmed(source);
    const QString b = TranscriptText::trimmed(boundary);
    const QString q = TranscriptText::trimmed(question);
    if (q.isEmpty() || b.isEmpty() || s.startsWith(b))
        return std::nullopt;
    const qsizetype at = b.lastIndexOf(q);
    if (at < 0)
        return std::nullopt;
    const QString before = TranscriptText::trimmed(b.left(at));
    if (!s.startsWith(before))
        return std::nullopt;
    // Words of the question not yet in `source` are no rewrite of it.
    const QString rest = TranscriptText::trimmed(s.mid(before.size()));
    if (TranscriptText::normalizedReadableText(rest).isEmpty() || b.mid(at).startsWith(rest))
        return std::nullopt;
    return before;
}

qsizetype sharedLeadingWords(const QString& a, const QString& b)
{
    const QStringList x = normalizedQuestionHeuristicTokens(a);
    const QStringList y = normalizedQuestionHeuristicTokens(b);
    qsizetype n = 0;
    while (n < x.size() && n < y.size() && x.at(n) == y.at(n))
        ++n;
    return n;
}

namespace {

// The forms `word` may have without an English inflection: itself, and the
// word without a plural or third-person "-s", a past "-ed", an "-ing" or a
// possessive "'s", as those endings are spelt ("studies", "stopped",
// "making").
QSet<QString> uninflectedForms(const QString& word)
{
    QSet<QString> forms{word};
    const auto withoutEnding = [&](QLatin1StringView ending) {
        return word.size() > ending.size() && word.endsWith(ending) ? word.chopped(ending.size()) : QString();
    };
    // A stem of fewer letters is more likely another word ("red", "thing").
    const auto add = [&](const QString& stem, qsizetype shortest) {
        if (stem.size() >= shortest)
            forms.insert(stem);
    };
    const auto addVerbStem = [&](const QString& stem) {
        if (stem.isEmpty())
            return;
        add(stem, 3);
        add(stem + QLatin1Char('e'), 3); // "making", "used"
        const qsizetype n = stem.size();
        if (n >= 4 && stem.at(n - 1) == stem.at(n - 2) && !QStringLiteral("aeiou").contains(stem.at(n - 1)))
            add(stem.chopped(1), 3); // "stopped", "planning"
    };
    add(withoutEnding(QLatin1StringView("'s")), 2);
    if (const QString stem = withoutEnding(QLatin1StringView("ies")); !stem.isEmpty())
        add(stem + QLatin1Char('y'), 3);
    add(withoutEnding(QLatin1StringView("es")), 2);
    if (!word.endsWith(QLatin1StringView("ss")))
        add(withoutEnding(QLatin1StringView("s")), 2);
    if (const QString stem = withoutEnding(QLatin1StringView("ied")); !stem.isEmpty())
        add(stem + QLatin1Char('y'), 3);
    addVerbStem(withoutEnding(QLatin1StringView("ed")));
    addVerbStem(withoutEnding(QLatin1StringView("ing")));
    return forms;
}

// Two tokens are one word when one is an inflection of the other, or both of
// one stem ("asked", "asks"). Shared letters alone make no word: "define" and
// "defend" ask different things.
bool sameWordButItsInflection(const QString& a, const QString& b)
{
    return a == b || uninflectedForms(a).intersects(uninflectedForms(b));
}

// The dictionary forms the tagger gives the words of `text`, by token.
QHash<QString, QString> lemmasByToken(const QString& text, LexicalTagger& tagger)
{
    QHash<QString, QString> lemmas;
    for (const LexicalWord& word : tagger.tagWords(normalizedQuestionCandidate(text))) {
        const QString lemma = normalizedQuestionHeuristicToken(word.lemma);
        if (!lemma.isEmpty())
            lemmas.insert(normalizedQuestionHeuristicToken(word.text), lemma);
    }
    return lemmas;
}

// Words of two texts compared one by one: the same word, an inflection of it,
// or, as the tagger has it, the same word in another form ("taught",
// "teach"). The tagger is asked only when the spelling does not tell.
class WordMatcher {
public:
    WordMatcher(const QString& a, const QString& b, LexicalTagger& tagger)
        : m_a(a)
        , m_b(b)
        , m_tagger(tagger)
    {
    }
    // `u` a token of the first text, `v` one of the second.
    bool same(const QString& u, const QString& v)
    {
        if (sameWordButItsInflection(u, v))
            return true;
        if (!m_lemmas)
            m_lemmas.emplace(lemmasByToken(m_a, m_tagger), lemmasByToken(m_b, m_tagger));
        const QString lemma = m_lemmas->first.value(u);
        return !lemma.isEmpty() && lemma == m_lemmas->second.value(v);
    }

private:
    const QString& m_a;
    const QString& m_b;
    LexicalTagger& m_tagger;
    std::optional<std::pair<QHash<QString, QString>, QHash<QString, QString>>> m_lemmas;
};

} // namespace

bool differsByOneWord(const QString& a, const QString& b, LexicalTagger& tagger)
{
    const QStringList x = normalizedQuestionHeuristicTokens(a);
    const QStringList y = normalizedQuestionHeuristicTokens(b);
    WordMatcher words(a, b, tagger);
    const auto alike = [&](const QString& u, const QString& v) { return words.same(u, v); };
    const qsizetype shorter = std::min(x.size(), y.size());
    qsizetype head = 0;
    while (head < shorter && alike(x.at(head), y.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && alike(x.at(x.size() - 1 - tail), y.at(y.size() - 1 - tail)))
        ++tail;
    // What lies between the alike words at either end: one word at most on each side.
    return x.size() - head - tail <= 1 && y.size() - head - tail <= 1 && head + tail >= 3;
}

bool isReheardQuestion(const QString& a, const QString& b, LexicalTagger& tagger)
{
    // Function words come and go freely; the words that carry the question
    // must all be there, in order, each at most in another form of itself.
    const auto contentWords = [](const QString& text) {
        QStringList words = normalizedQuestionHeuristicTokens(text);
        words.removeIf([](const QString& w) { return QuestionVocabulary::functionWords().contains(w); });
        return words;
    };
    const QStringList x = contentWords(a);
    const QStringList y = contentWords(b);
    if (x.size() != y.size() || x.size() < 2)
        return false;
    WordMatcher words(a, b, tagger);
    for (qsizetype i = 0; i < x.size(); ++i) {
        const QString& u = x.at(i);
        const QString& v = y.at(i);
        if (u == v)
            continue;
        // "seven"/"seventy", "can"/"cannot" ask something else, whatever their forms.
        if (QuestionVocabulary::isNumber(u) || QuestionVocabulary::isNumber(v)
            || QuestionVocabulary::isNegation(u) != QuestionVocabulary::isNegation(v) || !words.same(u, v))
            return false;
    }
    return true;
}

QString normalizedQuestionHeuristicText(const QString& text)
{
    QString folded = TextUtils::folded(text);
    folded.replace(QChar(0x2019), QLatin1Char('\''));
    return folded;
}

QString normalizedQuestionHeuristicToken(const QString& word)
{
    return tokenOfFolded(normalizedQuestionHeuristicText(word));
}

QStringList normalizedQuestionHeuristicTokens(const QString& text)
{
    const QString folded = normalizedQuestionHeuristicText(text);
    QStringList tokens;
    qsizetype start = -1;
    auto flush = [&](qsizetype end) {
        if (start >= 0) {
            const QString token = tokenOfFolded(QStringView(folded).sliced(start, end - start));
            if (!token.isEmpty())
                tokens.append(token);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < folded.size(); ++i) {
        if (TranscriptText::isWhitespace(QStringView(folded).sliced(i, 1)))
            flush(i);
        else if (start < 0)
            start = i;
    }
    flush(folded.size());
    return tokens;
}

bool hasIncompleteQuestionEnding(const QString& text)
{
    const QString t = TranscriptText::trimmed(text);
    if (t.isEmpty())
        return false;
    if (isDanglingQuestionEnd(TranscriptText::lastCharacter(t)))
        return true;
    const QStringList tokens = normalizedQuestionHeuristicTokens(t);
    if (tokens.isEmpty())
        return false;
    const qsizetype tailSize = std::min<qsizetype>(3, tokens.size());
    for (qsizetype n = tailSize; n >= 1; --n) {
        if (QuestionVocabulary::unfinishedPhrases().contains(tokens.mid(tokens.size() - n).join(QLatin1Char(' '))))
            return true;
    }
    return QuestionVocabulary::unfinishedEndings().contains(tokens.last());
}

bool startsWithOpenQuestionLead(const QStringList& tokens)
{
    return !tokens.isEmpty() && QuestionVocabulary::questionWords().contains(tokens.first());
}

bool startsWithReasonQuestionLead(const QStringList& tokens)
{
    return !tokens.isEmpty() && QuestionVocabulary::reasonQuestionWords().contains(tokens.first());
}

bool containsLikelyVerb(const QString& text, LexicalTagger& tagger)
{
    const QString q = normalizedQuestionCandidate(text);
    if (q.isEmpty())
        return false;
    for (const LexicalWord& word : tagger.tagWords(q)) {
        if (word.isVerb)
            return true;
    }
    return false;
}

bool lastTokenLooksVerbLike(const QString& text, LexicalTagger& tagger)
{
    const QString q = normalizedQuestionCandidate(text);
    if (q.isEmpty())
        return false;
    const std::vector<LexicalWord> words = tagger.tagWords(q);
    return !words.empty() && words.back().isVerb;
}

} // namespace QuestionText
