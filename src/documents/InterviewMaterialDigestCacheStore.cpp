/*
 * Keeps computed digests in one JSON file, looked up by document fingerprint and role together.
 * Neither lookup nor save holds entries in memory: both build a BoundedCacheFile over the same
 * path and limit, so the file is the only shared state.
 */
#include "documents/InterviewMaterialDigestCacheStore.h"

#include "documents/BoundedCacheFile.h"

#include <QDir>

CachedInterviewMaterialDigest CachedInterviewMaterialDigest::fromJson(const JsonReader& r)
{
    // Values go in by position and all three are QStrings, so a swapped pair would still compile;
    // keep the order of the struct's fields.
    return CachedInterviewMaterialDigest{r.required<QString>("documentFingerprint"), r.required<QString>("role"),
                                         r.required<QString>("digest")};
}

void CachedInterviewMaterialDigest::toJson(JsonWriter& w) const
{
    w.put("documentFingerprint", documentFingerprint).put("role", role).put("digest", digest);
}

InterviewMaterialDigestCacheStore::InterviewMaterialDigestCacheStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("interview-material-digests.json")))
{
    QDir().mkpath(paths.applicationDataDirectory());
}

std::optional<QString> InterviewMaterialDigestCacheStore::digest(const QString& documentFingerprint,
                                                                 InterviewDocumentRole role) const
{
    const std::vector<CachedInterviewMaterialDigest> entries =
        BoundedCacheFile<CachedInterviewMaterialDigest>(m_filePath, maximumEntries).entries();
    const QString roleText = rawValue(role);
    // Entries lie oldest first, so walking from the back returns the newest match.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->documentFingerprint == documentFingerprint && it->role == roleText)
            return it->digest;
    return std::nullopt;
}

void InterviewMaterialDigestCacheStore::save(const QString& digest, const QString& documentFingerprint,
                                             InterviewDocumentRole role) const
{
    const QString roleText = rawValue(role);
    // The predicate marks entries with the same fingerprint and role as the new one; the digest
    // text plays no part in the match.
    BoundedCacheFile<CachedInterviewMaterialDigest>(m_filePath, maximumEntries)
        .insert({documentFingerprint, roleText, digest}, [&](const CachedInterviewMaterialDigest& entry) {
            return entry.documentFingerprint == documentFingerprint && entry.role == roleText;
        });
}
