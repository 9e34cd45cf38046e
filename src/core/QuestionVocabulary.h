#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>

// The words that tell a question, and where a sentence cannot stop, in one
// place: the sentence stage places its marks by them and the question
// pipeline judges readiness by them, so the two agree on whether a question
// is finished. English and French; words are lower case, without diacritics,
// with the ASCII apostrophe. Each set is built once, on first use.
namespace QuestionVocabulary {

QSet<QString> setOf(std::initializer_list<const char*> words);

// Interrogative words that open a question ("what", "pourquoi").
const QSet<QString>& questionWords();
// Those that ask for a reason ("why", "pourquoi").
const QSet<QString>& reasonQuestionWords();
// Words neither a question nor a sentence can end on: articles,
// possessives, conjunctions, and the prepositions, auxiliaries and
// interrogatives an unfinished question stops on.
const QSet<QString>& unfinishedEndings();
// Phrases of two or three words an unfinished question stops on ("what is").
const QSet<QString>& unfinishedPhrases();

// English grammar the sentence stage reads.
const QSet<QString>& articlesAndPossessives();
const QSet<QString>& conjunctions();
// A stranded one may end a question ("who did you work with").
const QSet<QString>& prepositions();
const QSet<QString>& beForms();
const QSet<QString>& auxiliaries();

// Words a recogniser adds, drops or swaps without changing what is asked:
// articles and demonstratives, forms of "be", "do" and "have", the plainest
// prepositions and conjunctions, fillers. Never a negation, a number, a
// pronoun, a possessive or a word of time or place ("before", "after").
const QSet<QString>& functionWords();
// Words that turn what is asked around ("not", "cannot", "jamais"); any word
// ending in "n't" is one too.
bool isNegation(const QString& word);
// A number: digits, or a number word ("seven", "seventy", "vingt").
bool isNumber(const QString& word);

// The words as a recogniser may have written them otherwise: a contraction
// as its two words ("don't" as "do not", "cannot" as "can not"), and a
// number spelt in words, alone, joined by hyphens or in a run ("twenty
// five"), in digits ("25"); an ordinal as "1st". Tokens as
// QuestionText gives them.
QStringList withContractionsAndNumbersSpeltOut(const QStringList& words);

} // namespace QuestionVocabulary
