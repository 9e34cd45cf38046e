/*
 * Judges form input and the backend's policy flags without keeping any state, so each answer
 * follows from its arguments alone. The refusal functions return the text of the first check that
 * fails, which makes the order of their checks part of the result. Registration runs the sign-in
 * checks before its own, and the turnstile functions weigh the policy before the client's state.
 */
#include "viewmodel/SignInRules.h"

#include "backend/RemoteAppRecords.h"
#include "core/TextUtils.h"
#include "viewmodel/ViewModelTypes.h"

#include <QStringList>

namespace SignInRules {

namespace {

// Trims only a copy for counting, so spaces pasted around a six-character code cause no refusal.
// Characters are counted as graphemes, not UTF-16 units.
bool hasSixCharacters(const QString& code)
{
    return TextUtils::graphemeCount(TextUtils::trimmed(code)) == 6;
}

} // namespace

QString normalizedEmail(const QString& email)
{
    return TextUtils::lowercased(TextUtils::trimmed(email));
}

bool isLikelyValidEmail(const QString& email)
{
    // Empty parts are kept so that stray signs show: "a@" gives an empty second piece and "a@@b"
    // gives three pieces. Skipping them would let "a@@b" pass as two.
    const QStringList pieces = normalizedEmail(email).split(QLatin1Char('@'), Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces[0].isEmpty() || pieces[1].isEmpty())
        return false;
    const QString& domain = pieces[1];
    // Refuses "a@localhost" for having no dot, and "a@.com" and "a@com." for a dot at the edge.
    return domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')) && !domain.endsWith(QLatin1Char('.'));
}

bool isBlankOrAbsent(const std::optional<QString>& text)
{
    return !text || TextUtils::trimmed(*text).isEmpty();
}

std::optional<QString> signInRefusal(const QString& email, const QString& password)
{
    if (email.isEmpty())
        return QStringLiteral("请输入邮箱");
    if (!isLikelyValidEmail(email))
        return QStringLiteral("请输入正确的邮箱地址");
    if (password.isEmpty())
        return QStringLiteral("请输入密码");
    return std::nullopt;
}

std::optional<QString> registrationRefusal(const QString& email, const QString& password,
                                           const QString& confirmPassword, const QString& verificationCode,
                                           const std::optional<QString>& challengeID)
{
    if (std::optional<QString> refusal = signInRefusal(email, password))
        return refusal;
    // Two empty passwords would compare equal here; signInRefusal has already turned those away.
    if (confirmPassword != password)
        return QStringLiteral("两次输入的密码不一致");
    if (!hasSixCharacters(verificationCode))
        return QStringLiteral("请输入 6 位验证码");
    // Comes last, so a user who has neither requested nor typed a code is first asked for the
    // code.
    if (isBlankOrAbsent(challengeID))
        return QStringLiteral("请先发送验证码");
    return std::nullopt;
}

std::optional<QString> verificationCodeRequestRefusal(const QString& email)
{
    if (email.isEmpty())
        return QStringLiteral("请输入邮箱");
    if (!isLikelyValidEmail(email))
        return QStringLiteral("请输入正确的邮箱地址");
    return std::nullopt;
}

std::optional<QString> passwordResetRefusal(const QString& email, const QString& newPassword,
                                            const QString& confirmPassword, const QString& verificationCode,
                                            const std::optional<QString>& challengeID)
{
    if (email.isEmpty())
        return QStringLiteral("请输入邮箱");
    // Must precede the comparison below, which two empty fields would pass.
    if (newPassword.isEmpty())
        return QStringLiteral("请输入新密码");
    if (confirmPassword != newPassword)
        return QStringLiteral("两次输入的新密码不一致");
    if (!hasSixCharacters(verificationCode))
        return QStringLiteral("请输入 6 位验证码");
    if (isBlankOrAbsent(challengeID))
        return QStringLiteral("请先发送验证码");
    return std::nullopt;
}

bool turnstileAlreadyTrusted(const RemoteAuthPolicy& policy)
{
    return policy.loginTurnstileEnabled && policy.loginTurnstileTrustedForCurrentInstall;
}

bool requiresTurnstileVerification(const RemoteAuthPolicy& policy)
{
    // Trust outweighs the requirement: with all three flags set, nothing more is asked.
    return policy.loginTurnstileEnabled && policy.loginTurnstileRequiredForCurrentInstall
        && !policy.loginTurnstileTrustedForCurrentInstall;
}

std::optional<QUrl> turnstileWidgetURL(const RemoteAuthPolicy& policy, const QString& backendBaseURL)
{
    if (!policy.loginTurnstileEnabled)
        return std::nullopt;
    // Strict parsing rejects a malformed base instead of quietly repairing it.
    const QUrl url(backendBaseURL + QStringLiteral("/v1/auth/turnstile/widget"), QUrl::StrictMode);
    // A base without a scheme can still parse as a valid relative URL, so validity alone is not
    // enough.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString turnstileStatusText(const RemoteAuthPolicy& policy, const LoginTurnstileClientState& client)
{
    // Checked before the client's state, so a failure message left from an earlier attempt is not
    // shown once the install is trusted.
    if (turnstileAlreadyTrusted(policy))
        return QStringLiteral("当前设备已验证");
    switch (client.kind()) {
    case LoginTurnstileClientState::Kind::verified:
        return QStringLiteral("安全验证已完成");
    case LoginTurnstileClientState::Kind::failed:
        return client.message();
    // Nothing has happened on the client yet, so the policy picks the text below.
    case LoginTurnstileClientState::Kind::idle:
        break;
    }
    if (requiresTurnstileVerification(policy))
        return QStringLiteral("首次在当前设备登录前，需要先完成安全验证");
    return QStringLiteral("当前无需额外安全验证");
}

} // namespace SignInRules
