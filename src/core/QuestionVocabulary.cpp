/*
 * Word tables and two rewriting passes for comparing and judging English and French questions. The
 * lookup functions each own a function-local static set and hand out a const reference to it, so
 * the reference stays valid for the rest of the run and callers must not expect a copy of their
 * own. Lookups are exact: a word with a capital, an accent or a curly apostrophe is simply not
 * found. withContractionsAndNumbersSpeltOut() first splits contractions, then gathers neighbouring
 * number words into runs and lets spokenNumber() decide whether a run is one number or several.
 */
#include "core/QuestionVocabulary.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace QuestionVocabulary {

// Duplicates in the list collapse, so a word may be listed twice without harm. The literals are
// decoded as UTF-8.
QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}

const QSet<QString>& questionWords()
{
    // "quest-ce" stands beside "qu'est-ce" because the match is exact and a transcript may drop
    // the apostrophe.
    static const QSet<QString> words = setOf({
        "how", "what", "when", "where", "which", "who", "whom", "whose", "why",
        "comment", "combien", "pourquoi", "que", "quel", "quelle", "quelles", "quels", "qui", "quoi", "qu'est-ce",
        "quest-ce",
    });
    return words;
}

const QSet<QString>& reasonQuestionWords()
{
    // Both words are in questionWords() too; a word added here belongs there as well if this set
    // is to remain a subset.
    static const QSet<QString> words = setOf({"pourquoi", "why"});
    return words;
}

const QSet<QString>& articlesAndPossessives()
{
    // "no" is a determiner here and also a negation in isNegation(); the sets overlap, so
    // membership in one says nothing about the others. The whole set feeds unfinishedEndings(),
    // where a new word therefore takes effect too.
    static const QSet<QString> words = setOf({"a", "an", "the", "my", "your", "our", "their", "its", "this", "these",
                                              "those", "every", "each", "some", "any", "no"});
    return words;
}

const QSet<QString>& conjunctions()
{
    // Also merged whole into unfinishedEndings(): a word added here becomes one that a finished
    // sentence cannot end on.
    static const QSet<QString> words = setOf({"and", "or", "but", "because", "if", "than", "nor", "although", "while",
                                              "unless", "whether"});
    return words;
}

const QSet<QString>& prepositions()
{
    // Unlike the two sets above, this one is not merged into unfinishedEndings(), which lists only
    // some of these words itself: "with" is an unfinished ending, "from" and "on" are not.
    static const QSet<QString> words = setOf({"of", "to", "in", "on", "at", "with", "for", "from", "about", "into",
                                              "by", "through", "over", "under", "between", "after", "before"});
    return words;
}

const QSet<QString>& beForms()
{
    // Negated forms are listed whole, as the lookup does not take contractions apart.
    static const QSet<QString> words =
        setOf({"is", "are", "was", "were", "am", "isn't", "aren't", "wasn't", "weren't"});
    return words;
}

const QSet<QString>& auxiliaries()
{
    // Forms of "be" are kept apart in beForms(), so a caller that wants both kinds has to ask both
    // sets.
    static const QSet<QString> words = setOf({
        "do", "does", "did", "have", "has", "had", "can", "could", "will", "would", "shall", "should", "may",
        "might", "must", "don't", "doesn't", "didn't", "haven't", "hasn't", "can't", "couldn't", "won't",
        "wouldn't", "shouldn't",
    });
    return words;
}

const QSet<QString>& functionWords()
{
    // "l" and "d" are what is left of the French articles when an elision is split at its
    // apostrophe. "un" and "une" count as articles here, which is why neither isNumber() nor
    // numberWordValue() knows them.
    static const QSet<QString> words = setOf({
        "a", "an", "the", "this", "that", "these", "those",
        "is", "are", "was", "were", "am", "be", "been", "being", "do", "does", "did", "have", "has", "had",
        "of", "to", "in", "on", "at", "for", "from", "by", "with", "about", "and", "so", "then",
        "um", "uh", "er", "erm", "oh", "well", "okay", "ok", "please",
        "le", "la", "les", "l", "un", "une", "des", "de", "du", "d", "au", "aux", "en", "et", "ce", "cet",
        "cette", "ces", "est", "sont", "donc", "alors", "euh",
    });
    return words;
}

bool isNegation(const QString& word)
{
    // The set holds the spellings without an apostrophe ("dont", "cant"), which the suffix test
    // below cannot see; "don't" or "mightn't" needs no entry, since the suffix catches it.
    static const QSet<QString> words = setOf({
        "not", "no", "never", "nothing", "none", "nobody", "nor", "cannot", "cant", "dont", "doesnt", "didnt",
        "isnt", "arent", "wasnt", "werent", "wont", "wouldnt", "shouldnt", "couldnt", "havent", "hasnt",
        "ne", "n", "pas", "jamais", "rien", "aucun", "aucune",
    });
    return words.contains(word) || word.endsWith(QLatin1String("n't"));
}

bool isNumber(const QString& word)
{
    // Wider than the table of numberWordValue(): ordinals, "once", "half" and "dozen" count as
    // numbers here but have no cardinal value there.
    static const QSet<QString> words = setOf({
        "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
        "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",
        "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million", "billion",
        "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
        "once", "twice", "half", "dozen",
        "deux", "trois", "quatre", "cinq", "sept", "huit", "neuf", "dix", "onze", "douze", "treize", "quatorze",
        "quinze", "seize", "vingt", "trente", "quarante", "cinquante", "soixante", "cent", "mille", "premier",
        "premiere", "deuxieme", "troisieme",
    });
    // One digit anywhere is enough, so "25", "1st" and "b2" are all numbers. An empty word is not.
    return words.contains(word) || std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

namespace {

// The words a contraction stands for; none for any other word.
QStringList contractionWords(const QString& word)
{
    // These come first because the ending rules below would cut them wrongly: "can't" would give
    // "ca" and "won't" would give "wo". "ain't" maps to an empty list, so it is found here,
    // returns at once and stays as it was instead of becoming "ai not".
    static const QHash<QString, QStringList> irregular = {
        {QStringLiteral("can't"), {QStringLiteral("can"), QStringLiteral("not")}},
        {QStringLiteral("cannot"), {QStringLiteral("can"), QStringLiteral("not")}},
        {QStringLiteral("won't"), {QStringLiteral("will"), QStringLiteral("not")}},
        {QStringLiteral("shan't"), {QStringLiteral("shall"), QStringLiteral("not")}},
        {QStringLiteral("let's"), {QStringLiteral("let"), QStringLiteral("us")}},
        {QStringLiteral("ain't"), {}}, // "is not", "are not" or "have not"
    };
    if (const auto found = irregular.constFind(word); found != irregular.cend())
        return *found;
    // The size test demands something before the ending, so a lone "n't" is not split into an
    // empty word and "not". "don't" loses three characters and gives "do", "not".
    const auto spelt = [&word](QLatin1StringView ending, const char* second) {
        return word.size() > ending.size() && word.endsWith(ending)
                   ? QStringList{word.chopped(ending.size()), QString::fromLatin1(second)}
                   : QStringList();
    };
    // "'d" is read as "would" in every case, as the word alone does not tell it from "had".
    const std::pair<QLatin1StringView, const char*> endings[] = {
        {QLatin1StringView("n't"), "not"}, {QLatin1StringView("'re"), "are"}, {QLatin1StringView("'ve"), "have"},
        {QLatin1StringView("'ll"), "will"}, {QLatin1StringView("'m"), "am"}, {QLatin1StringView("'d"), "would"},
    };
    for (const auto& [ending, second] : endings) {
        if (QStringList words = spelt(ending, second); !words.isEmpty())
            return words;
    }
    // Elsewhere "'s" is a possessive.
    static const QSet<QString> isAfter =
        setOf({"it", "that", "what", "where", "who", "how", "there", "here", "he", "she", "when", "why"});
    // "what's" becomes "what is", while "john's" falls through and is left whole.
    if (word.endsWith(QLatin1StringView("'s")) && isAfter.contains(word.chopped(2)))
        return {word.chopped(2), QStringLiteral("is")};
    return {};
}

// The value of a cardinal number word.
std::optional<qint64> numberWordValue(const QString& word)
{
    static const QHash<QString, qint64> values = [] {
        QHash<QString, qint64> map;
        // "vingts", "cents" and "millions" are there for French plurals, as in "quatre-vingts".
        // Entries from 1000 up act as multipliers in spokenNumber(), as does 100; the rest are
        // added.
        const std::pair<const char*, qint64> words[] = {
            {"zero", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6}, {"seven", 7},
            {"eight", 8}, {"nine", 9}, {"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13},
            {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18},
            {"nineteen", 19}, {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50}, {"sixty", 60},
            {"seventy", 70}, {"eighty", 80}, {"ninety", 90}, {"hundred", 100}, {"thousand", 1000},
            {"million", 1000000}, {"billion", 1000000000},
            {"deux", 2}, {"trois", 3}, {"quatre", 4}, {"cinq", 5}, {"sept", 7}, {"huit", 8}, {"neuf", 9},
            {"dix", 10}, {"onze", 11}, {"douze", 12}, {"treize", 13}, {"quatorze", 14}, {"quinze", 15},
            {"seize", 16}, {"vingt", 20}, {"vingts", 20}, {"trente", 30}, {"quarante", 40}, {"cinquante", 50},
            {"soixante", 60}, {"cent", 100}, {"cents", 100}, {"mille", 1000}, {"millions", 1000000},
        };
        for (const auto& [word, value] : words)
            map.insert(QString::fromLatin1(word), value);
        return map;
    }();
    if (const auto found = values.constFind(word); found != values.cend())
        return *found;
    return std::nullopt;
}

// The values of a word that is a number word or number words joined by
// hyphens ("twenty-five", "quatre-vingt-dix"); none for other words.
std::optional<QList<qint64>> numberWordParts(const QString& word)
{
    QList<qint64> parts;
    // One unknown part rejects the whole word, so "twenty-odd" yields nothing rather than 20. An
    // empty word splits into one empty part and is rejected too, so a returned list is never
    // empty.
    for (const QString& part : word.split(QLatin1Char('-'))) {
        const std::optional<qint64> value = numberWordValue(part);
        if (!value)
            return std::nullopt;
        parts.append(*value);
    }
    return parts;
}

// The number that number words said in a row make ("one hundred twenty
// five", "soixante dix"); none when they are several numbers ("one two").
std::optional<qint64> spokenNumber(const QList<qint64>& parts)
{
    // `group` collects the amount below the next thousand, `total` the groups already multiplied,
    // and `last` the previous value, which decides what may follow; -1 means nothing yet, since 0
    // is a real value. "two thousand one hundred twenty five" goes: group 2, total 2000, group 1,
    // 100, 120, 125, result 2125.
    qint64 total = 0;
    qint64 group = 0;
    qint64 last = -1;
    for (const qint64 value : parts) {
        if (value == 100) {
            // The minimum of 1 lets a bare "hundred" or "cent" mean 100 instead of 0 times 100;
            // the thousands below do the same.
            group = std::max<qint64>(group, 1) * 100;
        } else if (value >= 1000) {
            total += std::max<qint64>(group, 1) * value;
            group = 0;
        } else if (last < 0 || last >= 100) {
            group += value;
        } else if (last >= 20 && last % 10 == 0 && value < 10) {
            group += value; // "twenty five"
        } else if ((last == 60 || last == 80) && value < 20) {
            group += value; // "soixante-dix", "quatre-vingt-dix"
        } else if (last == 4 && value == 20) {
            // The 4 is already in the group, so adding 76 makes 80. `last` is set to 80 by hand
            // and the common assignment skipped, so that a following "dix" is accepted by the
            // branch above and gives 90.
            group += 76; // "quatre-vingt"
            last = 80;
            continue;
        } else {
            // Two values that cannot combine, such as 1 then 2, mean separate numbers; the caller
            // then converts word by word.
            return std::nullopt;
        }
        last = value;
    }
    return total + group;
}

} // namespace

QStringList withContractionsAndNumbersSpeltOut(const QStringList& words)
{
    QStringList expanded;
    for (const QString& word : words) {
        // An empty answer means "not a contraction", so the word is kept and nothing is dropped
        // from the list.
        const QStringList spelt = contractionWords(word);
        if (spelt.isEmpty())
            expanded.append(word);
        else
            expanded.append(spelt);
    }
    // Ordinals are looked up only for words outside a number run, and never join one.
    static const QHash<QString, QString> ordinals = {
        {QStringLiteral("first"), QStringLiteral("1st")},   {QStringLiteral("second"), QStringLiteral("2nd")},
        {QStringLiteral("third"), QStringLiteral("3rd")},   {QStringLiteral("fourth"), QStringLiteral("4th")},
        {QStringLiteral("fifth"), QStringLiteral("5th")},   {QStringLiteral("sixth"), QStringLiteral("6th")},
        {QStringLiteral("seventh"), QStringLiteral("7th")}, {QStringLiteral("eighth"), QStringLiteral("8th")},
        {QStringLiteral("ninth"), QStringLiteral("9th")},   {QStringLiteral("tenth"), QStringLiteral("10th")},
    };
    QStringList result;
    for (qsizetype i = 0; i < expanded.size();) {
        // One entry per word, not one flat list, so that the fallback below can still convert each
        // word by itself.
        QList<QList<qint64>> run;
        qsizetype end = i;
        while (end < expanded.size()) {
            std::optional<QList<qint64>> parts = numberWordParts(expanded.at(end));
            if (!parts)
                break;
            run.append(*parts);
            ++end;
        }
        if (run.isEmpty()) {
            // The word is its own default, so ordinary words and digits such as "25" pass through
            // unchanged.
            result.append(ordinals.value(expanded.at(i), expanded.at(i)));
            ++i;
            continue;
        }
        QList<qint64> all;
        for (const QList<qint64>& parts : run)
            all.append(parts);
        // "twenty five" gives parts 20 and 5 and comes out as the single word "25"; "one two"
        // gives no single number and comes out as "1", "2". The result can thus be shorter than
        // the input, and positions in the two lists do not match.
        if (const std::optional<qint64> number = spokenNumber(all)) {
            result.append(QString::number(*number));
        } else {
            // Several numbers: each word on its own, where it is one.
            for (qsizetype k = i; k < end; ++k) {
                const std::optional<qint64> number = spokenNumber(run.at(k - i));
                result.append(number ? QString::number(*number) : expanded.at(k));
            }
        }
        // A run holds at least one word here, so this always moves forward.
        i = end;
    }
    return result;
}

const QSet<QString>& unfinishedEndings()
{
    static const QSet<QString> words = [] {
        QSet<QString> set = setOf({
            "about", "after", "are", "can", "did", "do", "does", "for", "how", "in", "is", "of", "should", "to",
            "what", "when", "where", "which", "who", "why", "with", "would",
            "au", "aux", "avec", "ce", "cet", "cette", "ces", "comment", "combien", "dans", "de", "des", "du", "d",
            "en", "et", "la", "le", "les", "mon", "ma", "mes", "ou", "par", "pour", "pourquoi", "qu", "que", "quel",
            "quelle", "quelles", "quels", "qui", "quoi", "sur", "t-elle", "t-il", "t-on", "un", "une",
        });
        // These calls build the other two sets if they do not exist yet, so the order in which
        // callers first use the functions does not matter.
        set.unite(articlesAndPossessives());
        set.unite(conjunctions());
        return set;
    }();
    return words;
}

const QSet<QString>& unfinishedPhrases()
{
    // Matched as whole strings, with one space between words. "how many", "how much" and "que
    // signifie" end on words that unfinishedEndings() lacks, so only this set catches them.
    static const QSet<QString> phrases = setOf({
        "comment est-ce que", "en quoi", "est-ce que", "how do", "how does", "how is", "how many", "how much",
        "how would", "pourquoi est-ce que", "qu'est-ce que", "que signifie", "quest-ce que", "what are",
        "what does", "what is", "what would", "which is", "who is", "why are", "why does", "why is",
    });
    return phrases;
}

} // namespace QuestionVocabulary
