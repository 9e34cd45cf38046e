#include "ViewModelTest.h"

#include "viewmodel/FastTextLanguageRecognizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// fastText's language-identification model, as the app loads it.

namespace {

using Language = SupportedTranslationLanguage;

FastTextLanguageRecognizer& loadedRecognizer()
{
    static FastTextLanguageRecognizer recognizer;
    return recognizer;
}

struct Sentence {
    const char* language;
    const char* text;
};

} // namespace

TEST(FastTextLanguageRecognizer, ShortSentencesComeOutInTheirLanguageFirst)
{
    FastTextLanguageRecognizer& recognizer = loadedRecognizer();
    ASSERT_TRUE(recognizer.waitUntilLoaded(std::chrono::seconds(60))) << FastTextLanguageRecognizer::defaultModelPath().toStdString();
    const std::vector<Sentence> sentences{
        {"fr", "Je voudrais un café, s'il vous plaît."},
        {"en", "Where did you put the keys to the car?"},
        {"zh", "我们明天早上去图书馆看书吧"},
        {"ja", "今日はとても暑いですね。"},
        {"de", "Ich habe heute keine Zeit für dich."},
    };
    for (const Sentence& sentence : sentences) {
        const auto hypotheses = recognizer.languageHypotheses(QString::fromUtf8(sentence.text), 6);
        ASSERT_FALSE(hypotheses.empty()) << sentence.text;
        EXPECT_LE(hypotheses.size(), 6u);
        EXPECT_EQ(hypotheses.front().language, QString::fromLatin1(sentence.language)) << sentence.text;
        EXPECT_GT(hypotheses.front().probability, 0.5) << sentence.text;
        for (size_t i = 1; i < hypotheses.size(); ++i)
            EXPECT_LE(hypotheses[i].probability, hypotheses[i - 1].probability);
    }
    // Line breaks do not cut the text short.
    EXPECT_EQ(recognizer.languageHypotheses(QStringLiteral("Guten Morgen,\nwie geht es Ihnen heute?"), 1).front().language,
              QStringLiteral("de"));
}

TEST(FastTextLanguageRecognizer, AMissingModelRecognisesNothing)
{
    FastTextLanguageRecognizer recognizer(QStringLiteral("/nonexistent/lid.176.ftz"));
    EXPECT_FALSE(recognizer.waitUntilLoaded(std::chrono::seconds(30)));
    EXPECT_TRUE(recognizer.languageHypotheses(QStringLiteral("Bonjour tout le monde"), 6).empty());
}

// The model is read on first use, not when the recogniser is made at start:
// a model that arrives in between is the one loaded.
TEST(FastTextLanguageRecognizer, TheModelIsReadOnFirstUse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lid.176.ftz"));
    FastTextLanguageRecognizer recognizer(path);
    ASSERT_TRUE(QFile::copy(FastTextLanguageRecognizer::defaultModelPath(), path));
    ASSERT_TRUE(recognizer.waitUntilLoaded(std::chrono::seconds(60)));
    EXPECT_EQ(recognizer.languageHypotheses(QStringLiteral("Bonjour tout le monde"), 1).front().language,
              QStringLiteral("fr"));
}

class DramaWithFastTextTest : public ViewModelTest {};

TEST_F(DramaWithFastTextTest, ADramaSessionSwitchesToTheLanguageSpoken)
{
    AppPreferences preferences;
    preferences.mode = AppMode::drama;
    preferences.dramaTranslationPair = TranslationPair{Language::english(), Language::simplifiedChinese()};
    storePreferences(preferences);
    AppViewModel& model = start([](Services& services) {
        auto recognizer = std::make_unique<FastTextLanguageRecognizer>();
        EXPECT_TRUE(recognizer->waitUntilLoaded(std::chrono::seconds(60)));
        services.languageRecognizer = std::move(recognizer);
    });
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    model.setIsSessionRunning(true);
    model.resetDramaAutoDetectionState(false, DramaAutoDetectionPhase::waitingForSpeech);

    const QString line = QStringLiteral("Je ne sais pas ce que tu veux dire, mais je vais t'aider quand même.");
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(line, false));
    EXPECT_TRUE(model.maybeAutoDetectDramaSourceLanguage(line, false));
    EXPECT_EQ(model.currentSourceLanguage().translationIdentifier(), QStringLiteral("fr"));
    EXPECT_EQ(model.state().drama.phase, DramaAutoDetectionPhase::locked);
}
