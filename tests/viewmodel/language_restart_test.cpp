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
                                   QStringLiteral("/var/lib/apt/lists"), &ApertiumTranslationEngine::aptPackageNames)] {
            return cache->packageNames();
        };
        engine = std::make_shared<ApertiumTranslationEngine>(config);
        speechLocales = std::make_shared<EngineSpeechLocales>(LocalSpeechRecognizer::Dependencies::system().engines);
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
        }, 60'000);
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
