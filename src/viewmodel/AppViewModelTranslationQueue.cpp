// The on-device translation queue and its results. Each channel (transcript,
// answer) publishes at most one pending request for the translation drivers;
// later ones wait, and a driver's report is accepted only for the pending id.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "viewmodel/QuestionText.h"
#include "viewmodel/TranscriptText.h"

#include <algorithm>

namespace {

// Transcript text waits 30 ms and answer text 120 ms before a request is made, so a burst of
// updates shorter than that ends in one request, for the last text.
constexpr auto transcriptDebounce = std::chrono::milliseconds(30);
constexpr auto answerDebounce = std::chrono::milliseconds(120);
// Counted by TranscriptText::characterCount on trimmed text: 5 characters are skipped and 6 pass.
// The two queue methods and requestQuestionTurnTranslation apply it; calling
// requestLocalTranslation or requestAnswerTranslation directly bypasses it.
constexpr qsizetype minimumTranslatableLength = 6;

QString idText(const QUuid& id)
{
    return canonicalUuidText(id);
}

// Lets the log lines for ignored reports name the pending request even when there is none, which
// prints as "nil".
QString idText(const std::optional<LocalTranslationRequest>& request)
{
    return request ? idText(request->id) : QStringLiteral("nil");
}

void queueLog(const QString& message)
{
    debugLog(QStringLiteral("translation-queue"), message);
}

void resultLog(const QString& message)
{
    debugLog(QStringLiteral("translation"), message);
}

void answerLog(const QString& message)
{
    debugLog(QStringLiteral("answer-translation"), message);
}

QString excerpt(const QString& text, qsizetype count = 120)
{
    return TranscriptText::excerpt(text, count);
}

// Whether a translation of `source` holds the question's text and nothing
// else: the question itself, or its first words as they were first heard.
bool isSourceOfQuestion(const QString& source, const QString& question)
{
    // Compares token lists, so differences the tokenizer removes do not count. With word tokens,
    // "what is" is a source of "what is a mutex" (2 of 4 tokens match from the start), but not the
    // other way round. Callers that need the same question on both sides call it in both
    // directions.
    const QStringList s = QuestionText::normalizedQuestionHeuristicTokens(source);
    const QStringList q = QuestionText::normalizedQuestionHeuristicTokens(question);
    // The size check has to come before std::equal, which reads as many tokens from q as s holds
    // and would run past the end of a shorter q. An empty source is refused, since it would
    // otherwise match every question.
    return !s.isEmpty() && s.size() <= q.size() && std::equal(s.begin(), s.end(), q.begin());
}

} // namespace

// Either text may be the longer one: a translation may have been requested while the answer was
// still growing, or the stored turn may hold fewer words than the finished answer. "Use a lock"
// corresponds to "Use a lock here" in both directions. Empty texts are refused explicitly because
// startsWith is true for an empty prefix.
bool AppViewModel::answerTextsCorrespond(const QString& answer, const QString& stored)
{
    const QString a = TranscriptText::trimmed(answer);
    const QString e = TranscriptText::trimmed(stored);
    return !e.isEmpty() && !a.isEmpty() && (a.startsWith(e) || e.startsWith(a));
}

// Shared by both channels, each with its own task handle, so a transcript update does not disturb
// a waiting answer. The token is taken from the restart that begins this wait and travels with the
// callback.
void AppViewModel::runDebounced(TaskHandle& task, Scheduler::Duration delay, std::function<void()> work)
{
    const CancelToken token = task.restart();
    task.attach(scheduler().after(delay, this, [token, work = std::move(work)] {
        // A callback whose token was cancelled in the meantime does nothing, even if the scheduler
        // still delivers it.
        if (!token.isCancelled())
            work();
    }));
}

// --- Transcript channel ---

void AppViewModel::queueTranslation(const QString& text)
{
    const QString trimmedText = TranscriptText::trimmed(text);
    const bool lecture = m_preferences.mode == AppMode::lecture;
    // Mode and context are fixed here, with the text, and carried through the debounce; a mode
    // change during the 30 ms does not alter what this request is for.
    const LocalTranslationRequestContext context = lecture
        ? LocalTranslationRequestContext::lectureLivePreview(trimmedText)
        : LocalTranslationRequestContext::standard();
    TranslationQueueState& queue = m_state.translationQueue;
    if (TranscriptText::characterCount(trimmedText) < minimumTranslatableLength) {
        // In lecture mode the live text can shrink to almost nothing, for example after a commit,
        // and the old preview would then stand beside unrelated words. Its source text is cleared
        // with it, so that translateLivePreviewAfterCatchUp does not take the same text for
        // already translated. Other modes leave the translation on screen.
        if (lecture) {
            setTranslation(QString());
            queue.lectureLiveTranslationSourceText.clear();
        }
        queueLog(QStringLiteral("skip too short text=") + trimmedText);
        return;
    }
    // The preview on screen stays until the translation of the newer text
    // replaces it: blanking it on every update left it empty most of the time.
    queueLog(QStringLiteral("debounce request text=") + excerpt(trimmedText));
    runDebounced(m_state.sessionTasks.translationDebounceTask, transcriptDebounce, [this, trimmedText, context] {
        m_state.sessionTasks.translationDebounceTask.clear();
        requestLocalTranslation(trimmedText, context);
    });
}

void AppViewModel::requestLocalTranslation(const QString& text, LocalTranslationRequestContext context)
{
    requestLocalTranslation(LocalTranslationRequest::make(text, std::move(context)), true);
}

// The single way into the transcript slot. A request ends in one of four ways: it is given up
// because recognition is behind, ignored as a repeat, put in the waiting list, or published as
// pending. The drivers see it in the last case only.
void AppViewModel::requestLocalTranslation(LocalTranslationRequest request, bool allowEnqueue)
{
    TranslationQueueState& queue = m_state.translationQueue;
    if (previewWaitsForRecognition(request)) {
        queueLog(QStringLiteral("preview waits while recognition is behind text=") + excerpt(request.text));
        return;
    }
    // A waiting request is stamped again when it is handed out.
    request.pairGeneration = currentTranslationPairGeneration();
    if (m_pendingLocalTranslationRequest) {
        if (m_pendingLocalTranslationRequest->isSameJob(request)) {
            queueLog(QStringLiteral("ignore same as pending requestID=") + idText(m_pendingLocalTranslationRequest->id)
                     + QStringLiteral(" text=") + excerpt(request.text));
            return;
        }
        // scheduleQueuedTranslationIfNeeded passes false because it expects the slot to be free.
        // If the slot is taken after all, the request is dropped instead of going back to the end
        // of the list it was just taken from.
        if (allowEnqueue) {
            enqueueLocalTranslationRequest(std::move(request), *m_pendingLocalTranslationRequest);
            setTranslationEngineText(QStringLiteral("本地翻译排队中"));
        } else {
            queueLog(QStringLiteral("drop request because enqueue disabled text=") + excerpt(request.text));
        }
        return;
    }
    // This record outlives the completed request, so the same job asked twice in a row is
    // translated once. Failure, a changed pair and a pause reset it, which is what allows the same
    // text to be asked again after those.
    if (queue.lastRequestedTranslationRequest && queue.lastRequestedTranslationRequest->isSameJob(request)) {
        queueLog(QStringLiteral("ignore same as last requested text=") + excerpt(request.text));
        return;
    }
    queueLog(QStringLiteral("started requestID=") + idText(request.id) + QStringLiteral(" text=") + excerpt(request.text));
    // The request is copied here and its id used for the start time before it is moved into the
    // slot; moving it earlier would leave these lines reading a moved-from object. Publishing last
    // also means the bookkeeping is complete when the request becomes visible.
    queue.lastRequestedTranslationRequest = request;
    queue.translationStartedAt.insert(request.id, scheduler().monotonicNow());
    setPendingLocalTranslationRequest(std::move(request));
    setTranslationEngineText(QStringLiteral("本地翻译中"));
}

// Takes the request by value because it ends up in the waiting list. The pending request serves
// the log line alone.
void AppViewModel::enqueueLocalTranslationRequest(LocalTranslationRequest request, const LocalTranslationRequest& pending)
{
    std::vector<LocalTranslationRequest>& waiting = m_state.translationQueue.queuedTranslationRequests;
    const auto same = [&](const LocalTranslationRequest& other) { return other.isSameJob(request); };
    if (std::any_of(waiting.begin(), waiting.end(), same)) {
        queueLog(QStringLiteral("ignore same as queued text=") + excerpt(request.text));
        return;
    }
    const auto kind = request.context.kind();
    // Requests for turns all stay, in order of arrival, while the others replace an older one of
    // their kind and go to the back. With [preview 1, turn A] waiting, preview 2 gives [turn A,
    // preview 2].
    if (!request.context.isForTurn()) {
        // One preview and one standard request wait at most: the newest.
        std::erase_if(waiting, [kind](const LocalTranslationRequest& other) { return other.context.kind() == kind; });
    }
    queueLog(QStringLiteral("queued behind pending requestID=") + idText(pending.id) + QStringLiteral(" queuedID=")
             + idText(request.id) + QStringLiteral(" text=") + excerpt(request.text));
    waiting.push_back(std::move(request));
}

// Takes waiting requests from the front until one is worth handing out, then stops, since that one
// is meant to fill the slot; its own completion or failure calls this again for the next. Skipped
// requests are removed for good. The caller must have cleared the pending slot first. An empty
// `completed` means that nothing was finished, so no request is skipped as a repeat.
void AppViewModel::scheduleQueuedTranslationIfNeeded(const std::optional<LocalTranslationRequest>& completed)
{
    std::vector<LocalTranslationRequest>& waiting = m_state.translationQueue.queuedTranslationRequests;
    while (true) {
        if (waiting.empty()) {
            queueLog(QStringLiteral("no queued translation after completion"));
            return;
        }
        LocalTranslationRequest next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        // The same text may have been queued again while it was being translated; its result has
        // just been handled, so a second run would bring nothing new.
        if (completed && next.isSameJob(*completed)) {
            queueLog(QStringLiteral("queued request matched completed request, skipping"));
            continue;
        }
        // While the preview waited the speaker may have gone on.
        // completeLectureLivePreviewTranslation would refuse the result for text that is no longer
        // live, so no translation is spent on it.
        if (next.context.kind() == LocalTranslationRequestContext::Kind::lectureLivePreview
            && currentLectureLiveSourceText() != next.context.sourceText()) {
            queueLog(QStringLiteral("drop stale lecture preview text=") + excerpt(next.context.sourceText()));
            continue;
        }
        // Asked again once recognition has caught up; the turns behind it go on.
        if (previewWaitsForRecognition(next)) {
            queueLog(QStringLiteral("preview waits while recognition is behind text=") + excerpt(next.text));
            continue;
        }
        queueLog(QStringLiteral("promoting queued text=") + excerpt(next.text));
        requestLocalTranslation(std::move(next), false);
        return;
    }
}

bool AppViewModel::previewWaitsForRecognition(const LocalTranslationRequest& request) const
{
    // At a tenth of a core every preview's translation (and the first one's
    // pipeline start) took the decoder's processor: it fell further behind
    // with each and recognised nothing more. Finishing, the end commits the
    // live text and translates it as a turn: a preview would only delay it.
    const SessionActivity activity = sessionActivity();
    // Requests of every other kind pass, whatever the session is doing.
    return request.context.kind() == LocalTranslationRequestContext::Kind::lectureLivePreview
        && (activity == SessionActivity::behind || activity == SessionActivity::finishing);
}

// Asks again for the preview that previewWaitsForRecognition turned away, as nothing of it was
// kept. It goes through queueTranslation, so the debounce and the minimum length apply here too.
void AppViewModel::translateLivePreviewAfterCatchUp()
{
    // A recogniser stopped with its session is behind no longer, but has not caught up.
    if (m_preferences.mode != AppMode::lecture || !m_isSessionRunning || m_state.session.isStoppingSession)
        return;
    const QString live = currentLectureLiveSourceText();
    // lectureLiveTranslationSourceText is the text whose translation is on screen. If it still
    // equals the live text, the preview is up to date and needs no request.
    if (!live.isEmpty() && live != m_state.translationQueue.lectureLiveTranslationSourceText)
        queueTranslation(live);
}

// --- Answer channel ---

void AppViewModel::queueAnswerTranslation(const QString& text, bool finished)
{
    const QString trimmedText = TranscriptText::trimmed(text);
    if (TranscriptText::characterCount(trimmedText) < minimumTranslatableLength)
        return;
    // The owner is the answer streaming now, not whichever streams when the debounce ends.
    const AnswerTranslationOwner owner = currentAnswerTranslationOwner();
    // A finished answer is asked at once: the next answer's first words
    // within the debounce would take its place.
    if (finished) {
        // A debounce still running holds an earlier, partial text of this channel. Left alone it
        // would fire after the finished text was requested and queue the partial one behind it.
        m_state.sessionTasks.answerTranslationDebounceTask.cancel();
        requestAnswerTranslation(trimmedText, owner);
        return;
    }
    runDebounced(m_state.sessionTasks.answerTranslationDebounceTask, answerDebounce, [this, trimmedText, owner] {
        m_state.sessionTasks.answerTranslationDebounceTask.clear();
        requestAnswerTranslation(trimmedText, owner);
    });
}

AnswerTranslationOwner AppViewModel::currentAnswerTranslationOwner() const
{
    // The generation tells streams apart and the turn id says where the result belongs in the
    // history. Two answers with the same words therefore still differ as owners.
    const AnswerStreamBookkeeping& streams = m_state.answerStreams;
    return {streams.streamGeneration.current(), streams.streamTurnID};
}

void AppViewModel::requestAnswerTranslation(const QString& text)
{
    requestAnswerTranslation(text, currentAnswerTranslationOwner());
}

// Publishes the text if the slot is free, otherwise leaves it waiting. The newest text waits in
// queuedAnswerTranslationText and the last text of each other answer in
// earlierAnswersAwaitingTranslation, each with its owner, so a result can be matched to its answer
// long after another one has started.
void AppViewModel::requestAnswerTranslation(const QString& text, const AnswerTranslationOwner& owner)
{
    TranslationQueueState& queue = m_state.translationQueue;
    const quint64 pairGeneration = currentTranslationPairGeneration();
    if (!m_pendingAnswerTranslationRequest) {
        // Both must match: the same words in a new answer are translated again, because that
        // answer's turn needs its own result.
        if (text == queue.lastRequestedAnswerTranslationText && owner == queue.lastRequestedAnswerTranslationOwner)
            return;
        queue.lastRequestedAnswerTranslationText = text;
        queue.lastRequestedAnswerTranslationOwner = owner;
        LocalTranslationRequest request = LocalTranslationRequest::make(text);
        request.pairGeneration = pairGeneration;
        answerLog(QStringLiteral("started requestID=") + idText(request.id) + QStringLiteral(" text=") + excerpt(text));
        // The request itself does not carry its owner. It is stored before the request is
        // published, because completion and failure read it from here to decide where the result
        // goes.
        queue.pendingAnswerTranslationOwner = owner;
        setPendingAnswerTranslationRequest(std::move(request));
        return;
    }
    // The same text pending under an earlier pair still needs its translation in this one.
    const bool pendingAlready = text == m_pendingAnswerTranslationRequest->text
                                && m_pendingAnswerTranslationRequest->pairGeneration == pairGeneration
                                && owner == queue.pendingAnswerTranslationOwner;
    // A text already being translated or already waiting for the same answer adds nothing, so the
    // queue stays as it is.
    if (pendingAlready || (text == queue.queuedAnswerTranslationText && owner == queue.queuedAnswerTranslationOwner))
        return;
    // Of one answer only the newest text waits; another answer's waits on
    // in order, or its turn would never get its translation.
    if (queue.queuedAnswerTranslationText && queue.queuedAnswerTranslationOwner != owner) {
        auto& earlier = queue.earlierAnswersAwaitingTranslation;
        const AnswerTranslationOwner waitingOwner = queue.queuedAnswerTranslationOwner;
        // Keeps at most one entry per answer: an older text of the same owner gives way to the one
        // moved in now.
        std::erase_if(earlier, [&waitingOwner](const auto& entry) { return entry.second == waitingOwner; });
        earlier.emplace_back(*queue.queuedAnswerTranslationText, waitingOwner);
    }
    // If this answer had been moved aside earlier, that text is outdated by the one queued below.
    std::erase_if(queue.earlierAnswersAwaitingTranslation, [&owner](const auto& entry) { return entry.second == owner; });
    queue.queuedAnswerTranslationText = text;
    queue.queuedAnswerTranslationOwner = owner;
    answerLog(QStringLiteral("queued behind pending requestID=") + idText(m_pendingAnswerTranslationRequest->id)
              + QStringLiteral(" text=") + excerpt(text));
}

// Serves the answers that were moved aside first, oldest first, and the newest text last, starting
// at most one request per call. The text and owner of the finished request are passed so that an
// identical waiting one is not run again. Callers without a usable result pass an empty text. The
// pending slot must be clear, or the text would simply be queued again.
void AppViewModel::scheduleQueuedAnswerTranslationIfNeeded(const QString& completedText,
                                                          const AnswerTranslationOwner& completedOwner)
{
    TranslationQueueState& queue = m_state.translationQueue;
    while (!queue.earlierAnswersAwaitingTranslation.empty()) {
        // The binding holds a copy of the entry, so text and owner stay valid after pop_front.
        const auto [text, owner] = queue.earlierAnswersAwaitingTranslation.front();
        queue.earlierAnswersAwaitingTranslation.pop_front();
        // An entry equal to what was just handled is discarded and the loop looks at the next one.
        if (text != completedText || owner != completedOwner) {
            requestAnswerTranslation(text, owner);
            return;
        }
    }
    std::optional<QString>& waiting = queue.queuedAnswerTranslationText;
    if (!waiting)
        return;
    const QString text = TranscriptText::trimmed(*waiting);
    if (text.isEmpty())
        return;
    // Emptied before the request is made, because requestAnswerTranslation compares against the
    // queued text and could otherwise take this text for its own duplicate.
    waiting.reset();
    if (text != completedText || queue.queuedAnswerTranslationOwner != completedOwner)
        requestAnswerTranslation(text, queue.queuedAnswerTranslationOwner);
}

// --- Transcript results ---

void AppViewModel::completeLocalTranslation(const QUuid& requestID, const QString& translatedText)
{
    // A driver may report after a pause, a stop or a newer request. With a different id or an
    // empty slot the report changes nothing but the log.
    if (!m_pendingLocalTranslationRequest || m_pendingLocalTranslationRequest->id != requestID) {
        resultLog(QStringLiteral("completion ignored requestID=") + idText(requestID) + QStringLiteral(" pending=")
                  + idText(m_pendingLocalTranslationRequest));
        return;
    }
    // A copy, because the slot is cleared below while the text and context are still needed to
    // place the result and to skip repeats.
    const LocalTranslationRequest completed = *m_pendingLocalTranslationRequest;
    if (completed.pairGeneration != currentTranslationPairGeneration()) {
        dropStaleLocalTranslationResult(completed);
        return;
    }
    TranslationQueueState& queue = m_state.translationQueue;
    // The first success ends the missing-pack state. The exchange clears it and tells whether it
    // was set, so the status text is refreshed just when it had been.
    if (std::exchange(queue.missingPackGeneration, std::nullopt))
        refreshTranscribingStatusText();
    setTranslationEngineText(QStringLiteral("本地翻译"));
    // Measured from publication to the driver's report; time spent in the waiting list is not
    // included. Without a recorded start the latency text stays as it was.
    if (const auto startedAt = queue.translationStartedAt.constFind(requestID); startedAt != queue.translationStartedAt.cend())
        setLatencyText(QString::number((scheduler().monotonicNow() - *startedAt).count()) + QStringLiteral(" ms"));
    queue.translationStartedAt.remove(requestID);
    // Has to happen before the queue is asked for the next request: with the slot still occupied,
    // the promoted request would be dropped, as it may not be queued again.
    setPendingLocalTranslationRequest(std::nullopt);
    resultLog(QStringLiteral("completed requestID=") + idText(requestID) + QStringLiteral(" source=")
              + excerpt(completed.text, 80) + QStringLiteral(" target=") + excerpt(translatedText, 80));

    switch (completed.context.kind()) {
    case LocalTranslationRequestContext::Kind::lectureLivePreview:
        completeLectureLivePreviewTranslation(completed.context.sourceText(), translatedText);
        break;
    case LocalTranslationRequestContext::Kind::lectureCommittedTurn:
        applyLectureTranslation(completed.context.turnID(), translatedText);
        break;
    case LocalTranslationRequestContext::Kind::questionTurn:
        applyQuestionTurnTranslation(completed.context.turnID(), completed.text, translatedText);
        break;
    case LocalTranslationRequestContext::Kind::feedBoundary:
        applyFeedBoundaryTranslation(completed.context.sourceText(), translatedText);
        break;
    case LocalTranslationRequestContext::Kind::standard:
        queue.shownTranslationFailure.reset();
        setTranslation(translatedText);
        // Remembers which words the shown translation belongs to. shownTranslationOfQuestion uses
        // the pair to tell whether what is on screen is really about the question, so the text is
        // stored trimmed, as it is compared there.
        queue.shownTranslation = {completed.text, TranscriptText::trimmed(translatedText)};
        // With an answer panel the result may belong to the turn being answered or to the one just
        // recorded, and each method checks that for itself. Without one it goes to the feed.
        if (showsAnswerPanel(m_preferences.mode)) {
            syncCurrentConversationTurnQuestionTranslation(completed.text, translatedText);
            completeRecordedQuestionTranslation(completed.text, translatedText);
        } else
            commitFeedIfPossible(completed.text, translatedText);
        break;
    }
    scheduleQueuedTranslationIfNeeded(completed);
}

void AppViewModel::completeLectureLivePreviewTranslation(const QString& sourceText, const QString& translatedText)
{
    const QString n = TranscriptText::normalizedReadableText(sourceText);
    if (n.isEmpty())
        return;
    // The live text has moved on since the request. The older preview stays on screen until a
    // current one arrives.
    if (currentLectureLiveSourceText() != n) {
        resultLog(QStringLiteral("ignore stale lecture preview source=") + excerpt(n));
        return;
    }
    m_state.translationQueue.shownTranslationFailure.reset();
    setTranslation(translatedText);
    m_state.translationQueue.lectureLiveTranslationSourceText = n;
}

// Finds the turn by its id, so the result reaches it however many turns were added since. An empty
// result leaves the turn's translation untouched.
void AppViewModel::applyLectureTranslation(const QUuid& turnID, const QString& translatedText)
{
    const QString t = TranscriptText::trimmed(translatedText);
    if (t.isEmpty())
        return;
    const auto found = std::find_if(m_history.begin(), m_history.end(),
                                    [&](const ConversationTurn& turn) { return turn.id == turnID; });
    if (found == m_history.end()) {
        resultLog(QStringLiteral("lecture turn missing for translation turnID=") + idText(turnID));
        return;
    }
    // A position is kept instead of the iterator, because the change is made through the vector
    // that changeHistoryInPlace hands to the callback.
    const auto index = size_t(found - m_history.begin());
    changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
        turns[index].translation = t;
        markTranslatedInCurrentTarget(turns[index]);
    });
}

void AppViewModel::applyFeedBoundaryTranslation(const QString& committedTranscript, const QString& translatedText)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // The boundary has a single pair of texts. If another transcript was committed meanwhile,
    // storing this translation would set it against the wrong words.
    if (pipeline.lastCommittedTranscriptText != committedTranscript) {
        resultLog(QStringLiteral("feed boundary no longer current source=") + excerpt(committedTranscript));
        return;
    }
    pipeline.lastCommittedTranslationText = TranscriptText::trimmed(translatedText);
    markDisplayItemsDirty();
}

// Brings a plain translation to the question being answered. If that question's display is locked
// in the current turn, the turn is updated. If an answer is streaming without such a turn, one is
// built from the active question. In both cases the source must be the question or its beginning.
void AppViewModel::syncCurrentConversationTurnQuestionTranslation(const QString& sourceText,
                                                                 const QString& translatedText)
{
    const QString t = TranscriptText::trimmed(translatedText);
    if (t.isEmpty())
        return;
    const QString unread = unreadQuestionTranslationText(t);
    if (unread.isEmpty())
        return;
    if (m_currentConversationTurn && shouldLockCurrentQuestionDisplay(*m_currentConversationTurn)) {
        // What is said while a question is answered is translated too: that
        // is the next question's text, never this turn's.
        if (!isSourceOfQuestion(sourceText, m_currentConversationTurn->question)) {
            resultLog(QStringLiteral("translation kept from another turn source=") + excerpt(sourceText, 80));
            return;
        }
        updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) {
            turn->translation = unread;
            markTranslatedInCurrentTarget(*turn);
        });
        return;
    }
    if (!m_isAnswerStreaming)
        return;
    const QString question = TranscriptText::trimmed(m_state.transcriptPipeline.activeAnswerQuestionText);
    if (question.isEmpty() || !isSourceOfQuestion(sourceText, question))
        return;
    // The turn starts with what is already known: the question, its translation, and as much of
    // the answer and the answer's translation as has arrived. The language pair is stored so that
    // later results can be checked against it.
    ConversationTurn turn;
    turn.question = question;
    turn.translation = unread;
    turn.shortAnswer = TranscriptText::trimmed(m_shortAnswer);
    turn.answerTranslation = TranscriptText::trimmed(m_answerTranslation);
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    turn.languages = currentTranslationPair();
    setCurrentConversationTurn(std::move(turn));
}

QString AppViewModel::shownTranslationOfQuestion(const AnswerQuestionCandidate& candidate) const
{
    // The translation on screen may be of other words than the question
    // (the next one already spoken, or an older one not yet replaced).
    const auto& shown = m_state.translationQueue.shownTranslation;
    // The second test notices when something else has been put on screen since, such as a failure
    // message or a lecture preview: those change m_translation but not the remembered pair, so the
    // two no longer agree. The result is then empty.
    if (!shown || shown->second != TranscriptText::trimmed(m_translation)
        || !isSourceOfQuestion(shown->first, candidate.text))
        return {};
    return unreadQuestionTranslationText(candidate.translationSnapshot);
}

void AppViewModel::requestQuestionTurnTranslation(const ConversationTurn& turn)
{
    const QString question = TranscriptText::trimmed(turn.question);
    // The engine translating the question now brings it to the turn already.
    const auto& pending = m_pendingLocalTranslationRequest;
    // Matching in both directions means equal token lists. A pending request for just the first
    // words does not count, as its translation would lack the rest. Once the pending one
    // completes, syncCurrentConversationTurnQuestionTranslation or
    // completeRecordedQuestionTranslation places it.
    if (pending && pending->context.kind() == LocalTranslationRequestContext::Kind::standard
        && isSourceOfQuestion(pending->text, question) && isSourceOfQuestion(question, pending->text))
        return;
    if (TranscriptText::characterCount(question) >= minimumTranslatableLength)
        requestLocalTranslation(question, LocalTranslationRequestContext::questionTurn(turn.id));
}

void AppViewModel::applyQuestionTurnTranslation(const QUuid& turnID, const QString& question,
                                                const QString& translatedText)
{
    const QString t = TranscriptText::trimmed(translatedText);
    if (t.isEmpty())
        return;
    // The turn may have heard more of its question since: a translation of
    // fewer words only fills a turn that has none.
    const auto fits = [&](const ConversationTurn& turn) {
        // If the translated words were "what is" and the turn now reads "what is a mutex", the
        // result is taken only while the turn has no translation. With equal words it replaces the
        // one there. If the turn reads less than what was translated, or something else, it is
        // refused.
        return isSourceOfQuestion(question, turn.question)
            && (isSourceOfQuestion(turn.question, question) || TranscriptText::trimmed(turn.translation).isEmpty());
    };
    // A turn is looked for here before the history. When the id matches but the text does not fit,
    // the search ends too.
    if (m_currentConversationTurn && m_currentConversationTurn->id == turnID) {
        if (fits(*m_currentConversationTurn))
            updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) {
                turn->translation = t;
                markTranslatedInCurrentTarget(*turn);
            });
        return;
    }
    const auto found = std::find_if(m_history.begin(), m_history.end(),
                                    [&](const ConversationTurn& turn) { return turn.id == turnID; });
    // A recorded turn keeps its translation when it was made for another target language. A turn
    // without recorded languages is accepted.
    if (found == m_history.end() || !fits(*found)
        || (found->languages
            && found->languages->target.translationIdentifier() != currentTargetLanguage().translationIdentifier())) {
        resultLog(QStringLiteral("question turn translation not applied turnID=") + idText(turnID));
        return;
    }
    const auto index = size_t(found - m_history.begin());
    changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
        turns[index].translation = t;
        markTranslatedInCurrentTarget(turns[index]);
    });
}

void AppViewModel::completeRecordedQuestionTranslation(const QString& question, const QString& translatedText)
{
    // A cold chain can take longer than the answer: the turn is recorded
    // before its question's translation comes, the next one may be answered
    // already. That translation is still the turn's, when the turn has none
    // and is the last recorded.
    if (m_history.empty())
        return;
    // A plain request carries no turn id, so the turn is recognised by its question. Here the
    // normalized questions must be equal; a matching beginning is not enough, since the next
    // question may start with the same words.
    const ConversationTurn& last = m_history.back();
    const QString t = TranscriptText::trimmed(translatedText);
    if (t.isEmpty() || !TranscriptText::trimmed(last.translation).isEmpty()
        || QuestionText::normalizedQuestionCandidate(question) != QuestionText::normalizedQuestionCandidate(last.question))
        return;
    if (last.languages && last.languages->target.translationIdentifier() != currentTargetLanguage().translationIdentifier())
        return;
    changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
        turns.back().translation = t;
        markTranslatedInCurrentTarget(turns.back());
    });
}

// The counterpart of completeLocalTranslation, with the same check of id and language pair. It
// frees the slot and moves the queue on, so one failed request does not hold up those behind it.
void AppViewModel::failLocalTranslation(const QUuid& requestID, const QString& originalText,
                                        const QString& errorDescription)
{
    if (!m_pendingLocalTranslationRequest || m_pendingLocalTranslationRequest->id != requestID) {
        resultLog(QStringLiteral("failure ignored requestID=") + idText(requestID) + QStringLiteral(" pending=")
                  + idText(m_pendingLocalTranslationRequest));
        return;
    }
    const LocalTranslationRequest failed = *m_pendingLocalTranslationRequest;
    if (failed.pairGeneration != currentTranslationPairGeneration()) {
        dropStaleLocalTranslationResult(failed);
        return;
    }
    TranslationQueueState& queue = m_state.translationQueue;
    switch (failed.context.kind()) {
    case LocalTranslationRequestContext::Kind::lectureLivePreview:
        clearLectureLivePreviewIfMatches(failed.context.sourceText());
        break;
    case LocalTranslationRequestContext::Kind::lectureCommittedTurn:
    case LocalTranslationRequestContext::Kind::questionTurn:
    case LocalTranslationRequestContext::Kind::feedBoundary:
        break; // the turn keeps its empty translation; the feed its empty boundary
    case LocalTranslationRequestContext::Kind::standard:
        // The message stands where the translation would, but is none.
        queue.shownTranslationFailure = TranscriptText::trimmed(errorDescription);
        setTranslation(errorDescription);
        break;
    }
    // A missing language pack is recognised by this word in the driver's message. Whoever rewords
    // those messages must keep it, or the failure is shown as a general one.
    const bool missingPack = errorDescription.contains(QStringLiteral("语言包"));
    // Stored with the pair's generation, so the state can be told apart from one of another
    // language pair. A failure for a different reason clears it.
    queue.missingPackGeneration = missingPack ? std::optional(currentTranslationPairGeneration()) : std::nullopt;
    refreshTranscribingStatusText();
    setTranslationEngineText(missingPack ? QStringLiteral("等待语言包") : QStringLiteral("本地翻译不可用"));
    setLatencyText(QStringLiteral("-"));
    queue.translationStartedAt.remove(requestID);
    setPendingLocalTranslationRequest(std::nullopt);
    // Without this the same text asked again would be ignored as already requested and could not
    // be retried.
    queue.lastRequestedTranslationRequest.reset();
    setErrorText(errorDescription);
    resultLog(QStringLiteral("failed requestID=") + idText(requestID) + QStringLiteral(" source=")
              + excerpt(originalText, 80) + QStringLiteral(" error=") + errorDescription);
    // Passing the failed request makes the queue skip an identical one waiting behind it, instead
    // of failing the same way at once.
    scheduleQueuedTranslationIfNeeded(failed);
}

// Frees the slot without showing or storing anything, because the text is in a language no longer
// chosen. It serves successful and failed reports alike.
void AppViewModel::dropStaleLocalTranslationResult(const LocalTranslationRequest& request)
{
    TranslationQueueState& queue = m_state.translationQueue;
    queue.translationStartedAt.remove(request.id);
    setPendingLocalTranslationRequest(std::nullopt);
    // The repeated turn request below has the same text and context as this one and must not be
    // taken for a repeat of it.
    queue.lastRequestedTranslationRequest.reset();
    resultLog(QStringLiteral("result for an earlier language pair dropped requestID=") + idText(request.id));
    // A committed turn has no other chance of a translation: it goes first,
    // under a new id, in the pair now in use.
    if (request.context.isForTurn())
        queue.queuedTranslationRequests.insert(queue.queuedTranslationRequests.begin(),
                                               LocalTranslationRequest::make(request.text, request.context));
    // No completed request is named, so the turn put back at the front is not skipped as already
    // done. requestLocalTranslation stamps it with the present pair.
    scheduleQueuedTranslationIfNeeded(std::nullopt);
}

void AppViewModel::clearLectureLivePreviewIfMatches(const QString& sourceText)
{
    const QString n = TranscriptText::normalizedReadableText(sourceText);
    if (n.isEmpty())
        return;
    TranslationQueueState& queue = m_state.translationQueue;
    // Clears when the failed text is either the one whose translation is shown or the one now
    // live. A failure for text in between, neither shown nor live, leaves the newer preview in
    // place.
    if (queue.lectureLiveTranslationSourceText == n || currentLectureLiveSourceText() == n) {
        setTranslation(QString());
        queue.lectureLiveTranslationSourceText.clear();
    }
}

// --- Answer results ---

void AppViewModel::completeAnswerLocalTranslation(const QUuid& requestID, const QString& translatedText)
{
    if (!m_pendingAnswerTranslationRequest || m_pendingAnswerTranslationRequest->id != requestID) {
        answerLog(QStringLiteral("completion ignored requestID=") + idText(requestID) + QStringLiteral(" pending=")
                  + idText(m_pendingAnswerTranslationRequest));
        return;
    }
    // Text, owner and pair are read before the slot is cleared, since scheduling the next answer
    // overwrites the owner.
    const QString answer = m_pendingAnswerTranslationRequest->text;
    const AnswerTranslationOwner owner = m_state.translationQueue.pendingAnswerTranslationOwner;
    const bool earlierPair = m_pendingAnswerTranslationRequest->pairGeneration != currentTranslationPairGeneration();
    setPendingAnswerTranslationRequest(std::nullopt);
    if (earlierPair) {
        answerLog(QStringLiteral("result for an earlier language pair dropped requestID=") + idText(requestID));
        // Forgetting the last text lets the same answer be requested again in the new pair, which
        // would otherwise be ignored as a repeat.
        m_state.translationQueue.lastRequestedAnswerTranslationText.clear();
        scheduleQueuedAnswerTranslationIfNeeded(QString());
        return;
    }
    // A late result of an earlier answer must not land beside a newer one,
    // even when the newer one begins with the same words.
    if (owner == currentAnswerTranslationOwner() && answerTextsCorrespond(answer, m_shortAnswer)) {
        setAnswerTranslation(translatedText);
        if (showsAnswerPanel(m_preferences.mode))
            syncCurrentConversationTurnAnswerTranslation(translatedText);
    }
    // Done whether or not the screen was updated: the answer may already be in the history, or a
    // newer one may be streaming. The owner's turn id decides which turn may receive it.
    applyAnswerTranslationToLatestCommittedTurn(answer, translatedText, owner.turnID);
    // An identical text of the same answer that was queued meanwhile is dropped here, while a
    // longer one is requested.
    scheduleQueuedAnswerTranslationIfNeeded(answer, owner);
    answerLog(QStringLiteral("completed requestID=") + idText(requestID) + QStringLiteral(" target=")
              + excerpt(translatedText, 160));
}

void AppViewModel::syncCurrentConversationTurnAnswerTranslation(const QString& translatedText)
{
    if (!m_currentConversationTurn)
        return;
    updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) {
        turn->answerTranslation = TranscriptText::trimmed(translatedText);
        markTranslatedInCurrentTarget(*turn);
    });
}

// Searches from the newest turn back and changes at most one. With a turn id, that turn's answer
// must also correspond to the translated text; with a null id, the newest turn with a
// corresponding answer is taken.
void AppViewModel::applyAnswerTranslationToLatestCommittedTurn(const QString& answer, const QString& translation,
                                                              const QUuid& turnID)
{
    const QString a = TranscriptText::trimmed(answer);
    const QString t = TranscriptText::trimmed(translation);
    if (a.isEmpty() || t.isEmpty())
        return;
    // An answer of a known turn goes to that turn only, and only while the
    // turn's translations are in this language: a turn recorded before the
    // target changed keeps the question and answer translations it has.
    const QString target = currentTargetLanguage().translationIdentifier();
    // The test lowers the index before the body uses it: three turns give 2, 1, 0, and an empty
    // history gives no pass, without the unsigned index running below zero inside the loop.
    for (size_t i = m_history.size(); i-- > 0;) {
        const ConversationTurn& turn = m_history[i];
        if ((turnID.isNull() || turn.id == turnID) && answerTextsCorrespond(a, turn.shortAnswer)) {
            // The search ends here instead of going on to an older turn, which could have the same
            // opening words but belongs to a different answer.
            if (turn.languages && turn.languages->target.translationIdentifier() != target) {
                answerLog(QStringLiteral("answer translation kept from a turn of another language turnID=")
                          + idText(turn.id));
                return;
            }
            changeHistoryInPlace([&](std::vector<ConversationTurn>& turns) {
                turns[i].answerTranslation = t;
                markTranslatedInCurrentTarget(turns[i]);
            });
            return;
        }
    }
}

// The translation on screen and in the turns stays as it was; the error is written to the log. The
// slot is then free for the next waiting answer.
void AppViewModel::failAnswerLocalTranslation(const QUuid& requestID, const QString& originalText,
                                              const QString& errorDescription)
{
    if (!m_pendingAnswerTranslationRequest || m_pendingAnswerTranslationRequest->id != requestID) {
        answerLog(QStringLiteral("failure ignored requestID=") + idText(requestID) + QStringLiteral(" pending=")
                  + idText(m_pendingAnswerTranslationRequest));
        return;
    }
    const bool earlierPair = m_pendingAnswerTranslationRequest->pairGeneration != currentTranslationPairGeneration();
    const AnswerTranslationOwner owner = m_state.translationQueue.pendingAnswerTranslationOwner;
    setPendingAnswerTranslationRequest(std::nullopt);
    answerLog(QStringLiteral("failed requestID=") + idText(requestID) + QStringLiteral(" error=") + errorDescription);
    if (earlierPair)
        m_state.translationQueue.lastRequestedAnswerTranslationText.clear();
    // After a failure in the present pair, the same text of the same answer is not tried again
    // from the queue. If the pair has changed, the empty text lets whatever waits be asked in the
    // new one.
    scheduleQueuedAnswerTranslationIfNeeded(earlierPair ? QString() : originalText, owner);
}

// --- Session events ---

void AppViewModel::resetTranslationQueueForSessionStart()
{
    // The debounce tasks go first, so that no text of the previous session is requested after the
    // lists below are emptied.
    m_state.sessionTasks.translationDebounceTask.reset();
    m_state.sessionTasks.answerTranslationDebounceTask.reset();
    TranslationQueueState& queue = m_state.translationQueue;
    queue.lastRequestedTranslationRequest.reset();
    queue.queuedTranslationRequests.clear();
    queue.lastRequestedAnswerTranslationText.clear();
    queue.queuedAnswerTranslationText.reset();
    queue.earlierAnswersAwaitingTranslation.clear();
    queue.shownTranslationFailure.reset();
    // A hint in place of a translation. It is not entered in shownTranslation, so it does not
    // count as the translation of a question.
    setTranslation(currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里"));
    setAnswerTranslation(QString());
}

// Stops both channels for a pause. What has to survive is moved from the pending slots to the
// waiting lists before the slots are cleared; resumeTranslationQueue starts from those lists.
// Reports that arrive for the interrupted requests find an empty slot and are ignored.
void AppViewModel::suspendTranslationQueue()
{
    m_state.sessionTasks.translationDebounceTask.reset();
    m_state.sessionTasks.answerTranslationDebounceTask.reset();
    TranslationQueueState& queue = m_state.translationQueue;
    // An interrupted request gets a new start time when it is handed out again, so the pause does
    // not show up as latency.
    queue.translationStartedAt.clear();
    // A committed turn's request (or the drama feed's committed translation)
    // that a pause interrupts is translated after the pause, before anything
    // that waited behind it.
    if (m_pendingLocalTranslationRequest) {
        const auto kind = m_pendingLocalTranslationRequest->context.kind();
        // The copy keeps its id and goes to the front: with turn B waiting and turn A interrupted,
        // the order after the pause is A, B.
        if (m_pendingLocalTranslationRequest->context.isForTurn() || kind == LocalTranslationRequestContext::Kind::feedBoundary)
            queue.queuedTranslationRequests.insert(queue.queuedTranslationRequests.begin(), *m_pendingLocalTranslationRequest);
    }
    // An interrupted preview or plain request was never answered: the same
    // text asked again after the pause is translated, not taken as done.
    if (m_pendingLocalTranslationRequest)
        queue.lastRequestedTranslationRequest.reset();
    if (m_pendingAnswerTranslationRequest) {
        // A text already waiting keeps its place; the interrupted one is put there only if the
        // place is empty, together with its owner.
        if (!queue.queuedAnswerTranslationText) {
            queue.queuedAnswerTranslationText = m_pendingAnswerTranslationRequest->text;
            queue.queuedAnswerTranslationOwner = queue.pendingAnswerTranslationOwner;
        }
        // The text put back above equals the last requested one. Without clearing the record,
        // requestAnswerTranslation would return at once after the pause and leave the answer
        // untranslated.
        queue.lastRequestedAnswerTranslationText.clear();
    }
    setPendingLocalTranslationRequest(std::nullopt);
    setPendingAnswerTranslationRequest(std::nullopt);
}

void AppViewModel::resumeTranslationQueue()
{
    // Each channel is started only if nothing was requested since the pause. One request per
    // channel goes out; the rest follow as each is reported. Nothing counts as completed, so
    // nothing waiting is skipped for that reason.
    if (!m_pendingLocalTranslationRequest)
        scheduleQueuedTranslationIfNeeded(std::nullopt);
    if (!m_pendingAnswerTranslationRequest)
        scheduleQueuedAnswerTranslationIfNeeded(QString());
}

void AppViewModel::resetTranslationQueueForSessionStop()
{
    m_state.sessionTasks.translationDebounceTask.reset();
    m_state.sessionTasks.answerTranslationDebounceTask.reset();
    // The slots live outside translationQueue and are cleared separately; from here on, a late
    // report of a driver no longer matches any id.
    setPendingLocalTranslationRequest(std::nullopt);
    setPendingAnswerTranslationRequest(std::nullopt);
    // Replaces the whole state, including start times, owners and the missing-pack mark, so
    // nothing of this session's queue reaches the next one.
    m_state.translationQueue = {};
    setTranslation(QStringLiteral("翻译理解会出现在这里"));
    setAnswerTranslation(QString());
}
