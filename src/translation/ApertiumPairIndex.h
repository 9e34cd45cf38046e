#pragma once

#include "TranslationEngine.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the machine offers for Apertium: the installed directions (mode files)
// and the pair packages Debian knows. A snapshot; the engine takes a new one
// when the mode folders change.
class ApertiumPairIndex {
public:
    // Mode files found, keyed "source>target" by translation identifier.
    struct Direction {
        QString source;
        QString target;
        QString modePath;
    };
    // How one direction translates: one mode, or two through `via`.
    struct Route {
        QStringList modePaths;
        QString via;
    };

    static ApertiumPairIndex scan(const QStringList& modeDirectories, const QStringList& knownPackages,
                                  const QString& dpkgInfoDirectory);

    // An Apertium language code ("eng", "fr", "cat") as a translation
    // identifier ("en", "fr", "ca"); empty for a code that names no language.
    static QString identifierForCode(const QString& code);

    QStringList languages() const;
    TranslationPairStatus status(const QString& source, const QString& target) const;
    std::optional<Route> route(const QString& source, const QString& target) const;
    // The packages to install for the pair (empty when nothing is known).
    QStringList packagesFor(const QString& source, const QString& target) const;
    bool knowsLanguage(const QString& identifier) const;

private:
    static QString key(const QString& source, const QString& target) { return source + QLatin1Char('>') + target; }
    bool isInstalledPackage(const QString& name) const { return m_installedPackages.contains(name); }

    QHash<QString, Direction> m_directions;
    QHash<QString, QStringList> m_packagesByPair; // unordered pair key "a|b" (sorted) -> package names
    QSet<QString> m_languages;
    QStringList m_sortedLanguages;
    QSet<QString> m_installedPackages; // Apertium packages dpkg has installed
};
