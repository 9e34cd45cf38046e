#pragma once

#include "viewmodel/DocumentImport.h"
#include "viewmodel/FaultReports.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/RemoteAccountSession.h"
#include "viewmodel/SessionPreparation.h"
#include "viewmodel/SpeechRecognition.h"
#include "viewmodel/TranslationAvailability.h"

#include <memory>
#include <vector>

// What the production services use for a role whose subsystem is not built
// yet: the least that lets the application start and behave honestly (no
// permission is reported as granted, no pair as translatable). Each is
// replaced by an adapter over the real class as that subsystem lands.

// Reports the audit that has not run yet.
class UncheckedSpeechRecognition final : public SpeechRecognition {
public:
    QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier) override;
};

// A catalog over a fixed list in which every pair of different languages is offered.
class FixedLanguageCatalog final : public LanguageCatalog {
public:
    explicit FixedLanguageCatalog(std::vector<SupportedTranslationLanguage> languages);

    const std::vector<SupportedTranslationLanguage>& sourceLanguages() const override { return m_languages; }
    const std::vector<SupportedTranslationLanguage>& targetLanguages() const override { return m_languages; }
    bool supportsTranslation(const SupportedTranslationLanguage& source,
                             const SupportedTranslationLanguage& target) const override;
    std::vector<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const override;
    std::vector<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const override;

private:
    std::vector<SupportedTranslationLanguage> m_languages;
};

// French, Chinese, English, German and Spanish, which keeps stored pairs of
// these languages intact; the machine's catalog is the same list.
class BuiltInLanguageCatalogLoader final : public LanguageCatalogLoader {
public:
    BuiltInLanguageCatalogLoader();
    std::shared_ptr<const LanguageCatalog> fallbackCatalog() const override { return m_catalog; }
    QCoro::Task<std::shared_ptr<const LanguageCatalog>> load() override;

private:
    std::shared_ptr<const LanguageCatalog> m_catalog;
};

// No on-device translation engine: every pair is unsupported.
class NoTranslationAvailability final : public TranslationAvailabilityChecker {
public:
    QCoro::Task<LocalTranslationAvailabilityStatus> currentStatus(SupportedTranslationLanguage source,
                                                                  SupportedTranslationLanguage target) override;
};

// No backend client: the remote start-up and the silent refresh find nothing to do.
class OfflineAccountSession final : public RemoteAccountSession {
public:
    QCoro::Task<> bootstrapRemoteStartup() override;
    QCoro::Task<> refreshSignedInBootstrap(QString source) override;
};

// Nothing queued, nothing to send.
class LocalOnlyFaultReports final : public FaultReports {
public:
    QCoro::Task<> bootstrap(QString currentMode) override;
};

class UnavailableDocumentImport final : public DocumentImport {};
class UnavailableSessionPreparation final : public SessionPreparation {};
