// Built into the document reader module only (see DocumentReaderModule.h).
#include "core/ModuleLoader.h"
#include "documents/DocumentReaderModule.h"
#include "documents/DocumentTextReaders.h"

extern "C" __attribute__((visibility("default"))) const DocumentReaderModule*
quillorbitDocumentReaderModule(ModuleLogFunction log)
{
    setModuleLog(log);
    static const DocumentReaderModule readers{&DocumentReaders::readPDF, &DocumentReaders::readImageText};
    return &readers;
}
