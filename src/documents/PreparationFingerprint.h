#pragma once

#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "models/EnumSupport.h"

#include <QString>

#include <vector>

struct UploadedDocument;

// Which interview document a file is; defence material has no role.
enum class InterviewDocumentRole { resume, motivationLetter };

template <>
struct JsonEnum<InterviewDocumentRole> {
    static constexpr std::pair<InterviewDocumentRole, std::string_view> values[] = {
        {InterviewDocumentRole::resume, "resume"}, {InterviewDocumentRole::motivationLetter, "motivationLetter"}};
};

// Content fingerprints that decide whether earlier work can be reused. Both
// are compared with values stored in "prepared-sessions.json" and
// "interview-material-digests.json", so every line, separator and number
// format below is part of the stored format: 64 lower-case hex digits of a
// SHA-256 over UTF-8.
namespace PreparationFingerprint {

inline constexpr char promptVersion[] = "v3-structured-materials";

QString sha256(const QString& text);

// One file in one state: name, extension, path, size, modification time
// (seconds since 1970) and the normalised text, one per line.
QString documentFingerprint(const QString& fileName, const QString& fileExtension, const QString& sourcePath,
                            quint64 fileSize, double modificationSeconds, const QString& normalizedText);

// A mode's whole set of materials with the provider and model; the order of
// the documents, within or across the two lists, does not matter.
QString materialsFingerprint(AppMode mode, const std::vector<UploadedDocument>& uploadedDocuments,
                             const std::vector<UploadedDocument>& supplementalDocuments,
                             const QString& userDescription, LLMProviderKind provider, FastModelPreset model);

// Seconds as the fingerprint writes them: the shortest text that reads back
// as the same double, always with a fractional part ("12.0", "-62135769600.0").
QString secondsText(double seconds);

} // namespace PreparationFingerprint
