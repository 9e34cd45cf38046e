#pragma once

#include "diagnostics/RuntimeDebugLogger.h"

#include "TestPatience.h"

#include <QFile>
#include <QStringList>

// Reads the runtime log's lines from one point on, as "[category] message".
class LogReader {
public:
    LogReader() { m_offset = read().size(); }
    QStringList lines(const QStringList& categories) const
    {
        QStringList out;
        for (const QByteArray& line : read().mid(m_offset).split('\n')) {
            const qsizetype body = line.indexOf("] [");
            if (body < 0)
                continue;
            const QString text = QString::fromUtf8(line.mid(body + 2));
            for (const QString& category : categories) {
                if (text.startsWith(QLatin1Char('[') + category + QLatin1Char(']')))
                    out << text;
            }
        }
        return out;
    }

private:
    static QByteArray read()
    {
        RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
        QFile file(RuntimeDebugLogger::shared().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    qsizetype m_offset = 0;
};
