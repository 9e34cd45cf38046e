#pragma once

// Role of the document import service (picking files, extracting their text,
// the extraction and digest caches). The view model creates it once and the
// material imports use it; nothing of the core calls it.
class DocumentImport {
public:
    virtual ~DocumentImport() = default;
};
