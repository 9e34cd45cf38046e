/*
 * Builds a plain-text guide from a document by fixed text rules. The text is cut into trimmed
 * lines, each section is located by the first line containing one of its aliases, and the block
 * below it is copied until the next likely heading. digestLines then lays out title, lead and
 * sections in a fixed order, and the résumé or motivation method adds its closing lines. Sections
 * that were not found get a fallback sentence, so the guide has the same rows for every document
 * of a role. Nothing is kept between calls except constant tables.
 */
#include "documents/LocalInterviewMaterialAnalyzer.h"

#include "core/TextUtils.h"

#include <QTextBoundaryFinder>

namespace {

constexpr int resumeSnapshotLines = 3;
constexpr int motivationOpeningLines = 4;
constexpr int sectionLineLimit = 6;
constexpr int headingCharacterLimit = 40;
constexpr double headingCapitalShare = 0.6;
// A résumé or a letter is a few hundred lines; the guide is read from this
// many at most, so a file of millions of short lines costs no list of them.
constexpr qsizetype analysedLineLimit = 20'000;

// Aliases are searched for as substrings of lowercased lines, so they must be lower case, and a
// short one also matches inside longer words: "work" is found in "Network administration". The
// keys must equal those in resumeDigest's rows, or a row would show its fallback. The table is
// built on the first call and shared afterwards.
const LocalInterviewMaterialAnalyzer::SectionTable& resumeSections()
{
    static const LocalInterviewMaterialAnalyzer::SectionTable table{
        {QStringLiteral("education"),
         {QStringLiteral("education"), QStringLiteral("formation"), QStringLiteral("academic"), QStringLiteral("studies"),
          QStringLiteral("universite"), QStringLiteral("university"), QStringLiteral("ecole")}},
        {QStringLiteral("experience"),
         {QStringLiteral("experience"), QStringLiteral("employment"), QStringLiteral("work"), QStringLiteral("internship"),
          QStringLiteral("stage"), QStringLiteral("professional")}},
        {QStringLiteral("projects"),
         {QStringLiteral("project"), QStringLiteral("projects"), QStringLiteral("projets"), QStringLiteral("academic projects")}},
        {QStringLiteral("skills"),
         {QStringLiteral("skills"), QStringLiteral("competences"), QStringLiteral("tech stack"),
          QStringLiteral("technical skills"), QStringLiteral("technologies")}},
        {QStringLiteral("languages"),
         {QStringLiteral("languages"), QStringLiteral("langues"), QStringLiteral("certifications"),
          QStringLiteral("certification")}},
    };
    return table;
}

// Read the same way as the résumé table, with keys that pair with motivationDigest's rows.
// "experience" serves here as an alias of "background", not as a section of its own.
const LocalInterviewMaterialAnalyzer::SectionTable& motivationSections()
{
    static const LocalInterviewMaterialAnalyzer::SectionTable table{
        {QStringLiteral("motivation"),
         {QStringLiteral("motivation"), QStringLiteral("why"), QStringLiteral("pourquoi"), QStringLiteral("objectif"),
          QStringLiteral("goals"), QStringLiteral("ambition")}},
        {QStringLiteral("fit"),
         {QStringLiteral("fit"), QStringLiteral("match"), QStringLiteral("adequation"), QStringLiteral("programme"),
          QStringLiteral("program"), QStringLiteral("role"), QStringLiteral("poste")}},
        {QStringLiteral("background"),
         {QStringLiteral("background"), QStringLiteral("experience"), QStringLiteral("parcours"), QStringLiteral("profile"),
          QStringLiteral("profil")}},
        {QStringLiteral("closing"),
         {QStringLiteral("conclusion"), QStringLiteral("thank"), QStringLiteral("merci"), QStringLiteral("closing")}},
    };
    return table;
}

// The order here is the order in which keywordSummary reports its finds. Entries must be lower
// case because they are compared with lowercased text.
const QStringList& technicalKeywords()
{
    static const QStringList keywords{
        QStringLiteral("swift"), QStringLiteral("python"), QStringLiteral("java"), QStringLiteral("javascript"),
        QStringLiteral("typescript"), QStringLiteral("c++"), QStringLiteral("sql"), QStringLiteral("react"),
        QStringLiteral("node"), QStringLiteral("ios"), QStringLiteral("macos"), QStringLiteral("docker"),
        QStringLiteral("kubernetes"), QStringLiteral("aws"), QStringLiteral("azure"), QStringLiteral("gcp"),
        QStringLiteral("machine learning"), QStringLiteral("deep learning"), QStringLiteral("nlp"),
        QStringLiteral("data analysis"), QStringLiteral("git"), QStringLiteral("linux"), QStringLiteral("tensorflow"),
        QStringLiteral("pytorch")};
    return keywords;
}

// None when blank, the text unchanged otherwise.
std::optional<QString> nilIfEmpty(const QString& text)
{
    if (TextUtils::isBlank(text))
        return std::nullopt;
    return text;
}

// A missing key and a blank block both give the fallback, so no label is left without text after
// it.
QString sectionOrFallback(const QMap<QString, QString>& sections, const QString& key, const QString& fallback)
{
    const auto it = sections.constFind(key);
    if (it == sections.constEnd())
        return fallback;
    return nilIfEmpty(*it).value_or(fallback);
}

// One line of a guide: "- <label>: " and the block under the section's
// heading, or the fallback when there is none.
struct DigestSection {
    QString label;
    QString key;
    QString fallback;
};

// A guide's title, the document's first `leadCount` lines under `leadLabel`,
// then one line for each section.
QStringList digestLines(const QString& title, const QStringList& lines, qsizetype leadCount, const QString& leadLabel,
                        const QMap<QString, QString>& sections, const std::vector<DigestSection>& rows)
{
    // mid() stops at the end of the list, so a two-line document with a lead count of 3 gives
    // "first | second". The lead is empty only when the document has no lines at all, since blank
    // ones were dropped earlier.
    const QString lead = lines.mid(0, leadCount).join(QStringLiteral(" | "));
    QStringList digest{
        title,
        leadLabel + (lead.isEmpty() ? QStringLiteral("Not clearly identified from the extracted text.") : lead),
    };
    // Rows come out in the order the caller lists them; the map's own order, sorted by key, has no
    // influence.
    for (const DigestSection& row : rows)
        digest.append(row.label + sectionOrFallback(sections, row.key, row.fallback));
    return digest;
}

} // namespace

// Scans the text once, cutting at line ends. The limit counts kept lines only, so blank lines do
// not use it up.
QStringList LocalInterviewMaterialAnalyzer::normalizedLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    // The comparison is <= so that an empty rest after a final line break is still visited, then
    // dropped as blank. A last line without a break sets start to size + 1, which ends the loop.
    while (start <= text.size() && lines.size() < analysedLineLimit) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        const QString line = TextUtils::trimmed(text.mid(start, end - start));
        if (!line.isEmpty())
            lines.append(line);
        // "\r\n" ends one line, as a lone "\r" or "\n" does.
        start = end + (end + 1 < text.size() && text.at(end) == QLatin1Char('\r') && text.at(end + 1) == QLatin1Char('\n') ? 2 : 1);
    }
    return lines;
}

// A line of at most 40 characters is a heading when it ends with a colon or when more than 60% of
// its characters are capitals. "AWS" has 3 of 3 and passes; "SQL, C++" has 4 of 8, or 0.5, and
// does not. The length test comes first, so a long sentence ending in a colon is no heading.
bool LocalInterviewMaterialAnalyzer::isLikelyHeading(const QString& line)
{
    const QString trimmed = TextUtils::trimmed(line);
    const qsizetype characters = TextUtils::graphemeCount(trimmed);
    if (characters > headingCharacterLimit)
        return false;
    qsizetype capitals = 0;
    // Walks user-perceived characters, the unit graphemeCount is named for, so a letter with a
    // combining accent is one step and the share is not diluted by its extra code unit.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString character = trimmed.mid(start, end - start);
        // A capital must change when lowered and stay the same when raised. Digits, spaces and
        // punctuation do not change when lowered, so they add to the length but not to the
        // capitals.
        if (character.toLower() != character && character.toUpper() == character)
            ++capitals;
        start = end;
    }
    // The floor of 1 avoids dividing zero by zero for a blank line, which then has share 0 and is
    // no heading.
    const double share = double(capitals) / double(std::max<qsizetype>(characters, 1));
    return trimmed.endsWith(QLatin1Char(':')) || share > headingCapitalShare;
}

// Each section is searched for from the first line on, independently of the others, so two
// sections may start at the same line or overlap. Keys without a match are left out of the map,
// which sectionOrFallback relies on. For "Skills:", "Python", "Git", "LANGUAGES" the skills block
// is "Skills: | Python | Git".
QMap<QString, QString> LocalInterviewMaterialAnalyzer::sectionMap(const QStringList& lines, const SectionTable& headings)
{
    // Stays index for index with lines, so a match found in the lowered copy can be quoted from
    // the original spelling.
    QStringList lowered;
    lowered.reserve(lines.size());
    for (const QString& line : lines)
        lowered.append(TextUtils::lowercased(line));
    QMap<QString, QString> sections;
    for (const auto& [key, aliases] : headings) {
        qsizetype start = -1;
        // The earliest line wins, whichever alias it holds. The matching line need not look like a
        // heading, so prose mentioning an alias can start a block too.
        for (qsizetype i = 0; i < lowered.size() && start < 0; ++i)
            for (const QString& alias : aliases)
                if (lowered.at(i).contains(alias)) {
                    start = i;
                    // Leaves the alias loop only; the line loop stops through its start < 0
                    // condition.
                    break;
                }
        if (start < 0)
            continue;
        // The matching line counts towards the limit of six, so at most five lines follow it.
        QStringList taken{lines.at(start)};
        for (qsizetype i = start + 1; i < lines.size() && taken.size() < sectionLineLimit; ++i) {
            if (isLikelyHeading(lines.at(i)))
                break;
            taken.append(lines.at(i));
        }
        sections.insert(key, taken.join(QStringLiteral(" | ")));
    }
    return sections;
}

// Finds substrings, not whole words: a text with only "JavaScript" yields both "java" and
// "javascript". Each keyword appears at most once, however often the text repeats it.
QStringList LocalInterviewMaterialAnalyzer::keywordSummary(const QString& text)
{
    const QString lowered = TextUtils::lowercased(text);
    QStringList found;
    for (const QString& keyword : technicalKeywords())
        if (lowered.contains(keyword))
            found.append(keyword);
    return found;
}

QString LocalInterviewMaterialAnalyzer::resumeDigest(const QString& text) const
{
    const QStringList lines = normalizedLines(text);
    // Keywords are sought in the whole text, including what lies past the line limit of
    // normalizedLines.
    const QStringList keywords = keywordSummary(text);
    QStringList digest = digestLines(
        QStringLiteral("Local structured guide for the resume:"), lines, resumeSnapshotLines,
        QStringLiteral("- Candidate snapshot: "), sectionMap(lines, resumeSections()),
        {
            {QStringLiteral("- Education: "), QStringLiteral("education"), QStringLiteral("No explicit education block detected.")},
            {QStringLiteral("- Experience / internships: "), QStringLiteral("experience"),
             QStringLiteral("No explicit experience block detected.")},
            {QStringLiteral("- Projects: "), QStringLiteral("projects"), QStringLiteral("No explicit project block detected.")},
            {QStringLiteral("- Skills / stack: "), QStringLiteral("skills"), QStringLiteral("No explicit skills block detected.")},
            {QStringLiteral("- Languages / certifications: "), QStringLiteral("languages"),
             QStringLiteral("No explicit languages or certifications block detected.")},
        });
    digest.append(QStringLiteral("- Salient keywords: ")
                  + (keywords.isEmpty() ? QStringLiteral("No strong technical keywords extracted.")
                                        : keywords.join(QStringLiteral(", "))));
    // The note speaks of the full text following below; this method returns the guide alone, so
    // its user has to attach that text.
    digest.append(QStringLiteral(
        "- Important note: The full resume text is still attached below; use it whenever the local structure misses nuance."));
    return digest.join(QLatin1Char('\n'));
}

// Same layout as the résumé guide with a lead of four lines instead of three, but without a
// keyword row.
QString LocalInterviewMaterialAnalyzer::motivationDigest(const QString& text) const
{
    const QStringList lines = normalizedLines(text);
    QStringList digest = digestLines(
        QStringLiteral("Local structured guide for the motivation letter:"), lines, motivationOpeningLines,
        QStringLiteral("- Opening / positioning: "), sectionMap(lines, motivationSections()),
        {
            {QStringLiteral("- Main motivation: "), QStringLiteral("motivation"), QStringLiteral("No explicit motivation block detected.")},
            {QStringLiteral("- Program / role fit: "), QStringLiteral("fit"), QStringLiteral("No explicit fit block detected.")},
            {QStringLiteral("- Personal background highlights: "), QStringLiteral("background"),
             QStringLiteral("No explicit background block detected.")},
            {QStringLiteral("- Closing tone: "), QStringLiteral("closing"), QStringLiteral("No explicit closing block detected.")},
        });
    digest.append(QStringLiteral("- Important note: The full motivation letter text is still attached below; use it "
                                 "whenever the local structure misses nuance."));
    return digest.join(QLatin1Char('\n'));
}

// Any role other than the motivation letter is treated as a résumé.
QString LocalInterviewMaterialAnalyzer::structuredDigest(const QString& text, InterviewDocumentRole role) const
{
    return role == InterviewDocumentRole::motivationLetter ? motivationDigest(text) : resumeDigest(text);
}
