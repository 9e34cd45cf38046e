/*
 * Checks how an audit of system permissions becomes user-facing text and a yes-or-no answer on
 * access for an audio source. A helper builds audits from a few flags, and a table runs them
 * through the global summary, the per-source summaries and the access checks. Text and access are
 * decided separately, so the table states both for each audit.
 */
#include "models/PermissionAudit.h"

#include <gtest/gtest.h>

namespace {

// The backend follows from onDevice, so a case cannot set the two at odds. The defaults describe a
// machine that can recognise speech locally and ask for permissions.
PermissionAudit audit(bool speech, bool microphone, bool screen, bool onDevice = true, bool prompts = true,
                      SpeechModelAssetState assets = SpeechModelAssetState::notRequired, QString message = {})
{
    return PermissionAudit{speech, microphone, screen, onDevice, prompts,
                           onDevice ? LocalSpeechBackend::sfSpeechRecognizer : LocalSpeechBackend::unavailable,
                           assets, false, std::move(message)};
}

const QString unsupported = QStringLiteral("当前需要通过已安装的 Quillorbit 运行，才能申请系统权限");

} // namespace

TEST(PermissionAuditTest, EmptyAudit)
{
    const PermissionAudit& empty = PermissionAudit::empty();
    EXPECT_EQ(empty.globalSummary(), unsupported);
    EXPECT_EQ(empty.summary(AudioInputSource::microphone), unsupported);
    EXPECT_EQ(empty.summary(AudioInputSource::systemAudio), unsupported);
    // Three permissions are missing, yet the summaries above explain why they cannot be requested
    // instead of listing them.
    EXPECT_EQ(empty.missingSystemPermissionKinds().size(), 3u);
    EXPECT_FALSE(empty.hasAllSystemPermissions());
    EXPECT_FALSE(empty.hasRequiredAccess(AudioInputSource::microphone));
    EXPECT_EQ(empty.speechCapabilityMessage, QStringLiteral("尚未检查本地语音识别状态"));
    EXPECT_EQ(empty.speechAssetState, SpeechModelAssetState::unsupported);
}

TEST(PermissionAuditTest, SummaryTable)
{
    struct Case {
        PermissionAudit audit;
        QString global;
        QString microphone;
        QString system;
        bool microphoneAccess;
        bool systemAccess;
    };
    // With screen capture missing, the microphone stays usable and system audio does not. Without
    // on-device recognition the audit's own message is passed through, even a blank one, and
    // access is refused although the three permissions are granted. Without prompts the texts
    // change but access stays true.
    const Case cases[] = {
        {audit(false, false, false), "还缺少：语音识别、麦克风、系统内录", "还缺少：语音识别、麦克风", "还缺少：语音识别、系统内录", false, false},
        {audit(true, true, false), "还缺少：系统内录", "权限正常，可本地识别", "还缺少：系统内录", true, false},
        {audit(true, true, true, true, true, SpeechModelAssetState::installed), "麦克风、系统内录和语音识别权限都已就绪",
         "语音识别能力已就绪，可开始本地识别", "语音识别能力已就绪，可开始本地识别", true, true},
        {audit(true, true, true, true, true, SpeechModelAssetState::downloading), "麦克风、系统内录和语音识别权限都已就绪",
         "权限正常，可本地识别", "权限正常，可本地识别", true, true},
        {audit(true, true, true, false, true, SpeechModelAssetState::installed, "没有识别模型"),
         "麦克风、系统内录和语音识别权限都已就绪", "没有识别模型", "没有识别模型", false, false},
        {audit(true, true, true, false, true), "麦克风、系统内录和语音识别权限都已就绪", "", "", false, false},
        {audit(true, true, true, true, false), unsupported, unsupported, unsupported, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.audit.globalSummary(), c.global);
        EXPECT_EQ(c.audit.summary(AudioInputSource::microphone), c.microphone);
        EXPECT_EQ(c.audit.summary(AudioInputSource::systemAudio), c.system);
        EXPECT_EQ(c.audit.hasRequiredAccess(AudioInputSource::microphone), c.microphoneAccess);
        EXPECT_EQ(c.audit.hasRequiredAccess(AudioInputSource::systemAudio), c.systemAccess);
    }
    // Counts the three grants alone; on-device support and the ability to prompt play no part.
    EXPECT_TRUE(audit(true, true, true, false, false).hasAllSystemPermissions());
    // The answer depends on the source, not on the grants: speech recognition is listed although
    // it is granted here.
    EXPECT_EQ(audit(true, false, false).requiredKinds(AudioInputSource::systemAudio),
              (std::vector{PermissionKind::speechRecognition, PermissionKind::screenCapture}));
    EXPECT_EQ(fromRawValue<PermissionKind>(u"Microphone"), std::nullopt);
    EXPECT_EQ(fromRawValue<PermissionKind>(u"microphone"), PermissionKind::microphone);
}
