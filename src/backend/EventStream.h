#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Server-sent-event framing, free of any I/O so it can be fed split chunks.
// Past a size cap both classes throw JsonError: to the caller an oversized
// event is undecodable data, and the stream ends there.

inline constexpr qsizetype kEventStreamMaxLineBytes = 1024 * 1024;
inline constexpr qsizetype kEventStreamMaxEventBytes = 4 * 1024 * 1024;

// Splits bytes into lines ending at LF, CR or CR LF, also when the CR and the
// LF arrive in different chunks. Lines come without their terminator.
class EventStreamLineReader {
public:
    explicit EventStreamLineReader(qsizetype maxLineBytes = kEventStreamMaxLineBytes);

    void feed(QByteArrayView bytes);
    // The next complete line, or none until more bytes are fed.
    std::optional<QByteArray> nextLine();
    // At the end of the input: the last line when it had no terminator.
    std::optional<QByteArray> finish();

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;    // first byte of the current line
    qsizetype m_scanned = 0;  // bytes from m_start already known to hold no terminator
    bool m_skipLineFeed = false;
    qsizetype m_maxLineBytes;
};

// One complete event: its name (the last "event:" field, trimmed) and its
// data lines joined with line feeds.
struct EventStreamEvent {
    std::optional<QString> name;
    QString data;
    friend bool operator==(const EventStreamEvent&, const EventStreamEvent&) = default;
};

// The field rules of the account event stream: ":" comments, "event:",
// "data:" (blanks and tabs trimmed), a blank line dispatching; every other
// line is ignored. Prefixes match exactly, letter case included.
class EventStreamParser {
public:
    explicit EventStreamParser(qsizetype maxEventBytes = kEventStreamMaxEventBytes);

    // An event when this line is blank and data is pending.
    std::optional<EventStreamEvent> processLine(const QByteArray& line);
    // At the end of the body: the pending event, if it has data.
    std::optional<EventStreamEvent> finish();

private:
    std::optional<EventStreamEvent> dispatch();

    std::optional<QString> m_name;
    QStringList m_dataLines; // keeps its storage between events
    qsizetype m_dataBytes = 0;
    qsizetype m_maxEventBytes;
};
