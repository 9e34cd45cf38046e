/*
 * Checks the JSON layer from both ends: text that must decode or be refused, and values that must
 * encode to exact bytes. A small record passes through the reader and writer, while tables of
 * cases feed the integer, UUID and time conversions. Refusals arrive as JsonError, and several
 * tests also compare its path, so an error has to name the right place as well as occur. The
 * enum's name table is a template specialisation and cannot sit inside the anonymous namespace,
 * which is therefore closed and reopened around it.
 */
#include "core/Json.h"

#include "CaseNames.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

enum class Fruit { apple, greenPear };

// Covers the three ways a key can be read: owner is required, note is optional, and the other
// members fall back to a default.
struct Basket {
    QString owner;
    Fruit fruit = Fruit::apple;
    std::optional<QString> note;
    double weight = 1.5;
    std::vector<qint64> counts;

    static Basket fromJson(const JsonReader& r)
    {
        Basket b;
        b.owner = r.required<QString>("owner");
        // The fallback covers a missing or null key only. A value of the wrong kind still throws,
        // so "fruit":1 fails with the path "fruit".
        b.fruit = r.tolerant<Fruit>("fruit", Fruit::apple);
        b.note = r.optional<QString>("note");
        b.weight = r.tolerant<double>("weight", 1.5);
        b.counts = r.tolerant<std::vector<qint64>>("counts", {});
        return b;
    }
    void toJson(JsonWriter& w) const
    {
        // An unset note writes no key at all, while an empty counts still writes []. The call
        // order here does not decide the order in the output.
        w.put("owner", owner).put("fruit", fruit).put("note", note).put("weight", weight).put("counts", counts);
    }
    // Compares weight exactly, so a round trip must bring back the very same double.
    friend bool operator==(const Basket&, const Basket&) = default;
};

} // namespace

template <>
struct JsonEnum<Fruit> {
    // Matching is case-sensitive: "apple" decodes but "Apple" is an error.
    static constexpr std::pair<Fruit, std::string_view> values[] = {{Fruit::apple, "apple"},
                                                                    {Fruit::greenPear, "greenPear"}};
};

namespace {

struct DecodeCase {
    const char* name;
    const char* json;
    bool ok;
    // Compared only when decoding throws; rows that succeed leave it empty. In a failing row, an
    // empty path means the document as a whole was refused.
    const char* errorPath;
    // Makes gtest show the JSON text for a parameter instead of a dump of the struct's bytes.
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.json; }
};

class BasketDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BasketDecode, FollowsTheKeyRules)
{
    const auto& c = GetParam();
    // Each outcome is checked on its own branch: a normal return needs ok to be true, and a
    // JsonError needs ok to be false plus the matching path.
    try {
        (void)Json::decode<Basket>(QByteArray(c.json));
        EXPECT_TRUE(c.ok) << c.json;
    } catch (const JsonError& e) {
        EXPECT_FALSE(c.ok) << c.json << " failed: " << e.what();
        EXPECT_EQ(e.path().toStdString(), c.errorPath) << c.json;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BasketDecode,
    ::testing::Values(DecodeCase{"ownerOnly", R"({"owner":"a"})", true, ""},
                      DecodeCase{"empty", R"({})", false, "owner"},
                      DecodeCase{"nullOwner", R"({"owner":null})", false, "owner"},
                      DecodeCase{"numberOwner", R"({"owner":3})", false, "owner"},
                      DecodeCase{"nullOptionals", R"({"owner":"a","fruit":null,"note":null,"weight":null})", true, ""},
                      DecodeCase{"enumCaseMatters", R"({"owner":"a","fruit":"Apple"})", false, "fruit"},
                      DecodeCase{"enumValue", R"({"owner":"a","fruit":"greenPear"})", true, ""},
                      DecodeCase{"numberForEnum", R"({"owner":"a","fruit":1})", false, "fruit"},
                      DecodeCase{"textForNumber", R"({"owner":"a","weight":"heavy"})", false, "weight"},
                      DecodeCase{"wholeNumbersInList", R"({"owner":"a","counts":[1,2.0,3]})", true, ""},
                      DecodeCase{"fractionInIntList", R"({"owner":"a","counts":[1,2.5]})", false, "counts[1]"},
                      DecodeCase{"textInIntList", R"({"owner":"a","counts":[1,"2"]})", false, "counts[1]"},
                      DecodeCase{"objectForList", R"({"owner":"a","counts":{}})", false, "counts"},
                      DecodeCase{"unknownKeysIgnored", R"({"owner":"a","unknown":[1,{}]})", true, ""},
                      DecodeCase{"array", R"([])", false, ""},
                      DecodeCase{"truncated", R"({"owner":)", false, ""}),
    CaseNameFromLabel());

// Paths are put together only when decoding fails: nested records, arrays and
// maps must still name the exact place.
TEST(Json, ErrorPathsOfNestedValues)
{
    const struct {
        const char* json;
        const char* path;
    } cases[] = {
        {R"([{"owner":"a"},{"owner":"b","counts":[1,2,"x"]}])", "[1].counts[2]"},
        {R"([{"owner":"a"},{}])", "[1].owner"},
        {R"({"k1":{"owner":"a"},"k2":{"owner":"b","fruit":"plum"}})", "k2.fruit"},
    };
    for (const auto& c : cases) {
        try {
            // The first character picks the target type: '[' decodes a list of records, anything
            // else a map of them. The path grows accordingly, from "[1]" to "[1].counts[2]", or
            // from "k2" to "k2.fruit" with no leading dot.
            if (c.json[0] == '[')
                (void)Json::decode<std::vector<Basket>>(QByteArray(c.json));
            else
                (void)Json::decode<QMap<QString, Basket>>(QByteArray(c.json));
            ADD_FAILURE() << c.json;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path().toStdString(), c.path) << c.json;
        }
    }
    // Decoding can also start below a given path, which is put in front: "outer", then the map key
    // "b", then the member "owner".
    const QJsonValue nested = Json::parse(R"({"b":{"owner":3}})");
    try {
        (void)JsonCodec<QMap<QString, Basket>>::decode(nested, QStringLiteral("outer"));
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), QStringLiteral("outer.b.owner"));
    }
    EXPECT_EQ(JsonReader(QJsonObject(), QStringLiteral("a[0]")).pathOf("b"), QStringLiteral("a[0].b"));
}

TEST(Json, MissingOptionalsAreOmittedAndDefaultsApply)
{
    const Basket b = Json::decode<Basket>(R"({"owner":"a","fruit":null})");
    EXPECT_EQ(b.fruit, Fruit::apple);
    EXPECT_EQ(b.weight, 1.5);
    EXPECT_FALSE(b.note.has_value());
    // Keys come out in alphabetical order, and note is absent because it has no value.
    EXPECT_EQ(Json::encode(b), QByteArray(R"({"counts":[],"fruit":"apple","owner":"a","weight":1.5})"));
}

TEST(Json, RecordsRoundTrip)
{
    // Each value is easy to damage: a non-ASCII letter, characters that need escaping, a sum that
    // needs 17 significant digits, and 2^53 + 1, which a double cannot hold.
    Basket b{QStringLiteral("Zoë"), Fruit::greenPear, QStringLiteral("line\nbreak \"quoted\""), 0.1 + 0.2, {-3, 0, 9007199254740993LL}};
    EXPECT_EQ(Json::decode<Basket>(Json::encode(b)), b);
}

TEST(Json, IntegersAreExactAndIntegral)
{
    struct Case {
        const char* json;
        // No value means that decoding must throw.
        std::optional<qint64> expected;
    };
    // What counts is the value, not the spelling: 3.0 is accepted as 3, while 1e300 is whole but
    // far outside the 64-bit range. Both ends of that range must survive unchanged.
    const Case cases[] = {
        {"[3]", 3},
        {"[3.0]", 3},
        {"[-0.0]", 0},
        {"[3.5]", std::nullopt},
        {"[1e300]", std::nullopt},
        {"[9223372036854775807]", std::numeric_limits<qint64>::max()},
        {"[-9223372036854775808]", std::numeric_limits<qint64>::min()},
        {"[9007199254740993]", 9007199254740993LL},
        {"[true]", std::nullopt},
        {"[\"3\"]", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const auto values = Json::decode<std::vector<qint64>>(c.json);
            // ASSERT leaves the test here, so the next line never dereferences an empty optional.
            ASSERT_TRUE(c.expected.has_value()) << c.json;
            EXPECT_EQ(values.at(0), *c.expected) << c.json;
        } catch (const JsonError&) {
            EXPECT_FALSE(c.expected.has_value()) << c.json;
        }
    }
    // 2^32 fits qint64 but not a 32-bit int; plain truncation would turn it into 0.
    EXPECT_THROW(Json::decode<std::vector<int>>("[4294967296]"), JsonError);
}

TEST(Json, RefusesNonFiniteNumbers)
{
    // JSON has no spelling for NaN or infinity, so encoding has to throw rather than write
    // something else.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Basket b{QStringLiteral("a"), Fruit::apple, std::nullopt, bad, {}};
        EXPECT_THROW(Json::encode(b), JsonError);
        // Values built in code rather than parsed can hold them too.
        EXPECT_THROW(JsonCodec<double>::decode(QJsonValue(bad), QStringLiteral("x")), JsonError);
        EXPECT_THROW(JsonCodec<Timestamp>::decode(QJsonValue(bad), QStringLiteral("x")), JsonError);
    }
}

TEST(Json, UuidForms)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Only the hyphenated 8-4-4-4-12 form passes, in any mix of letter case. Braces, missing
    // hyphens, a digit too few or too many, and a leading space are all refused.
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"e621E1F8-c36c-495A-93fc-0c247a3e6e5f", true},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUuid(QString::fromLatin1(c.text)).has_value(), c.ok) << c.text;

    const QUuid id = *parseUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(uuidText(id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(uuidText(id, UuidCase::Lower), QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // Encoding writes upper case even though this id was parsed from lower-case text.
    EXPECT_EQ(Json::encode(std::vector<QUuid>{id}), QByteArray(R"(["E621E1F8-C36C-495A-93FC-0C247A3E6E5F"])"));
}

TEST(Json, TimestampsRoundTripExactly)
{
    // Compared with ==, not with a tolerance, so the written text must carry enough digits to
    // restore each double.
    for (double seconds : {0.0, 786041234.567891, -1.25, 1e9 + 1.0 / 3.0}) {
        const auto back = Json::decode<std::vector<Timestamp>>(Json::encode(std::vector<Timestamp>{Timestamp{seconds}}));
        EXPECT_EQ(back.at(0).seconds, seconds);
    }
    const QDateTime dt(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
    // Seconds count from the start of 2001 in UTC, not from 1970, so 1.5 s after that midnight
    // gives 1.5.
    EXPECT_EQ(Timestamp::fromDateTime(dt).seconds, 1.5);
    EXPECT_EQ(Timestamp{1.5}.toDateTime(), dt);
}

TEST(Json, TimeText)
{
    const QDateTime dt(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    EXPECT_EQ(IsoTime::format(dt), QStringLiteral("2026-03-04T05:06:07.089Z"));
    // The same instant held at +01:00 reads 06:06:07 locally, yet is still written in UTC.
    EXPECT_EQ(IsoTime::format(dt.toOffsetFromUtc(3600)), QStringLiteral("2026-03-04T05:06:07.089Z"));

    struct Case {
        const char* text;
        bool strict;
        bool lenient;
    };
    // Strict takes exactly three fraction digits and a Z. Lenient also takes no fraction, other
    // fraction lengths and a numeric offset, but both refuse a missing zone, an impossible date
    // and stray whitespace.
    const Case cases[] = {
        {"2026-03-04T05:06:07.089Z", true, true},
        {"2026-03-04T05:06:07Z", false, true},
        {"2026-03-04T05:06:07.1Z", false, true},
        {"2026-03-04T05:06:07.089123Z", false, true},
        {"2026-03-04T06:06:07.089+01:00", false, true},
        {"2026-03-04T05:06:07.089", false, false},
        {"2026-02-30T05:06:07.089Z", false, false},
        {"2026-03-04 05:06:07.089Z", false, false},
        {"yesterday", false, false},
        {"2026-03-04T05:06:07.089Z\n", false, false},
        {" 2026-03-04T05:06:07.089Z", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoTime::parseStrict(QString::fromLatin1(c.text)).has_value(), c.strict) << c.text;
        EXPECT_EQ(IsoTime::parseLenient(QString::fromLatin1(c.text)).has_value(), c.lenient) << c.text;
    }
    EXPECT_EQ(*IsoTime::parseLenient(u"2026-03-04T06:06:07.089+01:00"), dt);
    // Extra digits are cut off, not rounded: .0899 becomes 89 ms, not 90.
    EXPECT_EQ(*IsoTime::parseLenient(u"2026-03-04T05:06:07.0899Z"), dt);
    EXPECT_EQ(Json::decode<std::vector<QDateTime>>(R"(["2026-03-04T05:06:07.089Z"])").at(0), dt);
    // QDateTime decodes by the strict rule and WireDate by the lenient one, so the same text
    // without a fraction fails here and passes below.
    EXPECT_THROW(Json::decode<std::vector<QDateTime>>(R"(["2026-03-04T05:06:07Z"])"), JsonError);
    EXPECT_EQ(Json::decode<std::vector<WireDate>>(R"(["2026-03-04T05:06:07Z"])").at(0).value,
              dt.addMSecs(-89));
}

TEST(Json, MapsDecodeAllOrNothing)
{
    const auto map = Json::decode<QMap<QString, QString>>(R"({"a":"1","b":"2"})");
    EXPECT_EQ(map.value("b"), QStringLiteral("2"));
    // One bad value fails the whole map, even though "a" is valid, and the path names the bad key.
    try {
        (void)Json::decode<QMap<QString, QString>>(R"({"a":"1","b":2})");
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), QStringLiteral("b"));
    }
}

} // namespace
