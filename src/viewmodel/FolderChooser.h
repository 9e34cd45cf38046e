#pragma once

#include <QString>

#include <optional>

// The modal file dialogs of the local actions: a folder picker (new folders
// may be created in it, one folder only, button "选择文件夹") and a save
// dialog (new folders allowed, the extension shown). None when the user cancels.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<QString> chooseFolder(const QString& message) = 0;
    virtual std::optional<QString> chooseSaveFile(const QString& message, const QString& proposedName) = 0;
};

// Outside the application (tests): nothing is chosen.
class NoFolderChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(const QString&, const QString&) override { return std::nullopt; }
};
