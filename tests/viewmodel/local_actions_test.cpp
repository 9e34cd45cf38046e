// Permission requests, speech assets, language packs, the relaunch, the
// history folder, the runtime log and the lecture summary, on fakes and real
// files in a temporary folder.
#include "ViewModelTest.h"

#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "storage/RecentHistoryStore.h"
#include "viewmodel/HistoryDocument.h"

#include "TestAwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using namespace std::chrono_literals;

// Drives the view model's local actions step by step. The fakes hold their answers until a test
// resolves them, and the scheduler moves only by hand, so the test itself fixes the order of late
// and overtaken answers. startSettled gives a model whose startup refreshes are already answered,
// and answerRequest plays a permission request through: the answer, the audit, the availability
// check. Some work is put off by the model, so tests call runLaterTurns or advance the scheduler
// before they look at a fake's newest entry. The history and log tests work on real files.
class LocalActionsTest : public ViewModelTest {
protected:
    // Starts a new model on each call, which lets a loop use it once per case. A reference from an
    // earlier call must not be used after that.
    AppViewModel& startSettled(AppMode mode = AppMode::lecture)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        storePreferences(preferences);
        AppViewModel& model = start();
        // Answers the audit and the availability check set off by the start, with everything
        // granted and installed. Entries that appear in the fakes later then belong to the test's
        // own action.
        settleRefreshes(grantedAudit(), Status::installed);
        return model;
    }
    // Answers the permission request, then its audit and availability check.
    void answerRequest(PermissionRequestResult answer, const PermissionAudit& audit, Status status)
    {
        speech->permissionAnswers.back().resolve(answer);
        // The startup audit is resolved already, so an open one at the back shows that the request
        // set off its own. A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_FALSE(speech->audits.back().isResolved());
        speech->audits.back().resolve(audit);
        ASSERT_FALSE(checker->checks.back().isResolved());
        checker->checks.back().resolve(status);
    }
    static void writeFile(const QString& path, const QByteArray& content = "x")
    {
        QFile file(path);
        // A failure here is recorded but ends just the helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }
};

// --- Permission requests ---

struct RequestCase {
    // Goes into SCOPED_TRACE, so that a failed check names its row.
    const char* name;
    PermissionKind kind;
    PermissionRequestResult answer;
    bool needsRestart; // the recogniser says a system-audio change needs a relaunch
    const char* errorText; // "" for none
    // Expected once the audit and the check after the answer are in, although both report
    // everything as granted and installed.
    bool sheetShown;
    bool restartFlag;
};

// Each row gets the same fully granted audit, so the differences come from the kind, the answer
// and the need for a restart alone. A denial therefore has to stay visible even though the audit
// that follows it finds nothing missing.
TEST_F(LocalActionsTest, EachAnswerToAPermissionRequestSetsTheSheetTheErrorAndTheRestartMark)
{
    // For system audio the need for a restart outweighs the answer: granted and denied both keep
    // the sheet up and set the mark, and only the text differs.
    const RequestCase cases[] = {
        {"granted microphone, all ready", PermissionKind::microphone, PermissionRequestResult::granted, false, "", false, false},
        {"denied microphone", PermissionKind::microphone, PermissionRequestResult::denied, false, "麦克风 还没有开启", true, false},
        {"denied recognition", PermissionKind::speechRecognition, PermissionRequestResult::denied, false, "语音识别 还没有开启", true, false},
        {"denied system audio, no restart here", PermissionKind::screenCapture, PermissionRequestResult::denied, false,
         "系统内录 还没有开启", true, false},
        {"granted system audio, no restart here", PermissionKind::screenCapture, PermissionRequestResult::granted, false, "",
         false, false},
        {"granted system audio, restart", PermissionKind::screenCapture, PermissionRequestResult::granted, true,
         "系统内录权限通常需要退出并重新打开 Quillorbit 后才会生效", true, true},
        {"denied system audio, restart", PermissionKind::screenCapture, PermissionRequestResult::denied, true,
         "如果你刚刚已经授权系统内录，请重新打开 Quillorbit 再试；同一次启动里系统通常不会重复弹这个权限。", true, true},
        {"not installed", PermissionKind::microphone, PermissionRequestResult::requiresPackagedApp, false,
         "当前是开发运行态，请从安装后的 Quillorbit 启动后再申请系统权限", true, false},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = startSettled();
        speech->needsRestartForScreenCapture = c.needsRestart;
        // With an earlier error in place, the rows that expect no text prove that a grant clears
        // it, not merely that none was ever set.
        model.setErrorText(QStringLiteral("earlier"));

        model.requestPermission(c.kind);
        EXPECT_EQ(model.permissionRequestInFlight(), c.kind);
        answerRequest(c.answer, grantedAudit(), Status::installed);

        EXPECT_FALSE(model.permissionRequestInFlight().has_value());
        EXPECT_EQ(model.errorText().value_or(QString()), QString::fromUtf8(c.errorText));
        EXPECT_EQ(model.showsPermissionSheet(), c.sheetShown);
        EXPECT_EQ(model.requiresAppRestartForPermissions(), c.restartFlag);
        // Two restart rows follow each other and each expects exactly one mark, so the list has to
        // be empty again after every start.
        EXPECT_EQ(permissionRestartMarks.size(), c.restartFlag ? 1u : 0u);
        if (c.restartFlag) {
            // The first half of a mark is the name of the mode that was active.
            EXPECT_EQ(permissionRestartMarks.front().first, QStringLiteral("lecture"));
        }
    }
}

TEST_F(LocalActionsTest, AGrantedRequestClosesTheSheetOnlyWhenItsContextIsSatisfied)
{
    // After sign-in: all three system permissions, whatever the source needs.
    AppViewModel& model = startSettled(AppMode::pre);
    model.presentPermissionSheet(PermissionSheetContext::postLogin);
    model.requestPermission(PermissionKind::microphone);
    // The microphone was granted, but the audit still lacks speech recognition. The audit as a
    // whole decides about closing, not the single answer.
    answerRequest(PermissionRequestResult::granted, auditWithout(PermissionKind::speechRecognition), Status::installed);
    EXPECT_TRUE(model.showsPermissionSheet());
    model.requestPermission(PermissionKind::speechRecognition);
    answerRequest(PermissionRequestResult::granted, grantedAudit(), Status::needsDownload);
    EXPECT_FALSE(model.showsPermissionSheet()); // packs and preparation do not count here
    // Closing the sheet leaves its context as it was.
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::postLogin);

    // For the mode: the packs must be installed and the mode prepared too.
    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    model.requestPermission(PermissionKind::microphone);
    answerRequest(PermissionRequestResult::granted, grantedAudit(), Status::installed);
    EXPECT_TRUE(model.showsPermissionSheet()); // the defence mode is not prepared
    // With the preparation ready, the language pack is the one thing left. The next two requests
    // differ only in needsDownload, which keeps the sheet, and installed, which closes it.
    model.setPrePreparationState(PreparationStageState::ready);
    model.requestPermission(PermissionKind::microphone);
    answerRequest(PermissionRequestResult::granted, grantedAudit(), Status::needsDownload);
    EXPECT_TRUE(model.showsPermissionSheet());
    model.requestPermission(PermissionKind::microphone);
    answerRequest(PermissionRequestResult::granted, grantedAudit(), Status::installed);
    EXPECT_FALSE(model.showsPermissionSheet());
}

// Clearing the flag takes two things at once: an audit judged for system audio, and a grant of
// screen capture in it. The three calls below try the first half missing, then the second, then
// both present.
TEST_F(LocalActionsTest, TheRestartFlagClearsOnlyWithASystemAudioAuditThatGrantsIt)
{
    AppPreferences preferences;
    preferences.mode = AppMode::lecture;
    preferences.lectureAudioInputSource = AudioInputSource::microphone;
    storePreferences(preferences);
    AppViewModel& model = start();
    settleRefreshes(grantedAudit(), Status::installed);

    model.setRequiresAppRestartForPermissions(true);
    // The same full grant clears the flag further down, but judged for the microphone it says
    // nothing about system audio.
    model.applyPermissionAudit(grantedAudit(), AudioInputSource::microphone);
    EXPECT_TRUE(model.requiresAppRestartForPermissions());
    model.applyPermissionAudit(auditWithout(PermissionKind::screenCapture), AudioInputSource::systemAudio);
    EXPECT_TRUE(model.requiresAppRestartForPermissions());
    // While the flag is set, a missing system audio grant gives the restart hint as status; after
    // the clearing the audit's own summary takes its place.
    EXPECT_EQ(model.permissionStatusText(), QStringLiteral("如果你刚刚开启了系统内录，请重新打开 Quillorbit 后再继续"));
    model.applyPermissionAudit(grantedAudit(), AudioInputSource::systemAudio);
    EXPECT_FALSE(model.requiresAppRestartForPermissions());
    EXPECT_EQ(model.permissionStatusText(), grantedAudit().summary(AudioInputSource::systemAudio));
}

TEST_F(LocalActionsTest, PostLoginCheckAndRecheckFollowTheSheetContext)
{
    AppViewModel& model = startSettled();
    const size_t audits = speech->audits.size();
    model.performPostLoginPermissionCheck(); // signed out: nothing
    // Work that was put off must have had its chance to run, or an unchanged count would prove
    // nothing.
    runLaterTurns();
    EXPECT_EQ(speech->audits.size(), audits);

    model.setIsSignedIn(true);
    model.performPostLoginPermissionCheck();
    runLaterTurns();
    speech->audits.back().resolve(auditWithout(PermissionKind::microphone));
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::postLogin);

    const size_t checks = checker->checks.size();
    model.refreshPermissions(); // post-login: no availability check
    runLaterTurns();
    EXPECT_EQ(checker->checks.size(), checks);
    // Without the post-login sheet a recheck covers the language packs again, which shows as
    // exactly one more availability check.
    model.dismissPermissionSheet();
    model.refreshPermissions();
    runLaterTurns();
    EXPECT_EQ(checker->checks.size(), checks + 1);
}

// Mended: an audit that asked for the sheet and was overtaken by a routine
// audit used to show no sheet at all.
TEST_F(LocalActionsTest, AnOvertakenAuditHandsItsSheetRequestToTheNewestAudit)
{
    AppViewModel& model = startSettled();
    model.refreshPermissionAudit(true, PermissionSheetContext::postLogin);
    model.refreshPermissionAudit(false);
    runLaterTurns();
    ASSERT_GE(speech->audits.size(), 2u);
    // Counted from the end, because the startup has already left audits in the list.
    auto first = speech->audits[speech->audits.size() - 2];
    auto second = speech->audits.back();
    // The newer, routine audit answers first and has to open the sheet on behalf of the older one.
    second.resolve(auditWithout(PermissionKind::microphone));
    // This overtaken audit grants everything. If it were applied, microphoneGranted would turn
    // back to true; the check for false below shows that it is dropped.
    first.resolve(grantedAudit());

    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::postLogin);
    EXPECT_EQ(model.permissionAudit().microphoneGranted, false);

    // Handed on once only: the next routine audit shows nothing.
    model.dismissPermissionSheet();
    model.refreshPermissionAudit(false);
    runLaterTurns();
    speech->audits.back().resolve(auditWithout(PermissionKind::microphone));
    EXPECT_FALSE(model.showsPermissionSheet());
}

TEST_F(LocalActionsTest, AFailedAuditStillShowsTheSheetItWasAskedFor)
{
    AppViewModel& model = startSettled();
    // With a failure text set there is nothing to resolve: the audit fails by itself while the
    // later turns run.
    speech->auditFailure = QStringLiteral("PulseAudio unreachable");
    model.refreshPermissionAudit(true, PermissionSheetContext::postLogin);
    runLaterTurns();
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::postLogin);

    // A routine audit that fails shows nothing.
    model.dismissPermissionSheet();
    model.refreshPermissionAudit(false);
    runLaterTurns();
    EXPECT_FALSE(model.showsPermissionSheet());
}

// --- Speech assets, language packs, settings, relaunch ---

TEST_F(LocalActionsTest, SpeechAssetInstallReportsItsFailureAndAuditsAgain)
{
    // Takes one install through failure and a second through success. The running mark has to fall
    // in both cases, since a new install is ignored while it is set.
    AppViewModel& model = startSettled();
    model.installSpeechAssets();
    model.installSpeechAssets(); // running: ignored
    ASSERT_EQ(speech->installs.size(), 1u);
    EXPECT_TRUE(model.isInstallingSpeechAssets());
    EXPECT_EQ(speech->installLocales.front(), model.currentSpeechLocaleIdentifier());

    // The fake reports a failure by its text and success by an empty string, as the second install
    // does below.
    speech->installs.back().resolve(QStringLiteral("本地识别模型安装失败"));
    EXPECT_FALSE(model.isInstallingSpeechAssets());
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("本地识别模型安装失败"));
    // The audit after an install is put off, so the turns must run before back() means that audit.
    // It still lacks recognition, which brings up the sheet.
    runLaterTurns();
    speech->audits.back().resolve(auditWithout(PermissionKind::speechRecognition));
    EXPECT_TRUE(model.showsPermissionSheet());

    model.installSpeechAssets();
    // The old error goes as soon as the new attempt starts, before its outcome is known.
    EXPECT_FALSE(model.errorText().has_value());
    speech->installs.back().resolve(QString());
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_FALSE(model.isInstallingSpeechAssets());
}

// Each reported attempt goes the same way: a start, 80 ms on the scheduler until a token is there,
// a report that carries this token, and a check answered with needsDownload. That answer keeps the
// pair missing, so the next attempt is judged by the once-only rule and not by an installed pack.
TEST_F(LocalActionsTest, LanguagePackPreparationRunsOncePerLaunchUntilThePairIsInstalled)
{
    auto engine = std::make_shared<FakeTranslationEngine>();
    engine->answersPreparation = false; // the test answers through the driver's report
    // The hint at the second manual press takes the package name from here.
    engine->packages = {QStringLiteral("apertium-fr-zh")};
    AppPreferences preferences;
    storePreferences(preferences);
    AppViewModel& model = start([engine](Services& services) { services.translationEngine = engine; });
    settleRefreshes(grantedAudit(), Status::installed);
    const TranslationPair pair = model.currentTranslationPair();
    // Every manual press prepares; from the second on it also names the package.
    model.prepareTranslationAssets();
    scheduler->advance(80ms);
    ASSERT_TRUE(model.translationPreparationToken());
    const QUuid token = *model.translationPreparationToken();
    // A report with a foreign token must change nothing: the preparation goes on and its error
    // text is not taken over.
    model.failTranslationPreparation(QUuid::createUuid(), QStringLiteral("not ours"));
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    model.failTranslationPreparation(token, QStringLiteral("下载失败"));
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("下载失败"));
    // With the token gone, a repeated report for this attempt has nothing left to match.
    EXPECT_FALSE(model.translationPreparationToken());
    checker->checks.back().resolve(Status::needsDownload);

    model.prepareTranslationAssets();
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    EXPECT_EQ(model.errorText().value_or(QString()),
              QStringLiteral("如果系统没有再次弹出下载窗，请手动安装软件包 apertium-fr-zh（") + pair.source.displayName()
                  + QStringLiteral(" 和 ") + pair.target.displayName() + QStringLiteral(" 语言包）。"));
    scheduler->advance(80ms);
    ASSERT_TRUE(model.translationPreparationToken());
    model.failTranslationPreparation(*model.translationPreparationToken(), QStringLiteral("下载失败"));
    checker->checks.back().resolve(Status::needsDownload);

    // An automatic start after only a manual one still runs, once.
    model.prepareTranslationAssetsIfNeeded(true);
    EXPECT_TRUE(model.isPreparingTranslationAssets());
    scheduler->advance(80ms);
    model.completeTranslationPreparation(*model.translationPreparationToken());
    // A completed preparation is not yet an installed pack. The check still says needsDownload, so
    // it is the earlier automatic run that holds back the next automatic start.
    checker->checks.back().resolve(Status::needsDownload);
    model.prepareTranslationAssetsIfNeeded(true);
    EXPECT_FALSE(model.isPreparingTranslationAssets());

    // Found installed: both flags clear and a manual press prepares again.
    auto answer = model.currentTranslationAvailability();
    checker->checks.back().resolve(Status::installed);
    // The fake is answered before the wait begins; the other way round, nothing could resolve the
    // check while the test waits.
    EXPECT_EQ(awaitTask(std::move(answer)), Status::installed);
    model.prepareTranslationAssets();
    EXPECT_TRUE(model.isPreparingTranslationAssets());
}

// Mended: the availability answer is stored only for the pair it was asked
// for, and its caller hears "not ready yet" instead of the earlier pair's answer.
TEST_F(LocalActionsTest, AnAvailabilityAnswerForAnEarlierPairIsNotStored)
{
    AppViewModel& model = startSettled();
    auto answer = model.currentTranslationAvailability();
    // Changes the source language while the check is still out, so its answer belongs to a pair
    // that is no longer selected.
    model.updatePreferences([](AppPreferences& p) { p.lectureTranslationPair.source = SupportedTranslationLanguage(QStringLiteral("en")); });
    checker->checks.back().resolve(Status::needsDownload);
    // The caller gets checking, which promises nothing. Passing needsDownload on would blame the
    // new pair for the old one's missing pack.
    EXPECT_EQ(awaitTask(std::move(answer)), Status::checking);
    EXPECT_NE(model.translationAvailabilityStatus(), Status::needsDownload);

    // A late "installed" of the earlier pair does not close the sheet the new pair needs.
    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    model.requestPermission(PermissionKind::microphone);
    // answerRequest cannot be used here, because the pair has to change between the audit and the
    // availability answer.
    speech->permissionAnswers.back().resolve(PermissionRequestResult::granted);
    speech->audits.back().resolve(grantedAudit());
    ASSERT_FALSE(checker->checks.back().isResolved());
    // Taken before the change, since the new pair may start a check of its own and back() would
    // then mean that one.
    auto earlierPairCheck = checker->checks.back();
    model.updatePreferences([](AppPreferences& p) { p.lectureTranslationPair.source = SupportedTranslationLanguage::german(); });
    earlierPairCheck.resolve(Status::installed);
    EXPECT_TRUE(model.showsPermissionSheet());
}

// A permission answered after the user changed the pair is no answer for the
// new pair: a "granted" must not erase the new pair's download hint while its
// pack still needs downloading.
TEST_F(LocalActionsTest, APermissionAnsweredAfterThePairChangedLeavesTheNewPairsHint)
{
    AppViewModel& model = startSettled();
    model.setIsSignedIn(true);
    model.requestPermission(PermissionKind::microphone);
    // Goes through the user's own language choice while the microphone request is still open. The
    // check for the new pair finds its pack missing, and that produces the hint and the sheet.
    model.selectCurrentModeTargetLanguage(SupportedTranslationLanguage::german());
    runLaterTurns();
    checker->checks.back().resolve(Status::needsDownload);
    const QString hint = model.errorText().value_or(QString());
    // The comparisons below are worth something only if the hint is really there at this point.
    ASSERT_TRUE(hint.startsWith(QStringLiteral("请先下载 "))) << hint.toStdString();
    ASSERT_TRUE(model.showsPermissionSheet());

    const size_t audits = speech->audits.size();
    speech->permissionAnswers.back().resolve(PermissionRequestResult::granted);
    // The request ends even though its answer is not applied; otherwise it would count as in
    // flight for good.
    EXPECT_FALSE(model.permissionRequestInFlight().has_value());
    EXPECT_EQ(model.errorText().value_or(QString()), hint);
    EXPECT_TRUE(model.showsPermissionSheet());
    // The new pair's rows are audited again, without a sheet of their own.
    runLaterTurns();
    ASSERT_EQ(speech->audits.size(), audits + 1);
    speech->audits.back().resolve(grantedAudit());
    // An audit that grants everything leaves the hint alone, because the hint is about a pack and
    // not about a permission.
    EXPECT_EQ(model.errorText().value_or(QString()), hint);

    // The same answer while the pair stays is applied as before.
    model.requestPermission(PermissionKind::microphone);
    // No change of pair this time, so the denial replaces the download hint.
    answerRequest(PermissionRequestResult::denied, grantedAudit(), Status::needsDownload);
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("麦克风 还没有开启"));
}

TEST_F(LocalActionsTest, SettingsOpenTheSoundSettingsOrExplain)
{
    AppViewModel& model = startSettled();
    model.openSystemSettings(PermissionKind::microphone);
    EXPECT_EQ(settingsOpener->opened, 1);

    // The explanation must reach both the status text and the error text when no settings program
    // is found.
    settingsOpener->available = false;
    model.openSystemSettings(PermissionKind::screenCapture);
    EXPECT_EQ(model.permissionStatusText(), QStringLiteral("没有找到系统声音设置程序，请手动打开声音设置"));
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("没有找到系统声音设置程序，请手动打开声音设置"));

    // Speech recognition has no settings program to open; the message from the last applied audit
    // is shown instead.
    PermissionAudit audit = auditWithout(PermissionKind::speechRecognition);
    audit.speechCapabilityMessage = QStringLiteral("需要安装 pocketsphinx-en-us");
    model.applyPermissionAudit(audit, AudioInputSource::systemAudio);
    model.openSystemSettings(PermissionKind::speechRecognition);
    // Two and not one, because the fake also counts the attempt made while it was unavailable.
    EXPECT_EQ(settingsOpener->opened, 2); // no sound settings for recognition
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("需要安装 pocketsphinx-en-us"));
}

TEST_F(LocalActionsTest, RelaunchMarksTheEndStartsTheHelperAndQuitsLater)
{
    AppViewModel& model = startSettled();
    applicationControl->relaunchFailure = QStringLiteral("无法启动 /bin/sh");
    model.relaunchApplication();
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("重新打开失败：无法启动 /bin/sh"));
    // The mark is made even when the helper cannot be started: one after this try, two after the
    // next.
    EXPECT_EQ(permissionRestartMarks.size(), 1u);
    // A full second is well beyond the 350 ms quit delay, so a quit scheduled in spite of the
    // failure would show here.
    scheduler->advance(1s);
    EXPECT_EQ(applicationControl->quits, 0);

    applicationControl->relaunchFailure.reset();
    model.relaunchApplication();
    EXPECT_EQ(applicationControl->relaunches, 2);
    EXPECT_EQ(permissionRestartMarks.size(), 2u);
    // Pins the delay from both sides: nothing at 349 ms, one quit at 350 ms.
    scheduler->advance(349ms);
    EXPECT_EQ(applicationControl->quits, 0);
    scheduler->advance(1ms);
    EXPECT_EQ(applicationControl->quits, 1);
}

// Runs the real helper in a real shell. A sleep process plays the old instance, and the new one is
// a small script that leaves a file named started beside itself, so that file tells whether and
// when it ran.
TEST_F(LocalActionsTest, TheRelaunchHelperStartsTheNewInstanceOnlyAfterTheOldOneEnded)
{
    const QString folder = root() + QStringLiteral("/app folder");
    QDir().mkpath(folder);
    // The space in the folder and the quote and dollar sign in the name would break the path, or
    // have it expanded, if the helper used it in shell text without quoting.
    const QString program = folder + QStringLiteral("/quill'orbit $x");
    writeFile(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    // Writing the script does not make it executable, and the helper could not start it without
    // this right.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess oldRun;
    oldRun.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(oldRun.waitForStarted(kTestPatienceMs));
    QProcess helper;
    helper.start(QStringLiteral("/bin/sh"), relaunchHelperArguments(program, oldRun.processId()));
    ASSERT_TRUE(helper.waitForStarted(kTestPatienceMs));
    EXPECT_EQ(helper.state(), QProcess::Running);
    // While the sleep process lives, the helper has to wait, so the file must not be there yet.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/started")));

    oldRun.kill();
    ASSERT_TRUE(oldRun.waitForFinished(kTestPatienceMs)); // reaped: the pid is gone
    ASSERT_TRUE(helper.waitForFinished(kTestPatienceMs));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/started")));
}

// --- History folder ---

TEST_F(LocalActionsTest, AFolderOfOnlySpacesIsNoFolder)
{
    AppViewModel& model = startSettled();
    // Blanks and the line break are trimmed before the path is judged. Taken literally, this would
    // be a relative folder with a name made of spaces.
    model.updatePreferences([](AppPreferences& p) { p.historySaveFolderPath = QStringLiteral("   \n"); });
    EXPECT_FALSE(model.hasHistorySaveFolderConfigured());
    EXPECT_EQ(model.historySaveFolderDisplayText(), QStringLiteral("未选择保存位置"));
    EXPECT_FALSE(model.canClearSavedHistory());
    model.openHistorySaveFolder();
    EXPECT_EQ(model.errorText().value_or(QString()), QStringLiteral("还没有选择历史保存位置"));
    EXPECT_TRUE(urlOpener->opened.empty());

    fileChooser->answer = root() + QStringLiteral("/chosen");
    model.chooseHistorySaveFolder();
    EXPECT_EQ(fileChooser->messages.back(), QStringLiteral("选择保存 Quillorbit 历史记录的位置"));
    // Read back from the stored preferences, so the choice has to be saved and not only held in
    // memory.
    EXPECT_EQ(storedPreferences().historySaveFolderPath, root() + QStringLiteral("/chosen"));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/chosen"))); // choosing creates nothing

    // An empty answer from the fake plays a dialog that the user cancelled.
    fileChooser->answer.reset();
    model.chooseHistorySaveFolder(); // cancelled: kept
    EXPECT_EQ(model.historySaveFolderDisplayText(), root() + QStringLiteral("/chosen"));
}

TEST_F(LocalActionsTest, OpeningTheFolderCreatesItAgainOrReportsWhyNot)
{
    AppViewModel& model = startSettled();
    // Two levels are missing, so the parent has to be created as well.
    const QString folder = root() + QStringLiteral("/gone/history");
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = folder; });
    model.openHistorySaveFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_EQ(urlOpener->opened.size(), 1u);
    EXPECT_EQ(urlOpener->opened.front(), QUrl::fromLocalFile(folder));

    // A regular file where a parent folder is needed makes the creation fail for every user. A
    // write-protected folder would not stop a test run as root.
    writeFile(root() + QStringLiteral("/plain"));
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = root() + QStringLiteral("/plain/sub"); });
    model.openHistorySaveFolder();
    EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(QStringLiteral("打开历史文件夹失败：")));
    // Still the one from before: after the failure nothing is handed to the opener.
    EXPECT_EQ(urlOpener->opened.size(), 1u);
}

// Saves killed half-way leave hidden copies of the conversation in the
// history folder; the next start removes them, without waiting for a save.
TEST_F(LocalActionsTest, CopiesLeftByKilledSavesGoAtStart)
{
    const QString folder = root() + QStringLiteral("/history");
    QDir().mkpath(folder);
    // Two leftovers with different endings after the same prefix, next to a finished history file
    // that has to survive.
    writeFile(folder + QStringLiteral("/.Quillorbit-history.Ab12Cd"));
    writeFile(folder + QStringLiteral("/.Quillorbit-history.x9Y8z7"));
    writeFile(folder + QStringLiteral("/Quillorbit-2026-01-01_10-00-00.txt"));
    AppPreferences preferences;
    preferences.historySaveFolderPath = folder;
    storePreferences(preferences);
    // Plain start is used here, and its audit stays unanswered: the clean-up must not depend on
    // the permission refreshes.
    start();
    runLaterTurns();
    // The removal may finish later, so the listing is polled. It includes hidden entries because
    // the leftovers begin with a dot and would otherwise seem gone from the outset.
    EXPECT_TRUE(spinUntil([&] {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden)
            == QStringList{QStringLiteral("Quillorbit-2026-01-01_10-00-00.txt")};
    }));
}

// Mended: only regular files of the managed name go; a directory of that
// name, a link and whatever it points at stay.
TEST_F(LocalActionsTest, ClearingHistoryRemovesOnlyOurRegularFiles)
{
    const QString folder = root() + QStringLiteral("/history");
    const QString outside = root() + QStringLiteral("/outside");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QDir().mkpath(folder + QStringLiteral("/Quillorbit-dir.txt"));
    QDir().mkpath(outside);
    writeFile(folder + QStringLiteral("/Quillorbit-2026-01-01_10-00-00.txt"));
    // Prefix and suffix are matched without regard to case, so this file goes. The next two have
    // only one of them each, the prefix in quillorbit-notes.md and the suffix in notes.txt, and
    // stay.
    writeFile(folder + QStringLiteral("/QUILLORBIT-RENAMED.TXT"));
    writeFile(folder + QStringLiteral("/quillorbit-notes.md"));
    writeFile(folder + QStringLiteral("/notes.txt"));
    // The leading dot means the name does not begin with the prefix, so the file stays.
    writeFile(folder + QStringLiteral("/.quillorbit-hidden.txt"));
    // A managed name one level down: the clear does not descend into subfolders.
    writeFile(folder + QStringLiteral("/sub/Quillorbit-inner.txt"));
    writeFile(outside + QStringLiteral("/Quillorbit-target.txt"));
    // One link leads to a file and the other to a folder, both under managed names. Following
    // either could reach the target outside, which is why that file is checked at the end.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/Quillorbit-target.txt"), folder + QStringLiteral("/Quillorbit-link.txt")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/Quillorbit-folderlink.txt")));

    AppViewModel& model = startSettled();
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = folder; });
    model.setErrorText(QStringLiteral("earlier"));
    model.clearSavedHistory();

    EXPECT_FALSE(model.errorText().has_value());
    // Hidden and System are needed to see dot files and broken links. Without them, a wrongly
    // removed dot file or link target could go unnoticed in this list.
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Sorted by name with regard to case: the dot first, then capital letters, then lower-case
    // ones.
    EXPECT_EQ(left, (QStringList{QStringLiteral(".quillorbit-hidden.txt"), QStringLiteral("Quillorbit-dir.txt"),
                                 QStringLiteral("Quillorbit-folderlink.txt"), QStringLiteral("Quillorbit-link.txt"),
                                 QStringLiteral("notes.txt"), QStringLiteral("quillorbit-notes.md"), QStringLiteral("sub")}));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/sub/Quillorbit-inner.txt")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/Quillorbit-target.txt")));
}

TEST_F(LocalActionsTest, ClearingHistoryAlsoEmptiesTheRecentHistoryOfTheAccount)
{
    AppViewModel& model = startSettled();
    RecentHistoryStore store(paths());
    RecentHistorySession session;
    session.id = QUuid::createUuid();
    session.mode = AppMode::lecture;
    session.turns = {ConversationTurn::make(QStringLiteral("q"), QStringLiteral("a"))};
    // The store is read by account scope, so the session needs the current one to appear in the
    // model's list.
    session.accountScope = model.currentAccountScope();
    store.insert(session);
    // The session was written through a second store on the same paths, so the model learns of it
    // only by reading again.
    model.refreshRecentHistorySessions();
    ASSERT_FALSE(model.recentHistorySessions().empty());
    EXPECT_TRUE(model.canClearSavedHistory()); // no folder, but a recent history

    // A folder that is configured but missing counts as empty: the clear reports no error, goes on
    // to the recent history and does not create the folder.
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = root() + QStringLiteral("/never-made"); });
    model.clearSavedHistory();
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_TRUE(model.recentHistorySessions().empty());
    // The stored sessions are checked besides the list, since a list emptied alone would fill
    // again at the next refresh.
    EXPECT_TRUE(store.load(model.currentAccountScope()).empty());
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/never-made")));
}

// Fixes the order of the clear: folder first, recent history second. When the first step fails the
// second is not begun, so the one stored session is still there to count.
TEST_F(LocalActionsTest, AFolderThatCannotBeListedStopsTheClearBeforeTheRecentHistory)
{
    AppViewModel& model = startSettled();
    RecentHistoryStore store(paths());
    RecentHistorySession session;
    session.accountScope = model.currentAccountScope();
    store.insert(session);
    // A regular file with a managed name, set as the folder itself. It cannot be listed, and the
    // clear must not mistake it for a history file to delete either.
    const QString notAFolder = root() + QStringLiteral("/Quillorbit-file.txt");
    writeFile(notAFolder);
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = notAFolder; });
    model.clearSavedHistory();
    EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(QStringLiteral("清空历史失败：")));
    EXPECT_TRUE(QFileInfo::exists(notAFolder));
    EXPECT_EQ(store.load(model.currentAccountScope()).size(), 1u);
}

// Ties writing and clearing together: the name chosen by writeUnique must keep matching
// isManagedHistoryFile, or saved files could no longer be cleared. Between the two, the text is
// compared character by character.
TEST_F(LocalActionsTest, ASavedHistoryFileIsAManagedFileWithTheExactText)
{
    AppViewModel& model = startSettled();
    const QString folder = root() + QStringLiteral("/saved");
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    TranscriptFeedItem first;
    first.question = QStringLiteral("Why?\nReally");
    // The blanks around the answer are written as they are. This item has no translation, so the
    // placeholder line appears in its place.
    first.shortAnswer = QStringLiteral(" Because ");
    first.answerTranslation = QStringLiteral("因为");
    // A short answer of only blanks counts as none, so its translation is left out too. The
    // one-blank translation is not empty and is written as it stands, without the placeholder. The
    // block is therefore an empty line for the question and a line with a single space.
    TranscriptFeedItem second;
    second.question = QString();
    second.translation = QStringLiteral(" ");
    second.shortAnswer = QStringLiteral("  ");
    second.answerTranslation = QStringLiteral("不写");
    const QString path = HistoryDocument::writeUnique(folder, at, HistoryDocument::text(AppMode::lecture, at, {first, second}));

    EXPECT_TRUE(AppViewModel::isManagedHistoryFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Quillorbit 历史记录\n模式：听课模式\n导出时间：2026-03-04 05:06:07\n\n"
                             "Why?\nReally\n未生成翻译\n回答建议： Because \n回答翻译理解：因为\n\n"
                             "\n \n"));
    model.updatePreferences([&](AppPreferences& p) { p.historySaveFolderPath = folder; });
    model.clearSavedHistory();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// --- Runtime log ---

TEST_F(LocalActionsTest, TheLogCanBeRevealedExportedAndEmptied)
{
    AppViewModel& model = startSettled();
    RuntimeDebugLogger& logger = RuntimeDebugLogger::shared();
    debugLog(QStringLiteral("test"), QStringLiteral("a line to export"));
    // The logger writes behind the caller's back, so the line is sure to be in the file only after
    // the drain.
    logger.drain(std::chrono::milliseconds(kTestPatienceMs));
    EXPECT_EQ(model.runtimeLogPathDisplayText(), logger.filePath());
    ASSERT_TRUE(model.runtimeLogExists());
    EXPECT_NE(model.runtimeLogSizeDisplayText(), QString());

    model.revealRuntimeLog();
    EXPECT_EQ(fileRevealer->revealed, (std::vector<QString>{logger.filePath()}));

    model.exportRuntimeLogCopy(); // cancelled: nothing
    EXPECT_EQ(fileChooser->saveQuestions.back(),
              std::make_pair(QStringLiteral("导出本地日志副本（已自动脱敏）"), QStringLiteral("Quillorbit-runtime-log.txt")));
    const QString copy = root() + QStringLiteral("/export/copy.txt");
    // The target folder is made beforehand, so that this export has no reason to fail.
    QDir().mkpath(root() + QStringLiteral("/export"));
    fileChooser->saveAnswer = copy;
    // The export finishes later; the test takes the disappearance of this text as the sign that it
    // went through.
    model.setErrorText(QStringLiteral("earlier"));
    model.exportRuntimeLogCopy();
    ASSERT_TRUE(spinUntil([&] { return !model.errorText().has_value(); }, 5000));
    QFile exported(copy);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().contains("a line to export"));

    // With a regular file as its parent, the copy cannot be written, and the error text appears as
    // the sign.
    writeFile(root() + QStringLiteral("/a-file"));
    fileChooser->saveAnswer = root() + QStringLiteral("/a-file/copy.txt");
    model.exportRuntimeLogCopy();
    ASSERT_TRUE(spinUntil([&] { return model.errorText().has_value(); }, 5000));
    EXPECT_TRUE(model.errorText()->startsWith(QStringLiteral("导出日志失败：")));

    model.clearRuntimeLog();
    // The failed export left an error, so its clearing tells that the log has been emptied.
    ASSERT_TRUE(spinUntil([&] { return !model.errorText().has_value(); }, 5000));
    logger.drain(std::chrono::milliseconds(kTestPatienceMs));
    // Read from offset 0: the note about the clearing is written after the emptying, so it
    // survives while the earlier test line is gone.
    EXPECT_EQ(runtimeLogLinesSince(0, QStringLiteral("log")), QStringList{QStringLiteral("runtime log cleared from settings")});
    EXPECT_EQ(runtimeLogLinesSince(0, QStringLiteral("test")), QStringList{});

    // A single line is far below a kilobyte, yet it shows as 1 KB; 0 KB appears below for a
    // missing file.
    EXPECT_EQ(model.runtimeLogSizeDisplayText(), QStringLiteral("1 KB")); // the one line
    {
        QFile log(logger.filePath());
        // Grows the file without writing any log lines. In units of 1,000,000 bytes the size is
        // 2.45 and shows as 2.5 MB; units of 1,048,576 would give 2.34 and show as 2.3.
        ASSERT_TRUE(log.resize(2'450'000));
    }
    EXPECT_EQ(model.runtimeLogSizeDisplayText(), QStringLiteral("2.5 MB"));
    QFile::remove(logger.filePath());
    EXPECT_EQ(model.runtimeLogSizeDisplayText(), QStringLiteral("0 KB"));
    model.revealRuntimeLog(); // no file: its folder opens
    EXPECT_EQ(urlOpener->opened.back(), RuntimeDebugLogger::logDirectoryURL());
}

// --- Lecture summary ---

TEST_F(LocalActionsTest, TheSummaryExcerptKeepsToItsBudgets)
{
    AppViewModel& model = startSettled();
    // Each turn repeats one letter, lower case in the source and upper case in the translation,
    // starting from a. The first character of a line thus tells its turn: c is the third.
    const auto turns = [](int count, int sourceLength, int translationLength) {
        std::vector<ConversationTurn> list;
        for (int i = 0; i < count; ++i) {
            ConversationTurn turn = ConversationTurn::make(QString(sourceLength, QChar(u'a' + i)), QString());
            turn.translation = QString(translationLength, QChar(u'A' + i));
            list.push_back(turn);
        }
        return list;
    };
    struct Case {
        const char* name;
        std::vector<ConversationTurn> history;
        qsizetype sourceLines; // items in the transcript excerpt; -1: no request
        // The letter that the first excerpt line must begin with, which shows where the selection
        // stopped going back.
        QChar oldestSource;
    };
    std::vector<ConversationTurn> blankAmongThem = turns(2, 100, 100);
    // Sits between the two real turns, so it must neither add a line nor end the walk through the
    // history.
    blankAmongThem.insert(blankAmongThem.begin() + 1, ConversationTurn::make(QStringLiteral("  "), QString()));
    std::vector<ConversationTurn> translationOnly = turns(1, 0, 120);
    // Turns are picked from the newest backwards. Ten turns run from a to j, and the eight newest
    // begin at c. Of five with 500 and 500 characters, e, d and c make 3,000 and b is left out. Of
    // four with 1,000 source characters, d and c make 2,000 and end it. The rows with 79 and 80
    // characters mark both sides of the minimum.
    const Case cases[] = {
        {"ten of 100: the 8 newest", turns(10, 100, 100), 8, u'c'},
        {"500 each: saturation after three", turns(5, 500, 500), 3, u'c'},
        {"1000 source only: two reach the limit", turns(4, 1000, 0), 2, u'c'},
        {"79 characters: too little", turns(1, 79, 0), -1, u'a'},
        {"80 characters: enough", turns(1, 80, 0), 1, u'a'},
        {"a blank item is skipped", blankAmongThem, 2, u'a'},
        {"translation only", translationOnly, 0, u'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setHistory(c.history);
        const std::optional<LLMLectureSummaryRequest> request = model.currentLectureSummaryRequest();
        if (c.sourceLines < 0) {
            EXPECT_FALSE(request.has_value());
            continue;
        }
        ASSERT_TRUE(request.has_value());
        // Splitting an empty excerpt would otherwise yield one empty line, and the row with only
        // translations expects none.
        const QStringList lines = request->transcriptExcerpt.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), c.sourceLines);
        // That same row has no first line to look at.
        if (!lines.isEmpty()) {
            EXPECT_EQ(lines.front().front(), c.oldestSource); // oldest first
        }
        EXPECT_EQ(request->sourceLanguageName, model.currentTranslationPair().source.displayName());
    }
}

TEST_F(LocalActionsTest, ASummaryOfAnEarlierRequestOrSessionIsDropped)
{
    AppViewModel& model = startSettled();
    // Ninety characters are above the minimum of 80, so a request is made.
    model.setHistory({ConversationTurn::make(QString(90, u'x'), QString())});

    model.generateLectureSummaryAndTodo();
    // Each accepted request gets a provider of its own, so the test can answer the two requests
    // separately and in the order it likes.
    ASSERT_EQ(llmProviders.size(), 1u);
    EXPECT_TRUE(model.isLectureSummaryGenerating());
    model.generateLectureSummaryAndTodo(); // running: ignored
    EXPECT_EQ(llmProviders.back()->summaries.size(), 1u);
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("正在整理最近这段课堂内容"));

    model.stopSession(); // resets the panel; the running request is now stale
    EXPECT_FALSE(model.isLectureSummaryGenerating());
    model.setHistory({ConversationTurn::make(QString(90, u'y'), QString())});
    model.generateLectureSummaryAndTodo();
    ASSERT_EQ(llmProviders.size(), 2u);

    LectureSummaryResult stale;
    stale.topic = QStringLiteral("stale");
    // The older request answers while the newer one still runs. Neither its result nor its end may
    // count, so the busy mark, which now belongs to the newer request, has to stay on.
    llmProviders[0]->summaryReplies.back().resolve(FakeReply<LectureSummaryResult>::success(stale));
    EXPECT_FALSE(model.lectureSummaryResult().has_value());
    EXPECT_TRUE(model.isLectureSummaryGenerating());

    LectureSummaryResult fresh;
    fresh.topic = QStringLiteral("fresh");
    llmProviders[1]->summaryReplies.back().resolve(FakeReply<LectureSummaryResult>::success(fresh));
    ASSERT_TRUE(model.lectureSummaryResult().has_value());
    EXPECT_EQ(model.lectureSummaryResult()->topic, QStringLiteral("fresh"));
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("课堂整理已更新"));
    EXPECT_FALSE(model.isLectureSummaryGenerating());
}

TEST_F(LocalActionsTest, ASummaryNeedsLectureModeAndEnoughContent)
{
    AppViewModel& model = startSettled(AppMode::drama);
    // Long enough for a summary, so the mode alone is the reason that no provider is created.
    model.setHistory({ConversationTurn::make(QString(90, u'x'), QString())});
    model.generateLectureSummaryAndTodo();
    EXPECT_TRUE(llmProviders.empty());

    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
    model.setHistory({ConversationTurn::make(QStringLiteral("short"), QString())});
    model.setErrorText(QStringLiteral("earlier"));
    // Too little content is no error: the hint goes to the status text, the earlier error is
    // removed and the busy mark stays off.
    model.generateLectureSummaryAndTodo();
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("课堂内容还不够，先继续听一会儿再整理"));
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_FALSE(model.isLectureSummaryGenerating());
}

} // namespace
