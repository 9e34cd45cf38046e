#include "speech/SentenceStage.h"

#include <QSet>

#include <initializer_list>

namespace {

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

// Questions that may go on without an auxiliary ("who wrote it", "how many").
const QSet<QString>& openLeads()
{
    static const QSet<QString> words = setOf({"what", "who", "whom", "whose", "which", "how", "why"});
    return words;
}

// "when we met…" and "where it fails…" are statements unless an auxiliary follows.
const QSet<QString>& auxiliaryLeads()
{
    static const QSet<QString> words = setOf({"when", "where"});
    return words;
}

const QSet<QString>& beForms()
{
    static const QSet<QString> words =
        setOf({"is", "are", "was", "were", "am", "isn't", "aren't", "wasn't", "weren't"});
    return words;
}

const QSet<QString>& auxiliaries()
{
    static const QSet<QString> words = setOf({
        "do", "does", "did", "have", "has", "had", "can", "could", "will", "would", "shall", "should", "may",
        "might", "must", "don't", "doesn't", "didn't", "haven't", "hasn't", "can't", "couldn't", "won't",
        "wouldn't", "shouldn't",
    });
    return words;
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

// Punctuated already, or a script written without spaces between words.
bool passesUnchanged(const QString& text)
{
    for (QChar c : text) {
        if (isSentenceMark(c) || c.unicode() >= 0x2E80)
            return true;
    }
    return false;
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

SentenceStage::SentenceStage(double pauseSeconds)
    : m_pauseSeconds(pauseSeconds)
{
}

SpeechEngineResult SentenceStage::apply(const SpeechEngineResult& result) const
{
    SpeechEngineResult out = result;
    out.text = punctuated(result.text, result.words, result.isFinal);
    return out;
}

QString SentenceStage::punctuated(const QString& text, const std::vector<SpeechWordTiming>& words, bool isFinal) const
{
    const QString simplified = text.simplified();
    if (simplified.isEmpty() || passesUnchanged(simplified))
        return text;
    const QStringList tokens = simplified.split(QLatin1Char(' '));

    // Pauses count only when the timings are those of these very words.
    bool timed = qsizetype(words.size()) == tokens.size();
    for (qsizetype i = 0; timed && i < tokens.size(); ++i)
        timed = sameWord(tokens.at(i), words[size_t(i)].word);

    QStringList out;
    out.reserve(tokens.size());
    qsizetype sentenceStart = 0;
    const auto close = [&](qsizetype end) {
        QStringList lower;
        for (qsizetype i = sentenceStart; i < end; ++i)
            lower.append(tokens.at(i).toLower());
        out.last() += readsAsQuestion(lower) ? QLatin1Char('?') : QLatin1Char('.');
        sentenceStart = end;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (timed && i > 0) {
            const SpeechWordTiming& before = words[size_t(i - 1)];
            const double gap = words[size_t(i)].startSeconds - (before.startSeconds + before.durationSeconds);
            if (gap >= m_pauseSeconds)
                close(i);
        }
        const QString& token = tokens.at(i);
        out.append(i == sentenceStart || isLoneI(token) ? capitalised(token) : token);
    }
    if (isFinal)
        close(tokens.size());
    return out.join(QLatin1Char(' '));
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
    if (openLeads().contains(first))
        return true;
    if (auxiliaryLeads().contains(first))
        return beForms().contains(next) || auxiliaries().contains(next);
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
