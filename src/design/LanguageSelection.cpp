/*
 * Compares two languages held in variants; if either holds another type or nothing, the row is not
 * selected.
 */
#include "design/LanguageSelection.h"

#include "models/TranslationLanguage.h"

namespace {

// Requires the exact type and converts nothing. The pointer reaches into the variant's own
// storage, so it must not outlive the variant.
const SupportedTranslationLanguage* language(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<SupportedTranslationLanguage>()
        ? static_cast<const SupportedTranslationLanguage*>(value.constData())
        : nullptr;
}

} // namespace

bool LanguageSelection::isSelected(const QVariant& option, const QVariant& current, bool identifierOnly)
{
    const SupportedTranslationLanguage* row = language(option);
    const SupportedTranslationLanguage* selected = language(current);
    if (!row || !selected || row->translationIdentifier() != selected->translationIdentifier())
        return false;
    return identifierOnly || row->speechLocaleIdentifier() == selected->speechLocaleIdentifier();
}
