#include "LocalizedCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <string>

namespace LocalizedCompare {

namespace {

struct CachedCollator {
    std::string localeName;
    std::unique_ptr<icu::Collator> collator;
};

icu::Collator* collatorForDefaultLocale()
{
    thread_local CachedCollator cache;
    const icu::Locale& locale = icu::Locale::getDefault();
    // The default locale can change (tests pin one), so the cache follows it.
    if (!cache.collator || cache.localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator)
            return nullptr;
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        cache.collator = std::move(collator);
        cache.localeName = locale.getName();
    }
    return cache.collator.get();
}

} // namespace

int standardCompare(const QString& left, const QString& right)
{
    if (icu::Collator* collator = collatorForDefaultLocale()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compare(
            reinterpret_cast<const UChar*>(left.utf16()), int32_t(left.size()),
            reinterpret_cast<const UChar*>(right.utf16()), int32_t(right.size()), status);
        if (U_SUCCESS(status))
            return int(result);
    }
    return QString::localeAwareCompare(left, right);
}

} // namespace LocalizedCompare
