#pragma once

#include "documents/ReadCancellation.h"

#include <QString>

// The five readers that turn one file into plain text, all on the device.
// Each is synchronous and blocking (the import calls them on its worker
// threads), keeps no state and never looks at the extension. Failures are
// DocumentImportError::extractionFailed, with the file's name and a Chinese
// reason (a notebook that does not decode too); causes go to the log. Each
// stops soon after `cancel` is cancelled, throwing DocumentReadCancelled.
class DocumentTextReaders {
public:
    virtual ~DocumentTextReaders() = default;
    virtual QString readPDF(const QString& path, const ReadCancellation& cancel) const = 0;
    virtual QString readDOCX(const QString& path, const ReadCancellation& cancel) const = 0;
    virtual QString readNotebook(const QString& path, const ReadCancellation& cancel) const = 0;
    virtual QString readImageText(const QString& path, const ReadCancellation& cancel) const = 0;
    virtual QString readPlainText(const QString& path, const ReadCancellation& cancel) const = 0;
};

// The readers over poppler, our own DOCX reader, the JSON layer, tesseract
// and the text decoders.
class LocalDocumentTextReaders final : public DocumentTextReaders {
public:
    QString readPDF(const QString& path, const ReadCancellation& cancel) const override;
    QString readDOCX(const QString& path, const ReadCancellation& cancel) const override;
    QString readNotebook(const QString& path, const ReadCancellation& cancel) const override;
    QString readImageText(const QString& path, const ReadCancellation& cancel) const override;
    QString readPlainText(const QString& path, const ReadCancellation& cancel) const override;
};

// The same readers as free functions.
namespace DocumentReaders {
QString readPDF(const QString& path, const ReadCancellation& cancel = ReadCancellation::never());
QString readDOCX(const QString& path, const ReadCancellation& cancel = ReadCancellation::never());
QString readNotebook(const QString& path, const ReadCancellation& cancel = ReadCancellation::never());
QString readImageText(const QString& path, const ReadCancellation& cancel = ReadCancellation::never());
QString readPlainText(const QString& path, const ReadCancellation& cancel = ReadCancellation::never());
} // namespace DocumentReaders
