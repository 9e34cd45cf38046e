/*
 * Runs the preparation of a language pair against a fake engine and a virtual clock. The host sets
 * a token and tells the driver, which schedules an action that asks the engine to prepare the
 * current pair. The outcome comes back through complete or fail with the token it was started for,
 * and the host decides whether it still counts. Because the action is scheduled, a test has to run
 * the scheduler before it looks at the engine's preparations.
 */
#include "translation/TranslationPreparationDriver.h"

#include "FakeTranslationEngine.h"
#include "VirtualScheduler.h"

#include "models/LocaleNames.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The view model's side of the token handshake: a report counts only for the
// current token, and then ends the preparation.
class FakePreparationHost {
public:
    std::optional<QUuid> token;
    bool isPreparing = false;
    std::optional<QString> errorLine;
    SupportedTranslationLanguage source = SupportedTranslationLanguage::english();
    SupportedTranslationLanguage target = SupportedTranslationLanguage::spanish();
    int accepted = 0;
    int ignored = 0;
    // Not owned. The fixture sets it after construction, because the driver's config needs this
    // host's bindings first.
    TranslationPreparationDriver* driver = nullptr;

    QString label() const { return source.displayName() + QStringLiteral(" -> ") + target.displayName(); }

    // The lambdas read the host's fields at the time of each call, so a test can change the
    // language or the token without new bindings. They capture this, so the host has to stay in
    // place while the driver uses them.
    TranslationPreparationBindings bindings()
    {
        TranslationPreparationBindings b;
        b.preparationToken = [this] { return token; };
        b.currentSourceLanguage = [this] { return source; };
        b.currentTargetLanguage = [this] { return target; };
        b.currentTranslationPairLabel = [this] { return label(); };
        b.complete = [this](const QUuid& t) { report(t, nullptr); };
        // Passing the parameter's address is enough, because report() copies the text before it
        // returns.
        b.fail = [this](const QUuid& t, const QString& error) { report(t, &error); };
        return b;
    }

    QUuid start()
    {
        isPreparing = true;
        // The token is set before the driver is told, since the driver reads it back through the
        // bindings.
        token = QUuid::createUuid();
        driver->tokenChanged();
        return *token;
    }

private:
    // A null error is a completion.
    void report(const QUuid& t, const QString* error)
    {
        if (!token || *token != t) {
            ++ignored;
            return;
        }
        ++accepted;
        // Cleared before tokenChanged() is called below, so the driver finds no token and does not
        // prepare the same pair again.
        token.reset();
        isPreparing = false;
        if (error)
            errorLine = *error;
        else
            errorLine.reset();
        driver->tokenChanged();
    }
};

class PreparationDriverTest : public VirtualTimeTest {
protected:
    PreparationDriverTest()
    {
        // The expected failure texts quote the pair label, which is made of display names, so the
        // language of the names has to be fixed.
        LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
        TranslationPreparationDriver::Config config;
        config.engine = &engine;
        config.scheduler = &scheduler;
        config.bindings = host.bindings();
        driver = std::make_unique<TranslationPreparationDriver>(std::move(config));
        host.driver = driver.get();
    }
    ~PreparationDriverTest() override { LocaleNames::setCurrent(nullptr); }

    // Members are destroyed in reverse order, so the driver goes before the host and the engine it
    // points to.
    FakeTranslationEngine engine;
    FakePreparationHost host;
    std::unique_ptr<TranslationPreparationDriver> driver;
};

} // namespace

TEST_F(PreparationDriverTest, NoTokenPreparesNothing)
{
    driver->tokenChanged();
    driver->pairChanged();
    // Moving the clock on shows that neither notification put off some work until later.
    scheduler.advance(std::chrono::minutes(20));
    EXPECT_TRUE(engine.preparations.empty());
}

TEST_F(PreparationDriverTest, SuccessEndsThePreparation)
{
    host.start();
    scheduler.runDue();
    ASSERT_EQ(engine.preparations.size(), 1u);
    EXPECT_EQ(engine.preparations[0].source, QStringLiteral("en"));
    EXPECT_EQ(engine.preparations[0].target, QStringLiteral("es"));
    FakeTranslationEngine::finish(engine.preparations[0], TranslationOutcome::success({}));
    EXPECT_FALSE(host.isPreparing);
    EXPECT_FALSE(host.errorLine);
    EXPECT_EQ(host.accepted, 1);
    scheduler.advance(std::chrono::minutes(20)); // no timeout after the report
    EXPECT_EQ(host.accepted + host.ignored, 1);
}

TEST_F(PreparationDriverTest, TokenNoLongerCurrentWhenTheActionStartsDoesNothing)
{
    host.start();
    host.token.reset(); // withdrawn before the action ran
    scheduler.runDue();
    EXPECT_TRUE(engine.preparations.empty());
}

TEST_F(PreparationDriverTest, OnlyTheSecondOfTwoTokensCounts)
{
    const QUuid first = host.start();
    scheduler.runDue();
    const QUuid second = host.start();
    scheduler.runDue();
    // The second preparation reaches the engine while the first is still unanswered, so a new
    // token does not wait for the old one.
    ASSERT_EQ(engine.preparations.size(), 2u);
    ASSERT_NE(first, second);

    // This failure carries the replaced token, so it is counted as ignored and its text does not
    // reach errorLine.
    FakeTranslationEngine::finish(engine.preparations[0],
                                  TranslationOutcome::failure(TranslationErrorKind::other, "first failed"));
    EXPECT_TRUE(host.isPreparing);
    EXPECT_EQ(host.ignored, 1);
    FakeTranslationEngine::finish(engine.preparations[1], TranslationOutcome::success({}));
    EXPECT_FALSE(host.isPreparing);
    EXPECT_FALSE(host.errorLine);
    EXPECT_EQ(host.accepted, 1);
}

// The installer may never answer (a daemon that hangs, a consent dialog left
// open); the view model's one watchdog ends that, with its one text. The
// driver adds no second time-out, and a report that comes after all is
// delivered once.
TEST_F(PreparationDriverTest, SilentPreparationIsLeftToTheOneWatchdog)
{
    host.start();
    scheduler.runDue();
    scheduler.advance(std::chrono::minutes(30));
    EXPECT_TRUE(host.isPreparing);
    EXPECT_FALSE(host.errorLine);

    FakeTranslationEngine::finish(engine.preparations[0], TranslationOutcome::success({}));
    EXPECT_FALSE(host.isPreparing);
    EXPECT_EQ(host.accepted, 1);
    EXPECT_EQ(host.ignored, 0);
}

TEST_F(PreparationDriverTest, FailuresBecomeTheirTexts)
{
    host.source = SupportedTranslationLanguage::french();
    host.target = SupportedTranslationLanguage::simplifiedChinese();
    const QString label = host.label();
    // The first two kinds get the driver's own text with the pair label, and the engine's x is
    // dropped. The kind other passes the engine's text on unchanged.
    const std::pair<TranslationOutcome, QString> cases[] = {
        {TranslationOutcome::failure(TranslationErrorKind::unsupportedLanguagePairing, "x"),
         "当前系统不支持 " + label + " 的本地翻译"},
        {TranslationOutcome::failure(TranslationErrorKind::notInstalled, "x"),
         "请先在系统里下载 " + label + " 的语言包，然后再使用本地翻译"},
        {TranslationOutcome::failure(TranslationErrorKind::other, "无法安装语言包：网络不可用"),
         "无法安装语言包：网络不可用"},
    };
    for (const auto& [outcome, text] : cases) {
        host.start();
        scheduler.runDue();
        // The previous round ended its preparation and start() made a new token, so the last entry
        // is the one just begun.
        FakeTranslationEngine::finish(engine.preparations.back(), outcome);
        EXPECT_EQ(host.errorLine, text);
    }
}

TEST_F(PreparationDriverTest, PairChangeWhileTokenIsSetPreparesTheNewPair)
{
    host.start();
    scheduler.runDue();
    // Only the pair changes; the token stays the same and the first preparation is still open when
    // the second one starts with fr.
    host.source = SupportedTranslationLanguage::french();
    driver->pairChanged();
    scheduler.runDue();
    ASSERT_EQ(engine.preparations.size(), 2u);
    EXPECT_EQ(engine.preparations[1].source, QStringLiteral("fr"));
}
