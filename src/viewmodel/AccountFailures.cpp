/*
 * Turns failures of the account, backend and answer flows into Chinese text for the user, redacted
 * lines for logs, and yes-or-no decisions about reporting. Functions that take a std::exception
 * sort it by its dynamic type and then, where it matters, by its kind. Account flows first dig the
 * readable sentence out of a JSON body; server wording is then redacted and shortened. The failure
 * functions keep no state, while the catalogue at the end builds each fault kind once and hands
 * out references to it.
 */
#include "viewmodel/AccountFailures.h"

#include "backend/LLMProvider.h"
#include "backend/RemoteAppService.h"
#include "core/Json.h"
#include "core/TextUtils.h"
#include "core/HttpTransport.h"
#include "diagnostics/LogRedaction.h"
#include "models/Authentication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>
#include <new>

namespace AccountFailures {

namespace {
// The pointer form of dynamic_cast gives null for another type instead of throwing, so callers can
// try one type after another.
const AuthenticationError* asAuthenticationError(const std::exception& error)
{
    return dynamic_cast<const AuthenticationError*>(&error);
}
const TransportError* asTransportError(const std::exception& error)
{
    return dynamic_cast<const TransportError*>(&error);
}

// A proxy's or web server's error page where the backend's own words belong:
// the user reads one short sentence, the log one line of the page's text.
bool isErrorPage(const QString& text)
{
    const QString trimmed = TextUtils::trimmed(text);
    // The size test must come first, because at(1) needs a second character. A letter, ! or ? has
    // to follow the opening bracket, so "<3 items>" still counts as plain text.
    return trimmed.size() > 1 && trimmed.at(0) == QLatin1Char('<')
           && (trimmed.at(1).isLetter() || trimmed.at(1) == QLatin1Char('!') || trimmed.at(1) == QLatin1Char('?'))
           && trimmed.contains(QLatin1Char('>'));
}
// Server words where the user reads them (alerts, status lines, the form's
// message): a server may echo a token or a password, send a page of text or
// many lines, and an alert must still fit the screen.
QString shownServerText(const QString& text)
{
    if (isErrorPage(text))
        return QStringLiteral("服务端暂时不可用，请稍后重试");
    // Redaction runs before shortening: a secret cut in half at the limit might no longer be
    // recognised as one.
    return LogRedaction::flattenedDetail(LogRedaction::redactSensitiveContent(text), kShownServerTextCharacters);
}
bool containsHan(const QString& text)
{
    // One Han character is enough. Full-width punctuation such as ： does not count by itself,
    // since Unicode assigns it to the Common script.
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// A failure of this machine (files, folders) in Chinese: our own Chinese
// words stay as they are, the system's and Qt's English ones (a path, then
// strerror's words) become the reason they name; the words go to the log.
QString localFailureReason(const QString& what)
{
    if (containsHan(what))
        return what;
    static const struct {
        int code;
        const char16_t* reason;
    } reasons[] = {
        {EROFS, u"所选位置是只读的"},
        {EACCES, u"没有访问所选位置的权限"},
        {EPERM, u"没有访问所选位置的权限"},
        {ENOSPC, u"磁盘空间不足"},
        {EDQUOT, u"磁盘配额已用完"},
        {ENOENT, u"文件或文件夹不存在"},
        {ENOTDIR, u"所选路径不是文件夹"},
        {EISDIR, u"所选路径是一个文件夹"},
        {ENAMETOOLONG, u"文件名过长"},
        {EIO, u"读写磁盘时出错"},
        {EMFILE, u"打开的文件过多"},
        {ENFILE, u"打开的文件过多"},
    };
    // strerror() is asked at lookup time, so the comparison follows the language the C library
    // uses in this process. For example, "/data/a.txt: No space left on device" gives 磁盘空间不足. The
    // first match wins: glibc's ENFILE text, "Too many open files in system", already matches the
    // shorter EMFILE text, which is harmless as long as both rows share one reason.
    for (const auto& entry : reasons)
        if (what.contains(QString::fromLocal8Bit(std::strerror(entry.code)), Qt::CaseInsensitive))
            return QString::fromUtf16(entry.reason);
    if (what.startsWith(QLatin1String("no free")))
        return QStringLiteral("文件夹中已没有可用的文件名");
    // The prefix tests follow the table so that "cannot write a.txt: No space left on device"
    // keeps its precise reason; only a text without known system words ends here.
    if (what.startsWith(QLatin1String("cannot ")))
        return QStringLiteral("无法读写文件");
    return QStringLiteral("发生了意外错误");
}

// The same for the log and a report's "error": one line, a little longer.
QString loggedServerText(const QString& text)
{
    return LogRedaction::flattenedDetail(LogRedaction::redactSensitiveContent(text));
}
} // namespace

// Looks for the sentence in detail when that is a string, then in the msg of the first entry when
// detail is an array, and otherwise takes the whole trimmed text. So {"detail":[{"msg":"value is
// not a valid email address"}]} gives 请输入正确的邮箱地址, while {"detail":{"code":1}} is treated as plain
// text, braces included. Blank input gives an empty string, for which callers supply their own
// fallback.
QString normalizedServerErrorMessage(const QString& text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty())
        return {};
    if (isErrorPage(trimmed))
        return shownServerText(trimmed);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return shownServerText(trimmed);
    const QJsonValue detail = document.object().value(QLatin1String("detail"));
    if (detail.isString())
        return shownServerText(detail.toString());
    if (detail.isArray() && !detail.toArray().isEmpty()) {
        // Qt's JSON accessors return empty or undefined values when the entry is no object or
        // lacks msg, so the isString() test below covers those cases too.
        const QJsonValue message = detail.toArray().first().toObject().value(QLatin1String("msg"));
        if (message.isString()) {
            const QString text = message.toString();
            return text.contains(QLatin1String("valid email address")) ? QStringLiteral("请输入正确的邮箱地址")
                                                                       : shownServerText(text);
        }
    }
    return shownServerText(trimmed);
}

QString networkErrorMessage(const TransportError& error)
{
    switch (error.kind()) {
    case TransportError::Kind::timedOut:
        return QStringLiteral("连接超时，请确认服务端当前可用");
    case TransportError::Kind::cannotConnect:
    case TransportError::Kind::hostNotFound:
        return QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态");
    case TransportError::Kind::connectionLost:
    // Worded like a lost connection here; userMessage() picks this kind out before calling, the
    // account flows do not.
    case TransportError::Kind::closedByServer:
        return QStringLiteral("当前网络不可用，请确认本机网络后重试");
    case TransportError::Kind::tls:
        return QStringLiteral("系统阻止了当前网络请求，请检查 HTTPS 配置");
    case TransportError::Kind::tooLarge:
        return QStringLiteral("服务端返回的内容过大，已停止接收");
    case TransportError::Kind::invalidRequest:
        return QStringLiteral("请求包含无效内容，未能发送");
    case TransportError::Kind::cancelled:
        return QStringLiteral("请求已取消");
    case TransportError::Kind::other:
        break;
    }
    // Qt's own wording is English: it goes to the log, not to the user.
    return QStringLiteral("网络请求失败，请稍后重试");
}

QString errorDescription(const std::exception& error)
{
    if (const auto* authentication = asAuthenticationError(error)) {
        if (authentication->kind() == AuthenticationError::Kind::requestFailed)
            return QStringLiteral("认证请求失败：") + loggedServerText(authentication->message());
        return authentication->description();
    }
    // A transport error without a message would leave the log entry blank, so the name of its kind
    // stands in.
    if (const auto* transport = asTransportError(error))
        return transport->message().isEmpty() ? TransportError::kindName(transport->kind())
                                              : loggedServerText(transport->message());
    if (const auto* refused = dynamic_cast<const RemoteAppTransportError*>(&error))
        return loggedServerText(refused->text());
    if (const auto* provider = dynamic_cast<const LLMProviderError*>(&error)) {
        // Other provider kinds leave this block and end at what() on the last line, whereas
        // userMessage() shows their description().
        if (provider->kind() == LLMProviderError::Kind::requestFailed)
            return QStringLiteral("服务端请求失败：") + loggedServerText(provider->message());
    }
    if (const auto* refused = dynamic_cast<const RemoteLLMTransportError*>(&error))
        return loggedServerText(refused->description());
    return loggedServerText(QString::fromUtf8(error.what()));
}

// Whatever matches none of the tested types is treated as a failure of this machine. A new
// exception type that carries server words therefore needs its own branch, or localFailureReason()
// will reduce its English text to a general sentence.
QString userMessage(const std::exception& error)
{
    if (const auto* transport = asTransportError(error)) {
        // Not the user's network: the server went away in the middle.
        if (transport->kind() == TransportError::Kind::closedByServer)
            return QStringLiteral("服务端中途断开了连接");
        return networkErrorMessage(*transport);
    }
    if (const auto* authentication = asAuthenticationError(error)) {
        if (authentication->kind() == AuthenticationError::Kind::requestFailed)
            return QStringLiteral("认证请求失败：") + shownServerText(authentication->message());
        return authentication->description();
    }
    if (const auto* provider = dynamic_cast<const LLMProviderError*>(&error)) {
        if (provider->kind() == LLMProviderError::Kind::requestFailed)
            return QStringLiteral("服务端请求失败：") + shownServerText(provider->message());
        return provider->description();
    }
    if (const auto* refused = dynamic_cast<const RemoteLLMTransportError*>(&error))
        return shownServerText(refused->description());
    if (const auto* refused = dynamic_cast<const RemoteAppTransportError*>(&error))
        return shownServerText(refused->text());
    // Malformed data is worded like an invalid answer from the provider, which keeps the parser's
    // details out of the user's sight.
    if (dynamic_cast<const JsonError*>(&error))
        return LLMProviderError::invalidResponse().description();
    // Has to come before the last line: the what() of bad_alloc names no file error and would not
    // tell the user that memory ran out.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("内存不足，已停止当前操作");
    return localFailureReason(QString::fromUtf8(error.what()));
}

namespace {
// The text of a failure the server did not word itself (the network's, or the
// error's own); none for a refused request, whose words come from the server.
std::optional<QString> unwordedFailureMessage(const std::exception& error)
{
    // Calls networkErrorMessage() directly, not userMessage(), so in the account flows a
    // connection closed by the server reads as an unavailable network.
    if (const auto* transport = asTransportError(error))
        return networkErrorMessage(*transport);
    const auto* authentication = asAuthenticationError(error);
    if (!authentication)
        return userMessage(error);
    if (authentication->kind() != AuthenticationError::Kind::requestFailed)
        return authentication->description();
    return std::nullopt;
}
} // namespace

// The login action gets two fixed sentences that replace the server's text entirely; other actions
// show that text after the prefix. With 注册 and a blank server text the result is 注册失败：认证服务返回了异常结果.
QString authenticationFailureMessage(const std::exception& error, const QString& action)
{
    const QString prefix = action + QStringLiteral("失败：");
    if (const std::optional<QString> unworded = unwordedFailureMessage(error))
        return prefix + *unworded;
    const QString normalized = normalizedServerErrorMessage(asAuthenticationError(error)->message());
    if (action == QStringLiteral("登录")) {
        if (normalized.contains(QStringLiteral("邮箱或密码错误")))
            return QStringLiteral("登录失败：邮箱或密码错误");
        // The Chinese phrase matches the sentence normalizedServerErrorMessage() substitutes for a
        // validation entry. The English one catches wording that function leaves untranslated,
        // such as a detail string mentioning a valid email.
        if (normalized.contains(QStringLiteral("正确的邮箱地址")) || normalized.contains(QLatin1String("valid email")))
            return QStringLiteral("登录失败：请输入正确的邮箱地址");
    }
    if (normalized.isEmpty())
        return prefix + QStringLiteral("认证服务返回了异常结果");
    return prefix + normalized;
}

QString backendConnectionFailureMessage(const std::exception& error)
{
    if (const std::optional<QString> unworded = unwordedFailureMessage(error))
        return *unworded;
    // The dereference relies on unwordedFailureMessage() having returned nullopt. No prefix is
    // added here, and an empty text becomes the health-check sentence.
    const QString normalized = normalizedServerErrorMessage(asAuthenticationError(error)->message());
    return normalized.isEmpty() ? QStringLiteral("健康检查没有返回可识别的结果") : normalized;
}

// An empty result covers two situations: a kind that does not end the session, and a replaced
// session found during an automatic restore. A caller that must tell them apart has to look at
// error.kind().
std::optional<QString> sessionRecoveryFailureMessage(const AuthenticationError& error, bool isAutoRestoringSession)
{
    switch (error.kind()) {
    case AuthenticationError::Kind::unauthorized:
    case AuthenticationError::Kind::sessionRevoked:
        return error.description();
    case AuthenticationError::Kind::sessionReplaced:
        // An automatic restore at start ends quietly.
        if (isAutoRestoringSession)
            return std::nullopt;
        return error.description();
    // A failed request or an unreadable answer does not show that the session itself is invalid,
    // so no text is given that would end it.
    case AuthenticationError::Kind::requestFailed:
    case AuthenticationError::Kind::invalidBaseURL:
    case AuthenticationError::Kind::missingStoredSession:
    case AuthenticationError::Kind::invalidResponse:
        break;
    }
    return std::nullopt;
}

QString sessionRevocationMessage(const std::optional<QString>& reason)
{
    // A missing reason becomes an empty string, which matches no code and, like an unknown code,
    // ends at the general revoked text. The comparisons are exact, including case.
    const QString value = reason.value_or(QString());
    if (value == QLatin1String("single_device_policy"))
        return AuthenticationError::sessionReplaced().description();
    if (value == QLatin1String("password_reset"))
        return QStringLiteral("密码已被重置，请重新登录");
    if (value == QLatin1String("admin_status_changed"))
        return QStringLiteral("账号状态已变更，请重新登录");
    if (value == QLatin1String("admin_revoked"))
        return QStringLiteral("当前登录会话已被后台强制下线");
    return AuthenticationError::sessionRevoked().description();
}

bool shouldAutoReportAuthenticationFailure(const std::exception& error)
{
    if (asTransportError(error))
        return !isCancellation(error);
    const auto* authentication = asAuthenticationError(error);
    // Neither a transport nor an authentication error: an unexpected failure in an account flow,
    // so it is reported.
    if (!authentication)
        return true;
    switch (authentication->kind()) {
    case AuthenticationError::Kind::invalidBaseURL:
    case AuthenticationError::Kind::invalidResponse:
        return true;
    case AuthenticationError::Kind::requestFailed: {
        const QString normalized = normalizedServerErrorMessage(authentication->message());
        // The decision rests on words in the normalized text: "HTTP 502" contains "HTTP 5" and is
        // reported, a bare "HTTP 404" is not. An HTML error page is reported as well, because
        // normalization has replaced it with 服务端暂时不可用，请稍后重试, which contains 不可用. Rewording that
        // sentence can change what gets filed.
        for (const QString& sign : {QStringLiteral("HTTP 5"), QStringLiteral("超时"), QStringLiteral("不可用"),
                                    QStringLiteral("无法")})
            if (normalized.contains(sign))
                return true;
        return false;
    }
    // These kinds describe the state of the user's session, not trouble with the server or the
    // network.
    case AuthenticationError::Kind::missingStoredSession:
    case AuthenticationError::Kind::unauthorized:
    case AuthenticationError::Kind::sessionReplaced:
    case AuthenticationError::Kind::sessionRevoked:
        break;
    }
    return false;
}

bool isCancellation(const std::exception& error)
{
    // Only a TransportError can be a cancellation; any other type gives false.
    const auto* transport = asTransportError(error);
    return transport && transport->isCancellation();
}

bool neverReachedServer(const std::exception& error)
{
    const auto* transport = asTransportError(error);
    if (!transport)
        return false;
    switch (transport->kind()) {
    case TransportError::Kind::cannotConnect:
    case TransportError::Kind::hostNotFound:
    case TransportError::Kind::tls:
    case TransportError::Kind::invalidRequest:
        return true;
    // A timeout or a dropped connection can strike after the request went out, so the server may
    // have acted on it. False therefore means "possibly reached", not "certainly reached".
    case TransportError::Kind::timedOut:
    case TransportError::Kind::cancelled:
    case TransportError::Kind::connectionLost:
    case TransportError::Kind::closedByServer:
    case TransportError::Kind::tooLarge:
    case TransportError::Kind::other:
        break;
    }
    return false;
}

} // namespace AccountFailures

namespace FaultCatalog {

namespace {
// Copies the literals into QStrings. Entries that name no severity are filed as error; the ones
// that pass critical do so explicitly.
FaultKind kind(const char16_t* category, const char16_t* title, const char16_t* summary,
               FaultReportSeverity severity = FaultReportSeverity::error)
{
    return FaultKind{QString::fromUtf16(category), QString::fromUtf16(title), QString::fromUtf16(summary), severity};
}
} // namespace

// As in the other catalogue functions, the local static is built on the first call, with
// initialization that C++ makes thread-safe, and lives until the program ends. Callers may keep
// the reference.
const FaultKind& verificationSend()
{
    static const FaultKind value = kind(u"auth-verification-send", u"验证码发送异常", u"验证码发送流程遇到服务端或网络异常。");
    return value;
}
const FaultKind& registration()
{
    static const FaultKind value = kind(u"auth-register", u"注册请求异常", u"注册流程遇到服务端或网络异常。");
    return value;
}
const FaultKind& login()
{
    static const FaultKind value = kind(u"auth-login", u"登录请求异常", u"登录流程遇到服务端或网络异常。");
    return value;
}
const FaultKind& passwordReset()
{
    static const FaultKind value = kind(u"auth-password-reset", u"密码重置异常", u"密码重置流程遇到服务端或网络异常。");
    return value;
}
const FaultKind& appBootstrap()
{
    static const FaultKind value = kind(u"app-bootstrap", u"业务接口初始化失败", u"登录成功后拉取业务配置失败。");
    return value;
}
const FaultKind& backendInvalidURL()
{
    static const FaultKind value = kind(u"backend-health", u"服务端地址配置异常",
                                        u"客户端内置的服务端地址无效，健康检查无法执行。", FaultReportSeverity::critical);
    return value;
}
// Shares the backend-health category with backendInvalidURL(), so only title and summary tell the
// two apart.
const FaultKind& backendUnreachable()
{
    static const FaultKind value = kind(u"backend-health", u"服务端连接失败",
                                        u"客户端健康检查无法连接 Quillorbit 服务端。", FaultReportSeverity::critical);
    return value;
}
const FaultKind& sessionPrepare()
{
    static const FaultKind value = kind(u"session-prepare", u"初始化失败", u"模式初始化过程中发生失败。");
    return value;
}
// Critical, unlike sessionPrepare(), whose failure is filed with the default severity.
const FaultKind& sessionStart()
{
    static const FaultKind value =
        kind(u"session-start", u"会话启动失败", u"运行会话启动失败。", FaultReportSeverity::critical);
    return value;
}
const FaultKind& answerStream()
{
    static const FaultKind value = kind(u"answer-stream", u"回答生成失败", u"流式回答生成过程中发生失败。");
    return value;
}

} // namespace FaultCatalog
