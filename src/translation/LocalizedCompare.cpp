/*
 * Compares two strings through an ICU collator that each thread builds for itself and rebuilds
 * when the wanted locale changes. The threads share just the override name, which a mutex guards,
 * so a new override takes effect in each thread at its next comparison.
 */
#include "LocalizedCompare.h"

#include <QLocale>
#include <QMutex>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace LocalizedCompare {

namespace {

QMutex overrideMutex;
QString localeOverride;

QByteArray collationLocale()
{
    QString name;
    {
        QMutexLocker lock(&overrideMutex);
        name = localeOverride;
    }
    if (name.isEmpty())
        name = QLocale::system().name();
    // "C" and "POSIX" name no language to collate by, so English stands in for them, also when
    // they come from the override.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        name = QStringLiteral("en");
    return name.toUtf8();
}

struct CachedCollator {
    QByteArray localeName;
    std::unique_ptr<icu::Collator> collator;
};

icu::Collator* collator()
{
    thread_local CachedCollator cache;
    const QByteArray locale = collationLocale();
    if (!cache.collator || cache.localeName != locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(locale.constData()), status));
        // A failed build leaves the cache as it was: the next call tries again, and
        // standardCompare falls back to Qt's comparison for this one.
        if (U_FAILURE(status) || !made)
            return nullptr;
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        cache.collator = std::move(made);
        cache.localeName = locale;
    }
    return cache.collator.get();
}

} // namespace

void setLocaleOverride(const QString& localeName)
{
    QMutexLocker lock(&overrideMutex);
    localeOverride = localeName;
}

int standardCompare(const QString& left, const QString& right)
{
    if (icu::Collator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            c->compare(reinterpret_cast<const UChar*>(left.utf16()), int32_t(left.size()),
                       reinterpret_cast<const UChar*>(right.utf16()), int32_t(right.size()), status);
        if (U_SUCCESS(status))
            return int(result);
    }
    return QString::localeAwareCompare(left, right);
}

} // namespace LocalizedCompare
