#include "Journey.h"

// A newcomer's first run: the window appears on the sign-in form; they
// choose automatic sign-in, register with the code the stand-in mailed
// (consent ticked) and are signed in; the check after sign-in finds the
// machine without a microphone and says so; with the headset plugged in, a
// check again from the sheet finds everything ready and the sheet lets them
// into the window; Ctrl+Q quits, and the next start signs them in by itself.
class FirstRunJourney : public Journey {};

TEST_F(FirstRunJourney, RegisterSignInQuitAndComeBackSignedIn)
{
    const QString email = QStringLiteral("newcomer@quillorbit.test");
    const QString password = QStringLiteral("first-run-secret");
    // No headset plugged in yet: the check after sign-in has something to show.
    ASSERT_TRUE(sound().unplugMicrophone());

    launch();
    waitForItem(QStringLiteral("setupWindowView"), [](const Item& view) { return view.windowActive; });
    waitForItem(QStringLiteral("primaryAuthButton"));
    screenshot(QStringLiteral("window-appears"));

    // Automatic sign-in is an option of the sign-in form; it holds for the
    // registration too.
    click(QStringLiteral("autoLoginToggle"));
    waitForItem(QStringLiteral("autoLoginToggle"), [](const Item& toggle) { return toggle.checked == true; });

    click(QStringLiteral("registerModeButton"));
    waitForItem(QStringLiteral("registerSendCodeButton"));
    typeInto(QStringLiteral("emailField"), email);
    typeInto(QStringLiteral("passwordField"), password);
    typeInto(QStringLiteral("confirmPasswordField"), password);
    click(QStringLiteral("termsConsentCheckbox"));
    waitForItem(QStringLiteral("termsConsentCheckbox"), [](const Item& box) { return box.checked == true; });
    screenshot(QStringLiteral("registration-filled"));

    click(QStringLiteral("registerSendCodeButton"));
    waitForText(QStringLiteral("authMessageLine"), QStringLiteral("验证码已发送"));
    const std::optional<DevServer::Code> code = server().verificationCode(email, QStringLiteral("register"));
    ASSERT_TRUE(code) << "the stand-in mailed no code";
    typeInto(QStringLiteral("registerCodeField"), code->code);
    screenshot(QStringLiteral("code-entered"));

    click(QStringLiteral("primaryAuthButton"));
    waitForItem(QStringLiteral("signedInTopBar"));
    screenshot(QStringLiteral("signed-in"));
    const auto registrations = server().requests(QStringLiteral("/v1/auth/register"));
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations.front().json().value("email").toString(), email);
    EXPECT_TRUE(registrations.front().json().value("accepted_terms").toBool());

    // The check after sign-in finds no microphone and shows the permission sheet.
    waitForItem(QStringLiteral("permissionSheetLayer"));
    // Only the rows scroll, between the sheet's header and its buttons.
    scrollTo(QStringLiteral("microphoneRowGrantButton"), QStringLiteral("permissionScroller"));
    waitForItem(QStringLiteral("microphoneRowGrantButton"));
    screenshot(QStringLiteral("permission-check"));

    // The headset plugged in, "刷新状态" checks again: the sheet stays and
    // reads ready, and its primary button leads into the window.
    ASSERT_TRUE(sound().plugMicrophone());
    scroll(QStringLiteral("permissionScroller"), 10);
    click(QStringLiteral("permissionSecondaryButton"));
    waitForText(QStringLiteral("permissionPrimaryButton"), QStringLiteral("进入主界面"));
    scroll(QStringLiteral("permissionScroller"), -10);
    waitForText(QStringLiteral("permissionSummaryPill"), QStringLiteral("已完成"));
    scrollTo(QStringLiteral("microphoneRowPill"), QStringLiteral("permissionScroller"));
    waitForText(QStringLiteral("microphoneRowPill"), QStringLiteral("已允许"));
    screenshot(QStringLiteral("permission-ready"));
    scroll(QStringLiteral("permissionScroller"), 10);
    click(QStringLiteral("permissionPrimaryButton"));
    ASSERT_TRUE(waitForItemGone(QStringLiteral("permissionSheetLayer"))) << "the sheet stayed";
    // The window takes clicks again.
    click(QStringLiteral("lectureModeCard"));
    waitForItem(QStringLiteral("lectureModeCard"), [](const Item& card) { return card.selected == true; });
    screenshot(QStringLiteral("window-usable"));

    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(waitForExit(), 0);

    // Signed in by itself at the next start.
    server().clearRequests();
    launch();
    waitForItem(QStringLiteral("signedInTopBar"));
    screenshot(QStringLiteral("signed-in-again"));
    EXPECT_TRUE(server().requests(QStringLiteral("/v1/auth/login")).empty()) << "the second start asked for the password";
    EXPECT_FALSE(server().requests(QStringLiteral("/v1/app/bootstrap")).empty());
    EXPECT_TRUE(waitFor([&] { return server().openEventStreams(email) == 1; }))
        << "the restored session follows no account events";
}
