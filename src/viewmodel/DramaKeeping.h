#pragma once

#include "models/ConversationHistory.h"
#include "viewmodel/FeedText.h"
#include "viewmodel/ViewModelState.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// What a drama session keeps of what it heard: what of the heard text no
// subtitle holds yet, the words that left the transcript before a
// translation committed them, the live subtitle beside the committed ones,
// and the record the end of the session saves. Pure functions over the
// feed's state (`TranscriptPipelineState`) and its subtitles.
namespace DramaKeeping {

using LineLeft = TranscriptPipelineState::LineLeft;

// What of the heard text `t` and its translation `l` lies beyond the feed's
// committed boundaries.
FeedText::FeedDelta uncommitted(const TranscriptPipelineState& pipeline, const QString& t, const QString& l,
                                const std::vector<ConversationTurn>& subtitles);

// `gone` leaves the transcript: what of it no subtitle holds is kept, after
// the subtitles committed so far. The words kept; empty when none were.
QString keepLeaving(TranscriptPipelineState& pipeline, const std::vector<ConversationTurn>& subtitles,
                    const QString& gone);

// A subtitle committed from a translation asked for before its words left
// the transcript takes the place of those kept words.
void dropLinesCommitted(std::vector<LineLeft>& lines, const QString& committed);

// The subtitles as the list shows them with the live one, `delta` being what
// the live one holds: those the recogniser has rewritten since give way to
// it, and new speech is a row of its own whatever its words. A live one that
// holds only a tail of the translation, or words that may be heard again,
// and reads as the last subtitle is that subtitle.
std::vector<ConversationTurn> withLiveSubtitle(std::vector<ConversationTurn> subtitles, const ConversationTurn& live,
                                               const FeedText::FeedDelta& delta);

// What the session's record is made of.
struct Heard {
    std::vector<ConversationTurn> subtitles;     // committed
    std::optional<ConversationTurn> live;        // the live subtitle, where it has a translation
    FeedText::FeedDelta delta;                   // what of the heard text is not committed
    ConversationTurn untranslatedRow;            // date and languages of a row kept without translation
    QSet<QString> placeholders;                  // texts shown while nothing was heard
};

// The committed subtitles, then what was heard beyond them. Where
// everything heard is committed and only a tail of its translation is not,
// that tail belongs to the last subtitle. Words heard that no translation
// reached are kept untranslated, in their places: the bar showed them.
std::vector<ConversationTurn> record(const Heard& heard, const std::vector<LineLeft>& linesLeft);

} // namespace DramaKeeping
