/*
 * Lets a test read back what the program logged in chosen categories since the reader was made.
 */
#pragma once

#include "diagnostics/RuntimeDebugLogger.h"

#include "RuntimeLogSince.h"
#include "TestPatience.h"

#include <QStringList>

// Reads the runtime log's lines from one point on, as "[category] message".
class LogReader {
public:
    // The comma runs drain() first, so lines still waiting from before are written and stay out of
    // the result.
    LogReader() : m_since((drain(), RuntimeDebugLogger::shared().filePath())) {}
    QStringList lines(const QStringList& categories) const
    {
        drain();
        QStringList out;
        for (const QByteArray& line : m_since.added().split('\n')) {
            const qsizetype body = line.indexOf("] [");
            if (body < 0)
                continue;
            // Skips "] " and keeps the text from the category's bracket on.
            const QString text = QString::fromUtf8(line.mid(body + 2));
            for (const QString& category : categories) {
                if (text.startsWith(QLatin1Char('[') + category + QLatin1Char(']')))
                    out << text;
            }
        }
        return out;
    }

private:
    static void drain() { RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs)); }
    RuntimeLogSince m_since;
};
