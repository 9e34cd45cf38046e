/*
 * Checks which row of a language list counts as selected, given the row's option and the current
 * language. Both arrive as QVariants, so the table also covers an empty variant and one holding
 * plain text.
 */
#include "design/LanguageSelection.h"

#include "models/TranslationLanguage.h"

#include <gtest/gtest.h>

namespace {

QVariant language(const char* identifier, std::optional<QString> speechLocale = std::nullopt)
{
    // Without a speech locale the variant holds a language that cannot be heard, which differs
    // from the same identifier with one.
    return QVariant::fromValue(SupportedTranslationLanguage(QString::fromLatin1(identifier), std::move(speechLocale)));
}

// The check mark of every language list: the same language, with its speech
// locale too unless the list tells languages apart by identifier alone.
TEST(LanguageSelectionTest, MarksTheCurrentLanguageByItsIdentifierAndSpeechLocale)
{
    const QVariant english = language("en", QStringLiteral("en-US"));
    // With identifierOnly, en-US matches en-GB; without it they differ. The text "en" fails even
    // then, so the variant's type counts.
    const struct {
        const char* name;
        QVariant option;
        QVariant current;
        bool identifierOnly;
        bool selected;
    } cases[] = {
        {"the same language", english, language("en", QStringLiteral("en-US")), false, true},
        {"another speech locale", english, language("en", QStringLiteral("en-GB")), false, false},
        {"another speech locale, identifier alone", english, language("en", QStringLiteral("en-GB")), true, true},
        {"one that cannot be heard", english, language("en"), false, false},
        {"another language", english, language("fr", QStringLiteral("fr-FR")), true, false},
        {"no current language", english, QVariant(), false, false},
        {"not a language", english, QVariant(QStringLiteral("en")), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageSelection::isSelected(c.option, c.current, c.identifierOnly), c.selected) << c.name;
}

} // namespace
