#pragma once

#include "ViewModelTest.h"

#include "DevServer.h"
#include "TestAwait.h"

#include "viewmodel/BackendClients.h"

#include <functional>

// A view model whose backend is the stand-in on loopback: one server per
// suite, reset before every test; the view model's own waits run in virtual time.
class DevServerViewModelTest : public ViewModelTest {
protected:
    static void SetUpTestSuite() { s_server = new DevServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { server().reset(); }
    // Requests the view model left running end while this test's scheduler still exists.
    void TearDown() override
    {
        vm.reset();
        spinUntil([] { return false; }, 200);
    }

    static DevServer& server() { return *s_server; }

    // Points the services at the stand-in with the real backend clients.
    void useServer(Services& services)
    {
        services.identity.backendBaseURL = server().baseUrlText();
        services.backendClients = std::make_unique<RemoteBackendClients>(scheduler);
    }

    // Runs the event loop and the view model's later turns until `done`.
    bool waitUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return spinUntil(
            [&] {
                scheduler->runDue();
                return done();
            },
            ms);
    }

private:
    static inline DevServer* s_server = nullptr;
};
