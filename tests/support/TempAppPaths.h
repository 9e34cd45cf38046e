#pragma once

#include "core/AppPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/types.h>

// A fixture whose AppPaths live in a fresh temporary folder, removed after the test.
class TempAppPathsTest : public ::testing::Test {
protected:
    TempAppPathsTest();
    QString root() const { return m_dir.path(); }
    const AppPaths& paths() const { return m_paths; }
    // Writes a fixture file below the root (creating folders); returns its path.
    QString writeFile(const QString& relativePath, const QByteArray& contents) const;
    QByteArray readFile(const QString& path) const;

private:
    QTemporaryDir m_dir;
    AppPaths m_paths;
};

// The permission bits of `path` (0600, 0755 …); -1 when it does not exist.
int permissionBits(const QString& path);

// A umask for the scope, by default the common one (022): a file made without
// an explicit mode then comes out readable by everybody, whatever the test
// runner's umask. Under 000 a folder made without one is everybody's.
class CommonUmask {
public:
    explicit CommonUmask(mode_t mask = 022);
    ~CommonUmask();
    CommonUmask(const CommonUmask&) = delete;
    CommonUmask& operator=(const CommonUmask&) = delete;

private:
    mode_t m_previous;
};
