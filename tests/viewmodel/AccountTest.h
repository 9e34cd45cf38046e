/*
 * Builds the canned configurations, sessions and errors that account tests hand to the view model,
 * and drives its start-up and sign-in. A test starts the model, lets it park its calls on the fake
 * backend, then answers them with an Outcome. Because resolving resumes the waiting coroutine on
 * the spot, further turns are run only for the work that it queues.
 */
#pragma once

#include "ViewModelTest.h"

#include "core/HttpTransport.h"
#include "models/Authentication.h"

#include <gtest/gtest.h>

// The account flows over the fake backend clients, in virtual time.
class AccountTest : public ViewModelTest {
protected:
    static RemoteAppConfig config()
    {
        RemoteAppConfig value;
        value.appEnvironment = QStringLiteral("test");
        value.storageBackend = QStringLiteral("memory");
        value.authPolicy = RemoteAuthPolicy::defaultValue();
        return value;
    }
    // Only the two install flags vary; Turnstile itself is on in each result.
    static RemoteAppConfig turnstileConfig(bool required, bool trusted)
    {
        RemoteAppConfig value = config();
        value.authPolicy.loginTurnstileEnabled = true;
        value.authPolicy.loginTurnstileRequiredForCurrentInstall = required;
        value.authPolicy.loginTurnstileTrustedForCurrentInstall = trusted;
        return value;
    }
    // The other values derive from the arguments: token "access" gives refresh token
    // "access-refresh", and email "a" gives id "id-a".
    static AuthSession session(const QString& email, const QString& token = QStringLiteral("access"))
    {
        AuthSession value;
        value.accessToken = token;
        value.refreshToken = token + QStringLiteral("-refresh");
        value.account.id = QStringLiteral("id-") + email;
        value.account.email = email;
        return value;
    }
    // Takes the account from session(), so its id matches the one signedIn() applies for the same
    // email.
    static RemoteAppBootstrap bootstrap(const QString& email, RemoteAppConfig configuration = config())
    {
        return RemoteAppBootstrap{session(email).account, std::move(configuration)};
    }
    static TransportError network(TransportError::Kind kind = TransportError::Kind::cannotConnect)
    {
        return TransportError(kind, QStringLiteral("Connection refused"));
    }

    // Started with the fakes; the start-up check is answered with `startup` (reachable when none).
    AppViewModel& startAnswered(std::optional<Outcome<RemoteAppConfig>> startup = std::nullopt,
                                const std::function<void(Services&)>& customise = {})
    {
        AppViewModel& model = start(customise);
        runLaterTurns();
        // The check must be parked by now, since pending() throws std::logic_error when no call is
        // unanswered.
        answerCheck(startup.value_or(Outcome<RemoteAppConfig>::success(config())));
        runLaterTurns();
        return model;
    }

    // With several checks open, this answers the newest.
    void answerCheck(Outcome<RemoteAppConfig> outcome) { FakeBackend::pending(backend.publicConfigs).resolve(std::move(outcome)); }
    void answerBootstrap(Outcome<RemoteAppBootstrap> outcome)
    {
        FakeBackend::pending(backend.bootstraps).resolve(std::move(outcome));
    }

    // Signed in as `email` the way a sign-in ends; the stream loop starts on the next turn.
    void signedIn(const QString& email = QStringLiteral("me@example.com"))
    {
        // Needs a started model, as it goes through vm.
        vm->applyAuthenticatedSession(session(email), QStringLiteral("服务端登录成功"));
        runLaterTurns();
    }

    void storeAutoLogin()
    {
        AppPreferences preferences;
        preferences.autoLogin = true;
        storePreferences(preferences);
    }

    // Counts exact category matches; each comparison adds 0 or 1.
    size_t filedCount(const QString& category) const
    {
        size_t count = 0;
        for (const FiledFault& fault : faults.filed)
            count += fault.category == category;
        return count;
    }
};
