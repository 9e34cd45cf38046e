#pragma once

#include "documents/PreparationFingerprint.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Condenses a résumé or a motivation letter into a short English guide (its
// first lines, the blocks under recognisable English and French headings and,
// for a résumé, the technical keywords in it) that travels with the full text
// as the document's local structured digest. Fixed heuristics only; pure and
// safe from any thread.
class LocalInterviewMaterialAnalyzer {
public:
    // A section key and its heading aliases (lower case).
    using SectionTable = std::vector<std::pair<QString, QStringList>>;

    // Never empty.
    QString structuredDigest(const QString& text, InterviewDocumentRole role) const;

    QString resumeDigest(const QString& text) const;
    QString motivationDigest(const QString& text) const;

    // The text's non-empty lines, trimmed; the first 20,000 of them.
    static QStringList normalizedLines(const QString& text);
    static bool isLikelyHeading(const QString& line);
    static QMap<QString, QString> sectionMap(const QStringList& lines, const SectionTable& headings);
    static QStringList keywordSummary(const QString& text);
};
