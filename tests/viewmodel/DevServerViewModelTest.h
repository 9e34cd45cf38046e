#pragma once

#include "ViewModelTest.h"

#include "DevServer.h"
#include "TestAwait.h"

#include "backend/RemoteLLMProvider.h"
#include "core/Json.h"
#include "storage/AuthSessionStore.h"
#include "viewmodel/BackendClients.h"

#include <functional>
#include <optional>

// A view model whose backend is the stand-in on loopback: one server per
// suite, reset before every test; the view model's own waits run in virtual time.
class DevServerViewModelTest : public WithSuiteDevServer<ViewModelTest> {
protected:
    void SetUp() override { server().reset(); }
    // Requests the view model left running end while this test's scheduler still exists.
    void TearDown() override
    {
        vm.reset();
        spinUntil([] { return false; }, 200);
    }

    // Points the services at the stand-in with the real backend clients.
    void useServer(Services& services)
    {
        services.identity.backendBaseURL = server().baseUrlText();
        services.backendClients = std::make_unique<RemoteBackendClients>(scheduler);
    }

    // Answer-service clients are the real ones, against the stand-in; call
    // after useServer or with the session store the view model gets.
    static void useRemoteAnswerClients(Services& services)
    {
        services.makeLLMProvider = [store = services.authSessionStore, clock = services.scheduler](
                                       const QString& baseURL, const RemoteAuthenticationConfiguration& configuration) {
            return std::shared_ptr<LLMProvider>(std::make_shared<RemoteLLMProvider>(baseURL, store, configuration, *clock));
        };
    }

    // A new stand-in account, signed in, its session stored as a past run left it.
    void storeSignedInSession(const QString& email, const std::optional<QString>& installId = std::nullopt)
    {
        server().createAccount(email, QStringLiteral("pw-123456"));
        const DevServer::Session issued = installId ? server().signIn(email, *installId) : server().signIn(email);
        AuthSessionStore(paths()).save(Json::decode<AuthSession>(Json::serialize(issued.json)));
    }
};
