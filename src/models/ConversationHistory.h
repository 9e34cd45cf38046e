#pragma once

#include "core/Timestamp.h"
#include "models/AppMode.h"

#include <QUuid>

#include <vector>

class JsonReader;
class JsonWriter;

// One entry of a session's conversation. Updating a turn makes a new record
// that keeps the old id and createdAt. Turns are told apart by id alone.
struct ConversationTurn {
    QUuid id = QUuid::createUuid();
    QString question;
    QString translation;
    QString shortAnswer;
    QString answerTranslation;
    Timestamp createdAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());

    static ConversationTurn make(QString question, QString shortAnswer, QString translation = {},
                                 QString answerTranslation = {});

    // Strict: every key required.
    static ConversationTurn fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// One finished session as the recent history keeps it.
struct RecentHistorySession {
    QUuid id = QUuid::createUuid();
    AppMode mode = AppMode::pre;
    QString accountScope;
    QString sourceLanguageDisplayName;
    QString targetLanguageDisplayName;
    Timestamp endedAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    std::vector<ConversationTurn> turns;

    // Strict: every key required.
    static RecentHistorySession fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// Declared beside the turn records; nothing makes, stores or reads it yet.
struct AssistanceBundle {
    QString translation;
    QString shortAnswer;
    QString formalAnswer;
    QString chineseHint;

    static AssistanceBundle fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};
