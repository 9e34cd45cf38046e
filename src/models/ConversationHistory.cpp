/*
 * Builds conversation turns and converts turns, finished sessions and answer bundles to and from
 * JSON. A session owns its turns as a list, so they are stored and loaded inside it. Loading
 * replaces the fresh id and time that a default-constructed record starts with, which keeps
 * identities stable across a save.
 */
#include "models/ConversationHistory.h"

#include "core/Json.h"

// The answer comes before the translation here, unlike the member order. All four are strings, so
// the compiler would not notice swapped arguments.
ConversationTurn ConversationTurn::make(QString question, QString shortAnswer, QString translation,
                                        QString answerTranslation)
{
    // The member initialisers give the turn a new random id and the current UTC time; languages
    // stays unset until the caller fills it.
    ConversationTurn turn;
    turn.question = std::move(question);
    turn.shortAnswer = std::move(shortAnswer);
    turn.translation = std::move(translation);
    turn.answerTranslation = std::move(answerTranslation);
    return turn;
}

ConversationTurn ConversationTurn::fromJson(const JsonReader& r)
{
    ConversationTurn turn;
    turn.id = r.required<QUuid>("id");
    turn.question = r.required<QString>("question");
    turn.translation = r.required<QString>("translation");
    turn.shortAnswer = r.required<QString>("shortAnswer");
    turn.answerTranslation = r.required<QString>("answerTranslation");
    turn.createdAt = r.required<Timestamp>("createdAt");
    // Optional so that turns saved without a language pair still load; their language name getters
    // then return an empty string.
    turn.languages = r.optional<TranslationPair>("languages");
    return turn;
}

void ConversationTurn::toJson(JsonWriter& w) const
{
    w.put("id", id)
        .put("question", question)
        .put("translation", translation)
        .put("shortAnswer", shortAnswer)
        .put("answerTranslation", answerTranslation)
        .put("createdAt", createdAt)
        .put("languages", languages);
}

RecentHistorySession RecentHistorySession::fromJson(const JsonReader& r)
{
    RecentHistorySession session;
    session.id = r.required<QUuid>("id");
    session.mode = r.required<AppMode>("mode");
    // Has no Q_PROPERTY, so QML views cannot read it from the session.
    session.accountScope = r.required<QString>("accountScope");
    // The session keeps language names as plain text, independent of the pair each turn may carry.
    session.sourceLanguageDisplayName = r.required<QString>("sourceLanguageDisplayName");
    session.targetLanguageDisplayName = r.required<QString>("targetLanguageDisplayName");
    session.endedAt = r.required<Timestamp>("endedAt");
    session.turns = r.required<std::vector<ConversationTurn>>("turns");
    return session;
}

void RecentHistorySession::toJson(JsonWriter& w) const
{
    w.put("id", id)
        .put("mode", mode)
        .put("accountScope", accountScope)
        .put("sourceLanguageDisplayName", sourceLanguageDisplayName)
        .put("targetLanguageDisplayName", targetLanguageDisplayName)
        .put("endedAt", endedAt)
        .put("turns", turns);
}

AssistanceBundle AssistanceBundle::fromJson(const JsonReader& r)
{
    // Values are matched to members by position, so reordering the struct's strings would silently
    // mix them up.
    return AssistanceBundle{r.required<QString>("translation"), r.required<QString>("shortAnswer"),
                            r.required<QString>("formalAnswer"), r.required<QString>("chineseHint")};
}

void AssistanceBundle::toJson(JsonWriter& w) const
{
    w.put("translation", translation)
        .put("shortAnswer", shortAnswer)
        .put("formalAnswer", formalAnswer)
        .put("chineseHint", chineseHint);
}
