#pragma once

#include "diagnostics/FaultReportRecords.h"

#include <QString>

#include <exception>
#include <optional>

class AuthenticationError;
class TransportError;

// The fixed texts that end every account and backend failure, and the
// catalogue of fault reports the view model files. Pure functions: no state,
// no logging, never throwing.
namespace AccountFailures {

// The most characters of a server's own words in what the user reads.
inline constexpr qsizetype kShownServerTextCharacters = 200;

// A failed request's server text, as the user should read it (possibly empty).
QString normalizedServerErrorMessage(const QString& text);
// A failure below HTTP. Cancellations are never shown: callers drop them first.
QString networkErrorMessage(const TransportError& error);
// The failure's own description, as logs and fault metadata carry it.
QString errorDescription(const std::exception& error);
// What the user reads for a failure: always Chinese, for the network, the
// answer service and its data as for the files and folders of this machine
// (the system's English words go to the log, through errorDescription()).
// Server words come bounded, on one line, without tokens or passwords. A
// connection the server closed before its answer was whole is said to be so
// (the account flows keep their own table).
QString userMessage(const std::exception& error);
// `action` + "失败：" + the reason ("登录", "注册").
QString authenticationFailureMessage(const std::exception& error, const QString& action);
QString backendConnectionFailureMessage(const std::exception& error);
// The text that ends the signed-in state, or none when the session may live on.
std::optional<QString> sessionRecoveryFailureMessage(const AuthenticationError& error, bool isAutoRestoringSession);
// The reason of a "session_revoked" event, for the user.
QString sessionRevocationMessage(const std::optional<QString>& reason);
// Whether an account-flow failure looks like server or network trouble.
bool shouldAutoReportAuthenticationFailure(const std::exception& error);
// A request the caller itself cancelled: never shown, never filed.
bool isCancellation(const std::exception& error);
// Below HTTP and the request cannot have reached the server.
bool neverReachedServer(const std::exception& error);

} // namespace AccountFailures

// One kind of fault report: what is filed whenever its caller decides to.
struct FaultKind {
    QString category;
    QString title;
    QString summary;
    FaultReportSeverity severity = FaultReportSeverity::error;
};

// Every fault kind the view model files; metadata keys are named beside each.
namespace FaultCatalog {
const FaultKind& verificationSend();    // "purpose", "error"
const FaultKind& registration();        // "error"
const FaultKind& login();               // "error"
const FaultKind& passwordReset();       // "error"
const FaultKind& appBootstrap();        // "error"
const FaultKind& backendInvalidURL();   // "source"
const FaultKind& backendUnreachable();  // "source", "message"
const FaultKind& sessionPrepare();      // "mode", "error"
const FaultKind& sessionStart();        // "mode", "error"
const FaultKind& answerStream();        // "mode", "question_length", "error"
} // namespace FaultCatalog
