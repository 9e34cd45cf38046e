/*
 * Fixes how the app's records behave in JSON and in comparisons: answer options, lecture
 * summaries, uploaded documents, prepared sessions, conversation history, live items and sign-in
 * data. The tests mostly decode a small literal, check what was filled in, then encode and decode
 * again and compare. How strict a record is differs by type: some generate missing ids and dates,
 * while history records and lecture to-dos reject a document that lacks a required key. Enum raw
 * values are matched exactly throughout. The tests share no state.
 */
#include "core/Json.h"
#include "models/AnswerOptions.h"
#include "models/Authentication.h"
#include "models/ConversationHistory.h"
#include "models/LectureSummary.h"
#include "models/LiveItems.h"
#include "models/PreparedSession.h"
#include "models/RemoteAuthenticationConfiguration.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST(AnswerOptionsTest, RawValuesAndDisplayNames)
{
    // Raw values are compared character by character, with no trimming or case folding, so a
    // stored value has to be spelled exactly as the enum writes it.
    EXPECT_EQ(fromRawValue<AnswerLength>(u"balanced"), AnswerLength::balanced);
    EXPECT_EQ(fromRawValue<AnswerLength>(u"Balanced"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnswerLength>(u" balanced"), std::nullopt);
    EXPECT_EQ(fromRawValue<LLMProviderKind>(u"deepSeek"), LLMProviderKind::deepSeek);
    EXPECT_EQ(fromRawValue<LLMProviderKind>(u"deepseek"), std::nullopt);
    EXPECT_EQ(fromRawValue<FastModelPreset>(u"deepseek-chat"), FastModelPreset::deepseekChat);
    // Model names are shown to the user exactly as their raw value, so renaming one for display
    // would also touch what is stored.
    for (FastModelPreset model : allCases<FastModelPreset>())
        EXPECT_EQ(displayName(model), rawValue(model));
    EXPECT_EQ(displayName(FastModelPreset::qwen35Flash), QStringLiteral("qwen3.5-flash"));
    // A new preset has to be counted here.
    EXPECT_EQ(allCases<FastModelPreset>().size(), 9u);
}

TEST(LectureSummaryTest, TodosAndSummaries)
{
    // Equal category and text still give two different items, because make gives each item its own
    // identity and comparison takes that into account.
    const auto a = LectureTodoItem::make(LectureTodoCategory::review, QStringLiteral("复习第三章"));
    const auto b = LectureTodoItem::make(LectureTodoCategory::review, QStringLiteral("复习第三章"));
    EXPECT_NE(a, b);

    const QByteArray todoJson = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","category":"research","text":"t"})";
    const auto todo = Json::decode<LectureTodoItem>(todoJson);
    // The id is compared as a UUID, so letter case in the text does not matter. Encoding has its
    // own fixed form, upper case without braces, whereas QUuid's default text is lower case with
    // braces.
    EXPECT_EQ(todo.id, QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(Json::parse(Json::encode(todo)).toObject().value(QLatin1String("id")).toString(),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The id is required and has to parse; unlike an uploaded document, a to-do is not given a new
    // one when it is missing.
    EXPECT_THROW(Json::decode<LectureTodoItem>(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","category":"Review","text":"t"})"), JsonError);
    EXPECT_THROW(Json::decode<LectureTodoItem>(R"({"id":"nope","category":"review","text":"t"})"), JsonError);
    EXPECT_THROW(Json::decode<LectureTodoItem>(R"({"category":"review","text":"t"})"), JsonError);

    const LectureSummaryResult empty;
    const QJsonObject encoded = Json::parse(Json::encode(empty)).toObject();
    // Empty lists are still written as arrays, which decoding depends on: the document further
    // down lacks only emphasis and is rejected.
    EXPECT_EQ(encoded.size(), 5);
    EXPECT_TRUE(encoded.value(QLatin1String("emphasis")).isArray());
    EXPECT_EQ(Json::decode<LectureSummaryResult>(Json::encode(empty)), empty);
    EXPECT_THROW(Json::decode<LectureSummaryResult>(R"({"topic":"","keyPoints":[],"keywords":[],"todos":[]})"), JsonError);

    // Mixes a to-do with a generated id and one with a decoded id, so both have to survive
    // encoding.
    LectureSummaryResult full{QStringLiteral("主题"), {QStringLiteral("a")}, {QStringLiteral("k")}, {QStringLiteral("e")}, {a, todo}};
    EXPECT_EQ(Json::decode<LectureSummaryResult>(Json::encode(full)), full);
}

TEST(UploadedDocumentTest, CharacterCountAndTolerantDecoding)
{
    // Counts characters as a reader sees them, not UTF-16 units. CR and LF together count as one,
    // giving 3 for four units. Below, e with its combining accent is one and the thumb with its
    // skin tone is another, giving 2 for six units.
    EXPECT_EQ(UploadedDocument::make("a.txt", "txt", "/a.txt", QStringLiteral("a\r\nb")).characterCount, 3);
    EXPECT_EQ(UploadedDocument::make("a.txt", "txt", "/a.txt", QStringLiteral("中文字符")).characterCount, 4);
    EXPECT_EQ(UploadedDocument::make("a.txt", "txt", "/a.txt", QStringLiteral("e\u0301👍🏽")).characterCount, 2);
    const auto first = UploadedDocument::make("a.txt", "txt", "/a.txt", "x");
    // Passing on the first document's fingerprint does not make the two equal, although their
    // contents match as well.
    const auto second = UploadedDocument::make("a.txt", "txt", "/a.txt", "x", std::nullopt, first.sourceFingerprint);
    EXPECT_NE(first, second);
    // Holds the fingerprint to upper case, so it can be compared as plain text.
    EXPECT_EQ(first.sourceFingerprint, first.sourceFingerprint.toUpper());

    // Carries just the four keys that decoding insists on. The character count is worked out from
    // the text, while the id and the fingerprint are made up on the spot, so decoding the same
    // bytes twice gives two different documents. A caller that needs a stable identity has to keep
    // or save the first result.
    const QByteArray minimal = R"({"fileName":"f.pdf","fileExtension":"pdf","sourcePath":"/f.pdf","extractedText":"中文"})";
    const auto d1 = Json::decode<UploadedDocument>(minimal);
    const auto d2 = Json::decode<UploadedDocument>(minimal);
    EXPECT_EQ(d1.characterCount, 2);
    EXPECT_NE(d1.id, d2.id);
    EXPECT_NE(d1.sourceFingerprint, d2.sourceFingerprint);
    EXPECT_FALSE(d1.localStructuredDigest);
    // A stored count is taken as it stands and not recomputed: 99 is kept for a text of three
    // characters.
    EXPECT_EQ(Json::decode<UploadedDocument>(R"({"fileName":"f","fileExtension":"","sourcePath":"","extractedText":"abc","characterCount":99})").characterCount, 99);
    // The generated id and fingerprint are written out, so from here on the document keeps its
    // identity.
    EXPECT_EQ(Json::decode<UploadedDocument>(Json::encode(d1)), d1);
    // A missing digest leaves its key out rather than writing null.
    EXPECT_FALSE(Json::parse(Json::encode(d1)).toObject().contains(QLatin1String("localStructuredDigest")));

    // Optional keys may be missing but not malformed: a count given as text or an id that is not a
    // UUID throws, just like a missing or null required key.
    const char* failing[] = {
        R"({"fileExtension":"pdf","sourcePath":"/f.pdf","extractedText":""})",
        R"({"fileName":"f","fileExtension":"pdf","sourcePath":"/f.pdf","extractedText":null})",
        R"({"fileName":"f","fileExtension":"pdf","sourcePath":"/f.pdf","extractedText":"","characterCount":"3"})",
        R"({"fileName":"f","fileExtension":"pdf","sourcePath":"/f.pdf","extractedText":"","id":"x"})",
    };
    for (const char* json : failing)
        EXPECT_THROW(Json::decode<UploadedDocument>(json), JsonError) << json;
}

TEST(PreparedSessionTest, DecodeTable)
{
    // These four keys are the required ones; the first and third failing documents below leave out
    // mode and preparedDigest.
    const QByteArray minimal = R"({"mode":"interview","provider":"deepSeek","model":"gpt-4.1-mini","preparedDigest":"ctx"})";
    // Taken before decoding, since a missing createdAt is filled with the current time. The check
    // below allows one second of slack.
    const double before = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()).seconds;
    const auto s = Json::decode<PreparedSession>(minimal);
    EXPECT_EQ(s.mode, AppMode::interview);
    EXPECT_EQ(s.model, FastModelPreset::gpt41Mini);
    EXPECT_EQ(displayName(s.model), QStringLiteral("gpt-4.1-mini"));
    EXPECT_TRUE(s.isActive);
    EXPECT_TRUE(s.accountScope.isEmpty() && s.materialsFingerprint.isEmpty() && s.userDescription.isEmpty());
    EXPECT_TRUE(s.sourceFilesMetadata.empty());
    // The three provider references stay unset instead of becoming blank strings.
    EXPECT_FALSE(s.providerSessionId || s.previousResponseId || s.providerCacheId);
    EXPECT_GE(s.createdAt.seconds, before - 1);
    // As with documents, a missing id is generated afresh on each decode.
    EXPECT_NE(Json::decode<PreparedSession>(minimal).id, s.id);

    // Only an explicit false makes a session inactive; null counts as missing and gives the
    // default of true.
    EXPECT_FALSE(Json::decode<PreparedSession>(R"({"mode":"pre","provider":"qwen","model":"qwen-flash","preparedDigest":"","isActive":false})").isActive);
    EXPECT_TRUE(Json::decode<PreparedSession>(R"({"mode":"pre","provider":"qwen","model":"qwen-flash","preparedDigest":"","isActive":null})").isActive);

    // Besides the missing keys, the list covers a provider in the wrong case, a flag given as
    // text, a creation time given as a date string and file metadata without its third field. A
    // fault in one metadata entry fails the whole session.
    const char* failing[] = {
        R"({"provider":"deepSeek","model":"deepseek-chat","preparedDigest":"ctx"})",
        R"({"mode":"pre","provider":"deepseek","model":"deepseek-chat","preparedDigest":"ctx"})",
        R"({"mode":"pre","provider":"deepSeek","model":"deepseek-chat"})",
        R"({"mode":"pre","provider":"deepSeek","model":"deepseek-chat","preparedDigest":"ctx","isActive":"yes"})",
        R"({"mode":"pre","provider":"deepSeek","model":"deepseek-chat","preparedDigest":"ctx","createdAt":"2026-01-01"})",
        R"({"mode":"pre","provider":"deepSeek","model":"deepseek-chat","preparedDigest":"ctx","sourceFilesMetadata":[{"fileName":"a","fileExtension":"b"}]})",
    };
    for (const char* json : failing)
        EXPECT_THROW(Json::decode<PreparedSession>(json), JsonError) << json;

    PreparedSession full;
    full.accountScope = QStringLiteral("a@b.c");
    full.sourceFilesMetadata = {PreparedSourceFileMetadata{"a.pdf", "pdf", 12}, PreparedSourceFileMetadata{"b.docx", "docx", 3}};
    // The fraction has to come back exactly, because the record comparison below includes the
    // creation time.
    full.createdAt = Timestamp{801234567.123456};
    const QJsonObject encoded = Json::parse(Json::encode(full)).toObject();
    // Unset provider references are left out of the object, so eleven keys are written here and
    // twelve once providerCacheId has a value.
    EXPECT_EQ(encoded.size(), 11);
    EXPECT_EQ(Json::decode<PreparedSession>(Json::encode(full)), full);
    full.providerCacheId = QStringLiteral("cache");
    EXPECT_EQ(Json::parse(Json::encode(full)).toObject().size(), 12);
    EXPECT_EQ(Json::decode<PreparedSession>(Json::encode(full)), full);
}

TEST(HistoryRecordsTest, StrictDecodingAndRoundTrip)
{
    const auto turn = ConversationTurn::make(QStringLiteral("问题"), QStringLiteral("回答"));
    EXPECT_TRUE(turn.translation.isEmpty() && turn.answerTranslation.isEmpty());
    // A copy keeps the id, so filling in a translation later still refers to the same turn.
    ConversationTurn updated = turn;
    updated.answerTranslation = QStringLiteral("answer");
    EXPECT_EQ(updated.id, turn.id);

    RecentHistorySession session;
    session.mode = AppMode::lecture;
    session.accountScope = QStringLiteral("a@b.c");
    session.sourceLanguageDisplayName = QStringLiteral("法语");
    session.targetLanguageDisplayName = QStringLiteral("中文");
    // A fraction of 123 microseconds would be lost if times were rounded to milliseconds.
    session.endedAt = Timestamp{123456.000123};
    session.turns = {turn, updated};
    const auto back = Json::decode<RecentHistorySession>(Json::encode(session));
    EXPECT_EQ(back.id, session.id);
    EXPECT_EQ(back.endedAt, session.endedAt);
    // ASSERT stops the test here, because the lines below index into the list and would read past
    // its end if turns were lost.
    ASSERT_EQ(back.turns.size(), 2u);
    EXPECT_EQ(back.turns[1].answerTranslation, QStringLiteral("answer"));
    EXPECT_EQ(back.turns[0].createdAt, turn.createdAt);

    // Edits one valid document step by step. Unknown keys are ignored, an unknown mode is not.
    QJsonObject object = Json::parse(Json::encode(session)).toObject();
    object.insert(QLatin1String("extra"), 1);
    EXPECT_NO_THROW(Json::decode<RecentHistorySession>(Json::serialize(object)));
    object.insert(QLatin1String("mode"), QStringLiteral("party"));
    EXPECT_THROW(Json::decode<RecentHistorySession>(Json::serialize(object)), JsonError);
    // Restores a valid mode first, since insert replaces the value, so the failure below can come
    // only from the missing turns.
    object.insert(QLatin1String("mode"), QStringLiteral("lecture"));
    object.remove(QLatin1String("turns"));
    EXPECT_THROW(Json::decode<RecentHistorySession>(Json::serialize(object)), JsonError);

    // The key is required although a new turn has nothing in it: blank is written out, and absence
    // counts as damage.
    QJsonObject turnObject = Json::parse(Json::encode(turn)).toObject();
    turnObject.remove(QLatin1String("answerTranslation"));
    EXPECT_THROW(Json::decode<ConversationTurn>(Json::serialize(turnObject)), JsonError);

    // An id is exactly the 36-character text: a trailing line feed or space is not a UUID.
    turnObject = Json::parse(Json::encode(turn)).toObject();
    const QString id = turnObject.value(QLatin1String("id")).toString();
    // The braced form is one QUuid itself can read, so the decoder has to check the text beyond
    // what QUuid accepts.
    for (const QString& bad : {id + QLatin1Char('\n'), id + QLatin1Char(' '), QLatin1Char('{') + id + QLatin1Char('}')}) {
        turnObject.insert(QLatin1String("id"), bad);
        EXPECT_THROW(Json::decode<ConversationTurn>(Json::serialize(turnObject)), JsonError) << bad.toStdString();
    }
    // Lower case is accepted on reading and gives the same id, although encoding writes upper
    // case.
    turnObject.insert(QLatin1String("id"), id.toLower());
    EXPECT_EQ(Json::decode<ConversationTurn>(Json::serialize(turnObject)).id, turn.id);

    // The languages a turn is in come back; a turn kept before it had them reads as unknown.
    EXPECT_FALSE(Json::decode<ConversationTurn>(Json::encode(turn)).languages.has_value());
    ConversationTurn labelled = turn;
    labelled.languages = TranslationPair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::spanish()};
    EXPECT_EQ(Json::decode<ConversationTurn>(Json::encode(labelled)).languages, labelled.languages);
    // The name is taken from the second language of the pair, the one translated into.
    EXPECT_EQ(labelled.translationLanguageName(), SupportedTranslationLanguage::spanish().displayName());
}

TEST(LiveItemsTest, RequestsAndContexts)
{
    // Equal text makes two separate requests. Plain comparison tells them apart, while isSameJob
    // answers whether they ask for the same work, so the two are not interchangeable when looking
    // for duplicates.
    const auto r1 = LocalTranslationRequest::make(QStringLiteral("bonjour"));
    const auto r2 = LocalTranslationRequest::make(QStringLiteral("bonjour"));
    EXPECT_EQ(r1.context, LocalTranslationRequestContext::standard());
    EXPECT_NE(r1, r2);
    EXPECT_TRUE(r1.isSameJob(r2));
    // Contexts carry their payload into the comparison: another turn id or another preview text
    // makes another context.
    EXPECT_NE(LocalTranslationRequestContext::lectureCommittedTurn(QUuid::createUuid()),
              LocalTranslationRequestContext::lectureCommittedTurn(QUuid::createUuid()));
    EXPECT_NE(LocalTranslationRequestContext::lectureLivePreview("a"), LocalTranslationRequestContext::lectureLivePreview("b"));
    EXPECT_NE(LocalTranslationRequestContext::lectureLivePreview(""), LocalTranslationRequestContext::standard());

    // The fields left out at the end take their defaults, which makes an item not live unless it
    // says so.
    const TranscriptFeedItem item{QStringLiteral("id"), QStringLiteral("q"), QStringLiteral("t"), QStringLiteral("a"), {}, {}};
    EXPECT_TRUE(item.answerTranslation.isEmpty());
    EXPECT_FALSE(item.isLive);

    EXPECT_EQ(fromRawValue<QuestionReadinessTrigger>(u"pause"), QuestionReadinessTrigger::pause);
    EXPECT_EQ(fromRawValue<QuestionReadinessTrigger>(u"Pause"), std::nullopt);

    // Start and duration are independent optionals: here the start is unknown while the duration
    // is 1.5 seconds, so a reader has to check each one.
    const auto event = SpeechEvent::transcript({QStringLiteral("hi"), false, SpeechTranscriptDeliveryStyle::rangedVolatile, std::nullopt, 1.5});
    EXPECT_EQ(event.kind(), SpeechEvent::Kind::transcript);
    EXPECT_FALSE(event.update().rangeStartSeconds);
    EXPECT_EQ(event.update().rangeDurationSeconds, 1.5);
    EXPECT_EQ(SpeechEvent::failure("x").failureMessage(), QStringLiteral("x"));
}

TEST(AuthenticationRecordsTest, DecodingAndErrors)
{
    // A null display name is read as no value, and the unknown key is dropped.
    const auto account = Json::decode<AuthenticatedAccount>(R"({"id":"u1","email":"a@b.c","displayName":null,"extra":1})");
    EXPECT_FALSE(account.displayName);
    // Compares the exact bytes: QJsonObject sorts its keys, so email comes before id, and the
    // unset name is left out rather than written as null.
    EXPECT_EQ(Json::encode(account), QByteArray(R"({"email":"a@b.c","id":"u1"})"));
    // An optional that holds a blank string is not equal to an empty optional, so the two must not
    // be mixed when building accounts.
    EXPECT_NE(account, (AuthenticatedAccount{"u1", "a@b.c", QString()}));

    const QByteArray session = R"({"accessToken":"a","refreshToken":"r","account":{"id":"u1","email":"a@b.c","displayName":"名"}})";
    const auto decoded = Json::decode<AuthSession>(session);
    EXPECT_EQ(decoded.account.displayName, QStringLiteral("名"));
    EXPECT_EQ(Json::decode<AuthSession>(Json::encode(decoded)), decoded);

    // Both tokens and the account's id and email are required. A fault in the nested account fails
    // the session, so no half-filled session comes out.
    const char* failing[] = {
        R"({"accessToken":"a","refreshToken":"r","account":{"id":"u1"}})",
        R"({"accessToken":"a","refreshToken":null,"account":{"id":"u1","email":"e"}})",
        R"({"accessToken":1,"refreshToken":"r","account":{"id":"u1","email":"e"}})",
    };
    for (const char* json : failing)
        EXPECT_THROW(Json::decode<AuthSession>(json), JsonError) << json;

    EXPECT_EQ(Json::decode<VerificationChallenge>(R"({"challengeID":"c","expiresAt":"2026","resendAfterSeconds":60})").resendAfterSeconds, 60);
    // Past 32 bits: still a challenge, not a failed one.
    EXPECT_EQ(Json::decode<VerificationChallenge>(R"({"challengeID":"c","expiresAt":"2026","resendAfterSeconds":4294967296})").resendAfterSeconds,
              4294967296LL);
    // The key is spelled with a capital ID, and a near match does not count. The wait has to be a
    // number, and expiresAt is kept as text, so a numeric value fails.
    EXPECT_THROW(Json::decode<VerificationChallenge>(R"({"challengeId":"c","expiresAt":"2026","resendAfterSeconds":60})"), JsonError);
    EXPECT_THROW(Json::decode<VerificationChallenge>(R"({"challengeID":"c","expiresAt":"2026","resendAfterSeconds":"60"})"), JsonError);
    EXPECT_THROW(Json::decode<VerificationChallenge>(R"({"challengeID":"c","expiresAt":5,"resendAfterSeconds":60})"), JsonError);

    // The raw value has an underscore, unlike the enumerator's name; the same spelling is written
    // when encoding.
    EXPECT_EQ(fromRawValue<VerificationPurpose>(u"password_reset"), VerificationPurpose::passwordReset);
    EXPECT_EQ(fromRawValue<VerificationPurpose>(u"passwordReset"), std::nullopt);
    EXPECT_EQ(Json::encode(VerificationPurpose::passwordReset), QByteArray("\"password_reset\""));

    // The description puts a fixed prefix before the detail, and message returns the detail alone.
    // With no detail the prefix remains by itself.
    EXPECT_EQ(AuthenticationError::requestFailed("HTTP 500").description(), QStringLiteral("认证请求失败：HTTP 500"));
    EXPECT_EQ(AuthenticationError::requestFailed({}).description(), QStringLiteral("认证请求失败："));
    EXPECT_EQ(AuthenticationError::requestFailed("HTTP 500").message(), QStringLiteral("HTTP 500"));
    EXPECT_STREQ(AuthenticationError::sessionReplaced().what(), "当前账号已在另一台设备登录，请重新登录");
    // States which errors mean that the stored session is dead. Rejected, replaced and revoked
    // sessions have to be reset; a failed request, a bad reply or a wrong base URL says nothing
    // about the session, so it is kept.
    const std::pair<AuthenticationError, bool> resets[] = {
        {AuthenticationError::requestFailed("x"), false}, {AuthenticationError::invalidBaseURL(), false},
        {AuthenticationError::missingStoredSession(), false}, {AuthenticationError::invalidResponse(), false},
        {AuthenticationError::unauthorized(), true},        {AuthenticationError::sessionReplaced(), true},
        {AuthenticationError::sessionRevoked(), true},
    };
    for (const auto& [error, reset] : resets)
        EXPECT_EQ(error.requiresStoredSessionReset(), reset) << error.what();
}

TEST(RemoteConfigurationTest, EqualityAndThisApplication)
{
    RemoteAuthenticationConfiguration a{"https://x", "id", "linux", {}, {}, {}};
    RemoteAuthenticationConfiguration b = a;
    // Setting the device name to a null string already counts as a change, so unset and blank are
    // different configurations.
    b.deviceName = QString();
    EXPECT_NE(a, b);
    // The install id is handed in by the caller, while platform, base URL, version and build come
    // from the application itself.
    const auto own = RemoteAuthenticationConfiguration::forThisApplication(QStringLiteral("install"));
    EXPECT_EQ(own.platform, QStringLiteral("linux"));
    EXPECT_EQ(own.installID, QStringLiteral("install"));
    EXPECT_FALSE(own.baseURL.isEmpty());
    EXPECT_TRUE(own.appVersion && own.appBuild);
}
