/*
 * Fixes the JSON contract of the stored preferences and of the colour and style values inside
 * them. Decoding is lenient about missing, null and unknown keys but strict about wrong types and
 * unknown enum values, which fail the whole record. Two text scales are clamped while decoding,
 * and a missing colour is derived from the stored style. The last test encodes a fully populated
 * record and expects it back unchanged, so a new preference has to be handled on both sides and in
 * the key count.
 */
#include "core/Json.h"
#include "models/AppPreferences.h"

#include <QJsonObject>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Goes through the same decoder as stored data, so a JsonError reaches the calling test.
AppPreferences decode(const char* json)
{
    return Json::decode<AppPreferences>(QByteArray(json));
}

} // namespace

TEST(OverlayColorTest, ValuesAndCycles)
{
    // Alpha defaults to 1 when a colour is built in code, but JSON has to carry it: a missing or
    // null alpha throws.
    EXPECT_EQ((OverlayColorValue{0.2, 0.3, 0.4}).alpha, 1.0);
    EXPECT_THROW(Json::decode<OverlayColorValue>(R"({"red":0.2,"green":0.3,"blue":0.4})"), JsonError);
    EXPECT_THROW(Json::decode<OverlayColorValue>(R"({"red":0.2,"green":0.3,"blue":0.4,"alpha":null})"), JsonError);
    EXPECT_THROW(Json::decode<OverlayColorValue>(R"({"red":"1","green":0.3,"blue":0.4,"alpha":1})"), JsonError);
    // Channels outside 0 to 1 are neither clamped nor rejected, so a round trip returns 1.5 and
    // -0.25 as they were.
    const OverlayColorValue outside{1.5, -0.25, 0.4, 2};
    EXPECT_EQ(Json::decode<OverlayColorValue>(Json::encode(outside)), outside);
    // Equality is exact, with no tolerance: the next representable double above 1.5 already makes
    // a different colour.
    EXPECT_NE(outside, (OverlayColorValue{std::nextafter(1.5, 2.0), -0.25, 0.4, 2}));

    EXPECT_EQ(next(OverlayBackgroundStyle::amber), OverlayBackgroundStyle::ocean);
    EXPECT_EQ(next(OverlayTextStyle::sky), OverlayTextStyle::warmWhite);
    EXPECT_EQ(next(DramaSubtitleColorStyle::red), DramaSubtitleColorStyle::black);
    // Four steps lead back to the start from every text style, so a fifth style in the cycle would
    // break this check.
    for (OverlayTextStyle style : allCases<OverlayTextStyle>())
        EXPECT_EQ(next(next(next(next(style)))), style);
    // The dark text style gets a faint white shadow, the light one a stronger black shadow.
    EXPECT_EQ(shadowColorValue(OverlayTextStyle::charcoal), (OverlayColorValue{1, 1, 1, 0.1}));
    EXPECT_EQ(shadowColorValue(OverlayTextStyle::sky), (OverlayColorValue{0, 0, 0, 0.26}));
    // The value is wrapped in an array to give the decoder a complete document. Case matters here
    // too, and an unknown style throws instead of falling back.
    EXPECT_THROW(Json::decode<std::vector<OverlayTextStyle>>(R"(["WarmWhite"])"), JsonError);
    EXPECT_THROW(Json::decode<std::vector<OverlayBackgroundStyle>>(R"([""])"), JsonError);
}

TEST(AppPreferencesTest, EmptyDocumentGivesDefaults)
{
    const AppPreferences decoded = decode("{}");
    // Comparing with a default-constructed record covers the fields as a group; the lines below
    // pin some defaults to literal values, which that comparison alone could not notice changing.
    EXPECT_EQ(decoded, AppPreferences());
    EXPECT_EQ(decoded.lectureAudioInputSource, AudioInputSource::microphone);
    EXPECT_EQ(decoded.overlayBackgroundColor, (OverlayColorValue{0.36, 0.52, 0.76, 1}));
    EXPECT_EQ(decoded.overlayTextColor, (OverlayColorValue{0.98, 0.95, 0.90, 1}));
    EXPECT_EQ(decoded.dramaTranslationPair, TranslationPair());
}

TEST(AppPreferencesTest, DecodeTable)
{
    // Pairs a document with its own check, since some rows look at one field and others at the
    // whole record.
    struct Case {
        const char* json;
        std::function<void(const AppPreferences&)> check;
    };
    // The pre and interview text scales are held to 0.8 to 1.6, so 2 becomes 1.6 and 0.5 becomes
    // 0.8, while the subtitle scale and the opacities pass through unclamped. A style without a
    // colour supplies its own colour, and a null colour counts as missing. A null mode or answer
    // length means the default.
    const Case cases[] = {
        {R"({"preOverlayTextScale":2})", [](const AppPreferences& p) { EXPECT_EQ(p.preOverlayTextScale, 1.6); }},
        {R"({"interviewOverlayTextScale":0.5})", [](const AppPreferences& p) { EXPECT_EQ(p.interviewOverlayTextScale, 0.8); }},
        {R"({"preOverlayTextScale":1.25})", [](const AppPreferences& p) {
             // Comparing the whole record shows that 1.25 is kept and that setting one key leaves
             // the other fields at their defaults.
             AppPreferences expected;
             expected.preOverlayTextScale = 1.25;
             EXPECT_EQ(p, expected);
         }},
        {R"({"dramaSubtitleScale":3,"overlayOpacity":5,"lectureOverlayBackgroundOpacity":-1})",
         [](const AppPreferences& p) {
             EXPECT_EQ(p.dramaSubtitleScale, 3);
             EXPECT_EQ(p.overlayOpacity, 5);
             EXPECT_EQ(p.lectureOverlayBackgroundOpacity, -1);
         }},
        {R"({"overlayBackgroundStyle":"amber"})",
         [](const AppPreferences& p) { EXPECT_EQ(p.overlayBackgroundColor, (OverlayColorValue{0.79, 0.58, 0.34, 1})); }},
        {R"({"overlayTextStyle":"charcoal","overlayTextColor":null})",
         [](const AppPreferences& p) { EXPECT_EQ(p.overlayTextColor, (OverlayColorValue{0.16, 0.18, 0.22, 1})); }},
        {R"({"overlayBackgroundStyle":"slate","overlayBackgroundColor":{"red":1,"green":0,"blue":0,"alpha":1}})",
         [](const AppPreferences& p) {
             // An explicit colour wins over the one the style would give, and the style is still
             // kept.
             EXPECT_EQ(p.overlayBackgroundStyle, OverlayBackgroundStyle::slate);
             EXPECT_EQ(p.overlayBackgroundColor, (OverlayColorValue{1, 0, 0, 1}));
         }},
        {R"({"mode":null,"answerLength":null})", [](const AppPreferences& p) { EXPECT_EQ(p, AppPreferences()); }},
        {R"({"unknownKey":[1,2,{"x":null}],"mode":"drama"})", [](const AppPreferences& p) { EXPECT_EQ(p.mode, AppMode::drama); }},
        {R"({"rememberedPassword":"legacy secret"})",
         [](const AppPreferences& p) { EXPECT_EQ(p.rememberedPassword, QStringLiteral("legacy secret")); }},
    };
    for (const Case& c : cases) {
        // Puts the JSON text in the failure output, since the checks run inside lambdas that do
        // not name their row.
        SCOPED_TRACE(c.json);
        c.check(decode(c.json));
    }
}

TEST(AppPreferencesTest, WrongKindFailsTheWholeRecord)
{
    // Unlike null, a value of the wrong type does not fall back to the default. One bad field
    // loses the whole record, including a fault deep inside a nested pair or colour, and an array
    // at the top level fails as well.
    const char* failing[] = {
        R"({"mode":"Drama"})",
        R"({"answerLength":1})",
        R"({"rememberPassword":"true"})",
        R"({"email":42})",
        R"({"preOverlayTextScale":"1.2"})",
        R"({"preTranslationPair":{"source":{}}})",
        R"({"overlayTextColor":{"red":1,"green":1,"blue":1}})",
        R"({"dramaSourceLanguageMode":"auto"})",
        R"([])",
    };
    for (const char* json : failing)
        EXPECT_THROW(decode(json), JsonError) << json;
}

TEST(AppPreferencesTest, EncodesAll29KeysAndRoundTrips)
{
    const QJsonObject defaults = Json::parse(Json::encode(AppPreferences())).toObject();
    EXPECT_EQ(defaults.size(), 29);
    // The fallback "x" would come back if the key were absent or not a string, so these two lines
    // prove that blank texts are still written.
    EXPECT_EQ(defaults.value(QLatin1String("rememberedPassword")).toString(QStringLiteral("x")), QString());
    EXPECT_EQ(defaults.value(QLatin1String("historySaveFolderPath")).toString(QStringLiteral("x")), QString());
    EXPECT_EQ(defaults.value(QLatin1String("mode")).toString(), QStringLiteral("pre"));
    EXPECT_EQ(defaults.value(QLatin1String("overlayOpacity")).toDouble(), 0.82);

    AppPreferences p;
    // Spaces and capitals have to survive, which shows that encoding does not normalise the
    // address.
    p.email = QStringLiteral(" Someone@Example.com ");
    p.rememberPassword = true;
    p.autoLogin = true;
    p.rememberedPassword = QStringLiteral("pw");
    p.acceptedTerms = true;
    p.mode = AppMode::lecture;
    p.preTranslationPair = TranslationPair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::german()};
    p.preAudioInputSource = AudioInputSource::microphone;
    // This scale and the interview scale of 0.9 lie within 0.8 to 1.6; outside it the clamp would
    // break the equality below.
    p.preOverlayTextScale = 1.3;
    p.preHoverRevealEnabled = true;
    p.interviewTranslationPair = TranslationPair{SupportedTranslationLanguage(QStringLiteral("es")), SupportedTranslationLanguage::english()};
    p.interviewAudioInputSource = AudioInputSource::microphone;
    p.interviewOverlayTextScale = 0.9;
    p.interviewHoverRevealEnabled = true;
    p.lectureAudioInputSource = AudioInputSource::systemAudio;
    p.lectureTranslationPair = TranslationPair{SupportedTranslationLanguage(QStringLiteral("zh-TW")), SupportedTranslationLanguage::french()};
    // Source and target may be the same language; the pair is kept as it stands.
    p.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::spanish(), SupportedTranslationLanguage::spanish()};
    p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
    p.dramaSubtitleColorStyle = DramaSubtitleColorStyle::blue;
    p.dramaSubtitleScale = 1.7;
    p.answerLength = AnswerLength::detailed;
    p.overlayOpacity = 0.5;
    p.lectureOverlayBackgroundOpacity = 0.02;
    p.lectureTransparentModeEnabled = true;
    p.overlayBackgroundStyle = OverlayBackgroundStyle::pearl;
    p.overlayTextStyle = OverlayTextStyle::charcoal;
    p.overlayBackgroundColor = OverlayColorValue{0.1, 0.2, 0.3, 0.4};
    p.overlayTextColor = OverlayColorValue{0.5, 0.6, 0.7, 0.8};
    p.historySaveFolderPath = QStringLiteral("/home/user/历史");
    // The key count does not depend on the values: a filled record has the same 29 keys as the
    // default one.
    EXPECT_EQ(Json::parse(Json::encode(p)).toObject().size(), 29);
    EXPECT_EQ(Json::decode<AppPreferences>(Json::encode(p)), p);

    // Outside the range a round trip is not an identity: 2.4 comes back as 1.6 and 0.1 as 0.8.
    AppPreferences outOfRange;
    outOfRange.preOverlayTextScale = 2.4;
    outOfRange.interviewOverlayTextScale = 0.1;
    const AppPreferences back = Json::decode<AppPreferences>(Json::encode(outOfRange));
    EXPECT_EQ(back.preOverlayTextScale, 1.6);
    EXPECT_EQ(back.interviewOverlayTextScale, 0.8);
}
