/*
 * Turns one permission snapshot into yes/no answers, lists of missing permissions and Chinese
 * interface text. isGranted() links a kind to its flag, the missing lists filter through it, and
 * the access checks and summaries build on those lists. Questions about an audio source consider
 * speech recognition and one capture permission, while the global ones go through all kinds.
 * Nothing is cached, so a changed field shows in the next call.
 */
#include "models/PermissionAudit.h"

#include <QStringList>

QString displayName(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::speechRecognition: return QStringLiteral("语音识别");
    case PermissionKind::microphone: return QStringLiteral("麦克风");
    // Here this permission stands for capturing the system's audio output.
    case PermissionKind::screenCapture: return QStringLiteral("系统内录");
    }
    return {};
}

QString detailText(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::speechRecognition: return QStringLiteral("用于本地语音识别，把当前源语言的内容实时转成文字。");
    case PermissionKind::microphone: return QStringLiteral("通过麦克风收音，识别课堂、答辩或面试中的现场讲话。");
    case PermissionKind::screenCapture: return QStringLiteral("答辩、面试和追剧模式下通过系统内录抓取电脑正在播放的声音。");
    }
    return {};
}

// These are the anchor names of the macOS privacy settings panes: identifiers to be matched
// exactly, not text to translate.
QString settingsAnchor(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::speechRecognition: return QStringLiteral("Privacy_SpeechRecognition");
    case PermissionKind::microphone: return QStringLiteral("Privacy_Microphone");
    case PermissionKind::screenCapture: return QStringLiteral("Privacy_ScreenCapture");
    }
    return {};
}

// Both working backends carry the same engine name, so only the bracketed mode, segmented or
// continuous, tells them apart for the user.
QString displayName(LocalSpeechBackend backend)
{
    switch (backend) {
    case LocalSpeechBackend::speechAnalyzer: return QStringLiteral("PocketSphinx（分段识别）");
    case LocalSpeechBackend::sfSpeechRecognizer: return QStringLiteral("PocketSphinx（连续识别）");
    case LocalSpeechBackend::unavailable: return QStringLiteral("不可用");
    }
    return {};
}

QString displayName(SpeechModelAssetState state)
{
    switch (state) {
    case SpeechModelAssetState::notRequired: return QStringLiteral("不需要");
    case SpeechModelAssetState::installed: return QStringLiteral("已就绪");
    case SpeechModelAssetState::installRequired: return QStringLiteral("需下载");
    case SpeechModelAssetState::downloading: return QStringLiteral("下载中");
    case SpeechModelAssetState::unsupported: return QStringLiteral("不支持");
    }
    return {};
}

QString displayName(LocalTranslationAvailabilityStatus status)
{
    switch (status) {
    case LocalTranslationAvailabilityStatus::checking: return QStringLiteral("检查中");
    case LocalTranslationAvailabilityStatus::installed: return QStringLiteral("已就绪");
    case LocalTranslationAvailabilityStatus::needsDownload: return QStringLiteral("需下载");
    case LocalTranslationAvailabilityStatus::unsupported: return QStringLiteral("不支持");
    }
    return {};
}

QString detailText(LocalTranslationAvailabilityStatus status)
{
    switch (status) {
    case LocalTranslationAvailabilityStatus::checking: return QStringLiteral("正在检查当前所选语言方向的本地翻译状态。");
    case LocalTranslationAvailabilityStatus::installed: return QStringLiteral("当前所选语言包已经就绪，可直接使用本地翻译。");
    case LocalTranslationAvailabilityStatus::needsDownload: return QStringLiteral("本地翻译需要先下载当前所选语言包。");
    case LocalTranslationAvailabilityStatus::unsupported: return QStringLiteral("当前系统没有提供所选语言方向的本地翻译能力。");
    }
    return {};
}

const PermissionAudit& PermissionAudit::empty()
{
    // Built once, on first use, in a way the language makes thread-safe. Callers share this object
    // by reference and must copy it to get an audit they can fill in.
    static const PermissionAudit audit = [] {
        PermissionAudit a;
        // Visible through the speechCapabilityMessage property. summary() does not get as far as
        // this text for the empty audit, because permissionPromptSupported is still false there.
        a.speechCapabilityMessage = QStringLiteral("尚未检查本地语音识别状态");
        return a;
    }();
    return audit;
}

bool PermissionAudit::isGranted(PermissionKind kind) const
{
    switch (kind) {
    case PermissionKind::speechRecognition: return speechRecognitionGranted;
    case PermissionKind::microphone: return microphoneGranted;
    case PermissionKind::screenCapture: return screenCaptureGranted;
    }
    // An unknown kind counts as not granted, so it would be listed as missing and not slip
    // through.
    return false;
}

std::vector<PermissionKind> PermissionAudit::requiredKinds(AudioInputSource source) const
{
    // Every source other than microphone is treated as system audio, so a further source would ask
    // for screenCapture until this test is extended.
    return {PermissionKind::speechRecognition,
            source == AudioInputSource::microphone ? PermissionKind::microphone : PermissionKind::screenCapture};
}

// Keeps the order of requiredKinds(). With only speech recognition granted, the microphone source
// yields {microphone}; the state of screenCapture plays no part.
std::vector<PermissionKind> PermissionAudit::missingKinds(AudioInputSource source) const
{
    std::vector<PermissionKind> missing;
    for (PermissionKind kind : requiredKinds(source))
        if (!isGranted(kind))
            missing.push_back(kind);
    return missing;
}

// Ignores the audio source, so a user who only records from the microphone still sees
// screenCapture listed here.
std::vector<PermissionKind> PermissionAudit::missingSystemPermissionKinds() const
{
    std::vector<PermissionKind> missing;
    for (PermissionKind kind : allCases<PermissionKind>())
        if (!isGranted(kind))
            missing.push_back(kind);
    return missing;
}

bool PermissionAudit::hasAllSystemPermissions() const
{
    return missingSystemPermissionKinds().empty();
}

bool PermissionAudit::hasRequiredAccess(AudioInputSource source) const
{
    // Permissions alone are not enough: with all of them granted but no on-device recognition,
    // this is false although missingKinds() is empty. summary() then explains the cause through
    // speechCapabilityMessage.
    return onDeviceAvailable && missingKinds(source).empty();
}

namespace {

// No prompts exist on Linux, so this only shows before the first audit.
QString promptUnsupportedText()
{
    return QStringLiteral("当前需要通过已安装的 Quillorbit 运行，才能申请系统权限");
}

// Expects a non-empty list, which both callers check first; an empty one would leave the bare
// prefix. For microphone and screenCapture the result is "还缺少：麦克风、系统内录".
QString missingText(const std::vector<PermissionKind>& kinds)
{
    QStringList names;
    for (PermissionKind kind : kinds)
        names << displayName(kind);
    return QStringLiteral("还缺少：") + names.join(QStringLiteral("、"));
}

} // namespace

QString PermissionAudit::globalSummary() const
{
    if (!permissionPromptSupported)
        return promptUnsupportedText();
    // Looks at permissions only. The text can therefore report that everything is ready while
    // hasRequiredAccess() is false for lack of on-device recognition.
    const auto missing = missingSystemPermissionKinds();
    if (missing.empty())
        return QStringLiteral("麦克风、系统内录和语音识别权限都已就绪");
    return missingText(missing);
}

QString PermissionAudit::summary(AudioInputSource source) const
{
    if (!permissionPromptSupported)
        return promptUnsupportedText();
    const auto missing = missingKinds(source);
    // Missing permissions are reported before any recognition problem, so speechCapabilityMessage
    // appears only once the source's permissions are complete.
    if (!missing.empty())
        return missingText(missing);
    // Only the installed state gets the stronger wording; every other state, notRequired included,
    // gets the general one.
    if (onDeviceAvailable)
        return speechAssetState == SpeechModelAssetState::installed ? QStringLiteral("语音识别能力已就绪，可开始本地识别")
                                                                    : QStringLiteral("权限正常，可本地识别");
    // Permissions are complete but recognition is not available. The field starts empty, so
    // whoever fills the audit has to supply the reason or the summary is blank.
    return speechCapabilityMessage;
}

