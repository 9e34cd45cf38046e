#include "AppTestSupport.h"

#include "TestPatience.h"
#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <gtest/gtest.h>

// The sign-in, registration and reset forms on one screen at one display
// scale (QUILLORBIT_TEST_SCREEN, QT_SCALE_FACTOR: one run per screen of the
// gallery, on a private X server of that size under openbox): a click on a
// field, then keys, as a student gives them, and what each field holds after.
// Half the clicks are held past the press-and-hold time, as a slow click or
// a release that a busy program reads late: such a click left the keys in the
// field before, a typed password in clear in the e-mail field.

namespace {

// Takes note when the item's press-and-hold timer has run out (no other
// timer of the field fires within a click).
class HoldWatch : public QObject {
public:
    explicit HoldWatch(QQuickItem* item)
        : m_item(item)
    {
        item->installEventFilter(this);
    }
    ~HoldWatch() override
    {
        if (m_item)
            m_item->removeEventFilter(this);
    }
    bool ranOut() const { return m_ranOut; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_item && event->type() == QEvent::Timer)
            m_ranOut = true;
        return false;
    }

private:
    QPointer<QQuickItem> m_item;
    bool m_ranOut = false;
};

class SignInScreenTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The hold runs out at the next turn of the event loop, so a held
        // click needs no waiting: a press, a turn, the release.
        m_holdInterval = QGuiApplication::styleHints()->mousePressAndHoldInterval();
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(0);
    }
    void TearDown() override
    {
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(m_holdInterval);
        AppTest::TearDown();
    }

    QQuickWindow* launched()
    {
        QuillorbitApp& running = makeApp();
        running.launch();
        QQuickWindow* main = running.mainWindow();
        EXPECT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
        EXPECT_TRUE(main && QTest::qWaitForWindowActive(main, kTestPatienceMs));
        if (main)
            waitForMainWindowSize();
        return main;
    }
    QQuickWindow* window() const { return app->mainWindow(); }
    QQuickItem* item(const QString& name) const { return findItem(window()->contentItem(), name); }
    QString textOf(const QString& name) const { return item(name)->property("text").toString(); }

    // The form scrolls where the screen is lower than it.
    QQuickItem* scroller() const { return item(QStringLiteral("contentScroller")); }
    bool scrolls() const { return scroller()->property("interactive").toBool(); }
    double scrolledBy() const { return scroller()->property("contentY").toDouble(); }
    double scrollRange() const { return scroller()->property("contentHeight").toDouble() - scroller()->height(); }
    // Turns the wheel over the form, a step at a time once it has come to
    // rest, until it rests where `reached` holds.
    bool wheelUntil(int direction, const std::function<bool()>& reached)
    {
        const QPoint over = middleOf(scroller()).toPoint();
        return waitUntil([&] {
            if (scroller()->property("moving").toBool())
                return false;
            if (reached())
                return true;
            QWheelEvent wheel(over, window()->mapToGlobal(over), QPoint(), QPoint(0, direction > 0 ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window(), &wheel);
            return false;
        });
    }
    // Scrolls the form to its top or its end, as the student leaves it between
    // fields.
    void scrollFormTo(bool end)
    {
        if (!scrolls())
            return;
        ASSERT_TRUE(
            wheelUntil(end ? 1 : -1, [&] { return end ? scrolledBy() >= scrollRange() - 0.5 : scrolledBy() <= 0.5; }));
    }
    // An item's middle in the window (a text field's bounding rectangle is its
    // text's).
    static QPointF middleOf(QQuickItem* item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }
    // A field of the form in view, as the student scrolls to it before clicking.
    void bringIntoView(QQuickItem* field)
    {
        QQuickItem* view = scroller();
        if (!scrolls() || !view->isAncestorOf(field))
            return;
        const auto centreY = [&] { return middleOf(field).y(); };
        const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        const int direction = centreY() > shown.center().y() ? 1 : -1;
        ASSERT_TRUE(
            wheelUntil(direction, [&] { return centreY() > shown.top() + 4 && centreY() < shown.bottom() - 4; }))
            << field->objectName().toStdString() << " cannot be scrolled into view";
    }

    // A click on the field's middle as drawn, quick or held past the
    // press-and-hold time.
    void click(const QString& name, bool held)
    {
        QQuickItem* field = item(name);
        ASSERT_TRUE(field && field->isVisible()) << name.toStdString();
        bringIntoView(field);
        // Clicked where the student sees it.
        drawFrame(window());
        const QPoint centre = middleOf(field).toPoint();
        if (held) {
            const HoldWatch hold(field);
            QTest::mousePress(window(), Qt::LeftButton, {}, centre);
            EXPECT_TRUE(waitUntil([&] { return hold.ranOut(); }))
                << "the press on " << name.toStdString() << " was never held";
            QTest::mouseRelease(window(), Qt::LeftButton, {}, centre);
        } else {
            QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
        }
        settle();
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        settle();
    }

    // Each field is clicked and typed into in turn, `rounds` times, every
    // other click held, so that each field meets both; after each field the
    // keys are in it and in no other, and a password field shows only its
    // mask. `token` gives what is typed into a field in a round.
    void fillInTurn(const QStringList& fields, int rounds, const std::function<QString(const QString&, int)>& token)
    {
        int clicks = 0;
        for (int round = 0; round < rounds; ++round) {
            // On a screen lower than the form, clicks land on it scrolled either way.
            if (scroller()->isAncestorOf(item(fields.front())))
                scrollFormTo(round % 2 == 1);
            for (const QString& field : fields) {
                const bool held = (clicks++ + round) % 2 == 1;
                click(field, held);
                const QString typed = token(field, round);
                type(typed);
                for (const QString& other : fields) {
                    const QString text = textOf(other);
                    if (other == field) {
                        EXPECT_TRUE(text.contains(typed))
                            << "round " << round << ": \"" << typed.toStdString() << "\" typed after a "
                            << (held ? "held" : "quick") << " click on " << field.toStdString()
                            << " is not in it; it reads \"" << text.toStdString() << "\"";
                        EXPECT_TRUE(item(field)->hasActiveFocus()) << "round " << round << ": " << field.toStdString();
                    } else {
                        EXPECT_FALSE(text.contains(typed))
                            << "round " << round << ": \"" << typed.toStdString() << "\" typed after a "
                            << (held ? "held" : "quick") << " click on " << field.toStdString() << " went to "
                            << other.toStdString();
                    }
                    if (item(other)->property("echoMode").toInt() == kPasswordEcho) {
                        const QString shown = item(other)->property("displayText").toString();
                        const QString mask = item(other)->property("passwordCharacter").toString();
                        ASSERT_EQ(mask.size(), 1);
                        EXPECT_EQ(shown, QString(text.size(), mask.front()))
                            << other.toStdString() << " shows its password in clear";
                    }
                }
                if (HasFailure())
                    return;
            }
        }
    }

private:
    // TextInput.Password.
    static constexpr int kPasswordEcho = 2;
    int m_holdInterval = 0;
};

TEST_F(SignInScreenTest, EachClickOnAnAddressOrPasswordFieldTakesTheKeys)
{
    ASSERT_TRUE(launched());
    fillInTurn({QStringLiteral("emailField"), QStringLiteral("passwordField")}, 10,
               [](const QString& field, int round) {
                   return field == QLatin1String("emailField") ? QStringLiteral("student%1@mail.cn").arg(round)
                                                               : QStringLiteral("Secret-%1x").arg(round);
               });
    // The password field edits the password that signs in, the address field the
    // stored address.
    EXPECT_EQ(app->viewModel().password(), textOf(QStringLiteral("passwordField")));
    EXPECT_EQ(app->viewModel().preferences().email, textOf(QStringLiteral("emailField")));
}

TEST_F(SignInScreenTest, EachClickOnARegistrationFieldTakesTheKeys)
{
    ASSERT_TRUE(launched());
    click(QStringLiteral("registerModeButton"), false);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("registerCodeField"))->isVisible(); }));
    fillInTurn({QStringLiteral("emailField"), QStringLiteral("passwordField"), QStringLiteral("confirmPasswordField"),
                QStringLiteral("registerCodeField")},
               3, [](const QString& field, int round) {
                   if (field == QLatin1String("emailField"))
                       return QStringLiteral("new%1@mail.cn").arg(round);
                   if (field == QLatin1String("registerCodeField"))
                       return QStringLiteral("%1%1%1").arg(round + 4);
                   return QStringLiteral("%1-%2x").arg(field.left(4)).arg(round);
               });
    EXPECT_EQ(app->setupWindow()->registerEmail(), textOf(QStringLiteral("emailField")));
    EXPECT_EQ(app->setupWindow()->confirmPassword(), textOf(QStringLiteral("confirmPasswordField")));
    EXPECT_EQ(app->setupWindow()->registerVerificationCode(), textOf(QStringLiteral("registerCodeField")));
}

TEST_F(SignInScreenTest, EachClickOnAResetDialogFieldTakesTheKeys)
{
    ASSERT_TRUE(launched());
    click(QStringLiteral("forgotPasswordLink"), false);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* field = item(QStringLiteral("forgotConfirmPasswordField"));
        return field && field->isVisible();
    }));
    fillInTurn({QStringLiteral("forgotEmailField"), QStringLiteral("forgotCodeField"),
                QStringLiteral("forgotNewPasswordField"), QStringLiteral("forgotConfirmPasswordField")},
               3, [](const QString& field, int round) {
                   if (field == QLatin1String("forgotEmailField"))
                       return QStringLiteral("lost%1@mail.cn").arg(round);
                   if (field == QLatin1String("forgotCodeField"))
                       return QStringLiteral("%1%1%1").arg(round + 4);
                   return QStringLiteral("%1-%2x").arg(field.mid(6, 4)).arg(round);
               });
    const PasswordResetDraft draft = app->setupWindow()->forgotPasswordDraft();
    EXPECT_EQ(draft.email, textOf(QStringLiteral("forgotEmailField")));
    EXPECT_EQ(draft.newPassword, textOf(QStringLiteral("forgotNewPasswordField")));
}

} // namespace
