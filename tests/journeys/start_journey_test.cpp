#include "Journey.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// Starting and ending the program as a user does: the window appears, a
// second launch brings the running window back instead of starting another,
// Ctrl+Q quits, and that end is recorded as a clean one.
class StartJourney : public Journey {
protected:
    // The main window as the probe lists it: the one holding the root view.
    QJsonObject mainWindow()
    {
        const auto view = item(QStringLiteral("setupWindowView"));
        const QList<QJsonObject> list = windows();
        if (!view || view->window < 0 || view->window >= list.size())
            return {};
        return list[view->window];
    }
};

TEST_F(StartJourney, SecondLaunchRaisesTheWindowAndCtrlQQuits)
{
    launch();
    waitForItem(QStringLiteral("setupWindowView"), [](const Item& view) { return view.windowActive; });
    screenshot(QStringLiteral("window-appears"));

    click(QStringLiteral("minimizeButton"));
    ASSERT_TRUE(waitFor([&] { return !mainWindow().value("exposed").toBool(); }))
        << "the window is still shown after the minimise button";
    screenshot(QStringLiteral("minimised"));

    // The second launch only asks the running one to come forward, and ends.
    EXPECT_EQ(launchAgain(), 0);
    EXPECT_EQ(program().state(), QProcess::Running);
    waitForItem(QStringLiteral("setupWindowView"), [](const Item& view) { return view.windowActive; });
    const QList<QJsonObject> list = windows();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const QJsonObject& w) { return w.value("visible").toBool(); }), 1)
        << "a second window was opened";
    screenshot(QStringLiteral("second-launch-brings-it-back"));

    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(waitForExit(), 0);
    screenshot(QStringLiteral("quit"));
    QFile runState(dataFolder() + QStringLiteral("/fault-report-run-state.json"));
    ASSERT_TRUE(runState.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(runState.readAll()).object().contains(QStringLiteral("cleanExitAt")))
        << "Ctrl+Q was not recorded as a clean exit";
}
