#include "documents/DocumentTextReaders.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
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

QString readNotebook(const QString& path)
{
    QString error;
    const auto bytes = DocumentText::readBoundedFile(path, fileNameOf(path), &error);
    if (!bytes)
        throw FileError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + error);
    const auto notebook = Json::decode<JupyterNotebook>(*bytes);
    QStringList blocks;
    for (const JupyterCell& cell : notebook.cells) {
        const QString label = cell.cellType == QLatin1String("markdown") ? QStringLiteral("[Markdown]")
                                                                         : QStringLiteral("[Code]");
        blocks.append(label + QLatin1Char('\n') + cell.source.join(QString()));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString readPlainText(const QString& path)
{
    const QString fileName = fileNameOf(path);
    const auto bytes = DocumentText::readBoundedFile(path, fileName);
    if (bytes)
        if (auto text = DocumentText::decodePlainText(*bytes))
            return *text;
    throw DocumentImportError::extractionFailed(fileName, QStringLiteral("无法识别文本编码"));
}

} // namespace DocumentReaders

QString LocalDocumentTextReaders::readPDF(const QString& path) const
{
    return DocumentReaders::readPDF(path);
}

QString LocalDocumentTextReaders::readDOCX(const QString& path) const
{
    return DocumentReaders::readDOCX(path);
}

QString LocalDocumentTextReaders::readNotebook(const QString& path) const
{
    return DocumentReaders::readNotebook(path);
}

QString LocalDocumentTextReaders::readImageText(const QString& path) const
{
    return DocumentReaders::readImageText(path);
}

QString LocalDocumentTextReaders::readPlainText(const QString& path) const
{
    return DocumentReaders::readPlainText(path);
}
