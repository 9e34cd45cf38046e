#pragma once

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
// Related questions (equal, or one begins or ends with the other), and
// related or missing translations.
bool lectureCommitLooksDuplicate(const QString& existingQuestion, const QString& existingTranslation,
                                 const QString& incomingQuestion, const QString& incomingTranslation);
// Whether an unpunctuated lecture remainder may be committed whole.
bool lectureChunkLooksCommitReady(const QString& text, bool allowShortCommit);
// The trimmed text ends in one of the eight sentence terminators.
bool hasStrongLectureSentenceBoundary(const QString& text);

} // namespace FeedText
