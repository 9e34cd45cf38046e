#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What the runtime log at `path` gained since this was made: the lines
// appended, or all of it once a session's start emptied the log (it is
// otherwise only appended to).
class RuntimeLogSince {
public:
    explicit RuntimeLogSince(QString path) : m_path(std::move(path)), m_before(read()) {}
    QByteArray added() const
    {
        const QByteArray now = read();
        return now.startsWith(m_before) ? now.mid(m_before.size()) : now;
    }

private:
    QByteArray read() const
    {
        QFile log(m_path);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QString m_path;
    QByteArray m_before;
};
