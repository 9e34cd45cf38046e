// The program's side of the PDF and image readers: the module is loaded on
// the first call, once, and stays loaded.
#include "core/ModuleLoader.h"
#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentReaderModule.h"
#include "documents/DocumentTextReaders.h"

#include <QFileInfo>

namespace {

const DocumentReaderModule* loadModule()
{
    // Taking the type from the entry's own declaration keeps this cast in step with the header
    // when the signature changes.
    const auto entry = reinterpret_cast<decltype(&quillorbitDocumentReaderModule)>(
        loadModuleEntry(moduleCandidates(QStringLiteral(QUILLORBIT_DOCUMENT_READER_MODULE_FILE)),
                        QUILLORBIT_DOCUMENT_READER_MODULE_ENTRY, QStringLiteral("import"), QStringLiteral("reader module"),
                        &debugLog));
    // Passing debugLog in lets the module write to the program's log.
    return entry ? entry(&debugLog) : nullptr;
}

const DocumentReaderModule& module(const QString& path)
{
    // Worker threads may arrive here together; a local static is initialised by one of them while
    // the others wait. A null result is remembered too, so after a failed load each later call
    // throws without trying again. The path serves only to name the file in that error.
    static const DocumentReaderModule* const loaded = loadModule();
    if (!loaded)
        throw DocumentImportError::extractionFailed(QFileInfo(path).fileName(), QStringLiteral("文档读取组件缺失"));
    return *loaded;
}

} // namespace

QString DocumentReaders::readPDF(const QString& path, const ReadCancellation& cancel)
{
    return module(path).readPDF(path, cancel);
}

QString DocumentReaders::readImageText(const QString& path, const ReadCancellation& cancel)
{
    return module(path).readImageText(path, cancel);
}
