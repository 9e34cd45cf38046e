// The on-device translation queue: at most one transcript job and one answer
// job are handed to the translation drivers at a time; a report is accepted
// only for the pending job's id.
#include "viewmodel/AppViewModel.h"

#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"

#include <algorithm>

namespace {
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}
} // namespace

void AppViewModel::requestLocalTranslation(LocalTranslationRequest request, bool enqueue)
{
    TranslationQueueState& queue = m_state.translationQueue;
    if (!m_pendingLocalTranslationRequest) {
        if (queue.lastRequestedTranslationRequest && queue.lastRequestedTranslationRequest->isSameJob(request))
            return;
        queue.lastRequestedTranslationRequest = request;
        queue.translationStartedAt.insert(request.id, scheduler().monotonicNow());
        setPendingLocalTranslationRequest(std::move(request));
        setTranslationEngineText(QStringLiteral("本地翻译中"));
        return;
    }
    const auto sameJob = [&](const LocalTranslationRequest& other) { return other.isSameJob(request); };
    if (sameJob(*m_pendingLocalTranslationRequest)
        || std::any_of(queue.queuedTranslationRequests.begin(), queue.queuedTranslationRequests.end(), sameJob))
        return;
    if (!enqueue)
        return;
    queue.queuedTranslationRequests.push_back(std::move(request));
    setTranslationEngineText(QStringLiteral("本地翻译排队中"));
}

void AppViewModel::requestLocalTranslation(const QString& text, LocalTranslationRequestContext context)
{
    requestLocalTranslation(LocalTranslationRequest::make(text, std::move(context)), true);
}

void AppViewModel::completeLocalTranslation(const QUuid& id, const QString& translatedText)
{
    if (!m_pendingLocalTranslationRequest || m_pendingLocalTranslationRequest->id != id) {
        debugLog(QStringLiteral("translation"), QStringLiteral("stale translation result ignored id=") + idText(id));
        return;
    }
    const LocalTranslationRequest finished = *m_pendingLocalTranslationRequest;
    TranslationQueueState& queue = m_state.translationQueue;
    setTranslationEngineText(QStringLiteral("本地翻译"));
    if (const auto startedAt = queue.translationStartedAt.constFind(id); startedAt != queue.translationStartedAt.cend())
        setLatencyText(QString::number((scheduler().monotonicNow() - *startedAt).count()) + QStringLiteral(" ms"));
    setPendingLocalTranslationRequest(std::nullopt);
    queue.translationStartedAt.remove(id);
    applyTranslatedText(finished, translatedText);
    handOutNextQueuedTranslation(finished);
}

void AppViewModel::failLocalTranslation(const QUuid& id, const QString& untranslatedText, const QString& errorDescription)
{
    Q_UNUSED(untranslatedText);
    if (!m_pendingLocalTranslationRequest || m_pendingLocalTranslationRequest->id != id) {
        debugLog(QStringLiteral("translation"), QStringLiteral("stale translation failure ignored id=") + idText(id));
        return;
    }
    const LocalTranslationRequest failed = *m_pendingLocalTranslationRequest;
    TranslationQueueState& queue = m_state.translationQueue;
    setTranslationEngineText(errorDescription.contains(QStringLiteral("语言包")) ? QStringLiteral("等待语言包")
                                                                                 : QStringLiteral("本地翻译不可用"));
    setLatencyText(QStringLiteral("-"));
    setPendingLocalTranslationRequest(std::nullopt);
    queue.lastRequestedTranslationRequest.reset();
    queue.translationStartedAt.remove(id);
    setErrorText(errorDescription);
    handOutNextQueuedTranslation(failed);
}

void AppViewModel::applyTranslatedText(const LocalTranslationRequest& request, const QString& translatedText)
{
    switch (request.context.kind()) {
    case LocalTranslationRequestContext::Kind::standard:
        setTranslation(translatedText);
        break;
    case LocalTranslationRequestContext::Kind::lectureLivePreview:
        m_state.translationQueue.lectureLiveTranslationSourceText = request.context.sourceText();
        setTranslation(translatedText);
        break;
    case LocalTranslationRequestContext::Kind::lectureCommittedTurn:
        updateHistory([&](std::vector<ConversationTurn>& turns) {
            for (ConversationTurn& turn : turns)
                if (turn.id == request.context.turnID())
                    turn.translation = translatedText;
        });
        break;
    }
}

void AppViewModel::handOutNextQueuedTranslation(const LocalTranslationRequest& finished)
{
    std::vector<LocalTranslationRequest>& waiting = m_state.translationQueue.queuedTranslationRequests;
    while (!waiting.empty()) {
        LocalTranslationRequest next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        if (next.isSameJob(finished))
            continue;
        requestLocalTranslation(std::move(next), false);
        return;
    }
}

void AppViewModel::requestAnswerTranslation(const QString& text)
{
    TranslationQueueState& queue = m_state.translationQueue;
    if (!m_pendingAnswerTranslationRequest) {
        if (text == queue.lastRequestedAnswerTranslationText)
            return;
        queue.lastRequestedAnswerTranslationText = text;
        setPendingAnswerTranslationRequest(LocalTranslationRequest::make(text));
        return;
    }
    if (text == m_pendingAnswerTranslationRequest->text || text == queue.queuedAnswerTranslationText)
        return;
    // Only the newest answer text waits.
    queue.queuedAnswerTranslationText = text;
}

void AppViewModel::completeAnswerLocalTranslation(const QUuid& id, const QString& translatedText)
{
    if (!m_pendingAnswerTranslationRequest || m_pendingAnswerTranslationRequest->id != id) {
        debugLog(QStringLiteral("translation"), QStringLiteral("stale answer translation ignored id=") + idText(id));
        return;
    }
    const QString finishedText = m_pendingAnswerTranslationRequest->text;
    setAnswerTranslation(translatedText);
    setPendingAnswerTranslationRequest(std::nullopt);
    if (m_currentConversationTurn)
        updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) { turn->answerTranslation = translatedText; });
    else if (!m_history.empty())
        updateHistory([&](std::vector<ConversationTurn>& turns) { turns.back().answerTranslation = translatedText; });
    handOutWaitingAnswerTranslation(finishedText);
}

void AppViewModel::failAnswerLocalTranslation(const QUuid& id, const QString& untranslatedText,
                                              const QString& errorDescription)
{
    Q_UNUSED(untranslatedText);
    if (!m_pendingAnswerTranslationRequest || m_pendingAnswerTranslationRequest->id != id) {
        debugLog(QStringLiteral("translation"), QStringLiteral("stale answer translation failure ignored id=") + idText(id));
        return;
    }
    debugLog(QStringLiteral("translation"), QStringLiteral("answer translation failed error=") + errorDescription.left(160));
    const QString finishedText = m_pendingAnswerTranslationRequest->text;
    setPendingAnswerTranslationRequest(std::nullopt);
    handOutWaitingAnswerTranslation(finishedText);
}

void AppViewModel::handOutWaitingAnswerTranslation(const QString& finishedText)
{
    std::optional<QString>& waiting = m_state.translationQueue.queuedAnswerTranslationText;
    if (!waiting)
        return;
    const QString text = TextUtils::trimmed(*waiting);
    if (text.isEmpty())
        return;
    waiting.reset();
    if (text != finishedText)
        requestAnswerTranslation(text);
}
