// Languages chosen in one launch are the languages of the next: the view
// model restarted over the same stored preferences, with this machine's own
// Apertium pairs, apt's list of installable packs and pocketsphinx's locales
// behind the language catalog and the availability checks.
#include "ViewModelTest.h"

#include "speech/LocalSpeechRecognizer.h"
#include "translation/ApertiumTranslationEngine.h"
#include "translation/AptPackageListCache.h"
#include "translation/SupportedLanguageCatalogLoader.h"
#include "viewmodel/SpeechAdapters.h"
#include "viewmodel/TranslationAdapters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using Language = SupportedTranslationLanguage;

class LanguageRestartTest : public ViewModelTest {
protected:
    void SetUp() override
    {
        ApertiumTranslationEngine::Config config;
        config.listPackages = [cache = std::make_shared<AptPackageListCache>(
                                   paths().dataFile(QStringLiteral("apertium-package-names.json")),
                                   QStringLiteral("/var/lib/apt/lists"), [](auto, auto&) { return aptAnswer(); })](
                                  std::chrono::milliseconds timeLimit, const CancelToken& closing) {
            return cache->packageNames(timeLimit, closing);
        };
        engine = std::make_shared<ApertiumTranslationEngine>(config);
        speechLocales = std::make_shared<EngineSpeechLocales>(LocalSpeechRecognizer::Dependencies::system().engines);
    }

    // apt's real answer, asked once for the whole run with time to spare: a
    // loaded machine makes apt late, and how a late apt is waited for is
    // SlowAptTest's.
    static std::optional<QStringList> aptAnswer()
    {
        static const std::optional<QStringList> answer = ApertiumTranslationEngine::aptPackageNames(std::chrono::minutes(5));
        return answer;
    }

    // A launch: the real catalog and availability behind the fakes.
    AppViewModel& launch()
    {
        AppViewModel& model = start([this](Services& services) {
            services.languageCatalogLoader = std::make_unique<EngineLanguageCatalogLoader>(engine, speechLocales);
            services.translationAvailabilityChecker = std::make_unique<EngineTranslationAvailability>(engine);
        });
        model.setIsSignedIn(true);
        return model;
    }

    // Answers every audit (all granted) until the pair's check has answered.
    ::testing::AssertionResult settle(AppViewModel& model)
    {
        const bool settled = QTest::qWaitFor([&] {
            runLaterTurns();
            for (auto& audit : speech->audits)
                if (!audit.isResolved())
                    audit.resolve(grantedAudit());
            return model.hasLoadedLanguageCatalog() && model.translationAvailabilityStatus() != Status::checking;
        }, kTestPatienceMs);
        return settled ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the languages never settled";
    }

    std::shared_ptr<ApertiumTranslationEngine> engine;
    std::shared_ptr<EngineSpeechLocales> speechLocales;
};

} // namespace

TEST_F(LanguageRestartTest, EveryTargetThisMachineOffersIsStillChosenAfterARestart)
{
    const SupportedLanguageCatalog machine = SupportedLanguageCatalogLoader::loadNow(*engine, *speechLocales);
    ASSERT_NE(machine, SupportedLanguageCatalogLoader::fallbackCatalog()) << "no Apertium pair on this machine";
    int targets = 0;
    for (const Language& source : machine.sourceLanguages()) {
        for (const Language& target : machine.availableTargetLanguages(source)) {
            ++targets;
            SCOPED_TRACE((source.translationIdentifier() + QStringLiteral(" -> ") + target.translationIdentifier()).toStdString());
            AppPreferences stored;
            stored.mode = AppMode::lecture;
            stored.preTranslationPair = stored.interviewTranslationPair = stored.lectureTranslationPair =
                TranslationPair{source, target};
            stored.dramaTranslationPair = TranslationPair{source, target};
            storePreferences(stored);

            for (const AppMode mode : {AppMode::lecture, AppMode::drama}) {
                AppViewModel& model = launch();
                model.selectMode(mode);
                EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), target.translationIdentifier());
                ASSERT_TRUE(settle(model));
                EXPECT_EQ(model.currentSourceLanguage().translationIdentifier(), source.translationIdentifier());
                EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), target.translationIdentifier());
                EXPECT_NE(model.translationAvailabilityStatus(), Status::unsupported);
                EXPECT_FALSE(model.errorText().has_value()) << model.errorText()->toStdString();
                const AppPreferences saved = storedPreferences();
                EXPECT_EQ(saved.lectureTranslationPair.target.translationIdentifier(), target.translationIdentifier());
                EXPECT_EQ(saved.dramaTranslationPair.target.translationIdentifier(), target.translationIdentifier());
            }
        }
    }
    EXPECT_GT(targets, 1);
}

namespace {

// The same launch over an apt that takes longer than the engine waits for it
// (a script standing in for apt-cache), until the test lets it answer.
class SlowAptTest : public LanguageRestartTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aptFolder.isValid());
        const QString apt = aptFolder.filePath(QStringLiteral("apt-cache"));
        writeText(apt, QStringLiteral("#!/bin/sh\n"
                                      "cd \"$(dirname \"$0\")\"\n"
                                      "echo called >> calls\n"
                                      "[ -e answer ] || exec sleep 60\n"
                                      "printf 'apertium-eng-spa\\napertium-fr-es\\napertium-eng-cat\\napertium-fra-cat\\n"
                                      "apertium-en-gl\\n'\n"));
        ASSERT_TRUE(QFile::setPermissions(apt, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ApertiumTranslationEngine::Config config;
        config.listPackages = [apt](std::chrono::milliseconds timeLimit, const CancelToken& closing) {
            return ApertiumTranslationEngine::aptPackageNames(timeLimit, closing, apt);
        };
        // apt runs at the lowest priority: on a loaded machine even the
        // stand-in's first line may take a second.
        config.listTimeLimit = std::chrono::seconds(2);
        config.scheduler = scheduler;
        config.listRetryDelay = std::chrono::seconds(10);
        engine = std::make_shared<ApertiumTranslationEngine>(config);
        speechLocales = std::make_shared<EngineSpeechLocales>(LocalSpeechRecognizer::Dependencies::system().engines);
    }

    static void writeText(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    int aptCalls() const
    {
        QFile calls(aptFolder.filePath(QStringLiteral("calls")));
        return calls.open(QIODevice::ReadOnly) ? int(calls.readAll().count('\n')) : 0;
    }
    // Virtual time moves on while the real apt stand-in runs.
    bool passTimeUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] {
            scheduler->advance(std::chrono::seconds(1));
            for (auto& audit : speech->audits)
                if (!audit.isResolved())
                    audit.resolve(grantedAudit());
            return done();
        }, 120'000);
    }

    QTemporaryDir aptFolder;
};

} // namespace

// apt's silence is no answer: the user's pair stays and is said to be still
// checked, nothing replaces it in the stored preferences, apt is asked again,
// and its answer, when it comes, offers the pair's pack.
TEST_F(SlowAptTest, ASlowAptKeepsTheChosenPairWhileItIsStillBeingChecked)
{
    const Language english(QStringLiteral("en"), QStringLiteral("en-US"));
    const Language galician(QStringLiteral("gl"), std::nullopt);
    AppPreferences stored;
    stored.mode = AppMode::lecture;
    stored.preTranslationPair = stored.interviewTranslationPair = stored.lectureTranslationPair =
        TranslationPair{english, galician};
    storePreferences(stored);

    AppViewModel& model = launch();
    // apt is asked again once its first time is up, unless its silence was taken for an answer.
    ASSERT_TRUE(passTimeUntil([&] { return aptCalls() >= 2 || model.hasLoadedLanguageCatalog(); }));
    runLaterTurns();
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), QStringLiteral("gl"));
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::checking);
    EXPECT_FALSE(model.errorText().has_value()) << model.errorText()->toStdString();
    EXPECT_EQ(storedPreferences().lectureTranslationPair.target.translationIdentifier(), QStringLiteral("gl"));
    EXPECT_FALSE(model.hasLoadedLanguageCatalog());

    writeText(aptFolder.filePath(QStringLiteral("answer")), QString());
    ASSERT_TRUE(passTimeUntil([&] {
        return model.hasLoadedLanguageCatalog() && model.translationAvailabilityStatus() != Status::checking;
    }));
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), QStringLiteral("gl"));
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::needsDownload);
    EXPECT_EQ(storedPreferences().lectureTranslationPair.target.translationIdentifier(), QStringLiteral("gl"));
}
