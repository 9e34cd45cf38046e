#include "viewmodel/DramaKeeping.h"

#include "viewmodel/TranscriptText.h"

#include <algorithm>
#include <iterator>

namespace DramaKeeping {

namespace {

// `text` cut as the subtitles are, each piece a row without a translation.
std::vector<ConversationTurn> untranslatedRows(const QString& text, const ConversationTurn& model)
{
    std::vector<ConversationTurn> rows;
    for (const auto& [question, translation] : FeedText::pairedSegments(text, QString())) {
        ConversationTurn row;
        row.question = TranscriptText::trimmed(question);
        row.createdAt = model.createdAt;
        row.languages = model.languages;
        if (!row.question.isEmpty())
            rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

FeedText::FeedDelta uncommitted(const TranscriptPipelineState& pipeline, const QString& t, const QString& l,
                                const std::vector<ConversationTurn>& subtitles)
{
    return FeedText::uncommittedFeed(pipeline.lastCommittedTranscriptText, pipeline.lastCommittedTranslationText, t, l,
                                     subtitles, pipeline.feedBoundaryTextEnded);
}

QString keepLeaving(TranscriptPipelineState& pipeline, const std::vector<ConversationTurn>& subtitles,
                    const QString& gone)
{
    // As the bar showed it: a new text that begins like the committed one is whole.
    const QString left = TranscriptText::trimmed(uncommitted(pipeline, TranscriptText::trimmed(gone), QString(), subtitles).transcript);
    if (!left.isEmpty())
        pipeline.dramaLinesLeft.push_back({subtitles.size(), left});
    return left;
}

void dropLinesCommitted(std::vector<LineLeft>& lines, const QString& committed)
{
    QString rest = TranscriptText::normalizedReadableText(committed);
    while (!lines.empty() && !rest.isEmpty()) {
        const QString line = TranscriptText::normalizedReadableText(lines.front().text);
        if (rest.startsWith(line)) {
            rest = TranscriptText::trimmed(rest.mid(line.size()));
            lines.erase(lines.begin());
            continue;
        }
        if (line.startsWith(rest)) {
            lines.front().text = TranscriptText::trimmed(line.mid(rest.size()));
            if (lines.front().text.isEmpty())
                lines.erase(lines.begin());
        }
        break;
    }
}

std::vector<ConversationTurn> withLiveSubtitle(std::vector<ConversationTurn> subtitles, const ConversationTurn& live,
                                               const FeedText::FeedDelta& delta)
{
    // Subtitles the recogniser has rewritten since are the live turn now.
    subtitles.erase(subtitles.end() - std::ptrdiff_t(std::min(delta.rewrittenTurns, subtitles.size())), subtitles.end());
    // New speech is a line of its own, however like the last one it reads.
    const bool mayBeTheLastLine = !delta.newSpeech || TranscriptText::trimmed(delta.transcript).isEmpty();
    if (mayBeTheLastLine && !subtitles.empty() && subtitles.back().question == live.question
        && subtitles.back().shortAnswer == live.shortAnswer) {
        if (subtitles.back().translation != live.translation)
            subtitles.back() = live;
        return subtitles;
    }
    subtitles.push_back(live);
    return subtitles;
}

std::vector<ConversationTurn> record(const Heard& heard, const std::vector<LineLeft>& linesLeft)
{
    const QString uncommittedText = TranscriptText::trimmed(heard.delta.transcript);
    std::vector<ConversationTurn> turns;
    if (!heard.live || !uncommittedText.isEmpty() || heard.subtitles.empty()) {
        turns = heard.live ? withLiveSubtitle(heard.subtitles, *heard.live, heard.delta) : heard.subtitles;
    } else {
        // A row of its own would repeat every subtitle still on screen.
        turns = heard.subtitles;
        ConversationTurn& last = turns.back();
        const QString kept = TranscriptText::trimmed(last.translation);
        const QString tail = TranscriptText::trimmed(heard.live->translation);
        if (!tail.isEmpty() && !kept.endsWith(tail))
            last.translation = kept.isEmpty() ? tail : kept + QLatin1Char(' ') + tail;
    }
    // From the last, so that the places of the earlier ones hold.
    for (auto left = linesLeft.rbegin(); left != linesLeft.rend(); ++left) {
        std::vector<ConversationTurn> rows = untranslatedRows(left->text, heard.untranslatedRow);
        const auto at = turns.begin() + std::ptrdiff_t(std::min(left->afterRows, heard.subtitles.size()));
        turns.insert(at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    // Nothing on screen has its translation yet: the words as the bar shows them.
    if (!heard.live && !uncommittedText.isEmpty() && !heard.placeholders.contains(uncommittedText)) {
        std::vector<ConversationTurn> rows = untranslatedRows(uncommittedText, heard.untranslatedRow);
        turns.insert(turns.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return turns;
}

} // namespace DramaKeeping
