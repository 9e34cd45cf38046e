// Streamed and answer-service endpoints: the account event stream, the
// answer stream, preparation and lecture summaries.
#include "Backend.h"

#include "BodyCheck.h"
#include "Content.h"

#include <QJsonDocument>

namespace {

// Compact output has no line breaks, so an object fits on a single "data: " line of an event
// stream.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Puts what the check collected under "detail", where HttpResponse::detail() has a plain text.
HttpResponse invalid(const BodyCheck& check)
{
    return HttpResponse::json(422, compact(QJsonObject{{"detail", check.errors()}}));
}

// Lines of one event, framed with the plan's line ending. With splitCrLf the
// "\r" and the "\n" of every break travel in separate chunks.
QList<QByteArray> frame(const QList<QByteArray>& lines, const StreamPlan& plan)
{
    QList<QByteArray> pieces;
    // Without splitting, the whole event is one piece and so one chunk: "data: x" and an empty
    // line give "data: x\n\n" when the line ending is "\n".
    if (!plan.splitCrLf) {
        QByteArray joined;
        for (const QByteArray& line : lines)
            joined += line + plan.lineEnding;
        pieces.append(joined);
        return pieces;
    }
    // Each "\n" is carried over to the front of the next piece. "data: x" and an empty line become
    // "data: x\r", "\n\r" and "\n". The plan's own line ending is not used here.
    QByteArray current;
    for (const QByteArray& line : lines) {
        current += line + '\r';
        pieces.append(current);
        current = "\n";
    }
    pieces.append(current);
    return pieces;
}

// What the plan does once its events are written.
void queueCut(HttpConnection* connection, const StreamPlan& plan)
{
    // The actions run from the connection's queue, possibly after a delay, so they hold a QPointer
    // and not the bare pointer.
    QPointer<HttpConnection> c(connection);
    // Each cut is queued and not called directly, because endStream(), closeStream(), dropStream()
    // and floodStream() all clear the queue and would discard events still waiting. "hang" queues
    // nothing and leaves the stream open; a value not named here drops it.
    if (plan.then == QLatin1String("end")) {
        connection->queueAction([c] { if (c) c->endStream(); }, 20);
    } else if (plan.then == QLatin1String("close")) {
        connection->queueAction([c] { if (c) c->closeStream(); });
    } else if (plan.then == QLatin1String("flood")) {
        // Events without a type, which every reader skips, without end.
        QByteArray events;
        // With "\n" endings one event is 19 bytes, so the loop stops at 3234 events, 61446 bytes,
        // which floodStream() repeats as one chunk.
        while (events.size() < 60 * 1024)
            events += "data: {\"type\":\"\"}" + plan.lineEnding + plan.lineEnding;
        connection->queueAction([c, events] { if (c) c->floodStream(events); });
    } else if (plan.then != QLatin1String("hang")) {
        connection->queueAction([c] { if (c) c->dropStream(); });
    }
}

// Writes one event through the plan: returns false once the plan has cut the
// stream, after which nothing more may be written.
bool writePlanned(HttpConnection* connection, const StreamPlan& plan, int& written, const QList<QByteArray>& lines,
                  int delayMs)
{
    const QList<QByteArray> pieces = frame(lines, plan);
    // written counts the events of this stream across calls, and a negative afterEvents means no
    // cut. With afterEvents 2 and "drop", the first event returns true; the second is written, the
    // drop is queued behind it and the result is false. With "midline", both go out whole and the
    // third is cut.
    if (plan.afterEvents >= 0 && written >= plan.afterEvents) {
        if (plan.then == QLatin1String("midline") && written == plan.afterEvents) {
            const QByteArray first = lines.value(0);
            // Sends half of the event's first line, without a line ending: 4 of the 9 bytes of
            // "data: abc". At least one byte is kept, since an empty chunk would not be written.
            // The delay sets the fragment apart from the event before it.
            connection->queueChunk(first.left(qMax<qsizetype>(1, first.size() / 2)), qMax(delayMs, 30));
            connection->queueAction([c = QPointer<HttpConnection>(connection)] { if (c) c->dropStream(); });
            // Moves the count past afterEvents, so a further call cannot cut a second time.
            ++written;
        }
        return false;
    }
    // Qt's client may take a close for the end of the body when the last
    // data came in one burst with the head: the event before a drop goes alone.
    const bool lastBeforeDrop = plan.afterEvents >= 0 && written + 1 == plan.afterEvents && plan.then == QLatin1String("drop");
    // The delay goes before the first piece. Split pieces then follow 40 ms apart, so the three
    // pieces of a one-line event with no delay leave at 0, 40 and 80 ms and the client can read
    // "\r" without its "\n".
    int delay = lastBeforeDrop ? qMax(delayMs, 30) : delayMs;
    for (const QByteArray& piece : pieces) {
        connection->queueChunk(piece, delay);
        delay = plan.splitCrLf ? 40 : 0;
    }
    ++written;
    // The cut is queued right behind the last permitted event and does not wait for another one,
    // which might never come. "midline" has to wait, as it needs a next event to break.
    if (plan.afterEvents >= 0 && written == plan.afterEvents && plan.then != QLatin1String("midline")) {
        queueCut(connection, plan);
        return false;
    }
    return true;
}

// The cut that a plan with afterEvents 0 makes before any event.
bool cutAtStart(HttpConnection* connection, const StreamPlan& plan)
{
    // "midline" at 0 is left to writePlanned(), which has a line to cut once the first event
    // arrives.
    if (plan.afterEvents != 0 || plan.then == QLatin1String("midline"))
        return false;
    if (plan.then == QLatin1String("drop")) {
        // A comment (ignored by every reader) keeps the drop from passing
        // for a clean end, as above.
        connection->queueChunk(":" + plan.lineEnding + plan.lineEnding, 30);
    }
    queueCut(connection, plan);
    // True for "hang" too, although nothing is queued: the caller must write no events in either
    // case.
    return true;
}

// Used by both event streams. The last header asks a proxy such as nginx to pass the data on
// without buffering it.
const QList<QPair<QByteArray, QByteArray>> eventStreamHeaders{
    {"Content-Type", "text/event-stream; charset=utf-8"},
    {"Cache-Control", "no-cache"},
    {"X-Accel-Buffering", "no"},
};

} // namespace

void Backend::openEventStream(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan)
{
    Session* session = nullptr;
    // Has to come before beginStream(): once the 200 head is written, an error status can no
    // longer be sent.
    if (auto error = admit(request, &session, nullptr)) {
        connection->send(*error);
        return;
    }
    EventStream stream;
    stream.connection = connection;
    // The ids are stored, not the session pointer, so pushEvent() can pick streams without going
    // back to the session.
    stream.sessionId = session->id;
    stream.accountId = session->accountId;
    stream.plan = plan.value_or(StreamPlan{});
    connection->beginStream(200, eventStreamHeaders);
    // A first comment lets the client see the stream is open at once.
    connection->queueChunk(QByteArray(": connected") + stream.plan.lineEnding + stream.plan.lineEnding);
    // Comes after the greeting, which is therefore sent even when the plan cuts at 0. A stopped
    // stream is still listed, but pushEvent() and sendKeepAlives() pass it over.
    stream.stopped = cutAtStart(connection, stream.plan);
    // Clears out entries whose connection is gone, so that the list does not grow with each
    // reconnect.
    std::erase_if(m_eventStreams, [](const EventStream& s) { return !s.connection; });
    m_eventStreams.push_back(stream);
}

// Sends one event to the account's open streams, or to those of a single session when sessionId is
// not empty. The result counts the streams the event was handed to, including one whose plan cuts
// it short; streams already stopped do not count.
int Backend::pushEvent(const QString& accountId, const QString& sessionId, const QString& eventName,
                       const QByteArray& data, bool endAfter)
{
    int delivered = 0;
    for (EventStream& stream : m_eventStreams) {
        if (!stream.connection || stream.stopped || stream.accountId != accountId)
            continue;
        if (!sessionId.isEmpty() && stream.sessionId != sessionId)
            continue;
        QList<QByteArray> lines;
        if (!eventName.isEmpty())
            lines.append("event: " + eventName.toUtf8());
        // A line break inside a field would end it, so each line of the data gets its own field:
        // "a\nb" becomes "data: a" and "data: b", which the reader joins again.
        for (const QByteArray& line : data.split('\n'))
            lines.append("data: " + line);
        // The empty line is what makes the reader dispatch the event.
        lines.append(QByteArray());
        ++delivered;
        // The plan has queued its own ending, so the stream is marked stopped and the clean end
        // below is skipped.
        if (!writePlanned(stream.connection, stream.plan, stream.eventsWritten, lines, 0)) {
            stream.stopped = true;
            continue;
        }
        if (endAfter) {
            // Marked at once, although the end itself runs 20 ms after the event: an event pushed
            // in between would be lost when endStream() clears the queue.
            stream.stopped = true;
            QPointer<HttpConnection> c = stream.connection;
            stream.connection->queueAction([c] { if (c) c->endStream(); }, 20);
        }
    }
    std::erase_if(m_eventStreams, [](const EventStream& s) { return !s.connection; });
    return delivered;
}

void Backend::sendKeepAlives()
{
    // Has to run before the loop, which uses the connection without a null check.
    std::erase_if(m_eventStreams, [](const EventStream& s) { return !s.connection; });
    for (EventStream& stream : m_eventStreams)
        if (!stream.stopped && stream.connection->queuedPieces() == 0)
            stream.connection->queueChunk(QByteArray(": keep-alive") + stream.plan.lineEnding + stream.plan.lineEnding);
}

void Backend::streamAnswer(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan)
{
    Session* session = nullptr;
    QJsonObject body;
    // The session, the body and its fields are all checked before beginStream(), while a plain
    // error reply is still possible.
    if (auto error = admit(request, &session, &body)) {
        connection->send(*error);
        return;
    }
    BodyCheck check(body);
    const QString mode = check.string(QStringLiteral("mode"));
    check.oneOf(QStringLiteral("mode"), mode,
                {QStringLiteral("pre"), QStringLiteral("interview"), QStringLiteral("lecture"), QStringLiteral("drama")});
    const QString question = check.text(QStringLiteral("current_question"));
    const QString context = check.string(QStringLiteral("prepared_context_summary"));
    const QString length = check.string(QStringLiteral("answer_length"));
    check.oneOf(QStringLiteral("answer_length"), length,
                {QStringLiteral("concise"), QStringLiteral("balanced"), QStringLiteral("detailed")});
    const QJsonArray turns = check.array(QStringLiteral("recent_turns"));
    for (int i = 0; i < turns.size(); ++i) {
        // An entry that is not an object turns into an empty one, so its four fields are each
        // reported, with a path such as ["recent_turns", 1, "translation"].
        const QJsonObject turn = turns.at(i).toObject();
        for (const char* key : {"question", "translation", "short_answer", "answer_translation"})
            if (!turn.value(QLatin1String(key)).isString())
                check.nested(QJsonArray{QStringLiteral("recent_turns"), i, QString::fromLatin1(key)},
                             QStringLiteral("field required"), QStringLiteral("value_error.missing"));
    }
    if (!check.ok()) {
        connection->send(invalid(check));
        return;
    }

    const StreamPlan effective = plan.value_or(StreamPlan{});
    // A pace of 0 in the plan is a real value and means no pauses; a negative one falls back to
    // the setting.
    const int pace = effective.paceMs >= 0 ? effective.paceMs : m_settings.answerPaceMs;
    const QString text = Content::answer(mode, question, context, length, turns);
    // Taken once, so that the chunks of one answer share the same id and time.
    const qint64 created = QDateTime::currentSecsSinceEpoch();
    const QString id = QStringLiteral("chatcmpl-dev-%1").arg(created);
    auto chunk = [&](const QJsonObject& delta, const QJsonValue& finish) {
        return "data: " + compact(QJsonObject{
                              {"id", id},
                              {"object", "chat.completion.chunk"},
                              {"created", created},
                              {"model", "deepseek-chat"},
                              {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}});
    };

    connection->beginStream(200, eventStreamHeaders);
    if (cutAtStart(connection, effective))
        return;
    int written = 0;
    // The order is the role, the text pieces, the finish reason and "[DONE]". Each counts as an
    // event for afterEvents: three text pieces make 6 events, and afterEvents 1 cuts before any
    // text.
    QList<QList<QByteArray>> events;
    events.append({chunk(QJsonObject{{"role", "assistant"}, {"content", ""}}, QJsonValue::Null), QByteArray()});
    for (const QString& piece : Content::chunks(text, 6))
        events.append({chunk(QJsonObject{{"content", piece}}, QJsonValue::Null), QByteArray()});
    events.append({chunk(QJsonObject{}, QStringLiteral("stop")), QByteArray()});
    events.append({"data: [DONE]", QByteArray()});
    // The loop queues the whole answer without waiting; the pauses happen in the connection's
    // queue. At a pace of 50 ms, 6 events leave at 50 to 300 ms. When the plan cuts, the return
    // keeps the normal end below from being queued as well.
    for (const QList<QByteArray>& lines : events)
        if (!writePlanned(connection, effective, written, lines, pace))
            return;
    QPointer<HttpConnection> c(connection);
    // Queued, because a direct endStream() would discard the events that still wait for their
    // delay.
    connection->queueAction([c] { if (c) c->endStream(); });
}

HttpResponse Backend::prepare(const HttpRequest& request)
{
    Session* session = nullptr;
    QJsonObject body;
    if (auto error = admit(request, &session, &body))
        return *error;
    BodyCheck check(body);
    const QString mode = check.string(QStringLiteral("mode"));
    check.oneOf(QStringLiteral("mode"), mode,
                {QStringLiteral("pre"), QStringLiteral("interview"), QStringLiteral("lecture"), QStringLiteral("drama")});
    const QJsonArray uploaded = check.array(QStringLiteral("uploaded_documents"));
    const QJsonArray supplemental = check.array(QStringLiteral("supplemental_documents"));
    const QString description = check.string(QStringLiteral("user_description"));
    // Notes each bad field with its list, index and name, and goes on, so one reply can report
    // problems in several documents.
    auto checkDocuments = [&](const QString& key, const QJsonArray& documents) {
        for (int i = 0; i < documents.size(); ++i) {
            const QJsonObject d = documents.at(i).toObject();
            for (const char* field : {"file_name", "file_extension", "extracted_text"})
                if (!d.value(QLatin1String(field)).isString())
                    check.nested(QJsonArray{key, i, QString::fromLatin1(field)}, QStringLiteral("field required"),
                                 QStringLiteral("value_error.missing"));
            // The digest may be missing or null; any other value that is not a string is reported.
            const QJsonValue digest = d.value("local_structured_digest");
            if (!digest.isUndefined() && !digest.isNull() && !digest.isString())
                check.nested(QJsonArray{key, i, QStringLiteral("local_structured_digest")},
                             QStringLiteral("str type expected"), QStringLiteral("type_error.str"));
        }
    };
    checkDocuments(QStringLiteral("uploaded_documents"), uploaded);
    checkDocuments(QStringLiteral("supplemental_documents"), supplemental);
    // Asked after both lists have been checked, so the 422 covers them together and no digest is
    // built from bad input.
    if (!check.ok())
        return invalid(check);
    // createdAt is in UTC, and documentCount adds both lists: 2 uploaded and 1 supplemental give
    // 3.
    return HttpResponse::json(200, compact(QJsonObject{
        {"provider", "deepSeek"},
        {"model", "deepseek-chat"},
        {"preparedDigest", Content::preparedDigest(mode, uploaded, supplemental, description)},
        {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"documentCount", uploaded.size() + supplemental.size()},
    }));
}

HttpResponse Backend::lectureSummary(const HttpRequest& request)
{
    Session* session = nullptr;
    QJsonObject body;
    if (auto error = admit(request, &session, &body))
        return *error;
    BodyCheck check(body);
    const QString source = check.string(QStringLiteral("source_language_name"));
    const QString target = check.string(QStringLiteral("target_language_name"));
    const QString transcript = check.string(QStringLiteral("transcript_excerpt"));
    const QString translation = check.string(QStringLiteral("translation_excerpt"));
    // Asked once after the four reads, so that a reply can name more than one bad field.
    if (!check.ok())
        return invalid(check);
    return HttpResponse::json(200, compact(Content::lectureSummary(source, target, transcript, translation)));
}
