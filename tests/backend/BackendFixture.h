#pragma once

#include "DevServer.h"
#include "TempAppPaths.h"
#include "TestAwait.h"
#include "VirtualScheduler.h"

#include "core/HttpTransport.h"
#include "core/Json.h"
#include "models/Authentication.h"
#include "models/RemoteAuthenticationConfiguration.h"
#include "storage/AuthSessionStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One stand-in server per test suite, a fresh store and virtual time per test.
class BackendTest : public WithSuiteDevServer<TempAppPathsTest> {
protected:
    // Scripts and recorded requests left by an earlier test would otherwise answer this test's
    // calls or upset its request counts.
    void SetUp() override
    {
        server().clearScripts();
        server().clearRequests();
        store = std::make_shared<AuthSessionStore>(paths());
    }

    RemoteAuthenticationConfiguration configuration() const
    {
        return RemoteAuthenticationConfiguration{server().baseUrlText(), QStringLiteral("install-backend-tests"),
                                                 QStringLiteral("linux"), QStringLiteral("test-host"),
                                                 QStringLiteral("1.0.0"), QStringLiteral("7")};
    }

    // A new account, signed in on the server, its session stored.
    AuthSession signedIn(const QString& displayName = QStringLiteral("Tester"))
    {
        const QString email = uniqueEmail();
        server().createAccount(email, QStringLiteral("secret-pass-1"), displayName);
        // The install ID is the one configuration() sends, so the session belongs to the same
        // installation as the later requests.
        const DevServer::Session issued = server().signIn(email, QStringLiteral("install-backend-tests"));
        AuthSession session = Json::decode<AuthSession>(Json::serialize(issued.json));
        store->save(session);
        m_email = email;
        return session;
    }
    const QString& email() const { return m_email; }

    static QString uniqueEmail()
    {
        // The counter separates accounts within a process, and the process ID separates test
        // programs running at the same time.
        static int counter = 0;
        return QStringLiteral("user%1-%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid());
    }

    // The error a task throws, of the expected type; fails the test otherwise.
    template <class Error, class T>
    std::optional<Error> failure(QCoro::Task<T> task)
    {
        try {
            // The task is moved in and used up here, so one task can be examined once.
            awaitTask(std::move(task));
        } catch (const Error& error) {
            // This handler must come before the std::exception one, which would otherwise catch an
            // Error derived from it and report the expected failure as a wrong one.
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "another error: " << other.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "the call succeeded";
        return std::nullopt;
    }

    size_t requestCount(const QString& path) const { return server().requests(path).size(); }

    VirtualScheduler scheduler;
    std::shared_ptr<AuthSessionStore> store;

private:
    QString m_email;
};

inline std::ostream& operator<<(std::ostream& out, AuthenticationError::Kind kind)
{
    return out << int(kind);
}
