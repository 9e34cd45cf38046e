/*
 * Turns a byte stream into events in two stages: the reader buffers chunks and cuts them into
 * lines, and the parser collects fields from those lines until a blank one releases an event.
 * Bytes stay undecoded until a line is whole, so a UTF-8 character split between chunks survives.
 * Both stages need their finish() at the end of input to give up what is still pending.
 */
#include "backend/EventStream.h"

#include "core/Json.h"
#include "core/TextUtils.h"

namespace {
[[noreturn]] void tooLarge(const QString& what, qsizetype limit)
{
    throw JsonError(QStringLiteral("event-stream"),
                    what + QStringLiteral(" longer than ") + QString::number(limit) + QStringLiteral(" bytes"));
}

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanksAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

EventStreamLineReader::EventStreamLineReader(qsizetype maxLineBytes)
    : m_maxLineBytes(maxLineBytes)
{
}

void EventStreamLineReader::feed(QByteArrayView bytes)
{
    // Used bytes are dropped only once they make up half the buffer, which avoids moving the rest
    // for every line. m_scanned counts from m_start, so it stays valid.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> EventStreamLineReader::nextLine()
{
    // After "a\r" and then "\nb", the leading line feed belongs to the line already returned.
    // Taken as a blank line, it would dispatch an event too early.
    if (m_skipLineFeed && m_start < m_buffer.size()) {
        m_skipLineFeed = false;
        if (m_buffer.at(m_start) == '\n')
            ++m_start;
    }
    const qsizetype size = m_buffer.size();
    for (qsizetype i = m_start + m_scanned; i < size; ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype length = i - m_start;
        if (length > m_maxLineBytes)
            tooLarge(QStringLiteral("a line"), m_maxLineBytes);
        QByteArray line = m_buffer.mid(m_start, length);
        m_start = i + 1;
        m_scanned = 0;
        if (c == '\r') {
            if (m_start < size) {
                if (m_buffer.at(m_start) == '\n')
                    ++m_start;
            } else {
                m_skipLineFeed = true; // its LF may come with the next chunk
            }
        }
        return line;
    }
    // The cap also applies to a line without its end, so the buffer cannot grow without bound
    // while waiting for a terminator.
    m_scanned = size - m_start;
    if (m_scanned > m_maxLineBytes)
        tooLarge(QStringLiteral("a line"), m_maxLineBytes);
    return std::nullopt;
}

// Gives one line per call: with "a\nb" buffered, the calls return "a", then "b", then none.
std::optional<QByteArray> EventStreamLineReader::finish()
{
    if (auto line = nextLine())
        return line;
    if (m_start >= m_buffer.size())
        return std::nullopt;
    QByteArray rest = m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    return rest;
}

EventStreamParser::EventStreamParser(qsizetype maxEventBytes)
    : m_maxEventBytes(maxEventBytes)
{
}

std::optional<EventStreamEvent> EventStreamParser::processLine(const QByteArray& line)
{
    if (line.isEmpty()) {
        // The state is cleared even when no event results, so a name without data does not pass to
        // the next event.
        auto event = dispatch();
        m_name.reset();
        m_dataLines.clear();
        m_dataBytes = 0;
        return event;
    }
    if (line.startsWith(':'))
        return std::nullopt;
    if (line.startsWith("event:")) {
        m_name = TextUtils::trimmed(QString::fromUtf8(line.mid(6)));
        return std::nullopt;
    }
    if (line.startsWith("data:")) {
        // Counts raw bytes before trimming, plus one for the joining line feed: "data: hi" adds 8
        // - 5 + 1 = 4.
        m_dataBytes += line.size() - 5 + 1;
        if (m_dataBytes > m_maxEventBytes)
            tooLarge(QStringLiteral("an event"), m_maxEventBytes);
        m_dataLines.append(trimBlanksAndTabs(QString::fromUtf8(line.mid(5))));
    }
    return std::nullopt;
}

std::optional<EventStreamEvent> EventStreamParser::finish()
{
    auto event = dispatch();
    m_name.reset();
    m_dataLines.clear();
    m_dataBytes = 0;
    return event;
}

// Tests for data lines, not for text: a lone "data:" still yields an event with empty data.
// Clearing the fields is left to the callers.
std::optional<EventStreamEvent> EventStreamParser::dispatch()
{
    if (m_dataLines.isEmpty())
        return std::nullopt;
    return EventStreamEvent{m_name, m_dataLines.join(QLatin1Char('\n'))};
}
