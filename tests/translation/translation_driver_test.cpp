/*
 * Sends translation requests from a fake view model through the driver to a fake engine and back.
 * When the host's pending request changes, the driver adopts it, schedules a run, checks whether
 * the pair is available and asks the engine to translate. The outcome returns through complete or
 * fail with the request's id, and an accepted report moves the queue on and notifies the driver
 * from inside that callback. Log lines and reports share one event list, so their order can be
 * checked. Tests have to run the scheduler before they expect a translation.
 */
#include "translation/TranslationDriver.h"

#include "FakeTranslationEngine.h"
#include "VirtualScheduler.h"

#include "models/LocaleNames.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Gives the id the form it has in the driver's log lines: upper case without braces.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The view model's side of one kind of request, as the translation queue
// keeps it: one pending request, the rest queued; a report counts only for
// the pending id, then the next queued request becomes pending.
class FakeHost {
public:
    std::optional<LocalTranslationRequest> pending;
    // Filled only while a request is pending, and advance() moves its front into the free slot, so
    // no request waits behind an empty one.
    std::deque<LocalTranslationRequest> queue;
    SupportedTranslationLanguage source = SupportedTranslationLanguage::english();
    SupportedTranslationLanguage target = SupportedTranslationLanguage::spanish();
    std::vector<QString> events; // log lines and reports, in order
    QStringList applied;         // texts of accepted completions
    QStringList failures;        // error descriptions of accepted failures
    // Counts reports whose id was not the pending one; they still appear in events.
    int ignored = 0;
    // Not owned. While it is null, changes are not announced, which one test uses to notify two
    // drivers by hand.
    TranslationDriver* driver = nullptr;

    QString label() const { return source.displayName() + QStringLiteral(" -> ") + target.displayName(); }

    TranslationDriverBindings bindings()
    {
        TranslationDriverBindings b;
        b.pendingRequest = [this] { return pending; };
        b.currentSourceLanguage = [this] { return source; };
        b.currentTargetLanguage = [this] { return target; };
        b.currentTranslationPairLabel = [this] { return label(); };
        b.complete = [this](const QUuid& id, const QString& text) {
            // Recorded before the id is checked, so late reports show up in the order they came.
            events.push_back(QStringLiteral("complete ") + idText(id) + QLatin1Char(' ') + text);
            if (!pending || pending->id != id) {
                ++ignored;
                return;
            }
            applied.append(text);
            // Runs inside the driver's own call to complete, so the driver hears of the next
            // request before that call returns.
            advance();
        };
        b.fail = [this](const QUuid& id, const QString& original, const QString& error) {
            events.push_back(QStringLiteral("fail ") + idText(id) + QLatin1Char(' ') + original);
            if (!pending || pending->id != id) {
                ++ignored;
                return;
            }
            failures.append(error);
            advance();
        };
        return b;
    }

    LocalTranslationRequest request(const QString& text)
    {
        LocalTranslationRequest r = LocalTranslationRequest::make(text);
        if (pending) {
            // The driver is not told, because the pending request has not changed; advance()
            // announces this one when its turn comes.
            queue.push_back(r);
        } else {
            pending = r;
            notify();
        }
        return r;
    }
    void clearPending()
    {
        pending.reset();
        queue.clear();
        notify();
    }
    void setPair(const SupportedTranslationLanguage& s, const SupportedTranslationLanguage& t)
    {
        source = s;
        target = t;
        // Called even when the pair is the same as before; finding out whether the label really
        // changed is left to the driver.
        if (driver)
            driver->pairLabelChanged();
    }

private:
    void advance()
    {
        // With an empty queue the slot stays empty, and the driver is still told, so it learns
        // that nothing is pending.
        pending.reset();
        if (!queue.empty()) {
            pending = queue.front();
            queue.pop_front();
        }
        notify();
    }
    void notify()
    {
        if (driver)
            driver->pendingRequestChanged();
    }
};

class TranslationDriverTest : public VirtualTimeTest {
protected:
    void SetUp() override { LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN"))); }
    void TearDown() override { LocaleNames::setCurrent(nullptr); }

    // The caller owns the driver. As a local of the test it is destroyed before the fixture's
    // engine and host, which it uses.
    std::unique_ptr<TranslationDriver> makeDriver(TranslationDriver::Kind kind = TranslationDriver::Kind::transcript)
    {
        TranslationDriver::Config config;
        config.kind = kind;
        config.engine = &engine;
        config.scheduler = &scheduler;
        config.bindings = host.bindings();
        config.log = [this](const QString& category, const QString& message) {
            EXPECT_EQ(category, QStringLiteral("translation-driver"));
            host.events.push_back(message);
        };
        auto driver = std::make_unique<TranslationDriver>(std::move(config));
        // The host notifies the driver made last; a second call to makeDriver() replaces the first
        // one here.
        host.driver = driver.get();
        return driver;
    }

    FakeTranslationEngine engine;
    FakeHost host;
};

} // namespace

TEST_F(TranslationDriverTest, AppearingWithNothingPendingRunsOnceWithoutCallback)
{
    auto driver = makeDriver();
    driver->appear();
    scheduler.runDue();
    // appear() leads to a run even when nothing is pending. That run finds no request, logs this
    // and ends without asking the engine.
    EXPECT_EQ(host.events, (std::vector<QString>{"appeared pending=nil", "translationTask fired without active request"}));
    EXPECT_TRUE(engine.translations.empty());
}

TEST_F(TranslationDriverTest, FirstRequestLogsEachStepAndCallsBackOnce)
{
    auto driver = makeDriver();
    driver->appear();
    scheduler.runDue();
    // Drops the two lines from appearing, so the list below starts with the request.
    host.events.clear();

    const auto r = host.request(QStringLiteral("The cat is black."));
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 1u);
    EXPECT_EQ(engine.translations[0].source, QStringLiteral("en"));
    EXPECT_EQ(engine.translations[0].target, QStringLiteral("es"));
    // No status was set for en to es and the fake engine reports the pair as installed, so the run
    // went on to translate.
    engine.translated(0, QStringLiteral("El gato es negro."));

    const QString id = idText(r.id);
    EXPECT_EQ(host.events, (std::vector<QString>{
                               "received request id=" + id + " text=The cat is black.",
                               "invalidating translation configuration for request id=" + id,
                               "translationTask started id=" + id,
                               "availability id=" + id + " status=installed",
                               "translate id=" + id + " text=The cat is black.",
                               "complete " + id + " El gato es negro.",
                               "pending request cleared", // the view model cleared it in the callback
                               "completed id=" + id + " target=El gato es negro.",
                           }));
    EXPECT_EQ(host.applied, QStringList{"El gato es negro."});
    EXPECT_FALSE(driver->activeRequest());
}

TEST_F(TranslationDriverTest, RequestPendingBeforeAppearanceIsCarriedOut)
{
    // No driver exists yet, so the host stores both requests without telling anyone, and appear()
    // has to find the first by itself.
    host.request(QStringLiteral("Already waiting"));
    host.request(QStringLiteral("Queued behind it"));
    auto driver = makeDriver();
    driver->appear();
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 1u);
    engine.translated(0, QStringLiteral("uno"));
    // Accepting the first report made the second request pending, but its run is only scheduled
    // and needs the scheduler once more.
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 2u);
    engine.translated(1, QStringLiteral("dos"));
    EXPECT_EQ(host.applied, (QStringList{"uno", "dos"}));
    EXPECT_FALSE(host.pending);
}

TEST_F(TranslationDriverTest, ClearedMidFlightStillReportsButStartsNothing)
{
    auto driver = makeDriver();
    driver->appear();
    // Requested right after appear() without letting the scheduler run in between; both together
    // still lead to just one translation.
    const auto r = host.request(QStringLiteral("Hello there"));
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 1u);

    host.events.clear();
    host.clearPending();
    EXPECT_FALSE(driver->activeRequest());
    // Clearing does not take back a translation that is already with the engine. Its result is
    // still reported, and the host turns it away because nothing is pending.
    engine.translated(0, QStringLiteral("Hola"));
    scheduler.runDue();
    EXPECT_EQ(host.events.front(), QStringLiteral("pending request cleared"));
    EXPECT_EQ(host.events.at(1), QStringLiteral("complete ") + idText(r.id) + QStringLiteral(" Hola"));
    EXPECT_EQ(host.ignored, 1);
    EXPECT_TRUE(host.applied.isEmpty());
    EXPECT_EQ(engine.translations.size(), 1u);
}

// A pause clears the pending request while its translation runs; the next
// request is adopted, and the old translation's late report arrives before
// the new run has begun. The new request must still be translated, or the
// queue behind it waits for the rest of the session.
TEST_F(TranslationDriverTest, LateReportOfOldRequestDoesNotStrandTheNewOne)
{
    auto driver = makeDriver();
    driver->appear();
    host.request(QStringLiteral("first sentence"));
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 1u);

    host.clearPending();
    const auto second = host.request(QStringLiteral("second sentence"));
    host.request(QStringLiteral("third sentence"));
    engine.translated(0, QStringLiteral("primera"));   // late, before the new run starts
    // The late report may end only the request it belongs to. The active request has another id by
    // now and must stay in place for the run that is already scheduled.
    ASSERT_TRUE(driver->activeRequest());
    EXPECT_EQ(driver->activeRequest()->id, second.id);

    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 2u);
    EXPECT_EQ(engine.translations[1].text, QStringLiteral("second sentence"));
    engine.translated(1, QStringLiteral("segunda"));
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 3u);
    engine.translated(2, QStringLiteral("tercera"));
    EXPECT_EQ(host.applied, (QStringList{"segunda", "tercera"}));
    // The one ignored report is the late one, which carried the id of the cleared request.
    EXPECT_EQ(host.ignored, 1);
}

TEST_F(TranslationDriverTest, StaleRunIsDroppedWithoutCallback)
{
    auto driver = makeDriver();
    driver->appear();
    const auto r = host.request(QStringLiteral("Gone before it ran"));
    host.pending.reset(); // taken away without the driver hearing of it
    host.events.clear();
    scheduler.runDue();
    // The driver had adopted the request, but the run compares it with what the host holds now and
    // drops it before any availability check, so this is the one line logged.
    EXPECT_EQ(host.events, std::vector<QString>{"translationTask ignored stale request id=" + idText(r.id)});
    EXPECT_TRUE(engine.translations.empty());
    EXPECT_FALSE(driver->activeRequest());
}

TEST_F(TranslationDriverTest, PairChangeRunsThePendingRequestAgainForTheNewPair)
{
    auto driver = makeDriver();
    driver->appear();
    host.request(QStringLiteral("Le chat"));
    scheduler.runDue();
    // The first translation is still unanswered here, and the same request goes to the engine a
    // second time with the new source.
    host.setPair(SupportedTranslationLanguage::french(), SupportedTranslationLanguage::spanish());
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 2u);
    EXPECT_EQ(engine.translations[1].source, QStringLiteral("fr"));

    engine.translated(1, QStringLiteral("El gato"));
    // Both translations belong to the same request. The newer answer was accepted and freed the
    // slot, so the older one finds nothing pending.
    engine.translated(0, QStringLiteral("The cat?"));
    EXPECT_EQ(host.applied, QStringList{"El gato"});
    EXPECT_EQ(host.ignored, 1);

    // The same label again is no change.
    host.setPair(SupportedTranslationLanguage::french(), SupportedTranslationLanguage::spanish());
    scheduler.runDue();
    EXPECT_EQ(engine.translations.size(), 2u);
}

TEST_F(TranslationDriverTest, AvailabilityAndErrorsBecomeFailureTexts)
{
    auto driver = makeDriver();
    driver->appear();
    host.setPair(SupportedTranslationLanguage::french(), SupportedTranslationLanguage::simplifiedChinese());
    scheduler.runDue();
    const QString label = host.label();
    // The expected texts quote this label, so a wrong one stops the test here instead of failing
    // the comparison at the end.
    ASSERT_EQ(label, QStringLiteral("法语 -> 中文（简体）"));

    engine.setStatus("fr", "zh", TranslationPairStatus::needsDownload);
    host.request(QStringLiteral("Bonjour"));
    scheduler.runDue();
    engine.setStatus("fr", "zh", TranslationPairStatus::unsupported);
    host.request(QStringLiteral("Salut"));
    scheduler.runDue();
    // Both statuses end a request at the availability check, before its text reaches the engine.
    EXPECT_TRUE(engine.translations.empty());

    // The pair now passes the availability check, so the failures below come from the translation
    // itself.
    engine.setStatus("fr", "zh", TranslationPairStatus::installed);
    const std::pair<TranslationErrorKind, QString> errors[] = {
        {TranslationErrorKind::notInstalled, "x"},
        {TranslationErrorKind::unsupportedLanguagePairing, "x"},
        {TranslationErrorKind::unsupportedSourceLanguage, "x"},
        {TranslationErrorKind::unsupportedTargetLanguage, "x"},
        {TranslationErrorKind::other, "本地翻译进程意外退出"},
    };
    for (const auto& [kind, description] : errors) {
        host.request(QStringLiteral("Encore"));
        scheduler.runDue();
        // The failure before this one freed the slot, so the new request became pending at once
        // and the last entry is its translation.
        FakeTranslationEngine::finish(engine.translations.back(), TranslationOutcome::failure(kind, description));
    }
    const QString download = "请先在系统里下载 " + label + " 的语言包，然后再使用本地翻译";
    const QString unsupported = "当前系统不支持 " + label + " 的本地翻译";
    // The first two texts come from the availability check, the other five from the engine's
    // errors. The three unsupported kinds share one text, the description x is dropped, and the
    // kind other passes its description on.
    EXPECT_EQ(host.failures, (QStringList{download, unsupported, download, unsupported, unsupported, unsupported,
                                          "本地翻译进程意外退出"}));
    EXPECT_TRUE(host.failures.first().contains(QStringLiteral("语言包")));
}

TEST_F(TranslationDriverTest, LogLinesCutLongTextsButCallbacksCarryThemWhole)
{
    // Characters as people count them: an emoji is two UTF-16 units, a letter
    // with a combining accent is two code points.
    const QString emoji = QStringLiteral("\U0001F44D");
    const QString accented = QStringLiteral("e\u0301");
    for (const QString& unit : {QStringLiteral("a"), emoji, accented}) {
        auto driver = makeDriver();
        // The new host is assigned into the same member, so the bindings that captured its address
        // go on working. The assignment also resets the driver pointer, which is why the next line
        // sets it again.
        host = FakeHost{};
        host.driver = driver.get();
        // Emptied so that the size check and index 0 refer to this round alone.
        engine.translations.clear();
        driver->appear();
        // 200 characters are 200 UTF-16 units for the plain letter and 400 for the emoji or the
        // accented letter. A cut after 160 units would leave just 80 of the longer ones, so the
        // cut has to count whole characters.
        const QString text = unit.repeated(200);
        // Made of another character than the request in each round, so a line that shows the wrong
        // one of the two texts fails.
        const QString translated = (unit == emoji ? accented : emoji).repeated(200);
        const auto r = host.request(text);
        scheduler.runDue();
        ASSERT_EQ(engine.translations.size(), 1u);
        EXPECT_EQ(engine.translations.at(0).text, text);
        engine.translated(0, translated);
        EXPECT_EQ(host.applied, QStringList{translated});
        const QString id = idText(r.id);
        int cut = 0;
        for (const QString& line : host.events) {
            if (line.startsWith(QStringLiteral("received")) || line.startsWith(QStringLiteral("translate id="))) {
                // The label directly before the 160 characters fixes the cut from both sides: a
                // longer or a shorter text would not match.
                EXPECT_TRUE(line.endsWith(QStringLiteral(" text=") + unit.repeated(160))) << line.toStdString();
                ++cut;
            }
            if (line.startsWith(QStringLiteral("completed"))) {
                // The size divided by 200 is the number of units per character, here 400 / 200 =
                // 2, so 2 * 160 = 320 units are expected to remain.
                EXPECT_EQ(line, "completed id=" + id + " target=" + translated.left(translated.size() / 200 * 160));
                ++cut;
            }
        }
        // One line each for received, translate and completed. Without this count the loop would
        // pass even if no line had matched.
        EXPECT_EQ(cut, 3);
    }
}

TEST_F(TranslationDriverTest, AnswerDriverBehavesAlikeWithoutLogging)
{
    auto driver = makeDriver(TranslationDriver::Kind::answer);
    driver->appear();
    const auto r = host.request(QStringLiteral("An answer"));
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 1u);
    EXPECT_EQ(engine.translations[0].channel, TranslationChannel::answer) << "its own lane, never behind the transcript";
    engine.translated(0, QStringLiteral("Una respuesta"));
    // The request goes through and is applied as for a transcript, but the list holds only the
    // host's own entry, because this kind writes no log lines.
    EXPECT_EQ(host.events, std::vector<QString>{"complete " + idText(r.id) + " Una respuesta"});
    EXPECT_EQ(host.applied, QStringList{"Una respuesta"});
}

TEST_F(TranslationDriverTest, TwoDriversOnOneRequestApplyOnlyTheFirstReport)
{
    auto first = makeDriver();
    auto second = makeDriver();
    first->appear();
    second->appear();
    // makeDriver() left the second driver here. With null the host tells neither, and the test
    // notifies both itself, so that each adopts the same request.
    host.driver = nullptr;
    host.request(QStringLiteral("Shared"));
    first->pendingRequestChanged();
    second->pendingRequestChanged();
    scheduler.runDue();
    ASSERT_EQ(engine.translations.size(), 2u);
    // The later of the two translations answers first. Both reports carry the same id, so
    // accepting this one empties the slot and the other is ignored.
    engine.translated(1, QStringLiteral("uno"));
    engine.translated(0, QStringLiteral("otro"));
    EXPECT_EQ(host.applied, QStringList{"uno"});
    EXPECT_EQ(host.ignored, 1);
}
