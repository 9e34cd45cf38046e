/*
 * Drives an AppViewModel through its refreshes of translation availability and permissions, its
 * drama detection text, its restore of preparation state and its language-pack preparation, and
 * checks the state each one leaves. A test usually starts from startSettled, asks for a refresh,
 * lets the queued work run with runLaterTurns or settleRefreshes, and then reads the model.
 * Answers are given by hand through the fixture's checker, speech and catalogLoader, so a test can
 * look at the model between a request and its answer, or deliver answers out of order. The tables
 * run through parameterized suites built on the same base, and the preparation tests move time
 * themselves through the scheduler.
 */
#include "ViewModelTest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;

class RefreshTest : public ViewModelTest {
protected:
    // Started, with the start-up refreshes settled: everything granted, fr -> zh installed.
    AppViewModel& startSettled(const AppPreferences& preferences = {})
    {
        // The preferences must be stored before start(), which is not handed them and so leaves
        // the model to find them in storage.
        storePreferences(preferences);
        AppViewModel& model = start();
        // Answers what starting the model asked for, so that checks.back() and audits.back() later
        // mean the request a test made itself. The catalog load is not answered here: tests that
        // need a catalog resolve loads.front() on their own.
        settleRefreshes(grantedAudit(), Status::installed);
        return model;
    }
    // Drama mode whose detected source language makes the current pair.
    void detectDramaSource(AppViewModel& model, const SupportedTranslationLanguage& language)
    {
        // Only the mode and the way the source is chosen change here. The target stays as stored,
        // which is why detecting Chinese against the default target gives an equal pair.
        model.updatePreferences([](AppPreferences& p) {
            p.mode = AppMode::drama;
            p.dramaSourceLanguageMode = DramaSourceLanguageMode::automatic;
        });
        model.setDramaAutoDetectedSourceLanguage(language);
    }
};

// --- Translation availability ---

TEST_F(RefreshTest, AnEqualPairIsUnsupportedWithoutAQuery)
{
    AppViewModel& model = startSettled();
    detectDramaSource(model, SupportedTranslationLanguage::simplifiedChinese()); // zh -> zh
    // Counted after the setup, whose own checks land in the same list. The comparison at the end
    // covers both refreshes below.
    const size_t checks = checker->checks.size();

    // The arguments are the show-sheet and auto-prepare flags, in the order CheckerCase names
    // them. With both off, the status changes and nothing is shown to the user.
    model.refreshTranslationAvailability(false, false);
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::unsupported);
    EXPECT_FALSE(model.showsPermissionSheet());
    EXPECT_FALSE(model.errorText().has_value());

    model.refreshTranslationAvailability(true, true);
    // Nothing ran between the call and these checks: an equal pair is settled inside the call
    // itself, with no wait for an answer.
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::currentMode);
    EXPECT_EQ(model.errorText(), QStringLiteral("源语言和目标语言不能相同，请重新选择"));
    // A check reaches the checker only in a later turn, so comparing the count without running
    // those turns would pass even if a query had been queued.
    runLaterTurns();
    EXPECT_EQ(checker->checks.size(), checks);
}

TEST_F(RefreshTest, APairTheCatalogDoesNotOfferIsUnsupported)
{
    AppViewModel& model = startSettled();
    // The catalog's arrival makes the model refresh again, so those requests are settled next,
    // before the pair under test is set up and the checks are counted.
    catalogLoader->loads.front().resolve(standardTestCatalog()); // the machine's
    settleRefreshes(grantedAudit(), Status::installed);
    // A source unlike the target, so that the refusal comes from the catalog and not from the rule
    // about equal pairs.
    detectDramaSource(model, SupportedTranslationLanguage(QStringLiteral("ja"), QStringLiteral("ja-JP")));
    const size_t checks = checker->checks.size();

    model.refreshTranslationAvailability(true, false);
    runLaterTurns();

    EXPECT_EQ(model.translationAvailabilityStatus(), Status::unsupported);
    EXPECT_TRUE(model.showsPermissionSheet());
    ASSERT_TRUE(model.errorText().has_value());
    // Only the two ends of the message are compared, which leaves the languages named between them
    // free to be worded by the model.
    EXPECT_TRUE(model.errorText()->startsWith(QStringLiteral("当前系统不支持 ")));
    EXPECT_TRUE(model.errorText()->endsWith(QStringLiteral(" 的本地翻译")));
    EXPECT_FALSE(model.errorText()->contains(QStringLiteral("Apple")));
    EXPECT_EQ(checker->checks.size(), checks);
}

// One row: what the checker answers, the two flags given to the refresh, and what must be seen
// afterwards. Rows are filled by position, so moving a member changes the meaning of every row in
// the table.
struct CheckerCase {
    const char* name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name when a case
    // fails, instead of the bytes of the struct.
    friend void PrintTo(const CheckerCase& c, std::ostream* os) { *os << c.name; }
    Status result;
    bool showSheet;
    bool autoPrepare;
    bool expectSheet;
    QString errorPrefix; // empty: no error text
    bool expectPreparation;
};

class CheckerResultTest : public RefreshTest, public ::testing::WithParamInterface<CheckerCase> {};

TEST_P(CheckerResultTest, Table)
{
    const CheckerCase& c = GetParam();
    AppViewModel& model = startSettled();
    catalogLoader->loads.front().resolve(standardTestCatalog()); // the machine's
    settleRefreshes(grantedAudit(), Status::installed);
    // The first flag starts true so that the installed row can see it being cleared. The second
    // says that no automatic preparation has been triggered in this launch, the condition under
    // which needsDownloadPrepares expects one.
    model.state().launch.didAttemptTranslationPreparationThisLaunch = true;
    model.state().launch.didAutoTriggerTranslationPreparationThisLaunch = false;

    model.refreshTranslationAvailability(c.showSheet, c.autoPrepare);
    // The status turns to checking inside the call, before the checker has been asked. The query
    // itself shows up only after the later turns have run.
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::checking);
    runLaterTurns();
    ASSERT_FALSE(checker->checks.empty());
    // The newest query is the one just made. Its answer is applied as part of resolve, so the
    // checks below need no further turn.
    checker->checks.back().resolve(c.result);

    EXPECT_EQ(model.translationAvailabilityStatus(), c.result);
    EXPECT_EQ(model.showsPermissionSheet(), c.expectSheet);
    // An empty prefix needs its own branch: startsWith is true for an empty string, so the other
    // branch would accept any error text at all.
    if (c.errorPrefix.isEmpty()) {
        EXPECT_FALSE(model.errorText().has_value());
    } else {
        EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(c.errorPrefix));
    }
    EXPECT_EQ(model.isPreparingTranslationAssets(), c.expectPreparation);
    // Installed packs end the matter for this launch: the record of an attempted preparation is
    // dropped, so a later need for a pack counts as a first attempt again.
    if (c.result == Status::installed) {
        EXPECT_FALSE(model.state().launch.didAttemptTranslationPreparationThisLaunch);
    }
}

// The three needsDownload rows separate the flags. Auto-prepare alone (false, true) does nothing
// visible, the sheet alone (true, false) brings the sheet and its text, and only both together
// (true, true) also start a preparation. In the installed and unsupportedWithSheet rows both flags
// are on and still no preparation starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckerResultTest,
    ::testing::Values(
        CheckerCase{"installedNeverShowsTheSheet", Status::installed, true, true, false, {}, false},
        CheckerCase{"needsDownloadQuietly", Status::needsDownload, false, true, false, {}, false},
        CheckerCase{"needsDownloadWithSheet", Status::needsDownload, true, false, true, QStringLiteral("请先下载 "), false},
        CheckerCase{"needsDownloadPrepares", Status::needsDownload, true, true, true, QStringLiteral("请先下载 "), true},
        CheckerCase{"unsupportedQuietly", Status::unsupported, false, false, false, {}, false},
        CheckerCase{"unsupportedWithSheet", Status::unsupported, true, true, true, QStringLiteral("当前系统不支持 "), false},
        // The engine cannot tell yet; its announcement checks again.
        CheckerCase{"stillCheckingShowsNoSheet", Status::checking, true, true, false, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two checks are open at once for two different pairs. An answer counts only while the pair it was
// asked for is the current one.
TEST_F(RefreshTest, AResultForAPairNoLongerCurrentIsDropped)
{
    AppViewModel& model = startSettled();
    model.refreshTranslationAvailability();
    runLaterTurns();
    // The pending check is copied out of the list because the second refresh adds to that list,
    // after which back() means another check.
    auto oldCheck = checker->checks.back();

    model.updatePreferences([](AppPreferences& p) {
        p.lectureTranslationPair = TranslationPair{SupportedTranslationLanguage::english(),
                                                   SupportedTranslationLanguage::simplifiedChinese()};
    });
    model.refreshTranslationAvailability();
    runLaterTurns();
    auto newCheck = checker->checks.back();

    // The late answer arrives while the new pair's check is still open. Were it applied, the
    // status would read installed for a pair nobody has confirmed; it has to stay at checking
    // until newCheck answers.
    oldCheck.resolve(Status::installed);
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::checking);
    newCheck.resolve(Status::needsDownload);
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::needsDownload);
}

// --- Permission audit ---

TEST_F(RefreshTest, AnAuditWithoutTheSheetFlagNeverShowsTheSheet)
{
    AppViewModel& model = startSettled();
    // With this context and a missing microphone the sheet does open when the flag is true, as the
    // postLoginMicrophoneMissing row shows. The false flag alone holds it back here.
    model.refreshPermissionAudit(false, PermissionSheetContext::postLogin);
    settleRefreshes(auditWithout(PermissionKind::microphone), Status::installed);
    EXPECT_FALSE(model.permissionAudit().microphoneGranted);
    EXPECT_FALSE(model.showsPermissionSheet());
    // The speech status line is taken from the audit's own message. A missing microphone does not
    // alter that message, hence the comparison with the fully granted audit.
    EXPECT_EQ(model.localASRStatusText(), grantedAudit().speechCapabilityMessage);
}

// One row: the context the sheet would open in, the audit's answer, the pack status known
// beforehand, and whether a sheet and a preparation must follow.
struct AuditCase {
    const char* name;
    friend void PrintTo(const AuditCase& c, std::ostream* os) { *os << c.name; }
    PermissionSheetContext context;
    PermissionAudit audit;
    Status availability;
    bool expectSheet;
    bool expectPreparation;
};

class AuditSheetTest : public RefreshTest, public ::testing::WithParamInterface<AuditCase> {};

TEST_P(AuditSheetTest, Table)
{
    const AuditCase& c = GetParam();
    AppViewModel& model = startSettled();
    // The pack status is set directly, with no check behind it, so that the audit's answer is the
    // only event left to decide the outcome.
    model.setTranslationAvailabilityStatus(c.availability);

    model.refreshPermissionAudit(true, c.context);
    // Only the audit is answered. Using settleRefreshes would answer translation checks as well
    // and could replace the status this row depends on.
    runLaterTurns();
    speech->audits.back().resolve(c.audit);

    EXPECT_EQ(model.showsPermissionSheet(), c.expectSheet);
    // The context is compared only when a sheet is expected; with no sheet the row makes no claim
    // about it.
    if (c.expectSheet) {
        EXPECT_EQ(model.permissionSheetContext(), c.context);
    }
    EXPECT_EQ(model.isPreparingTranslationAssets(), c.expectPreparation);
}

// The first and the last row share the same audit and the same missing pack and differ only in
// context: postLogin yields nothing, currentMode yields both the sheet and a preparation. Likewise
// the missing microphone opens the sheet after sign-in but not for the default mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuditSheetTest,
    ::testing::Values(
        // After sign-in only the system permissions count; packs are not consulted.
        AuditCase{"postLoginAllGranted", PermissionSheetContext::postLogin, grantedAudit(), Status::needsDownload, false, false},
        AuditCase{"postLoginMicrophoneMissing", PermissionSheetContext::postLogin,
                  auditWithout(PermissionKind::microphone), Status::installed, true, false},
        // The default mode listens to system audio: the microphone does not matter there.
        AuditCase{"currentModeMicrophoneMissing", PermissionSheetContext::currentMode,
                  auditWithout(PermissionKind::microphone), Status::installed, false, false},
        AuditCase{"currentModeSystemAudioMissing", PermissionSheetContext::currentMode,
                  auditWithout(PermissionKind::screenCapture), Status::installed, true, false},
        AuditCase{"currentModePacksMissing", PermissionSheetContext::currentMode, grantedAudit(),
                  Status::needsDownload, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An error met earlier (a refused swap) is not the sheet's to show when it
// opens for a missing permission later: the sheet says what is missing.
TEST_F(RefreshTest, ASheetOpenedForAMissingPermissionDoesNotShowAnEarlierError)
{
    AppViewModel& model = startSettled();
    model.setIsSignedIn(true);
    model.setErrorText(QStringLiteral("西班牙语当前不能作为源语言识别，无法交换"));

    model.refreshPermissionAudit(true, PermissionSheetContext::currentMode);
    const PermissionAudit missing = auditWithout(PermissionKind::screenCapture);
    settleRefreshes(missing, Status::installed);
    ASSERT_TRUE(model.showsPermissionSheet());
    // The expected text is built from the same audit and audio source the model uses, so the test
    // follows the wording of summary. Equality also shows that the swap error was replaced and not
    // merely added to.
    EXPECT_EQ(model.errorText().value_or(QString()), missing.summary(model.currentAudioInputSource()));
}

// Once the pair in use can be translated, what was said about packs, or what
// the last check said of an earlier pair, is gone; any other error stays, and
// so does the notice that a stored pair was replaced.
TEST_F(RefreshTest, WhatWasSaidAboutAPairsPacksGoesOnceThePairIsUsable)
{
    AppViewModel& model = startSettled();
    model.setIsSignedIn(true);
    // Two wordings of the missing-pack message and one error that has nothing to do with packs.
    // The pack messages name a pair other than the current one, so they have to go for what they
    // say and not because their languages match.
    const struct {
        QString error;
        bool stays;
    } cases[] = {
        {QStringLiteral("请先下载 英语 和 巴斯克语 语言包，再开始本地翻译"), false},
        {QStringLiteral("请先在系统里下载 英语 -> 巴斯克语 的语言包，然后再使用本地翻译"), false},
        {QStringLiteral("保存历史失败：磁盘已满"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        model.setErrorText(c.error);
        // Each text first meets a needsDownload answer and must survive it. Only then does the
        // installed answer follow, which shows that the usable pair clears the text and not just
        // any finished check.
        model.refreshTranslationAvailability();
        settleRefreshes(grantedAudit(), Status::needsDownload);
        EXPECT_EQ(model.errorText().value_or(QString()), c.error) << "the pair still lacks its packs";
        model.refreshTranslationAvailability();
        settleRefreshes(grantedAudit(), Status::installed);
        EXPECT_EQ(model.errorText().has_value(), c.stays);
    }

    // What the check said when the sheet showed, about a pair since replaced.
    const TranslationPair usable = model.currentTranslationPair();
    // Writes the pair of three modes at once, so the helper works without asking which of them is
    // current. The drama pair is left alone, as this test stays out of that mode.
    const auto setPair = [&](const TranslationPair& pair) {
        model.updatePreferences([&](AppPreferences& p) {
            p.preTranslationPair = p.interviewTranslationPair = p.lectureTranslationPair = pair;
        });
    };
    // Using the source as its own target makes the equal pair. Its error is set inside the refresh
    // call, so the assertion can follow with nothing settled in between.
    setPair(TranslationPair{usable.source, usable.source});
    model.refreshTranslationAvailability(true);
    ASSERT_EQ(model.errorText().value_or(QString()), QStringLiteral("源语言和目标语言不能相同，请重新选择"));
    // Back to the pair that can be translated. Its installed answer must also remove the error
    // about equal languages, although that text does not speak of packs.
    setPair(usable);
    model.refreshTranslationAvailability();
    settleRefreshes(grantedAudit(), Status::installed);
    EXPECT_FALSE(model.errorText().has_value()) << model.errorText().value_or(QString()).toStdString();
}

// Early in a first launch the pair is the built-in default, whose source this
// machine may not hear: its check has not answered, so choosing a mode shows
// no sheet for it. The audit after the machine's catalog decides, for the
// pair that catalog keeps; a missing permission is shown at once.
TEST_F(RefreshTest, AModeChosenBeforeTheLanguagesAreKnownShowsNoSheetForThePairsSpeech)
{
    using Language = SupportedTranslationLanguage;
    // Every permission is granted and only on-device speech recognition is unavailable, so this
    // audit finds fault with the pair's source language and not with a permission.
    PermissionAudit unheard = grantedAudit();
    unheard.onDeviceAvailable = false;
    struct Case {
        const char* name;
        std::shared_ptr<const LanguageCatalog> machine;
        PermissionAudit auditAfterCatalog;
        bool sheetAfterCatalog;
    };
    // The first catalog offers only English and Spanish, so the default pair cannot stay and the
    // audit for its replacement passes: no sheet. The second keeps the pair, the audit still
    // cannot hear its source, and now that this is final the sheet opens.
    const Case cases[] = {
        {"a pair it can hear", std::make_shared<ListLanguageCatalog>(std::vector<Language>{Language::english(), Language::spanish()}),
         grantedAudit(), false},
        {"the same source, unheard", standardTestCatalog(), unheard, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a model of its own, since the state under test ends for good once the
        // catalog has answered.
        AppViewModel& model = startSettled();
        model.setIsSignedIn(true);
        model.selectMode(AppMode::lecture);
        // Answering checking leaves the pair undecided. That keeps the sheet closed even though
        // the audit reports speech as unavailable.
        settleRefreshes(unheard, Status::checking);
        EXPECT_FALSE(model.showsPermissionSheet());
        model.startSession();
        settleRefreshes(unheard, Status::checking);
        EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("正在检查翻译语言包状态，请稍后重试"));
        // Pressing start may open the sheet itself. It is closed here so that the last check of
        // the row sees only what the audit after the catalog decided.
        model.dismissPermissionSheet();

        catalogLoader->loads.front().resolve(c.machine);
        settleRefreshes(c.auditAfterCatalog, Status::installed);
        EXPECT_EQ(model.showsPermissionSheet(), c.sheetAfterCatalog);
    }

    AppViewModel& model = startSettled();
    model.setIsSignedIn(true);
    model.selectMode(AppMode::lecture);
    PermissionAudit noMicrophone = auditWithout(PermissionKind::microphone);
    // Speech is unavailable as well, as in the rows above, so the missing microphone must open the
    // sheet even while the pair's own speech is still being held back.
    noMicrophone.onDeviceAvailable = false;
    settleRefreshes(noMicrophone, Status::checking);
    EXPECT_TRUE(model.showsPermissionSheet());
}

// "开始辅助" pressed while the languages are still being checked shows the
// sheet; once they are known and nothing is missing, the sheet stays with its
// own "开始辅助" (closing it would swallow the start the user asked for).
TEST_F(RefreshTest, ASheetShownWhileTheLanguagesAreCheckedStaysOnceTheyAreKnown)
{
    PermissionAudit unheard = grantedAudit();
    unheard.onDeviceAvailable = false;
    // After the catalog answers, an audit and a pair check are both open and may finish in either
    // order. The sheet must stay through both orders.
    for (const bool pairAnswersFirst : {false, true}) {
        SCOPED_TRACE(pairAnswersFirst ? "the pair's check answers first" : "the audit answers first");
        AppViewModel& model = startSettled();
        model.setIsSignedIn(true);
        model.selectMode(AppMode::lecture);
        settleRefreshes(unheard, Status::checking);
        model.startSession();
        settleRefreshes(unheard, Status::checking);
        ASSERT_TRUE(model.showsPermissionSheet());

        catalogLoader->loads.front().resolve(std::make_shared<ListLanguageCatalog>(
            std::vector<SupportedTranslationLanguage>{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::spanish()}));
        // Lets the requests that follow from the catalog reach the checker, so that the loop below
        // finds the new check.
        runLaterTurns();
        if (pairAnswersFirst) {
            // Checks answered earlier are still in the list, so only the open ones are resolved.
            // The audit is left for settleRefreshes, which makes the pair's answer the first to
            // arrive.
            for (auto& pending : checker->checks)
                if (!pending.isResolved())
                    pending.resolve(Status::installed);
        }
        settleRefreshes(grantedAudit(), Status::installed);
        EXPECT_TRUE(model.showsPermissionSheet());
        EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::currentMode);
    }
}

// Early in a first launch the engine may know that a pair cannot be
// translated here before the machine's catalog has answered: the catalog
// replaces such a language, so the pair is still being checked. Nothing is
// missing, no sheet comes up and no pack is prepared; once the catalog has
// answered, the pair it keeps or gives is checked again, and a replaced one is
// said once.
TEST_F(RefreshTest, AnUnsupportedPairBeforeTheLanguagesAreKnownIsStillBeingChecked)
{
    using Language = SupportedTranslationLanguage;
    // One row: the catalog the machine reports, the checker's answer afterwards, which is also the
    // status expected, and the start of the notice. An empty notice means that no error text may
    // be left.
    struct Case {
        const char* name;
        std::shared_ptr<const LanguageCatalog> machine;
        Status afterCatalog;
        QString notice;
    };
    const Case cases[] = {
        // Chinese gives way to Spanish, and the user is told once.
        {"replaced", std::make_shared<ListLanguageCatalog>(std::vector<Language>{Language::english(), Language::spanish()}),
         Status::installed, QStringLiteral("当前系统不支持 ")},
        {"kept", std::make_shared<ListLanguageCatalog>(std::vector<Language>{Language::english(), Language::simplifiedChinese()}),
         Status::needsDownload, QString()},
        // Nothing usable came: the engine's answer stands.
        {"no catalog", nullptr, Status::unsupported, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppPreferences stored;
        // The stored source is French so that choosing English below is a real change. It makes
        // the pair English to Chinese through the same call a user's selection would take.
        stored.lectureTranslationPair = TranslationPair{Language::french(), Language::simplifiedChinese()};
        AppViewModel& model = startSettled(stored);
        model.setIsSignedIn(true);
        model.selectMode(AppMode::lecture);
        model.selectCurrentModeSourceLanguage(Language::english());
        // The engine answers unsupported, yet with no catalog the model must go on reporting
        // checking. Taking the answer as final would bring up a sheet for a pair the catalog may
        // be about to replace.
        settleRefreshes(grantedAudit(), Status::unsupported);
        EXPECT_EQ(model.translationAvailabilityStatus(), Status::checking);
        EXPECT_FALSE(model.showsPermissionSheet());
        EXPECT_FALSE(model.errorText().has_value()) << model.errorText().value_or(QString()).toStdString();
        EXPECT_FALSE(model.isPreparingTranslationAssets());
        // A start meanwhile says the languages are being checked, not that the pair is unsupported.
        model.startSession();
        settleRefreshes(grantedAudit(), Status::unsupported);
        EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("正在检查翻译语言包状态，请稍后重试"));
        // Clears the sheet and the text left by the start above, so that whatever is found after
        // the catalog was caused by the catalog.
        model.dismissPermissionSheet();
        model.setErrorText(std::nullopt);

        // A null catalog is an answer too: it ends the waiting. In that row the unsupported status
        // is then reported as it is, still without a sheet or an error text.
        catalogLoader->loads.front().resolve(c.machine);
        settleRefreshes(grantedAudit(), c.afterCatalog);
        EXPECT_EQ(model.translationAvailabilityStatus(), c.afterCatalog);
        EXPECT_FALSE(model.showsPermissionSheet());
        // Both halves are needed. With an empty notice startsWith is true for any text, so
        // has_value alone decides and must be false. With a notice, the text must be present and
        // begin with it.
        EXPECT_EQ(model.errorText().value_or(QString()).startsWith(c.notice) && model.errorText().has_value(), !c.notice.isEmpty())
            << model.errorText().value_or(QString()).toStdString();
        EXPECT_FALSE(model.isPreparingTranslationAssets()) << "a pack nobody asked for";
    }
}

// During a session, a sheet shown for the pair goes once the user mends the
// pair elsewhere (the overlay's lists), or mends the source's speech;
// "刷新状态" and a pair that still lacks its pack leave it open.
TEST_F(RefreshTest, TheSheetClosesOnceWhatItAskedForIsThere)
{
    AppPreferences preferences;
    // Drama with a manually chosen source, so that both ends of the pair change through the
    // selectDrama calls below. It starts as English to Spanish.
    preferences.mode = AppMode::drama;
    preferences.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
    preferences.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::spanish()};
    AppViewModel& model = startSettled(preferences);
    model.setIsSignedIn(true);
    model.setIsSessionRunning(true);
    // Runs the turns that a selection queues, then answers with everything granted, so that
    // between calls only the pack status differs.
    const auto checkAnswers = [&](Status status) {
        runLaterTurns();
        settleRefreshes(grantedAudit(), status);
    };

    model.selectDramaTargetLanguage(SupportedTranslationLanguage::french());
    checkAnswers(Status::needsDownload);
    ASSERT_TRUE(model.showsPermissionSheet());

    // The pack is there after this refresh, which would close the sheet had the user changed the
    // pair. A refresh asked for by hand must leave it open.
    model.refreshPermissions();
    checkAnswers(Status::installed);
    EXPECT_TRUE(model.showsPermissionSheet()) << "刷新状态 never closes the sheet";
    // The refresh above left the status at installed. It is put back by hand so that the next
    // selection again starts from an open sheet and a missing pack.
    model.setTranslationAvailabilityStatus(Status::needsDownload);

    model.selectDramaTargetLanguage(SupportedTranslationLanguage::german());
    checkAnswers(Status::needsDownload);
    EXPECT_TRUE(model.showsPermissionSheet());

    // The one difference from the German selection is the answer: installed instead of
    // needsDownload. That is what closes the sheet.
    model.selectDramaTargetLanguage(SupportedTranslationLanguage::spanish());
    checkAnswers(Status::installed);
    EXPECT_FALSE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::currentMode);

    // The source's speech missing, then there once the user picks another source.
    model.selectDramaSourceLanguage(SupportedTranslationLanguage::french());
    runLaterTurns();
    // The pack is installed, so the sheet can only be due to the speech recognition missing for
    // the chosen source.
    settleRefreshes(auditWithout(PermissionKind::speechRecognition), Status::installed);
    ASSERT_TRUE(model.showsPermissionSheet());
    model.selectDramaSourceLanguage(SupportedTranslationLanguage::english());
    checkAnswers(Status::installed);
    EXPECT_FALSE(model.showsPermissionSheet());

    // After sign-in the sheet speaks of the system permissions only: a pair says nothing about it.
    model.presentPermissionSheet(PermissionSheetContext::postLogin);
    model.selectDramaTargetLanguage(SupportedTranslationLanguage::french());
    // The same answer closed the sheet twice above. Here the context is postLogin, so it has to
    // stay open.
    checkAnswers(Status::installed);
    EXPECT_TRUE(model.showsPermissionSheet());
}

// The audio source is the one current when the audit began, whatever the mode is by the time it ends.
TEST_F(RefreshTest, AnAuditJudgesTheAudioSourceOfItsStart)
{
    AppPreferences preferences;
    preferences.mode = AppMode::lecture;
    preferences.lectureAudioInputSource = AudioInputSource::microphone;
    AppViewModel& model = startSettled(preferences);

    model.refreshPermissionAudit(true, PermissionSheetContext::currentMode);
    // The audit has to be under way before the mode changes, or there would be no earlier audio
    // source for it to hold on to.
    runLaterTurns();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::pre; }); // listens to system audio
    // Judged by the new mode, a missing microphone would not matter and no sheet would open.
    // Judged by the lecture's microphone source, it does.
    speech->audits.back().resolve(auditWithout(PermissionKind::microphone));

    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionStatusText(), auditWithout(PermissionKind::microphone).summary(AudioInputSource::microphone));
}

// Mended: only the audit started last is applied, whatever order they finish in.
TEST_F(RefreshTest, AnOlderAuditFinishingLaterIsDropped)
{
    AppViewModel& model = startSettled();
    PermissionAudit older = grantedAudit();
    // The messages serve as labels: reading speechCapabilityMessage back from the model tells
    // which of the two audits was applied.
    older.speechCapabilityMessage = QStringLiteral("older");
    PermissionAudit newer = auditWithout(PermissionKind::screenCapture);
    newer.speechCapabilityMessage = QStringLiteral("newer");

    model.refreshPermissionAudit();
    model.refreshPermissionAudit();
    runLaterTurns();
    // Guards the index below: with fewer than two audits, size() - 2 would wrap around and read
    // outside the list.
    ASSERT_GE(speech->audits.size(), 2u);
    auto first = speech->audits[speech->audits.size() - 2];
    auto second = speech->audits.back();

    // First round: the audit started last finishes first. The older one then comes in and must not
    // overwrite it.
    second.resolve(newer);
    first.resolve(older);
    EXPECT_EQ(model.permissionAudit().speechCapabilityMessage, QStringLiteral("newer"));

    // Second round, finishing in the order they started. The older audit is the first to answer
    // and is dropped all the same, so the model still shows the label from round one until the
    // last audit arrives.
    model.refreshPermissionAudit();
    model.refreshPermissionAudit();
    runLaterTurns();
    first = speech->audits[speech->audits.size() - 2];
    second = speech->audits.back();
    first.resolve(older);
    EXPECT_EQ(model.permissionAudit().speechCapabilityMessage, QStringLiteral("newer"));
    second.resolve(grantedAudit());
    EXPECT_EQ(model.permissionAudit().speechCapabilityMessage, grantedAudit().speechCapabilityMessage);
}

// --- Drama detection status line ---

struct DramaCase {
    const char* name;
    friend void PrintTo(const DramaCase& c, std::ostream* os) { *os << c.name; }
    DramaSourceLanguageMode mode;
    DramaAutoDetectionPhase phase;
    bool detected;
    QString expected; // the display name follows when it ends with "为"
};

class DramaTextTest : public RefreshTest, public ::testing::WithParamInterface<DramaCase> {};

TEST_P(DramaTextTest, Table)
{
    const DramaCase& c = GetParam();
    AppPreferences preferences;
    preferences.dramaSourceLanguageMode = c.mode;
    AppViewModel& model = startSettled(preferences);
    // The phase is written straight into the state, and the text is then brought up to date by the
    // explicit sync call. This lets a row combine a phase with any detection result.
    model.state().drama.phase = c.phase;
    if (c.detected)
        model.setDramaAutoDetectedSourceLanguage(SupportedTranslationLanguage::english());

    model.syncDramaAutoDetectionPresentationState();

    // The ending serves as a marker: among the expected texts only the lockedDetected one ends
    // this way, and it gets the English display name appended. The others are compared as they
    // stand.
    const QString expected = c.expected.endsWith(QStringLiteral("为"))
                                 ? c.expected + SupportedTranslationLanguage::english().displayName()
                                 : c.expected;
    EXPECT_EQ(model.dramaAutoDetectionStatusText(), expected);
}

// The manual rows show that the chosen mode outweighs both phase and detection. In automatic mode
// the idle row has a detected language and still does not name it; the two locked rows differ only
// in whether a language was found.
INSTANTIATE_TEST_SUITE_P(
    Cases, DramaTextTest,
    ::testing::Values(
        DramaCase{"manualIdle", DramaSourceLanguageMode::manual, DramaAutoDetectionPhase::idle, false, QStringLiteral("手动选择")},
        DramaCase{"manualLocked", DramaSourceLanguageMode::manual, DramaAutoDetectionPhase::locked, true, QStringLiteral("手动选择")},
        DramaCase{"idle", DramaSourceLanguageMode::automatic, DramaAutoDetectionPhase::idle, true, QStringLiteral("启动后自动识别")},
        DramaCase{"waiting", DramaSourceLanguageMode::automatic, DramaAutoDetectionPhase::waitingForSpeech, false, QStringLiteral("等待对白")},
        DramaCase{"analyzing", DramaSourceLanguageMode::automatic, DramaAutoDetectionPhase::analyzing, false, QStringLiteral("自动识别中")},
        DramaCase{"lockedDetected", DramaSourceLanguageMode::automatic, DramaAutoDetectionPhase::locked, true, QStringLiteral("已识别为")},
        DramaCase{"lockedNothing", DramaSourceLanguageMode::automatic, DramaAutoDetectionPhase::locked, false, QStringLiteral("自动识别已锁定")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Preparation restore ---

TEST_F(RefreshTest, PreparationIsRestoredFromTheCurrentAccountsActiveSessions)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    // The second session's account differs from the stored one in letter case and a trailing space
    // and must still match. The inactive one has three files, so picking it by mistake would show
    // up as a file count in the text.
    storePreparedSessions({
        preparedSession(AppMode::pre, QStringLiteral("other@example.com")),         // another account: absent
        preparedSession(AppMode::interview, QStringLiteral("ME@example.com "), true, 0, QStringLiteral("cv")),
        preparedSession(AppMode::interview, QStringLiteral("me@example.com"), false, 3), // inactive
    });
    AppViewModel& model = startSettled(preferences);

    EXPECT_EQ(model.preparedSessions().size(), 3u); // every account's, unfiltered
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::idle);
    // The active interview session holds no files, only a description, hence the text that speaks
    // of the project description alone.
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::reusable);
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("检测到上次初始化资料：仅项目描述"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::idle);
}

TEST_F(RefreshTest, TheRestoreWritesEachOfItsSixMembersOnceInOrder)
{
    AppViewModel& model = startSettled();
    // Away from what the restore will write, so each write is a real change.
    model.setPrePreparationState(PreparationStageState::failed);
    model.setInterviewPreparationState(PreparationStageState::failed);
    model.setPrePreparationStatusText(QStringLiteral("x"));
    model.setInterviewPreparationStatusText(QStringLiteral("x"));
    model.setPreRuntimeState(SessionRuntimeState::error);
    model.setInterviewRuntimeState(SessionRuntimeState::error);
    // Counts announced changes whichever member they belong to, so an extra write to a member not
    // recorded below would still raise the total.
    QSignalSpy assignments(&model, &AppViewModel::objectWillChange);
    QStringList written;
    // Generic over the signal so that one helper serves state, text and runtime signals alike.
    // Each connection adds its name to the shared list, which therefore keeps the order of the
    // writes.
    const auto record = [&](auto signal, const char* name) {
        QObject::connect(&model, signal, &model, [&written, name] { written.append(QString::fromLatin1(name)); });
    };
    record(&AppViewModel::prePreparationStateChanged, "preState");
    record(&AppViewModel::interviewPreparationStateChanged, "interviewState");
    record(&AppViewModel::prePreparationStatusTextChanged, "preText");
    record(&AppViewModel::interviewPreparationStatusTextChanged, "interviewText");
    record(&AppViewModel::preRuntimeStateChanged, "preRuntime");
    record(&AppViewModel::interviewRuntimeStateChanged, "interviewRuntime");

    model.restorePreparationStateFromPreparedSessions();

    // The count and the list complete each other: the count rules out additional writes, the list
    // shows which members were written and that each kind goes pre first, interview second.
    EXPECT_EQ(assignments.count(), 6);
    EXPECT_EQ(written, (QStringList{QStringLiteral("preState"), QStringLiteral("interviewState"),
                                    QStringLiteral("preText"), QStringLiteral("interviewText"),
                                    QStringLiteral("preRuntime"), QStringLiteral("interviewRuntime")}));
}

TEST_F(RefreshTest, AnActiveSessionWinsOverSelectedMaterials)
{
    // Must be in storage before the model starts. It holds two files, a number that differs from
    // the single document selected below, so the text tells which source was used.
    storePreparedSessions({preparedSession(AppMode::pre, QString(), true, 2)});
    AppViewModel& model = startSettled();
    // Pre now has both an active session and a selected document, while interview has only a
    // motivation letter and no session. One restore thus covers both the precedence and the
    // fallback.
    model.setPreUploadedDocuments({UploadedDocument::make(QStringLiteral("a.pdf"), QStringLiteral("pdf"),
                                                          QStringLiteral("/tmp/a.pdf"), QStringLiteral("text"))});
    model.setInterviewMotivationLetterDocuments({UploadedDocument::make(
        QStringLiteral("l.pdf"), QStringLiteral("pdf"), QStringLiteral("/tmp/l.pdf"), QStringLiteral("text"))});

    // The documents were chosen after the start-up restore had run, so it is called again to take
    // them into account.
    model.restorePreparationStateFromPreparedSessions();

    EXPECT_EQ(model.prePreparationState(), PreparationStageState::reusable);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("检测到上次初始化资料：2 个文件"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::idle);
    // Without a session the selected material decides. A letter alone is not enough: the text asks
    // for the CV, and the runtime state says only that files are selected.
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("动机信已选择，仍需上传简历"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::filesSelected);
}

// --- Language-pack preparation ---

TEST_F(RefreshTest, ThePreparationTokenAppearsAfter80Milliseconds)
{
    AppViewModel& model = startSettled();
    model.prepareTranslationAssetsIfNeeded(false);
    // The flag is set at once, while the token follows only after the delay: none at 79 ms,
    // present at 80 ms. Code that waits for the token must not take its absence to mean that
    // nothing is being prepared.
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    EXPECT_FALSE(model.translationPreparationToken());
    scheduler->advance(79ms);
    EXPECT_FALSE(model.translationPreparationToken());
    scheduler->advance(1ms);
    ASSERT_TRUE(model.translationPreparationToken());
    // Copied, because completing the preparation clears the model's own token while the value is
    // still needed for the calls below.
    const QUuid token = *model.translationPreparationToken();

    model.prepareTranslationAssetsIfNeeded(true); // already preparing: nothing
    EXPECT_EQ(model.translationPreparationToken(), token);

    // A report carrying another token must not end this preparation; only the token the model
    // handed out does.
    model.completeTranslationPreparation(QUuid::createUuid()); // not ours
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    model.setErrorText(QStringLiteral("old"));
    model.completeTranslationPreparation(token);
    EXPECT_FALSE(model.isPreparingTranslationAssets());
    EXPECT_FALSE(model.translationPreparationToken());
    EXPECT_FALSE(model.errorText().has_value());
    // A completed report is not taken as proof that the packs are installed: the status goes back
    // to checking.
    EXPECT_EQ(model.translationAvailabilityStatus(), Status::checking);

    // The watchdog went with the report.
    scheduler->advance(AppViewModel::translationPreparationTimeout + 1s);
    // A watchdog still running would have put its timeout message here by now.
    EXPECT_FALSE(model.errorText().has_value());
}

// Mended: a preparation nobody reports on cannot keep the flag set for the whole launch.
TEST_F(RefreshTest, ASilentPreparationFailsAfterTheTimeout)
{
    AppViewModel& model = startSettled();
    // Started as an automatic request, so the manual one at the end of the test is the second
    // attempt of this launch.
    model.prepareTranslationAssetsIfNeeded(true);
    scheduler->advance(80ms);
    ASSERT_TRUE(model.translationPreparationToken());

    // The 80 ms already spent do not count. One millisecond short of the timeout after the token
    // appeared, the preparation is still running, so the watchdog measures from the token and not
    // from the request.
    scheduler->advance(AppViewModel::translationPreparationTimeout - 1ms);
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    scheduler->advance(1ms);

    EXPECT_FALSE(model.isPreparingTranslationAssets());
    // The token goes together with the flag, so a report that arrives after the timeout finds
    // nothing of its own to complete.
    EXPECT_FALSE(model.translationPreparationToken());
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("语言包准备超时，请稍后重试"));

    // A further manual request starts again, with the manual-install hint.
    model.prepareTranslationAssetsIfNeeded(false);
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(QStringLiteral("如果系统没有再次弹出下载窗")));
}

} // namespace
