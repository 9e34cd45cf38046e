// The committed side of the live text: lecture mode cuts the stable
// transcript into bilingual turns, drama mode pairs transcript and
// translation into subtitle turns; both land in `history`.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "viewmodel/DramaKeeping.h"
#include "viewmodel/FeedText.h"
#include "viewmodel/TranscriptText.h"

#include <algorithm>

namespace {

constexpr auto finalCommitDelay = std::chrono::milliseconds(120);
constexpr auto partialCommitDelay = std::chrono::milliseconds(260);
constexpr auto lectureMergeWindow = std::chrono::milliseconds(1600);
constexpr auto lectureContinuationWindow = std::chrono::milliseconds(2200);
// A row holds a whole sentence: a long one of a talk (about 30 words) fits,
// and only a run longer still is cut at a space (measured with
// bench_sentence_ends --pipeline: the 64/96 limits split a sentence in one
// row of six on human talks).
constexpr qsizetype lecturePreferredChunk = 128;
constexpr qsizetype lectureChunkLimit = 200;
constexpr size_t feedMergeWindow = 6;

// The committed boundary after a commit: the part of the current text up to
// the end of the chunk (the delta is the current text's uncommitted end, the
// chunk its committed beginning). Kept within the text on screen, it does not
// grow with every chunk a long session has ever committed.
QString committedPrefix(const QString& current, const QString& delta, const QString& chunk)
{
    return current.left(current.size() - delta.size() + chunk.size());
}

// `text` keeps all of `earlier` and adds words after it (final pieces are
// joined by a space).
bool textGoesOnFrom(const QString& text, const QString& earlier)
{
    return !earlier.isEmpty() && text.size() > earlier.size() && text.startsWith(earlier)
        && text.at(earlier.size()) == QLatin1Char(' ');
}

} // namespace

// --- Lecture commit: scheduling and chunking ---

void AppViewModel::scheduleLectureCommitIfNeeded(bool isFinal)
{
    TaskHandle& task = m_state.sessionTasks.lectureCommitTask;
    if (m_preferences.mode != AppMode::lecture || !m_isSessionRunning || sessionWorkWaitsForResume()) {
        task.reset();
        // Said before the pause, recognised during it: committed once the work goes on.
        if (m_isSessionRunning && m_preferences.mode == AppMode::lecture) {
            std::optional<bool>& owed = m_state.sessionTasks.lectureCommitOwed;
            owed = isFinal || owed.value_or(false);
        }
        return;
    }
    const QString stable = lectureStableTranscriptForCommit(isFinal);
    if (stable.isEmpty() || placeholderTranscripts().contains(stable)) {
        task.reset();
        return;
    }
    // A speaker who goes on changes the live tail many times a second: that
    // must not hold back the commit of the stable text before it.
    SessionTasks& tasks = m_state.sessionTasks;
    if (tasks.lectureCommitPending && task.isRunning() && tasks.lectureCommitStableText == stable
        && (tasks.lectureCommitForced || !isFinal))
        return;
    // A recogniser catching up hands on its final results in a burst, closer
    // together than the delay. Each settled its own sentence: the one still
    // waiting is committed as it stands before the next goes on from it, or
    // the two would share one row.
    if (tasks.lectureCommitPending && task.isRunning() && tasks.lectureCommitForced
        && textGoesOnFrom(stable, tasks.lectureCommitStableText)) {
        const QString settled = std::exchange(tasks.lectureCommitStableText, QString());
        tasks.lectureCommitPending = false;
        task.reset();
        appendStableLectureChunksIfNeeded(settled, true);
    }
    tasks.lectureCommitStableText = stable;
    tasks.lectureCommitForced = isFinal;
    tasks.lectureCommitPending = true;
    runDebounced(task, isFinal ? finalCommitDelay : partialCommitDelay, [this, stable, isFinal] {
        m_state.sessionTasks.lectureCommitPending = false;
        finalizeLectureCommitIfReady(stable, isFinal);
    });
}

QString AppViewModel::lectureStableTranscriptForCommit(bool isFinal) const
{
    const QString stable = TranscriptText::trimmed(m_stableTranscriptText);
    if (!stable.isEmpty())
        return stable;
    return isFinal ? TranscriptText::trimmed(m_transcript) : QString();
}

void AppViewModel::finalizeLectureCommitIfReady(const QString& expectedStableTranscript, bool forceCommit)
{
    if (m_preferences.mode != AppMode::lecture || !m_isSessionRunning || sessionWorkWaitsForResume())
        return;
    const QString expected = TranscriptText::trimmed(expectedStableTranscript);
    const QString current = lectureStableTranscriptForCommit(forceCommit);
    if (expected.isEmpty() || expected != current)
        return;
    appendStableLectureChunksIfNeeded(current, forceCommit);
    m_state.sessionTasks.lectureCommitTask.clear();
}

void AppViewModel::appendStableLectureChunksIfNeeded(const QString& source, bool forceCommit)
{
    QString& boundary = m_state.transcriptPipeline.lastCommittedTranscriptText;
    while (true) {
        const QString delta = TranscriptText::rawIncrementalSuffix(boundary, source);
        const QString rawChunk = nextLectureCommittedRawPrefix(delta, forceCommit);
        const QString chunk = TranscriptText::normalizedReadableText(rawChunk);
        if (chunk.isEmpty())
            break;
        const std::optional<QString> preview = previewTranslationForCommittedLectureText(chunk);
        // Found after the committed boundary, it is speech no turn holds,
        // whatever its words; a text that starts over may hear a turn again.
        const bool newSpeech = !boundary.isEmpty() && delta.size() < source.size();
        const QUuid turnID = appendLectureCommittedTurn(chunk, preview, newSpeech);
        if (preview)
            clearLectureLivePreviewIfMatches(chunk);
        const auto turn = std::find_if(m_history.begin(), m_history.end(),
                                       [&](const ConversationTurn& t) { return t.id == turnID; });
        if (turn != m_history.end() && TranscriptText::trimmed(turn->translation).isEmpty())
            requestLocalTranslation(turn->question, LocalTranslationRequestContext::lectureCommittedTurn(turnID));
        const QString next = TranscriptText::advancedTranscriptBoundary(source, delta, rawChunk);
        if (next == boundary)
            break;
        boundary = next;
        markDisplayItemsDirty(); // the live item shrinks
    }
    // The live text that is left was queued before the commit, together with
    // what has just been committed: its own preview is asked for now.
    if (const QString live = currentLectureLiveSourceText();
        !live.isEmpty() && live != m_state.translationQueue.lectureLiveTranslationSourceText)
        queueTranslation(live);
}

void AppViewModel::commitLectureLiveText()
{
    if (m_preferences.mode != AppMode::lecture || !m_isSessionRunning || sessionWorkWaitsForResume())
        return;
    m_state.sessionTasks.lectureCommitTask.reset();
    const QString pending = TranscriptText::trimmed(m_transcript);
    if (!pending.isEmpty() && !placeholderTranscripts().contains(pending))
        appendStableLectureChunksIfNeeded(pending, true);
}

void AppViewModel::commitOwedLectureText()
{
    if (const std::optional<bool> owed = std::exchange(m_state.sessionTasks.lectureCommitOwed, std::nullopt))
        scheduleLectureCommitIfNeeded(*owed);
}

void AppViewModel::commitLectureTextBeforeReset()
{
    if (m_preferences.mode != AppMode::lecture || !m_isSessionRunning || sessionWorkWaitsForResume())
        return;
    commitLectureLiveText();
    // The next text starts over: no part of it is committed yet.
    m_state.transcriptPipeline.lastCommittedTranscriptText.clear();
}

QString AppViewModel::nextLectureCommittedRawPrefix(const QString& delta, bool force) const
{
    const QString normalised = TranscriptText::normalizedReadableText(delta);
    if (normalised.isEmpty())
        return {};
    const QString cut = TranscriptText::trimmed(
        TranscriptText::committableRawPrefix(delta, lecturePreferredChunk, lectureChunkLimit, false));
    if (!cut.isEmpty())
        return cut;
    // The utterance has ended: all of it is committed, or its last words
    // would wait untranslated until the session stops. A short rest joins
    // the turn before it where that turn is still open.
    if (force)
        return TranscriptText::trimmed(delta);
    const auto quiet = stillSince(m_state.timing.lastStableAdvanceAt, m_state.timing.lastStableAdvanceAudio);
    const bool paused = quiet >= std::chrono::milliseconds(950);
    if (paused && FeedText::lectureChunkLooksCommitReady(normalised, false))
        return TranscriptText::trimmed(delta);
    return {};
}

std::optional<QString> AppViewModel::previewTranslationForCommittedLectureText(const QString& text) const
{
    if (TranscriptText::normalizedReadableText(text) != m_state.translationQueue.lectureLiveTranslationSourceText)
        return std::nullopt;
    const QString snapshot = meaningfulTranslationSnapshot(m_translation);
    if (snapshot.isEmpty())
        return std::nullopt;
    return snapshot;
}

// --- Lecture committed turns ---

MonotonicTime AppViewModel::lectureTurnAge(const ConversationTurn& turn) const
{
    const auto stamp = m_state.lectureFeed.turnCreatedAt.constFind(turn.id);
    if (stamp != m_state.lectureFeed.turnCreatedAt.cend())
        return scheduler().monotonicNow() - *stamp;
    // A turn this session did not create: its stored date is all there is.
    return MonotonicTime(turn.createdAt.toDateTime().msecsTo(scheduler().wallNow()));
}

bool AppViewModel::lectureTurnsShouldMerge(const ConversationTurn& last, const QString& incomingQuestion) const
{
    const QString a = TranscriptText::trimmed(last.question);
    const QString b = TranscriptText::trimmed(incomingQuestion);
    if (a.isEmpty() || b.isEmpty() || lectureTurnAge(last) > lectureMergeWindow)
        return false;
    return a == b || a.startsWith(b) || b.startsWith(a);
}

bool AppViewModel::lectureTurnsShouldAppendContinuation(const ConversationTurn& last,
                                                        const QString& incomingQuestion) const
{
    const QString a = TranscriptText::trimmed(last.question);
    const QString b = TranscriptText::trimmed(incomingQuestion);
    if (a.isEmpty() || b.isEmpty() || lectureTurnAge(last) > lectureContinuationWindow
        || FeedText::hasStrongLectureSentenceBoundary(a))
        return false;
    return TranscriptText::wordCount(b) <= 2 || TranscriptText::characterCount(b) <= 18;
}

QUuid AppViewModel::appendLectureCommittedTurn(const QString& sourceText, const std::optional<QString>& translatedText,
                                               bool newSpeech)
{
    const QString text = TranscriptText::normalizedReadableText(sourceText);
    const std::optional<QString> translation =
        translatedText ? std::optional<QString>(TranscriptText::trimmed(*translatedText)) : std::nullopt;
    if (text.isEmpty())
        return QUuid::createUuid();
    if (!newSpeech && !m_history.empty() && lectureTurnsShouldMerge(m_history.back(), text)) {
        const ConversationTurn& last = m_history.back();
        const QString merged = TranscriptText::preferredLectureCommittedText(last.question, text);
        QString mergedTranslation;
        if (translation && !translation->isEmpty())
            mergedTranslation = *translation;
        else if (merged == TranscriptText::trimmed(last.question))
            mergedTranslation = last.translation;
        const bool retranslated = mergedTranslation != last.translation;
        changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
            turns.back().question = merged;
            turns.back().translation = mergedTranslation;
            if (retranslated)
                turns.back().languages = currentTranslationPair();
        });
        return m_history.back().id;
    }
    if (!m_history.empty() && lectureTurnsShouldAppendContinuation(m_history.back(), text)) {
        const QString joined = TranscriptText::normalizedReadableText(m_history.back().question + QLatin1Char(' ') + text);
        changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
            turns.back().question = joined;
            turns.back().translation.clear();
            turns.back().languages = currentTranslationPair(); // translated again as a whole
        });
        return m_history.back().id;
    }
    ConversationTurn turn;
    turn.question = text;
    turn.translation = translation.value_or(QString());
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    turn.languages = currentTranslationPair();
    m_state.lectureFeed.turnCreatedAt.insert(turn.id, scheduler().monotonicNow());
    const QUuid id = turn.id;
    changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) { turns.push_back(std::move(turn)); });
    return id;
}

// --- Drama feed commit ---

void AppViewModel::commitFeedIfPossible(const QString& transcriptSource, const QString& translationSource)
{
    const QString t = TranscriptText::trimmed(transcriptSource);
    const QString l = TranscriptText::trimmed(translationSource);
    if (t.isEmpty() || placeholderTranscripts().contains(t) || meaningfulTranslationSnapshot(l).isEmpty())
        return;
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const FeedText::FeedDelta delta = uncommittedDramaFeed(t, l);
    const QString& transcriptDelta = delta.transcript;
    const QString& translationDelta = delta.translation;
    const QString transcriptChunk = TranscriptText::committableRawPrefix(transcriptDelta, 112, 156, false);
    // Chinese is shorter than its source and keeps to its own sizes. Other
    // targets run as long or longer: sizes of their own would cut them apart
    // from their source, so the translation of the chunk's sentences is taken.
    const bool compactTarget = targetWritesCompactly();
    const QString translationChunk = compactTarget
        ? TranscriptText::committableRawPrefix(translationDelta, 54, 84, false)
        : FeedText::alignedTranslationPrefix(transcriptDelta, transcriptChunk, translationDelta);
    const QString tq = TranscriptText::trimmed(transcriptChunk);
    const QString tl = TranscriptText::trimmed(translationChunk);
    if (tq.isEmpty() && tl.isEmpty()) {
        debugLog(QStringLiteral("feed"), QStringLiteral("skip commit no readable chunk transcript=")
                                             + TranscriptText::excerpt(t, 120) + QStringLiteral(" translation=")
                                             + TranscriptText::excerpt(l, 120));
        return;
    }
    const std::vector<FeedText::SegmentPair> pairs =
        compactTarget ? FeedText::pairedSegments(tq, tl) : FeedText::sentenceAlignedSegments(tq, tl);
    if (pairs.empty()) {
        debugLog(QStringLiteral("feed"), QStringLiteral("skip commit segmented into zero items"));
        return;
    }
    // Subtitles whose words the recogniser has rewritten give way to the
    // sentences as it now hears them once these end; the first keeps its
    // place in time.
    std::optional<ConversationTurn> rewritten;
    if (delta.rewrittenTurns > 0 && !tq.isEmpty()) {
        rewritten = m_history[m_history.size() - delta.rewrittenTurns];
        changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
            turns.erase(turns.end() - std::ptrdiff_t(delta.rewrittenTurns), turns.end());
        });
    }
    for (const auto& [question, translation] : pairs) {
        const QString q = TranscriptText::trimmed(question);
        const QString r = TranscriptText::trimmed(translation);
        if (q.isEmpty() && r.isEmpty())
            continue;
        DramaKeeping::dropLinesCommitted(pipeline.dramaLinesLeft, q);
        // New speech is a subtitle of its own whatever its words: a line
        // said again is said again. Only words that may be audio a subtitle
        // holds (rewritten, or not to be placed after the boundary) go into
        // the subtitle they repeat.
        if (!delta.newSpeech && mergeLectureCommitIfNeeded(q, r, feedMergeWindow))
            continue;
        ConversationTurn turn;
        if (rewritten) {
            turn.id = rewritten->id;
            turn.createdAt = rewritten->createdAt;
            rewritten.reset();
        } else {
            turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
        }
        turn.question = q;
        turn.translation = r;
        turn.languages = currentTranslationPair();
        changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) { turns.push_back(std::move(turn)); });
    }
    // A late translation of the ended text goes on from its boundary; any
    // other text now holds the boundary.
    if (!t.startsWith(pipeline.lastCommittedTranscriptText))
        pipeline.feedBoundaryTextEnded = false;
    pipeline.lastCommittedTranscriptText = committedPrefix(t, transcriptDelta, transcriptChunk);
    pipeline.lastCommittedTranslationText = committedPrefix(l, translationDelta, translationChunk);
    markDisplayItemsDirty();
    debugLog(QStringLiteral("feed"), QStringLiteral("committed segments=") + QString::number(pairs.size())
                                         + QStringLiteral(" transcriptDelta=") + TranscriptText::excerpt(tq, 160)
                                         + QStringLiteral(" translationDelta=") + TranscriptText::excerpt(tl, 160));
}

std::vector<ConversationTurn> AppViewModel::dramaHistorySnapshot() const
{
    DramaKeeping::Heard heard;
    heard.subtitles = m_history;
    heard.live = currentDisplayedTurnIfNeeded();
    heard.delta = uncommittedDramaFeed(TranscriptText::trimmed(m_transcript), TranscriptText::trimmed(m_translation));
    heard.untranslatedRow.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    heard.untranslatedRow.languages = currentTranslationPair();
    heard.placeholders = placeholderTranscripts();
    return DramaKeeping::record(heard, m_state.transcriptPipeline.dramaLinesLeft);
}

FeedText::FeedDelta AppViewModel::uncommittedDramaFeed(const QString& t, const QString& l) const
{
    return DramaKeeping::uncommitted(m_state.transcriptPipeline, t, l, m_history);
}

void AppViewModel::keepDramaTextLeavingTranscript(const QString& gone)
{
    if (m_preferences.mode != AppMode::drama || !m_isSessionRunning)
        return;
    const QString text = TranscriptText::trimmed(gone);
    if (text.isEmpty() || placeholderTranscripts().contains(text))
        return;
    const QString left = DramaKeeping::keepLeaving(m_state.transcriptPipeline, m_history, text);
    if (!left.isEmpty())
        debugLog(QStringLiteral("feed"), QStringLiteral("kept words leaving the transcript uncommitted text=")
                                             + TranscriptText::excerpt(left, 160));
}

bool AppViewModel::targetWritesCompactly() const
{
    return SupportedTranslationLanguage::baseLanguageIdentifier(currentTargetLanguage().translationIdentifier())
        == QLatin1String("zh");
}

bool AppViewModel::mergeLectureCommitIfNeeded(const QString& question, const QString& translation, size_t newestTurns)
{
    const QString q = TranscriptText::trimmed(question);
    const QString t = TranscriptText::trimmed(translation);
    if (q.isEmpty() && t.isEmpty())
        return true;
    const size_t count = m_history.size();
    for (size_t i = count; i-- > 0 && count - i <= newestTurns;) {
        const ConversationTurn& turn = m_history[i];
        if (!FeedText::lectureCommitLooksDuplicate(turn.question, turn.translation, q, t))
            continue;
        const QString mergedQuestion = TranscriptText::preferredLectureCommittedText(turn.question, q);
        const QString mergedTranslation = TranscriptText::preferredLectureCommittedText(turn.translation, t);
        const bool retranslated = mergedTranslation != TranscriptText::trimmed(turn.translation);
        changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
            turns[i].question = mergedQuestion;
            turns[i].translation = mergedTranslation;
            if (retranslated)
                markTranslatedInCurrentTarget(turns[i]);
        });
        return true;
    }
    return false;
}
