#pragma once

#include "documents/DocumentPicker.h"

// What the production services use for a role whose subsystem is not built
// yet: the least that lets the application start and behave honestly. Each
// is replaced by an adapter over the real class as that subsystem lands.

// No file dialog yet: every choice reads as cancelled.
class UnavailableDocumentPicker final : public DocumentPicker {
public:
    QStringList chooseFiles(const DocumentPickerRequest& request) override;
};
