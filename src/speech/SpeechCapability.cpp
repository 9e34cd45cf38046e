/*
 * Decides which local speech back end can serve a locale and words the outcome for the user. The
 * audit reads the permissions, then has the model's asset state worked out if the engines deliver
 * timed segments, and separately asks whether plain on-device recognition is possible. The ranged
 * back end wins when it can run, and the cumulative one is the fallback. No state is kept here
 * between calls: the caller passes in the set of packages being installed.
 */
#include "speech/SpeechCapability.h"

#include "models/TranslationLanguage.h"
#include "speech/PermissionProvider.h"
#include "speech/SpeechEngine.h"

QString rangedBackendLabel()
{
    return displayName(LocalSpeechBackend::speechAnalyzer);
}

QString cumulativeBackendLabel()
{
    return displayName(LocalSpeechBackend::sfSpeechRecognizer);
}

QString speechLanguageDisplayName(const QString& localeIdentifier)
{
    return SupportedTranslationLanguage::displayNameForSpeechLocaleIdentifier(localeIdentifier);
}

// Tests the widest obstacle first: no engine, no known model, damaged files, and only then whether
// the model is installed. The first two returns leave the asset state, locale and package name at
// their defaults, so a caller sees only a message.
SpeechAnalyzerCapability analyzerCapability(SpeechEngineProvider& engines, const InstallProbe& canInstall,
                                            const QString& localeIdentifier, const QSet<QString>& installingPackages)
{
    const QString name = speechLanguageDisplayName(localeIdentifier);
    SpeechAnalyzerCapability capability;
    if (!engines.isPresent()) {
        capability.message = rangedBackendLabel() + QStringLiteral(" 当前不可用");
        return capability;
    }
    const SpeechModelLookup model = engines.lookup(localeIdentifier);
    if (!model.known) {
        capability.message = rangedBackendLabel() + QStringLiteral(" 当前没有提供") + name + QStringLiteral("可用资产");
        return capability;
    }
    // Filled in before the damage check, so that a damaged model still tells the caller which
    // package is concerned.
    capability.resolvedLocale = model.resolvedLocale;
    capability.packageName = model.packageName;
    if (!model.damagedFile.isEmpty()) {
        // Files there but damaged: the package must be repaired, not installed.
        capability.assetState = SpeechModelAssetState::installRequired;
        // Returning here skips the install probe, so installAvailable keeps its default for a
        // damaged model.
        capability.message = damagedModelText(model);
        return capability;
    }
    // Order matters: a model whose files are in place counts as installed even while its package
    // is still listed in installingPackages.
    if (model.installed)
        capability.assetState = SpeechModelAssetState::installed;
    else if (installingPackages.contains(model.packageName))
        capability.assetState = SpeechModelAssetState::downloading;
    else
        capability.assetState = SpeechModelAssetState::installRequired;

    // The probe runs only for a missing model, so installed and downloading ones don't pay for it.
    // An empty probe leaves installAvailable at its default.
    if (capability.assetState == SpeechModelAssetState::installRequired && canInstall) {
        try {
            capability.installAvailable = canInstall();
        } catch (...) {
            capability.installAvailable = false; // a failed query counts as nothing to offer
        }
    }

    switch (capability.assetState) {
    case SpeechModelAssetState::installed:
        capability.message = rangedBackendLabel() + QLatin1Char(' ') + name + QStringLiteral("语音识别资产已安装");
        break;
    case SpeechModelAssetState::installRequired:
        capability.message = capability.installAvailable
            ? name + QStringLiteral("语音识别资产还没下载，下载完成后才能开始")
            : name + QStringLiteral("语音识别资产还没准备好，稍后再试");
        break;
    case SpeechModelAssetState::downloading:
        capability.message = name + QStringLiteral("语音识别资产正在下载中，请稍等");
        break;
    default:
        capability.message = rangedBackendLabel() + QStringLiteral(" 当前没有提供") + name + QStringLiteral("可用资产");
        break;
    }
    return capability;
}

SpeechCapability auditSpeechCapability(SpeechEngineProvider& engines, PermissionProvider& permissions,
                                       const InstallProbe& canInstall, const QString& localeIdentifier,
                                       const QSet<QString>& installingPackages)
{
    const QString name = speechLanguageDisplayName(localeIdentifier);
    // Read once, so the granted flags and the sound server failure reported below come from the
    // same snapshot.
    const PermissionProvider::States states = permissions.currentStates();
    const bool promptSupported = permissions.canPrompt();

    // Left empty when the engines deliver no timed segments. That differs from an analyzer whose
    // model is unsupported: the empty case ends as notRequired, with its own message.
    std::optional<SpeechAnalyzerCapability> analyzer;
    if (engines.deliversTimedSegments())
        analyzer = analyzerCapability(engines, canInstall, localeIdentifier, installingPackages);

    // The cumulative back end needs only the engine and the model's files.
    const bool legacySupported = engines.canRecognizeOnDevice(localeIdentifier);

    // Stays unavailable if neither test passes, which also makes onDeviceAvailable false below.
    // For example, an analyzer that cannot run with legacySupported true gives sfSpeechRecognizer.
    LocalSpeechBackend backend = LocalSpeechBackend::unavailable;
    if (analyzer && analyzer->canRun())
        backend = LocalSpeechBackend::speechAnalyzer;
    else if (legacySupported)
        backend = LocalSpeechBackend::sfSpeechRecognizer;

    QString message;
    if (!analyzer) {
        message = legacySupported ? QStringLiteral("当前会使用 ") + cumulativeBackendLabel() + QStringLiteral(" 本地识别")
                                  : QStringLiteral("当前设备不支持本地") + name + QStringLiteral("识别");
    } else {
        // The text follows the asset state, not the chosen back end. With installRequired and
        // legacySupported true, it names the fallback; with legacySupported false, the analyzer's
        // own message is passed on.
        switch (analyzer->assetState) {
        case SpeechModelAssetState::installed:
            message = name + QStringLiteral("语音识别资产已就绪，将优先使用 ") + rangedBackendLabel();
            break;
        case SpeechModelAssetState::installRequired:
            message = legacySupported ? rangedBackendLabel() + QStringLiteral(" 的") + name
                    + QStringLiteral("语音识别资产还没下载，当前会先回退到 ") + cumulativeBackendLabel()
                                      : analyzer->message;
            break;
        case SpeechModelAssetState::unsupported:
            message = legacySupported ? QStringLiteral("当前会回退到 ") + cumulativeBackendLabel()
                    + QStringLiteral("，本机的 ") + rangedBackendLabel() + QLatin1Char(' ') + name
                    + QStringLiteral("语音识别资产不可用")
                                      : analyzer->message;
            break;
        // The downloading state lands here and keeps the analyzer's message.
        default:
            message = analyzer->message;
            break;
        }
    }

    SpeechCapability capability;
    PermissionAudit& audit = capability.audit;
    audit.speechRecognitionGranted = states.speechRecognition;
    audit.microphoneGranted = states.microphone;
    audit.screenCaptureGranted = states.screenCapture;
    audit.onDeviceAvailable = backend != LocalSpeechBackend::unavailable;
    audit.permissionPromptSupported = promptSupported;
    audit.localSpeechBackend = backend;
    audit.speechAssetState = analyzer ? analyzer->assetState : SpeechModelAssetState::notRequired;
    audit.speechAssetInstallAvailable = analyzer ? analyzer->installAvailable : false;
    audit.speechCapabilityMessage = message;
    audit.speechModelPackage = analyzer ? analyzer->packageName : QString();
    if (analyzer)
        capability.speechAnalyzerLocale = analyzer->resolvedLocale;
    capability.soundServerFailure = states.soundServerFailure;
    return capability;
}
