#include "Journey.h"

#include <QFile>

// A first launch on a busy machine: apt takes 25 s to say which language
// packs can be installed. Meanwhile the user signs in and goes through the
// mode cards; the languages are still being checked, so no permission sheet
// comes up. Once the machine's languages are known they choose Catalan, which
// the built-in language list lacks, quit, and at the next start Catalan is
// still the target; choosing a mode starts no package install.
class LanguagesJourney : public Journey {
protected:
    bool startsWithAptPackageNames() const override { return false; }
    // apt answers only after a while, as on a loaded machine.
    void delayApt(int seconds)
    {
        QFile apt(binFolder() + QStringLiteral("/apt-cache"));
        ASSERT_TRUE(apt.open(QIODevice::WriteOnly)) << qPrintable(apt.fileName());
        apt.write(QStringLiteral("#!/bin/sh\nsleep %1\nexec /usr/bin/apt-cache \"$@\"\n").arg(seconds).toUtf8());
        apt.close();
        apt.setPermissions(apt.permissions() | QFileDevice::ExeOwner);
    }
    // Waits for `done`, failing if the permission sheet shows meanwhile.
    bool noSheetWhile(const std::function<bool()>& done, int timeoutMs = patienceMs)
    {
        bool sheet = false;
        const bool finished = waitFor([&] {
            const std::optional<Item> layer = item(QStringLiteral("permissionSheetLayer"));
            sheet = sheet || (layer && layer->visible);
            return sheet || done();
        }, timeoutMs);
        EXPECT_FALSE(sheet) << "the permission sheet came up: "
                            << qPrintable(item(QStringLiteral("permissionCard")).value_or(Item()).texts.join(u'|'));
        return finished && !sheet;
    }
    QString buttonText(const QString& name) { return item(name).value_or(Item()).texts.join(u'|'); }
};

TEST_F(LanguagesJourney, ModesChosenWhileTheLanguagesAreCheckedAndATargetKeptOverARestart)
{
    delayApt(25);
    launch();
    // Signed in by itself at the next start.
    click(QStringLiteral("autoLoginToggle"));
    waitForItem(QStringLiteral("autoLoginToggle"), [](const Item& toggle) { return toggle.checked == true; });
    signIn();
    screenshot(QStringLiteral("signed-in"));
    // Through every card while apt has not answered.
    for (const char* mode : {"interview", "lecture", "drama", "pre", "lecture"}) {
        const QString card = QString::fromLatin1(mode) + QStringLiteral("ModeCard");
        click(card);
        ASSERT_TRUE(noSheetWhile([&] { return item(card).value_or(Item()).selected == true; })) << mode;
    }
    // The machine's languages arrive: English is the only language heard here.
    // apt's 25 s come on top of the time a loaded machine takes to list.
    ASSERT_TRUE(noSheetWhile([&] { return buttonText(QStringLiteral("sourceLanguageButton")).contains(QStringLiteral("English")); },
                             (25 + 150) * 1000));
    screenshot(QStringLiteral("languages-known"));
    click(QStringLiteral("interviewModeCard"));
    ASSERT_TRUE(noSheetWhile([&] { return item(QStringLiteral("interviewModeCard")).value_or(Item()).selected == true; }));

    chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("Catalan"));
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Catalan"));
    screenshot(QStringLiteral("catalan-chosen"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(waitForExit(), 0);

    // The next start: apt's answer is kept, Catalan is still the target.
    launch();
    waitForItem(QStringLiteral("signedInTopBar"));
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Catalan"));
    click(QStringLiteral("lectureModeCard"));
    ASSERT_TRUE(noSheetWhile([&] { return item(QStringLiteral("lectureModeCard")).value_or(Item()).selected == true; }));
    EXPECT_TRUE(buttonText(QStringLiteral("targetLanguageButton")).contains(QStringLiteral("Catalan")));
    EXPECT_TRUE(buttonText(QStringLiteral("sourceLanguageButton")).contains(QStringLiteral("English")));
    screenshot(QStringLiteral("catalan-kept"));
}
