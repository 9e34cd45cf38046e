// Runs the real Apertium pairs installed by scripts/install-deps.
#include "translation/ApertiumTranslationEngine.h"

#include "diagnostics/RuntimeDebugLogger.h"

#include "translation/SupportedLanguageCatalogLoader.h"
#include "translation/TranslationDriver.h"

#include "FakePackInstaller.h"
#include "FakeSpeechLocaleSource.h"
#include "TestPatience.h"
#include "VirtualScheduler.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <future>
#include <limits>

namespace {

// Only a hang ends these waits. The engine answers every request itself, late
// on a busy machine (a cold chain loads its dictionaries first, a pivot
// starts two), and fails one whose chain has stopped moving.
constexpr int kHangMs = 150'000;

class ApertiumEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ApertiumTranslationEngine::Config config;
        config.installer = installer = new FakePackInstaller;
        // apt's real answer, kept: a second apt run under load can time out
        // where the engine's did not, or the other way round.
        config.listPackages = [](std::chrono::milliseconds timeLimit, const CancelToken& closing) {
            aptPackages = ApertiumTranslationEngine::aptPackageNames(timeLimit, closing).value_or(QStringList());
            return aptPackages;
        };
        engine = new ApertiumTranslationEngine(config);
        (void)engine->supportedLanguages(); // waits for apt's list
    }
    static void TearDownTestSuite()
    {
        delete engine;
        delete installer;
    }

    TranslationOutcome run(const QString& source, const QString& target, const QString& text)
    {
        std::optional<TranslationOutcome> result;
        QObject receiver;
        engine->translate(source, target, text, &receiver, [&](const TranslationOutcome& o) { result = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kHangMs));
        return result.value_or(TranslationOutcome::failure(TranslationErrorKind::other, "no answer"));
    }

    static inline ApertiumTranslationEngine* engine = nullptr;
    static inline FakePackInstaller* installer = nullptr;
    static inline QStringList aptPackages;
};

} // namespace

TEST_F(ApertiumEngineTest, TranslatesFixedSentencesIntoSpanish)
{
    const TranslationOutcome english = run("en", "es", "The cat is black.");
    ASSERT_TRUE(english.isSuccess()) << english.error().description.toStdString();
    EXPECT_EQ(english.text(), QStringLiteral("El gato es negro."));

    const TranslationOutcome french = run("fr", "es", QStringLiteral("Le chat est noir."));
    ASSERT_TRUE(french.isSuccess());
    EXPECT_EQ(french.text(), QStringLiteral("El gato es negro."));

    const TranslationOutcome special = run("en", "es", "I have [two] dogs.");
    ASSERT_TRUE(special.isSuccess());
    EXPECT_EQ(special.text(), QStringLiteral("Tengo [dos] perros."));
}

TEST_F(ApertiumEngineTest, WarmPipelineIsReusedAndRestartedWhenItDies)
{
    ASSERT_TRUE(run("en", "es", "Good morning.").isSuccess());
    const auto pids = engine->pipelineProcessIds("en", "es");
    ASSERT_FALSE(pids.empty());

    // Reused: the same processes answer (how fast a warm one does is BM_WarmSentence's).
    const TranslationOutcome warm = run("en", "es", "The house is big.");
    ASSERT_TRUE(warm.isSuccess());
    EXPECT_EQ(warm.text(), QStringLiteral("La casa es grande."));
    EXPECT_EQ(engine->pipelineProcessIds("en", "es"), pids);

    ::kill(pid_t(pids[pids.size() / 2]), SIGKILL);
    const TranslationOutcome afterDeath = run("en", "es", "The cat is black.");
    ASSERT_TRUE(afterDeath.isSuccess()) << afterDeath.error().description.toStdString();
    EXPECT_EQ(afterDeath.text(), QStringLiteral("El gato es negro."));
    EXPECT_NE(engine->pipelineProcessIds("en", "es"), pids);
}

TEST_F(ApertiumEngineTest, PivotsThroughOneInstalledLanguageAndSaysSo)
{
    EXPECT_EQ(engine->status("fr", "en"), TranslationPairStatus::installed);
    const TranslationOutcome outcome = run("fr", "en", QStringLiteral("Le chat est noir."));
    ASSERT_TRUE(outcome.isSuccess()) << outcome.error().description.toStdString();
    EXPECT_EQ(outcome.text(), QStringLiteral("The cat is black."));

    // French -> Catalan -> English: the first intermediate by identifier.
    RuntimeDebugLogger& logger = RuntimeDebugLogger::shared();
    ASSERT_TRUE(logger.drain(std::chrono::milliseconds(kTestPatienceMs)));
    QFile file(logger.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("[translation-engine] pivot source=fr target=en via=ca"))) << log.toStdString();
}

TEST_F(ApertiumEngineTest, StatusesOfUnknownAndUninstalledPairs)
{
    EXPECT_EQ(engine->status("en", "es"), TranslationPairStatus::installed);
    EXPECT_EQ(engine->status("de", "es"), TranslationPairStatus::unsupported);
    EXPECT_EQ(engine->status("zh", "en"), TranslationPairStatus::unsupported);
    EXPECT_EQ(engine->status("en", "zh"), TranslationPairStatus::unsupported);
    const TranslationOutcome chinese = run("zh", "en", "x");
    ASSERT_FALSE(chinese.isSuccess());
    EXPECT_EQ(chinese.error().kind, TranslationErrorKind::unsupportedSourceLanguage);

    // Debian has apertium-es-pt; install-deps does not install it. Without
    // apt's package lists, or when apt did not answer in time, nothing is
    // known to be installable.
    if (!aptPackages.contains(QStringLiteral("apertium-es-pt")))
        GTEST_SKIP() << "apt listed no apertium-es-pt";
    // The language list waits for the engine's own (low-priority) apt answer; a status does not.
    EXPECT_TRUE(engine->supportedLanguages().contains("pt"));
    EXPECT_EQ(engine->status("es", "pt"), TranslationPairStatus::needsDownload);
    const TranslationOutcome uninstalled = run("es", "pt", "Hola.");
    ASSERT_FALSE(uninstalled.isSuccess());
    EXPECT_EQ(uninstalled.error().kind, TranslationErrorKind::notInstalled);
}

TEST_F(ApertiumEngineTest, PreparationGoesThroughTheInstaller)
{
    auto prepare = [&](const QString& source, const QString& target) {
        std::optional<TranslationOutcome> result;
        QObject receiver;
        engine->prepare(source, target, &receiver, [&](const TranslationOutcome& o) { result = o; });
        EXPECT_FALSE(result.has_value()) << "reported from inside prepare()";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kHangMs));
        return result.value_or(TranslationOutcome::failure(TranslationErrorKind::other, "no answer"));
    };
    if (engine->status("es", "pt") != TranslationPairStatus::needsDownload)
        GTEST_SKIP() << "apt has no package lists";
    installer->requests.clear();
    EXPECT_TRUE(prepare("en", "es").isSuccess());
    EXPECT_TRUE(installer->requests.isEmpty());

    EXPECT_EQ(prepare("zh", "en").error().kind, TranslationErrorKind::unsupportedLanguagePairing);

    installer->behaviour = FakePackInstaller::Behaviour::fail;
    const TranslationOutcome failed = prepare("es", "pt");
    EXPECT_EQ(installer->requests, QList<QStringList>{QStringList{"apertium-es-pt"}});
    EXPECT_EQ(failed.error().kind, TranslationErrorKind::other);
    EXPECT_EQ(failed.error().description, installer->failureMessage);

    // The fake installs nothing, so the direction is still missing afterwards.
    installer->behaviour = FakePackInstaller::Behaviour::succeed;
    EXPECT_EQ(prepare("es", "pt").error().kind, TranslationErrorKind::notInstalled);
}

TEST_F(ApertiumEngineTest, DriverTranslatesThroughTheRealEngine)
{
    VirtualScheduler scheduler;
    std::optional<LocalTranslationRequest> pending = LocalTranslationRequest::make(QStringLiteral("Le chat est noir."));
    QStringList completed;
    TranslationDriver::Config config;
    config.engine = engine;
    config.scheduler = &scheduler;
    config.log = [](const QString&, const QString&) {};
    config.bindings.pendingRequest = [&] { return pending; };
    config.bindings.currentSourceLanguage = [] { return SupportedTranslationLanguage::french(); };
    config.bindings.currentTargetLanguage = [] { return SupportedTranslationLanguage::spanish(); };
    config.bindings.currentTranslationPairLabel = [] { return QStringLiteral("French -> Spanish"); };
    config.bindings.complete = [&](const QUuid& id, const QString& text) {
        if (pending && pending->id == id) {
            completed.append(text);
            pending.reset();
        }
    };
    config.bindings.fail = [](const QUuid&, const QString&, const QString& error) { ADD_FAILURE() << error.toStdString(); };
    TranslationDriver driver(config);
    driver.appear();
    scheduler.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completed.isEmpty(); }, kHangMs));
    EXPECT_EQ(completed, QStringList{QStringLiteral("El gato es negro.")});
}

TEST_F(ApertiumEngineTest, CatalogReflectsTheInstalledPairs)
{
    // This machine's recogniser knows English only.
    FakeSpeechLocaleSource speech({"en-US"});
    const SupportedLanguageCatalog catalog = QCoro::waitFor(SupportedLanguageCatalogLoader::load(*engine, speech));
    ASSERT_EQ(catalog.sourceLanguages().size(), 1);
    const SupportedTranslationLanguage english = catalog.sourceLanguages().first();
    EXPECT_EQ(english.translationIdentifier(), QStringLiteral("en"));
    for (const char* target : {"es", "ca", "fr"})
        EXPECT_TRUE(catalog.supportsTranslation(english, SupportedTranslationLanguage(target))) << target;
    EXPECT_FALSE(catalog.supportsTranslation(english, SupportedTranslationLanguage("zh")));
}

namespace {

TranslationOutcome translateWith(ApertiumTranslationEngine& engine, const QString& source, const QString& target,
                                 const QString& text, TranslationChannel channel = TranslationChannel::transcript)
{
    std::optional<TranslationOutcome> result;
    QObject receiver;
    engine.translate(source, target, text, &receiver, [&](const TranslationOutcome& o) { result = o; }, channel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kHangMs));
    return result.value_or(TranslationOutcome::failure(TranslationErrorKind::other, "no answer"));
}

bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// An engine whose apt answers `packages` only once `answer` is set.
ApertiumTranslationEngine::Config aptHeldUntil(std::shared_future<void> answer, QStringList packages)
{
    ApertiumTranslationEngine::Config config;
    config.listPackages = [answer, packages](auto, auto&) {
        answer.wait();
        return packages;
    };
    return config;
}

} // namespace

// apt may take seconds: statuses are answered at once from what is known, and
// the list's arrival is announced.
TEST(ApertiumEngineStatusTest, StatusesAnswerAtOnceWhileAptIsSlow)
{
    std::promise<void> aptAnswers;
    ApertiumTranslationEngine engine(
        aptHeldUntil(aptAnswers.get_future().share(), {"apertium-eng-spa", "apertium-es-pt"}));
    QObject receiver;
    int announced = 0;
    engine.onStatusesChanged(&receiver, [&] { ++announced; });

    // apt answers only once aptAnswers is set below, so a status that waited for
    // it would never come; reading the mode folders can take seconds under the
    // sanitizers on a busy machine (5 s was once too short).
    auto asked = std::async(std::launch::async, [&] { return engine.status("en", "es"); });
    const bool answered = asked.wait_for(std::chrono::milliseconds(kHangMs)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "status() waited for apt";
    if (answered) {
        EXPECT_EQ(asked.get(), TranslationPairStatus::installed);
    }
    EXPECT_EQ(engine.status("es", "pt"), TranslationPairStatus::unsupported) << "not known to be installable yet";
    EXPECT_FALSE(engine.knowsInstallablePairs());
    EXPECT_EQ(announced, 0);

    aptAnswers.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced == 1; }, kHangMs));
    EXPECT_EQ(engine.status("es", "pt"), TranslationPairStatus::needsDownload);
    EXPECT_TRUE(engine.knowsInstallablePairs());
}

// Loading the languages is mostly a wait for apt: it must not hold the global
// pool's only thread (a single-core machine's) from the speech audit and the
// permission checks that share it.
TEST(ApertiumEngineStatusTest, LoadingTheLanguagesLeavesTheGlobalPoolFree)
{
    std::promise<void> aptAnswers;
    ApertiumTranslationEngine engine(aptHeldUntil(aptAnswers.get_future().share(), {"apertium-eng-spa"}));
    FakeSpeechLocaleSource speech({"en-US"});
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);

    QCoro::Task<SupportedLanguageCatalog> loading = SupportedLanguageCatalogLoader::load(engine, speech);
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    pool->start([&ran] { ran.set_value(); });
    const bool free = done.wait_for(std::chrono::milliseconds(kHangMs)) == std::future_status::ready;
    aptAnswers.set_value();
    const SupportedLanguageCatalog catalog = QCoro::waitFor(std::move(loading));
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(free) << "the global pool waited for apt";
    EXPECT_FALSE(catalog.sourceLanguages().isEmpty());
}

// An apt that outlives its time limit has not answered: nothing it would
// offer is taken as unsupported for good. It is asked again, later and with
// twice the time, until it answers.
TEST(ApertiumEngineStatusTest, AptOutlivingItsTimeIsAskedAgainWithMoreTime)
{
    auto clock = std::make_shared<VirtualScheduler>();
    VirtualScheduler& scheduler = *clock;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> limits;
    ApertiumTranslationEngine::Config config;
    config.listPackages = [&](std::chrono::milliseconds limit, auto&) -> std::optional<QStringList> {
        std::lock_guard lock(mutex);
        limits.push_back(limit);
        if (limits.size() < 3)
            return std::nullopt;
        return QStringList{"apertium-eng-spa", "apertium-es-pt"};
    };
    config.scheduler = clock;
    config.listTimeLimit = std::chrono::seconds(1);
    config.listRetryDelay = std::chrono::seconds(10);
    ApertiumTranslationEngine engine(config);
    QObject receiver;
    int announced = 0;
    engine.onStatusesChanged(&receiver, [&] { ++announced; });

    // The first attempt's end is all a caller of the languages waits for.
    EXPECT_TRUE(engine.supportedLanguages().contains(QStringLiteral("es")));
    EXPECT_FALSE(engine.knowsInstallablePairs());
    EXPECT_EQ(engine.status("es", "pt"), TranslationPairStatus::unsupported) << "not known to be installable yet";

    ASSERT_TRUE(QTest::qWaitFor([&] {
        scheduler.advance(std::chrono::seconds(5));
        return announced == 1;
    }, kHangMs));
    EXPECT_TRUE(engine.knowsInstallablePairs());
    EXPECT_EQ(engine.status("es", "pt"), TranslationPairStatus::needsDownload);
    std::lock_guard lock(mutex);
    EXPECT_EQ(limits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2),
                                                              std::chrono::seconds(4)}));
}

// A direction idle for a while gives its processes back and starts again on
// demand; no more than a few stay warm.
TEST(ApertiumEngineLaneTest, IdleAndSurplusPipelinesAreStoppedAndStartAgainOnDemand)
{
    auto clock = std::make_shared<VirtualScheduler>();
    VirtualScheduler& scheduler = *clock;
    ApertiumTranslationEngine::Config config;
    config.listPackages = [](auto, auto&) { return QStringList{}; };
    config.scheduler = clock;
    config.idleTimeout = std::chrono::minutes(1);
    config.maxWarmLanes = 2;
    ApertiumTranslationEngine engine(config);

    ASSERT_TRUE(translateWith(engine, "en", "es", "Good morning.").isSuccess());
    const auto pids = engine.pipelineProcessIds("en", "es");
    ASSERT_FALSE(pids.empty());
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(engine.pipelineProcessIds("en", "es"), pids) << "still warm";
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(engine.pipelineProcessIds("en", "es").empty());
    for (qint64 pid : pids)
        EXPECT_FALSE(processExists(pid)) << pid;

    const TranslationOutcome again = translateWith(engine, "en", "es", "The cat is black.");
    ASSERT_TRUE(again.isSuccess()) << again.error().description.toStdString();
    EXPECT_EQ(again.text(), QStringLiteral("El gato es negro."));

    // A third warm direction stops the one used longest ago.
    ASSERT_TRUE(translateWith(engine, "es", "en", "Hola.").isSuccess());
    ASSERT_TRUE(translateWith(engine, "fr", "es", QStringLiteral("Bonjour.")).isSuccess());
    EXPECT_TRUE(engine.pipelineProcessIds("en", "es").empty());
    EXPECT_FALSE(engine.pipelineProcessIds("es", "en").empty());
    EXPECT_FALSE(engine.pipelineProcessIds("fr", "es").empty());
}

// A direction warmed before it is needed answers its first sentence on the
// processes started for it, and one that cannot start reports the first
// translation's failure as it did without a warm-up.
TEST(ApertiumEngineLaneTest, AWarmedDirectionTranslatesOnTheProcessesStartedForIt)
{
    ApertiumTranslationEngine::Config config;
    config.listPackages = [](auto, auto&) { return QStringList{}; };
    ApertiumTranslationEngine engine(config);
    engine.warmUp("en", "es");
    // Waits for the lane's worker, which warms it first.
    const auto pids = engine.pipelineProcessIds("en", "es");
    ASSERT_FALSE(pids.empty()) << "nothing started before the first sentence";
    EXPECT_TRUE(engine.pipelineProcessIds("en", "es", TranslationChannel::answer).empty());
    const TranslationOutcome first = translateWith(engine, "en", "es", "The cat is black.");
    ASSERT_TRUE(first.isSuccess()) << first.error().description.toStdString();
    EXPECT_EQ(first.text(), QStringLiteral("El gato es negro."));
    EXPECT_EQ(engine.pipelineProcessIds("en", "es"), pids);
    engine.warmUp("en", "es"); // warm already: left as it is
    EXPECT_EQ(engine.pipelineProcessIds("en", "es"), pids);

    // A stage that cannot start, and a pair without a route.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("modes")) && QDir(folder.path()).mkpath(QStringLiteral("dpkg")));
    QFile mode(folder.filePath(QStringLiteral("modes/eng-spa.mode")));
    ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("/nonexistent/lt-proc x.bin\n");
    mode.close();
    ApertiumTranslationEngine::Config broken;
    broken.modeDirectories = {folder.filePath(QStringLiteral("modes"))};
    broken.dpkgInfoDirectory = folder.filePath(QStringLiteral("dpkg"));
    broken.listPackages = [](auto, auto&) { return QStringList{}; };
    const auto failures = [&](bool warmed) {
        ApertiumTranslationEngine fresh(broken);
        if (warmed) {
            fresh.warmUp("en", "es");
            fresh.warmUp("en", "xx");
            EXPECT_TRUE(fresh.pipelineProcessIds("en", "es").empty());
        }
        std::vector<QString> said;
        for (const char* target : {"es", "xx"}) {
            const TranslationOutcome outcome = translateWith(fresh, "en", target, "The cat is black.");
            EXPECT_FALSE(outcome.isSuccess()) << target;
            said.push_back(outcome.isSuccess() ? outcome.text() : outcome.error().description);
        }
        return said;
    };
    const std::vector<QString> cold = failures(false);
    EXPECT_EQ(failures(true), cold);
}

// A lane in steady use is never idle long enough to be stopped; one whose
// processes have grown is renewed once nothing waits for it, and is warm again.
TEST(ApertiumEngineLaneTest, AGrownPipelineIsRenewedAtAQuietMoment)
{
    ApertiumTranslationEngine::Config config;
    config.listPackages = [](auto, auto&) { return QStringList{}; };
    config.growthCheckInterval = 2;
    config.restartAfterGrowthBytes = std::numeric_limits<qint64>::min(); // any size counts as grown
    ApertiumTranslationEngine engine(config);

    ASSERT_TRUE(translateWith(engine, "en", "es", "Good morning.").isSuccess());
    const auto pids = engine.pipelineProcessIds("en", "es");
    ASSERT_FALSE(pids.empty());
    const TranslationOutcome checked = translateWith(engine, "en", "es", "The cat is black.");
    ASSERT_TRUE(checked.isSuccess()) << checked.error().description.toStdString();
    EXPECT_EQ(checked.text(), QStringLiteral("El gato es negro."));
    const auto renewed = engine.pipelineProcessIds("en", "es");
    EXPECT_FALSE(renewed.empty()) << "warm again";
    EXPECT_NE(renewed, pids);
    for (qint64 pid : pids)
        EXPECT_FALSE(processExists(pid)) << pid;
    const TranslationOutcome after = translateWith(engine, "en", "es", "The house is big.");
    ASSERT_TRUE(after.isSuccess()) << after.error().description.toStdString();
    EXPECT_EQ(after.text(), QStringLiteral("La casa es grande."));

    // Below the limit the same processes go on.
    config.restartAfterGrowthBytes = std::numeric_limits<qint64>::max();
    ApertiumTranslationEngine steady(config);
    ASSERT_TRUE(translateWith(steady, "en", "es", "Good morning.").isSuccess());
    const auto steadyPids = steady.pipelineProcessIds("en", "es");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(translateWith(steady, "en", "es", "The cat is black.").isSuccess());
    EXPECT_EQ(steady.pipelineProcessIds("en", "es"), steadyPids);
}

// Each direction and channel has its own worker: a long transcript does not
// hold up a short answer.
TEST(ApertiumEngineLaneTest, TheAnswerChannelDoesNotWaitBehindALongTranscript)
{
    ApertiumTranslationEngine::Config config;
    config.listPackages = [](auto, auto&) { return QStringList{}; };
    ApertiumTranslationEngine engine(config);
    ASSERT_TRUE(translateWith(engine, "en", "es", "Hello.", TranslationChannel::transcript).isSuccess());
    ASSERT_TRUE(translateWith(engine, "en", "es", "Hello.", TranslationChannel::answer).isSuccess());

    QStringList order;
    QObject receiver;
    QString longText;
    for (int i = 0; i < 4000; ++i)
        longText += QStringLiteral("The house is big and the cat is black. ");
    engine.translate("en", "es", longText, &receiver,
                     [&](const TranslationOutcome& o) { order << (o.isSuccess() ? "long" : "long failed"); });
    engine.translate("en", "es", "The cat is black.", &receiver,
                     [&](const TranslationOutcome& o) { order << (o.isSuccess() ? "short" : "short failed"); },
                     TranslationChannel::answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, kHangMs));
    EXPECT_EQ(order, (QStringList{"short", "long"}));
}

// A catalog load in flight holds the engine past the view model and the
// scheduler's other owners: a translation finishing after they went reaches
// no receiver that is gone and no scheduler that is gone (it crashed), and
// the engine still serves and goes cleanly. One destroyed with a translation
// in flight waits for it and reports nothing.
TEST(ApertiumEngineLifetimeTest, ATranslationFinishingAfterItsOwnersWentReachesNothingThatIsGone)
{
    struct Case {
        const char* name;
        bool receiverStays;
        bool engineGoesInFlight;
    };
    for (const Case& c : {Case{"receiver stays", true, false}, Case{"receiver gone", false, false},
                          Case{"engine destroyed in flight", true, true}}) {
        SCOPED_TRACE(c.name);
        auto scheduler = std::make_shared<VirtualScheduler>();
        ApertiumTranslationEngine::Config config;
        config.listPackages = [](auto, auto&) { return QStringList{}; };
        config.scheduler = scheduler;
        auto engine = std::make_unique<ApertiumTranslationEngine>(config);
        ASSERT_TRUE(translateWith(*engine, "en", "es", "Good morning.").isSuccess()) << "warm";

        auto receiver = std::make_unique<QObject>();
        int calls = 0;
        std::optional<TranslationOutcome> result;
        engine->translate("en", "es", "The cat is black.", receiver.get(), [&](const TranslationOutcome& o) {
            ++calls;
            result = o;
        });
        // The result comes back through the event loop, so whatever goes now
        // goes before it arrives.
        scheduler.reset();
        if (!c.receiverStays)
            receiver.reset();
        if (c.engineGoesInFlight) {
            engine.reset(); // waits for the lane's worker
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 0);
            continue;
        }
        if (c.receiverStays) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, kHangMs));
            ASSERT_TRUE(result->isSuccess()) << result->error().description.toStdString();
            EXPECT_EQ(result->text(), QStringLiteral("El gato es negro."));
        }
        // The lane answers in order: this one comes back after the late one.
        EXPECT_TRUE(translateWith(*engine, "en", "es", "Hello.").isSuccess()) << "still serves";
        engine.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, c.receiverStays ? 1 : 0);
    }
}
