/*
 * Checks the text helpers that count and cut by grapheme cluster, the unit a reader sees as one
 * character, and those that trim, normalise and fold. A small table pins exact results for emoji,
 * flags and combining marks. Long texts are then compared with a plain walk by
 * QTextBoundaryFinder, so a shortcut in the prefix code cannot change its answer. The tests share
 * no state and can run in any order.
 */
#include "core/TextUtils.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

struct ClampCase {
    const char* name;
    QString text;
    // Counted in clusters, not in QChar units: the family alone is eight UTF-16 units (three
    // surrogate pairs and two joiners) but counts as one.
    qsizetype count;
    qsizetype keep;
    QString prefix;
};

TEST(TextUtils, GraphemeCountAndPrefix)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one cluster, five code points
    const QString flag = QStringLiteral("🇨🇳");
    const QString eAcute = QStringLiteral("e\u0301");
    const ClampCase cases[] = {
        {"empty", QString(), 0, 3, QString()},
        {"ascii", QStringLiteral("hello"), 5, 3, QStringLiteral("hel")},
        {"cjk", QStringLiteral("你好世界"), 4, 2, QStringLiteral("你好")},
        {"zwj family", family + QStringLiteral("a"), 2, 1, family},
        {"flag", flag + flag, 2, 1, flag},
        {"combining", eAcute + eAcute + QStringLiteral("x"), 3, 2, eAcute + eAcute},
        {"surrogate", QStringLiteral("😀😀"), 2, 1, QStringLiteral("😀")},
        {"keep more than present", QStringLiteral("ab"), 2, 10, QStringLiteral("ab")},
        {"keep none", QStringLiteral("ab"), 2, 0, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUtils::graphemeCount(c.text), c.count) << c.name;
        EXPECT_EQ(TextUtils::graphemePrefix(c.text, c.keep), c.prefix) << c.name;
    }
    EXPECT_EQ(TextUtils::graphemeSuffix(QStringLiteral("ab") + family, 1), family);
    EXPECT_EQ(TextUtils::graphemeSuffix(QStringLiteral("你好世界"), 3), QStringLiteral("好世界"));
    EXPECT_EQ(TextUtils::graphemeSuffix(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

// The prefix is cut from a window at the start of the text; clusters that
// straddle the window's edge (long combining runs, ZWJ sequences, surrogate
// pairs) must come out as the whole text's analysis gives them.
TEST(TextUtils, GraphemePrefixAcrossTheAnalysedWindow)
{
    // The slow but plain answer: step over keep boundaries from the start of the whole text and
    // cut there. When the finder runs out first it returns -1, and the text comes back whole.
    const auto reference = [](const QString& text, qsizetype keep) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype position = 0;
        for (qsizetype count = 0; count < keep; ++count) {
            const qsizetype next = finder.toNextBoundary();
            if (next == -1)
                return text;
            position = next;
        }
        return text.left(position);
    };
    const QString family = QStringLiteral("👨‍👩‍👧");
    QStringList texts;
    // Up to three leading letters move the emoji and flags to other offsets, so a cut at a fixed
    // unit falls at different places inside them.
    for (int shift = 0; shift < 4; ++shift) {
        texts.append(QString(shift, QLatin1Char('x')) + QStringLiteral("😀").repeated(200));
        texts.append(QString(shift, QLatin1Char('x')) + (family + QStringLiteral("a")).repeated(60));
        texts.append(QString(shift, QLatin1Char('x')) + QStringLiteral("🇨🇳🇫🇷").repeated(80));
    }
    // Here the first cluster alone is 301 units long, so a keep of 1 must already return all of
    // them.
    texts.append(QStringLiteral("a") + QString(300, QChar(0x0301)) + QStringLiteral("bc"));
    texts.append(QStringLiteral("ab") + QString(1000, QChar(0x0308)) + QStringLiteral("你好").repeated(50));
    for (const QString& text : texts)
        for (qsizetype keep : {1, 2, 3, 20, 31, 32, 33, 63, 64, 65, 100, 160, 500})
            ASSERT_EQ(TextUtils::graphemePrefix(text, keep), reference(text, keep)) << keep << " " << text.left(8).toStdString();
}

TEST(TextUtils, TrimNormaliseFold)
{
    EXPECT_EQ(TextUtils::trimmed(QStringLiteral(" \t\n\r\u00a0\u3000问题？ \n")), QStringLiteral("问题？"));
    EXPECT_TRUE(TextUtils::isBlank(QStringLiteral(" \n\u2028 ")));
    EXPECT_FALSE(TextUtils::isBlank(QStringLiteral(" a ")));
    EXPECT_EQ(TextUtils::nfc(QStringLiteral("e\u0301")), QStringLiteral("\u00e9"));
    EXPECT_EQ(TextUtils::lowercased(QStringLiteral("ÉCOLE")), QStringLiteral("école"));
    EXPECT_EQ(TextUtils::folded(QStringLiteral("Écôle")), TextUtils::folded(QStringLiteral("ecole")));
    EXPECT_EQ(TextUtils::folded(QStringLiteral("ÅNGSTRÖM")), QStringLiteral("angstrom"));
    // The extra word keeps these apart; the accent alone would not, since folding drops it.
    EXPECT_NE(TextUtils::folded(QStringLiteral("cafe")), TextUtils::folded(QStringLiteral("café au")));
}

} // namespace
