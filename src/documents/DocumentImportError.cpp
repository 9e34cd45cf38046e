/*
 * Builds the import failures and the Chinese messages shown for them. The constructor is private,
 * so code outside the class creates an error through the static factories, which fill the fields
 * their kind uses and leave the rest empty or zero.
 */
#include "documents/DocumentImportError.h"

DocumentImportError::DocumentImportError(Kind kind, QString fileName, QString reason, int limit)
    : m_kind(kind)
    , m_fileName(std::move(fileName))
    , m_reason(std::move(reason))
    , m_limit(limit)
{
    // what() hands out a raw pointer, so the text needs storage that lives as long as the
    // exception. It is built last because errorDescription() reads the members set above.
    m_what = errorDescription().toStdString();
}

DocumentImportError DocumentImportError::unsupportedFile(QString fileName)
{
    return {Kind::unsupportedFile, std::move(fileName), {}, 0};
}

DocumentImportError DocumentImportError::tooManyFiles(int limit)
{
    return {Kind::tooManyFiles, {}, {}, limit};
}

DocumentImportError DocumentImportError::emptyExtraction(QString fileName)
{
    return {Kind::emptyExtraction, std::move(fileName), {}, 0};
}

DocumentImportError DocumentImportError::extractionFailed(QString fileName, QString reason)
{
    return {Kind::extractionFailed, std::move(fileName), std::move(reason), 0};
}

QString DocumentImportError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unsupportedFile:
        return QStringLiteral("不支持读取文件：") + m_fileName;
    case Kind::tooManyFiles:
        return QStringLiteral("最多只能上传 ") + QString::number(m_limit) + QStringLiteral(" 个文件");
    case Kind::emptyExtraction:
        return QStringLiteral("文件读取后没有提取到文本：") + m_fileName;
    case Kind::extractionFailed:
        return QStringLiteral("读取 ") + m_fileName + QStringLiteral(" 失败：") + m_reason;
    }
    // The switch has no default label, so compilers can warn when a new Kind lacks a message.
    return {};
}

QString documentErrorDescription(const std::exception& error)
{
    // An error of this class gives its QString directly; another exception's what() is decoded as
    // UTF-8.
    if (const auto* own = dynamic_cast<const DocumentImportError*>(&error))
        return own->errorDescription();
    return QString::fromUtf8(error.what());
}
