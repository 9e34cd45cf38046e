// Language-pack preparation through the Apertium engine, over a mode folder
// and a dpkg record of our own, with an installer that succeeds, fails or
// never answers.
#include "translation/ApertiumTranslationEngine.h"
#include "translation/TranslationPreparationDriver.h"

#include "FakePackInstaller.h"
#include "TempAppPaths.h"
#include "VirtualScheduler.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kLabel = QStringLiteral("西班牙语 -> 葡萄牙语");

class ApertiumPreparationTest : public TempAppPathsTest {
protected:
    ApertiumPreparationTest()
    {
        writeFile(QStringLiteral("modes/eng-spa.mode"), "lt-proc x.bin\n");
        writeFile(QStringLiteral("dpkg/apertium-eng-spa.list"), "");
        // What a real install of the pair leaves behind.
        installer.onInstall = [this](const QStringList&) {
            writeFile(QStringLiteral("modes/es-pt.mode"), "lt-proc y.bin\n");
            writeFile(QStringLiteral("dpkg/apertium-es-pt.list"), "");
        };
        ApertiumTranslationEngine::Config config;
        config.modeDirectories = {root() + QStringLiteral("/modes")};
        config.dpkgInfoDirectory = root() + QStringLiteral("/dpkg");
        config.listPackages = [](auto, auto&) { return QStringList{"apertium-eng-spa", "apertium-es-pt"}; };
        config.installer = &installer;
        engine = std::make_unique<ApertiumTranslationEngine>(config);
        (void)engine->supportedLanguages(); // waits for the package list
    }

    // Runs one preparation of Spanish -> Portuguese through the driver under
    // a fresh token; the result is the error line, none for success.
    std::optional<std::optional<QString>> prepareThroughDriver(std::chrono::minutes waitBeforeGivingUp)
    {
        std::optional<QUuid> token = QUuid::createUuid();
        std::optional<std::optional<QString>> reported;
        TranslationPreparationDriver::Config config;
        config.engine = engine.get();
        config.scheduler = &scheduler;
        config.bindings.preparationToken = [&] { return token; };
        config.bindings.currentSourceLanguage = [] { return SupportedTranslationLanguage(QStringLiteral("es")); };
        config.bindings.currentTargetLanguage = [] { return SupportedTranslationLanguage(QStringLiteral("pt")); };
        config.bindings.currentTranslationPairLabel = [] { return kLabel; };
        config.bindings.complete = [&](const QUuid& t) {
            EXPECT_EQ(t, token);
            reported = std::optional<QString>();
        };
        config.bindings.fail = [&](const QUuid& t, const QString& error) {
            EXPECT_EQ(t, token);
            reported = std::optional<QString>(error);
        };
        TranslationPreparationDriver driver(std::move(config));
        driver.tokenChanged();
        scheduler.runDue();
        // A silent installer is expected not to answer within the short wait.
        (void)QTest::qWaitFor([&] { return reported.has_value(); }, waitBeforeGivingUp.count() > 0 ? 200 : 5000);
        if (!reported)
            scheduler.advance(waitBeforeGivingUp);
        return reported;
    }

    VirtualScheduler scheduler;
    FakePackInstaller installer;
    std::unique_ptr<ApertiumTranslationEngine> engine;
};

} // namespace

TEST_F(ApertiumPreparationTest, AnInstalledPackMakesTheDirectionInstalledAtOnce)
{
    EXPECT_EQ(engine->status("es", "pt"), TranslationPairStatus::needsDownload);
    const auto reported = prepareThroughDriver(std::chrono::minutes(0));
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, std::nullopt);
    EXPECT_EQ(installer.requests, QList<QStringList>{QStringList{"apertium-es-pt"}});
    EXPECT_EQ(engine->status("es", "pt"), TranslationPairStatus::installed);
}

// A silent installer is not failed by the driver: the view model's one
// watchdog ends that preparation.
TEST_F(ApertiumPreparationTest, FailingInstallersEndThePreparationAndSilentOnesAreLeftToTheWatchdog)
{
    struct Case {
        FakePackInstaller::Behaviour behaviour;
        bool installsNothing;
        std::chrono::minutes wait;
        std::optional<QString> expected; // none: nothing reported
    };
    const Case cases[] = {
        {FakePackInstaller::Behaviour::fail, false, std::chrono::minutes(0), installer.failureMessage},
        // The package reports success, yet the direction is still missing.
        {FakePackInstaller::Behaviour::succeed, true, std::chrono::minutes(0),
         QStringLiteral("请先在系统里下载 ") + kLabel + QStringLiteral(" 的语言包，然后再使用本地翻译")},
        {FakePackInstaller::Behaviour::neverAnswer, false, std::chrono::minutes(30), std::nullopt},
    };
    for (const Case& c : cases) {
        installer.behaviour = c.behaviour;
        if (c.installsNothing)
            installer.onInstall = nullptr;
        const auto reported = prepareThroughDriver(c.wait);
        if (!c.expected) {
            EXPECT_FALSE(reported.has_value()) << "the driver sets no time-out of its own";
        } else {
            ASSERT_TRUE(reported.has_value()) << int(c.behaviour);
            EXPECT_EQ(*reported, c.expected);
        }
        EXPECT_EQ(engine->status("es", "pt"), TranslationPairStatus::needsDownload);
    }
}
