#pragma once

#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "models/EnumSupport.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string_view>
#include <utility>

// Small types of the main window's own state: which form the signed-out
// screen shows, which field has the keyboard focus, which password fields
// show their text, and the forgot-password dialog's input. Views name the
// cases through the namespace (`SignIn.AuthMode.register_`).
namespace SignIn {
Q_NAMESPACE
QML_ELEMENT
enum class AuthMode { login, register_ };
Q_ENUM_NS(AuthMode)
enum class FormField { email, password, confirmPassword };
Q_ENUM_NS(FormField)
enum class SecureFieldRevealKey { authPassword, authConfirmPassword, forgotPassword, forgotConfirmPassword };
Q_ENUM_NS(SecureFieldRevealKey)
} // namespace SignIn
using SignIn::AuthMode;
using SignIn::FormField;
using SignIn::SecureFieldRevealKey;

template <>
struct JsonEnum<AuthMode> {
    static constexpr std::pair<AuthMode, std::string_view> values[] = {{AuthMode::login, "login"},
                                                                       {AuthMode::register_, "register"}};
};

template <>
struct JsonEnum<FormField> {
    static constexpr std::pair<FormField, std::string_view> values[] = {
        {FormField::email, "email"}, {FormField::password, "password"}, {FormField::confirmPassword, "confirmPassword"}};
};

template <>
struct JsonEnum<SecureFieldRevealKey> {
    static constexpr std::pair<SecureFieldRevealKey, std::string_view> values[] = {
        {SecureFieldRevealKey::authPassword, "authPassword"},
        {SecureFieldRevealKey::authConfirmPassword, "authConfirmPassword"},
        {SecureFieldRevealKey::forgotPassword, "forgotPassword"},
        {SecureFieldRevealKey::forgotConfirmPassword, "forgotConfirmPassword"}};
};

// Which password fields show their text, one flag each.
struct SecureFieldReveals {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool authPassword MEMBER authPassword CONSTANT)
    Q_PROPERTY(bool authConfirmPassword MEMBER authConfirmPassword CONSTANT)
    Q_PROPERTY(bool forgotPassword MEMBER forgotPassword CONSTANT)
    Q_PROPERTY(bool forgotConfirmPassword MEMBER forgotConfirmPassword CONSTANT)

public:
    bool authPassword = false;
    bool authConfirmPassword = false;
    bool forgotPassword = false;
    bool forgotConfirmPassword = false;
};

// The forgot-password dialog's input; QML writes a field through the record.
struct PasswordResetDraft {
    Q_GADGET
    QML_VALUE_TYPE(passwordResetDraft)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString verificationCode MEMBER verificationCode)
    Q_PROPERTY(QString newPassword MEMBER newPassword)
    Q_PROPERTY(QString confirmPassword MEMBER confirmPassword)

public:
    QString email;
    QString verificationCode;
    QString newPassword;
    QString confirmPassword;

    friend bool operator==(const PasswordResetDraft&, const PasswordResetDraft&) = default;
};

// A legal document as its dialog shows it: the tab's short title, the
// header's title and version line, and the full text.
struct LegalDocumentText {
    Q_GADGET
    QML_VALUE_TYPE(legalDocumentText)
    Q_PROPERTY(QString shortTitle MEMBER shortTitle CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString content MEMBER content CONSTANT)

public:
    QString shortTitle;
    QString title;
    QString subtitle;
    QString content;
};

// One of the signed-in screen's four mode cards, as its delegate reads it:
// the mode, its raw value (the card's name), its title and subtitle, the
// state word (empty for modes without materials) and the preparation state.
struct ModeCardItem {
    Q_GADGET
    QML_VALUE_TYPE(modeCardItem)
    QML_UNCREATABLE("built by the controller")
    Q_PROPERTY(Modes::AppMode mode MEMBER mode CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString stateText MEMBER stateText CONSTANT)
    Q_PROPERTY(Stages::PreparationStageState preparationState MEMBER preparationState CONSTANT)

public:
    AppMode mode = AppMode::pre;
    QString name;
    QString title;
    QString subtitle;
    QString stateText;
    PreparationStageState preparationState = PreparationStageState::idle;

    friend bool operator==(const ModeCardItem&, const ModeCardItem&) = default;
};
