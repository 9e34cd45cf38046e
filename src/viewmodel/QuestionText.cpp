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

QString unreadTextFromWordStart(const QString& read, const QString& source)
{
    const QString unread = TranscriptText::rawIncrementalSuffix(read, source);
    const qsizetype at = source.size() - unread.size();
    if (unread.isEmpty() || !TranscriptText::isInsideWord(source, at))
        return unread;
    return source.mid(TranscriptText::endOfWordAt(source, at));
}

std::optional<UnreadQuestionSlice> unreadQuestionSlice(const QString& source, const QString& consumedBoundary,
                                                       const QSet<QString>& placeholderTranscripts,
                                                       qsizetype guessedTail)
{
    const QString s = TranscriptText::trimmed(source);
    if (s.isEmpty() || placeholderTranscripts.contains(s))
        return std::nullopt;
    const QString b = TranscriptText::trimmed(consumedBoundary);
    const QString d = unreadTextFromWordStart(b, s);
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
    // The question's last word grown into a longer one is a rewrite too.
    if (q.isEmpty() || b.isEmpty() || (s.startsWith(b) && !TranscriptText::growsLastWord(b, s)))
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

bool isVowel(QChar c)
{
    return QStringView(u"aeiou").contains(c);
}

// The vowels of `word` in runs, "u" after "q" none: its syllables, near enough.
qsizetype vowelGroups(const QString& word)
{
    qsizetype groups = 0;
    bool inGroup = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const bool vowel = isVowel(word.at(i)) && !(word.at(i) == QLatin1Char('u') && i > 0 && word.at(i - 1) == QLatin1Char('q'));
        groups += vowel && !inGroup ? 1 : 0;
        inGroup = vowel;
    }
    return groups;
}

// A word that ends in one vowel and a consonant doubles it before "-ed" and
// "-ing" ("stop", "stopped"): one of one syllable always, a longer one where
// its last syllable is stressed, which spelling cannot tell ("visited",
// "preferred").
enum class Doubling { never, always, either };

Doubling finalConsonantDoubling(const QString& base)
{
    const qsizetype n = base.size();
    if (n < 2)
        return Doubling::never;
    const QChar last = base.at(n - 1);
    if (!last.isLetter() || isVowel(last) || QStringView(u"wxy").contains(last) || !isVowel(base.at(n - 2)))
        return Doubling::never;
    if (n >= 3 && isVowel(base.at(n - 3)) && !(base.at(n - 3) == QLatin1Char('u') && n >= 4 && base.at(n - 4) == QLatin1Char('q')))
        return Doubling::never; // "rain", "eat"; but "quit"
    return vowelGroups(base) == 1 ? Doubling::always : Doubling::either;
}

bool endsWithConsonantY(const QString& word)
{
    return word.size() >= 2 && word.back() == QLatin1Char('y') && !isVowel(word.at(word.size() - 2));
}

// The plural or third person of `base` as it is spelt ("classes", "studies").
QSet<QString> pluralForms(const QString& base)
{
    if (base.size() < 2)
        return {};
    const auto endsWith = [&base](const char* ending) { return base.endsWith(QLatin1StringView(ending)); };
    if (endsWith("s") || endsWith("x") || endsWith("z") || endsWith("ch") || endsWith("sh"))
        return {base + QStringLiteral("es")};
    if (endsWithConsonantY(base))
        return {base.chopped(1) + QStringLiteral("ies")};
    if (endsWith("o"))
        return {base + QLatin1Char('s'), base + QStringLiteral("es")}; // "photos", "potatoes"
    return {base + QLatin1Char('s')};
}

// The regular English forms of `base` as they are spelt: plural or third
// person, possessive, past and "-ing" ("making", "stopped", "studied").
QSet<QString> regularForms(const QString& base)
{
    QSet<QString> forms = pluralForms(base);
    const qsizetype n = base.size();
    if (n < 2)
        return forms;
    const QChar last = base.back();
    const bool consonantY = endsWithConsonantY(base);
    const auto endsWith = [&base](const char* ending) { return base.endsWith(QLatin1StringView(ending)); };
    forms.insert(base + QStringLiteral("'s"));
    // Shorter stems are more likely words of their own ("red", "thing").
    if (n < 3)
        return forms;
    if (last == QLatin1Char('e')) {
        // "Feed" and "need" are words of their own more often than a past.
        if (!endsWith("ee"))
            forms.insert(base + QLatin1Char('d'));
        if (endsWith("ie"))
            forms.insert(base.chopped(2) + QStringLiteral("ying"));
        else if (endsWith("ee") || endsWith("ye") || endsWith("oe"))
            forms.insert(base + QStringLiteral("ing"));
        else
            forms.insert(base.chopped(1) + QStringLiteral("ing"));
    } else if (consonantY) {
        forms.insert(base.chopped(1) + QStringLiteral("ied"));
        forms.insert(base + QStringLiteral("ing"));
    } else {
        const Doubling doubling = finalConsonantDoubling(base);
        if (doubling != Doubling::always) {
            forms.insert(base + QStringLiteral("ed"));
            forms.insert(base + QStringLiteral("ing"));
        }
        if (doubling != Doubling::never) {
            forms.insert(base + last + QStringLiteral("ed"));
            forms.insert(base + last + QStringLiteral("ing"));
        }
    }
    return forms;
}

// `word` and the words it is a regular form of: each ending taken off as it
// may be spelt, and kept only where putting it back spells `word` again, so
// that "planes" is a form of "plane" but not of "plan".
QSet<QString> regularBases(const QString& word)
{
    QSet<QString> bases{word};
    const auto tryBase = [&](QLatin1StringView ending, QLatin1StringView added) {
        if (word.size() <= ending.size() || !word.endsWith(ending))
            return;
        const QString stem = word.chopped(ending.size());
        QStringList candidates{stem + added};
        if (added.isEmpty() && stem.size() >= 2 && stem.back() == stem.at(stem.size() - 2))
            candidates.append(stem.chopped(1)); // "stopped", "planning"
        for (const QString& base : candidates) {
            if (regularForms(base).contains(word))
                bases.insert(base);
        }
    };
    const std::pair<const char*, const char*> endings[] = {
        {"'s", ""}, {"s", ""}, {"es", ""}, {"ies", "y"}, {"d", ""}, {"ed", ""},
        {"ied", "y"}, {"ing", ""}, {"ing", "e"}, {"ying", "ie"},
    };
    for (const auto& [ending, added] : endings)
        tryBase(QLatin1StringView(ending), QLatin1StringView(added));
    return bases;
}

// Where the tagger knows neither word: one when both are regular forms of
// one word ("asked", "asks"), never for letters they merely share.
bool sameWordBySpelling(const QString& a, const QString& b)
{
    return a == b || regularBases(a).intersects(regularBases(b));
}

// The words of `text` as they are compared: tokens, contractions and
// numbers spelt out alike.
QStringList comparedWords(const QString& text)
{
    return QuestionVocabulary::withContractionsAndNumbersSpeltOut(normalizedQuestionHeuristicTokens(text));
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

// The lemma of a token; of a possessive, its word's, which the tagger reads
// apart from its "'s".
QString lemmaOf(const QHash<QString, QString>& lemmas, const QString& token)
{
    if (const auto found = lemmas.constFind(token); found != lemmas.cend())
        return *found;
    return token.endsWith(QLatin1StringView("'s")) ? lemmas.value(token.chopped(2)) : QString();
}

// Words of two texts compared one by one. The tagger decides first: one
// lemma for both is one word, in whatever form ("taught", "teach"), and two
// lemmas are two words, however alike they are spelt ("planes", "plans"),
// unless one is the other's plural; a word it gives a lemma is not the same
// as one it does not know. Only where it knows neither does the spelling tell.
class WordMatcher {
public:
    WordMatcher(const QString& a, const QString& b, LexicalTagger& tagger)
        : m_a(a)
        , m_b(b)
        , m_tagger(tagger)
    {
    }
    // `u` a word of the first text, `v` one of the second.
    bool same(const QString& u, const QString& v)
    {
        if (u == v)
            return true;
        if (!m_lemmas)
            m_lemmas.emplace(lemmasByToken(m_a, m_tagger), lemmasByToken(m_b, m_tagger));
        const QString x = lemmaOf(m_lemmas->first, u);
        const QString y = lemmaOf(m_lemmas->second, v);
        if (!x.isEmpty() || !y.isEmpty()) {
            // The tagger takes some plurals for words of their own ("students").
            return x == y || (!x.isEmpty() && !y.isEmpty() && (pluralForms(x).contains(y) || pluralForms(y).contains(x)));
        }
        return sameWordBySpelling(u, v);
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
    const QStringList x = comparedWords(a);
    const QStringList y = comparedWords(b);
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
        QStringList words = comparedWords(text);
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
