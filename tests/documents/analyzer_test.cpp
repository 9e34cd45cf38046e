/*
 * Pins, section by section, the guide that the analyzer derives from the text of a résumé or a
 * motivation letter. The text goes in through structuredDigest, and digestLines cuts the result at
 * line feeds so that a test can check one section alone. One const analyzer serves these tests.
 * The helpers for headings and line splitting are also checked directly, and the last test bounds
 * the memory spent on a very long text.
 */
#include "documents/LocalInterviewMaterialAnalyzer.h"

#include "PeakMemory.h"

#include <gtest/gtest.h>

namespace {

const LocalInterviewMaterialAnalyzer analyzer;

// split keeps empty parts, so a digest that gained a trailing line feed would yield one line more
// and fail the size checks in the tests below.
QStringList digestLines(const QString& text, InterviewDocumentRole role)
{
    return analyzer.structuredDigest(text, role).split(QLatin1Char('\n'));
}

} // namespace

TEST(InterviewAnalyzer, EmptyTextGivesEveryFallback)
{
    // Blank text takes the same path as no text. Comparing the whole string also fixes the order
    // of the sections and shows that no line feed follows the last line.
    EXPECT_EQ(analyzer.structuredDigest(QStringLiteral(" \n\t "), InterviewDocumentRole::resume),
              QStringLiteral("Local structured guide for the resume:\n"
                             "- Candidate snapshot: Not clearly identified from the extracted text.\n"
                             "- Education: No explicit education block detected.\n"
                             "- Experience / internships: No explicit experience block detected.\n"
                             "- Projects: No explicit project block detected.\n"
                             "- Skills / stack: No explicit skills block detected.\n"
                             "- Languages / certifications: No explicit languages or certifications block detected.\n"
                             "- Salient keywords: No strong technical keywords extracted.\n"
                             "- Important note: The full resume text is still attached below; use it whenever the local "
                             "structure misses nuance."));
    EXPECT_EQ(analyzer.structuredDigest(QString(), InterviewDocumentRole::motivationLetter),
              QStringLiteral("Local structured guide for the motivation letter:\n"
                             "- Opening / positioning: Not clearly identified from the extracted text.\n"
                             "- Main motivation: No explicit motivation block detected.\n"
                             "- Program / role fit: No explicit fit block detected.\n"
                             "- Personal background highlights: No explicit background block detected.\n"
                             "- Closing tone: No explicit closing block detected.\n"
                             "- Important note: The full motivation letter text is still attached below; use it whenever "
                             "the local structure misses nuance."));
}

TEST(InterviewAnalyzer, ResumeDigestTable)
{
    struct Case {
        const char* name;
        QString text;
        int line; // 1-based line of the digest
        QString expected;
    };
    // Several rows probe where a section starts or stops. In the keyword row, git comes from
    // "digital" and ios from "scenarios", and ios is listed first although git occurs earlier in
    // the text. The long upper-case line has 46 characters, so it stays ordinary section text.
    const Case cases[] = {
        {"name only", "Zhang Wei", 2, "- Candidate snapshot: Zhang Wei"},
        {"name only, sections fall back", "Zhang Wei", 3, "- Education: No explicit education block detected."},
        {"snapshot skips blank lines, takes three", "Zhang Wei\n\n\nzw@example.com\r+33 6\rParis", 2,
         "- Candidate snapshot: Zhang Wei | zw@example.com | +33 6"},
        {"heading plus five lines at most", "EDUCATION\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8", 3,
         "- Education: EDUCATION | l1 | l2 | l3 | l4 | l5"},
        {"an upper-case heading ends the section", "Education\nMaster\nBachelor\nEXPERIENCE\nIntern", 3,
         "- Education: Education | Master | Bachelor"},
        {"and starts its own", "Education\nMaster\nBachelor\nEXPERIENCE\nIntern", 4,
         "- Experience / internships: EXPERIENCE | Intern"},
        {"a colon heading ends it too", "Education\nMaster\nHobbies:\nchess", 3, "- Education: Education | Master"},
        {"mixed case and long lines do not", "Education\nMaster\nAwards And Prizes\nTHIS LINE IS IN CAPITALS BUT LONGER THAN FORTY\nend", 3,
         "- Education: Education | Master | Awards And Prizes | THIS LINE IS IN CAPITALS BUT LONGER THAN FORTY | end"},
        {"aliases match inside words", "Me\nI worked on network tools\nmore", 4,
         "- Experience / internships: I worked on network tools | more"},
        {"accents are not folded", "Université Paris\nx", 3, "- Education: No explicit education block detected."},
        {"letter case is", "ECOLE Centrale\nx", 3, "- Education: ECOLE Centrale | x"},
        {"Chinese heading needs the ASCII colon", "教育\nEducation\n北京大学\n技能:\nPython", 3,
         "- Education: Education | 北京大学"},
        {"keywords in table order, substrings", "JavaScript, digital scenarios", 8,
         "- Salient keywords: java, javascript, ios, git"},
        {"one line starts several sections", "Academic projects\nRobot", 5, "- Projects: Academic projects | Robot"},
    };
    for (const auto& c : cases) {
        const QStringList lines = digestLines(c.text, InterviewDocumentRole::resume);
        // Must hold before the indexing below, since an index past the end of the list is not
        // allowed. A failure here leaves the whole test, so later rows are not tried.
        ASSERT_EQ(lines.size(), 9) << c.name;
        EXPECT_EQ(lines[c.line - 1], c.expected) << c.name;
    }
}

TEST(InterviewAnalyzer, MotivationLetterDigest)
{
    const QString letter = QStringLiteral("Dear committee,\nI apply to the MSc.\nMy background is in robotics.\n"
                                          "Why this program:\nit matches my goals\nThank you for reading.\nMerci");
    const QStringList lines = digestLines(letter, InterviewDocumentRole::motivationLetter);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[1], QStringLiteral("- Opening / positioning: Dear committee, | I apply to the MSc. | "
                                       "My background is in robotics. | Why this program:"));
    // "Why this program:" starts this section and the next one alike. No heading follows it, so
    // both run to the end of the letter and take in its closing lines.
    EXPECT_EQ(lines[2], QStringLiteral("- Main motivation: Why this program: | it matches my goals | "
                                       "Thank you for reading. | Merci"));
    EXPECT_EQ(lines[3], QStringLiteral("- Program / role fit: Why this program: | it matches my goals | "
                                       "Thank you for reading. | Merci"));
    // Ends after one line because the line that follows it ends in a colon and counts as a
    // heading.
    EXPECT_EQ(lines[4], QStringLiteral("- Personal background highlights: My background is in robotics."));
    EXPECT_EQ(lines[5], QStringLiteral("- Closing tone: Thank you for reading. | Merci"));
}

TEST(InterviewAnalyzer, HeadingTest)
{
    EXPECT_TRUE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("EDUCATION")));
    EXPECT_TRUE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("WORK EXPERIENCE")));
    EXPECT_FALSE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("Education")));
    EXPECT_TRUE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("Education:")));
    // Chinese characters have no letter case, so this text equals its own upper-case form. It must
    // still not pass as an upper-case heading; only the colon in the next case makes it one.
    EXPECT_FALSE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("教育经历")));
    EXPECT_TRUE(LocalInterviewMaterialAnalyzer::isLikelyHeading(QStringLiteral("教育经历:")));
}

// A file of millions of short lines, imported as a résumé: its guide is read
// from its first lines, not from a list of every line and its lower-case copy.
TEST(InterviewAnalyzer, MillionsOfShortLinesCostNoListOfThem)
{
    // Built before the measurement starts, so its 4.8 million characters, about 9.6 MB in UTF-16,
    // are not part of the growth.
    const QString text = QStringLiteral("Skills:\r\n") + QStringLiteral("a\n").repeated(2'400'000);
    QString digest;
    const double growth = PeakMemory::peakGrowthMegabytes([&] { digest = analyzer.resumeDigest(text); });
    EXPECT_TRUE(digest.contains(QStringLiteral("- Skills / stack: Skills: | a | a | a | a | a"))) << digest.toStdString();
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back: its peak measures that.
    (void)growth;
#else
    // With a QString three pointers wide on a 64-bit system, a list of 2.4 million would take
    // about 55 MB for the objects alone, which is over this limit.
    EXPECT_LT(growth, 48.0);
#endif
    EXPECT_EQ(LocalInterviewMaterialAnalyzer::normalizedLines(QStringLiteral(" one \r\n\r\ntwo\rthree\n")),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}
