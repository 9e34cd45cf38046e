/*
 * Creates uploaded-document records and converts them, their short metadata and prepared sessions
 * to and from JSON. A document gets its id, fingerprint and character count in make() or, for keys
 * a stored record lacks, in fromJson(). Of a document, only name, extension and count pass into
 * the metadata a session keeps. Decoding gives missing identities a fresh value and leaves
 * optional service ids unset, while required keys have no substitute.
 */
#include "models/PreparedSession.h"

#include "core/Json.h"
#include "core/TextUtils.h"

namespace {

// This is a random identity, not a hash of the contents: importing the same file twice without a
// given fingerprint yields two different ones.
QString freshFingerprint()
{
    return uuidText(QUuid::createUuid(), UuidCase::Upper);
}

} // namespace

UploadedDocument UploadedDocument::make(QString fileName, QString fileExtension, QString sourcePath,
                                        QString extractedText, std::optional<QString> localStructuredDigest,
                                        QString sourceFingerprint, QUuid id)
{
    UploadedDocument document;
    document.id = id.isNull() ? QUuid::createUuid() : id;
    document.fileName = std::move(fileName);
    document.fileExtension = std::move(fileExtension);
    document.sourcePath = std::move(sourcePath);
    document.sourceFingerprint = sourceFingerprint.isEmpty() ? freshFingerprint() : std::move(sourceFingerprint);
    document.extractedText = std::move(extractedText);
    document.localStructuredDigest = std::move(localStructuredDigest);
    // Has to follow the assignment of the text and read the member, because the extractedText
    // parameter has been moved from. Graphemes are counted, not code units: "e" plus a combining
    // accent is 1, not 2.
    document.characterCount = TextUtils::graphemeCount(document.extractedText);
    return document;
}

UploadedDocument UploadedDocument::fromJson(const JsonReader& r)
{
    UploadedDocument document;
    // A record without an id gets a new one at each decode, so decoding it twice gives unequal
    // documents until one is written back.
    document.id = r.optional<QUuid>("id").value_or(QUuid::createUuid());
    document.fileName = r.required<QString>("fileName");
    document.fileExtension = r.required<QString>("fileExtension");
    document.sourcePath = r.required<QString>("sourcePath");
    // Only an absent fingerprint is replaced; unlike make(), nothing here tests for empty text.
    // The argument of value_or() is evaluated in any case, so a UUID is generated even when it
    // goes unused.
    document.sourceFingerprint = r.optional<QString>("sourceFingerprint").value_or(freshFingerprint());
    document.extractedText = r.required<QString>("extractedText");
    document.localStructuredDigest = r.optional<QString>("localStructuredDigest");
    // A stored count is kept even when it disagrees with the text.
    document.characterCount = r.optional<qint64>("characterCount").value_or(TextUtils::graphemeCount(document.extractedText));
    return document;
}

void UploadedDocument::toJson(JsonWriter& w) const
{
    // Generated ids and fingerprints are written too, which makes them stable from the first save
    // on.
    w.put("id", id)
        .put("fileName", fileName)
        .put("fileExtension", fileExtension)
        .put("sourcePath", sourcePath)
        .put("sourceFingerprint", sourceFingerprint)
        .put("extractedText", extractedText)
        .put("localStructuredDigest", localStructuredDigest)
        .put("characterCount", characterCount);
}

PreparedSourceFileMetadata PreparedSourceFileMetadata::from(const UploadedDocument& document)
{
    // Takes over the document's count as it stands, without counting again. The text, path and
    // fingerprint are left behind.
    return PreparedSourceFileMetadata{document.fileName, document.fileExtension, document.characterCount};
}

PreparedSourceFileMetadata PreparedSourceFileMetadata::fromJson(const JsonReader& r)
{
    // The count is required here, unlike in UploadedDocument, because there is no text from which
    // to work it out.
    return PreparedSourceFileMetadata{r.required<QString>("fileName"), r.required<QString>("fileExtension"),
                                      r.required<qint64>("characterCount")};
}

void PreparedSourceFileMetadata::toJson(JsonWriter& w) const
{
    w.put("fileName", fileName).put("fileExtension", fileExtension).put("characterCount", characterCount);
}

PreparedSession PreparedSession::fromJson(const JsonReader& r)
{
    PreparedSession s;
    s.id = r.optional<QUuid>("id").value_or(QUuid::createUuid());
    s.mode = r.required<AppMode>("mode");
    s.accountScope = r.tolerant<QString>("accountScope", {});
    s.materialsFingerprint = r.tolerant<QString>("materialsFingerprint", {});
    s.provider = r.required<LLMProviderKind>("provider");
    s.model = r.required<FastModelPreset>("model");
    s.preparedDigest = r.required<QString>("preparedDigest");
    // Without a stored time the moment of decoding is used, so such a session looks newly created.
    if (auto createdAt = r.optional<Timestamp>("createdAt"))
        s.createdAt = *createdAt;
    else
        s.createdAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    s.sourceFilesMetadata = r.tolerant<std::vector<PreparedSourceFileMetadata>>("sourceFilesMetadata", {});
    s.userDescription = r.tolerant<QString>("userDescription", {});
    // The three service ids stay optional, which keeps "none was given" distinct from an empty id.
    s.providerSessionId = r.optional<QString>("providerSessionId");
    s.previousResponseId = r.optional<QString>("previousResponseId");
    s.providerCacheId = r.optional<QString>("providerCacheId");
    // A record without this flag counts as active.
    s.isActive = r.tolerant("isActive", true);
    return s;
}

void PreparedSession::toJson(JsonWriter& w) const
{
    w.put("id", id)
        .put("mode", mode)
        .put("accountScope", accountScope)
        .put("materialsFingerprint", materialsFingerprint)
        .put("provider", provider)
        .put("model", model)
        .put("preparedDigest", preparedDigest)
        .put("createdAt", createdAt)
        .put("sourceFilesMetadata", sourceFilesMetadata)
        .put("userDescription", userDescription)
        .put("providerSessionId", providerSessionId)
        .put("previousResponseId", previousResponseId)
        .put("providerCacheId", providerCacheId)
        .put("isActive", isActive);
}
