#include "documents/DocumentTextReaders.h"

#include "core/Json.h"
#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The part of a notebook that is read; outputs and metadata are ignored.
struct JupyterCell {
    QString cellType;
    QStringList source;

    static JupyterCell fromJson(const JsonReader& reader)
    {
        JupyterCell cell;
        cell.cellType = reader.required<QString>("cell_type");
        // The format allows one string as well as a list of lines.
        const QJsonValue source = reader.object().value(QLatin1String("source"));
        if (source.isString())
            cell.source = QStringList{source.toString()};
        else
            for (const QString& line : reader.required<std::vector<QString>>("source"))
                cell.source.append(line);
        return cell;
    }
    void toJson(JsonWriter&) const {}
};

struct JupyterNotebook {
    std::vector<JupyterCell> cells;

    static JupyterNotebook fromJson(const JsonReader& reader)
    {
        return JupyterNotebook{reader.required<std::vector<JupyterCell>>("cells")};
    }
    void toJson(JsonWriter&) const {}
};

} // namespace

namespace DocumentReaders {

QString readNotebook(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = fileNameOf(path);
    QString error;
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &error, cancel);
    if (!bytes)
        throw DocumentImportError::extractionFailed(fileName, error);
    JupyterNotebook notebook;
    try {
        notebook = Json::decode<JupyterNotebook>(*bytes);
    } catch (const JsonError& decoding) {
        // The decoder's words are English and name JSON paths: the log keeps them.
        debugLog(QStringLiteral("import"), QStringLiteral("notebook not decodable file=") + fileName
                                               + QStringLiteral(" error=") + QString::fromUtf8(decoding.what()));
        throw DocumentImportError::extractionFailed(fileName, QStringLiteral("不是有效的 Jupyter 笔记本"));
    }
    cancel.check();
    QString text;
    for (const JupyterCell& cell : notebook.cells) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += cell.cellType == QLatin1String("markdown") ? QStringLiteral("[Markdown]\n") : QStringLiteral("[Code]\n");
        for (const QString& line : cell.source)
            text += line;
        DocumentText::checkTextLength(text.size(), fileName);
    }
    return text;
}

QString readPlainText(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = fileNameOf(path);
    QString error;
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &error, cancel, DocumentText::maximumPlainTextBytes);
    if (!bytes)
        throw DocumentImportError::extractionFailed(fileName, error);
    cancel.check();
    if (auto text = DocumentText::decodePlainText(*bytes)) {
        DocumentText::checkTextLength(text->size(), fileName);
        return *text;
    }
    throw DocumentImportError::extractionFailed(fileName, QStringLiteral("无法识别文本编码"));
}

} // namespace DocumentReaders

QString LocalDocumentTextReaders::readPDF(const QString& path, const ReadCancellation& cancel) const
{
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
