/*
 * Drives the sign-in form of the running application with real mouse and key events and checks the
 * outcome in three places: the items on screen, the application's view model and setup controller,
 * and the requests that reached the test server. A test sets up the server first where it needs
 * to, then calls launched(), which returns only when the form can be used. After that it clicks
 * and types through the fixture's helpers, which let the event loop settle after each action.
 * Results that depend on a server answer or an animation are polled with waitUntil instead of
 * being read at once.
 */
#include "DevServerAppTest.h"

#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends a press and a release per character to the window, so the item with active focus gets the
// text and the caller has to set the focus first. toLatin1 limits it to Latin-1 characters. It
// does not settle, so callers do that before they read a result.
void typeKeys(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// TextInput.Normal and TextInput.Password.
constexpr int kNormalEcho = 0;
constexpr int kPasswordEcho = 2;

QString uniqueEmail()
{
    static int counter = 0;
    return QStringLiteral("window%1-%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid());
}

// The sign-in form in the application's main window, against the stand-in
// backend on loopback; the user clicks and types.
class SignInWindowTest : public DevServerAppTest {
protected:
    // The waits go from the outside in: the window is on screen, the backend has answered, the
    // form has come to rest. A test that clicked earlier could hit a form still moving, or one
    // that does not yet know what the server asks for.
    QQuickWindow& launched()
    {
        QQuickWindow* window = launchOnServer().mainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kTestPatienceMs));
        EXPECT_TRUE(waitUntil([&] { return model().backendConnectionState() == BackendConnectionState::reachable; }));
        EXPECT_TRUE(waitUntil([&] { return formShown(); }));
        return *window;
    }
    // The helpers from here on reach the application through app, so a test calls launched()
    // before it uses them.
    AppViewModel& model() { return app->viewModel(); }
    SetupWindowController& controller() { return *app->setupWindow(); }
    QQuickItem* item(const QString& objectName) const { return findItem(app->mainWindow()->contentItem(), objectName); }
    // Position and opacity are compared exactly, so a form that is still sliding or fading in
    // counts as not shown. An item that does not exist yet gives false, which lets waitUntil poll
    // this from the start.
    bool formShown() const
    {
        QQuickItem* slide = item(QStringLiteral("authContentSlide"));
        return slide && slide->isVisible() && slide->x() == 0 && slide->opacity() == 1;
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper: the
    // failure is recorded and the calling test goes on with its next line.
    void click(const QString& objectName)
    {
        QQuickItem* target = item(objectName);
        ASSERT_TRUE(target) << objectName.toStdString();
        ASSERT_TRUE(target->isVisible()) << objectName.toStdString();
        // Clicked where the user sees it: a row that has just appeared is
        // placed by the layout only when a frame is drawn.
        drawFrame(app->mainWindow());
        // Worked out after the frame is drawn, in window coordinates: an unscaled item of 200 by
        // 40 with its corner at (100, 300) is clicked at (200, 320).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(app->mainWindow(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The click gives the field the focus that typeKeys relies on. Text already in the field is
    // not cleared first.
    void typeInto(const QString& field, const QString& text)
    {
        click(field);
        typeKeys(app->mainWindow(), text);
        settle();
    }
    // A missing item reads as an empty string, so a comparison with expected text fails with a
    // message instead of dereferencing null.
    QString textOf(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QString();
    }
};

TEST_F(SignInWindowTest, ANewUserRegistersWithTheMailedCodeAndSignsInAgain)
{
    const QString email = uniqueEmail();
    const QString password = QStringLiteral("pw-123456");
    launched();
    click(QStringLiteral("registerModeButton"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("confirmPasswordRow"))->isVisible(); }));
    typeInto(QStringLiteral("emailField"), email);
    typeInto(QStringLiteral("passwordField"), password);
    typeInto(QStringLiteral("confirmPasswordField"), password);
    EXPECT_EQ(controller().registerEmail(), email);
    // While registering, the typed address is held by the controller; the stored preference is
    // still empty here and holds the address once the account is signed in, as checked further
    // down.
    EXPECT_EQ(model().preferences().email, QString());

    click(QStringLiteral("registerSendCodeButton"));
    // The challenge shows that the server's answer has arrived, so the code can be read from the
    // server on the next line, in place of opening the mail.
    ASSERT_TRUE(waitUntil([&] { return controller().registerVerificationChallenge().has_value(); }));
    const auto code = server().verificationCode(email, QStringLiteral("register"));
    ASSERT_TRUE(code);
    EXPECT_EQ(textOf(QStringLiteral("authMessageLine")), QStringLiteral("验证码已发送，30 分钟内有效"));
    typeInto(QStringLiteral("registerCodeField"), code->code);
    // The eye shows the confirmation and leaves the keyboard where it was.
    click(QStringLiteral("confirmPasswordEye"));
    EXPECT_EQ(item(QStringLiteral("confirmPasswordField"))->property("echoMode").toInt(), kNormalEcho);
    EXPECT_TRUE(item(QStringLiteral("registerCodeField"))->hasActiveFocus());

    // Without the consent nothing is sent.
    click(QStringLiteral("primaryAuthButton"));
    // The refusal needs no answer from the server, so the message is read as soon as the click has
    // settled.
    EXPECT_EQ(textOf(QStringLiteral("authMessageLine")), QStringLiteral("请先勾选同意用户协议与隐私政策"));
    EXPECT_TRUE(server().requests(QStringLiteral("/v1/auth/register")).empty());
    click(QStringLiteral("termsConsentCheckbox"));
    EXPECT_TRUE(model().preferences().acceptedTerms);
    click(QStringLiteral("primaryAuthButton"));
    // A second click straight after the first, as an impatient user gives it. The request count
    // below must still be one.
    click(QStringLiteral("primaryAuthButton"));
    ASSERT_TRUE(waitUntil([&] { return model().isSignedIn(); })) << model().errorText().value_or(QString()).toStdString();
    EXPECT_EQ(server().requests(QStringLiteral("/v1/auth/register")).size(), 1u);
    EXPECT_EQ(model().preferences().email, email);

    // Signed out, the form comes back with no secret of the account: no
    // password, confirmation or code, masked; the stored consent stays.
    model().signOut();
    ASSERT_TRUE(waitUntil([&] { return formShown(); }));
    for (const QString& field : {QStringLiteral("passwordField"), QStringLiteral("confirmPasswordField"),
                                 QStringLiteral("registerCodeField")})
        EXPECT_EQ(textOf(field), QString()) << field.toStdString();
    // The confirmation was revealed earlier in this test, so finding it masked shows that the
    // eye's state does not outlast the session.
    for (const QString& field : {QStringLiteral("passwordField"), QStringLiteral("confirmPasswordField")})
        EXPECT_EQ(item(field)->property("echoMode").toInt(), kPasswordEcho) << field.toStdString();
    EXPECT_TRUE(item(QStringLiteral("termsConsentCheckbox"))->property("checked").toBool());
    click(QStringLiteral("loginModeButton"));
    // The sign-in form shows the stored address, which registering has filled in, so just the
    // password has to be typed.
    EXPECT_EQ(textOf(QStringLiteral("emailField")), email);
    typeInto(QStringLiteral("passwordField"), password);
    click(QStringLiteral("primaryAuthButton"));
    ASSERT_TRUE(waitUntil([&] { return model().isSignedIn(); })) << model().errorText().value_or(QString()).toStdString();
}

TEST_F(SignInWindowTest, TheSecurityCheckIsSolvedThroughTheWidgetPageBeforeSigningIn)
{
    // Policy, widget outcome and account are set before launching, because the chip and its button
    // are checked as soon as the form is up.
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}, {"loginTurnstileRequiredForCurrentInstall", true}});
    server().setTurnstileOutcome(QStringLiteral("success"), 0);
    const QString email = uniqueEmail();
    server().createAccount(email, QStringLiteral("pw-123456"));
    launched();
    EXPECT_EQ(textOf(QStringLiteral("loginTurnstileChip")), QStringLiteral("未验证"));
    EXPECT_EQ(textOf(QStringLiteral("loginTurnstileActionButton")), QStringLiteral("开始验证"));
    typeInto(QStringLiteral("emailField"), email);
    typeInto(QStringLiteral("passwordField"), QStringLiteral("pw-123456"));
    click(QStringLiteral("primaryAuthButton"));
    // The first attempt stops at the missing check. That it sent nothing is proved at the end,
    // where two clicks on the button have led to a single login request.
    ASSERT_TRUE(waitUntil([&] { return model().errorText() == QStringLiteral("请先完成安全验证"); }))
        << model().errorText().value_or(QStringLiteral("(no error)")).toStdString() << ", signed in "
        << model().isSignedIn() << ", " << server().requests(QStringLiteral("/v1/auth/login")).size() << " sign-ins";

    click(QStringLiteral("loginTurnstileActionButton"));
    EXPECT_TRUE(item(QStringLiteral("loginTurnstileLayer"))->isVisible());
    // The page's answer closes the dialog.
    ASSERT_TRUE(waitUntil([&] { return !item(QStringLiteral("loginTurnstileLayer"))->isVisible(); }, 40000));
    EXPECT_EQ(textOf(QStringLiteral("loginTurnstileChip")), QStringLiteral("已完成"));
    EXPECT_EQ(textOf(QStringLiteral("loginTurnstileActionButton")), QStringLiteral("重新验证"));

    click(QStringLiteral("primaryAuthButton"));
    ASSERT_TRUE(waitUntil([&] { return model().isSignedIn(); })) << model().errorText().value_or(QString()).toStdString();
    const auto logins = server().requests(QStringLiteral("/v1/auth/login"));
    ASSERT_EQ(logins.size(), 1u);
    // The prefix ties the token in the login request to the one issued by the test widget page, so
    // the answer has travelled from the page through the form to the server.
    EXPECT_TRUE(logins[0].json().value("turnstile_token").toString().startsWith(QStringLiteral("devturnstile-")));
}

TEST_F(SignInWindowTest, RevealingAPasswordKeepsItsTextAndFocusAndOnlyThatRowChanges)
{
    launched();
    click(QStringLiteral("registerModeButton"));
    typeInto(QStringLiteral("passwordField"), QStringLiteral("abc"));
    typeInto(QStringLiteral("confirmPasswordField"), QStringLiteral("xyz"));
    // Typing the confirmation moved the focus there; this click brings it back, so that the focus
    // check after the eye is pressed concerns the password field.
    click(QStringLiteral("passwordField"));
    QQuickItem* password = item(QStringLiteral("passwordField"));
    QQuickItem* confirmation = item(QStringLiteral("confirmPasswordField"));
    // Taken as the reference while both rows are untouched; the later checks compare with this
    // value.
    const int masked = password->property("echoMode").toInt();
    click(QStringLiteral("passwordEye"));
    EXPECT_NE(password->property("echoMode").toInt(), masked);
    EXPECT_EQ(confirmation->property("echoMode").toInt(), masked);
    EXPECT_TRUE(password->hasActiveFocus());
    // The d completes abc to abcd only if revealing has kept the text, the focus and the cursor's
    // place.
    typeKeys(app->mainWindow(), QStringLiteral("d"));
    settle();
    EXPECT_EQ(model().password(), QStringLiteral("abcd"));
    click(QStringLiteral("passwordEye"));
    EXPECT_EQ(password->property("echoMode").toInt(), masked);

    // Leaving the form masks it again.
    click(QStringLiteral("passwordEye"));
    // The password is revealed at this point, so the mask found after switching modes and back
    // comes from leaving the form and not from the eye.
    click(QStringLiteral("loginModeButton"));
    click(QStringLiteral("registerModeButton"));
    EXPECT_EQ(item(QStringLiteral("passwordField"))->property("echoMode").toInt(), masked);
}

// The fields draw their prompt only while empty, show a typed password as
// mask characters only, and Tab goes on from the address to the password.
TEST_F(SignInWindowTest, TheFieldsPromptWhileEmptyMaskThePasswordAndTabOnward)
{
    QQuickWindow& window = launched();
    QQuickItem* email = item(QStringLiteral("emailField"));
    QQuickItem* password = item(QStringLiteral("passwordField"));
    // Finds the prompt as the child whose text equals the field's placeholder. No such child also
    // gives false, so the checks for true on the empty fields come first and show that the prompt
    // is really found.
    const auto promptShown = [](QQuickItem* field) {
        for (QQuickItem* child : field->childItems())
            if (child->property("text") == field->property("placeholderText"))
                return child->isVisible();
        return false;
    };
    EXPECT_TRUE(promptShown(email));
    EXPECT_TRUE(promptShown(password));

    typeInto(QStringLiteral("emailField"), QStringLiteral("a@b.cn"));
    EXPECT_FALSE(promptShown(email));
    QTest::keyClick(&window, Qt::Key_Tab);
    settle();
    EXPECT_TRUE(password->hasActiveFocus());
    typeKeys(&window, QStringLiteral("pw"));
    settle();
    EXPECT_EQ(model().password(), QStringLiteral("pw"));
    EXPECT_FALSE(promptShown(password));
    const QString shown = password->property("displayText").toString();
    // One mask character stands for each typed one: pw gives two characters, neither of them a p
    // or a w.
    EXPECT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown.contains(QLatin1Char('p')) || shown.contains(QLatin1Char('w'))) << shown.toStdString();

    // Emptied again, the prompt comes back.
    QTest::keyClick(&window, Qt::Key_Backspace);
    QTest::keyClick(&window, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(model().password(), QString());
    EXPECT_TRUE(promptShown(password));
}

TEST_F(SignInWindowTest, TheLegalDocumentsOpenFromTheConsentLineAndSwitchByTheirTabs)
{
    launched();
    click(QStringLiteral("registerModeButton"));
    click(QStringLiteral("privacyLink"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("legalDocumentLayer"))->isVisible(); }));
    // The link sits in the consent line, and opening the document must not tick the consent.
    EXPECT_FALSE(model().preferences().acceptedTerms);
    EXPECT_EQ(controller().presentedLegalDocument(), LegalDocumentKind::privacy);
    EXPECT_EQ(textOf(QStringLiteral("legalDocumentText")), content(LegalDocumentKind::privacy));

    QQuickItem* scroller = item(QStringLiteral("legalDocumentScroller"));
    // Moved away from the top first, so that the zero read after the tab change shows a reset and
    // not a position that never changed.
    scroller->setProperty("contentY", 400);
    click(QStringLiteral("termsTab"));
    EXPECT_EQ(controller().presentedLegalDocument(), LegalDocumentKind::terms);
    EXPECT_EQ(scroller->property("contentY").toDouble(), 0);
    EXPECT_EQ(textOf(QStringLiteral("legalDocumentText")), content(LegalDocumentKind::terms));
    click(QStringLiteral("legalDocumentCloseButton"));
    EXPECT_FALSE(controller().presentedLegalDocument().has_value());
}

TEST_F(SignInWindowTest, TheRequiredUpdateSwallowsEveryClickAndKeyBeneathIt)
{
    QQuickWindow& window = launched();
    // Puts the focus in the address field before the panel appears, so that any key let through
    // would leave its letter there.
    click(QStringLiteral("emailField"));
    // The address here is nothing but white space, which counts as none: the version row is shown
    // but the download button stays disabled.
    model().setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 9,
                                                           QStringLiteral("2.0.1"), QStringLiteral("  \n"),
                                                           QStringLiteral("需要更新"), QStringLiteral("请先更新")));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("requiredUpdateLayer"))->isVisible(); }));
    EXPECT_TRUE(item(QStringLiteral("requiredUpdateVersionRow"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("requiredUpdateDownloadButton"))->isEnabled());

    // Aimed 10 points inside the corner of each covered button, directly at the window, so the
    // panel on top has to take the clicks.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item(QStringLiteral("primaryAuthButton"))->mapToScene(QPointF(10, 10)).toPoint());
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item(QStringLiteral("registerModeButton"))->mapToScene(QPointF(10, 10)).toPoint());
    typeKeys(&window, QStringLiteral("abc"));
    // Keys that could submit the form, press a button, dismiss the panel or move the focus out of
    // it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Tab})
        QTest::keyClick(&window, key);
    settle();
    // Each check covers one way through the panel: letters in the address field, a switch to
    // registration, a submit under way, or the error a submit would leave.
    EXPECT_EQ(textOf(QStringLiteral("emailField")), QString());
    EXPECT_EQ(controller().authMode(), AuthMode::login);
    EXPECT_FALSE(controller().isSubmittingAuth());
    EXPECT_FALSE(model().errorText().has_value());
    EXPECT_TRUE(item(QStringLiteral("requiredUpdateLayer"))->isVisible());

    // A refused address shows in the panel itself.
    model().setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 9, std::nullopt,
                                                           QStringLiteral("http://example.com/quillorbit.deb"),
                                                           QStringLiteral("需要更新"), QStringLiteral("请先更新")));
    settle();
    // Without a version the row disappears. The address is no longer blank, so the button can be
    // clicked, but it is refused: the message appears and nothing is handed to the URL opener.
    EXPECT_FALSE(item(QStringLiteral("requiredUpdateVersionRow"))->isVisible());
    click(QStringLiteral("requiredUpdateDownloadButton"));
    EXPECT_EQ(textOf(QStringLiteral("requiredUpdateErrorLine")),
              QStringLiteral("当前更新地址无效，请联系管理员检查正式下载链路"));
    EXPECT_TRUE(urlOpener->opened.empty());
}

} // namespace
