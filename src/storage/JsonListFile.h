#pragma once

// A JSON array of records in one file: the list stores and the fault-report queue.

#include "core/AtomicFile.h"
#include "core/Json.h"

#include <QFile>

#include <cstdio>
#include <vector>

template <class T>
class JsonListFile {
public:
    explicit JsonListFile(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }
    QString asidePath() const { return m_path + QStringLiteral(".unreadable"); }

    // Missing, unreadable or undecodable files read as an empty list.
    std::vector<T> readTolerant() const
    {
        try {
            const auto bytes = AtomicFile::read(m_path);
            return bytes ? Json::decode<std::vector<T>>(*bytes) : std::vector<T>();
        } catch (const FileError&) {
        } catch (const JsonError&) {
        }
        return {};
    }

    // The list a change starts from. A file that does not decode is moved
    // aside first, so the write that follows never destroys it; a file that
    // cannot be read at all throws rather than being overwritten.
    std::vector<T> readForWrite() const
    {
        const auto bytes = AtomicFile::read(m_path);
        if (!bytes)
            return {};
        try {
            return Json::decode<std::vector<T>>(*bytes);
        } catch (const JsonError&) {
            setAside();
            return {};
        }
    }

    void write(const std::vector<T>& records) const { AtomicFile::write(m_path, Json::encode(records)); }

private:
    void setAside() const
    {
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(asidePath());
        if (std::rename(from.constData(), to.constData()) != 0)
            throw FileError(QStringLiteral("cannot keep the unreadable file ") + m_path + QStringLiteral(" aside"));
    }

    QString m_path;
};
