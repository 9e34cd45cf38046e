#pragma once

#include "core/AppPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
