#pragma once

#include "models/ConversationHistory.h"

#include <QString>

#include <utility>
#include <vector>

// How committed live text is cut and compared: the subtitle segments of the
// drama feed and their pairing, the duplicate test of feed commits, and the
// readiness of an unpunctuated lecture remainder. Lengths are in characters
// (extended grapheme clusters). Pure functions.
namespace FeedText {

using SegmentPair = std::pair<QString, QString>; // (question, translation)

// Subtitle-sized pieces: cut at a strong break once `max(12, preferred / 2)`
// characters are held, at a soft break once `preferred` are, at a space once
// `hardLimit` are; an overlong tail is packed into pieces of words.
std::vector<QString> segmentedFeedText(const QString& text, qsizetype preferredLength, qsizetype hardLimit);
// Question segments paired in order with translation segments; surplus
// translation segments join the last pair.
std::vector<SegmentPair> pairedSegments(const QString& question, const QString& translation);
// Where the sentences of `text` end: the index just past each run of
// terminators that white space or the end of the text follows.
std::vector<qsizetype> sentenceEnds(const QString& text);
// The beginning of `translation` that translates `chunk`, the committed
// beginning of `source`: as many sentences as the chunk holds, and of a
// sentence the chunk cuts, its share up to a space. Where the two sides do
// not end as many sentences, the chunk's share of the whole. All of it when
// the chunk is all of the source.
QString alignedTranslationPrefix(const QString& source, const QString& chunk, const QString& translation);
// Question segments as pairedSegments() cuts them, each paired with the
// sentences of the translation that translate it, for targets whose text
// is as long as its source or longer.
std::vector<SegmentPair> sentenceAlignedSegments(const QString& question, const QString& translation);
// What of `current` the drama feed has yet to commit, `committed` being the
// committed beginning of the text as it was then: the rest, where `current`
// goes on from it or restarts with its tail (rawIncrementalSuffix()); where
// the recogniser rewrote committed words (TranscriptText::rewrittenAfterUnits()),
// the sentence they stand in, whole from its start, `rewritten` being the
// committed text from there. Raw, not trimmed.
struct UncommittedText {
    QString text;
    QString rewritten;
};
UncommittedText uncommittedText(const QString& committed, const QString& current);
// The heard text and its translation beyond the feed's two boundaries, and
// how many of the newest `turns` hold committed words the recogniser has
// rewritten since (their sentences, in both texts, are uncommitted again).
// `newSpeech`: all of the heard delta lies beyond what was committed, by its
// place in the recogniser's text: the text goes on from its boundary, is a
// restarted recogniser's own, or moved on and still holds the boundary's
// end. Otherwise (rewritten words, or a text the boundary cannot be found
// in) the delta may hold audio a subtitle already holds. `boundaryTextEnded`:
// the boundaries belong to a recogniser's text that has ended; a text that
// does not go on from them is all new.
struct FeedDelta {
    QString transcript;
    QString translation;
    size_t rewrittenTurns = 0;
    bool newSpeech = false;
};
FeedDelta uncommittedFeed(const QString& committedTranscript, const QString& committedTranslation,
                          const QString& transcript, const QString& translation,
                          const std::vector<ConversationTurn>& turns, bool boundaryTextEnded = false);
// Related questions (equal, or one begins or ends with the other), and
// related or missing translations: what a text heard again may repeat.
bool lectureCommitLooksDuplicate(const QString& existingQuestion, const QString& existingTranslation,
                                 const QString& incomingQuestion, const QString& incomingTranslation);
// Whether an unpunctuated lecture remainder may be committed whole.
bool lectureChunkLooksCommitReady(const QString& text, bool allowShortCommit);
// The trimmed text ends in one of the eight sentence terminators.
bool hasStrongLectureSentenceBoundary(const QString& text);

} // namespace FeedText
