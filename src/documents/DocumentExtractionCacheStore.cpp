/*
 * Keeps the text extracted from documents in one JSON file, so that a file with the same path,
 * name, extension, size and nearly the same modification time need not be read again. The lookup
 * and the save each build a BoundedCacheFile over the same path for that one call, so the store
 * itself holds no entries, only the path fixed by the constructor. The reading and writing of an
 * entry share six JSON keys and must change together.
 */
#include "documents/DocumentExtractionCacheStore.h"

#include "documents/BoundedCacheFile.h"

#include <QDir>

#include <cmath>

CachedDocumentExtraction CachedDocumentExtraction::fromJson(const JsonReader& r)
{
    CachedDocumentExtraction entry;
    entry.sourcePath = r.required<QString>("sourcePath");
    entry.fileName = r.required<QString>("fileName");
    entry.fileExtension = r.required<QString>("fileExtension");
    const qint64 size = r.required<qint64>("fileSize");
    // The size is read as a signed number so that a negative one can be refused here; cast
    // straight to quint64, -1 would turn into 18446744073709551615.
    if (size < 0)
        JsonDetail::fail(r.pathOf("fileSize"), QStringLiteral("a file size cannot be negative"));
    entry.fileSize = quint64(size);
    entry.modificationTimeInterval = r.required<double>("modificationTimeInterval");
    entry.extractedText = r.required<QString>("extractedText");
    return entry;
}

void CachedDocumentExtraction::toJson(JsonWriter& w) const
{
    w.put("sourcePath", sourcePath)
        .put("fileName", fileName)
        .put("fileExtension", fileExtension)
        .put("fileSize", qint64(fileSize))
        .put("modificationTimeInterval", modificationTimeInterval)
        .put("extractedText", extractedText);
}

DocumentExtractionCacheStore::DocumentExtractionCacheStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("document-extraction-cache.json")))
{
    QDir().mkpath(paths.applicationDataDirectory());
}

std::optional<QString> DocumentExtractionCacheStore::cachedText(const QString& sourcePath, const QString& fileName,
                                                                const QString& fileExtension, quint64 fileSize,
                                                                double modificationSeconds) const
{
    const std::vector<CachedDocumentExtraction> entries =
        BoundedCacheFile<CachedDocumentExtraction>(m_filePath, maximumEntries).entries();
    // Entries are stored oldest first, so the search runs from the back and the newest match wins.
    // More than one can match, because the time is compared with a tolerance.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->sourcePath == sourcePath && it->fileName == fileName && it->fileExtension == fileExtension
            && it->fileSize == fileSize && std::fabs(it->modificationTimeInterval - modificationSeconds) < modificationTolerance)
            return it->extractedText;
    return std::nullopt;
}

void DocumentExtractionCacheStore::save(const QString& sourcePath, const QString& fileName, const QString& fileExtension,
                                        quint64 fileSize, double modificationSeconds, const QString& extractedText) const
{
    // A text of exactly maximumTextLength is still kept; a longer one leaves the file untouched,
    // including an earlier entry for the same path.
    if (extractedText.size() > maximumTextLength)
        return;
    BoundedCacheFile<CachedDocumentExtraction>(m_filePath, maximumEntries)
        .insert({sourcePath, fileName, fileExtension, fileSize, modificationSeconds, extractedText},
                [&](const CachedDocumentExtraction& entry) {
                    // This match is narrower than the lookup's: entries of one path at 100.0 and
                    // 100.3 seconds are different here, yet both can answer a lookup for 100.1.
                    return entry.sourcePath == sourcePath && entry.modificationTimeInterval == modificationSeconds;
                },
                [](const CachedDocumentExtraction& entry) { return qint64(entry.extractedText.size()); },
                maximumTotalLength);
}
