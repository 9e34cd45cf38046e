#pragma once

#include "viewmodel/ViewModelState.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How a streaming transcript settles: the stable part of two consecutive
// cumulative hypotheses, and the retained window of ranged final segments.
// Lengths and prefixes count user-perceived characters. Pure functions.
namespace TranscriptStabilisation {

// Leading characters the two texts share, over the longer length (at least 1).
double sharedPrefixRatio(const QString& a, const QString& b);
// A shorter hypothesis that is mostly different starts a new utterance.
bool shouldResetCumulativeTranscriptState(const QString& previous, const QString& current);
// The shared beginning of two consecutive hypotheses, cut back to a safe boundary.
QString cumulativeStablePrefix(const QString& previous, const QString& current);
// Up to the last mark; without one, all words but the possibly unfinished last
// (nothing under four words).
QString stableBoundaryPrefix(const QString& text);
// Keeps the stable text from shrinking.
QString longerStablePrefix(const QString& existing, const QString& candidate);
QString remainingVolatileText(const QString& fullText, const QString& stableText);
// Trimmed non-empty pieces joined by one space.
QString normalizedTranscript(const QStringList& pieces);

// Ranged results. Final segments stay sorted by start, never overlap, span at
// most `segmentWindowSeconds` back from the newest and number at most
// `maximumSegments`.
inline constexpr double segmentWindowSeconds = 180;
inline constexpr size_t maximumSegments = 400;

// Where a result without a range goes: after the last final segment.
double inferredSegmentStart(const std::vector<TranscriptSegment>& finals);
// Inserts a final segment in place of the ones it revises; returns the older
// segments that fell out of the window.
std::vector<TranscriptSegment> upsertFinalSegment(std::vector<TranscriptSegment>& finals, const TranscriptSegment& segment);
QString finalizedTranscript(const std::vector<TranscriptSegment>& finals);

// A boundary text taken on the joined final segments, once older segments
// have fallen out of the window: it keeps its place on the time line, so what
// it covered in the dropped segments is gone from it and the rest (a text
// beyond the final segments, read from the volatile one, included) remains.
// Empty when it lay wholly in dropped segments; unchanged when it did not
// start with them.
QString boundaryAfterDroppingSegments(const QString& boundary, const std::vector<TranscriptSegment>& dropped);

} // namespace TranscriptStabilisation
