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

#include <iterator>

#include <gtest/gtest.h>

// The sign-in, registration and reset forms on one screen at one display
// scale (QUILLORBIT_TEST_SCREEN, QT_SCALE_FACTOR: one run per screen of the
// gallery, on a private X server of that size under openbox): a click on a
// field, then keys, as a student gives them, and what each field holds after.
// A click lands on the field's text line, near the top or the bottom edge of
// its box or on its leading icon: a click away from the text line left the
// keys in the field before, a typed password in clear in the e-mail field.
// Half the clicks are held past the press-and-hold time, as a slow click or
// a release that a busy program reads late, which did the same.

namespace {

// Takes note when the press-and-hold timer of the item that took the press
// has run out: the field's, or that of what lies on its box (no other timer
// of these fires within a click).
class HoldWatch : public QObject {
public:
    explicit HoldWatch(const QList<QQuickItem*>& items)
    {
        for (QQuickItem* item : items) {
            item->installEventFilter(this);
            m_items.append(item);
        }
    }
    ~HoldWatch() override
    {
        for (const QPointer<QQuickItem>& item : m_items)
            if (item)
                item->removeEventFilter(this);
    }
    bool ranOut() const { return m_ranOut; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            m_ranOut = true;
        return false;
    }

private:
    QList<QPointer<QQuickItem>> m_items;
    bool m_ranOut = false;
};

// Where on a field's row the student clicks.
enum class Spot { textLine, nearTopEdge, nearBottomEdge, icon };
constexpr Spot kSpots[] = {Spot::textLine, Spot::nearTopEdge, Spot::nearBottomEdge, Spot::icon};

const char* spotName(Spot spot)
{
    switch (spot) {
    case Spot::textLine:
        return "its text line";
    case Spot::nearTopEdge:
        return "its box near the top edge";
    case Spot::nearBottomEdge:
        return "its box near the bottom edge";
    case Spot::icon:
        return "its icon";
    }
    return "";
}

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
    // A spot of the form in view, as the student scrolls to it before clicking.
    void bringIntoView(QQuickItem* target, const std::function<QPointF()>& spot)
    {
        QQuickItem* view = scroller();
        if (!scrolls() || !view->isAncestorOf(target))
            return;
        const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        const int direction = spot().y() > shown.center().y() ? 1 : -1;
        ASSERT_TRUE(
            wheelUntil(direction, [&] { return spot().y() > shown.top() + 4 && spot().y() < shown.bottom() - 4; }))
            << target->objectName().toStdString() << " cannot be scrolled into view";
    }
    // The spot in the window: the box's edges are met 6 points inside, above
    // and below the middle of the text line.
    QPointF spotOf(const QString& name, Spot spot) const
    {
        QQuickItem* field = item(name);
        QQuickItem* box = item(name + QStringLiteral("Box"));
        const QPointF middle = middleOf(field);
        switch (spot) {
        case Spot::textLine:
            break;
        case Spot::nearTopEdge:
            return {middle.x(), box->mapToScene(QPointF(0, 6)).y()};
        case Spot::nearBottomEdge:
            return {middle.x(), box->mapToScene(QPointF(0, box->height() - 6)).y()};
        case Spot::icon:
            return middleOf(item(name + QStringLiteral("Icon")));
        }
        return middle;
    }

    // A click on a spot of the field's row as drawn, quick or held past the
    // press-and-hold time.
    void click(const QString& name, bool held, Spot spot = Spot::textLine)
    {
        QQuickItem* field = item(name);
        ASSERT_TRUE(field && field->isVisible()) << name.toStdString();
        QQuickItem* box = item(name + QStringLiteral("Box"));
        if (spot != Spot::textLine) {
            ASSERT_TRUE(box && item(name + QStringLiteral("Icon"))) << name.toStdString() << " has no box or icon";
        }
        bringIntoView(field, [&] { return spotOf(name, spot); });
        // Clicked where the student sees it.
        drawFrame(window());
        const QPoint at = spotOf(name, spot).toPoint();
        if (box) {
            ASSERT_TRUE(box->contains(box->mapFromScene(at))) << name.toStdString() << ": " << spotName(spot);
        }
        if (held) {
            QList<QQuickItem*> pressable{field};
            if (box)
                pressable += box->childItems();
            const HoldWatch hold(pressable);
            QTest::mousePress(window(), Qt::LeftButton, {}, at);
            if (!window()->mouseGrabberItem()) {
                ADD_FAILURE() << "nothing took the press on " << spotName(spot) << " of " << name.toStdString();
            } else {
                EXPECT_TRUE(waitUntil([&] { return hold.ranOut(); }))
                    << "the press on " << spotName(spot) << " of " << name.toStdString() << " was never held";
            }
            QTest::mouseRelease(window(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(window(), Qt::LeftButton, {}, at);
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
    // other click held, so that each field meets both; round by round the
    // click lands on the next spot of the row, so that each field meets all
    // in four rounds. After each field the keys are in it and in no other,
    // and a password field shows only its mask. `token` gives what is typed
    // into a field in a round.
    void fillInTurn(const QStringList& fields, int rounds, const std::function<QString(const QString&, int)>& token)
    {
        int clicks = 0;
        for (int round = 0; round < rounds; ++round) {
            // On a screen lower than the form, clicks land on it scrolled either way.
            if (scroller()->isAncestorOf(item(fields.front())))
                scrollFormTo(round % 2 == 1);
            const Spot spot = kSpots[round % std::size(kSpots)];
            for (const QString& field : fields) {
                const bool held = (clicks++ + round) % 2 == 1;
                click(field, held, spot);
                const QString typed = token(field, round);
                type(typed);
                for (const QString& other : fields) {
                    const QString text = textOf(other);
                    if (other == field) {
                        EXPECT_TRUE(text.contains(typed))
                            << "round " << round << ": \"" << typed.toStdString() << "\" typed after a "
                            << (held ? "held" : "quick") << " click on " << spotName(spot) << " of "
                            << field.toStdString() << " is not in it; it reads \"" << text.toStdString() << "\"";
                        EXPECT_TRUE(item(field)->hasActiveFocus()) << "round " << round << ": " << field.toStdString();
                    } else {
                        EXPECT_FALSE(text.contains(typed))
                            << "round " << round << ": \"" << typed.toStdString() << "\" typed after a "
                            << (held ? "held" : "quick") << " click on " << spotName(spot) << " of "
                            << field.toStdString() << " went to " << other.toStdString();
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
               4, [](const QString& field, int round) {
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
               4, [](const QString& field, int round) {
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
