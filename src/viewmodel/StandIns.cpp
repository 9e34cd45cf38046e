#include "viewmodel/StandIns.h"

#include "diagnostics/DebugLog.h"

QCoro::Task<PermissionAudit> UncheckedSpeechRecognition::currentPermissionAudit(QString)
{
    co_return PermissionAudit::empty();
}

FixedLanguageCatalog::FixedLanguageCatalog(std::vector<SupportedTranslationLanguage> languages)
    : m_languages(std::move(languages))
{
}

bool FixedLanguageCatalog::supportsTranslation(const SupportedTranslationLanguage& source,
                                               const SupportedTranslationLanguage& target) const
{
    if (source.translationIdentifier() == target.translationIdentifier())
        return false;
    const auto offered = [](const std::vector<SupportedTranslationLanguage>& list, const SupportedTranslationLanguage& l) {
        for (const auto& entry : list)
            if (entry.translationIdentifier() == l.translationIdentifier())
                return true;
        return false;
    };
    return offered(m_languages, source) && offered(m_languages, target);
}

std::vector<SupportedTranslationLanguage> FixedLanguageCatalog::availableTargetLanguages(
    const SupportedTranslationLanguage& source) const
{
    std::vector<SupportedTranslationLanguage> targets;
    for (const auto& target : m_languages)
        if (supportsTranslation(source, target))
            targets.push_back(target);
    return targets;
}

std::vector<SupportedTranslationLanguage> FixedLanguageCatalog::availableSourceLanguages(
    const SupportedTranslationLanguage& target) const
{
    std::vector<SupportedTranslationLanguage> sources;
    for (const auto& source : m_languages)
        if (supportsTranslation(source, target))
            sources.push_back(source);
    return sources;
}

BuiltInLanguageCatalogLoader::BuiltInLanguageCatalogLoader()
    : m_catalog(std::make_shared<FixedLanguageCatalog>(std::vector<SupportedTranslationLanguage>{
          SupportedTranslationLanguage::french(), SupportedTranslationLanguage::simplifiedChinese(),
          SupportedTranslationLanguage::english(), SupportedTranslationLanguage::german(),
          SupportedTranslationLanguage::spanish()}))
{
}

QCoro::Task<std::shared_ptr<const LanguageCatalog>> BuiltInLanguageCatalogLoader::load()
{
    co_return m_catalog;
}

QCoro::Task<LocalTranslationAvailabilityStatus> NoTranslationAvailability::currentStatus(SupportedTranslationLanguage,
                                                                                         SupportedTranslationLanguage)
{
    co_return LocalTranslationAvailabilityStatus::unsupported;
}

QCoro::Task<> OfflineAccountSession::bootstrapRemoteStartup()
{
    debugLog(QStringLiteral("auth"), QStringLiteral("remote startup skipped: no backend client"));
    co_return;
}

QCoro::Task<> OfflineAccountSession::refreshSignedInBootstrap(QString)
{
    co_return;
}

QCoro::Task<> LocalOnlyFaultReports::bootstrap(QString)
{
    co_return;
}
