/*
 * Sends the app API's requests and follows its event stream. The public methods hand a shared
 * context to free coroutines, which build a request, send it through the context's transport,
 * check the answer and decode it into a record. Signed-in calls read the stored session at the
 * start of the operation. The stream path is longer: open, renew the session once if the opening
 * is refused with 401, then turn body chunks into lines, lines into events and events into
 * envelopes for the handler.
 */
#include "backend/RemoteAppService.h"

#include "backend/EventStream.h"
#include "backend/RemoteAuthenticationService.h"
#include "backend/RequestFrame.h"
#include "core/Json.h"
#include "core/TextUtils.h"
#include "diagnostics/LogRedaction.h"
#include "storage/AuthSessionStore.h"

using RequestFrame::FrameClient;
using Context = std::shared_ptr<const ClientContext>;

// Members are initialised in declaration order, so m_text is already filled when m_what is built
// from it; swapping the two declarations would break this. The UTF-8 bytes are kept as a member
// because what() returns a pointer into them.
RemoteAppTransportError::RemoteAppTransportError(QString text)
    : m_text(std::move(text))
    , m_what((QStringLiteral("event stream refused: ") + m_text).toUtf8())
{
}

RemoteAppTransportError RemoteAppTransportError::unauthorized(QString text)
{
    return RemoteAppTransportError(std::move(text));
}

namespace {

HttpRequest makePublicRequest(const ClientContext& context, const QString& path, const QByteArray& method)
{
    HttpRequest request;
    request.url = RequestFrame::requestURL(context.configuration, path);
    request.method = method;
    request.setHeader("Accept", "application/json");
    RequestFrame::applyClientHeaders(request, context.configuration);
    return request;
}

// The token goes as passed, even empty.
HttpRequest makeRequest(const ClientContext& context, const QString& path, const QByteArray& method,
                        const QString& accessToken, const QByteArray& accept = "application/json")
{
    HttpRequest request;
    request.url = RequestFrame::requestURL(context.configuration, path);
    request.method = method;
    request.setHeader("Accept", accept);
    RequestFrame::applyClientHeaders(request, context.configuration);
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    return request;
}

// Differs from the overload above just in the type of the last argument. A plain QByteArray there
// is an exact match for the Accept overload, so a body has to be passed as an explicit
// std::optional<QByteArray>, or it would end up in the Accept header.
HttpRequest makeRequest(const ClientContext& context, const QString& path, const QByteArray& method,
                        const QString& accessToken, const std::optional<QByteArray>& body)
{
    HttpRequest request = makeRequest(context, path, method, accessToken);
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = *body;
    }
    return request;
}

// The context is taken by value so that the coroutine frame keeps it alive across the await.
// Status is checked before the body, so a refusal by the server is reported as such and not as a
// decoding failure. A JsonError from the decode passes through unchanged, unlike in the
// authentication client.
template <class Response>
QCoro::Task<Response> performJSON(Context context, HttpRequest request, std::optional<CancelToken> cancel)
{
    const HttpResponse response = co_await context->session->send(std::move(request), cancel);
    RequestFrame::validateResponse(response, FrameClient::app, true);
    if (response.body.isEmpty())
        throw AuthenticationError::invalidResponse();
    co_return Json::decode<Response>(response.body);
}

QCoro::Task<RemoteAppConfig> fetchPublicConfigNow(Context context, std::optional<CancelToken> cancel)
{
    HttpRequest request = makePublicRequest(*context, QStringLiteral("/v1/app/public-config"), "GET");
    co_return co_await performJSON<RemoteAppConfig>(context, std::move(request), cancel);
}

QCoro::Task<RemoteAppBootstrap> fetchBootstrapNow(Context context, std::optional<CancelToken> cancel)
{
    const AuthSession session = loadStoredSession(*context);
    HttpRequest request = makeRequest(*context, QStringLiteral("/v1/app/bootstrap"), "GET", session.accessToken);
    co_return co_await performJSON<RemoteAppBootstrap>(context, std::move(request), cancel);
}

QCoro::Task<RemoteFeedbackSubmissionResponse> submitFeedbackNow(Context context, RemoteFeedbackRequest feedback,
                                                                std::optional<CancelToken> cancel)
{
    const AuthSession session = loadStoredSession(*context);
    // The log excerpt leaves the machine: no token, key or password in it, whoever cut it.
    if (feedback.recentLogExcerpt)
        feedback.recentLogExcerpt = LogRedaction::redactSensitiveContent(*feedback.recentLogExcerpt);
    // The body is serialised at this point, so changes to the feedback, such as the redaction
    // above, have to come before it.
    HttpRequest request = makeRequest(*context, QStringLiteral("/v1/client/feedback"), "POST", session.accessToken,
                                      std::optional<QByteArray>(Json::encode(feedback)));
    co_return co_await performJSON<RemoteFeedbackSubmissionResponse>(context, std::move(request), cancel);
}

// ---------------------------------------------------------------------------
// Account event stream

TransportError cancelled()
{
    return TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled"));
}

// Yields the stream for a status from 200 to 299 and throws otherwise. 401 gets its own exception
// type, which is what openAuthorizedEventStream reacts to; other statuses become requestFailed.
// The server's text is preferred, and with an empty text a 503 reads "HTTP 503".
QCoro::Task<std::unique_ptr<HttpStream>> openEventStream(Context context, QString accessToken,
                                                         std::optional<CancelToken> cancel)
{
    HttpRequest request =
        makeRequest(*context, QStringLiteral("/v1/app/events"), "GET", accessToken, QByteArray("text/event-stream"));
    std::unique_ptr<HttpStream> stream = co_await context->session->open(std::move(request), cancel);
    if (!stream->status())
        throw AuthenticationError::invalidResponse();
    const int status = *stream->status();
    if (status >= 200 && status <= 299)
        co_return stream;
    const QString detail = co_await RequestFrame::streamErrorText(*stream);
    if (status == 401)
        throw RemoteAppTransportError::unauthorized(detail.isEmpty() ? QStringLiteral("登录状态已失效，请重新登录")
                                                                      : detail);
    throw AuthenticationError::requestFailed(detail.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status)
                                                              : detail);
}

QCoro::Task<std::unique_ptr<HttpStream>> openAuthorizedEventStream(Context context, std::optional<CancelToken> cancel)
{
    const AuthSession session = loadStoredSession(*context);
    std::unique_ptr<HttpStream> stream;
    // C++ does not allow co_await inside a catch handler, so the refusal is noted here and the
    // renewal happens after the block. Other failures, such as a 503, are not caught and reach the
    // caller without a renewal.
    bool refused = false;
    try {
        stream = co_await openEventStream(context, session.accessToken, cancel);
    } catch (const RemoteAppTransportError&) {
        refused = true;
    }
    if (!refused)
        co_return stream;
    // The refused token goes along so that a restore which comes back with the same token is
    // treated as a refusal instead of being tried again.
    const AuthSession renewed = co_await renewRefusedSession(context, session.accessToken, cancel);
    co_return co_await openEventStream(context, renewed.accessToken, cancel);
}

QCoro::Task<> dispatchEvent(EventStreamEvent event, RemoteAppService::EventHandler onEvent)
{
    // The envelope's own type wins, and the event name steps in for a blank one: data {"type":""}
    // under the event name "ping" reaches the handler as type "ping". Event and handler are taken
    // by value, so both live in this frame until the handler's task has finished.
    RemoteAppEventEnvelope envelope = Json::decode<RemoteAppEventEnvelope>(event.data.toUtf8());
    if (TextUtils::isBlank(envelope.type) && event.name)
        envelope.type = *event.name;
    co_await onEvent(std::move(envelope));
}

QCoro::Task<> streamEventsNow(Context context, RemoteAppService::EventHandler onEvent, std::optional<CancelToken> cancel)
{
    std::unique_ptr<HttpStream> stream = co_await openAuthorizedEventStream(context, cancel);
    EventStreamLineReader reader;
    EventStreamParser parser;
    for (;;) {
        const std::optional<QByteArray> chunk = co_await stream->read();
        if (!chunk)
            break;
        // Chunks need not end at line ends. If "data: {" arrives first and "}" with two newlines
        // follows, the first chunk yields no line and the second yields two: the whole data line
        // and the empty line that ends the event.
        reader.feed(*chunk);
        while (const std::optional<QByteArray> line = reader.nextLine()) {
            // One chunk can hold many lines, and handlers run between them, so the token is
            // checked for each line and not just when the stream is read.
            if (cancel && cancel->isCancelled())
                throw cancelled();
            if (const auto event = parser.processLine(*line))
                co_await dispatchEvent(*event, onEvent);
        }
    }
    // The body ended: a last line without terminator, then the pending event.
    if (const std::optional<QByteArray> line = reader.finish()) {
        if (cancel && cancel->isCancelled())
            throw cancelled();
        if (const auto event = parser.processLine(*line))
            co_await dispatchEvent(*event, onEvent);
    }
    if (const auto event = parser.finish())
        co_await dispatchEvent(*event, onEvent);
}

} // namespace

// The context is shared and const, and each running operation holds its own reference, which lets
// it outlive this object. The scheduler is kept as a bare pointer and has to outlive those
// operations.
RemoteAppService::RemoteAppService(RemoteAuthenticationConfiguration configuration,
                                   std::shared_ptr<const AuthSessionStore> sessionStore, Scheduler& scheduler,
                                   std::shared_ptr<HttpTransport> session)
    : m_context(std::make_shared<const ClientContext>(ClientContext{
          std::move(configuration), std::move(sessionStore), session ? std::move(session) : makeSession(scheduler),
          &scheduler}))
{
}

// An empty owner with a pointer to the store gives a shared_ptr that never deletes it. Its get()
// is still the store's address, by which the authentication client finds a restore already running
// for that store.
RemoteAppService::RemoteAppService(RemoteAuthenticationConfiguration configuration,
                                   const AuthSessionStore& sessionStore, Scheduler& scheduler,
                                   std::shared_ptr<HttpTransport> session)
    : RemoteAppService(std::move(configuration), std::shared_ptr<const AuthSessionStore>(std::shared_ptr<void>(), &sessionStore),
                      scheduler, std::move(session))
{
}

RemoteAppService::~RemoteAppService() = default;

std::shared_ptr<HttpTransport> RemoteAppService::makeSession(Scheduler& scheduler)
{
    // The account event stream stays open for hours, so the client has no
    // overall limit; its plain requests still end within 90 s, and every head
    // (the stream's too) within 60 s.
    return std::make_shared<HttpTransport>(scheduler, HttpTimeouts{std::chrono::seconds(60), std::chrono::milliseconds(0),
                                                                   std::chrono::seconds(90), std::chrono::seconds(60)});
}

// This and the three methods below are plain functions that pass m_context by value to a
// coroutine. Written as member coroutines they would depend on `this`, which may be gone before
// the answer arrives.
QCoro::Task<RemoteAppConfig> RemoteAppService::fetchPublicConfig(std::optional<CancelToken> cancel) const
{
    return fetchPublicConfigNow(m_context, std::move(cancel));
}

QCoro::Task<RemoteAppBootstrap> RemoteAppService::fetchBootstrap(std::optional<CancelToken> cancel) const
{
    return fetchBootstrapNow(m_context, std::move(cancel));
}

QCoro::Task<RemoteFeedbackSubmissionResponse> RemoteAppService::submitFeedback(RemoteFeedbackRequest request,
                                                                               std::optional<CancelToken> cancel) const
{
    return submitFeedbackNow(m_context, std::move(request), std::move(cancel));
}

QCoro::Task<> RemoteAppService::streamEvents(EventHandler onEvent, std::optional<CancelToken> cancel) const
{
    return streamEventsNow(m_context, std::move(onEvent), std::move(cancel));
}
