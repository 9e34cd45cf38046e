// The operations views call with the mode and the languages, and the
// requests whose callers (the screens' controllers) hear their outcome
// through requestFinished.
#include "viewmodel/AppViewModel.h"

#include "core/HttpTransport.h"
#include "diagnostics/DebugLog.h"
#include "viewmodel/AccountFailures.h"

#include <type_traits>

namespace {

// Only real failures get this prefix, since reportRequest filters out cancellations before asking
// for a text.
QString feedbackFailureText(const std::exception& error)
{
    return QStringLiteral("提交失败：") + AccountFailures::userMessage(error);
}

using RequestFinish = std::function<void(AppViewModel&, bool, VerificationChallenge, QString)>;

// Awaits a view's request and hands its outcome to `finish`: a failure with
// `failureText`'s text, a cancellation with none; nothing once the view
// model is gone.
template <class T>
QCoro::Task<> reportRequest(QPointer<AppViewModel> self, QCoro::Task<T> request,
                            std::function<QString(const std::exception&)> failureText, RequestFinish finish)
{
    // The request is already running when it gets here, and the model may be destroyed while it is
    // awaited. That is why self is tested again on both paths before finish is called.
    try {
        VerificationChallenge result;
        // A request without a result leaves the challenge default-constructed, so every outcome
        // can travel through the same requestFinished signature.
        if constexpr (std::is_void_v<T>)
            co_await std::move(request);
        else
            result = co_await std::move(request);
        if (self)
            finish(*self, true, std::move(result), QString());
    } catch (const std::exception& error) {
        // An empty text with a failed outcome tells the caller that the request was cancelled and
        // there is nothing to show.
        if (self)
            finish(*self, false, VerificationChallenge(), AccountFailures::isCancellation(error) ? QString() : failureText(error));
    }
}

} // namespace

// --- Modes and languages ---

void AppViewModel::selectMode(AppMode mode)
{
    // The mode is stored first because handleModeChanged receives no argument and has to find the
    // new mode in the preferences.
    updatePreferences([mode](AppPreferences& p) { p.mode = mode; });
    handleModeChanged();
}

void AppViewModel::selectCurrentModeSourceLanguage(const SupportedTranslationLanguage& language)
{
    // Drama has its own source selection, so the general setter with the mode passed in serves the
    // other modes only.
    if (m_preferences.mode == AppMode::drama)
        selectDramaSourceLanguage(language);
    else
        selectSourceLanguage(language, m_preferences.mode);
}

void AppViewModel::selectCurrentModeTargetLanguage(const SupportedTranslationLanguage& language)
{
    // Also in drama: the main window's menu keeps a detected source the new target cannot take.
    selectTargetLanguage(language, m_preferences.mode);
}

// Names the lecture mode outright, so the choice lands there whichever mode is current.
void AppViewModel::selectLectureSourceLanguage(const SupportedTranslationLanguage& language)
{
    selectSourceLanguage(language, AppMode::lecture);
}

void AppViewModel::selectLectureTargetLanguage(const SupportedTranslationLanguage& language)
{
    selectTargetLanguage(language, AppMode::lecture);
}

// --- Requests with an outcome ---

int AppViewModel::startSendVerificationCode(const QString& email, VerificationPurpose purpose)
{
    // The id is opened before the request starts because the finish callback captures it. The
    // returned task is not kept: a QCoro coroutine runs on without its handle, and the outcome
    // arrives through requestFinished.
    const int id = m_qmlRequests.begin();
    reportRequest(
        this, sendVerificationCode(email, purpose),
        [](const std::exception& error) {
            return AccountFailures::authenticationFailureMessage(error, QStringLiteral("发送验证码"));
        },
        [id](AppViewModel& model, bool ok, VerificationChallenge result, QString text) {
            model.finishQmlRequest(id, ok, std::move(result), std::move(text));
        });
    return id;
}

int AppViewModel::startResetPassword(const QString& email, const QString& newPassword, const QString& confirmPassword,
                                     const QString& verificationCode, const std::optional<QString>& challengeID)
{
    // Same course as the verification code request; only the action named in the failure text
    // differs.
    const int id = m_qmlRequests.begin();
    reportRequest(
        this, resetPassword(email, newPassword, confirmPassword, verificationCode, challengeID),
        [](const std::exception& error) {
            return AccountFailures::authenticationFailureMessage(error, QStringLiteral("重置密码"));
        },
        [id](AppViewModel& model, bool ok, VerificationChallenge result, QString text) {
            model.finishQmlRequest(id, ok, std::move(result), std::move(text));
        });
    return id;
}

int AppViewModel::startSubmitFeedback(const QString& message, bool includeLog)
{
    const int id = m_qmlRequests.begin();
    // Feedback failures use their own wording instead of the authentication message.
    reportRequest(this, submitFeedback(message, includeLog), feedbackFailureText,
                  [id](AppViewModel& model, bool ok, VerificationChallenge result, QString text) {
                      model.finishQmlRequest(id, ok, std::move(result), std::move(text));
                  });
    return id;
}

namespace {
// Reachability first; then the form's request, which reports its own
// failures in errorText and never throws.
QCoro::Task<> runAuthenticationSubmission(QPointer<AppViewModel> self,
                                          std::function<QCoro::Task<>(AppViewModel&)> request,
                                          std::function<void(AppViewModel&, bool, QString)> finish)
{
    // Stays false if the check itself throws, so that case ends like an unreachable server:
    // failed, with no text from here.
    bool reachable = false;
    try {
        // Using self unchecked is sound here: QCoro starts the coroutine within the caller's own
        // call, when the model still exists. After the await it has to be tested.
        reachable = co_await self->ensureRemoteServerReachableForAuthentication();
        if (self && reachable)
            co_await request(*self);
    } catch (const std::exception& error) {
        // Only logged; the outcome below is still worked out and sent, so the caller is not left
        // waiting.
        debugLog(QStringLiteral("qml"), QStringLiteral("authentication submission failed: ")
                                            + AccountFailures::errorDescription(error));
    }
    if (!self)
        co_return;
    // The form's request returns no result, so success is read from the signed-in state. Reachable
    // but not signed in, with errorText "x", gives false and "x"; an unreachable server gives
    // false and an empty text.
    const bool signedIn = reachable && self->isSignedIn();
    finish(*self, signedIn, signedIn || !reachable ? QString() : self->errorText().value_or(QString()));
}
} // namespace

int AppViewModel::startSignInSubmission()
{
    // No credentials are passed along: loginLocalAccount takes no arguments and is not called
    // until the server has answered the reachability check.
    const int id = m_qmlRequests.begin();
    runAuthenticationSubmission(
        this, [](AppViewModel& model) { return model.loginLocalAccount(); },
        [id](AppViewModel& model, bool ok, QString text) { model.finishQmlRequest(id, ok, VerificationChallenge(), std::move(text)); });
    return id;
}

int AppViewModel::startRegistrationSubmission(const QString& email, const QString& confirmPassword,
                                              const QString& verificationCode, const std::optional<QString>& challengeID)
{
    const int id = m_qmlRequests.begin();
    // The form values and the current password are copied into the callback now, because
    // registration starts only after the reachability check. Edits made during that wait do not
    // change what is submitted, and the reference parameters may no longer be valid by then.
    runAuthenticationSubmission(
        this,
        [email, password = m_password, confirmPassword, verificationCode, challenge = challengeID](AppViewModel& model) {
            return model.registerLocalAccount(confirmPassword, verificationCode, challenge, email, password);
        },
        [id](AppViewModel& model, bool ok, QString text) { model.finishQmlRequest(id, ok, VerificationChallenge(), std::move(text)); });
    return id;
}
