#pragma once

#include <QString>

#include <exception>
#include <string>

// The failures of picking and reading documents, each with its user message.
// documentErrorDescription() reads any exception an import throws.
class DocumentImportError : public std::exception {
public:
    enum class Kind { unsupportedFile, tooManyFiles, emptyExtraction, extractionFailed };

    static DocumentImportError unsupportedFile(QString fileName);
    static DocumentImportError tooManyFiles(int limit);
    static DocumentImportError emptyExtraction(QString fileName);
    static DocumentImportError extractionFailed(QString fileName, QString reason);

    Kind kind() const { return m_kind; }
    const QString& fileName() const { return m_fileName; }
    const QString& reason() const { return m_reason; }
    int limit() const { return m_limit; }
    // The user message.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    DocumentImportError(Kind kind, QString fileName, QString reason, int limit);

    Kind m_kind;
    QString m_fileName;
    QString m_reason;
    int m_limit = 0;
    std::string m_what;
};

// The text to show for any exception a document import throws.
QString documentErrorDescription(const std::exception& error);
