#pragma once

#include "core/HttpTransport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>
#include <vector>

// Reads one HTTP/1.x response from the bytes of its connection: the head,
// then the body by its own framing (chunked, Content-Length, or up to the
// close). Free of I/O, so it can be fed split chunks; the streamed bodies of
// the transport go through it, since Qt's reply cannot be made to tell a
// chunked body cut before its last chunk from a whole one.
//
// Malformed input throws TransportError(other); a connection that closed
// before the body was whole throws TransportError(closedByServer) from
// finishInput().
class Http1ResponseReader {
public:
    // The most bytes before the body (the status line and header fields of
    // the final head, of any interim 1xx heads, and stray line breaks before
    // them), and the most bytes of a chunked body's trailer.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    // `requestMethod` decides whether a body follows at all (none for HEAD).
    explicit Http1ResponseReader(QByteArray requestMethod);

    // Bytes of the connection, in order.
    void feed(QByteArrayView bytes);
    // Received bytes not decoded yet: a caller that bounds its memory feeds
    // more only while this is small.
    qsizetype bufferedBytes() const { return m_input.size() - m_position; }

    // Parses the head once its bytes are all there; true from then on.
    bool readHead();
    int status() const { return m_status; }
    const std::vector<std::pair<QByteArray, QByteArray>>& headers() const { return m_headers; }

    // Body bytes decodable from what was fed (at most `maxBytes`); empty when
    // more input is needed or the body has ended. Call after readHead().
    QByteArray takeBody(qsizetype maxBytes);
    // The body's framing says it has ended (always false for a body that
    // runs to the close, until finishInput()).
    bool isComplete() const { return m_state == State::complete; }

    // The connection closed and everything it sent has been fed. A body that
    // runs to the close ends here; a missing head, a chunked body without its
    // last chunk or a body shorter than its Content-Length throw
    // TransportError(closedByServer). Take the body's bytes first.
    void finishInput();

private:
    enum class State { head, untilClose, length, chunkSize, chunkData, chunkEnd, trailer, complete };

    // The next line (without CR LF or LF) from the unread input; none until
    // its end has arrived. Past `maxBytes` without an end, the input is malformed.
    std::optional<QByteArrayView> nextLine(qsizetype maxBytes, const char* what);
    void decodeInto(QByteArray& out, qsizetype maxBytes);
    void parseHead(QByteArrayView head);
    void chooseFraming();
    void compact();

    QByteArray m_method;
    QByteArray m_input;
    qsizetype m_position = 0;
    State m_state = State::head;
    int m_status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = 0;      // of the Content-Length body or of the current chunk
    qsizetype m_trailerBytes = 0;
    std::optional<TransportError> m_failure; // found after bytes that were handed out
    // While the head arrives: bytes before the body taken so far, whether its
    // status line has begun, and (from m_position) where the current line
    // starts and how far the input was searched for its end.
    qsizetype m_headBytes = 0;
    bool m_headStarted = false;
    qsizetype m_headLineStart = 0;
    qsizetype m_headScanned = 0;
};
