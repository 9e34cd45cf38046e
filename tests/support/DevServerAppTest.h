#pragma once

#include "AppTestSupport.h"
#include "DevServer.h"

#include "models/AppPreferences.h"

#include <functional>

// The application against the stand-in backend on loopback (one server per
// suite, reset before every test) with the real backend clients.
class DevServerAppTest : public WithSuiteDevServer<AppTest> {
protected:
    void SetUp() override { server().reset(); }
    void TearDown() override;

    // Launched against the stand-in; `customise` may change more services.
    QuillorbitApp& launchOnServer(const std::function<void(Services&)>& customise = {});
    // Signed in on the stand-in: a new account whose session a past run
    // stored, automatic sign-in on in `preferences`; returns once the
    // session is restored and the main window shows.
    void launchSignedIn(AppPreferences preferences = {}, const std::function<void(Services&)>& customise = {});
};
