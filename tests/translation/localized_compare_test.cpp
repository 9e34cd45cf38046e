/*
 * Checks that the localized comparison orders numbers by value and letters by the rules of the
 * pinned locale. A scope guard sets the locale override and clears it on leaving, so the language
 * of one check does not carry over into the next.
 */
#include "translation/LocalizedCompare.h"

#include <gtest/gtest.h>

namespace {

// Pins the collation language for one scope.
class PinnedLocale {
public:
    explicit PinnedLocale(const char* name) { LocalizedCompare::setLocaleOverride(QString::fromLatin1(name)); }
    ~PinnedLocale() { LocalizedCompare::setLocaleOverride({}); }
};

} // namespace

TEST(LocalizedCompareTest, NumbersByValueAndLettersByLocale)
{
    PinnedLocale pinned("en_US");
    using LocalizedCompare::standardLess;
    // Compared character by character, 10 would come before 2 because 1 is less than 2; here the
    // digits are read as whole numbers.
    EXPECT_TRUE(standardLess(QStringLiteral("Item 2"), QStringLiteral("Item 10")));
    EXPECT_TRUE(standardLess(QStringLiteral("apple"), QStringLiteral("Banana")));
    EXPECT_TRUE(standardLess(QStringLiteral("Éclair"), QStringLiteral("Zebra")));
    EXPECT_EQ(LocalizedCompare::standardCompare(QStringLiteral("same"), QStringLiteral("same")), 0);
}

TEST(LocalizedCompareTest, FollowsTheDefaultLocale)
{
    // Swedish sorts Ö after Z, German sorts it with O.
    {
        PinnedLocale pinned("sv_SE");
        EXPECT_TRUE(LocalizedCompare::standardLess(QStringLiteral("Zebra"), QStringLiteral("Öl")));
    }
    {
        PinnedLocale pinned("de_DE");
        EXPECT_TRUE(LocalizedCompare::standardLess(QStringLiteral("Öl"), QStringLiteral("Zebra")));
    }
}
