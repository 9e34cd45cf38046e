/*
 * Brings language identifiers into one canonical spelling, finds display names for them, and
 * stores languages and language pairs as JSON. The constructor normalises whatever it is given,
 * decoded values included, so selection and hashing can work on the stored strings directly.
 * Locale normalisation settles separators and letter case; translation normalisation adds a
 * folding of Chinese variants on top. Display names go through LocaleNames and fall back step by
 * step to the identifier itself.
 */
#include "models/TranslationLanguage.h"

#include "core/Json.h"
#include "models/LocaleNames.h"

#include <QHashFunctions>
#include <QStringList>

SupportedTranslationLanguage::SupportedTranslationLanguage(const QString& translationIdentifier,
                                                           const std::optional<QString>& speechLocaleIdentifier)
    : m_translationIdentifier(normalizeTranslationIdentifier(translationIdentifier))
{
    // Only spelling is settled here, without folding Chinese variants: "zh_cn" becomes "zh-CN" as
    // a speech locale but "zh" as a translation identifier. An absent locale stays absent.
    if (speechLocaleIdentifier)
        m_speechLocaleIdentifier = normalizeLocaleIdentifier(*speechLocaleIdentifier);
}

bool SupportedTranslationLanguage::isSelectedFor(const SupportedTranslationLanguage& current, bool identifierOnly) const
{
    // An empty identifier is never selected, not even against another empty one.
    if (m_translationIdentifier.isEmpty() || m_translationIdentifier != current.m_translationIdentifier)
        return false;
    // en with en-US and en with en-GB match only when identifierOnly is set; otherwise the speech
    // locales must agree too, and two absent ones do.
    return identifierOnly || m_speechLocaleIdentifier == current.m_speechLocaleIdentifier;
}

namespace {

// Accepts both separators and drops empty parts, so "zh__Hans-" gives "zh" and "Hans".
QStringList localeParts(const QString& identifier)
{
    QString unified = identifier;
    unified.replace(QLatin1Char('_'), QLatin1Char('-'));
    return unified.split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

// Case mapping one character at a time, never changing a part's length:
// the rule for a part is picked by its length, so "aß" must not become the
// three-character "ASS" (which the next pass would lower-case).
template <class Map>
QString mapEachCharacter(QStringView text, Map map)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is mapped as one code point, since its halves have no case of their
        // own. An unpaired half falls through to the single-unit path below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t mapped = map(QChar::surrogateToUcs4(c, text.at(i + 1)));
            out += QChar(QChar::highSurrogate(mapped));
            out += QChar(QChar::lowSurrogate(mapped));
            // Skips the low half, which has already been written; the loop itself advances by one
            // only.
            ++i;
            continue;
        }
        out += QChar(char16_t(map(char32_t(c.unicode()))));
    }
    return out;
}

QString upper(QStringView text)
{
    return mapEachCharacter(text, [](char32_t c) { return QChar::toUpper(c); });
}

QString lower(QStringView text)
{
    return mapEachCharacter(text, [](char32_t c) { return QChar::toLower(c); });
}

} // namespace

QString SupportedTranslationLanguage::normalizeLocaleIdentifier(const QString& identifier)
{
    QStringList parts = localeParts(identifier);
    // Empty input, or input made of separators alone, comes back unchanged, which also keeps
    // parts[0] below valid.
    if (parts.isEmpty())
        return identifier;
    // The language part is lower-cased before the length rules apply; by length alone, "en" would
    // be taken for a region and become "EN".
    parts[0] = lower(parts[0]);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QString& part = parts[i];
        // Length picks the rule for later parts: two letters are a region, four a script, anything
        // else is lower-cased. "ZH_hant_tw" becomes "zh-Hant-TW", and "es_419" becomes "es-419".
        if (part.size() == 2)
            part = upper(part);
        else if (part.size() == 4)
            part = upper(QStringView(part).left(1)) + lower(QStringView(part).mid(1));
        else
            part = lower(part);
    }
    return parts.join(QLatin1Char('-'));
}

QString SupportedTranslationLanguage::normalizeTranslationIdentifier(const QString& identifier)
{
    const QString normalized = normalizeLocaleIdentifier(identifier);
    // Used for comparison only; an identifier that matches nothing is returned in its canonical
    // case, so "pt_br" gives "pt-BR". "zh_Hans" gives "zh", and "zh-hant" gives "zh-TW".
    const QString lower = normalized.toLower();
    if (lower == QLatin1String("zh-hans") || lower == QLatin1String("zh-cn") || lower == QLatin1String("zh"))
        return QStringLiteral("zh");
    if (lower == QLatin1String("zh-hant") || lower == QLatin1String("zh-tw"))
        return QStringLiteral("zh-TW");
    return normalized;
}

QString SupportedTranslationLanguage::baseLanguageIdentifier(const QString& identifier)
{
    const QString normalized = normalizeLocaleIdentifier(identifier);
    const QStringList parts = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // "en_US" gives "en". Input without any usable part has no first element and is returned as it
    // came.
    return parts.isEmpty() ? normalized : parts.first();
}

QString SupportedTranslationLanguage::displayNameForTranslationIdentifier(const QString& identifier)
{
    return displayNameForTranslationIdentifier(identifier, *LocaleNames::current());
}

QString SupportedTranslationLanguage::displayNameForTranslationIdentifier(const QString& identifier,
                                                                          const LocaleNames& names)
{
    const QString t = normalizeTranslationIdentifier(identifier);
    // The short form says nothing about the script, so the name is looked up under zh-Hans; the
    // fixed text serves when the table has no entry.
    if (t == QLatin1String("zh"))
        return names.nameOfLocale(QStringLiteral("zh-Hans")).value_or(QStringLiteral("中文"));
    if (t == QLatin1String("zh-TW"))
        return names.nameOfLocale(QStringLiteral("zh-Hant-TW")).value_or(QStringLiteral("中文（繁体）"));
    // The full locale is tried before the bare language so that a regional name wins: "pt-BR" is
    // looked up whole, then as "pt", and finally shown as the identifier.
    if (auto name = names.nameOfLocale(t))
        return *name;
    if (auto name = names.nameOfLanguage(baseLanguageIdentifier(t)))
        return *name;
    return t;
}

QString SupportedTranslationLanguage::displayNameForSpeechLocaleIdentifier(const QString& identifier)
{
    return displayNameForSpeechLocaleIdentifier(identifier, *LocaleNames::current());
}

QString SupportedTranslationLanguage::displayNameForSpeechLocaleIdentifier(const QString& identifier,
                                                                           const LocaleNames& names)
{
    const QString s = normalizeLocaleIdentifier(identifier);
    QString key;
    // The test for zh-TW must come before the one for zh, which it would also satisfy. Other
    // Chinese locales share the zh name, en-GB keeps its region, and the rest shrink to their
    // language, as en-US does to en.
    if (s.startsWith(QLatin1String("zh-TW")))
        key = QStringLiteral("zh-TW");
    else if (s.startsWith(QLatin1String("zh")))
        key = QStringLiteral("zh");
    else if (s.startsWith(QLatin1String("en-GB")))
        key = QStringLiteral("en-GB");
    else
        key = baseLanguageIdentifier(s);
    return displayNameForTranslationIdentifier(key, names);
}

QString SupportedTranslationLanguage::displayName() const
{
    return displayNameForTranslationIdentifier(m_translationIdentifier);
}

bool SupportedTranslationLanguage::matchesTranslationIdentifier(const QString& other) const
{
    // The other side is normalised first, so "zh-Hans" and "zh_CN" both match a stored "zh".
    return normalizeTranslationIdentifier(other).compare(m_translationIdentifier, Qt::CaseInsensitive) == 0;
}

const SupportedTranslationLanguage& SupportedTranslationLanguage::french()
{
    // Created on first use and shared from then on, so the returned reference stays valid while
    // the program runs; the other presets below work the same way.
    static const SupportedTranslationLanguage language(QStringLiteral("fr"), QStringLiteral("fr-FR"));
    return language;
}

const SupportedTranslationLanguage& SupportedTranslationLanguage::simplifiedChinese()
{
    static const SupportedTranslationLanguage language(QStringLiteral("zh"), QStringLiteral("zh-CN"));
    return language;
}

const SupportedTranslationLanguage& SupportedTranslationLanguage::english()
{
    static const SupportedTranslationLanguage language(QStringLiteral("en"), QStringLiteral("en-US"));
    return language;
}

const SupportedTranslationLanguage& SupportedTranslationLanguage::german()
{
    static const SupportedTranslationLanguage language(QStringLiteral("de"), QStringLiteral("de-DE"));
    return language;
}

const SupportedTranslationLanguage& SupportedTranslationLanguage::spanish()
{
    static const SupportedTranslationLanguage language(QStringLiteral("es"), QStringLiteral("es-ES"));
    return language;
}

SupportedTranslationLanguage SupportedTranslationLanguage::fromJson(const JsonReader& reader)
{
    // The two keys are read independently: if the translation identifier falls back to the default
    // source language, a stored speech locale is still kept beside it. The constructor then
    // normalises both, so older spellings turn canonical on loading.
    return SupportedTranslationLanguage(
        reader.tolerant<QString>("translationIdentifier", defaultSourceLanguage().translationIdentifier()),
        reader.optional<QString>("speechLocaleIdentifier"));
}

void SupportedTranslationLanguage::toJson(JsonWriter& writer) const
{
    writer.put("translationIdentifier", m_translationIdentifier);
    writer.put("speechLocaleIdentifier", m_speechLocaleIdentifier);
}

size_t qHash(const SupportedTranslationLanguage& language, size_t seed) noexcept
{
    // The presence flag keeps an absent speech locale apart from an empty one, which value_or()
    // alone would hash alike.
    return qHashMulti(seed, language.translationIdentifier(),
                      language.speechLocaleIdentifier().value_or(QString()),
                      language.speechLocaleIdentifier().has_value());
}

// Both sides are required; the pair has no default of its own, although a language inside it can
// fall back on its translation identifier.
TranslationPair TranslationPair::fromJson(const JsonReader& reader)
{
    TranslationPair pair;
    pair.source = reader.required<SupportedTranslationLanguage>("source");
    pair.target = reader.required<SupportedTranslationLanguage>("target");
    return pair;
}

void TranslationPair::toJson(JsonWriter& writer) const
{
    writer.put("source", source);
    writer.put("target", target);
}
