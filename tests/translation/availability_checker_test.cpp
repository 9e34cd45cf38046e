/*
 * Checks how the engine's status for a pair becomes the availability the checker reports. A fake
 * engine supplies the statuses, and QCoro::waitFor runs each asynchronous query to its result. The
 * checker has to ask the engine on every call, as the second test changes the engine under a
 * living checker.
 */
#include "translation/LocalTranslationAvailabilityChecker.h"

#include "FakeTranslationEngine.h"

#include <QCoroTask>

#include <gtest/gtest.h>

TEST(AvailabilityCheckerTest, EngineStatusesMapToAvailability)
{
    FakeTranslationEngine engine;
    engine.setStatus("fr", "zh", TranslationPairStatus::needsDownload);
    engine.setStatus("de", "zh", TranslationPairStatus::unsupported);
    const LocalTranslationAvailabilityChecker checker(engine);
    // The last two pairs were given no status above: en > es relies on the fake's default, and a
    // language paired with itself is unsupported.
    const std::tuple<const char*, const char*, LocalTranslationAvailabilityStatus> cases[] = {
        {"en", "es", LocalTranslationAvailabilityStatus::installed},
        {"fr", "zh", LocalTranslationAvailabilityStatus::needsDownload},
        {"de", "zh", LocalTranslationAvailabilityStatus::unsupported},
        {"en", "en", LocalTranslationAvailabilityStatus::unsupported},
    };
    for (const auto& [source, target, expected] : cases)
        EXPECT_EQ(QCoro::waitFor(checker.currentStatus(source, target)), expected) << source << ">" << target;
}

// Before the engine knows which pairs can be installed, an unsupported answer
// may be a pair that needs a download: it is no verdict yet.
TEST(AvailabilityCheckerTest, UnsupportedIsStillCheckingUntilInstallablePairsAreKnown)
{
    FakeTranslationEngine engine;
    engine.installablePairsKnown = false;
    engine.setStatus("fr", "zh", TranslationPairStatus::unsupported);
    const LocalTranslationAvailabilityChecker checker(engine);
    EXPECT_EQ(QCoro::waitFor(checker.currentStatus("fr", "zh")), LocalTranslationAvailabilityStatus::checking);
    EXPECT_EQ(QCoro::waitFor(checker.currentStatus("en", "es")), LocalTranslationAvailabilityStatus::installed);
    // A language paired with itself can never become a download, so this verdict does not wait.
    EXPECT_EQ(QCoro::waitFor(checker.currentStatus("en", "en")), LocalTranslationAvailabilityStatus::unsupported);
    // The same checker now turns its earlier "checking" into a final answer.
    engine.installablePairsKnown = true;
    EXPECT_EQ(QCoro::waitFor(checker.currentStatus("fr", "zh")), LocalTranslationAvailabilityStatus::unsupported);
}
