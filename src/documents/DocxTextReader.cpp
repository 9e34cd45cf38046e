#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>

// Our own Word reader: the package is a zip; the text lives in the main
// document part (word/document.xml unless the package says otherwise), read
// as paragraphs, tabs and breaks.

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

enum class PartRead { ok, missing, tooLarge, broken };

// Counts the bytes actually unpacked; the sizes in the zip's headers are
// whatever its author wrote.
PartRead readPart(zip_t* archive, const QString& name, QByteArray& out)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name.toUtf8().constData(), 0));
    if (!file)
        return PartRead::missing;
    out.clear();
    char chunk[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0)
            return PartRead::broken;
        if (got == 0)
            return PartRead::ok;
        // Grown by doubling: QByteArray::append would reallocate to the exact size each time.
        if (out.capacity() - out.size() < got)
            out.reserve(std::max<qsizetype>(2 * out.capacity(), out.size() + qsizetype(got)));
        out.append(chunk, qsizetype(got));
        if (out.size() > DocumentText::maximumDocxPartBytes)
            return PartRead::tooLarge;
    }
}

// The main document part named by the package relationships.
QString mainDocumentPart(zip_t* archive)
{
    const QString fallback = QStringLiteral("word/document.xml");
    QByteArray rels;
    if (readPart(archive, QStringLiteral("_rels/.rels"), rels) != PartRead::ok)
        return fallback;
    QXmlStreamReader xml(rels);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
            && xml.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument"))) {
            QString target = xml.attributes().value(QLatin1String("Target")).toString();
            while (target.startsWith(QLatin1Char('/')))
                target.remove(0, 1);
            return target.isEmpty() ? fallback : target;
        }
    }
    return fallback;
}

bool isWordNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/wordprocessingml/2006/main")
        || uri == QLatin1String("http://purl.oclc.org/ooxml/wordprocessingml/main");
}

std::optional<QString> wordDocumentText(const QByteArray& documentXml, QString* error)
{
    QXmlStreamReader xml(documentXml);
    QString text;
    // Most of the part is markup; room for half of it saves most regrowth.
    text.reserve(documentXml.size() / 2);
    int runDepth = 0;
    int textDepth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            if (textDepth > 0)
                text += xml.text();
            break;
        case QXmlStreamReader::StartElement: {
            if (!isWordNamespace(xml.namespaceUri()))
                break;
            const QStringView name = xml.name();
            if (name == QLatin1String("r"))
                ++runDepth;
            else if (runDepth == 0)
                break;
            else if (name == QLatin1String("t"))
                ++textDepth;
            else if (name == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                text += QLatin1Char('\n');
            else if (name == QLatin1String("noBreakHyphen"))
                text += QLatin1Char('-');
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (!isWordNamespace(xml.namespaceUri()))
                break;
            const QStringView name = xml.name();
            if (name == QLatin1String("r"))
                --runDepth;
            else if (name == QLatin1String("t") && textDepth > 0)
                --textDepth;
            else if (name == QLatin1String("p"))
                text += QLatin1Char('\n');
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    text.squeeze();
    return text;
}

} // namespace

QString DocumentReaders::readDOCX(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    const auto fail = [&](const QString& reason) { return DocumentImportError::extractionFailed(fileName, reason); };
    QString readError;
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &readError);
    if (!bytes)
        throw fail(QStringLiteral("DOCX 无法打开：") + readError);

    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(bytes->constData(), zip_uint64_t(bytes->size()), 0, &zipError);
    std::unique_ptr<zip_t, ZipCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr);
    zip_error_fini(&zipError);
    if (!archive) {
        if (source)
            zip_source_free(source);
        throw fail(QStringLiteral("DOCX 无法打开：不是有效的 Word 文档"));
    }

    QByteArray documentXml;
    switch (readPart(archive.get(), mainDocumentPart(archive.get()), documentXml)) {
    case PartRead::ok:
        break;
    case PartRead::missing:
        throw fail(QStringLiteral("DOCX 中没有找到正文"));
    case PartRead::tooLarge:
        throw fail(QStringLiteral("DOCX 正文解压后超过 50 MB，无法读取"));
    case PartRead::broken:
        throw fail(QStringLiteral("DOCX 正文无法解压"));
    }
    QString xmlError;
    auto text = wordDocumentText(documentXml, &xmlError);
    if (!text)
        throw fail(QStringLiteral("DOCX 正文无法解析：") + xmlError);
    return *text;
}
