#pragma once

#include "core/QmlList.h"
#include "core/Timestamp.h"
#include "models/AppMode.h"
#include "models/TranslationLanguage.h"

#include <QObject>
#include <QUuid>

#include <vector>

class JsonReader;
class JsonWriter;

// One entry of a session's conversation. Updating a turn makes a new record
// that keeps the old id and createdAt. Turns are told apart by id alone.
struct ConversationTurn {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString question MEMBER question CONSTANT)
    Q_PROPERTY(QString translation MEMBER translation CONSTANT)
    Q_PROPERTY(QString shortAnswer MEMBER shortAnswer CONSTANT)
    Q_PROPERTY(QString answerTranslation MEMBER answerTranslation CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime)

public:
    QUuid id = QUuid::createUuid();
    QString question;
    QString translation;
    QString shortAnswer;
    QString answerTranslation;
    Timestamp createdAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    // The languages its texts are in: the question and the answer in the
    // source, both translations in the target. A session may change its pair,
    // so each turn keeps its own. None for a turn recorded before turns kept it.
    std::optional<TranslationPair> languages;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QDateTime createdAtDateTime() const { return createdAt.toDateTime(); }
    // The display name of the language its translations are in; "" when unknown.
    QString translationLanguageName() const { return languages ? languages->target.displayName() : QString(); }
    QString sourceLanguageName() const { return languages ? languages->source.displayName() : QString(); }

    static ConversationTurn make(QString question, QString shortAnswer, QString translation = {},
                                 QString answerTranslation = {});

    // Strict: every key required but the languages.
    static ConversationTurn fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// One finished session as the recent history keeps it.
struct RecentHistorySession {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(Modes::AppMode mode MEMBER mode CONSTANT)
    Q_PROPERTY(QString sourceLanguageDisplayName MEMBER sourceLanguageDisplayName CONSTANT)
    Q_PROPERTY(QString targetLanguageDisplayName MEMBER targetLanguageDisplayName CONSTANT)
    Q_PROPERTY(QDateTime endedAt READ endedAtDateTime)
    Q_PROPERTY(QList<ConversationTurn> turns READ turnsForQml)

public:
    QUuid id = QUuid::createUuid();
    AppMode mode = AppMode::pre;
    QString accountScope;
    QString sourceLanguageDisplayName;
    QString targetLanguageDisplayName;
    Timestamp endedAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    std::vector<ConversationTurn> turns;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QDateTime endedAtDateTime() const { return endedAt.toDateTime(); }
    QList<ConversationTurn> turnsForQml() const { return qmlList(turns); }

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
