#pragma once

#include "core/AppPaths.h"
#include "documents/PreparationFingerprint.h"

#include <QString>

#include <optional>

class JsonReader;
class JsonWriter;

// One entry of "interview-material-digests.json".
struct CachedInterviewMaterialDigest {
    QString documentFingerprint;
    // The role's raw value.
    QString role;
    QString digest;

    // Every key required.
    static CachedInterviewMaterialDigest fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// The structured digest of each interview document state, keyed by its
// fingerprint and role: the newest 200 by insertion, oldest first. Called
// from the import's worker threads; each operation is one whole
// read-modify-write of the file. Never throws or reports: an unusable file
// reads as empty, and an undecodable one is kept aside as
// "interview-material-digests.json.unreadable" before it is replaced.
class InterviewMaterialDigestCacheStore {
public:
    static constexpr int maximumEntries = 200;

    explicit InterviewMaterialDigestCacheStore(const AppPaths& paths);

    // An empty stored digest is a hit.
    std::optional<QString> digest(const QString& documentFingerprint, InterviewDocumentRole role) const;
    void save(const QString& digest, const QString& documentFingerprint, InterviewDocumentRole role) const;

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
