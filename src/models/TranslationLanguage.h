#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <optional>

class JsonReader;
class JsonWriter;
class LocaleNames;

// One language as the system handles it: its on-device translation identifier
// and, when it can be heard, its recognition locale. Both are stored
// normalised, so identifiers from different services compare equal.
// Views read it as a value: `id` (the translation identifier), `displayName`,
// and whether it is the one a list marks (`isSelectedFor`).
class SupportedTranslationLanguage {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString translationIdentifier READ translationIdentifier CONSTANT)
    Q_PROPERTY(bool isSpeechRecognizable READ isSpeechRecognizable CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)

public:
    // No language (an empty identifier): what QML holds before it is given one.
    SupportedTranslationLanguage() = default;
    SupportedTranslationLanguage(const QString& translationIdentifier,
                                 const std::optional<QString>& speechLocaleIdentifier = std::nullopt);

    const QString& translationIdentifier() const { return m_translationIdentifier; }
    const std::optional<QString>& speechLocaleIdentifier() const { return m_speechLocaleIdentifier; }
    const QString& id() const { return m_translationIdentifier; }

    QString displayName() const;
    // Whether a list's row for this language carries the check mark while
    // `current` is the current language: the same translation identifier
    // and, unless `identifierOnly` (drama's lists), the same speech locale.
    Q_INVOKABLE bool isSelectedFor(const SupportedTranslationLanguage& current, bool identifierOnly = false) const;
    bool matchesTranslationIdentifier(const QString& other) const;
    // What the translation engines take: built from the translation identifier alone.
    QString localeLanguage() const { return m_translationIdentifier; }
    // An empty speech locale still counts as present.
    bool isSpeechRecognizable() const { return m_speechLocaleIdentifier.has_value(); }

    static QString normalizeLocaleIdentifier(const QString& identifier);
    static QString normalizeTranslationIdentifier(const QString& identifier);
    static QString baseLanguageIdentifier(const QString& identifier);
    // Names in the user's current language (LocaleNames::current() unless given).
    static QString displayNameForTranslationIdentifier(const QString& identifier);
    static QString displayNameForTranslationIdentifier(const QString& identifier, const LocaleNames& names);
    static QString displayNameForSpeechLocaleIdentifier(const QString& identifier);
    static QString displayNameForSpeechLocaleIdentifier(const QString& identifier, const LocaleNames& names);

    static const SupportedTranslationLanguage& french();
    static const SupportedTranslationLanguage& simplifiedChinese();
    static const SupportedTranslationLanguage& english();
    static const SupportedTranslationLanguage& german();
    static const SupportedTranslationLanguage& spanish();
    static const SupportedTranslationLanguage& defaultSourceLanguage() { return french(); }
    static const SupportedTranslationLanguage& defaultTargetLanguage() { return simplifiedChinese(); }

    // Tolerant: a missing translation identifier is "fr"; decoded values are normalised.
    static SupportedTranslationLanguage fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const SupportedTranslationLanguage&, const SupportedTranslationLanguage&) = default;

private:
    QString m_translationIdentifier;
    std::optional<QString> m_speechLocaleIdentifier;
};

size_t qHash(const SupportedTranslationLanguage& language, size_t seed = 0) noexcept;

// A source and a target language. Validates nothing: both may be the same.
struct TranslationPair {
    Q_GADGET
    Q_PROPERTY(SupportedTranslationLanguage source MEMBER source CONSTANT)
    Q_PROPERTY(SupportedTranslationLanguage target MEMBER target CONSTANT)

public:
    SupportedTranslationLanguage source = SupportedTranslationLanguage::defaultSourceLanguage();
    SupportedTranslationLanguage target = SupportedTranslationLanguage::defaultTargetLanguage();

    // Strict: both keys required.
    static TranslationPair fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const TranslationPair&, const TranslationPair&) = default;
};
