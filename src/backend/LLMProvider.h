#pragma once

#include "core/Cancellation.h"
#include "core/Timestamp.h"
#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "models/ConversationHistory.h"
#include "models/LectureSummary.h"
#include "models/PreparedSession.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The answer service: session preparation, streamed answers and lecture
// summaries. One implementation talks to the backend (RemoteLLMProvider);
// the view model builds a new one for every use through its Services bundle.

// What session preparation sends: the main material (the defence files or
// the résumé), further material (the motivation letter) and the user's own
// description (the defence project; empty for an interview).
struct LLMPreparationRequest {
    AppMode mode = AppMode::pre;
    std::vector<UploadedDocument> uploadedDocuments;
    std::vector<UploadedDocument> supplementalDocuments;
    QString userDescription;
};

// One question to answer, with the prepared digest of the mode and the
// recent turns the caller chose, in its order.
struct LLMQuestionRequest {
    AppMode mode = AppMode::pre;
    QString currentQuestion;
    QString preparedContextSummary;
    AnswerLength answerLength = AnswerLength::balanced;
    std::vector<ConversationTurn> recentTurns;
};

struct LLMLectureSummaryRequest {
    QString sourceLanguageName;
    QString targetLanguageName;
    QString transcriptExcerpt;
    QString translationExcerpt;
};

// What the backend prepared; `summary` goes back as the
// preparedContextSummary of later questions.
struct PreparedSessionContext {
    LLMProviderKind provider = LLMProviderKind::deepSeek;
    FastModelPreset model = FastModelPreset::deepseekChat;
    QString summary;
    Timestamp createdAt;
    qint64 documentCount = 0;

    friend bool operator==(const PreparedSessionContext&, const PreparedSessionContext&) = default;
};

// One step of a streamed answer: `started` once the stream is open, then
// `delta` pieces to append (never empty), then one `completed` carrying the
// whole answer trimmed (never empty).
struct LLMAnswerStreamEvent {
    enum class Kind { started, delta, completed };

    Kind kind = Kind::started;
    QString text; // empty for started

    static LLMAnswerStreamEvent started() { return {Kind::started, {}}; }
    static LLMAnswerStreamEvent delta(QString text) { return {Kind::delta, std::move(text)}; }
    static LLMAnswerStreamEvent completed(QString text) { return {Kind::completed, std::move(text)}; }

    friend bool operator==(const LLMAnswerStreamEvent&, const LLMAnswerStreamEvent&) = default;
};

// The answer service's own failures, each with a fixed user message.
class LLMProviderError : public std::exception {
public:
    enum class Kind { requestFailed, invalidBaseURL, invalidResponse, emptyResponse, answerTooLong };

    static LLMProviderError requestFailed(QString message) { return LLMProviderError(Kind::requestFailed, std::move(message)); }
    static LLMProviderError invalidBaseURL() { return LLMProviderError(Kind::invalidBaseURL); }
    static LLMProviderError invalidResponse() { return LLMProviderError(Kind::invalidResponse); }
    static LLMProviderError emptyResponse() { return LLMProviderError(Kind::emptyResponse); }
    // A streamed answer past its length or body limit.
    static LLMProviderError answerTooLong() { return LLMProviderError(Kind::answerTooLong); }

    Kind kind() const { return m_kind; }
    // The message of requestFailed as carried; empty for the other cases.
    const QString& message() const { return m_message; }
    // "服务端请求失败：" + message, or the case's fixed text.
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    explicit LLMProviderError(Kind kind, QString message = {});
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// The answer service refused the access token again after the one refresh
// and retry. Carries the server's text, else "登录状态已失效，请重新登录",
// which is also its description.
class RemoteLLMTransportError : public std::exception {
public:
    static RemoteLLMTransportError unauthorized(QString detail);
    bool isUnauthorized() const { return true; }
    const QString& detail() const { return m_detail; }
    QString description() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    explicit RemoteLLMTransportError(QString detail);
    QString m_detail;
    QByteArray m_what;
};

// The cancellation flag of one client object, safe from any thread. Each
// stream takes a fresh token from reset(), so cancel() also aborts the
// running request at once instead of waiting for its next line.
class ProviderCancellationState {
public:
    ProviderCancellationState() = default;
    ProviderCancellationState(const ProviderCancellationState&) = delete;
    ProviderCancellationState& operator=(const ProviderCancellationState&) = delete;

    // Clears the flag; returns the token of the stream that begins now.
    CancelToken reset();
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    CancelToken m_streamToken;
};

// Every operation may fail; besides LLMProviderError an implementation lets
// through AuthenticationError (no stored session, invalid base URL, a failed
// refresh), TransportError (network, time-outs, and cancellation, which is
// never a failure to report), JsonError (a stream chunk that does not
// decode) and RemoteLLMTransportError (a 401 that outlived its one retry).
// Cancelling the optional token ends the call with TransportError(cancelled).
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    virtual LLMProviderKind kind() const = 0;
    virtual FastModelPreset model() const = 0;

    virtual QCoro::Task<PreparedSessionContext> prepareSession(LLMPreparationRequest request,
                                                               std::optional<CancelToken> cancel = std::nullopt) = 0;
    // The whole answer, collected from streamAnswer and trimmed.
    virtual QCoro::Task<QString> sendQuestion(LLMQuestionRequest request,
                                              std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<LectureSummaryResult> generateLectureSummary(LLMLectureSummaryRequest request,
                                                                     std::optional<CancelToken> cancel = std::nullopt) = 0;

    // Reports started, deltas and completed through `onEvent`, awaiting each
    // call before reading on. A failure ends the call after the events
    // already delivered; no completed follows a failure or a cancellation.
    using EventHandler = std::function<QCoro::Task<>(LLMAnswerStreamEvent)>;
    virtual QCoro::Task<> streamAnswer(LLMQuestionRequest request, EventHandler onEvent,
                                       std::optional<CancelToken> cancel = std::nullopt) = 0;
    // Stops the stream running on this object (any thread); a call made
    // before a stream begins does not reach it.
    virtual void cancelRequest() = 0;
};
