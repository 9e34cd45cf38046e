/*
 * Launches the application against the suite's local server, either as it stands or with a session
 * already stored so that it signs in by itself. Both ways go through makeApp(), and the signed-in
 * one prepares the stored files before it calls the plain one. Teardown undoes the launch in the
 * reverse order.
 */
#include "DevServerAppTest.h"

#include "core/Json.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/BackendClients.h"
#include "LoopbackServer.h"
#include "TestPatience.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTest>

void DevServerAppTest::TearDown()
{
    app.reset();
    // Requests left running end while this test's scheduler still exists:
    // the stand-in has seen the event streams go, and what their end posted
    // has run.
    EXPECT_TRUE(spinUntil([] { return server().openEventStreams() == 0; }));
    EXPECT_TRUE(roundTrip());
}

QuillorbitApp& DevServerAppTest::launchOnServer(const std::function<void(Services&)>& customise)
{
    QuillorbitApp& launched = makeApp([this, customise](Services& services) {
        // Set before `customise` runs, so a test can still replace either of these.
        services.identity.backendBaseURL = server().baseUrlText();
        services.backendClients = std::make_unique<RemoteBackendClients>(scheduler);
        if (customise)
            customise(services);
    });
    launched.launch();
    return launched;
}

void DevServerAppTest::launchSignedIn(AppPreferences preferences, const std::function<void(Services&)>& customise)
{
    const QString email = QStringLiteral("signed-in-%1@example.com").arg(QCoreApplication::applicationPid());
    server().createAccount(email, QStringLiteral("pw-123456"));
    const DevServer::Session issued = server().signIn(email, InstallationIdentityStore(paths()).loadOrCreate());
    // Stored before the launch, in the folder the application is built over, and issued for the
    // installation identity kept there.
    AuthSessionStore(paths()).save(Json::decode<AuthSession>(Json::serialize(issued.json)));
    preferences.autoLogin = true;
    storePreferences(preferences);
    QuillorbitApp& launched = launchOnServer(customise);
    // Failing here returns from this helper only, so the calling test carries on.
    ASSERT_TRUE(waitUntil([&] { return launched.viewModel().isSignedIn() && !launched.viewModel().isAutoRestoringSession(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launched.mainWindow(), kTestPatienceMs));
}
