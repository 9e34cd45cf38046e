#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The text vocabulary of the live transcript, shared by the translation
// queue, the lecture and drama commits, the display items and the question
// pipeline. Every length, count and position is in user-perceived characters
// (extended grapheme clusters); whitespace is Unicode White_Space. Texts are
// compared as given: what enters from engines is already in composed form.
// Pure functions.
namespace TranscriptText {

// A text cut into its characters; each view points into `text`.
struct Characters {
    explicit Characters(const QString& text);
    QString text;
    std::vector<QStringView> chars;
    qsizetype size() const { return qsizetype(chars.size()); }
    // The text from character `from` to the end.
    QString from(qsizetype from) const;
    // The first `count` characters.
    QString left(qsizetype count) const;
};

bool isWhitespace(QStringView character);
// Runs of whitespace become one space; no whitespace at either end.
QString normalizedReadableText(const QString& text);
// Whitespace and line breaks removed at both ends.
QString trimmed(const QString& text);
qsizetype characterCount(const QString& text);
// Non-empty pieces between whitespace.
qsizetype wordCount(const QString& text);
QString lastWord(const QString& text);
// The last character, or an empty view.
QStringView lastCharacter(const QString& text);

// The part of `current` beyond what `committed` already covers: the rest after
// the committed text, after a long enough shared beginning, or after the
// committed text's tail that `current` restarts with; the whole text when
// nothing is shared. Raw, not trimmed.
QString rawIncrementalSuffix(const QString& committed, const QString& current);
// Where `current` rewrote words of `committed`: the code units of the
// beginning they share, when it is long enough for rawIncrementalSuffix() to
// trust it and `current` has characters of its own after it. None when
// `current` goes on from `committed`, shares too little with it, or is all
// shared.
std::optional<qsizetype> rewrittenAfterUnits(const QString& committed, const QString& current);
// Whether code unit `position` of `text` falls inside a word, where the word
// rules keep the two sides together ("car|d", "7|0", "don|'t"); never in a
// script written without spaces between words.
bool isInsideWord(const QString& text, qsizetype position);
// The end of the word `position` falls inside; `position` when inside none.
qsizetype endOfWordAt(const QString& text, qsizetype position);
// `current` goes on from `committed` inside the committed text's last word
// with more than combining marks ("car" to "card?", "seven" to "seventy"):
// that word rewritten, not words after it.
bool growsLastWord(const QString& committed, const QString& current);
// The display's simpler rule: what `current` adds after `previous` or after
// their shared beginning, trimmed; no overlap search.
QString incrementalSuffix(const QString& previous, const QString& current);
// The longest L at least `minimumLength` such that the last L characters of
// `committed` are the first L of `current` and still hold `minimumLength`
// characters once trimmed. Linear in the two lengths.
std::optional<qsizetype> longestMeaningfulSuffixPrefixOverlap(const Characters& committed, const Characters& current,
                                                              qsizetype minimumLength);
// The leading part of `text` up to the chosen cut (boundary included): the
// last strong boundary; once the hard limit is reached, else the last soft
// boundary at or after max(12, preferred / 2). Without a cut: the whole text
// when forced, else "". Raw, not trimmed.
QString committableRawPrefix(const QString& text, qsizetype preferredLength, qsizetype hardLimit, bool force);
// The boundary after consuming `consumeSuffix` of the delta `rawDelta`, the tail of `source`.
QString advancedTranscriptBoundary(const QString& source, const QString& rawDelta, const QString& consumeSuffix);
// Of two versions of one text, the longer; the existing one on a tie.
QString preferredLectureCommittedText(const QString& existing, const QString& incoming);

// The code units of the leading characters in which two texts agree.
qsizetype commonPrefixUnits(const QString& a, const QString& b);
// The characters of a text, but no more than `limit` are counted.
qsizetype characterCountUpTo(QStringView text, qsizetype limit);

// The first `count` characters, as log lines quote a text.
QString excerpt(const QString& text, qsizetype count);

// The eight sentence terminators: ? ？ . 。 ! ！ ; ；
bool isSentenceTerminator(QStringView character);

} // namespace TranscriptText
