#pragma once

#include "core/QmlList.h"
#include "core/Timestamp.h"
#include "models/AnswerOptions.h"
#include "models/AppMode.h"

#include <QObject>
#include <QUuid>

#include <optional>
#include <vector>

class JsonReader;
class JsonWriter;

// One imported file with the text extracted from it on the device.
struct UploadedDocument {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(QString fileExtension MEMBER fileExtension CONSTANT)
    Q_PROPERTY(QString sourcePath MEMBER sourcePath CONSTANT)
    Q_PROPERTY(qint64 characterCount MEMBER characterCount CONSTANT)

public:
    QUuid id;
    QString fileName;
    QString fileExtension;
    QString sourcePath;
    QString sourceFingerprint;
    QString extractedText;
    std::optional<QString> localStructuredDigest;
    // Grapheme clusters of extractedText, set at creation.
    qint64 characterCount = 0;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }

    // Empty id or fingerprint: a fresh UUID (the fingerprint as its upper-case text).
    static UploadedDocument make(QString fileName, QString fileExtension, QString sourcePath,
                                 QString extractedText, std::optional<QString> localStructuredDigest = std::nullopt,
                                 QString sourceFingerprint = {}, QUuid id = {});

    // Tolerant: "fileName", "fileExtension", "sourcePath" and "extractedText" are required.
    static UploadedDocument fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const UploadedDocument&, const UploadedDocument&) = default;
};

// The facts about one source file that a prepared session keeps.
struct PreparedSourceFileMetadata {
    Q_GADGET
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(QString fileExtension MEMBER fileExtension CONSTANT)
    Q_PROPERTY(qint64 characterCount MEMBER characterCount CONSTANT)

public:
    QString fileName;
    QString fileExtension;
    qint64 characterCount = 0;

    static PreparedSourceFileMetadata from(const UploadedDocument& document);

    static PreparedSourceFileMetadata fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const PreparedSourceFileMetadata&, const PreparedSourceFileMetadata&) = default;
};

// The stored result of preparing a mode's materials with the answer service.
// Only isActive changes after creation.
struct PreparedSession {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(Modes::AppMode mode MEMBER mode CONSTANT)
    Q_PROPERTY(Answers::LLMProviderKind provider MEMBER provider CONSTANT)
    Q_PROPERTY(QString providerDisplayName READ providerDisplayName)
    Q_PROPERTY(Answers::FastModelPreset model MEMBER model CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime)
    Q_PROPERTY(QList<PreparedSourceFileMetadata> sourceFilesMetadata READ sourceFilesMetadataForQml)
    Q_PROPERTY(QString userDescription MEMBER userDescription CONSTANT)
    Q_PROPERTY(bool isActive MEMBER isActive CONSTANT)

public:
    QUuid id = QUuid::createUuid();
    AppMode mode = AppMode::pre;
    // Trimmed, lower-cased account e-mail; empty for none.
    QString accountScope;
    QString materialsFingerprint;
    LLMProviderKind provider = LLMProviderKind::deepSeek;
    FastModelPreset model = FastModelPreset::deepseekChat;
    QString preparedDigest;
    Timestamp createdAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    std::vector<PreparedSourceFileMetadata> sourceFilesMetadata;
    QString userDescription;
    std::optional<QString> providerSessionId;
    std::optional<QString> previousResponseId;
    std::optional<QString> providerCacheId;
    bool isActive = true;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString providerDisplayName() const { return displayName(provider); }
    QDateTime createdAtDateTime() const { return createdAt.toDateTime(); }
    QList<PreparedSourceFileMetadata> sourceFilesMetadataForQml() const { return qmlList(sourceFilesMetadata); }

    // Tolerant: "mode", "provider", "model" and "preparedDigest" are required.
    static PreparedSession fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const PreparedSession&, const PreparedSession&) = default;
};
