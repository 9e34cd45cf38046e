#pragma once

#include "core/Cancellation.h"
#include "models/Authentication.h"

#include <QCoroTask>

#include <optional>

// The account operations the view model's flows use. Every operation may be
// given a CancelToken; a cancelled call fails with TransportError(cancelled).
class AuthenticationServicing {
public:
    virtual ~AuthenticationServicing() = default;

    virtual QCoro::Task<VerificationChallenge> sendVerificationCode(QString email, VerificationPurpose purpose,
                                                                    std::optional<CancelToken> cancel = std::nullopt) = 0;
    // `register` is a keyword here, hence the underscore.
    virtual QCoro::Task<AuthSession> register_(QString email, QString password, bool acceptedTerms, QString challengeID,
                                               QString verificationCode,
                                               std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<AuthSession> login(QString email, QString password, std::optional<QString> turnstileToken,
                                           std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<> resetPassword(QString email, QString newPassword, QString challengeID, QString verificationCode,
                                        std::optional<CancelToken> cancel = std::nullopt) = 0;
    // None when nothing is stored. A returned session whose access token
    // differs from the one a caller saw refused is the signal to retry once.
    virtual QCoro::Task<std::optional<AuthSession>> restoreSession(std::optional<CancelToken> cancel = std::nullopt) = 0;
    // Never fails.
    virtual QCoro::Task<> signOut(std::optional<CancelToken> cancel = std::nullopt) = 0;
};
