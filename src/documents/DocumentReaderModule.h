#pragma once

#include "core/ModuleLoader.h"
#include "documents/ReadCancellation.h"

#include <QString>

// The PDF and image readers need the largest libraries of the program
// (poppler; tesseract with leptonica; libheif with its codecs), so they live
// in a module of their own, loaded on the first PDF or image read: a run that
// reads neither never maps them. The module holds its own copy of the
// document text helpers; its log lines go through the function it is given.
struct DocumentReaderModule {
    QString (*readPDF)(const QString& path, const ReadCancellation& cancel);
    QString (*readImageText)(const QString& path, const ReadCancellation& cancel);
};

// The module's one exported symbol.
#define QUILLORBIT_DOCUMENT_READER_MODULE_ENTRY "quillorbitDocumentReaderModule"
extern "C" const DocumentReaderModule* quillorbitDocumentReaderModule(ModuleLogFunction log);
