#pragma once

#include <QString>

#include <optional>

// A modal folder picker (new folders may be created in it, one folder only,
// button "选择文件夹"). None when the user cancels.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<QString> chooseFolder(const QString& message) = 0;
};

// Stands in until the app shell provides the dialog: nothing is chosen.
class NoFolderChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
};
