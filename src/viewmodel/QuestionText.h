#pragma once

#include "viewmodel/ViewModelTuning.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class LexicalTagger;

// The question side of the transcript vocabulary: how a question text is
// normalised for display, how much of a new stretch an answer consumes, and
// the word tests that keep an unfinished question from being answered. The
// word lists are English and French; other languages match none of them.
// Pure functions; the verb tests and the word comparisons ask the lexical
// tagger they are given.
namespace QuestionText {

// Leading punctuation and whitespace dropped, whitespace runs collapsed, trimmed.
QString normalizedQuestionDisplayText(const QString& text);
inline QString normalizedQuestionCandidate(const QString& text) { return normalizedQuestionDisplayText(text); }
// The part of a new delta an answer consumes: a short fragment after the last
// sentence mark is the start of the next question and stays unread. Marks in
// the last `guessedTail` code units were guessed from pauses (see
// SpeechTranscriptUpdate) and cut nothing.
QString clippedQuestionConsumeSuffix(const QString& delta, qsizetype guessedTail = 0);
// What of `source` is unread past `read` (TranscriptText::rawIncrementalSuffix()),
// from the start of a word: a word begun in the read text and grown or
// rewritten after it ("car" heard again as "card") was read, and the rest of
// its letters are no new text.
QString unreadTextFromWordStart(const QString& read, const QString& source);
// The unread question after `consumedBoundary` in `source`, from the start of
// a word (as above), none when nothing is new; `guessedTail` as above, counted from the end of `source`.
std::optional<UnreadQuestionSlice> unreadQuestionSlice(const QString& source, const QString& consumedBoundary,
                                                       const QSet<QString>& placeholderTranscripts,
                                                       qsizetype guessedTail = 0);

// A consumed boundary moves only forward along the same text: the candidate
// when the existing value is empty or the candidate extends it.
QString advancedConsumedBoundary(const QString& existing, const QString& candidate);
// The recogniser rewrote the words of `question`, answered up to `boundary`
// (a final result replacing the partial a pause had answered): the text
// before the question, which `source` still starts with while the
// question's own words differ, its last word too when it grew into a longer
// one ("car" to "card"). None when `source` goes on from `boundary`.
std::optional<QString> textBeforeRevisedQuestion(const QString& source, const QString& boundary,
                                                 const QString& question);
// How many leading words `a` and `b` share, case, accents and marks aside.
qsizetype sharedLeadingWords(const QString& a, const QString& b);
// `b` is `a` with one word replaced, added or dropped, case, accents, marks
// and other forms of a word aside (as isReheardQuestion() tells them), at
// least three words the same: the recogniser's
// rewrite of the words at one place, whether or not it asks the same.
bool differsByOneWord(const QString& a, const QString& b, LexicalTagger& tagger);
// `b` asks what `a` asks, as a recogniser hears the same question again:
// case, accents, marks and inflections aside, and function words added,
// dropped or swapped; every other word (a noun, a verb, a number, a negation,
// "before" or "after") stays, at most in another form of itself. At least two
// such words. Two words are one when the tagger gives both the same lemma;
// two lemmas are two words. Where it knows neither word, they are one when
// both are regular English forms (plural, past, "-ing", third person,
// possessive) of one word; sharing letters does not make them one. A
// contraction is its two words, and a number in words is the number in digits.
bool isReheardQuestion(const QString& a, const QString& b, LexicalTagger& tagger);

// Lower case, without diacritics, with the ASCII apostrophe.
QString normalizedQuestionHeuristicText(const QString& text);
// One comparable token of one word; possibly empty.
QString normalizedQuestionHeuristicToken(const QString& word);
QStringList normalizedQuestionHeuristicTokens(const QString& text);
// The text ends where an English or French question cannot end.
bool hasIncompleteQuestionEnding(const QString& text);
bool startsWithOpenQuestionLead(const QStringList& tokens);
bool startsWithReasonQuestionLead(const QStringList& tokens);
// The tagger finds a verb among the words of the candidate text.
bool containsLikelyVerb(const QString& text, LexicalTagger& tagger);
// The tagger takes the last word of the candidate text for a verb.
bool lastTokenLooksVerbLike(const QString& text, LexicalTagger& tagger);

} // namespace QuestionText
