/*
 * Looks up display names through ICU, with a process-wide override that takes precedence over the
 * system's names. Identifiers and the display locale are first brought into ICU's form, then a
 * shared helper runs the ICU call and turns failures into "no name".
 */
#include "models/LocaleNames.h"

#include <QLocale>

#include <mutex>

#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace {

// Guards currentOverride, which is null while the system's names are in use.
std::mutex currentMutex;
std::shared_ptr<const LocaleNames> currentOverride;

// An ICU locale id from a BCP-47 tag or an ICU-style id.
QByteArray icuLocaleId(const QString& identifier)
{
    const QByteArray tag = identifier.toUtf8();
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    const int32_t length = uloc_forLanguageTag(tag.constData(), buffer, sizeof buffer, &parsed, &status);
    // A partly parsed tag counts as unparsed, since ICU drops the rest. "en_GB" is no valid tag
    // and ends up here, keeping its form.
    if (U_FAILURE(status) || length <= 0 || parsed != tag.size())
        return QByteArray(tag).replace('-', '_');
    return QByteArray(buffer, length);
}

// ICU answers an unknown code with the code itself and a "using default"
// warning; that counts as no name, so the callers' fallbacks run.
template <class Lookup>
std::optional<QString> lookup(Lookup&& call)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = call(buffer, int32_t(std::size(buffer)), &status);
    // A name too long for the buffer sets an error status, so it gives no name rather than a cut
    // one.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(buffer), qMin<int32_t>(length, int32_t(std::size(buffer))));
}

} // namespace

// Returns a shared pointer, so a caller's names outlive a later setCurrent().
std::shared_ptr<const LocaleNames> LocaleNames::current()
{
    static const auto systemNames = std::make_shared<const IcuLocaleNames>();
    std::lock_guard lock(currentMutex);
    return currentOverride ? currentOverride : systemNames;
}

void LocaleNames::setCurrent(std::shared_ptr<const LocaleNames> names)
{
    std::lock_guard lock(currentMutex);
    // The old override may be destroyed here with the lock held, so its destructor must not call
    // current() or setCurrent().
    currentOverride = std::move(names);
}

IcuLocaleNames::IcuLocaleNames(QString displayLocale)
    : m_displayLocale(std::move(displayLocale))
{
}

QByteArray IcuLocaleNames::displayLocaleId() const
{
    QString name = m_displayLocale.isEmpty() ? QLocale::system().name() : m_displayLocale;
    // The POSIX locale has no language of its own; ICU's root data is English.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        name = QStringLiteral("en");
    return icuLocaleId(name);
}

std::optional<QString> IcuLocaleNames::nameOfLocale(const QString& identifier) const
{
    if (identifier.isEmpty())
        return std::nullopt;
    const QByteArray id = icuLocaleId(identifier);
    const QByteArray display = displayLocaleId();
    return lookup([&](UChar* out, int32_t capacity, UErrorCode* status) {
        return uloc_getDisplayName(id.constData(), display.constData(), out, capacity, status);
    });
}

std::optional<QString> IcuLocaleNames::nameOfLanguage(const QString& languageCode) const
{
    if (languageCode.isEmpty())
        return std::nullopt;
    // Passed on as it is, without the tag conversion nameOfLocale() does.
    const QByteArray code = languageCode.toUtf8();
    const QByteArray display = displayLocaleId();
    return lookup([&](UChar* out, int32_t capacity, UErrorCode* status) {
        return uloc_getDisplayLanguage(code.constData(), display.constData(), out, capacity, status);
    });
}
