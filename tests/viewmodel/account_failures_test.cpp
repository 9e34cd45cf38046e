#include "backend/LLMProvider.h"
#include "backend/RemoteAppService.h"
#include "core/AtomicFile.h"
#include "core/HttpTransport.h"
#include "core/Json.h"
#include "models/Authentication.h"
#include "viewmodel/AccountFailures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace AccountFailures;
using Kind = TransportError::Kind;

namespace {

// A proxy's error page where the backend's answer belongs.
const QString kErrorPage = QStringLiteral(
    "<html>\r\n<head><title>502 Bad Gateway</title><style>h1 { margin: 0 }</style></head>\n"
    "<body>\n<center><h1>502 Bad Gateway</h1></center>\n<hr><center>nginx</center>\n</body>\n</html>\n");
const QString kErrorPageText = QStringLiteral("服务端暂时不可用，请稍后重试");

TEST(AccountFailures, ServerTextNormalisation)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(" \n\t "), QString()},
        {QStringLiteral("  plain text \n"), QStringLiteral("plain text")},
        {QStringLiteral(R"({"detail":"邮箱或密码错误"})"), QStringLiteral("邮箱或密码错误")},
        {QStringLiteral(R"({"detail":""})"), QString()},
        {QStringLiteral(R"({"detail":[{"msg":"value is not a valid email address: x"}]})"),
         QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral(R"({"detail":[{"msg":"field required"}]})"), QStringLiteral("field required")},
        {QStringLiteral(R"({"detail":[]})"), QStringLiteral(R"({"detail":[]})")},
        {QStringLiteral(R"({"detail":[{"loc":1}]})"), QStringLiteral(R"({"detail":[{"loc":1}]})")},
        {QStringLiteral(R"({"detail":5})"), QStringLiteral(R"({"detail":5})")},
        {QStringLiteral(R"({"other":"x"})"), QStringLiteral(R"({"other":"x"})")},
        {QStringLiteral(R"(["detail"])"), QStringLiteral(R"(["detail"])")},
        {QStringLiteral("HTTP 502"), QStringLiteral("HTTP 502")},
        {kErrorPage, kErrorPageText},
        {QStringLiteral("<!DOCTYPE html><title>x</title>"), kErrorPageText},
        {QStringLiteral("<3 is not markup"), QStringLiteral("<3 is not markup")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedServerErrorMessage(c.text), c.expected) << c.text.toStdString();
}

TEST(AccountFailures, NetworkTextsByKind)
{
    const QString unreachable = QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态");
    const struct {
        Kind kind;
        QString expected;
    } cases[] = {
        {Kind::timedOut, QStringLiteral("连接超时，请确认服务端当前可用")},
        {Kind::cannotConnect, unreachable},
        {Kind::hostNotFound, unreachable},
        {Kind::connectionLost, QStringLiteral("当前网络不可用，请确认本机网络后重试")},
        {Kind::closedByServer, QStringLiteral("当前网络不可用，请确认本机网络后重试")},
        {Kind::tls, QStringLiteral("系统阻止了当前网络请求，请检查 HTTPS 配置")},
        // Qt's English words stay in the log.
        {Kind::tooLarge, QStringLiteral("服务端返回的内容过大，已停止接收")},
        {Kind::invalidRequest, QStringLiteral("请求包含无效内容，未能发送")},
        {Kind::other, QStringLiteral("网络请求失败，请稍后重试")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(networkErrorMessage(TransportError(c.kind, QStringLiteral("Qt says no"))), c.expected)
            << TransportError::kindName(c.kind).toStdString();
}

// Server words reach alerts, status lines and reports bounded, on one line and
// without the secrets a server may echo; the log's line is a little longer.
TEST(AccountFailures, ServerWordsAreBoundedFlattenedAndRedacted)
{
    const QString endless = QStringLiteral("bad request ").repeated(25000); // 300,000 characters
    const QString echoed =
        QStringLiteral("refused\nAuthorization: Bearer eyJhbGciOiJIUzI1NiJ9.live-token.sig\n{\"password\": \"hunter2-secret\"}");
    const struct {
        const char* name;
        std::function<std::exception_ptr(const QString&)> error;
        QString prefix;
    } kinds[] = {
        {"authentication", [](const QString& t) { return std::make_exception_ptr(AuthenticationError::requestFailed(t)); },
         QStringLiteral("认证请求失败：")},
        {"answerService", [](const QString& t) { return std::make_exception_ptr(LLMProviderError::requestFailed(t)); },
         QStringLiteral("服务端请求失败：")},
        {"answerServiceRefused",
         [](const QString& t) { return std::make_exception_ptr(RemoteLLMTransportError::unauthorized(t)); }, QString()},
        {"appServiceRefused",
         [](const QString& t) { return std::make_exception_ptr(RemoteAppTransportError::unauthorized(t)); }, QString()},
    };
    for (const auto& kind : kinds) {
        for (const QString& text : {endless, echoed}) {
            try {
                std::rethrow_exception(kind.error(text));
            } catch (const std::exception& error) {
                for (const QString& line : {userMessage(error), errorDescription(error)}) {
                    EXPECT_TRUE(line.startsWith(kind.prefix)) << kind.name;
                    EXPECT_LE(line.size() - kind.prefix.size(), 300) << kind.name;
                    EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << kind.name;
                    EXPECT_FALSE(line.contains(QStringLiteral("live-token"))) << kind.name << ": " << line.toStdString();
                    EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << kind.name << ": " << line.toStdString();
                }
                EXPECT_LE(userMessage(error).size() - kind.prefix.size(), kShownServerTextCharacters) << kind.name;
            }
        }
    }
    // The account texts go through the same: the connection alert and the sign-in line.
    const QString detail = QStringLiteral("{\"detail\": \"") + endless + QStringLiteral("\"}");
    EXPECT_LE(backendConnectionFailureMessage(AuthenticationError::requestFailed(detail)).size(),
              kShownServerTextCharacters);
    const QString login = authenticationFailureMessage(AuthenticationError::requestFailed(echoed), QStringLiteral("登录"));
    EXPECT_TRUE(login.startsWith(QStringLiteral("登录失败：refused Authorization: Bearer "))) << login.toStdString();
    EXPECT_FALSE(login.contains(QStringLiteral("live-token")));
}

// Failures of this machine's files and folders read in Chinese; the system's
// words (paths, strerror) are for the log.
TEST(AccountFailures, LocalFailuresGiveAChineseReason)
{
    const auto systemWords = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    const struct {
        QString what;
        QString reason;
    } cases[] = {
        {QStringLiteral("cannot write /media/stick/.Quillorbit-history: ") + systemWords(EROFS),
         QStringLiteral("所选位置是只读的")},
        {QStringLiteral("cannot write /srv/x: ") + systemWords(EACCES), QStringLiteral("没有访问所选位置的权限")},
        {QStringLiteral("cannot write /home/u/h.txt: ") + systemWords(ENOSPC), QStringLiteral("磁盘空间不足")},
        {QStringLiteral("cannot create folder /tmp/a/b: ") + systemWords(ENOTDIR), QStringLiteral("所选路径不是文件夹")},
        {QStringLiteral("no free history file name in /tmp/h"), QStringLiteral("文件夹中已没有可用的文件名")},
        {QStringLiteral("cannot replace /tmp/x: Unknown error"), QStringLiteral("无法读写文件")},
    };
    for (const auto& c : cases) {
        const FileError error(c.what);
        EXPECT_EQ(userMessage(error), c.reason) << c.what.toStdString();
        EXPECT_EQ(errorDescription(error), c.what) << "the log keeps the words";
    }
    EXPECT_EQ(userMessage(std::runtime_error("sealing failed")), QStringLiteral("发生了意外错误"));
    // Our own Chinese words stay as they are.
    EXPECT_EQ(userMessage(std::runtime_error("还没有选择历史保存位置")), QStringLiteral("还没有选择历史保存位置"));
}

// Outside the account flows a connection the server closed is not blamed on
// the user's network.
TEST(AccountFailures, AServerThatWentAwayIsSaidSo)
{
    EXPECT_EQ(userMessage(TransportError(Kind::closedByServer, QStringLiteral("the connection closed before the chunked "
                                                                             "body's last chunk"))),
              QStringLiteral("服务端中途断开了连接"));
    EXPECT_EQ(userMessage(TransportError(Kind::connectionLost, QStringLiteral("Network unreachable"))),
              QStringLiteral("当前网络不可用，请确认本机网络后重试"));
}

// Each row: an error, then the sign-in line, the registration line and the backend check's text.
TEST(AccountFailures, FailureLinesPerActionAndError)
{
    const struct {
        const char* name;
        std::function<std::exception_ptr()> error;
        QString login;
        QString registration;
        QString connection;
    } cases[] = {
        {"timeout", [] { return std::make_exception_ptr(TransportError(Kind::timedOut, QStringLiteral("t"))); },
         QStringLiteral("登录失败：连接超时，请确认服务端当前可用"), QStringLiteral("注册失败：连接超时，请确认服务端当前可用"),
         QStringLiteral("连接超时，请确认服务端当前可用")},
        {"unauthorized", [] { return std::make_exception_ptr(AuthenticationError::unauthorized()); },
         QStringLiteral("登录失败：登录状态已失效，请重新登录"), QStringLiteral("注册失败：登录状态已失效，请重新登录"),
         QStringLiteral("登录状态已失效，请重新登录")},
        {"wrongPassword",
         [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("账号异常：邮箱或密码错误！"))); },
         QStringLiteral("登录失败：邮箱或密码错误"), QStringLiteral("注册失败：账号异常：邮箱或密码错误！"),
         QStringLiteral("账号异常：邮箱或密码错误！")},
        {"invalidEmailList",
         [] {
             return std::make_exception_ptr(AuthenticationError::requestFailed(
                 QStringLiteral(R"({"detail":[{"msg":"value is not a valid email address"}]})")));
         },
         QStringLiteral("登录失败：请输入正确的邮箱地址"), QStringLiteral("注册失败：请输入正确的邮箱地址"),
         QStringLiteral("请输入正确的邮箱地址")},
        {"validEmailWithoutAddress",
         [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("need a valid email"))); },
         QStringLiteral("登录失败：请输入正确的邮箱地址"), QStringLiteral("注册失败：need a valid email"),
         QStringLiteral("need a valid email")},
        {"blank", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral(" \n "))); },
         QStringLiteral("登录失败：认证服务返回了异常结果"), QStringLiteral("注册失败：认证服务返回了异常结果"),
         QStringLiteral("健康检查没有返回可识别的结果")},
        {"emptyDetail", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral(R"({"detail":""})"))); },
         QStringLiteral("登录失败：认证服务返回了异常结果"), QStringLiteral("注册失败：认证服务返回了异常结果"),
         QStringLiteral("健康检查没有返回可识别的结果")},
        {"errorPage", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(kErrorPage)); },
         QStringLiteral("登录失败：") + kErrorPageText, QStringLiteral("注册失败：") + kErrorPageText, kErrorPageText},
        // Words of no one the user knows stay in the log.
        {"decoding", [] { return std::make_exception_ptr(std::runtime_error("missing key accessToken")); },
         QStringLiteral("登录失败：发生了意外错误"), QStringLiteral("注册失败：发生了意外错误"),
         QStringLiteral("发生了意外错误")},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error());
        } catch (const std::exception& error) {
            EXPECT_EQ(authenticationFailureMessage(error, QStringLiteral("登录")), c.login) << c.name;
            EXPECT_EQ(authenticationFailureMessage(error, QStringLiteral("注册")), c.registration) << c.name;
            EXPECT_EQ(backendConnectionFailureMessage(error), c.connection) << c.name;
        }
    }
}

// An error page reads as one short Chinese sentence; the log and a report's
// "error" keep one line of the page's own text.
TEST(AccountFailures, AnErrorPageIsShownShortAndDescribedAsOneLine)
{
    const QString pageLine = QStringLiteral("502 Bad Gateway 502 Bad Gateway nginx");
    const struct {
        const char* name;
        std::function<std::exception_ptr()> error;
        QString shown;
        QString described;
    } cases[] = {
        {"authentication", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(kErrorPage)); },
         QStringLiteral("认证请求失败：") + kErrorPageText, QStringLiteral("认证请求失败：") + pageLine},
        {"answerService", [] { return std::make_exception_ptr(LLMProviderError::requestFailed(kErrorPage)); },
         QStringLiteral("服务端请求失败：") + kErrorPageText, QStringLiteral("服务端请求失败：") + pageLine},
        {"answerServiceRefused", [] { return std::make_exception_ptr(RemoteLLMTransportError::unauthorized(kErrorPage)); },
         kErrorPageText, pageLine},
        {"appServiceRefused", [] { return std::make_exception_ptr(RemoteAppTransportError::unauthorized(kErrorPage)); },
         kErrorPageText, pageLine},
        {"plainServerText",
         [] { return std::make_exception_ptr(LLMProviderError::requestFailed(QStringLiteral("额度已用完"))); },
         QStringLiteral("服务端请求失败：额度已用完"), QStringLiteral("服务端请求失败：额度已用完")},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error());
        } catch (const std::exception& error) {
            EXPECT_EQ(userMessage(error), c.shown) << c.name;
            EXPECT_EQ(errorDescription(error), c.described) << c.name;
        }
    }
    // Such a page is server trouble: filed.
    EXPECT_TRUE(shouldAutoReportAuthenticationFailure(AuthenticationError::requestFailed(kErrorPage)));
}

TEST(AccountFailures, SessionRecoveryAndRevocation)
{
    EXPECT_EQ(sessionRecoveryFailureMessage(AuthenticationError::unauthorized(), false),
              QStringLiteral("登录状态已失效，请重新登录"));
    EXPECT_EQ(sessionRecoveryFailureMessage(AuthenticationError::sessionRevoked(), true),
              QStringLiteral("当前登录会话已失效，请重新登录"));
    // A replaced session ends a start-up restore quietly, anything else with its text.
    EXPECT_EQ(sessionRecoveryFailureMessage(AuthenticationError::sessionReplaced(), true), std::nullopt);
    EXPECT_EQ(sessionRecoveryFailureMessage(AuthenticationError::sessionReplaced(), false),
              QStringLiteral("当前账号已在另一台设备登录，请重新登录"));
    for (const auto& error : {AuthenticationError::requestFailed(QStringLiteral("x")), AuthenticationError::invalidBaseURL(),
                              AuthenticationError::missingStoredSession(), AuthenticationError::invalidResponse()})
        EXPECT_EQ(sessionRecoveryFailureMessage(error, false), std::nullopt) << error.what();

    const struct {
        std::optional<QString> reason;
        QString expected;
    } reasons[] = {
        {QStringLiteral("single_device_policy"), QStringLiteral("当前账号已在另一台设备登录，请重新登录")},
        {QStringLiteral("password_reset"), QStringLiteral("密码已被重置，请重新登录")},
        {QStringLiteral("admin_status_changed"), QStringLiteral("账号状态已变更，请重新登录")},
        {QStringLiteral("admin_revoked"), QStringLiteral("当前登录会话已被后台强制下线")},
        {QStringLiteral("something_new"), QStringLiteral("当前登录会话已失效，请重新登录")},
        {std::nullopt, QStringLiteral("当前登录会话已失效，请重新登录")},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(sessionRevocationMessage(r.reason), r.expected) << r.reason.value_or(QStringLiteral("none")).toStdString();
}

TEST(AccountFailures, WhichFailuresAreFiled)
{
    const struct {
        const char* name;
        std::function<std::exception_ptr()> error;
        bool filed;
    } cases[] = {
        {"http503", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("HTTP 503"))); }, true},
        {"http404", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("HTTP 404"))); }, false},
        {"timeoutText", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("上游超时"))); }, true},
        {"unavailableDetail",
         [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral(R"({"detail":"服务不可用"})"))); }, true},
        {"wrongPassword", [] { return std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("邮箱或密码错误"))); }, false},
        {"invalidResponse", [] { return std::make_exception_ptr(AuthenticationError::invalidResponse()); }, true},
        {"invalidBaseURL", [] { return std::make_exception_ptr(AuthenticationError::invalidBaseURL()); }, true},
        {"unauthorized", [] { return std::make_exception_ptr(AuthenticationError::unauthorized()); }, false},
        {"replaced", [] { return std::make_exception_ptr(AuthenticationError::sessionReplaced()); }, false},
        {"missingSession", [] { return std::make_exception_ptr(AuthenticationError::missingStoredSession()); }, false},
        {"network", [] { return std::make_exception_ptr(TransportError(Kind::connectionLost, QStringLiteral("x"))); }, true},
        {"cancelled", [] { return std::make_exception_ptr(TransportError(Kind::cancelled, QStringLiteral("x"))); }, false},
        {"decoding", [] { return std::make_exception_ptr(JsonError(QStringLiteral("accessToken"), QStringLiteral("missing"))); }, true},
        {"streamRefused", [] { return std::make_exception_ptr(RemoteAppTransportError::unauthorized(QStringLiteral("x"))); }, true},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error());
        } catch (const std::exception& error) {
            EXPECT_EQ(shouldAutoReportAuthenticationFailure(error), c.filed) << c.name;
        }
    }
}

TEST(AccountFailures, CatalogueRows)
{
    EXPECT_EQ(FaultCatalog::login().category, QStringLiteral("auth-login"));
    EXPECT_EQ(FaultCatalog::login().title, QStringLiteral("登录请求异常"));
    EXPECT_EQ(FaultCatalog::login().severity, FaultReportSeverity::error);
    EXPECT_EQ(FaultCatalog::backendUnreachable().category, QStringLiteral("backend-health"));
    EXPECT_EQ(FaultCatalog::backendUnreachable().summary, QStringLiteral("客户端健康检查无法连接 Quillorbit 服务端。"));
    EXPECT_EQ(FaultCatalog::backendUnreachable().severity, FaultReportSeverity::critical);
    EXPECT_EQ(FaultCatalog::sessionStart().severity, FaultReportSeverity::critical);
    EXPECT_EQ(FaultCatalog::answerStream().category, QStringLiteral("answer-stream"));
}

} // namespace
