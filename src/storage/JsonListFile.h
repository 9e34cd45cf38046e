#pragma once

// A JSON array of records in one file: the list stores and the fault-report queue.

#include "core/AtomicFile.h"
#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <utility>
#include <vector>

// A file that may be kept aside as "<name>.unreadable" rather than destroyed.
class KeptAsideFile {
public:
    explicit KeptAsideFile(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }

    // How many copies of undecodable files are kept; beyond it the oldest goes.
    static constexpr int maxKeptCopies = 5;

    // The first copy kept aside is "<name>.unreadable", later ones
    // "<name>.unreadable.2", ".3", …: a kept copy is never overwritten.
    QString asidePath(int number = 1) const
    {
        const QString first = m_path + QStringLiteral(".unreadable");
        return number <= 1 ? first : first + QLatin1Char('.') + QString::number(number);
    }

    // The kept copies present, oldest first.
    QStringList keptCopies() const
    {
        std::vector<std::pair<int, QString>> found;
        const QFileInfo info(m_path);
        const QString prefix = info.fileName() + QStringLiteral(".unreadable");
        const QStringList names = info.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (name == prefix) {
                found.emplace_back(1, name);
                continue;
            }
            bool ok = false;
            const int number = name.mid(prefix.size() + 1).toInt(&ok);
            if (ok && number > 1 && name.at(prefix.size()) == QLatin1Char('.')
                && name == prefix + QLatin1Char('.') + QString::number(number))
                found.emplace_back(number, name);
        }
        std::sort(found.begin(), found.end());
        QStringList paths;
        for (const auto& entry : found)
            paths.append(info.dir().filePath(entry.second));
        return paths;
    }

    // Clearing a store takes its kept copies with it.
    void removeKeptCopies() const
    {
        for (const QString& copy : keptCopies())
            QFile::remove(copy);
    }

    // Moves the file aside under the next free kept name. Throws FileError.
    void setAside() const
    {
        const QStringList existing = keptCopies();
        int number = existing.isEmpty() ? 1 : numberOf(existing.last(), asidePath()) + 1;
        const QByteArray from = QFile::encodeName(m_path);
        for (;; ++number) {
            const QByteArray to = QFile::encodeName(asidePath(number));
            if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
                break;
            if (errno == EEXIST)
                continue;
            // A file system without the flag: check, then rename.
            if (errno == EINVAL && !QFileInfo::exists(asidePath(number))
                && std::rename(from.constData(), to.constData()) == 0)
                break;
            throw FileError(QStringLiteral("cannot keep the unreadable file ") + m_path + QStringLiteral(" aside"));
        }
        QStringList kept = keptCopies();
        while (kept.size() > maxKeptCopies)
            QFile::remove(kept.takeFirst());
    }

protected:
    QString m_path;

    static int numberOf(const QString& copyPath, const QString& firstPath)
    {
        return copyPath == firstPath ? 1 : copyPath.mid(firstPath.size() + 1).toInt();
    }
};

template <class T>
class JsonListFile : public KeptAsideFile {
public:
    explicit JsonListFile(QString path)
        : KeptAsideFile(std::move(path))
    {
    }

    // All or nothing, for lists whose records belong together: a missing,
    // unreadable or undecodable file reads as an empty list.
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

    // What a read record by record found: every record that decodes, and
    // whether anything in the file did not (a damaged record, or no list at all).
    struct Salvaged {
        std::vector<T> records;
        bool damaged = false;
    };

    // For lists whose records stand alone: a record that does not decode is
    // left out and the others are kept. A missing file is empty; one that
    // cannot be read at all throws (FileError).
    Salvaged readEach() const
    {
        const auto bytes = AtomicFile::read(m_path);
        return bytes ? salvage(*bytes) : Salvaged();
    }

    // The same for a change: when anything was left out, the file as it is
    // is kept aside first (unless the newest kept copy already holds it), so
    // the write that follows never destroys what could not be read. No
    // earlier copy is ever removed or replaced here.
    Salvaged readEachForWrite() const
    {
        const auto bytes = AtomicFile::read(m_path);
        if (!bytes)
            return {};
        Salvaged salvaged = salvage(*bytes);
        if (salvaged.damaged)
            keepAside(*bytes);
        return salvaged;
    }

    void write(const std::vector<T>& records) const { AtomicFile::write(m_path, Json::encode(records)); }

private:
    static Salvaged salvage(const QByteArray& bytes)
    {
        Salvaged salvaged;
        QJsonValue list;
        try {
            list = Json::parse(bytes);
        } catch (const JsonError&) {
        }
        if (!list.isArray()) {
            salvaged.damaged = true;
            return salvaged;
        }
        const QJsonArray array = list.toArray();
        const JsonPath root;
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                salvaged.records.push_back(JsonCodec<T>::decode(array.at(i), JsonPath::index(root, i)));
            } catch (const JsonError&) {
                salvaged.damaged = true;
            }
        }
        return salvaged;
    }

    // A copy under the next free "<name>.unreadable…" name, written whole
    // before it gets that name; the file itself stays as it is.
    void keepAside(const QByteArray& bytes) const
    {
        const QStringList existing = keptCopies();
        if (!existing.isEmpty()) {
            try {
                if (AtomicFile::read(existing.last()) == bytes)
                    return;
            } catch (const FileError&) {
            }
        }
        const int next = existing.isEmpty() ? 1 : numberOf(existing.last(), asidePath()) + 1;
        const auto kept = AtomicFile::writeNew(
            m_path, bytes, [&](int index) { return asidePath(next + index - 1); }, maxAsideNames);
        if (!kept)
            throw FileError(QStringLiteral("cannot keep the unreadable file ") + m_path + QStringLiteral(" aside"));
    }

    // How many names past the newest copy a copy may take before giving up.
    static constexpr int maxAsideNames = 1000;
};
