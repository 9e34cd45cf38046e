#pragma once

#include "core/AppPaths.h"

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

class JsonReader;
class JsonWriter;

// One remembered extraction in "document-extraction-cache.json".
struct CachedDocumentExtraction {
    QString sourcePath;
    QString fileName;
    QString fileExtension;
    quint64 fileSize = 0;
    // Seconds since 1970 as a plain number.
    double modificationTimeInterval = 0;
    QString extractedText;

    // Every key required.
    static CachedDocumentExtraction fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// Remembers the normalised text of each imported file, so an unchanged file
// is not read again: the newest 80 extractions, oldest first, as many as fit
// in maximumTotalLength characters of text. Every lookup decodes the whole
// file, so a text longer than maximumTextLength is not kept at all. The import's
// worker threads call it at once; each operation is one whole
// read-modify-write of the file. Never throws, logs or reports: an unusable
// file reads as an empty cache, and an undecodable one is kept aside as
// "document-extraction-cache.json.unreadable" before it is replaced.
class DocumentExtractionCacheStore {
public:
    static constexpr int maximumEntries = 80;
    static constexpr qsizetype maximumTextLength = 1'000'000;
    static constexpr qsizetype maximumTotalLength = 4'000'000;
    // Modification times closer than this count as the same.
    static constexpr double modificationTolerance = 0.5;

    explicit DocumentExtractionCacheStore(const AppPaths& paths);

    std::optional<QString> cachedText(const QString& sourcePath, const QString& fileName, const QString& fileExtension,
                                      quint64 fileSize, double modificationSeconds) const;
    void save(const QString& sourcePath, const QString& fileName, const QString& fileExtension, quint64 fileSize,
              double modificationSeconds, const QString& extractedText) const;

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
