#pragma once

#include <QString>
#include <QStringList>

// What the file picker is asked to show.
struct DocumentPickerRequest {
    // The confirm button.
    QString prompt;
    QString message;
    bool allowsMultipleSelection = false;
    // Patterns such as "*.pdf" and "*.PDF"; empty: every file.
    QStringList nameFilters;
};

// The modal file picker: a file dialog in the application, a fake in tests.
// Main thread; blocks until the user decides.
class DocumentPicker {
public:
    virtual ~DocumentPicker() = default;
    // The chosen files' paths in the picker's order; empty when the user cancels.
    virtual QStringList chooseFiles(const DocumentPickerRequest& request) = 0;
};
