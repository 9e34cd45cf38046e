// From recognised speech to a recorded answer: transcript stabilisation (both
// recogniser styles), question readiness with the pause re-check, answer
// streaming, and the delayed finalisation that records the turn.
#include "viewmodel/AppViewModel.h"

#include "backend/LLMProvider.h"
#include "diagnostics/DebugLog.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/QuestionReadiness.h"
#include "viewmodel/QuestionText.h"
#include "viewmodel/TranscriptStabilisation.h"
#include "viewmodel/TranscriptText.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString kTranscript = QStringLiteral("transcript");
const QString kAnswer = QStringLiteral("answer");

// How long a completed answer waits before its turn is recorded. Within this gap a longer form of
// the same question can still cancel the recording, so the short form does not enter the history
// as a turn of its own.
constexpr Scheduler::Duration answerFinalizationDelay{750};
// Upper bound on the earlier turns sent along with a question; recentConversationTurns returns
// fewer when the history is short.
constexpr int recentTurnLimit = 3;

using TranscriptText::characterCount;
using TranscriptText::excerpt;
using TranscriptText::trimmed;
using QuestionText::normalizedQuestionCandidate;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// --- Transcript stabilisation ---

void AppViewModel::handleCumulativeTranscript(const QString& text, bool isFinal)
{
    // Taken before setTranscript changes the shown text: updateTranscriptAdvanceAt needs the old
    // wording to tell real progress from a repeated result.
    const QString previousDisplayed = m_transcript;
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // A cumulative recogniser sends its whole hypothesis each time, so the latest text is stored
    // and the one before it taken out in one step; both the reset test and the stable prefix
    // compare these two.
    const QString previous = std::exchange(pipeline.lastCumulativeTranscriptText, text);
    const QString status = isFinal ? QStringLiteral("问题已识别") : QStringLiteral("识别中");

    if (TranscriptStabilisation::shouldResetCumulativeTranscriptState(previous, text)) {
        // A new utterance (or a restarted recogniser): nothing of the old
        // hypothesis is stable any more, and its uncommitted lecture text is
        // committed now or it would vanish with it. Where the recogniser's
        // window moved on (the new text begins inside the old), drama keeps
        // the words that fell out; a rewritten hypothesis keeps nothing.
        commitLectureTextBeforeReset();
        // The first 40 characters of the new text, or all of it when shorter, are searched for in
        // the old one. Found at index 30, the 30 characters before them have left the window and
        // are kept. Index 0 means nothing fell out, -1 that the texts do not overlap this way, and
        // an empty new text is found at 0, so all three keep nothing.
        if (const qsizetype keptAt = previous.indexOf(text.left(std::min<qsizetype>(text.size(), 40))); keptAt > 0)
            keepDramaTextLeavingTranscript(previous.left(keptAt));
        setStableTranscriptText(QString());
        // Once this is empty, the next stable text counts as an advance even if it equals the old
        // one, and the stable pause clock starts again from it.
        pipeline.committedModelTranscriptText.clear();
        setVolatileTranscriptText(text);
        setTranscript(text);
        updateTranscriptAdvanceAt(previousDisplayed, text);
        setRuntimeStatusText(status);
        debugLog(kTranscript, QStringLiteral("cumulative reset previous=") + excerpt(previous, 120)
                                  + QStringLiteral(" current=") + excerpt(text, 120));
        if (!maybeAutoDetectDramaSourceLanguage(text, isFinal))
            queueTranslation(translationSourceText());
    } else {
        if (isFinal) {
            setStableTranscriptText(text);
            setVolatileTranscriptText(QString());
        } else {
            // The prefix comes from the last two hypotheses and is then weighed against the stable
            // text already held. The volatile rest is cut with the stable text just set, so these
            // three statements must keep their order.
            const QString candidate = TranscriptStabilisation::cumulativeStablePrefix(previous, text);
            setStableTranscriptText(TranscriptStabilisation::longerStablePrefix(m_stableTranscriptText, candidate));
            setVolatileTranscriptText(TranscriptStabilisation::remainingVolatileText(text, m_stableTranscriptText));
        }
        // Runs for partial and final results alike: after a final the whole text is stable, so
        // this is where the stable clock moves to the end of the utterance.
        updateCommittedModelTranscript(m_stableTranscriptText);
        setTranscript(text);
        updateTranscriptAdvanceAt(previousDisplayed, text);
        setRuntimeStatusText(status);
        debugLog(kTranscript, QStringLiteral("cumulative applied final=") + boolText(isFinal)
                                  + QStringLiteral(" transcript=") + excerpt(text, 160));
        if (!maybeAutoDetectDramaSourceLanguage(text, isFinal)) {
            queueTranslation(translationSourceText());
            scheduleLectureCommitIfNeeded(isFinal);
        }
    }
    // Comes last because readiness is judged from the transcript fields and advance times that
    // both branches above have just updated.
    evaluateQuestionPipeline(isFinal);
}

// A ranged recogniser sends pieces placed on a time line, not the whole text. Final pieces go into
// a list, while the live piece has a single slot that each partial overwrites. The stable,
// volatile and shown texts are then rebuilt from these two stores, so the incoming text alone is
// not what gets displayed or judged.
void AppViewModel::handleRangedTranscript(const QString& text, const SpeechTranscriptUpdate& update)
{
    const QString previousDisplayed = m_transcript;
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // A result without a start time is placed by the final segments already held, and one without
    // a duration gets length 0.
    const double start = update.rangeStartSeconds
        ? *update.rangeStartSeconds
        : TranscriptStabilisation::inferredSegmentStart(pipeline.analyzerFinalSegments);
    const TranscriptSegment segment{start, update.rangeDurationSeconds.value_or(0), text};
    if (update.isFinal) {
        upsertFinalAnalyzerSegment(segment);
        // The live slot is emptied once its words are final; otherwise currentAnalyzerTranscript
        // would join the live wording on again behind the final one.
        pipeline.analyzerVolatileSegment.reset();
    } else {
        pipeline.analyzerVolatileSegment = segment;
    }

    setStableTranscriptText(finalizedAnalyzerTranscript());
    setVolatileTranscriptText(pipeline.analyzerVolatileSegment ? pipeline.analyzerVolatileSegment->text : QString());
    updateCommittedModelTranscript(m_stableTranscriptText);
    const QString combined = currentAnalyzerTranscript();
    // When the joined segments come out empty, the raw text is shown instead. The calls that
    // follow therefore read m_transcript, not the parameter.
    setTranscript(combined.isEmpty() ? text : combined);
    updateTranscriptAdvanceAt(previousDisplayed, m_transcript);
    setRuntimeStatusText(transcribingStatusText(update.isFinal));
    debugLog(kTranscript, QStringLiteral("ranged applied final=") + boolText(update.isFinal) + QStringLiteral(" stable=")
                              + excerpt(m_stableTranscriptText, 120) + QStringLiteral(" volatile=")
                              + excerpt(m_volatileTranscriptText, 120) + QStringLiteral(" combined=")
                              + excerpt(m_transcript, 160) + QStringLiteral(" finalSegments=")
                              + QString::number(pipeline.analyzerFinalSegments.size()));
    if (!maybeAutoDetectDramaSourceLanguage(m_transcript, update.isFinal)) {
        queueTranslation(translationSourceText());
        scheduleLectureCommitIfNeeded(update.isFinal);
    }
    evaluateQuestionPipeline(update.isFinal);
}

void AppViewModel::endTextOfStoppedRecogniser(bool liveTextIsTurn)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // The flag is raised in every mode, while the promotion of the live segment below is for
    // lecture alone.
    pipeline.awaitsRestartedRecogniserText = true;
    if (m_preferences.mode != AppMode::lecture)
        return;
    // The old analyzer's live stretch is final now: the restarted one's
    // segments follow it on the same time line instead of replacing it.
    if (pipeline.analyzerVolatileSegment) {
        // The slot is emptied in the same expression that passes its segment on, so the words are
        // not held as both final and live. The temporary lives until the call returns, which keeps
        // the reference valid.
        upsertFinalAnalyzerSegment(*std::exchange(pipeline.analyzerVolatileSegment, std::nullopt));
        setStableTranscriptText(finalizedAnalyzerTranscript());
        setVolatileTranscriptText(QString());
        updateCommittedModelTranscript(m_stableTranscriptText);
    }
    // The sentence still live becomes its own turn, whatever the new recogniser says first.
    if (liveTextIsTurn)
        commitLectureLiveText();
}

void AppViewModel::beginTextOfRestartedRecogniser(SpeechTranscriptDeliveryStyle style)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    if (style == SpeechTranscriptDeliveryStyle::rangedVolatile) {
        // Live lecture text left by a restart while paused is committed first.
        commitLectureLiveText();
        // The segments go on along the same time line, and the committed
        // boundary with them, unless it was a cumulative recogniser's text.
        QString& committed = pipeline.lastCommittedTranscriptText;
        // The committed boundary is meaningful only as a prefix of the final transcript. If the
        // segments do not begin with it, it belongs to other text and is cleared; an empty
        // boundary passes the test and stays empty.
        if (m_preferences.mode == AppMode::lecture && !trimmed(finalizedAnalyzerTranscript()).startsWith(committed))
            committed.clear();
        return;
    }
    // A cumulative recogniser starts over: nothing of the old text is stable
    // or committed in the new one, however long its first text is.
    commitLectureTextBeforeReset();
    // The old text is handed over before the fields below are cleared. This method does not set
    // m_transcript itself, so the old words are still there for this call to read.
    keepDramaTextLeavingTranscript(m_transcript);
    if (m_preferences.mode == AppMode::drama && !pipeline.lastCommittedTranscriptText.isEmpty())
        pipeline.feedBoundaryTextEnded = true;
    // With this empty, the first text of the new recogniser is compared with nothing rather than
    // with the end of the old recogniser's text.
    pipeline.lastCumulativeTranscriptText.clear();
    pipeline.committedModelTranscriptText.clear();
    setStableTranscriptText(QString());
    setVolatileTranscriptText(QString());
}

void AppViewModel::updateCommittedModelTranscript(const QString& stableText)
{
    // The time stamps move only for a non-empty text that differs after trimming. A recogniser
    // repeating the same stable words therefore does not restart the pause that transcriptStillFor
    // measures. Both the clock time and the decoded audio position are noted, since stillSince
    // takes the two together.
    const QString t = trimmed(stableText);
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    if (t.isEmpty() || t == pipeline.committedModelTranscriptText)
        return;
    pipeline.committedModelTranscriptText = t;
    m_state.timing.lastStableAdvanceAt = scheduler().monotonicNow();
    m_state.timing.lastStableAdvanceAudio = decodedAudioSeconds();
}

void AppViewModel::updateTranscriptAdvanceAt(const QString& previous, const QString& current)
{
    // The same rule for the shown text: going from "abc" to "abc " is no progress, and neither is
    // the text becoming empty, so the silence measured so far goes on counting.
    const QString c = trimmed(current);
    if (c.isEmpty() || c == trimmed(previous))
        return;
    m_state.timing.lastTranscriptAdvanceAt = scheduler().monotonicNow();
    m_state.timing.lastTranscriptAdvanceAudio = decodedAudioSeconds();
}

void AppViewModel::upsertFinalAnalyzerSegment(const TranscriptSegment& segment)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // Adding a final segment can push old ones out of the list. Those come back here, and without
    // any there is nothing to keep or rebase.
    const std::vector<TranscriptSegment> dropped =
        TranscriptStabilisation::upsertFinalSegment(pipeline.analyzerFinalSegments, segment);
    if (dropped.empty())
        return;
    keepDramaTextLeavingTranscript(TranscriptStabilisation::finalizedTranscript(dropped));
    // The boundaries were taken on the text before the window moved: they
    // keep their place on the time line, or an answered question would read
    // as new once its beginning has fallen out.
    const auto rebase = [&dropped](QString& boundary) {
        boundary = TranscriptStabilisation::boundaryAfterDroppingSegments(boundary, dropped);
    };
    // Every stored transcript boundary that is compared with the segment text has to move
    // together; a boundary field added to the pipeline needs a line here as well.
    // committedModelTranscriptText is not among them because the callers rebuild it from the
    // shortened list straight afterwards.
    rebase(pipeline.consumedQuestionTranscriptText);
    rebase(pipeline.answeredCommittedTranscriptText);
    if (pipeline.activeAnswerBoundary)
        rebase(pipeline.activeAnswerBoundary->transcript);
    if (pipeline.closedQuestionBoundary)
        rebase(pipeline.closedQuestionBoundary->transcript);
    if (pipeline.pendingAnswerFinalizationBoundary)
        rebase(pipeline.pendingAnswerFinalizationBoundary->transcript);
    if (pipeline.recordedQuestion)
        rebase(pipeline.recordedQuestion->transcript);
}

QString AppViewModel::finalizedAnalyzerTranscript() const
{
    return TranscriptStabilisation::finalizedTranscript(m_state.transcriptPipeline.analyzerFinalSegments);
}

QString AppViewModel::currentAnalyzerTranscript() const
{
    const auto& volatileSegment = m_state.transcriptPipeline.analyzerVolatileSegment;
    // Final text comes first and the live piece last, matching their order in time. Without a live
    // piece an empty string takes its place.
    return TranscriptStabilisation::normalizedTranscript(
        {finalizedAnalyzerTranscript(), volatileSegment ? volatileSegment->text : QString()});
}

QString AppViewModel::translationSourceText() const
{
    // What is worth translating differs by mode: the lecture text still live, only the question
    // being asked in pre and interview, and the whole shown transcript in drama. With no question
    // candidate the result is empty, so speech around a question is not handed on for translation.
    switch (m_preferences.mode) {
    case AppMode::lecture:
        return currentLectureLiveSourceText();
    case AppMode::pre:
    case AppMode::interview: {
        const auto candidate = currentAnswerQuestionCandidate();
        return candidate ? candidate->text : QString();
    }
    case AppMode::drama:
        return trimmed(m_transcript);
    }
    return {};
}

// --- Readiness ---

void AppViewModel::evaluateQuestionPipeline(bool isFinal)
{
    // Runs after each transcript update and again when a waiting question is taken up. It ends in
    // one of three ways: no candidate, so any scheduled check is cancelled; a ready candidate,
    // which goes to triggerLowLatencyAnswer; or an unready one, which is looked at again after a
    // pause.
    const AppMode mode = m_preferences.mode;
    if (!showsAnswerPanel(mode)) {
        setShortAnswer(QString());
        setFormalAnswer(QString());
        setChineseHint(QString());
        setAnswerStatusText(translationOnlyModeDescription(mode));
        return;
    }
    // Words said before a pause and recognised during it are judged at the
    // resume, a final among them as one.
    if (sessionWorkWaitsForResume()) {
        // Or-ed in rather than assigned: a partial result that arrives later during the pause must
        // not erase the fact that a final one was heard.
        m_state.sessionTasks.finalHeardWhilePaused |= isFinal;
        return;
    }
    // Done before the candidate is judged, because triggerLowLatencyAnswer relies on
    // closedQuestionBoundary to tell a second question from the first one still growing.
    closeAnsweredQuestion(isFinal);
    const std::optional<AnswerQuestionCandidate> candidate = currentAnswerQuestionCandidate();
    if (!candidate) {
        if (!m_isAnswerStreaming)
            setAnswerStatusText(QStringLiteral("等待问题成型"));
        // The check scheduled earlier belongs to a candidate that is gone. While an answer is
        // streaming its own status line is left in place.
        m_state.sessionTasks.questionReadinessTask.cancel();
        recheckQuestionWhenTaggerIsWarm();
        return;
    }
    // A question a pause cut off is judged by what asked it, once.
    bool judgedAsFinal = isFinal;
    // The entry is taken out even when the text differs, so it cannot lend its final status to a
    // later question. Only an equal question that was first asked by a final result is judged as
    // final again.
    if (auto interrupted = std::exchange(m_state.transcriptPipeline.interruptedQuestion, std::nullopt))
        judgedAsFinal |= interrupted->first == normalizedQuestionCandidate(candidate->text)
                         && interrupted->second == QuestionReadinessTrigger::final;
    if (const auto trigger = readinessTrigger(*candidate, judgedAsFinal)) {
        // The waiting mark has to be set after this call, since startStreamingAnswer clears it.
        // Take "Q1? Q2" with a candidate whose boundary is "Q1?": the boundary is shorter than the
        // snapshot, so Q2 is marked as waiting. If the boundary reaches the end of the snapshot,
        // nothing is left to wait for.
        triggerLowLatencyAnswer(*candidate, *trigger);
        // More was heard after this question: it is read once the answer is complete.
        if (m_isAnswerStreaming && trimmed(candidate->consumeTranscriptBoundary) != trimmed(candidate->transcriptSnapshot))
            m_state.transcriptPipeline.questionWaitingForAnswer =
                isFinal ? QuestionReadinessTrigger::final : QuestionReadinessTrigger::punctuation;
        return;
    }
    // Silence brings no transcript update, so without this scheduled check a question that ends in
    // a pause would stay unanswered until more words arrive.
    schedulePauseBasedReadinessCheck(*candidate);
    recheckQuestionWhenTaggerIsWarm();
}

void AppViewModel::closeAnsweredQuestion(bool isFinal)
{
    // The utterance that held the answered question has ended, or the
    // question ended with its sentence mark and speech goes on after it:
    // what follows is another question, never the same one growing.
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const std::optional<AnswerConsumptionBoundary>& active = pipeline.activeAnswerBoundary;
    if (!active || active->transcript.isEmpty())
        return;
    // A partial result can close the question only if its text ends strongly by hasStrongBoundary;
    // a final result closes it either way.
    if (!isFinal && !QuestionReadiness::hasStrongBoundary(pipeline.activeAnswerQuestionText))
        return;
    // The boundary must still be the beginning of the stable or the shown text. If neither starts
    // with it, the recogniser has rewritten those words and the boundary no longer separates old
    // from new.
    if (!pipeline.committedModelTranscriptText.startsWith(active->transcript)
        && !trimmed(m_transcript).startsWith(active->transcript))
        return;
    if (pipeline.closedQuestionBoundary && pipeline.closedQuestionBoundary->transcript == active->transcript)
        return;
    pipeline.closedQuestionBoundary = active;
    debugLog(kAnswer, QStringLiteral("question closed boundary=") + excerpt(active->transcript, 120));
}

std::optional<AnswerQuestionCandidate> AppViewModel::currentAnswerQuestionCandidate() const
{
    // Candidates are picked with the non-final readiness test. Whether the current update was
    // final is applied afterwards by evaluateQuestionPipeline, so this lookup gives a pause check
    // and a translation request the same view of the question.
    return currentAnswerQuestionCandidate(
        [this](const AnswerQuestionCandidate& candidate) { return readinessTrigger(candidate, false).has_value(); });
}

std::optional<QuestionReadinessTrigger> AppViewModel::readinessTrigger(const AnswerQuestionCandidate& candidate,
                                                                       bool isFinal) const
{
    // Nothing is cached: the time the text has stood still is measured on each call, so the same
    // candidate can be unready now and ready a moment later without a new word.
    return QuestionReadiness::trigger(candidate.text, candidate.source, isFinal, transcriptStillFor(candidate),
                                      lexicalTagger(), candidate.endGuessed);
}

MonotonicTime AppViewModel::transcriptStillFor(const AnswerQuestionCandidate& candidate) const
{
    // Past a guessed sentence end the speaker may be talking on: only
    // silence in what is shown counts as the pause.
    const SessionTiming& timing = m_state.timing;
    // Suppose stable text last advanced at 10 s and the shown text at 12 s. A committed question
    // with a certain end is measured from 10 s, so live words after it do not hold it back. With a
    // guessed end, or from another source, it is measured from 12 s.
    if (candidate.source == AnswerQuestionCandidateSource::committed && !candidate.endGuessed)
        return stillSince(timing.lastStableAdvanceAt, timing.lastStableAdvanceAudio);
    // The later advance of the two, and where decoding stood then.
    return stillSince(std::max(timing.lastTranscriptAdvanceAt, timing.lastStableAdvanceAt),
                      std::max(timing.lastTranscriptAdvanceAudio, timing.lastStableAdvanceAudio));
}

Scheduler::Duration AppViewModel::pauseCheckDelay(const AnswerQuestionCandidate& candidate) const
{
    return QuestionReadiness::pauseCheckDelay(candidate.source, transcriptStillFor(candidate));
}

void AppViewModel::schedulePauseBasedReadinessCheck(const AnswerQuestionCandidate& candidate)
{
    // Restarting the task means one check is in force at a time; the callback tests the token it
    // was given before doing anything. The candidate is captured by value because the caller's
    // object may be gone when the delay is over.
    const CancelToken token = m_state.sessionTasks.questionReadinessTask.restart();
    scheduler().after(pauseCheckDelay(candidate), this, [this, token, candidate] {
        if (!token.isCancelled())
            runPauseReadinessCheck(candidate);
    });
}

void AppViewModel::runPauseReadinessCheck(const AnswerQuestionCandidate& candidate)
{
    // The transcript moved on: its own update has evaluated it already.
    const std::optional<AnswerQuestionCandidate> current = currentAnswerQuestionCandidate();
    if (!current || current->text != candidate.text)
        return;
    // Judged as non-final, since no new result has arrived: what may have changed since the last
    // look is the length of the silence.
    if (const auto trigger = readinessTrigger(*current, false)) {
        triggerLowLatencyAnswer(*current, *trigger);
        return;
    }
    // If the pause is still too short, the check schedules itself again with a delay worked out
    // from the silence so far. This repeats through the scheduler until the question is ready,
    // changes, or no longer awaits a pause.
    if (QuestionReadiness::awaitsPause(current->text, current->source, transcriptStillFor(*current)))
        schedulePauseBasedReadinessCheck(*current);
    recheckQuestionWhenTaggerIsWarm();
}

void AppViewModel::triggerLowLatencyAnswer(const AnswerQuestionCandidate& candidate, QuestionReadinessTrigger trigger)
{
    // The tests below run from "nothing new" to "new question", and their order matters. The same
    // or a growing question is absorbed, a reheard or rewritten one is matched to its earlier
    // turn, and a question after a closed one waits. Only what is left may restart the answer or
    // start a fresh one.
    const QString q = normalizedQuestionCandidate(candidate.text);
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const QString active = pipeline.activeAnswerQuestionText;
    // Counted after normalisation: a question of 7 characters is dropped here, one of 8 goes on.
    if (characterCount(q) < 8)
        return;
    if (q == active) {
        absorbOngoingQuestionProgress(candidate);
        return;
    }
    // Applies only while the answer is running. Once it is complete, a longer form of the question
    // passes on to the tests below, which can restart the answer.
    if (m_isAnswerStreaming && QuestionReadiness::continuesAnswer(active, q)) {
        absorbOngoingQuestionProgress(candidate);
        debugLog(kAnswer, QStringLiteral("continue current answer question=") + excerpt(q, 140));
        return;
    }
    if (isReheardAnsweredQuestion(candidate, q)) {
        keepAnswerForReheardQuestion(candidate, q, trigger);
        return;
    }
    if (revisedAnsweredQuestionStart(candidate.transcriptSnapshot)) {
        // Answered in words the recogniser has since rewritten (its final
        // result came after a pause): the same turn, asked in its final words.
        debugLog(kAnswer, QStringLiteral("answered question rewritten old=") + excerpt(active, 120)
                              + QStringLiteral(" new=") + excerpt(q, 140));
        // Cancelled before the new start, because startStreamingAnswer would otherwise flush a
        // pending question whose wording has drifted too far, and the same question would be
        // recorded in its old words too.
        cancelPendingAnswerFinalization();
        reopenRevisedRecordedQuestion(candidate.transcriptSnapshot, q);
        m_state.sessionTasks.answerStreamTask.cancel();
        setIsAnswerStreaming(false);
        startStreamingAnswer(candidate, trigger);
        return;
    }
    if (m_isAnswerStreaming && pipeline.closedQuestionBoundary) {
        // The running answer's question has ended: this one is another
        // question, asked on its own once that answer is complete.
        if (!pipeline.questionWaitingForAnswer)
            debugLog(kAnswer, QStringLiteral("question waits for the running answer question=") + excerpt(q, 140));
        // Only the trigger is kept, not the question: when the answer ends, the question is read
        // anew from the transcript, with any words added since. A later trigger replaces an
        // earlier one.
        pipeline.questionWaitingForAnswer = trigger;
        return;
    }
    if (QuestionReadiness::restartsAnswer(active, q)) {
        debugLog(kAnswer, QStringLiteral("restart answer trigger=") + rawValue(trigger) + QStringLiteral(" old=")
                              + excerpt(active, 120) + QStringLiteral(" new=") + excerpt(q, 140));
        m_state.sessionTasks.answerStreamTask.cancel();
        setIsAnswerStreaming(false);
        startStreamingAnswer(candidate, trigger);
        return;
    }
    // Stops a question already sent from being sent twice when the active text no longer shows it.
    // interruptAnswerForPause clears this text for exactly that reason, or the interrupted
    // question would be turned away here after the resume.
    if (pipeline.lastStartedAnswerQuestionText == q)
        return;
    startStreamingAnswer(candidate, trigger);
}

// --- Streaming ---

void AppViewModel::startStreamingAnswer(const AnswerQuestionCandidate& candidate, QuestionReadinessTrigger trigger)
{
    const QString question = normalizedQuestionCandidate(candidate.text);
    if (question.isEmpty())
        return;
    // Both halves are trimmed here because later checks test them as prefixes of trimmed
    // transcript text, where a stray leading space would make the match fail.
    const AnswerConsumptionBoundary boundary{trimmed(candidate.consumeTranscriptBoundary),
                                             trimmed(candidate.consumeTranslationBoundary)};
    startStreamingAnswer(question, shownTranslationOfQuestion(candidate), trigger, boundary);
}

void AppViewModel::startStreamingAnswer(const QString& question, const QString& questionTranslation,
                                        QuestionReadinessTrigger trigger,
                                        const std::optional<AnswerConsumptionBoundary>& boundary)
{
    // Must come first. If the pending answer belongs to another question, it is recorded now,
    // while m_currentConversationTurn still holds its turn. Recording also resets
    // activeAnswerBoundary, so it would wipe the new boundary if it ran after the assignment
    // below.
    resolvePendingAnswerFinalizationBeforeStarting(question);
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    pipeline.recordedQuestion.reset();
    const AppMode mode = m_preferences.mode;
    pipeline.activeAnswerBoundary = boundary;
    pipeline.lastStartedAnswerQuestionText = question;
    pipeline.activeAnswerQuestionText = question;
    pipeline.questionWaitingForAnswer.reset();
    // A change of answer length is not a new reason for the question being ready. The first
    // trigger is kept, so that a pause during the regenerated answer still remembers a question
    // that was asked by a final result.
    if (trigger != QuestionReadinessTrigger::answerLengthChanged)
        pipeline.activeAnswerTrigger = trigger;
    // Ready by the final result or by a pause: the question has ended already.
    if (boundary && !boundary->transcript.isEmpty()
        && (trigger == QuestionReadinessTrigger::final || trigger == QuestionReadinessTrigger::pause))
        pipeline.closedQuestionBoundary = boundary;
    setAnswerSourceQuestionText(question);

    m_state.timing.answerStreamStartedAt = scheduler().monotonicNow();
    setAnswerStatusText(QStringLiteral("正在生成") + currentSourceLanguage().displayName() + QStringLiteral("回答"));
    setIsAnswerStreaming(true);
    setRuntimeState(SessionRuntimeState::answering, mode);
    setShortAnswer(QString());
    setAnswerTranslation(QString());
    setFormalAnswer(QString());
    setChineseHint(QString());
    setErrorText(std::nullopt);
    setAnswerFailureText(std::nullopt);
    setRuntimeStatusText(QStringLiteral("问题已成型，正在生成回答"));

    ConversationTurn turn;
    // The same question keeps its id and creation time. The history replaces turns by id, so a
    // regenerated answer overwrites the earlier one instead of adding a second entry.
    if (m_currentConversationTurn && m_currentConversationTurn->question == question) {
        turn.id = m_currentConversationTurn->id;
        turn.createdAt = m_currentConversationTurn->createdAt;
    } else {
        turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    }
    turn.question = question;
    turn.translation = trimmed(questionTranslation);
    turn.languages = currentTranslationPair();
    setCurrentConversationTurn(turn);
    if (turn.translation.isEmpty())
        requestQuestionTurnTranslation(turn);
    debugLog(kAnswer, QStringLiteral("start streaming trigger=") + rawValue(trigger) + QStringLiteral(" source=")
                          + (boundary ? QStringLiteral("captured-boundary") : QStringLiteral("existing-boundary"))
                          + QStringLiteral(" question=") + excerpt(question, 160));

    std::shared_ptr<LLMProvider> client = currentLLMProviderClient();
    const QString providerName = displayName(client->kind());
    LLMQuestionRequest request;
    request.mode = mode;
    request.currentQuestion = question;
    request.preparedContextSummary = currentPreparedSummary();
    request.answerLength = m_preferences.answerLength;
    // Read after the flush at the top, so a previous answer that was recorded there is already
    // part of the context. The turn being started is not in the history yet.
    request.recentTurns = recentConversationTurns(recentTurnLimit);

    // The new generation makes events of an older stream stale even if its provider goes on
    // sending after cancellation.
    const quint64 stream = m_state.answerStreams.streamGeneration.next();
    m_state.answerStreams.streamTurnID = turn.id;
    const CancelToken token = m_state.sessionTasks.answerStreamTask.restart();
    runAnswerStream(std::move(client), std::move(request), question, providerName, stream, token);
}

// All parameters are taken by value: the coroutine outlives the call that starts it, and
// references to the caller's locals would dangle after the first suspension. The returned task is
// not awaited, so failures have to be handled inside.
QCoro::Task<> AppViewModel::runAnswerStream(std::shared_ptr<LLMProvider> client, LLMQuestionRequest request,
                                            QString question, QString providerName, quint64 stream, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    // Only the newest stream, while not cancelled, may touch the answer.
    const auto isCurrent = [self, stream, token] {
        // The pointer is tested first: it turns null when the view model is destroyed, and the
        // member access behind it would then be invalid.
        return self && !token.isCancelled() && self->m_state.answerStreams.streamGeneration.isCurrent(stream);
    };
    // The handler does not suspend, so an event is fully applied before control goes back to the
    // provider and deltas are appended in the order they are delivered.
    LLMProvider::EventHandler onEvent = [isCurrent, self, question, providerName](LLMAnswerStreamEvent event) -> QCoro::Task<> {
        if (isCurrent())
            self->handleAnswerStreamEvent(event, question, providerName);
        co_return;
    };
    try {
        // Started in a statement of its own: no temporary of the call lives
        // across the suspension, which this compiler may destroy twice when
        // the stream throws.
        QCoro::Task<> streaming = client->streamAnswer(std::move(request), std::move(onEvent), token);
        co_await std::move(streaming);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // An error from a replaced or cancelled stream is only logged. Shown as a failure, it
        // would put an error over the answer that has taken its place.
        if (!isCurrent() || AccountFailures::isCancellation(error)) {
            debugLog(kAnswer, QStringLiteral("stream cancelled question=") + excerpt(question, 140));
            co_return;
        }
        handleAnswerStreamFailure(error, question);
    }
}

void AppViewModel::resolvePendingAnswerFinalizationBeforeStarting(const QString& question)
{
    // Decides what becomes of an answer still waiting to be recorded. If the new question is the
    // same one further along, the recording is cancelled and the new turn takes over; if it is a
    // different one, the old turn is recorded at once rather than after the delay.
    const QString old = normalizedQuestionCandidate(m_state.transcriptPipeline.pendingAnswerFinalizationQuestionText);
    if (old.isEmpty()) {
        cancelPendingAnswerFinalization();
        return;
    }
    const QString next = normalizedQuestionCandidate(question);
    if (next.isEmpty())
        return;
    if (QuestionReadiness::shareSameProgression(old, next)) {
        debugLog(kAnswer, QStringLiteral("cancel pending finalization old=") + excerpt(old, 120) + QStringLiteral(" new=")
                              + excerpt(next, 140));
        cancelPendingAnswerFinalization();
        return;
    }
    debugLog(kAnswer, QStringLiteral("flush pending finalization old=") + excerpt(old, 120) + QStringLiteral(" before new=")
                          + excerpt(next, 140));
    // No expected question is passed, so whatever is pending is taken without a match test. It can
    // still be skipped there as incomplete or growing.
    finalizePendingAnswerFinalizationIfNeeded(std::nullopt);
}

void AppViewModel::handleAnswerStreamEvent(const LLMAnswerStreamEvent& event, const QString& question,
                                           const QString& providerName)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // A second gate behind the generation test: events are applied only while their question is
    // still the active one.
    if (pipeline.activeAnswerQuestionText != question)
        return;
    switch (event.kind) {
    case LLMAnswerStreamEvent::Kind::started:
        setAnswerStatusText(providerName + QStringLiteral(" 已连接，等待首个 token"));
        debugLog(kAnswer, QStringLiteral("stream started question=") + excerpt(question, 140));
        return;
    case LLMAnswerStreamEvent::Kind::delta:
        setShortAnswer(m_shortAnswer + event.text);
        setIsAnswerStreaming(true);
        syncCurrentConversationTurnAnswer();
        queueAnswerTranslation(m_shortAnswer);
        // Rewritten with each delta, so the figure ends up as the time from the start to the last
        // delta, not to the first.
        if (const auto& startedAt = m_state.timing.answerStreamStartedAt)
            setLatencyText(formatLatency(secondsSince(*startedAt)));
        setAnswerStatusText(QStringLiteral("正在流式生成回答"));
        debugLog(kAnswer, QStringLiteral("delta size=") + QString::number(characterCount(event.text))
                              + QStringLiteral(" current=") + excerpt(m_shortAnswer, 140));
        return;
    case LLMAnswerStreamEvent::Kind::completed: {
        // Deltas are appended, but this replaces the answer, so the completed event has to carry
        // the whole text and not just its last piece.
        setShortAnswer(trimmed(event.text));
        setIsAnswerStreaming(false);
        syncCurrentConversationTurnAnswer();
        queueAnswerTranslation(m_shortAnswer, true);
        setAnswerStatusText(QStringLiteral("回答已就绪"));
        setRuntimeStatusText(QStringLiteral("本地翻译与回答已更新"));
        setRuntimeState(SessionRuntimeState::listening, m_preferences.mode);
        // The wording of the current turn is preferred to the one the stream was started with.
        // Both remembered texts are set to it, so hearing the same words again counts as the same
        // question.
        const QString answered = m_currentConversationTurn ? trimmed(m_currentConversationTurn->question) : question;
        pipeline.activeAnswerQuestionText = answered;
        pipeline.lastStartedAnswerQuestionText = answered;
        setAnswerSourceQuestionText(answered);
        // The question is not consumed yet: its boundary travels with the pending finalisation and
        // takes effect only when the turn is recorded.
        schedulePendingAnswerFinalization(answered, pipeline.activeAnswerBoundary);
        debugLog(kAnswer, QStringLiteral("completed question=") + excerpt(question, 140) + QStringLiteral(" answer=")
                              + excerpt(m_shortAnswer, 160));
        askQuestionWaitingForAnswer();
        return;
    }
    }
}

void AppViewModel::askQuestionWaitingForAnswer()
{
    // Taken out at once, so a waiting question is evaluated a single time for each mark.
    const auto waiting = std::exchange(m_state.transcriptPipeline.questionWaitingForAnswer, std::nullopt);
    if (!waiting)
        return;
    // On a later turn: the stream that ended is still delivering its end.
    scheduler().later(this, [this, waiting] {
        // The conditions are tested when the callback runs, because the session may have stopped,
        // paused or begun another answer since it was queued.
        if (m_isSessionRunning && !m_isSessionPaused && !m_isAnswerStreaming)
            evaluateQuestionPipeline(*waiting == QuestionReadinessTrigger::final);
    });
}

void AppViewModel::handleAnswerStreamFailure(const std::exception& error, const QString& question)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    if (pipeline.activeAnswerQuestionText != question)
        return;
    const AppMode mode = m_preferences.mode;
    setIsAnswerStreaming(false);
    // Without a boundary and without a scheduled finalisation, the failed answer does not consume
    // its question. The active question text stays, though, so hearing the same words again does
    // not send them a second time.
    pipeline.activeAnswerBoundary.reset();
    setAnswerStatusText(QStringLiteral("回答生成失败"));
    setShortAnswer(trimmed(m_shortAnswer));
    syncCurrentConversationTurnAnswer();
    const QString description = AccountFailures::userMessage(error);
    setErrorText(description);
    // The status line changes with the next words heard; this stays by the
    // cut answer, which would otherwise pass for a whole one.
    setAnswerFailureText(description.isEmpty() ? QStringLiteral("回答生成失败")
                                               : QStringLiteral("回答生成失败：") + description);
    setRuntimeState(SessionRuntimeState::error, mode);
    debugLog(kAnswer, QStringLiteral("failed question=") + excerpt(question, 140) + QStringLiteral(" error=") + description
                          + QStringLiteral(" cause=") + AccountFailures::errorDescription(error));
    askQuestionWaitingForAnswer();
    reportFault(QStringLiteral("answer-stream"), QStringLiteral("回答生成失败"), QStringLiteral("流式回答生成过程中发生失败。"),
                FaultReportSeverity::error,
                {{QStringLiteral("mode"), rawValue(mode)},
                 {QStringLiteral("question_length"), QString::number(characterCount(question))},
                 {QStringLiteral("error"), description}});
}

void AppViewModel::syncCurrentConversationTurnAnswer()
{
    if (!m_currentConversationTurn)
        return;
    // Only the copy in the turn is trimmed. m_shortAnswer keeps its trailing space while
    // streaming, or "Hello " followed by "world" would run together.
    const QString answer = trimmed(m_shortAnswer);
    updateCurrentConversationTurn([&answer](std::optional<ConversationTurn>& turn) { turn->shortAnswer = answer; });
}

QString AppViewModel::formatLatency(double seconds)
{
    // Cut off, not rounded: 1.2347 seconds gives "1234 ms".
    return QString::number(qint64(std::trunc(seconds * 1000))) + QStringLiteral(" ms");
}

std::vector<ConversationTurn> AppViewModel::recentConversationTurns(int limit) const
{
    std::vector<ConversationTurn> turns;
    if (limit <= 0)
        return turns;
    // Walks back from the newest turn, passes over those with neither question nor answer, and
    // restores the time order at the end. With A, B, C, D, E, a limit of 3 and D blank, it
    // collects E, C, B and returns B, C, E.
    for (auto it = m_history.rbegin(); it != m_history.rend() && int(turns.size()) < limit; ++it)
        if (!trimmed(it->question).isEmpty() || !trimmed(it->shortAnswer).isEmpty())
            turns.push_back(*it);
    std::reverse(turns.begin(), turns.end());
    return turns;
}

QString AppViewModel::currentPreparedSummary() const
{
    // Without a finished preparation the summary is empty, even if a prepared session exists for
    // the mode.
    if (!isCurrentModePreparationReady())
        return {};
    const std::optional<PreparedSession> session = activePreparedSession(m_preferences.mode);
    return session ? session->preparedDigest : QString();
}

void AppViewModel::selectAnswerLength(AnswerLength length)
{
    if (m_preferences.answerLength == length)
        return;
    // Stored before the refresh, because the restarted answer reads its length from the
    // preferences. Choosing the length already set returns above and leaves a running answer
    // alone.
    updatePreferences([length](AppPreferences& preferences) { preferences.answerLength = length; });
    refreshCurrentAnswerForLengthChangeIfNeeded();
}

void AppViewModel::refreshCurrentAnswerForLengthChangeIfNeeded()
{
    const AppMode mode = m_preferences.mode;
    if (!showsAnswerPanel(mode) || !m_isSessionRunning || m_isSessionPaused)
        return;
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // The current turn is the first choice; once it has been recorded and cleared, the last active
    // question text stands in for it.
    const QString turnQuestion = m_currentConversationTurn ? trimmed(m_currentConversationTurn->question) : QString();
    const QString question = turnQuestion.isEmpty() ? trimmed(pipeline.activeAnswerQuestionText) : turnQuestion;
    if (question.isEmpty())
        return;
    m_state.sessionTasks.answerStreamTask.cancel();
    setIsAnswerStreaming(false);
    debugLog(kAnswer, QStringLiteral("restart due to length change length=") + rawValue(m_preferences.answerLength)
                          + QStringLiteral(" question=") + excerpt(question, 140));
    const QString translation =
        m_currentConversationTurn ? trimmed(m_currentConversationTurn->translation) : currentQuestionDisplayTranslationText();
    // The answer it replaces had not consumed its question yet: the new one
    // carries that boundary on, or the next question would be read together
    // with this one.
    std::optional<AnswerConsumptionBoundary> carried = pipeline.activeAnswerBoundary;
    // Copied before the restart, since startStreamingAnswer clears the pending boundary on its
    // way. It is used only if the pending question is the same one, so the boundary of another
    // question is not carried over.
    if (!carried && QuestionReadiness::shareSameProgression(pipeline.pendingAnswerFinalizationQuestionText, question))
        carried = pipeline.pendingAnswerFinalizationBoundary;
    startStreamingAnswer(question, translation, QuestionReadinessTrigger::answerLengthChanged, carried);
}

void AppViewModel::interruptAnswerForPause()
{
    SessionTasks& tasks = m_state.sessionTasks;
    // Both tasks are stopped even when nothing is streaming, so a scheduled pause check does not
    // start an answer during the pause.
    tasks.answerStreamTask.cancel();
    tasks.questionReadinessTask.cancel();
    if (!m_isAnswerStreaming)
        return;
    // The unfinished answer consumes nothing; after resuming the question is asked anew.
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    debugLog(kAnswer, QStringLiteral("answer interrupted by pause question=") + excerpt(pipeline.activeAnswerQuestionText, 140));
    if (pipeline.lastStartedAnswerQuestionText == pipeline.activeAnswerQuestionText)
        pipeline.lastStartedAnswerQuestionText.clear();
    // The question and its trigger are saved before the active text is cleared below. The current
    // turn is left alone, so asking the same question after the resume takes up its id again.
    pipeline.interruptedQuestion.emplace(pipeline.activeAnswerQuestionText, pipeline.activeAnswerTrigger);
    pipeline.activeAnswerQuestionText.clear();
    pipeline.activeAnswerBoundary.reset();
    pipeline.closedQuestionBoundary.reset();
    pipeline.questionWaitingForAnswer.reset();
    setIsAnswerStreaming(false);
}

double AppViewModel::secondsSince(MonotonicTime reference) const
{
    return std::chrono::duration<double>(scheduler().monotonicNow() - reference).count();
}

// --- Finalisation ---

void AppViewModel::schedulePendingAnswerFinalization(const QString& question,
                                                     const std::optional<AnswerConsumptionBoundary>& boundary)
{
    const QString n = normalizedQuestionCandidate(question);
    // Comes before the new values are stored, because it clears the very fields set below. With an
    // empty question this leaves nothing pending.
    cancelPendingAnswerFinalization();
    if (n.isEmpty())
        return;
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    pipeline.pendingAnswerFinalizationQuestionText = n;
    pipeline.pendingAnswerFinalizationBoundary = boundary;
    debugLog(kAnswer, QStringLiteral("schedule finalization question=") + excerpt(n, 140));
    const CancelToken token = m_state.sessionTasks.pendingAnswerFinalizationTask.restart();
    // The callback carries the question it was scheduled for, which lets the finalisation tell
    // whether that one is still pending.
    scheduler().after(answerFinalizationDelay, this, [this, token, n] {
        if (!token.isCancelled())
            finalizePendingAnswerFinalizationIfNeeded(n);
    });
}

void AppViewModel::cancelPendingAnswerFinalization()
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // The timer, the question text and the boundary form one unit. A text left behind without its
    // timer would still be flushed when the next answer starts.
    m_state.sessionTasks.pendingAnswerFinalizationTask.reset();
    pipeline.pendingAnswerFinalizationQuestionText.clear();
    pipeline.pendingAnswerFinalizationBoundary.reset();
}

void AppViewModel::finalizePendingAnswerFinalizationIfNeeded(const std::optional<QString>& expectedQuestion)
{
    // Reached in two ways: by the timer, which names its question, and by the start of another
    // answer, which passes nothing and takes whatever is pending.
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const QString pending = normalizedQuestionCandidate(pipeline.pendingAnswerFinalizationQuestionText);
    const QString question = expectedQuestion ? normalizedQuestionCandidate(*expectedQuestion) : pending;
    if (question.isEmpty()) {
        cancelPendingAnswerFinalization();
        return;
    }
    // A different question has become pending in the meantime; it is left untouched for its own
    // timer.
    if (expectedQuestion && pending != question)
        return;
    // When skipped, the question is not marked as consumed and the turn stays current without
    // entering the history, so the fuller form of the question can still be read from its
    // beginning.
    if (shouldSkipPendingFinalization(question)) {
        cancelPendingAnswerFinalization();
        pipeline.activeAnswerBoundary.reset();
        return;
    }
    m_state.sessionTasks.pendingAnswerFinalizationTask.reset();
    pipeline.pendingAnswerFinalizationQuestionText.clear();
    rememberRecordedQuestion();
    // The consumed texts move only when a boundary was captured with the question; otherwise the
    // earlier ones stay in force.
    if (const std::optional<AnswerConsumptionBoundary> boundary = std::exchange(pipeline.pendingAnswerFinalizationBoundary, std::nullopt)) {
        pipeline.consumedQuestionTranscriptText = boundary->transcript;
        pipeline.consumedQuestionTranslationText = boundary->translation;
    }
    pipeline.activeAnswerBoundary.reset();
    // The closed boundary is dropped once the consumed text covers it, that is, when advancing to
    // it would change nothing. If it reaches further than what was consumed, it stays.
    if (pipeline.closedQuestionBoundary
        && QuestionText::advancedConsumedBoundary(pipeline.consumedQuestionTranscriptText,
                                                  pipeline.closedQuestionBoundary->transcript)
               == trimmed(pipeline.consumedQuestionTranscriptText))
        pipeline.closedQuestionBoundary.reset();
    pipeline.answeredCommittedTranscriptText = pipeline.committedModelTranscriptText;
    pipeline.answeredCommittedTranslationText = trimmed(m_translation);
    pipeline.lastGeneratedAssistanceText = question;
    finalizeCurrentConversationTurnIfNeeded();
    debugLog(kAnswer, QStringLiteral("finalized pending question=") + excerpt(question, 140));
}

bool AppViewModel::shouldSkipPendingFinalization(const QString& question) const
{
    if (!QuestionReadiness::isLikelyComplete(question, AnswerQuestionCandidateSource::committed, true, lexicalTagger())) {
        debugLog(kAnswer, QStringLiteral("skip pending finalization incomplete question=") + excerpt(question, 140));
        return true;
    }
    const std::optional<AnswerQuestionCandidate> live = currentAnswerQuestionCandidate();
    const QString l = live ? normalizedQuestionCandidate(live->text) : QString();
    // The speaker is still extending the question. With "介绍一下你的项目" answered and "介绍一下你的项目经验" live,
    // 8 characters against 10, the short form is not recorded, provided both count as one
    // progression.
    if (!l.isEmpty() && l != question && QuestionReadiness::shareSameProgression(question, l)
        && characterCount(question) < characterCount(l)) {
        debugLog(kAnswer, QStringLiteral("skip pending finalization growing old=") + excerpt(question, 120)
                              + QStringLiteral(" live=") + excerpt(l, 140));
        return true;
    }
    return false;
}

void AppViewModel::finalizeCurrentConversationTurnIfNeeded()
{
    if (!m_currentConversationTurn)
        return;
    // A turn without a question is discarded, even if it holds an answer.
    if (trimmed(m_currentConversationTurn->question).isEmpty()) {
        setCurrentConversationTurn(std::nullopt);
        return;
    }
    ConversationTurn recorded = *m_currentConversationTurn;
    recorded.question = trimmed(recorded.question);
    recorded.translation = trimmed(recorded.translation);
    recorded.shortAnswer = trimmed(recorded.shortAnswer);
    recorded.answerTranslation = trimmed(recorded.answerTranslation);
    // A turn whose id is already in the history is replaced where it stands and keeps its
    // position; a new one goes to the end, which recentConversationTurns relies on when it reads
    // from the back.
    updateHistory([&recorded](std::vector<ConversationTurn>& history) {
        const auto same = std::find_if(history.begin(), history.end(),
                                       [&recorded](const ConversationTurn& turn) { return turn.id == recorded.id; });
        if (same != history.end())
            *same = recorded;
        else
            history.push_back(recorded);
    });
    setCurrentConversationTurn(std::nullopt);
}
