#pragma once

#include "backend/LLMProvider.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class JsonReader;
class JsonWriter;

// Wire records of the answer service. Requests use snake_case keys and send
// every key (only a missing local digest is left out); replies use camelCase,
// require every key they name and ignore the others.

struct RemoteUploadedDocument {
    QString fileName;
    QString fileExtension;
    QString extractedText;
    std::optional<QString> localStructuredDigest;

    static RemoteUploadedDocument from(const UploadedDocument& document);
    static RemoteUploadedDocument fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemotePrepareRequest {
    AppMode mode = AppMode::pre;
    std::vector<RemoteUploadedDocument> uploadedDocuments;
    std::vector<RemoteUploadedDocument> supplementalDocuments;
    QString userDescription;

    static RemotePrepareRequest from(const LLMPreparationRequest& request);
    QByteArray encoded() const;
};

struct RemotePrepareResponse {
    QString provider;
    QString model;
    QString preparedDigest;
    QString createdAt;
    qint64 documentCount = 0;

    static RemotePrepareResponse fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
    // Unknown provider or model: the defaults; an unreadable time: `now`.
    PreparedSessionContext context(const QDateTime& now) const;
};

struct RemoteLectureSummaryRequest {
    QString sourceLanguageName;
    QString targetLanguageName;
    QString transcriptExcerpt;
    QString translationExcerpt;

    static RemoteLectureSummaryRequest from(const LLMLectureSummaryRequest& request);
    QByteArray encoded() const;
};

struct RemoteLectureSummaryResponse {
    struct Todo {
        LectureTodoCategory category = LectureTodoCategory::review;
        QString text;
        static Todo fromJson(const JsonReader& reader);
        void toJson(JsonWriter& writer) const;
    };

    QString topic;
    std::vector<QString> keyPoints;
    std::vector<QString> keywords;
    std::vector<QString> emphasis;
    std::vector<Todo> todos;

    static RemoteLectureSummaryResponse fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
    // Trimmed; blank entries and blank to-dos dropped; every to-do a new id.
    LectureSummaryResult result() const;
};

struct RemoteConversationTurn {
    QString question;
    QString translation;
    QString shortAnswer;
    QString answerTranslation;

    static RemoteConversationTurn from(const ConversationTurn& turn);
    static RemoteConversationTurn fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemoteAnswerRequest {
    AppMode mode = AppMode::pre;
    QString currentQuestion;
    QString preparedContextSummary;
    AnswerLength answerLength = AnswerLength::balanced;
    std::vector<RemoteConversationTurn> recentTurns;

    static RemoteAnswerRequest from(const LLMQuestionRequest& request);
    QByteArray encoded() const;
};

// The backend's time stamps: ISO 8601 with a zone, without or with
// fractional seconds; none otherwise.
std::optional<QDateTime> parseBackendDate(const QString& text);

// One line of the answer stream. Only lines beginning with "data:" exactly
// count; "[DONE]" ends the answer; every other payload must be one whole
// chunk of the chat-completion shape (`choices[].delta.content`), whose
// contents are joined in choice order.
struct AnswerStreamLine {
    enum class Kind { ignored, done, text };
    Kind kind = Kind::ignored;
    QString text;

    // Throws JsonError for a payload that does not decode.
    static AnswerStreamLine parse(QByteArrayView line);
};
