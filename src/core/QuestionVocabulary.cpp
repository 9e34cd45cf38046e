#include "core/QuestionVocabulary.h"

#include <algorithm>

namespace QuestionVocabulary {

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}

const QSet<QString>& questionWords()
{
    static const QSet<QString> words = setOf({
        "how", "what", "when", "where", "which", "who", "whom", "whose", "why",
        "comment", "combien", "pourquoi", "que", "quel", "quelle", "quelles", "quels", "qui", "quoi", "qu'est-ce",
        "quest-ce",
    });
    return words;
}

const QSet<QString>& reasonQuestionWords()
{
    static const QSet<QString> words = setOf({"pourquoi", "why"});
    return words;
}

const QSet<QString>& articlesAndPossessives()
{
    static const QSet<QString> words = setOf({"a", "an", "the", "my", "your", "our", "their", "its", "this", "these",
                                              "those", "every", "each", "some", "any", "no"});
    return words;
}

const QSet<QString>& conjunctions()
{
    static const QSet<QString> words = setOf({"and", "or", "but", "because", "if", "than", "nor", "although", "while",
                                              "unless", "whether"});
    return words;
}

const QSet<QString>& prepositions()
{
    static const QSet<QString> words = setOf({"of", "to", "in", "on", "at", "with", "for", "from", "about", "into",
                                              "by", "through", "over", "under", "between", "after", "before"});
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

const QSet<QString>& functionWords()
{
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
    static const QSet<QString> words = setOf({
        "not", "no", "never", "nothing", "none", "nobody", "nor", "cannot", "cant", "dont", "doesnt", "didnt",
        "isnt", "arent", "wasnt", "werent", "wont", "wouldnt", "shouldnt", "couldnt", "havent", "hasnt",
        "ne", "n", "pas", "jamais", "rien", "aucun", "aucune",
    });
    return words.contains(word) || word.endsWith(QLatin1String("n't"));
}

bool isNumber(const QString& word)
{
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
    return words.contains(word) || std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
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
        set.unite(articlesAndPossessives());
        set.unite(conjunctions());
        return set;
    }();
    return words;
}

const QSet<QString>& unfinishedPhrases()
{
    static const QSet<QString> phrases = setOf({
        "comment est-ce que", "en quoi", "est-ce que", "how do", "how does", "how is", "how many", "how much",
        "how would", "pourquoi est-ce que", "qu'est-ce que", "que signifie", "quest-ce que", "what are",
        "what does", "what is", "what would", "which is", "who is", "why are", "why does", "why is",
    });
    return phrases;
}

} // namespace QuestionVocabulary
