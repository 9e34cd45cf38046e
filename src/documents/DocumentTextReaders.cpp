/*
 * Turns a notebook or a plain-text file into one string, and gives the reader class its methods by
 * forwarding to the free functions. Both readers here leave opening, size limits and cancellable
 * reading to DocumentText and turn its failure result into a thrown error. A notebook is parsed
 * while its bytes arrive; plain text is held whole, since decoding may go over it several times.
 */
#include "documents/DocumentTextReaders.h"

#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/NotebookText.h"

#include <QFileInfo>

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

namespace DocumentReaders {

QString readNotebook(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = fileNameOf(path);
    // Read piece by piece into the text alone: the notebook's memory and time
    // are bound by what it may yield, not by the document it is.
    NotebookText notebook(fileName);
    QString error;
    try {
        // An exception from feed() passes out through the reading loop, which still closes its
        // file descriptor.
        if (!DocumentText::readBoundedFilePieces(path, fileName, &error, cancel, DocumentText::maximumFileBytes,
                                                 [&notebook](QByteArrayView piece, qint64) { notebook.feed(piece); }))
            throw DocumentImportError::extractionFailed(fileName, error);
        cancel.check();
        return notebook.finish();
    } catch (const NotebookFormatError& decoding) {
        // English causes: the log keeps them.
        debugLog(QStringLiteral("import"), QStringLiteral("notebook not decodable file=") + fileName
                                               + QStringLiteral(" error=") + QString::fromUtf8(decoding.what()));
        throw DocumentImportError::extractionFailed(fileName, QStringLiteral("不是有效的 Jupyter 笔记本"));
    }
}

QString readPlainText(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = fileNameOf(path);
    QString error;
    // This exact limit also selects the refusal that speaks of text length, not of 100 MB.
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &error, cancel, DocumentText::maximumPlainTextBytes);
    if (!bytes)
        throw DocumentImportError::extractionFailed(fileName, error);
    // Decoding takes no cancellation, so this is the last chance to stop before it.
    cancel.check();
    // An empty file is valid UTF-8 and gives an empty string, not the error below.
    if (auto text = DocumentText::decodePlainText(*bytes)) {
        // The byte limit is not enough: 20,000,000 bytes of ASCII pass it, yet make four times the
        // units allowed.
        DocumentText::checkTextLength(text->size(), fileName);
        return *text;
    }
    throw DocumentImportError::extractionFailed(fileName, QStringLiteral("无法识别文本编码"));
}

} // namespace DocumentReaders

QString LocalDocumentTextReaders::readPDF(const QString& path, const ReadCancellation& cancel) const
{
    // Without the qualifier the name would find this member and recurse endlessly; the same holds
    // below.
    return DocumentReaders::readPDF(path, cancel);
}

QString LocalDocumentTextReaders::readDOCX(const QString& path, const ReadCancellation& cancel) const
{
    return DocumentReaders::readDOCX(path, cancel);
}

QString LocalDocumentTextReaders::readNotebook(const QString& path, const ReadCancellation& cancel) const
{
    return DocumentReaders::readNotebook(path, cancel);
}

QString LocalDocumentTextReaders::readImageText(const QString& path, const ReadCancellation& cancel) const
{
    return DocumentReaders::readImageText(path, cancel);
}

QString LocalDocumentTextReaders::readPlainText(const QString& path, const ReadCancellation& cancel) const
{
    return DocumentReaders::readPlainText(path, cancel);
}
