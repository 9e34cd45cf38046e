/*
 * Runs RemoteLLMProvider against the fixture's local server and checks what a streamed answer
 * turns into: a started event, text deltas, then either a completed event or an exception. A test
 * signs in, scripts the server's reply where it needs a special one, and awaits follow(), which
 * appends each event to the shared events vector that deltas() and hasCompleted() read. The script
 * has to be in place before follow(), which starts the request. Tests that stop a stream midway
 * keep the task, spin until the expected deltas are in, and then cancel or advance the scheduler.
 */
#include "BackendFixture.h"

#include "backend/RemoteLLMProvider.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Event = LLMAnswerStreamEvent;

const QString kStream = QStringLiteral("/v1/llm/answer/stream");

// Gives one data line without its line break, so that each caller picks the ending: "\n", "\r",
// "\r\n" or none at all. The content may be a value of any JSON type, which lets a test send null
// or a number where text belongs.
QByteArray chunk(const QJsonValue& content)
{
    QJsonObject delta;
    // Undefined leaves the key out and gives an empty delta object, while Null is sent as
    // "content": null. The two are different inputs for the decoder.
    if (!content.isUndefined())
        delta.insert("content", content);
    return "data: " + Json::serialize(QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", delta}}}}});
}

// Gathers what the streams of one test delivered. The events vector only grows here, so a test
// that runs several streams clears it between them, or the counts would add up.
class LLMStreamTest : public BackendTest {
protected:
    // Each call makes a new client over the same store and scheduler, so a second client sees the
    // session the first one used or renewed.
    std::shared_ptr<RemoteLLMProvider> provider()
    {
        return std::make_shared<RemoteLLMProvider>(server().baseUrlText(), store, configuration(), scheduler);
    }

    static LLMQuestionRequest question(const QString& text = QStringLiteral("What is gradient descent?"))
    {
        LLMQuestionRequest request;
        request.mode = AppMode::interview;
        request.currentQuestion = text;
        request.answerLength = AnswerLength::concise;
        return request;
    }

    // Starts a stream whose events land in `events`.
    QCoro::Task<> follow(const std::shared_ptr<RemoteLLMProvider>& client, LLMQuestionRequest request = question(),
                         std::optional<CancelToken> cancel = std::nullopt)
    {
        // This is a plain function that hands on the client's own task, so the reference to the
        // shared pointer is not held after it returns. The callback captures this: the fixture has
        // to outlive the task.
        return client->streamAnswer(
            std::move(request),
            [this](Event event) -> QCoro::Task<> {
                // Stored before the hook runs, so a hook already finds the event in the vector.
                // The hook gets a reference into that vector and must not clear it or add to it
                // while using its argument.
                events.push_back(event);
                if (onEvent)
                    onEvent(events.back());
                co_return;
            },
            cancel);
    }

    // A 200 answer whose body is exactly these bytes.
    void answerWith(const QByteArray& body)
    {
        DevServer::Script s;
        s.path = kStream;
        s.status = 200;
        s.body = body;
        s.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
        server().script(s);
    }

    // An error reply for the next requests to the stream path. The times argument matters for a
    // 401, where the client asks a second time: with 1, only the first attempt would meet this
    // reply.
    void answerStatus(int status, const QByteArray& body, int times = 1)
    {
        DevServer::Script s;
        s.path = kStream;
        s.status = status;
        s.body = body;
        s.times = times;
        server().script(s);
    }

    std::vector<QString> deltas() const
    {
        std::vector<QString> texts;
        for (const Event& e : events)
            if (e.kind == Event::Kind::delta)
                texts.push_back(e.text);
        return texts;
    }
    // Looks through the whole vector and not just at its end, so a completed event followed by
    // something else is noticed too.
    bool hasCompleted() const
    {
        return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Kind::completed; });
    }

    std::vector<Event> events;
    // Optional hook, called synchronously inside the stream's callback. It may capture locals of a
    // test, so it is set back to nullptr before a stream that should run without it.
    std::function<void(const Event&)> onEvent;
};

TEST_F(LLMStreamTest, StandInAnswerArrivesAsStartedDeltasAndCompleted)
{
    const AuthSession session = signedIn();
    LLMQuestionRequest request = question();
    request.answerLength = AnswerLength::detailed;
    request.preparedContextSummary = QStringLiteral("面试准备摘要");
    // The arguments go in the order question, short answer, question's translation, answer's
    // translation, as the request body expected below shows. The last one is empty on purpose: it
    // must still be sent, as "".
    request.recentTurns = {ConversationTurn::make(QStringLiteral("Who are you?"), QStringLiteral("A student."),
                                                  QStringLiteral("你是谁？"), QString())};
    awaitTask(follow(provider(), request));

    // An assertion and not an expectation, because front() and back() on an empty vector are
    // undefined.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), Event::started());
    ASSERT_TRUE(hasCompleted());
    EXPECT_EQ(events.back().kind, Event::Kind::completed);
    QString joined;
    for (const QString& d : deltas()) {
        EXPECT_FALSE(d.isEmpty());
        joined += d;
    }
    EXPECT_GE(deltas().size(), 5u);
    // The deltas keep their white space, and only the final text is trimmed. A reader that joins
    // the deltas itself can therefore differ from the completed text at both ends.
    EXPECT_EQ(events.back().text, joined.trimmed());
    EXPECT_TRUE(joined.contains(QStringLiteral("gradient")));

    const auto sent = server().requests(kStream);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Accept"), QStringLiteral("text/event-stream"));
    EXPECT_EQ(sent[0].header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(sent[0].header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);
    EXPECT_EQ(sent[0].header("X-Quillorbit-Platform"), QStringLiteral("linux"));
    // Compares the whole object, so a key that is added, renamed or left out fails here, not just
    // a changed value.
    EXPECT_EQ(sent[0].json(), (QJsonObject{
                                  {"mode", "interview"},
                                  {"current_question", "What is gradient descent?"},
                                  {"prepared_context_summary", "面试准备摘要"},
                                  {"answer_length", "detailed"},
                                  {"recent_turns", QJsonArray{QJsonObject{{"question", "Who are you?"},
                                                                          {"translation", "你是谁？"},
                                                                          {"short_answer", "A student."},
                                                                          {"answer_translation", ""}}}},
                              }));
}

TEST_F(LLMStreamTest, LineEndingsSplitAcrossWritesGiveTheSameAnswer)
{
    signedIn();
    awaitTask(follow(provider()));
    // The plain run comes first and serves as the measure, so the test does not depend on the
    // wording of the server's answer.
    const std::vector<QString> expected = deltas();
    for (const auto& [ending, split] : std::vector<std::pair<QString, bool>>{{"crlf", false}, {"crlf", true}, {"cr", false}}) {
        events.clear();
        DevServer::StreamCut cut;
        cut.lineEnding = ending;
        // With the split, the two bytes of one CRLF reach the client in different reads. The
        // reader has to remember the CR across them for the pair to count as one line ending.
        cut.splitCrLf = split;
        server().scriptStream(QStringLiteral("POST"), kStream, cut);
        awaitTask(follow(provider()));
        EXPECT_EQ(deltas(), expected) << ending.toStdString() << split;
        EXPECT_TRUE(hasCompleted()) << ending.toStdString() << split;
    }
}

TEST_F(LLMStreamTest, ByteSequencesOfTheStream)
{
    signedIn();
    // The three ways a 200 reply can end: normally, as an LLMProviderError of the emptyResponse
    // kind, or as a JsonError.
    enum class Ends { completed, emptyResponse, decodeError };
    struct Case {
        const char* name;
        QByteArray body;
        std::vector<QString> deltas;
        Ends ends;
        QString completed = {};
    };
    // One line carrying two choices. Their texts come out as a single delta "AB", not as two.
    const QByteArray two = "data: "
                           + Json::serialize(QJsonObject{{"choices", QJsonArray{
                                                                      QJsonObject{{"delta", QJsonObject{{"content", "A"}}}},
                                                                      QJsonObject{{"delta", QJsonObject{{"content", "B"}}}}}}});
    // chunk(x).mid(6) cuts off the six bytes of "data: ", leaving bare JSON to put behind another
    // prefix. A field counts only as lower-case "data:" at the start of the line, and a blank
    // payload is skipped, not decoded. Nothing after [DONE] is read, so the broken line there
    // raises no error, and a last line without a break still counts. Each data line is decoded by
    // itself: JSON spread over two of them fails at the first.
    const std::vector<Case> cases = {
        {"word in two pieces", chunk("gra") + "\n" + chunk("dient ") + "\ndata: [DONE]\n", {"gra", "dient "}, Ends::completed,
         "gradient"},
        {"no space, many spaces", "data:" + chunk("a").mid(6) + "\ndata:    " + chunk("b").mid(6) + "\n", {"a", "b"},
         Ends::completed, "ab"},
        {"crlf and cr", chunk("a") + "\r\n\r\n" + chunk("b") + "\r" + chunk("c") + "\r\n", {"a", "b", "c"},
         Ends::completed, "abc"},
        {"other fields ignored",
         ": keep-alive\nevent: message\nid: 7\nretry: 10\n data: x\nDATA: " + chunk("x").mid(6) + "\ndata:   \n"
             + chunk("ok") + "\n",
         {"ok"}, Ends::completed, "ok"},
        {"done with spaces ends it", chunk("a") + "\ndata:   [DONE]  \n" + chunk("never") + "\nnot json either\n", {"a"},
         Ends::completed, "a"},
        {"no text in these",
         chunk(QJsonValue::Undefined) + "\n" + chunk(QJsonValue::Null) + "\n" + chunk("") + "\n" + "data: {\"choices\":[]}\n"
             + "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n" + chunk("x") + "\n",
         {"x"}, Ends::completed, "x"},
        {"two choices joined", two + "\n", {"AB"}, Ends::completed, "AB"},
        {"no [DONE], no final break", chunk(" hi") + "\n" + chunk(" there "), {" hi", " there "}, Ends::completed,
         "hi there"},
        {"white space only", chunk("\n") + "\n" + chunk("  ") + "\ndata: [DONE]\n", {"\n", "  "}, Ends::emptyResponse},
        {"empty body", QByteArray(), {}, Ends::emptyResponse},
        {"non-JSON line", chunk("a") + "\ndata: {oops\n" + chunk("b") + "\n", {"a"}, Ends::decodeError},
        {"no choices", chunk("a") + "\ndata: {\"id\":1}\n", {"a"}, Ends::decodeError},
        {"choice without delta", "data: {\"choices\":[{\"index\":0}]}\n", {}, Ends::decodeError},
        {"content of the wrong type", chunk(5) + "\n", {}, Ends::decodeError},
        {"one chunk over two lines", "data: {\"choices\":\ndata: []}\n", {}, Ends::decodeError},
    };
    for (const Case& c : cases) {
        events.clear();
        answerWith(c.body);
        // Stays empty when an error is of another kind or type, so the comparison after the
        // handlers fails instead of taking it for one of the expected ends.
        std::optional<Ends> ended;
        try {
            awaitTask(follow(provider()));
            ended = Ends::completed;
        } catch (const LLMProviderError& e) {
            if (e.kind() == LLMProviderError::Kind::emptyResponse)
                ended = Ends::emptyResponse;
        } catch (const JsonError&) {
            ended = Ends::decodeError;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_EQ(ended, c.ends) << c.name;
        // Even an empty body must give a started event: it follows from the 200 status, not from
        // the first text.
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.front(), Event::started()) << c.name;
        EXPECT_EQ(deltas(), c.deltas) << c.name;
        if (c.ends == Ends::completed)
            EXPECT_EQ(events.back(), Event::completed(c.completed)) << c.name;
        else
            EXPECT_FALSE(hasCompleted()) << c.name;
    }
}

// A server that never stops, in small pieces or in noise, ends as an error
// once past the limits; what came before stays delivered, nothing completes.
// Past the body's limit without any text, the answer is empty, not too long.
TEST_F(LLMStreamTest, OverLongAnswersEndAsAnErrorNotCompleted)
{
    signedIn();
    const qsizetype limit = RemoteLLMProvider::maxAnswerCharacters;
    QByteArray pieces;
    // Ten characters a piece, and one piece more than fits. With a limit of 1000 that would be 101
    // pieces: the first 100 are delivered, and the one that would cross the limit is held back
    // whole, hence limit / 10 deltas below.
    for (qsizetype i = 0; i < limit / 10 + 1; ++i)
        pieces += chunk("0123456789") + "\n";
    QByteArray comments;
    const QByteArray comment = ": " + QByteArray(64 * 1024, 'k') + "\n";
    // The <= makes the total end up strictly above the limit, by at most one comment line of 65539
    // bytes.
    while (comments.size() <= RemoteLLMProvider::maxAnswerBodyBytes)
        comments += comment;
    QByteArray emptyEvents;
    // Three events that carry no text: null content, empty content and a blank data line. They
    // yield no delta but still count towards the size of the body.
    QByteArray empty = chunk(QJsonValue()) + "\n\n" + chunk(QStringLiteral("")) + "\n\ndata: \n\n";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer parses an event about ten times slower: padded with
    // white space, the same megabytes come in a tenth of the events, read in
    // the time a test may take on a loaded machine (at 2 cores the small
    // events alone took 13 s of the minute).
    empty.replace("data: {", "data: {" + QByteArray(600, ' '));
#endif
    while (emptyEvents.size() <= RemoteLLMProvider::maxAnswerBodyBytes)
        emptyEvents += empty;
    QByteArray blanks;
    // One blank more than the limit allows. The first ones are delivered as deltas, yet the
    // trimmed answer is empty, so the error speaks of no content and not of length.
    for (qsizetype i = 0; i < limit + 1; ++i)
        blanks += chunk(QStringLiteral(" ")) + "\n";
    const QString tooLong = QStringLiteral("回答过长，已停止接收");
    const QString nothing = QStringLiteral("服务端没有返回可用内容");
    // The deltas field counts what was delivered before the stop. Which message is shown depends
    // on the text so far: the same run of comments gives tooLong after "Hi" and nothing when no
    // text came before it.
    const struct {
        const char* name;
        QByteArray body;
        size_t deltas;
        QString shown;
    } cases[] = {
        {"one piece past the text limit", pieces + "data: [DONE]\n", size_t(limit / 10), tooLong},
        {"one long piece", chunk(QString(limit + 1, QLatin1Char('x'))) + "\n", 0, tooLong},
        {"body of comments past its limit", chunk("Hi") + "\n" + comments + chunk("never") + "\n", 1, tooLong},
        {"only empty events past the body's limit", emptyEvents + chunk("never") + "\n", 0, nothing},
        {"only comments past the body's limit", comments + chunk("never") + "\n", 0, nothing},
        {"only blank pieces past the text limit", blanks, size_t(limit), nothing},
    };
    for (const auto& c : cases) {
        events.clear();
        answerWith(c.body);
        const auto error = failure<LLMProviderError>(follow(provider()));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->description(), c.shown) << c.name;
        EXPECT_EQ(deltas().size(), c.deltas) << c.name;
        EXPECT_FALSE(hasCompleted()) << c.name;
    }
}

TEST_F(LLMStreamTest, ErrorStatusesBecomeTheBodyWithoutLineBreaks)
{
    signedIn();
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    // Line breaks are removed without a space in their place, so "many\nrequests" becomes
    // "manyrequests", and white space at the end goes as well. An empty body falls back to the
    // status number.
    const std::vector<Case> cases = {
        {429, "Too many\nrequests \r\n", QStringLiteral("Too manyrequests")},
        {502, "", QStringLiteral("HTTP 502")},
        // No "detail" is taken: the JSON stays whole.
        {400, "{\"detail\":\n\"bad\"}", QStringLiteral("{\"detail\":\"bad\"}")},
    };
    for (const Case& c : cases) {
        events.clear();
        answerStatus(c.status, c.body);
        const auto error = failure<LLMProviderError>(follow(provider()));
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->kind(), LLMProviderError::Kind::requestFailed);
        EXPECT_EQ(error->message(), c.message) << c.status;
        EXPECT_TRUE(events.empty()) << "a failure while opening comes before started";
    }

    // A huge error body is read only up to its cap.
    QByteArray huge(200 * 1024, 'x');
    // Multi-byte characters at the front show that the capped bytes are still decoded as UTF-8.
    // The size is measured on the encoded message further down, since QString counts UTF-16 units
    // and not bytes.
    huge.prepend("上限");
    answerStatus(500, huge);
    const auto capped = failure<LLMProviderError>(follow(provider()));
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->message().startsWith(QStringLiteral("上限xxx")));
    EXPECT_LE(capped->message().toUtf8().size(), 64 * 1024);
}

TEST_F(LLMStreamTest, RefusedStreamIsRenewedExactlyOnce)
{
    const AuthSession first = signedIn();
    // The stored access token is now refused, so the first attempt gets a 401. One refresh and one
    // repeat follow, which makes two stream requests in all.
    server().expireAccessTokens(email());
    awaitTask(follow(provider()));
    EXPECT_TRUE(hasCompleted());
    EXPECT_EQ(requestCount(kStream), 2u);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    // The repeat must carry the renewed token, and the store must already hold that same one.
    // Sending the old token again would only be refused again.
    EXPECT_EQ(server().requests(kStream).at(1).header("Authorization"),
              QStringLiteral("Bearer ") + store->load()->accessToken);

    // The counts below are totals, so the requests of the first half have to go first.
    server().clearRequests();
    events.clear();
    signedIn();
    server().expireAccessTokens(email());
    // Refuses the repeat as well. The client must then give up with the server's text, not refresh
    // a second time, or a session that stays refused would loop.
    answerStatus(401, "会话\n已过期", 2);
    const auto error = failure<RemoteLLMTransportError>(follow(provider()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("会话已过期"));
    EXPECT_EQ(requestCount(kStream), 2u);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(LLMStreamTest, CancelOnASilentServerEndsAtOnceAndANewClientStreams)
{
    signedIn();
    DevServer::StreamCut silent;
    silent.afterEvents = 3; // the role chunk and two pieces, then nothing
    silent.then = QStringLiteral("hang");
    server().scriptStream(QStringLiteral("POST"), kStream, silent);

    auto client = provider();
    auto task = follow(client);
    // Waits until the server has gone quiet after its two pieces, so the cancel meets a read that
    // is waiting and not a request that is still opening.
    ASSERT_TRUE(spinUntil([&] { return deltas().size() == 2; }));
    client->cancelRequest();
    // Virtual time stands still: only the abort can end it.
    const auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    EXPECT_FALSE(hasCompleted());
    EXPECT_EQ(deltas().size(), 2u);

    events.clear();
    // The cancel belongs to one client: a new one over the same store and server is not affected
    // by it.
    awaitTask(follow(provider()));
    EXPECT_TRUE(hasCompleted());
}

TEST_F(LLMStreamTest, CancellingTheCallersTokenAbortsAsWell)
{
    signedIn();
    DevServer::StreamCut silent;
    // The role chunk and one piece, so exactly one delta arrives before the silence.
    silent.afterEvents = 2;
    silent.then = QStringLiteral("hang");
    server().scriptStream(QStringLiteral("POST"), kStream, silent);
    CancelToken cancel;
    // The caller's pointer to the client ends with this statement while the stream runs on, so the
    // task has to manage without it. The token is passed as a copy, and cancelling the original
    // must reach that copy.
    auto task = follow(provider(), question(), cancel);
    ASSERT_TRUE(spinUntil([&] { return deltas().size() == 1; }));
    cancel.cancel();
    const auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    EXPECT_FALSE(hasCompleted());
}

TEST_F(LLMStreamTest, CancelFromTheCallbackStopsBeforeTheNextLineAndTheObjectStreamsAgain)
{
    signedIn();
    auto client = provider();
    // Every line of this body has arrived before the first delta is handled.
    answerWith(chunk("one") + "\n" + chunk("two") + "\ndata: [DONE]\n");
    onEvent = [&](const Event& event) {
        if (event.kind == Event::Kind::delta)
            client->cancelRequest();
    };
    const auto error = failure<TransportError>(follow(client));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    // The second piece was already in the client's buffer, so aborting the connection alone would
    // not hold it back. The client has to look at the cancel flag between lines.
    EXPECT_EQ(deltas(), std::vector<QString>{QStringLiteral("one")});
    EXPECT_FALSE(hasCompleted());

    // The flag is cleared by the next stream; a cancel before it begins is undone too.
    onEvent = nullptr;
    events.clear();
    client->cancelRequest();
    awaitTask(follow(client));
    EXPECT_TRUE(hasCompleted());
}

TEST_F(LLMStreamTest, IdleLimitEndsASilentStreamAsATimeOut)
{
    signedIn();
    DevServer::StreamCut silent;
    silent.afterEvents = 2;
    silent.then = QStringLiteral("hang");
    server().scriptStream(QStringLiteral("POST"), kStream, silent);
    auto task = follow(provider());
    // The first delta has to be in before time moves, so that the silence is counted on an open
    // stream and not on the connection being made.
    ASSERT_TRUE(spinUntil([&] { return deltas().size() == 1; }));
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_FALSE(hasCompleted());
    // Makes 61 seconds of silence in all, past the idle limit. The error must be of the timedOut
    // kind, which callers can tell from a cancellation.
    scheduler.advance(std::chrono::seconds(2));
    const auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::timedOut);
    EXPECT_FALSE(hasCompleted());
}

TEST_F(LLMStreamTest, ConnectionLostMidStreamKeepsTheDeltasAndFails)
{
    signedIn();
    for (const QString& then : {QStringLiteral("drop"), QStringLiteral("midline")}) {
        events.clear();
        DevServer::StreamCut cut;
        cut.afterEvents = 3;
        cut.then = then;
        server().scriptStream(QStringLiteral("POST"), kStream, cut);
        // Takes an exception of any type, as the two ways of breaking off need not fail alike.
        // What must agree is that both pieces stay delivered and nothing completes.
        std::exception_ptr error;
        try {
            awaitTask(follow(provider()));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << then.toStdString();
        EXPECT_EQ(deltas().size(), 2u) << then.toStdString();
        EXPECT_FALSE(hasCompleted()) << then.toStdString();
    }
}

TEST_F(LLMStreamTest, SendQuestionReturnsTheWholeAnswer)
{
    signedIn();
    // The pieces join to "  Hello, world \n" and are trimmed once at the end, so the space inside
    // survives while the outer ones go.
    answerWith(chunk("  Hello") + "\n" + chunk(", world \n") + "\ndata: [DONE]\n");
    EXPECT_EQ(awaitTask(provider()->sendQuestion(question())), QStringLiteral("Hello, world"));
    // A blank answer must come back as an error and not as an empty string, so callers need no
    // check of their own.
    answerWith(chunk("   ") + "\n");
    const auto error = failure<LLMProviderError>(provider()->sendQuestion(question()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LLMProviderError::Kind::emptyResponse);
}

} // namespace
