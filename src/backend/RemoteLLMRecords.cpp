/*
 * Translates between the application's models and the JSON of the answer service. On the way out,
 * `from` copies a model into a wire record and `encoded` serialises it to the request body. On the
 * way back, `fromJson` reads a strict record, and context() or result() then turns it into a
 * model, applying fallbacks and dropping blanks. Streamed answers take another path:
 * AnswerStreamLine::parse looks at one line at a time and yields text, the end mark or nothing,
 * and keeps no state between lines.
 */
#include "backend/RemoteLLMRecords.h"

#include "core/Json.h"
#include "core/TextUtils.h"

#include <QJsonDocument>

namespace {
// Converts element by element through To::from, keeping order and count. To cannot be deduced from
// the argument, so callers name both types.
template <class From, class To>
std::vector<To> convertAll(const std::vector<From>& values)
{
    std::vector<To> result;
    result.reserve(values.size());
    for (const From& value : values)
        result.push_back(To::from(value));
    return result;
}

// Keeps the order and any duplicates: " a ", "  " and "a" become "a" and "a".
QStringList nonBlankTrimmed(const std::vector<QString>& entries)
{
    QStringList result;
    for (const QString& entry : entries) {
        const QString text = TextUtils::trimmed(entry);
        if (!text.isEmpty())
            result.append(text);
    }
    return result;
}
} // namespace

// --- Preparation ---------------------------------------------------------

RemoteUploadedDocument RemoteUploadedDocument::from(const UploadedDocument& d)
{
    // The values fill the members by position, so their order must follow the declaration; two
    // swapped strings would still compile. The other records built with braces here depend on the
    // same rule.
    return RemoteUploadedDocument{d.fileName, d.fileExtension, d.extractedText, d.localStructuredDigest};
}

RemoteUploadedDocument RemoteUploadedDocument::fromJson(const JsonReader& r)
{
    // Only the digest may be absent; the other three keys are required.
    return RemoteUploadedDocument{r.required<QString>("file_name"), r.required<QString>("file_extension"),
                                  r.required<QString>("extracted_text"),
                                  r.optional<QString>("local_structured_digest")};
}

// Uses the same keys as fromJson; change the two together.
void RemoteUploadedDocument::toJson(JsonWriter& w) const
{
    w.put("file_name", fileName)
        .put("file_extension", fileExtension)
        .put("extracted_text", extractedText)
        .put("local_structured_digest", localStructuredDigest);
}

RemotePrepareRequest RemotePrepareRequest::from(const LLMPreparationRequest& r)
{
    // Uploaded and supplemental documents stay in separate lists, each in its given order.
    return RemotePrepareRequest{r.mode, convertAll<UploadedDocument, RemoteUploadedDocument>(r.uploadedDocuments),
                                convertAll<UploadedDocument, RemoteUploadedDocument>(r.supplementalDocuments),
                                r.userDescription};
}

QByteArray RemotePrepareRequest::encoded() const
{
    JsonWriter w;
    w.put("mode", mode)
        .put("uploaded_documents", uploadedDocuments)
        .put("supplemental_documents", supplementalDocuments)
        .put("user_description", userDescription);
    return Json::serialize(w.object());
}

RemotePrepareResponse RemotePrepareResponse::fromJson(const JsonReader& r)
{
    // Provider, model and date are read as plain strings, so an unfamiliar value does not fail the
    // decode; context() decides what becomes of it. A missing key does fail it.
    return RemotePrepareResponse{r.required<QString>("provider"), r.required<QString>("model"),
                                 r.required<QString>("preparedDigest"), r.required<QString>("createdAt"),
                                 r.required<qint64>("documentCount")};
}

void RemotePrepareResponse::toJson(JsonWriter& w) const
{
    w.put("provider", provider)
        .put("model", model)
        .put("preparedDigest", preparedDigest)
        .put("createdAt", createdAt)
        .put("documentCount", documentCount);
}

// Falls back field by field instead of rejecting the reply: an unknown provider becomes deepSeek,
// an unknown model deepseekChat, and an unreadable date becomes `now`. The fallbacks are
// independent, so a known provider is kept beside an unknown model.
PreparedSessionContext RemotePrepareResponse::context(const QDateTime& now) const
{
    return PreparedSessionContext{
        fromRawValue<LLMProviderKind>(provider).value_or(LLMProviderKind::deepSeek),
        // The raw values of the presets are the model ids.
        fromRawValue<FastModelPreset>(model).value_or(FastModelPreset::deepseekChat),
        preparedDigest,
        Timestamp::fromDateTime(parseBackendDate(createdAt).value_or(now)),
        documentCount,
    };
}

// --- Lecture summary -------------------------------------------------------

RemoteLectureSummaryRequest RemoteLectureSummaryRequest::from(const LLMLectureSummaryRequest& r)
{
    // By position again: source before target, transcript before translation.
    return RemoteLectureSummaryRequest{r.sourceLanguageName, r.targetLanguageName, r.transcriptExcerpt,
                                       r.translationExcerpt};
}

QByteArray RemoteLectureSummaryRequest::encoded() const
{
    JsonWriter w;
    w.put("source_language_name", sourceLanguageName)
        .put("target_language_name", targetLanguageName)
        .put("transcript_excerpt", transcriptExcerpt)
        .put("translation_excerpt", translationExcerpt);
    return Json::serialize(w.object());
}

RemoteLectureSummaryResponse::Todo RemoteLectureSummaryResponse::Todo::fromJson(const JsonReader& r)
{
    // The category has to decode as a LectureTodoCategory, while a blank text is let through and
    // dropped later by result().
    return Todo{r.required<LectureTodoCategory>("category"), r.required<QString>("text")};
}

void RemoteLectureSummaryResponse::Todo::toJson(JsonWriter& w) const
{
    w.put("category", category).put("text", text);
}

RemoteLectureSummaryResponse RemoteLectureSummaryResponse::fromJson(const JsonReader& r)
{
    // The reply's keys are camelCase, as in "keyPoints", unlike the snake_case keys of the
    // requests. All five are required.
    return RemoteLectureSummaryResponse{r.required<QString>("topic"), r.required<std::vector<QString>>("keyPoints"),
                                        r.required<std::vector<QString>>("keywords"),
                                        r.required<std::vector<QString>>("emphasis"),
                                        r.required<std::vector<Todo>>("todos")};
}

void RemoteLectureSummaryResponse::toJson(JsonWriter& w) const
{
    w.put("topic", topic).put("keyPoints", keyPoints).put("keywords", keywords).put("emphasis", emphasis).put("todos", todos);
}

// Trims every text and drops the list entries that end up blank, so key points " a " and "" give
// just "a". The topic is trimmed but kept even when empty, so callers must expect an empty one.
LectureSummaryResult RemoteLectureSummaryResponse::result() const
{
    LectureSummaryResult summary;
    summary.topic = TextUtils::trimmed(topic);
    summary.keyPoints = nonBlankTrimmed(keyPoints);
    summary.keywords = nonBlankTrimmed(keywords);
    summary.emphasis = nonBlankTrimmed(emphasis);
    // Does not go through nonBlankTrimmed because each text has to stay with its category; a blank
    // text drops the whole item.
    for (const Todo& todo : todos) {
        const QString text = TextUtils::trimmed(todo.text);
        if (!text.isEmpty())
            summary.todos.push_back(LectureTodoItem::make(todo.category, text));
    }
    return summary;
}

// --- Answer stream ---------------------------------------------------------

RemoteConversationTurn RemoteConversationTurn::from(const ConversationTurn& t)
{
    return RemoteConversationTurn{t.question, t.translation, t.shortAnswer, t.answerTranslation};
}

RemoteConversationTurn RemoteConversationTurn::fromJson(const JsonReader& r)
{
    return RemoteConversationTurn{r.required<QString>("question"), r.required<QString>("translation"),
                                  r.required<QString>("short_answer"), r.required<QString>("answer_translation")};
}

void RemoteConversationTurn::toJson(JsonWriter& w) const
{
    w.put("question", question)
        .put("translation", translation)
        .put("short_answer", shortAnswer)
        .put("answer_translation", answerTranslation);
}

RemoteAnswerRequest RemoteAnswerRequest::from(const LLMQuestionRequest& r)
{
    // The recent turns keep the order in which the question request holds them.
    return RemoteAnswerRequest{r.mode, r.currentQuestion, r.preparedContextSummary, r.answerLength,
                               convertAll<ConversationTurn, RemoteConversationTurn>(r.recentTurns)};
}

QByteArray RemoteAnswerRequest::encoded() const
{
    JsonWriter w;
    w.put("mode", mode)
        .put("current_question", currentQuestion)
        .put("prepared_context_summary", preparedContextSummary)
        .put("answer_length", answerLength)
        .put("recent_turns", recentTurns);
    return Json::serialize(w.object());
}

std::optional<QDateTime> parseBackendDate(const QString& text)
{
    // An unreadable date comes back as none, which lets RemotePrepareResponse::context put its own
    // time in place.
    return IsoTime::parseLenient(text);
}

namespace {
// The chat-completion chunk: "choices" required (may be empty), "delta"
// required in each choice, "content" optional (null is none).
struct RemoteOpenAIStyleStreamChunk {
    struct Delta {
        std::optional<QString> content;
        static Delta fromJson(const JsonReader& r) { return Delta{r.optional<QString>("content")}; }
        void toJson(JsonWriter& w) const { w.put("content", content); }
    };
    struct Choice {
        Delta delta;
        static Choice fromJson(const JsonReader& r) { return Choice{r.required<Delta>("delta")}; }
        void toJson(JsonWriter& w) const { w.put("delta", delta); }
    };
    // parse() joins the content of every entry, not just the first.
    std::vector<Choice> choices;
    static RemoteOpenAIStyleStreamChunk fromJson(const JsonReader& r)
    {
        return RemoteOpenAIStyleStreamChunk{r.required<std::vector<Choice>>("choices")};
    }
    void toJson(JsonWriter& w) const { w.put("choices", choices); }
};
} // namespace

// Treats each line on its own, so a "data:" line must hold a complete JSON object or the end mark.
// A default-constructed result means there is nothing to report.
AnswerStreamLine AnswerStreamLine::parse(QByteArrayView line)
{
    // Skips event-stream lines that carry no data, such as "event: x", ": ping" or the empty line
    // between events.
    if (!line.startsWith("data:"))
        return {};
    // The prefix is five bytes long, and the check above guarantees that they are there. Trimming
    // makes the space after the colon optional: "data:[DONE]" and "data: [DONE]" read alike.
    QByteArray payload = line.sliced(5).trimmed().toByteArray();
    // Only a payload that may begin or end with non-ASCII white space takes the slow trim.
    if (!payload.isEmpty() && (quint8(payload.front()) >= 0x80 || quint8(payload.back()) >= 0x80))
        payload = TextUtils::trimmed(QString::fromUtf8(payload)).toUtf8();
    // Tested after both trims, because the slower one can also leave nothing.
    if (payload.isEmpty())
        return {};
    // Must come before the decode: the mark is not valid JSON and would throw there.
    if (payload == "[DONE]")
        return {Kind::done, {}};
    // Throws JsonError on a malformed payload; streamNow lets it end the stream.
    const auto chunk = Json::decode<RemoteOpenAIStyleStreamChunk>(payload);
    QString text;
    // Contents are joined in order, so choices with "Hel" and "lo" give "Hello"; a choice without
    // content adds nothing.
    for (const auto& choice : chunk.choices)
        if (choice.delta.content)
            text += *choice.delta.content;
    // Only a truly empty text counts as nothing. A lone space is returned as text, since trimming
    // here would run the words of neighbouring chunks together.
    if (text.isEmpty())
        return {};
    return {Kind::text, std::move(text)};
}
