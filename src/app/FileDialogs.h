#pragma once

#include "documents/DocumentPicker.h"
#include "viewmodel/FolderChooser.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

class QFileDialog;

// What the file dialogs share: the window the user last pressed a mouse
// button or key in (a request always comes from there, so the dialog is made
// transient for it and never opens under a pinned overlay), and the one open
// dialog. The dialogs block in their own event loop; a request made while one
// is open, from a timer or a second click, is refused as cancelled.
class FileDialogHost final : public QObject {
    Q_OBJECT
public:
    FileDialogHost();
    ~FileDialogHost() override;

    // Runs `dialog` modally over the requesting window; false when it was
    // cancelled or another dialog is open.
    bool run(QFileDialog& dialog);
    QWindow* requestingWindow() const;
    bool isDialogOpen() const { return m_open; }

    // Patterns such as "*.pdf" as patterns that match any letter case
    // ("*.[pP][dD][fF]"), each once.
    static QStringList caseInsensitivePatterns(const QStringList& patterns);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void placeOver(QFileDialog& dialog, const QWindow& parent);

    QPointer<QWindow> m_lastPressed;
    bool m_open = false;
};

// The folder and save dialogs of the local actions.
class QtFolderChooser final : public FolderChooser {
public:
    explicit QtFolderChooser(std::shared_ptr<FileDialogHost> host) : m_host(std::move(host)) {}
    std::optional<QString> chooseFolder(const QString& message) override;
    std::optional<QString> chooseSaveFile(const QString& message, const QString& proposedName) override;

private:
    std::shared_ptr<FileDialogHost> m_host;
};

// The document picker of the preparation sheets.
class QtDocumentPicker final : public DocumentPicker {
public:
    explicit QtDocumentPicker(std::shared_ptr<FileDialogHost> host) : m_host(std::move(host)) {}
    QStringList chooseFiles(const DocumentPickerRequest& request) override;

private:
    std::shared_ptr<FileDialogHost> m_host;
};
