#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct RemoteAuthPolicy;
class LoginTurnstileClientState;

// What the sign-in, registration and password-reset forms accept before
// anything is sent, and what the login security check asks of this install.
// Pure rules; the view model applies them.
namespace SignInRules {

// Trimmed and in lower case: how addresses are compared and stored.
QString normalizedEmail(const QString& email);
// One "@" with text on both sides and a dotted domain.
bool isLikelyValidEmail(const QString& email);

// The first refusal, in the forms' order; none when the request may go out.
// `email` is trimmed already.
std::optional<QString> signInRefusal(const QString& email, const QString& password);
std::optional<QString> registrationRefusal(const QString& email, const QString& password,
                                           const QString& confirmPassword, const QString& verificationCode,
                                           const std::optional<QString>& challengeID);
std::optional<QString> verificationCodeRequestRefusal(const QString& email);
std::optional<QString> passwordResetRefusal(const QString& email, const QString& newPassword,
                                            const QString& confirmPassword, const QString& verificationCode,
                                            const std::optional<QString>& challengeID);
bool isBlankOrAbsent(const std::optional<QString>& text);

// The login security check.
bool turnstileAlreadyTrusted(const RemoteAuthPolicy& policy);
bool requiresTurnstileVerification(const RemoteAuthPolicy& policy);
// The widget page on the backend; none when the check is off or the base URL is unusable.
std::optional<QUrl> turnstileWidgetURL(const RemoteAuthPolicy& policy, const QString& backendBaseURL);
QString turnstileStatusText(const RemoteAuthPolicy& policy, const LoginTurnstileClientState& client);

} // namespace SignInRules
