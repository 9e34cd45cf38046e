// The program's side of the PDF and image readers: the module is loaded on
// the first call, once, and stays loaded.
#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentReaderModule.h"
#include "documents/DocumentTextReaders.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

const DocumentReaderModule* loadModule()
{
    // The build's own module first (tests, `make run`), then the installed one.
    for (const char* path : {QUILLORBIT_DOCUMENT_READER_MODULE_BUILT, QUILLORBIT_DOCUMENT_READER_MODULE_INSTALLED}) {
        if (!QFile::exists(QString::fromUtf8(path)))
            continue;
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            debugLog(QStringLiteral("import"), QStringLiteral("reader module failed to load error=")
                                                   + QString::fromLocal8Bit(dlerror()));
            continue;
        }
        const auto entry = reinterpret_cast<decltype(&quillorbitDocumentReaderModule)>(
            dlsym(handle, QUILLORBIT_DOCUMENT_READER_MODULE_ENTRY));
        if (entry)
            return entry(&debugLog);
        debugLog(QStringLiteral("import"), QStringLiteral("reader module has no entry path=") + QString::fromUtf8(path));
    }
    debugLog(QStringLiteral("import"), QStringLiteral("reader module not found"));
    return nullptr;
}

const DocumentReaderModule& module(const QString& path)
{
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
