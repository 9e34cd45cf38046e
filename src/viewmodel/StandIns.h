#pragma once

#include "documents/DocumentPicker.h"

// What the production services use for a role the app shell has not handed
// over (tests without windows): the least that behaves honestly.

// No file dialog: every choice reads as cancelled.
class UnavailableDocumentPicker final : public DocumentPicker {
public:
    QStringList chooseFiles(const DocumentPickerRequest& request) override;
};
