#include "core/TextUtils.h"

#include <gtest/gtest.h>

namespace {

struct ClampCase {
    const char* name;
    QString text;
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

TEST(TextUtils, TrimNormaliseFold)
{
    EXPECT_EQ(TextUtils::trimmed(QStringLiteral(" \t\n\r\u00a0\u3000问题？ \n")), QStringLiteral("问题？"));
    EXPECT_TRUE(TextUtils::isBlank(QStringLiteral(" \n\u2028 ")));
    EXPECT_FALSE(TextUtils::isBlank(QStringLiteral(" a ")));
    EXPECT_EQ(TextUtils::nfc(QStringLiteral("e\u0301")), QStringLiteral("\u00e9"));
    EXPECT_EQ(TextUtils::lowercased(QStringLiteral("ÉCOLE")), QStringLiteral("école"));
    EXPECT_EQ(TextUtils::folded(QStringLiteral("Écôle")), TextUtils::folded(QStringLiteral("ecole")));
    EXPECT_EQ(TextUtils::folded(QStringLiteral("ÅNGSTRÖM")), QStringLiteral("angstrom"));
    EXPECT_NE(TextUtils::folded(QStringLiteral("cafe")), TextUtils::folded(QStringLiteral("café au")));
}

} // namespace
