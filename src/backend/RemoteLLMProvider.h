#pragma once

#include "backend/LLMProvider.h"
#include "core/HttpTransport.h"
#include "models/RemoteAuthenticationConfiguration.h"

#include <QString>

#include <memory>

class AuthSessionStore;
struct LLMClientContext;

// Client of the backend's answer service: POST "/v1/llm/prepare",
// "/v1/llm/lecture-summary" and the streamed "/v1/llm/answer/stream". Every
// call carries the stored access token and, refused with 401, renews the
// session once and tries once more. Cheap: built for one use; an operation
// keeps running when the object is dropped. Main thread, apart from
// cancelRequest().
class RemoteLLMProvider final : public LLMProvider {
public:
    // Without `session` the client makes its own (makeSession()).
    RemoteLLMProvider(QString baseURL, std::shared_ptr<const AuthSessionStore> sessionStore,
                      RemoteAuthenticationConfiguration authenticationConfiguration, Scheduler& scheduler,
                      std::shared_ptr<HttpTransport> session = nullptr);
    ~RemoteLLMProvider() override;

    // 60 s without data, 90 s for a whole request, the streamed answer included.
    static std::shared_ptr<HttpTransport> makeSession(Scheduler& scheduler);

    LLMProviderKind kind() const override { return LLMProviderKind::deepSeek; }
    FastModelPreset model() const override { return FastModelPreset::deepseekChat; }

    QCoro::Task<PreparedSessionContext> prepareSession(LLMPreparationRequest request,
                                                       std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<QString> sendQuestion(LLMQuestionRequest request, std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<LectureSummaryResult> generateLectureSummary(LLMLectureSummaryRequest request,
                                                             std::optional<CancelToken> cancel = std::nullopt) override;
    // Lines over 1 MiB end the stream with JsonError; an answer longer than
    // maxAnswerCharacters, or a body past maxAnswerBodyBytes, ends it with
    // LLMProviderError::answerTooLong (emptyResponse when all it brought was
    // blank); a cancelled stream (cancelRequest() or
    // the token) is aborted at once and ends with TransportError(cancelled).
    QCoro::Task<> streamAnswer(LLMQuestionRequest request, EventHandler onEvent,
                               std::optional<CancelToken> cancel = std::nullopt) override;
    void cancelRequest() override;

    // Far above any spoken answer; bounds what a faulty or hostile server costs.
    static constexpr qsizetype maxAnswerCharacters = 20'000;
    static constexpr qint64 maxAnswerBodyBytes = 8 * 1024 * 1024;

private:
    std::shared_ptr<const LLMClientContext> m_context;
};
