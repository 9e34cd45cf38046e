#include "SupportedLanguageCatalog.h"

SupportedLanguageCatalog::SupportedLanguageCatalog(QList<SupportedTranslationLanguage> sourceLanguages,
                                                   QList<SupportedTranslationLanguage> targetLanguages,
                                                   TargetMap supportedTargetIdentifiersBySource)
    : m_sourceLanguages(std::move(sourceLanguages))
    , m_targetLanguages(std::move(targetLanguages))
    , m_supportedTargetIdentifiersBySource(std::move(supportedTargetIdentifiersBySource))
{
}

bool SupportedLanguageCatalog::supportsTranslation(const SupportedTranslationLanguage& from,
                                                   const SupportedTranslationLanguage& to) const
{
    if (from.translationIdentifier() == to.translationIdentifier())
        return false;
    const auto found = m_supportedTargetIdentifiersBySource.constFind(from.translationIdentifier());
    return found != m_supportedTargetIdentifiersBySource.cend() && found->contains(to.translationIdentifier());
}

bool SupportedLanguageCatalog::isInstalled(const SupportedTranslationLanguage& from,
                                           const SupportedTranslationLanguage& to) const
{
    if (!supportsTranslation(from, to))
        return false;
    if (!m_installedTargetIdentifiersBySource)
        return true;
    const auto found = m_installedTargetIdentifiersBySource->constFind(from.translationIdentifier());
    return found != m_installedTargetIdentifiersBySource->cend() && found->contains(to.translationIdentifier());
}

SupportedLanguageCatalog SupportedLanguageCatalog::withInstalledTargets(TargetMap installedTargetIdentifiersBySource) const
{
    SupportedLanguageCatalog catalog = *this;
    catalog.m_installedTargetIdentifiersBySource = std::move(installedTargetIdentifiersBySource);
    return catalog;
}

QList<SupportedTranslationLanguage> SupportedLanguageCatalog::availableTargetLanguages(
    const SupportedTranslationLanguage& source) const
{
    QList<SupportedTranslationLanguage> result;
    for (const auto& target : m_targetLanguages) {
        if (supportsTranslation(source, target))
            result.append(target);
    }
    return result;
}

QList<SupportedTranslationLanguage> SupportedLanguageCatalog::availableSourceLanguages(
    const SupportedTranslationLanguage& target) const
{
    QList<SupportedTranslationLanguage> result;
    for (const auto& source : m_sourceLanguages) {
        if (supportsTranslation(source, target))
            result.append(source);
    }
    return result;
}
