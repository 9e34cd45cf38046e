#include "Journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

// The settings window from the main window's gear: a feedback with the log
// reaches the stand-in and the form starts afresh; "清空历史" asks first and
// then removes this account's recent history, not another's; "打开日志位置"
// hands the log's folder to the desktop's opener; "退出登录" with no session
// running closes the window and brings back the sign-in form.
class SettingsJourney : public Journey {
protected:
    // This address ties the steps together: it signs in, marks the session that clearing must
    // remove, and names the event streams that must close. The other account never signs in and
    // exists only in the history file.
    static constexpr const char* ownAccount = "journey@quillorbit.test";
    static constexpr const char* otherAccount = "someone.else@quillorbit.test";

    QString recentHistoryFile() const { return dataFolder() + QStringLiteral("/recent-history.json"); }

    // A finished interview of each account, as the program keeps them.
    void placeRecentHistory()
    {
        // The id argument is the first group of a UUID. "11111111" gives the session
        // 11111111-0000-4000-8000-000000000000 and its turn the same with a final 1, so no two ids
        // in the file are equal.
        const auto session = [](const char* id, const char* account, double endedAt) {
            // The turn is put before the session's end: endedAt 818000000 gives createdAt
            // 817999940.
            const QJsonObject turn{{"id", QStringLiteral("%1-0000-4000-8000-000000000001").arg(QLatin1String(id))},
                                   {"question", "Why did you choose this university?"},
                                   {"translation", "你为什么选择这所大学？"},
                                   {"shortAnswer", "Its research groups."},
                                   {"answerTranslation", "因为它的研究小组。"},
                                   {"createdAt", endedAt - 60}};
            return QJsonObject{{"id", QStringLiteral("%1-0000-4000-8000-000000000000").arg(QLatin1String(id))},
                               {"mode", "interview"},
                               {"accountScope", QLatin1String(account)},
                               {"sourceLanguageDisplayName", "English"},
                               {"targetLanguageDisplayName", "简体中文"},
                               {"endedAt", endedAt},
                               {"turns", QJsonArray{turn}}};
        };
        // Opening a file for writing does not create its folder, and the program has not run yet
        // to make one.
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        QFile file(recentHistoryFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This order, own account first, is the one the check after "取消" expects back.
        file.write(QJsonDocument(QJsonArray{session("11111111", ownAccount, 818000000),
                                            session("22222222", otherAccount, 817000000)})
                       .toJson());
    }

    // The accounts whose sessions the recent history holds.
    QStringList recentHistoryAccounts() const
    {
        QFile file(recentHistoryFile());
        // A placeholder instead of an empty list: it equals no expected list, so a missing file
        // fails the comparison and shows why.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(unreadable)")};
        QStringList accounts;
        for (const QJsonValue& session : QJsonDocument::fromJson(file.readAll()).array())
            accounts.push_back(session.toObject().value("accountScope").toString());
        return accounts;
    }

    bool clearHistoryEnabled()
    {
        const std::optional<Item> button = item(QStringLiteral("clearHistoryButton"));
        // A button that is not found counts as not enabled.
        return button && button->enabled;
    }
};

TEST_F(SettingsJourney, FeedbackHistoryLogAndSignOut)
{
    placeRecentHistory();
    launch();
    signIn(QLatin1String(ownAccount));
    click(QStringLiteral("settingsButton"));
    waitForText(QStringLiteral("accountEmail"), QLatin1String(ownAccount));
    screenshot(QStringLiteral("settings-open"));

    // The question first; "取消" keeps everything.
    EXPECT_TRUE(clearHistoryEnabled()) << "this account's recent history is not offered for clearing";
    click(QStringLiteral("clearHistoryButton"));
    waitForText(QStringLiteral("alertTitle"), QStringLiteral("确定清空历史？"));
    waitForText(QStringLiteral("alertButton0"), QStringLiteral("清空历史"));
    screenshot(QStringLiteral("clear-history-question"));
    // Button 1 is "取消" in this question; button 0 is the one that clears.
    click(QStringLiteral("alertButton1"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("alertTitle")));
    // The lists are compared in order, so a reordered file fails too. The extra parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(recentHistoryAccounts(), (QStringList{QLatin1String(ownAccount), QLatin1String(otherAccount)}));
    EXPECT_TRUE(clearHistoryEnabled());

    // "清空历史": this account's sessions go, another's stay; with no history
    // folder chosen there is nothing left to clear.
    click(QStringLiteral("clearHistoryButton"));
    waitForText(QStringLiteral("alertButton0"), QStringLiteral("清空历史"));
    click(QStringLiteral("alertButton0"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("alertTitle")));
    EXPECT_TRUE(waitFor([&] { return !clearHistoryEnabled(); })) << "\"清空历史\" is still offered";
    // Read once, without waiting: the removal must be on disk by the time the button is disabled.
    EXPECT_EQ(recentHistoryAccounts(), QStringList{QLatin1String(otherAccount)});
    EXPECT_FALSE(item(QStringLiteral("settingsActionStatus")).value_or(Item()).visible);
    screenshot(QStringLiteral("history-cleared"));

    // Feedback with the log: the stand-in has it, the form starts afresh.
    const QString message = QStringLiteral("The overlay covers my notes when I share the screen.");
    scrollTo(QStringLiteral("submitFeedbackButton"), QStringLiteral("settingsScroller"));
    typeInto(QStringLiteral("feedbackEditor"), message);
    click(QStringLiteral("feedbackLogSwitch"));
    // The switch must be on before the form is sent, since include_log and the excerpt are checked
    // below.
    waitForItem(QStringLiteral("feedbackLogSwitch"), [](const Item& toggle) { return toggle.checked == true; });
    screenshot(QStringLiteral("feedback-written"));
    click(QStringLiteral("submitFeedbackButton"));
    waitForText(QStringLiteral("feedbackStatusText"), QStringLiteral("反馈已发送到管理员邮箱"));
    screenshot(QStringLiteral("feedback-sent"));
    const auto feedback = server().requests(QStringLiteral("/v1/client/feedback"));
    // Exactly one, so a form sent twice fails; it also guards the front() that follows.
    ASSERT_EQ(feedback.size(), 1u);
    const QJsonObject sent = feedback.front().json();
    EXPECT_EQ(sent.value("message").toString(), message);
    EXPECT_TRUE(sent.value("include_log").toBool());
    const QString excerpt = sent.value("recent_log_excerpt").toString();
    // An empty excerpt would pass the password check below, so this one has to stand beside it.
    EXPECT_FALSE(excerpt.isEmpty()) << "the log was asked for but none was sent";
    EXPECT_FALSE(excerpt.contains(QStringLiteral("journey-secret-1"))) << "the log sent holds the password";
    EXPECT_EQ(item(QStringLiteral("feedbackEditor")).value_or(Item()).text, QString());
    EXPECT_EQ(item(QStringLiteral("feedbackLogSwitch")).value_or(Item()).checked, false);

    // The log's folder, through the desktop's opener.
    scrollTo(QStringLiteral("revealLogButton"), QStringLiteral("settingsScroller"));
    const QString logFile = waitForItem(QStringLiteral("runtimeLogPath")).text;
    // For a file, canonicalPath() is its folder with symbolic links resolved; for the folder
    // itself, canonicalFilePath() is the counterpart. A log at logs/x.log thus compares as logs,
    // however either path was spelled.
    EXPECT_EQ(QFileInfo(logFile).canonicalPath(), QFileInfo(stateFolder() + QStringLiteral("/logs")).canonicalFilePath())
        << qPrintable(logFile);
    click(QStringLiteral("revealLogButton"));
    ASSERT_TRUE(waitFor([&] { return !desktopOpened().isEmpty(); })) << "nothing was handed to the desktop";
    const QStringList opened = desktopOpened();
    ASSERT_EQ(opened.size(), 1) << qPrintable(opened.join(u'\n'));
    EXPECT_EQ(QFileInfo(QUrl(opened.front()).toLocalFile()).canonicalFilePath(), QFileInfo(logFile).canonicalPath())
        << qPrintable(opened.front());
    screenshot(QStringLiteral("log-revealed"));

    // Signing out with no session running: the window closes on the sign-in form.
    scrollTo(QStringLiteral("signOutButton"), QStringLiteral("settingsScroller"));
    click(QStringLiteral("signOutButton"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("settingsSheetView")));
    waitForItem(QStringLiteral("primaryAuthButton"));
    waitForItem(QStringLiteral("emailField"));
    EXPECT_FALSE(item(QStringLiteral("signedInTopBar")).value_or(Item()).visible);
    // Polled, because the request may reach the server after the sign-in form is back.
    EXPECT_TRUE(waitFor([&] { return server().requests(QStringLiteral("/v1/auth/logout")).size() == 1; }))
        << "the stand-in was not told of the sign-out";
    EXPECT_TRUE(waitFor([&] { return server().openEventStreams(QLatin1String(ownAccount)) == 0; }))
        << "the signed-out account still follows its events";
    screenshot(QStringLiteral("signed-out"));
}
