#pragma once

#include "models/EnumSupport.h"

#include <QObject>

// The built-in user agreement and privacy policy, and the short texts that
// point to them. Constant texts, assembled once on first use. Views name a
// document or an upload through the namespace (`Legal.LegalDocumentKind.privacy`,
// `Legal.UploadLegalPromptKind.interviewResume`).
namespace Legal {
Q_NAMESPACE
enum class LegalDocumentKind { terms, privacy };
Q_ENUM_NS(LegalDocumentKind)
enum class UploadLegalPromptKind { preProjectFiles, interviewResume, interviewMotivationLetter };
Q_ENUM_NS(UploadLegalPromptKind)
} // namespace Legal
using Legal::LegalDocumentKind;
using Legal::UploadLegalPromptKind;

template <>
struct JsonEnum<LegalDocumentKind> {
    static constexpr std::pair<LegalDocumentKind, std::string_view> values[] = {
        {LegalDocumentKind::terms, "terms"}, {LegalDocumentKind::privacy, "privacy"}};
};
template <>
struct JsonEnum<UploadLegalPromptKind> {
    static constexpr std::pair<UploadLegalPromptKind, std::string_view> values[] = {
        {UploadLegalPromptKind::preProjectFiles, "preProjectFiles"},
        {UploadLegalPromptKind::interviewResume, "interviewResume"},
        {UploadLegalPromptKind::interviewMotivationLetter, "interviewMotivationLetter"}};
};

QString shortTitle(LegalDocumentKind kind);
QString title(LegalDocumentKind kind);
QString subtitle(LegalDocumentKind kind);
const QString& content(LegalDocumentKind kind);

QString title(UploadLegalPromptKind kind);
QString continueButtonTitle(UploadLegalPromptKind kind);

namespace LegalDocumentCatalog {
const QString& operatorName();
const QString& contactEmail();
const QString& effectiveDate();
const QString& registerConsentLeadText();
const QString& uploadPrivacyNotice();
const QString& termsContent();
const QString& privacyContent();
} // namespace LegalDocumentCatalog
