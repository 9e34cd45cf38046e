#include "ViewModelFakes.h"

std::shared_ptr<const LanguageCatalog> standardTestCatalog(QSet<QString> blockedPairs)
{
    return std::make_shared<ListLanguageCatalog>(
        std::vector<SupportedTranslationLanguage>{
            SupportedTranslationLanguage::french(), SupportedTranslationLanguage::simplifiedChinese(),
            SupportedTranslationLanguage::english(), SupportedTranslationLanguage::german(),
            SupportedTranslationLanguage::spanish()},
        std::move(blockedPairs));
}

PermissionAudit grantedAudit()
{
    PermissionAudit audit;
    audit.speechRecognitionGranted = true;
    audit.microphoneGranted = true;
    audit.screenCaptureGranted = true;
    audit.onDeviceAvailable = true;
    audit.localSpeechBackend = LocalSpeechBackend::sfSpeechRecognizer;
    audit.speechAssetState = SpeechModelAssetState::notRequired;
    audit.speechCapabilityMessage = QStringLiteral("本地识别可用");
    return audit;
}

PermissionAudit auditWithout(PermissionKind kind)
{
    PermissionAudit audit = grantedAudit();
    switch (kind) {
    case PermissionKind::speechRecognition:
        audit.speechRecognitionGranted = false;
        break;
    case PermissionKind::microphone:
        audit.microphoneGranted = false;
        break;
    case PermissionKind::screenCapture:
        audit.screenCaptureGranted = false;
        break;
    }
    return audit;
}
