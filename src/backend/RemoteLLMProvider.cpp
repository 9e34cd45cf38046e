/*
 * Sends the prepare, lecture-summary and answer requests with the stored access token and turns
 * the replies into results or events. The public methods only pass the shared context to free
 * coroutines, which hold it by value for as long as they run. JSON calls pass through
 * withOneRenewal into performJSONRequest; the streamed answer uses the same renewal, but only
 * around openStream. sendQuestion is the streamed answer collected into one string. The
 * cancellation state in the context is shared by the provider and its streams, and each new stream
 * resets it before doing anything else.
 */
#include "backend/RemoteLLMProvider.h"

#include "backend/EventStream.h"
#include "backend/RemoteAuthenticationService.h"
#include "backend/RemoteLLMRecords.h"
#include "backend/RequestFrame.h"
#include "core/Json.h"
#include "core/TextUtils.h"
#include "storage/AuthSessionStore.h"

// What an operation needs once it no longer has the provider: coroutines keep this alive through
// their own shared pointer.
struct LLMClientContext {
    ClientContext client;
    QString baseURL;
    // A pointer, so that it can change although the context is const: streamNow resets it and
    // cancelRequest() cancels it.
    std::shared_ptr<ProviderCancellationState> cancellation;
};

using Context = std::shared_ptr<const LLMClientContext>;

namespace {

// Stands in when a 401 brings no text of its own.
const QString kUnauthorizedText = QStringLiteral("登录状态已失效，请重新登录");

// Thrown by streamNow itself when it notices a cancellation between two transport calls.
TransportError cancelled()
{
    return TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled"));
}

// The request of every endpoint: JSON body, the client headers, the token.
HttpRequest makeRequest(const LLMClientContext& context, const QString& path, const QByteArray& body,
                        const QString& accessToken, const QByteArray& accept)
{
    HttpRequest request;
    request.url = RequestFrame::requestURL(context.baseURL, path);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    // The one header that depends on the endpoint: "application/json" for the JSON calls,
    // "text/event-stream" for the answer.
    request.setHeader("Accept", accept);
    RequestFrame::applyClientHeaders(request, context.client.configuration);
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.body = body;
    return request;
}

// The answer service judges its own answers: a 401 is only the signal to
// renew the token, never classified as a session error.
[[noreturn]] void throwForStatus(int status, const QString& text)
{
    // The exception type steers the renewal: withOneRenewal catches RemoteLLMTransportError and
    // lets LLMProviderError through. So a 401 leads to a second attempt, while a 503 with an empty
    // text ends the call at once with "HTTP 503".
    if (status == 401)
        throw RemoteLLMTransportError::unauthorized(text.isEmpty() ? kUnauthorizedText : text);
    throw LLMProviderError::requestFailed(text.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status) : text);
}

// One attempt, without renewal. The parameters are taken by value because the coroutine goes on
// using them after its caller's expression has ended.
template <class Response>
QCoro::Task<Response> performJSONRequest(Context context, QString path, QByteArray body, QString accessToken,
                                         std::optional<CancelToken> cancel)
{
    HttpRequest request = makeRequest(*context, path, body, accessToken, "application/json");
    const HttpResponse response = co_await context->client.session->send(std::move(request), cancel);
    // Must come before the status checks, which dereference the optional status.
    if (!response.isHttp())
        throw LLMProviderError::invalidResponse();
    // A body without a detail yields an empty string, for which throwForStatus chooses its own
    // text.
    if (!response.isSuccess())
        throwForStatus(*response.status, RequestFrame::errorDetail(response.body).value_or(QString()));
    if (response.body.isEmpty())
        throw LLMProviderError::invalidResponse();
    // A body that does not decode is reported like an empty one, so callers see invalidResponse
    // instead of the JsonError.
    try {
        co_return Json::decode<Response>(response.body);
    } catch (const JsonError&) {
        throw LLMProviderError::invalidResponse();
    }
}

// The aliasing constructor: the result points at the `client` member but shares ownership of the
// whole LLMClientContext, so a renewal holding it keeps that member valid.
std::shared_ptr<const ClientContext> clientOf(const Context& context)
{
    return std::shared_ptr<const ClientContext>(context, &context->client);
}

// Runs `attempt` with the stored token; refused with 401, renews the session
// once and runs it again with the new token, whatever that second attempt gives.
template <class Result, class Attempt>
QCoro::Task<Result> withOneRenewal(Context context, Attempt attempt, std::optional<CancelToken> cancel)
{
    // Read from the store for each operation and not cached in the provider, so a token renewed by
    // someone else is picked up here.
    const AuthSession session = loadStoredSession(context->client);
    bool refused = false;
    try {
        co_return co_await attempt(session.accessToken);
    } catch (const RemoteLLMTransportError&) {
        // C++ does not allow co_await inside a catch handler, so the handler only sets the flag
        // and the renewal runs after it.
        refused = true;
    }
    // Reached only through the handler above: success has returned, and other exceptions have left
    // the function.
    Q_ASSERT(refused);
    const AuthSession renewed = co_await renewRefusedSession(clientOf(context), session.accessToken, cancel);
    // Outside the try block, so a second 401 goes to the caller as it is. At most two attempts are
    // made, the first with the old token and the second with the renewed one.
    co_return co_await attempt(renewed.accessToken);
}

template <class Response>
QCoro::Task<Response> performAuthorizedJSONRequest(Context context, QString path, QByteArray body,
                                                   std::optional<CancelToken> cancel)
{
    // The lambda is not a coroutine itself: it copies its captures into the parameters of
    // performJSONRequest, so a running request does not refer back to it. The captured body serves
    // both attempts unchanged.
    auto attempt = [context, path, body, cancel](QString token) {
        return performJSONRequest<Response>(context, path, body, token, cancel);
    };
    co_return co_await withOneRenewal<Response>(context, attempt, cancel);
}

QCoro::Task<PreparedSessionContext> prepareNow(Context context, LLMPreparationRequest request,
                                               std::optional<CancelToken> cancel)
{
    // The request is encoded once, before the first attempt; a renewal changes only the token.
    const RemotePrepareResponse response = co_await performAuthorizedJSONRequest<RemotePrepareResponse>(
        context, QStringLiteral("/v1/llm/prepare"), RemotePrepareRequest::from(request).encoded(), cancel);
    // The current time is used only when the backend's creation date cannot be parsed.
    co_return response.context(context->client.scheduler->wallNow());
}

QCoro::Task<LectureSummaryResult> summariseNow(Context context, LLMLectureSummaryRequest request,
                                               std::optional<CancelToken> cancel)
{
    const RemoteLectureSummaryResponse response = co_await performAuthorizedJSONRequest<RemoteLectureSummaryResponse>(
        context, QStringLiteral("/v1/llm/lecture-summary"), RemoteLectureSummaryRequest::from(request).encoded(),
        cancel);
    // Blank texts are dropped here and are no error: a reply of nothing but blanks gives a summary
    // with empty lists.
    co_return response.result();
}

// --- Streamed answer ---------------------------------------------------------

QCoro::Task<std::unique_ptr<HttpStream>> openStream(Context context, QByteArray body, QString accessToken,
                                                    CancelToken cancel)
{
    HttpRequest request =
        makeRequest(*context, QStringLiteral("/v1/llm/answer/stream"), body, accessToken, "text/event-stream");
    std::unique_ptr<HttpStream> stream = co_await context->client.session->open(std::move(request), cancel);
    // Has to precede the dereference below.
    if (!stream->status())
        throw LLMProviderError::invalidResponse();
    const int status = *stream->status();
    // Only a 2xx stream is handed over, with its body left for streamNow to read. For other
    // statuses the [[noreturn]] throwForStatus ends the coroutine, which therefore needs no
    // co_return after it.
    if (status >= 200 && status <= 299)
        co_return stream;
    // No "detail" here: the body's lines joined, as the stream's error text.
    throwForStatus(status, co_await RequestFrame::streamErrorText(*stream));
}

// Reports started, then the deltas, then completed, and awaits the handler each time before going
// on, so a slow handler also delays reading. started comes after a possible renewal, so a refused
// first attempt is invisible to the handler. A failure arrives as an exception, possibly after
// some deltas, and then completed does not come.
QCoro::Task<> streamNow(Context context, LLMQuestionRequest question, LLMProvider::EventHandler onEvent,
                        std::optional<CancelToken> taskCancel)
{
    // The stream's own token: cancelRequest() and the caller's token both
    // abort the transfer through it at once.
    CancelToken streamCancel = context->cancellation->reset();
    // Declared outside the `if` so that the link to the caller's token lasts for the whole stream.
    CancelToken::Subscription link;
    if (taskCancel)
        link = taskCancel->onCancel([streamCancel]() mutable { streamCancel.cancel(); });
    auto isCancelled = [&] { return streamCancel.isCancelled() || context->cancellation->isCancelled(); };

    const QByteArray body = RemoteAnswerRequest::from(question).encoded();
    auto attempt = [context, body, streamCancel](QString token) { return openStream(context, body, token, streamCancel); };
    // The renewal is given the stream's token, not the caller's, so that cancelRequest() reaches
    // it too.
    std::unique_ptr<HttpStream> stream =
        co_await withOneRenewal<std::unique_ptr<HttpStream>>(context, attempt, streamCancel);

    if (isCancelled())
        throw cancelled();
    co_await onEvent(LLMAnswerStreamEvent::started());

    QString accumulated;
    // Counts raw body bytes, including lines that carry no text, which the character limit would
    // not notice.
    qint64 bodyBytes = 0;
    // Past a limit the stream ends, never completes: as too long, unless all
    // it brought was blank (megabytes of empty events are no long answer).
    auto tooMuch = [&](const QString& next) {
        // `next` has not been appended yet when its size is refused, so it must be judged together
        // with the text before it: blanks followed by an oversized real text are too long, not
        // empty.
        if (TextUtils::trimmed(accumulated + next).isEmpty())
            return LLMProviderError::emptyResponse();
        return LLMProviderError::answerTooLong();
    };
    // Checks before it appends, and runs before the delta is reported, so the handler gets no text
    // beyond the limit. With 19,990 held, 10 more are accepted and 11 are refused. The sizes are
    // QString's UTF-16 units, so a character outside the basic plane counts as two.
    auto accumulate = [&](const QString& text) {
        if (accumulated.size() + text.size() > RemoteLLMProvider::maxAnswerCharacters)
            throw tooMuch(text);
        accumulated += text;
    };
    // Holds an unfinished line between chunks, since chunk borders can fall inside a line.
    EventStreamLineReader reader;
    // The text of one line (empty: nothing to report); none once "[DONE]" has come.
    auto handle = [&](const QByteArray& line) -> std::optional<QString> {
        if (isCancelled())
            throw cancelled();
        // A malformed payload throws JsonError, which is not translated here and ends the stream.
        const AnswerStreamLine parsed = AnswerStreamLine::parse(line);
        if (parsed.kind == AnswerStreamLine::Kind::done)
            return std::nullopt;
        return parsed.text; // empty: nothing to report
    };
    bool done = false;
    while (!done) {
        const std::optional<QByteArray> chunk = co_await stream->read();
        if (!chunk) {
            // The body ended without "[DONE]": a last line without terminator.
            if (const std::optional<QByteArray> line = reader.finish()) {
                const std::optional<QString> text = handle(*line);
                if (text && !text->isEmpty()) {
                    accumulate(*text);
                    co_await onEvent(LLMAnswerStreamEvent::delta(*text));
                }
            }
            // A missing "[DONE]" is no error: whatever text has come is judged and completed
            // below.
            break;
        }
        bodyBytes += chunk->size();
        // Tested before the chunk is fed, so the chunk that crosses the limit is not parsed.
        // Exactly 8,388,608 bytes still pass.
        if (bodyBytes > RemoteLLMProvider::maxAnswerBodyBytes)
            throw tooMuch(QString());
        reader.feed(*chunk);
        // A chunk may finish several lines or none, so the reader is drained before the next read.
        while (const std::optional<QByteArray> line = reader.nextLine()) {
            const std::optional<QString> text = handle(*line);
            if (!text) {
                // `break` leaves only the inner loop; the flag ends the outer one. Lines after
                // "[DONE]" stay unread in the reader.
                done = true;
                break;
            }
            if (text->isEmpty())
                continue;
            accumulate(*text);
            co_await onEvent(LLMAnswerStreamEvent::delta(*text));
        }
    }
    stream.reset(); // the rest of the body is not wanted

    // Catches a cancellation made while the last delta was being handled, when no further line
    // would check for it; otherwise completed would still follow.
    if (isCancelled())
        throw cancelled();
    // Deltas go out untrimmed, while completed carries the trimmed whole: " Hi" and " there\n" end
    // as "Hi there". An answer of blanks alone fails here, even though its deltas were already
    // reported.
    const QString answer = TextUtils::trimmed(accumulated);
    if (answer.isEmpty())
        throw LLMProviderError::emptyResponse();
    co_await onEvent(LLMAnswerStreamEvent::completed(answer));
}

QCoro::Task<QString> sendNow(Context context, LLMQuestionRequest question, std::optional<CancelToken> cancel)
{
    // Shared between this coroutine and the handler, which streamNow owns once it has been moved
    // there.
    auto collected = std::make_shared<QString>();
    // A named handler, not a lambda temporary of the co_await: GCC 12
    // destroys such a temporary twice, releasing `collected` once too often.
    LLMProvider::EventHandler collect = [collected](LLMAnswerStreamEvent event) -> QCoro::Task<> {
        // The completed text replaces the joined deltas; appending it would double the answer.
        // started matches neither branch.
        if (event.kind == LLMAnswerStreamEvent::Kind::delta)
            *collected += event.text;
        else if (event.kind == LLMAnswerStreamEvent::Kind::completed)
            *collected = event.text;
        co_return;
    };
    co_await streamNow(context, std::move(question), std::move(collect), cancel);
    co_return TextUtils::trimmed(*collected);
}

} // namespace

// The scheduler is kept as a plain pointer in a context that operations hold beyond the provider's
// life, so it must outlive those operations too.
RemoteLLMProvider::RemoteLLMProvider(QString baseURL, std::shared_ptr<const AuthSessionStore> sessionStore,
                                     RemoteAuthenticationConfiguration authenticationConfiguration,
                                     Scheduler& scheduler, std::shared_ptr<HttpTransport> session)
    : m_context(std::make_shared<const LLMClientContext>(LLMClientContext{
          ClientContext{std::move(authenticationConfiguration), std::move(sessionStore),
                        session ? std::move(session) : makeSession(scheduler), &scheduler},
          std::move(baseURL), std::make_shared<ProviderCancellationState>()}))
{
}

RemoteLLMProvider::~RemoteLLMProvider() = default;

std::shared_ptr<HttpTransport> RemoteLLMProvider::makeSession(Scheduler& scheduler)
{
    return std::make_shared<HttpTransport>(scheduler, HttpTimeouts{std::chrono::seconds(60), std::chrono::seconds(90)});
}

QCoro::Task<PreparedSessionContext> RemoteLLMProvider::prepareSession(LLMPreparationRequest request,
                                                                      std::optional<CancelToken> cancel)
{
    // Not a coroutine, so no frame holds `this`; the task owns a copy of m_context instead. The
    // three other operations below work the same way.
    return prepareNow(m_context, std::move(request), std::move(cancel));
}

QCoro::Task<QString> RemoteLLMProvider::sendQuestion(LLMQuestionRequest request, std::optional<CancelToken> cancel)
{
    // Uses the streaming endpoint, so the answer limits and cancelRequest() apply here as well.
    return sendNow(m_context, std::move(request), std::move(cancel));
}

QCoro::Task<LectureSummaryResult> RemoteLLMProvider::generateLectureSummary(LLMLectureSummaryRequest request,
                                                                            std::optional<CancelToken> cancel)
{
    return summariseNow(m_context, std::move(request), std::move(cancel));
}

QCoro::Task<> RemoteLLMProvider::streamAnswer(LLMQuestionRequest request, EventHandler onEvent,
                                              std::optional<CancelToken> cancel)
{
    return streamNow(m_context, std::move(request), std::move(onEvent), std::move(cancel));
}

void RemoteLLMProvider::cancelRequest()
{
    // Reaches streamAnswer and sendQuestion, whose stream token comes from this state.
    // prepareSession and generateLectureSummary heed only the token their caller passes.
    m_context->cancellation->cancel();
}
