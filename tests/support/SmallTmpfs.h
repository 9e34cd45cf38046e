#pragma once

#include <QString>

// A real full disk: a tmpfs of a few hundred kilobytes mounted on a folder
// (which needs root; mounted() is false otherwise, with the reason in why()).
// fill() writes a filler until the file system refuses (ENOSPC); release()
// removes it. Unmounted, with whatever it holds, when destroyed.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& folder, int kilobytes = 256);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& why() const { return m_why; }
    void fill();
    void release();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_why;
};
