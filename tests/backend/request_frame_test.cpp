/*
 * Checks, without any network, the rules by which requests are framed and replies judged: the URL,
 * the client headers, the text taken from an error body and the AuthenticationError made from a
 * status. Most tests run a table of inputs with their expected results, so a new rule usually
 * means a new row. The last test goes through validateResponse, where a raw reply comes out as the
 * error a user would read.
 */
#include "backend/RequestFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using RequestFrame::FrameClient;
using Kind = AuthenticationError::Kind;

// Fills in everything but the base URL. The three empty fields at the end are device name, version
// and build, in that order.
RemoteAuthenticationConfiguration withBase(const QString& base)
{
    return RemoteAuthenticationConfiguration{base, QStringLiteral("install"), QStringLiteral("linux"),
                                             std::nullopt, std::nullopt, std::nullopt};
}

TEST(RequestFrame, JoinsBaseUrlAndPathWithOneSlash)
{
    // White space around the base is dropped and a slash at its end is not doubled. A path in the
    // base is kept in front of the request path, where resolving "/v1/..." as a link would replace
    // it. An escape stays as it is: "a%20b" becomes neither a space nor "a%2520b".
    const std::vector<std::pair<QString, QString>> table = {
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765/v1/app/public-config"},
        {"http://127.0.0.1:8765/", "http://127.0.0.1:8765/v1/app/public-config"},
        {"  http://127.0.0.1:8765 \n", "http://127.0.0.1:8765/v1/app/public-config"},
        {"https://api.example.com/base", "https://api.example.com/base/v1/app/public-config"},
        {"https://api.example.com/base/", "https://api.example.com/base/v1/app/public-config"},
        {"https://api.example.com/a%20b/", "https://api.example.com/a%20b/v1/app/public-config"},
    };
    for (const auto& [base, expected] : table)
        EXPECT_EQ(RequestFrame::requestURL(withBase(base), QStringLiteral("/v1/app/public-config")).toString(QUrl::FullyEncoded),
                  expected)
            << base.toStdString();
}

TEST(RequestFrame, UnusableBaseUrlIsInvalidBaseURL)
{
    for (const QString base : {"", "   ", " \n\t", "not a url", "/relative/path", "http://"}) {
        try {
            RequestFrame::requestURL(withBase(base), QStringLiteral("/v1/x"));
            ADD_FAILURE() << "accepted " << base.toStdString();
        } catch (const AuthenticationError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidBaseURL) << base.toStdString();
        }
    }
}

TEST(RequestFrame, ClientHeadersTrimVersionAndBuildAndSkipBlankOnes)
{
    // An empty optional among the expected headers means the header must be absent, which differs
    // from being present with an empty value.
    struct Case {
        std::optional<QString> version, build;
        std::optional<QByteArray> versionHeader, buildHeader;
    };
    const std::vector<Case> cases = {
        {" 1.2 ", "42\n", QByteArray("1.2"), QByteArray("42")},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"   ", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        RemoteAuthenticationConfiguration configuration{QStringLiteral("http://h"), QString(), QString(),
                                                        QStringLiteral("device"), c.version, c.build};
        HttpRequest request;
        RequestFrame::applyClientHeaders(request, configuration);
        // Platform and install id go even when empty; the device name never.
        EXPECT_EQ(request.header("X-Quillorbit-Platform"), QByteArray(""));
        EXPECT_EQ(request.header("X-Quillorbit-Install-ID"), QByteArray(""));
        EXPECT_EQ(request.header("X-Quillorbit-Version"), c.versionHeader);
        EXPECT_EQ(request.header("X-Quillorbit-Build"), c.buildHeader);
        // Counting the headers catches one that nobody asked for, such as the device name. The
        // first row gives 2 + 1 + 1 = 4, the other two rows give 2.
        EXPECT_EQ(request.headers().size(), 2u + (c.versionHeader ? 1 : 0) + (c.buildHeader ? 1 : 0));
    }
}

TEST(RequestFrame, ErrorDetailPrefersATrimmedDetailTextThenTheBody)
{
    // Only a "detail" that is a string with something in it is taken out. If it is blank, a list
    // or a number, the whole body is used instead, trimmed but still as JSON. A body that is blank
    // or not valid UTF-8 gives no text, so the caller falls back to its own wording.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> table = {
        {"", std::nullopt},
        {"{\"detail\":\"  邮箱或密码错误 \\n\"}", QStringLiteral("邮箱或密码错误")},
        {"{\"detail\":\"   \"}", QStringLiteral("{\"detail\":\"   \"}")},
        {"{\"detail\":[{\"msg\":\"bad\"}]}", QStringLiteral("{\"detail\":[{\"msg\":\"bad\"}]}")},
        {"{\"detail\":5}", QStringLiteral("{\"detail\":5}")},
        {"{\"message\":\"x\"}", QStringLiteral("{\"message\":\"x\"}")},
        {"[\"detail\"]", QStringLiteral("[\"detail\"]")},
        {"  plain words \r\n", QStringLiteral("plain words")},
        {" \n\t ", std::nullopt},
        {"\xff\xfe broken", std::nullopt}, // not UTF-8
    };
    for (const auto& [body, expected] : table)
        EXPECT_EQ(RequestFrame::errorDetail(body), expected) << body.constData();
}

struct StatusCase {
    int status;
    // The text as errorDetail would give it, already trimmed; empty when the body had nothing
    // usable.
    std::optional<QString> text;
    FrameClient client;
    bool authenticated;
    Kind kind;
    QString message;
};

TEST(RequestFrame, StatusMappingOfBothClients)
{
    const QString replaced = QStringLiteral("登录状态已被新的设备会话替换");
    const QString refresh = QStringLiteral("refresh token 已失效");
    const QString device = QStringLiteral("当前设备会话已失效");
    const QString version = QStringLiteral("当前设备会话版本已失效");
    const auto app = FrameClient::app;
    const auto auth = FrameClient::authentication;
    // The known 401 texts are matched whole: with more words behind it, the refresh text is plain
    // unauthorized. The app client knows all four, and for "replaced" it does not matter whether
    // the request was authenticated. The authentication client knows two, and only on
    // authenticated requests; otherwise a 401 means a failed sign-in, and its text is the message.
    // 199 and 300 are the nearest statuses outside the success range.
    const std::vector<StatusCase> cases = {
        {401, replaced, app, true, Kind::sessionReplaced, {}},
        {401, refresh, app, true, Kind::sessionRevoked, {}},
        {401, device, app, true, Kind::sessionRevoked, {}},
        {401, version, app, true, Kind::sessionRevoked, {}},
        {401, refresh + QStringLiteral(" 请重新登录"), app, true, Kind::unauthorized, {}},
        {401, std::nullopt, app, true, Kind::unauthorized, {}},
        {401, replaced, app, false, Kind::sessionReplaced, {}}, // the public request too
        {401, replaced, auth, true, Kind::sessionReplaced, {}},
        {401, refresh, auth, true, Kind::sessionRevoked, {}},
        {401, device, auth, true, Kind::unauthorized, {}},
        {401, version, auth, true, Kind::unauthorized, {}},
        {401, std::nullopt, auth, true, Kind::unauthorized, {}},
        {401, std::nullopt, auth, false, Kind::requestFailed, QStringLiteral("认证失败")},
        {401, QStringLiteral("邮箱或密码错误"), auth, false, Kind::requestFailed, QStringLiteral("邮箱或密码错误")},
        {401, replaced, auth, false, Kind::requestFailed, replaced},
        {500, std::nullopt, app, true, Kind::requestFailed, QStringLiteral("HTTP 500")},
        {503, std::nullopt, auth, false, Kind::requestFailed, QStringLiteral("HTTP 503")},
        {422, QStringLiteral("bad"), app, true, Kind::requestFailed, QStringLiteral("bad")},
        {199, std::nullopt, app, true, Kind::requestFailed, QStringLiteral("HTTP 199")},
        {300, std::nullopt, auth, true, Kind::requestFailed, QStringLiteral("HTTP 300")},
    };
    for (const auto& c : cases) {
        const AuthenticationError error = RequestFrame::errorForStatus(c.status, c.text, c.client, c.authenticated);
        EXPECT_EQ(error.kind(), c.kind) << c.status << " " << c.text.value_or("-").toStdString();
        // Rows with {} expect no message, as the kind says it all; a null QString compares equal
        // to an empty one.
        EXPECT_EQ(error.message(), c.message) << c.status;
    }
}

TEST(RequestFrame, ValidationLooksOnlyAtStatusForSuccess)
{
    // A reply left at its defaults has no HTTP status to judge, and must throw instead of passing
    // as a success.
    HttpResponse notHttp;
    EXPECT_THROW(RequestFrame::validateResponse(notHttp, FrameClient::app, true), AuthenticationError);
    // Both ends of the 2xx range pass with a body that is not JSON: decoding is left to whoever
    // reads the body.
    for (int status : {200, 204, 299}) {
        HttpResponse ok;
        ok.status = status;
        ok.body = "not json";
        EXPECT_NO_THROW(RequestFrame::validateResponse(ok, FrameClient::authentication, false));
    }
    HttpResponse failed;
    failed.status = 413;
    // The spaces show that the body goes through the same trimming as in errorDetail before the
    // description puts its prefix in front.
    failed.body = "  too large  ";
    try {
        RequestFrame::validateResponse(failed, FrameClient::app, true);
        ADD_FAILURE();
    } catch (const AuthenticationError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("认证请求失败：too large"));
    }
}

} // namespace
