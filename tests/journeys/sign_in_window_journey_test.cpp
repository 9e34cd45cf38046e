#include "Journey.h"

// The sign-in window as it opens. On a screen lower than the form
// (1366 × 768 at 1.8, its own run) the form scrolls in the window; it opens
// at its top, the badge and the product name under the window buttons in
// view, the address field taking the keys. It opened scrolled to its end
// before: the first field took the focus before the window gave the view
// its height.
class SignInWindowJourney : public Journey {};

TEST_F(SignInWindowJourney, TheFormOpensAtItsTop)
{
    launch();
    waitForItem(QStringLiteral("setupWindowView"), [](const Item& view) { return view.windowActive; });
    const Item field = waitForItem(QStringLiteral("emailField"));
    screenshot(QStringLiteral("window-appears"));
    const Item scroller = waitForItem(QStringLiteral("contentScroller"));
    const std::optional<Item> badge = item(QStringLiteral("authBadge"));
    ASSERT_TRUE(badge);
    EXPECT_GE(badge->rect.top(), scroller.rect.top()) << "the form's top lies above the window's content";
    EXPECT_TRUE(scroller.rect.contains(badge->rect));

    type(QStringLiteral("student@mail.cn"));
    waitForItem(QStringLiteral("emailField"), [](const Item& shown) { return shown.text == QLatin1String("student@mail.cn"); });
    EXPECT_EQ(item(QStringLiteral("emailField"))->rect, field.rect) << "the form moved as the address was typed";
}
