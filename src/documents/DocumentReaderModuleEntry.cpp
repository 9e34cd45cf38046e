// Built into the document reader module only (see DocumentReaderModule.h).
#include "diagnostics/DebugLog.h"
#include "documents/DocumentReaderModule.h"
#include "documents/DocumentTextReaders.h"

#include <atomic>

namespace {
std::atomic<DocumentReaderLogFunction> programLog{nullptr};
} // namespace

// The module's readers log through the program's own log.
void debugLog(const QString& category, const QString& message)
{
    if (const DocumentReaderLogFunction log = programLog.load())
        log(category, message);
}

extern "C" __attribute__((visibility("default"))) const DocumentReaderModule*
quillorbitDocumentReaderModule(DocumentReaderLogFunction log)
{
    programLog.store(log);
    static const DocumentReaderModule readers{&DocumentReaders::readPDF, &DocumentReaders::readImageText};
    return &readers;
}
