/*
 * Runs the language recogniser against the real fastText model file, then puts it inside a drama
 * session. The tests wait for a load to end before asking for hypotheses, so a slow disk is not
 * mistaken for a wrong answer. Good text must give a ranked list, and a missing or damaged model
 * must give an empty one. The path test changes the process-wide module directory and puts it
 * back, since the other tests find the model through the same default path. The last test hands a
 * loaded recogniser to the view model and follows one French line until the source language
 * changes.
 */
#include "ViewModelTest.h"

#include "core/ModuleLoader.h"
#include "viewmodel/FastTextLanguageRecognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

#include <gtest/gtest.h>

// fastText's language-identification model, as the app loads it.

namespace {

using Language = SupportedTranslationLanguage;

FastTextLanguageRecognizer& loadedRecognizer()
{
    // Built on the first call and kept until the process ends, so callers share one load of the
    // model. Tests that need their own path, or that give the recogniser away, build their own.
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
        // The literals hold UTF-8, so fromUtf8 keeps the accents and the Chinese and Japanese text
        // whole. Six is a ceiling: fewer hypotheses are fine, none is not.
        const auto hypotheses = recognizer.languageHypotheses(QString::fromUtf8(sentence.text), 6);
        ASSERT_FALSE(hypotheses.empty()) << sentence.text;
        EXPECT_LE(hypotheses.size(), 6u);
        EXPECT_EQ(hypotheses.front().language, QString::fromLatin1(sentence.language)) << sentence.text;
        EXPECT_GT(hypotheses.front().probability, 0.5) << sentence.text;
        // Starts at 1 because each entry is compared with the one before it. Ties pass, and a
        // single hypothesis skips the loop.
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
    // Must stay above the copy: with the file already in place, a recogniser that read its model
    // on construction would pass too.
    FastTextLanguageRecognizer recognizer(path);
    ASSERT_TRUE(QFile::copy(FastTextLanguageRecognizer::defaultModelPath(), path));
    ASSERT_TRUE(recognizer.waitUntilLoaded(std::chrono::seconds(60)));
    EXPECT_EQ(recognizer.languageHypotheses(QStringLiteral("Bonjour tout le monde"), 1).front().language,
              QStringLiteral("fr"));
}

// The program reads its own copy: beside it in the build tree, in its data
// folder once installed; never the source tree's.
TEST(FastTextLanguageRecognizer, TheModelIsTheProgramsOwnCopy)
{
    // The name asked for does not matter, as absolutePath drops it: a first candidate of
    // /b/modules/x gives /b/modules. Ask before the directory is cleared below, because the result
    // is also what restores it.
    const QString builtModules = QFileInfo(moduleCandidates(QStringLiteral("x")).value(0)).absolutePath();
    EXPECT_EQ(FastTextLanguageRecognizer::defaultModelPath(), QDir(builtModules).filePath(QStringLiteral("lid.176.ftz")));
    setModuleDirectory({});
    const QStringList installed = dataFileCandidates(QStringLiteral("lid.176.ftz"));
    // Restored before the checks, so a failed one cannot leave later tests without their model.
    setModuleDirectory(builtModules);
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir programFolder = QFileInfo(program).dir();
    // Order counts in this comparison. For a program in /opt/q/bin the list is
    // /opt/q/bin/lid.176.ftz, then /opt/q/share/quillorbit/lid.176.ftz, with cleanPath folding the
    // "..".
    EXPECT_EQ(installed, (QStringList{programFolder.filePath(QStringLiteral("lid.176.ftz")),
                                      QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/quillorbit/lid.176.ftz")))}));
}

// A damaged copy makes fastText divide by zero, crash or spin while it grows
// to gigabytes: each is refused before fastText reads it, at once.
TEST(FastTextLanguageRecognizer, DamagedCopiesAreRefusedBeforeFastTextReadsThem)
{
    QFile pinned(FastTextLanguageRecognizer::defaultModelPath());
    ASSERT_TRUE(pinned.open(QIODevice::ReadOnly));
    const QByteArray model = pinned.readAll();
    const auto flipped = [&model](qsizetype offset) {
        QByteArray copy = model;
        // Flipping the lowest bit always changes the byte (0x41 becomes 0x40) but never the
        // length, so a size check alone would miss it. Writing detaches the copy, and the shared
        // model bytes stay intact.
        copy[offset] = char(copy[offset] ^ 0x01);
        return copy;
    };
    // left() returns the whole array when asked for more than it holds, so the model must be
    // larger than the longest cut, 921600 bytes, for that case to be damaged at all.
    const std::pair<const char*, QByteArray> damaged[] = {
        {"empty", {}},
        {"cut at 4 bytes", model.left(4)},
        {"cut at 8 bytes", model.left(8)},
        {"cut at 100 bytes", model.left(100)},
        {"cut at 100 KB", model.left(100 * 1024)},
        {"cut at 500 KB", model.left(500 * 1024)},
        {"cut at 900 KB", model.left(900 * 1024)},
        {"one byte short", model.left(model.size() - 1)},
        {"one byte more", model + '\0'},
        {"first byte flipped", flipped(0)},
        {"a middle byte flipped", flipped(model.size() / 2)},
        {"last byte flipped", flipped(model.size() - 1)},
    };
    QTemporaryDir folder;
    const auto timeout = std::chrono::seconds(60);
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Closing flushes the buffered bytes, so the recogniser meets the full damaged file and
        // not a shorter one.
        file.close();
        FastTextLanguageRecognizer recognizer(path);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(recognizer.waitUntilLoaded(timeout));
        // A false from the wait could also mean that time ran out; the clock tells a refusal from
        // a load still running.
        EXPECT_LT(std::chrono::steady_clock::now() - started, timeout) << "the load ended rather than timed out";
        EXPECT_TRUE(recognizer.languageHypotheses(QStringLiteral("Bonjour tout le monde"), 6).empty());
    }
}

class DramaWithFastTextTest : public ViewModelTest {};

TEST_F(DramaWithFastTextTest, ADramaSessionSwitchesToTheLanguageSpoken)
{
    AppPreferences preferences;
    preferences.mode = AppMode::drama;
    // Stored before the start so that the session begins from English, which makes French a real
    // change.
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
    // The same line is given twice on purpose: the first hearing leaves the source alone, the
    // second switches it and locks the phase.
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(line, false));
    EXPECT_TRUE(model.maybeAutoDetectDramaSourceLanguage(line, false));
    EXPECT_EQ(model.currentSourceLanguage().translationIdentifier(), QStringLiteral("fr"));
    EXPECT_EQ(model.state().drama.phase, DramaAutoDetectionPhase::locked);
}
