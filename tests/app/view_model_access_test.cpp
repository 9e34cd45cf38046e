#include "AppTestSupport.h"

#include "viewmodel/AppViewModel.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)

namespace {

class ViewModelAccessTest : public AppTest {
protected:
    std::unique_ptr<QObject> load(const QByteArray& body)
    {
        QQmlComponent component(&makeApp().engine());
        component.setData("import QtQuick\nimport Quillorbit.App\nQtObject {\n" + body + "\n}",
                          QUrl(QStringLiteral("file:///quillorbit-test/access.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        if (!object)
            ADD_FAILURE() << component.errorString().toStdString();
        return object;
    }
};

TEST_F(ViewModelAccessTest, TheSingletonIsTheApplicationsOneViewModel)
{
    std::unique_ptr<QObject> object = load("property QtObject model: AppViewModel");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("model").value<QObject*>(), &app->viewModel());
    // Owned by the application: the engine's garbage collection leaves it alone.
    QPointer<AppViewModel> model(&app->viewModel());
    object.reset();
    app->engine().collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model);
}

TEST_F(ViewModelAccessTest, OptionalsEnumerationsRecordsAndListsAreReadable)
{
    std::unique_ptr<QObject> object = load(R"(
property bool hasError: AppViewModel.errorText !== undefined
property string error: AppViewModel.errorText === undefined ? "<none>" : AppViewModel.errorText
property string connection: AppViewModel.backendConnectionState
property bool turnstileEnabled: AppViewModel.loginTurnstilePolicy.loginTurnstileEnabled
property string clientKind: AppViewModel.loginTurnstileClientState.kind
property string clientMessage: AppViewModel.loginTurnstileClientState.message
property string alertTitle: AppViewModel.authAlert === undefined ? "<none>" : AppViewModel.authAlert.title
property bool alertRetry: AppViewModel.authAlert !== undefined && AppViewModel.authAlert.allowsRetry
property var updateVersion: AppViewModel.requiredUpdatePrompt === undefined ? "<none>" : AppViewModel.requiredUpdatePrompt.latestVersion
property string updateMode: AppViewModel.requiredUpdatePrompt === undefined ? "<none>" : AppViewModel.requiredUpdatePrompt.mode
property int sources: AppViewModel.supportedSourceLanguages.length
property bool signedIn: AppViewModel.isSignedIn
property string status: AppViewModel.authStatusText
)");
    ASSERT_TRUE(object);
    AppViewModel& model = app->viewModel();
    EXPECT_FALSE(object->property("hasError").toBool());
    EXPECT_EQ(object->property("error").toString(), QStringLiteral("<none>"));
    EXPECT_EQ(object->property("connection").toString(), QStringLiteral("idle"));
    EXPECT_FALSE(object->property("turnstileEnabled").toBool());
    EXPECT_EQ(object->property("clientKind").toString(), QStringLiteral("idle"));
    EXPECT_EQ(object->property("alertTitle").toString(), QStringLiteral("<none>"));
    EXPECT_EQ(object->property("status").toString(), model.authStatusText());
    EXPECT_EQ(object->property("sources").toInt(), int(model.supportedSourceLanguages().size()));

    // Every assignment reaches the bindings.
    model.setErrorText(QStringLiteral("请输入邮箱"));
    model.setBackendConnectionState(BackendConnectionState::unreachable);
    model.updateLoginTurnstilePolicy([](RemoteAuthPolicy& policy) { policy.loginTurnstileEnabled = true; });
    model.setLoginTurnstileClientState(LoginTurnstileClientState::failed(QStringLiteral("安全验证已失效，请重新验证")));
    model.setAuthAlert(AuthAlertContext(QStringLiteral("服务器连接失败"), QStringLiteral("x"), true));
    model.setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 9, std::nullopt,
                                                         QStringLiteral("https://example.com"), QStringLiteral("t"),
                                                         QStringLiteral("m")));
    model.setIsSignedIn(true);
    EXPECT_TRUE(object->property("hasError").toBool());
    EXPECT_EQ(object->property("error").toString(), QStringLiteral("请输入邮箱"));
    EXPECT_EQ(object->property("connection").toString(), QStringLiteral("unreachable"));
    EXPECT_TRUE(object->property("turnstileEnabled").toBool());
    EXPECT_EQ(object->property("clientKind").toString(), QStringLiteral("failed"));
    EXPECT_EQ(object->property("clientMessage").toString(), QStringLiteral("安全验证已失效，请重新验证"));
    EXPECT_EQ(object->property("alertTitle").toString(), QStringLiteral("服务器连接失败"));
    EXPECT_TRUE(object->property("alertRetry").toBool());
    EXPECT_FALSE(object->property("updateVersion").isValid());
    EXPECT_EQ(object->property("updateMode").toString(), QStringLiteral("required"));
    EXPECT_TRUE(object->property("signedIn").toBool());

    model.setErrorText(std::nullopt);
    EXPECT_FALSE(object->property("hasError").toBool());
}

TEST_F(ViewModelAccessTest, ViewsWriteFittingValuesAndTheRestIsRefused)
{
    std::unique_ptr<QObject> object = load(R"(
function write() {
    AppViewModel.password = "secret"
    AppViewModel.isOverlayPinned = false
    AppViewModel.backendConnectionState = "checking"
    AppViewModel.errorText = "坏了"
    AppViewModel.isSignedIn = "yes"
    AppViewModel.permissionSheetContext = "nonsense"
    AppViewModel.backendConnectionState = "Reachable"
}
function clearError() { AppViewModel.errorText = undefined }
)");
    ASSERT_TRUE(object);
    AppViewModel& model = app->viewModel();
    QMetaObject::invokeMethod(object.get(), "write");
    EXPECT_EQ(model.password(), QStringLiteral("secret"));
    EXPECT_FALSE(model.isOverlayPinned());
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::checking);
    EXPECT_EQ(model.errorText(), QStringLiteral("坏了"));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::currentMode);
    QMetaObject::invokeMethod(object.get(), "clearError");
    EXPECT_EQ(model.errorText(), std::nullopt);
}

TEST_F(ViewModelAccessTest, TheSignInFormsFieldsAndDerivedValues)
{
    std::unique_ptr<QObject> object = load(R"(
property string email: AppViewModel.preferences.email
property bool sectionShown: AppViewModel.shouldShowLoginTurnstileSection
property var widget: AppViewModel.loginTurnstileWidgetURL
property string checkStatus: AppViewModel.loginTurnstileStatusText
function type() {
    AppViewModel.preferences.email = " Student@Example.com "
    AppViewModel.preferences.rememberPassword = true
    AppViewModel.password = "pw-123456"
}
function solve() { AppViewModel.completeLoginTurnstileVerification("  tok  ") }
function signIn() { AppViewModel.startLoginLocalAccount() }
)");
    ASSERT_TRUE(object);
    runLaterTurns();
    AppViewModel& model = app->viewModel();
    EXPECT_FALSE(object->property("sectionShown").toBool());
    EXPECT_FALSE(object->property("widget").isValid());
    EXPECT_EQ(object->property("checkStatus").toString(), QStringLiteral("当前无需额外安全验证"));

    // A field of the preferences is one assignment of the record, saved at once.
    QMetaObject::invokeMethod(object.get(), "type");
    EXPECT_EQ(model.preferences().email, QStringLiteral(" Student@Example.com "));
    EXPECT_TRUE(model.preferences().rememberPassword);
    EXPECT_EQ(storedPreferences().email, QStringLiteral(" Student@Example.com "));
    EXPECT_EQ(object->property("email").toString(), QStringLiteral(" Student@Example.com "));

    // The derived values follow the policy and the check's state.
    model.updateLoginTurnstilePolicy([](RemoteAuthPolicy& policy) {
        policy.loginTurnstileEnabled = true;
        policy.loginTurnstileRequiredForCurrentInstall = true;
    });
    EXPECT_TRUE(object->property("sectionShown").toBool());
    EXPECT_EQ(object->property("widget").toUrl(), QUrl(model.currentBackendBaseURL() + QStringLiteral("/v1/auth/turnstile/widget")));
    EXPECT_EQ(object->property("checkStatus").toString(), QStringLiteral("首次在当前设备登录前，需要先完成安全验证"));
    QMetaObject::invokeMethod(object.get(), "solve");
    EXPECT_EQ(object->property("checkStatus").toString(), QStringLiteral("安全验证已完成"));

    // Signing in starts and returns while the request waits for the backend.
    QMetaObject::invokeMethod(object.get(), "signIn");
    EXPECT_TRUE(model.isAuthLoading());
    ASSERT_EQ(backend.logins.size(), 1u);
    EXPECT_EQ(backend.logins[0].email, QStringLiteral("Student@Example.com"));
    EXPECT_EQ(backend.logins[0].password, QStringLiteral("pw-123456"));
    EXPECT_EQ(backend.logins[0].turnstileToken, QStringLiteral("tok"));
}

} // namespace
