#pragma once

#include <QString>

#include <memory>
#include <optional>

// Display names of locales and languages in the user's language. Behind an
// interface so tests can pin the display language.
class LocaleNames {
public:
    virtual ~LocaleNames() = default;

    // Name of a full identifier ("en-GB" is named with its region); none when there is no name.
    virtual std::optional<QString> nameOfLocale(const QString& identifier) const = 0;
    // Name of a bare language code; none when there is no name.
    virtual std::optional<QString> nameOfLanguage(const QString& languageCode) const = 0;

    // What display names use: the system's language unless a test installed other names.
    static std::shared_ptr<const LocaleNames> current();
    // Null restores the system's names.
    static void setCurrent(std::shared_ptr<const LocaleNames> names);
};

// ICU's locale data. An empty display locale means the user's current system
// locale, read anew on every call.
class IcuLocaleNames final : public LocaleNames {
public:
    explicit IcuLocaleNames(QString displayLocale = {});

    std::optional<QString> nameOfLocale(const QString& identifier) const override;
    std::optional<QString> nameOfLanguage(const QString& languageCode) const override;

private:
    QByteArray displayLocaleId() const;

    QString m_displayLocale;
};
