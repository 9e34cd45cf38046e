/*
 * Builds a lookup of translation directions and packages from file and package names, then answers
 * queries from memory. scan is the one place that reads the disk: it collects installed package
 * names, then mode files, then the known pair packages, passing language codes through
 * identifierForCode so that two- and three-letter names meet under one identifier. Directions are
 * keyed in order, packages without order, since one package serves both ways. route looks for
 * modes, status builds on route and the packages, and packagesFor reads the same package lists.
 */
#include "ApertiumPairIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <algorithm>

namespace {

// Both argument orders give the same key: "en" with "ca" and "ca" with "en" are both "ca|en".
QString unorderedKey(const QString& a, const QString& b)
{
    return a < b ? a + QLatin1Char('|') + b : b + QLatin1Char('|') + a;
}

} // namespace

// ICU's canonical form shortens a three-letter code where a two-letter one exists, so "eng" and
// "en" both give "en".
QString ApertiumPairIndex::identifierForCode(const QString& code)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z]{2,3}$"));
    if (!shape.match(code).hasMatch())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    char canonical[ULOC_FULLNAME_CAPACITY];
    uloc_canonicalize(code.toLatin1().constData(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status))
        return {};
    char language[ULOC_LANG_CAPACITY];
    // ICU functions return at once when the status passed in already holds a failure, so each call
    // starts from a clear one.
    status = U_ZERO_ERROR;
    uloc_getLanguage(canonical, language, sizeof language, &status);
    if (U_FAILURE(status) || language[0] == '\0')
        return {};
    // A code ICU has no name for ("all", "dev" of tool packages) is no language.
    icu::UnicodeString name;
    icu::Locale(language).getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string utf8;
    name.toUTF8String(utf8);
    // For a language it does not know, ICU gives the code itself back as the display name.
    if (utf8.empty() || utf8 == language)
        return {};
    return QString::fromLatin1(language);
}

ApertiumPairIndex ApertiumPairIndex::scan(const QStringList& modeDirectories, const QStringList& knownPackages,
                                          const QString& dpkgInfoDirectory)
{
    ApertiumPairIndex index;
    // dpkg keeps "<package>.list" (or "<package>:<arch>.list") per installed package.
    if (!dpkgInfoDirectory.isEmpty()) {
        const QStringList lists = QDir(dpkgInfoDirectory).entryList({QStringLiteral("apertium-*.list")}, QDir::Files);
        // For example, "apertium-eng-spa:amd64.list" loses its last five characters, then all from
        // the colon on, leaving "apertium-eng-spa".
        for (const QString& list : lists)
            index.m_installedPackages.insert(list.chopped(5).section(QLatin1Char(':'), 0, 0));
    }
    for (const QString& directory : modeDirectories) {
        const QFileInfoList files = QDir(directory).entryInfoList({QStringLiteral("*.mode")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& file : files) {
            // "eng-spa" is a direction; variants ("cat-eng_US", "eco-fr-es") are not offered.
            const QStringList codes = file.completeBaseName().split(QLatin1Char('-'));
            if (codes.size() != 2)
                continue;
            const QString source = identifierForCode(codes[0]);
            const QString target = identifierForCode(codes[1]);
            if (source.isEmpty() || target.isEmpty() || source == target)
                continue;
            // "eng-spa" and "en-es" both become "en>es". The first file found is kept, so an
            // earlier directory takes precedence over a later one.
            const QString k = key(source, target);
            if (!index.m_directions.contains(k))
                index.m_directions.insert(k, {source, target, file.absoluteFilePath()});
            index.m_languages.insert(source);
            index.m_languages.insert(target);
        }
    }
    // Pair packages are named apertium-<code>-<code>; a pair may have an old
    // two-letter and a current three-letter name, the current one is preferred.
    QStringList sorted = knownPackages;
    // Longer names come first: "apertium-eng-spa" (16 characters) goes before "apertium-en-es"
    // (14). Equal lengths sort by text, so the result does not depend on the input order.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    for (const QString& package : std::as_const(sorted)) {
        if (!package.startsWith(QStringLiteral("apertium-")))
            continue;
        // Skips the nine characters of "apertium-". A package for a single language leaves one
        // code and is dropped below.
        const QStringList codes = package.mid(9).split(QLatin1Char('-'));
        if (codes.size() != 2)
            continue;
        const QString a = identifierForCode(codes[0]);
        const QString b = identifierForCode(codes[1]);
        if (a.isEmpty() || b.isEmpty() || a == b)
            continue;
        // Appended in sorted order, which status and packagesFor rely on when they take the first
        // match.
        index.m_packagesByPair[unorderedKey(a, b)].append(package);
        index.m_languages.insert(a);
        index.m_languages.insert(b);
    }
    // A QSet has no stable order, and route walks this list to choose its intermediate language.
    index.m_sortedLanguages = QStringList(index.m_languages.cbegin(), index.m_languages.cend());
    index.m_sortedLanguages.sort();
    return index;
}

QStringList ApertiumPairIndex::languages() const
{
    return m_sortedLanguages;
}

// Also true for a language that only a package not yet installed offers.
bool ApertiumPairIndex::knowsLanguage(const QString& identifier) const
{
    return m_languages.contains(identifier);
}

// Tries the direct mode first, then two modes through one shared language; longer chains are not
// searched. With en>es and es>ca installed, en to ca goes through es.
std::optional<ApertiumPairIndex::Route> ApertiumPairIndex::route(const QString& source, const QString& target) const
{
    if (source == target)
        return std::nullopt;
    const auto direct = m_directions.constFind(key(source, target));
    if (direct != m_directions.cend())
        return Route{{direct->modePath}, {}};
    // One intermediate language, the first by identifier, so the choice is stable.
    for (const QString& via : m_sortedLanguages) {
        if (via == source || via == target)
            continue;
        const auto first = m_directions.constFind(key(source, via));
        const auto second = m_directions.constFind(key(via, target));
        if (first != m_directions.cend() && second != m_directions.cend())
            return Route{{first->modePath, second->modePath}, via};
    }
    return std::nullopt;
}

// A route through an intermediate language counts as installed too, even where a direct package
// could still be added.
TranslationPairStatus ApertiumPairIndex::status(const QString& source, const QString& target) const
{
    if (route(source, target))
        return TranslationPairStatus::installed;
    // An installed package that lacks this direction will not gain it.
    for (const QString& package : m_packagesByPair.value(unorderedKey(source, target))) {
        if (!isInstalledPackage(package))
            return TranslationPairStatus::needsDownload;
    }
    return TranslationPairStatus::unsupported;
}

// Walks the same list as status, so a pair reported as needsDownload gets a package here. One name
// at most is returned, the first that is not installed.
QStringList ApertiumPairIndex::packagesFor(const QString& source, const QString& target) const
{
    const QStringList packages = m_packagesByPair.value(unorderedKey(source, target));
    for (const QString& package : packages) {
        if (!isInstalledPackage(package))
            return {package};
    }
    return {};
}
