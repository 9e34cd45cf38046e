/*
 * Decodes an HTTP/1.x response step by step from one growing buffer. feed() appends, readHead()
 * waits for a whole head and lets chooseFraming() pick the body's state, and takeBody() then
 * drives the state machine in decodeInto() until it completes or runs out of input. m_position
 * separates consumed bytes from unread ones, and compact() drops the consumed part. finishInput()
 * decides from the state reached whether a close was a proper end.
 */
#include "core/Http1ResponseReader.h"

#include "core/HttpTransport.h"
#include "core/TextUtils.h"

namespace {

[[noreturn]] void malformed(const QString& what)
{
    throw TransportError(TransportError::Kind::other, QStringLiteral("malformed HTTP response: ") + what);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Takes off one CR at most, so lines ending in a bare LF are accepted as well.
QByteArrayView withoutCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

bool isDigits(QByteArrayView text)
{
    // Empty text is not a number, which makes a Content-Length of "5,,5" malformed.
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The size of a chunk from its size line ("1a3f", "1a3f;name=value").
qint64 chunkSize(QByteArrayView line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = trimmedBlanks(extension < 0 ? line : line.first(extension));
    // Fifteen hex digits stay below 2^60, so the sum cannot overflow qint64. Leading zeros count
    // towards the fifteen.
    if (digits.isEmpty() || digits.size() > 15)
        malformed(QStringLiteral("bad chunk size"));
    // "1a3f" goes 1, 26, 419, 6719.
    qint64 size = 0;
    for (char c : digits) {
        const int value = TextUtils::hexDigitValue(c);
        if (value < 0)
            malformed(QStringLiteral("bad chunk size"));
        size = size * 16 + value;
    }
    return size;
}

} // namespace

Http1ResponseReader::Http1ResponseReader(QByteArray requestMethod)
    : m_method(std::move(requestMethod))
{
}

void Http1ResponseReader::feed(QByteArrayView bytes)
{
    // The append may move the buffer, which invalidates views into it taken earlier.
    m_input.append(bytes);
}

// Consumes the line it returns. The view points into m_input, so it must be used before the next
// feed() or compact().
std::optional<QByteArrayView> Http1ResponseReader::nextLine(qsizetype maxBytes, const char* what)
{
    const qsizetype end = m_input.indexOf('\n', m_position);
    if (end < 0) {
        // Exactly maxBytes without a line end still waits, as the LF may come next; one byte more
        // fails.
        if (bufferedBytes() > maxBytes)
            malformed(QString::fromLatin1(what) + QStringLiteral(" too long"));
        return std::nullopt;
    }
    const QByteArrayView line = withoutCarriageReturn(QByteArrayView(m_input).sliced(m_position, end - m_position));
    // A line that arrived whole never met the check above, so its length is checked here, without
    // CR and LF.
    if (line.size() > maxBytes)
        malformed(QString::fromLatin1(what) + QStringLiteral(" too long"));
    m_position = end + 1;
    return line;
}

bool Http1ResponseReader::readHead()
{
    // One pass per head: an interim head leaves the state at head and loops, a final one leaves it
    // through chooseFraming().
    while (m_state == State::head) {
        // The head is parsed once its blank line has arrived. Lines already
        // looked at are not looked at again, however the bytes come.
        qsizetype headEnd = -1;
        for (;;) {
            // Both scan offsets count from m_position, so they stay right when compact() shifts
            // the buffer. After "HTTP/1.1 200 OK\r\n" both are 17; a following "\r\n" is then seen
            // as a blank line starting at 17, and headEnd is 19 bytes past m_position.
            const qsizetype end = m_input.indexOf('\n', m_position + m_headScanned);
            if (end < 0) {
                m_headScanned = bufferedBytes();
                break;
            }
            const qsizetype lineStart = m_position + m_headLineStart;
            const bool blank = withoutCarriageReturn(QByteArrayView(m_input).sliced(lineStart, end - lineStart)).isEmpty();
            m_headScanned = m_headLineStart = end + 1 - m_position;
            if (blank && !m_headStarted) {
                // Stray line breaks before the status line are skipped, but
                // count against the head's bound and are not kept.
                m_headBytes += m_headLineStart;
                m_position = end + 1;
                m_headScanned = m_headLineStart = 0;
                continue;
            }
            m_headStarted = true;
            if (blank) {
                headEnd = end + 1;
                break;
            }
        }
        if (headEnd < 0) {
            // With no end found, all unread bytes belong to the head; m_headBytes adds the stray
            // breaks and interim heads already consumed.
            if (m_headBytes + bufferedBytes() > kMaxHeadBytes)
                malformed(QStringLiteral("head longer than %1 bytes").arg(kMaxHeadBytes));
            compact();
            return false;
        }
        m_headBytes += headEnd - m_position;
        // Needed again because a head that comes complete in one feed skips the check for
        // unfinished heads.
        if (m_headBytes > kMaxHeadBytes)
            malformed(QStringLiteral("head longer than %1 bytes").arg(kMaxHeadBytes));
        parseHead(QByteArrayView(m_input).sliced(m_position, headEnd - m_position));
        m_position = headEnd;
        m_headScanned = m_headLineStart = 0;
        m_headStarted = false;
        if (m_status >= 100 && m_status <= 199) {
            // An interim answer: the final head follows.
            if (m_status == 101)
                malformed(QStringLiteral("a protocol switch nobody asked for"));
            // Keeps headers() from showing the interim fields while the final head is still
            // awaited.
            m_headers.clear();
            continue;
        }
        chooseFraming();
    }
    compact();
    return true;
}

void Http1ResponseReader::parseHead(QByteArrayView head)
{
    m_headers.clear();
    bool statusLine = true;
    while (!head.isEmpty()) {
        const qsizetype end = head.indexOf('\n');
        const QByteArrayView line = withoutCarriageReturn(end < 0 ? head : head.first(end));
        head = end < 0 ? QByteArrayView() : head.sliced(end + 1);
        if (line.isEmpty())
            break;
        // The shortest valid line has 12 bytes: the minor version digit at 7, a space at 8 and the
        // status at 9 to 11. Anything longer needs a space at 12, so "HTTP/1.1 2000" is refused.
        if (statusLine) {
            statusLine = false;
            // "HTTP/1.1 200 OK", "HTTP/1.0 404", reason phrase optional.
            if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigits(line.sliced(7, 1)) || line[8] != ' '
                || !isDigits(line.sliced(9, 3)) || (line.size() > 12 && line[12] != ' '))
                malformed(QStringLiteral("bad status line"));
            m_status = line.sliced(9, 3).toInt();
            // Three digits can still read "099". There is no upper bound, so 999 passes.
            if (m_status < 100)
                malformed(QStringLiteral("bad status code"));
            continue;
        }
        // Reading line[0] is valid because an empty line has already ended the loop. A
        // continuation line is refused, not joined to the field before it.
        if (isBlank(line[0]))
            malformed(QStringLiteral("folded header line"));
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0)
            malformed(QStringLiteral("header line without a name"));
        const QByteArrayView name = line.first(colon);
        // Refuses a blank before the colon too, as in "Content-Length : 5", instead of trimming
        // it.
        for (char c : name)
            if (isBlank(c) || c == '\r')
                malformed(QStringLiteral("bad header name"));
        // Names and values are copied because the head is a view into m_input, which compact() may
        // shift afterwards.
        m_headers.emplace_back(name.toByteArray(), trimmedBlanks(line.sliced(colon + 1)).toByteArray());
    }
}

// The order of the checks is the precedence: responses without a body, then Transfer-Encoding,
// then Content-Length, then the close. Content-Length values are validated even when
// Transfer-Encoding wins.
void Http1ResponseReader::chooseFraming()
{
    if (m_method == "HEAD" || m_status == 204 || m_status == 304) {
        m_state = State::complete;
        return;
    }
    QByteArray transferEncoding;
    QByteArray contentLength;
    bool lengthGiven = false;
    for (const auto& [name, value] : m_headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Repeated fields are joined in order, so "gzip" followed by "chunked" becomes
            // "gzip,chunked" and the last coding is found across fields.
            transferEncoding += (transferEncoding.isEmpty() ? "" : ",") + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Repeated, or a list: every value must be the same number.
            for (const QByteArray& part : value.split(',')) {
                const QByteArray number = trimmedBlanks(part).toByteArray();
                // Values are compared as text: "5, 5" passes, "5, 05" does not. Eighteen digits
                // always fit in qint64.
                if (!isDigits(number) || number.size() > 18 || (lengthGiven && number != contentLength))
                    malformed(QStringLiteral("bad Content-Length"));
                contentLength = number;
                lengthGiven = true;
            }
        }
    }
    if (!transferEncoding.isEmpty()) {
        // The framing is the last coding: chunked, else the body runs to the close.
        const QByteArray last = trimmedBlanks(transferEncoding.split(',').constLast()).toByteArray().toLower();
        m_state = last == "chunked" ? State::chunkSize : State::untilClose;
        return;
    }
    if (lengthGiven) {
        m_remaining = contentLength.toLongLong();
        // A zero length completes here, so isComplete() holds without a takeBody() call.
        m_state = m_remaining == 0 ? State::complete : State::length;
        return;
    }
    m_state = State::untilClose;
}

QByteArray Http1ResponseReader::takeBody(qsizetype maxBytes)
{
    // A stored fault is permanent: each later call throws it again, and so does finishInput().
    if (m_failure)
        throw *m_failure;
    QByteArray out;
    try {
        decodeInto(out, maxBytes);
    } catch (const TransportError& error) {
        if (out.isEmpty())
            throw;
        // The bytes before the fault first; the fault with the next call.
        m_failure = error;
    }
    compact();
    return out;
}

// Takes one step per pass and stops when a state lacks input or `out` is full. For
// "5\r\nhello\r\n0\r\n\r\n" with maxBytes 5, the first call stops after "hello" in chunkEnd; the
// next one reads the remaining lines, adds nothing and reaches complete. An empty result can
// therefore mean the end, which isComplete() tells.
void Http1ResponseReader::decodeInto(QByteArray& out, qsizetype maxBytes)
{
    bool progress = true;
    while (progress && out.size() < maxBytes) {
        progress = false;
        switch (m_state) {
        case State::head:
        case State::complete:
            break;
        // No byte pattern ends this body; only finishInput() moves it to complete.
        case State::untilClose: {
            const qsizetype count = std::min(bufferedBytes(), maxBytes - out.size());
            out.append(QByteArrayView(m_input).sliced(m_position, count));
            m_position += count;
            progress = count > 0;
            break;
        }
        case State::length:
        case State::chunkData: {
            // The m_remaining bound keeps the bytes after a chunk, its line end and the next size
            // line, out of the body.
            const qsizetype count = qsizetype(std::min<qint64>({m_remaining, bufferedBytes(), maxBytes - out.size()}));
            out.append(QByteArrayView(m_input).sliced(m_position, count));
            m_position += count;
            m_remaining -= count;
            if (m_remaining == 0)
                m_state = m_state == State::length ? State::complete : State::chunkEnd;
            progress = count > 0 || m_remaining == 0;
            break;
        }
        case State::chunkSize:
            if (const auto line = nextLine(4096, "chunk size line")) {
                m_remaining = chunkSize(*line);
                // Size zero marks the last chunk: it has no data and no chunk end of its own, so
                // the trailer follows directly.
                m_state = m_remaining == 0 ? State::trailer : State::chunkData;
                progress = true;
            }
            break;
        case State::chunkEnd:
            // A limit of 1 lets a lone CR wait for its LF, while two bytes without an LF already
            // fail.
            if (const auto line = nextLine(1, "chunk end")) {
                if (!line->isEmpty())
                    malformed(QStringLiteral("chunk longer than its size"));
                m_state = State::chunkSize;
                progress = true;
            }
            break;
        case State::trailer:
            // Trailer fields are read past and dropped, never added to m_headers. Each line
            // shrinks the allowance left for the next, the added 1 standing for its LF.
            if (const auto line = nextLine(kMaxHeadBytes - m_trailerBytes, "trailer")) {
                m_trailerBytes += line->size() + 1;
                if (line->isEmpty())
                    m_state = State::complete;
                progress = true;
            }
            break;
        }
    }
}

void Http1ResponseReader::finishInput()
{
    // A fault found behind delivered bytes takes priority over whatever the close would mean.
    if (m_failure)
        throw *m_failure;
    switch (m_state) {
    case State::complete:
        return;
    case State::untilClose:
        m_state = State::complete;
        return;
    case State::head:
        throw TransportError(TransportError::Kind::closedByServer,
                             QStringLiteral("the connection closed before the response head was complete"));
    case State::length:
        throw TransportError(TransportError::Kind::closedByServer,
                             QStringLiteral("the connection closed with %1 bytes of the body's Content-Length missing")
                                 .arg(m_remaining));
    case State::chunkSize:
    case State::chunkData:
    case State::chunkEnd:
    // Cut here, the zero-size chunk has arrived but the blank line that ends the body has not, so
    // the response still counts as incomplete.
    case State::trailer:
        throw TransportError(TransportError::Kind::closedByServer,
                             QStringLiteral("the connection closed before the chunked body's last chunk"));
    }
}

void Http1ResponseReader::compact()
{
    // Waiting until about half the buffer is consumed keeps the bytes moved in proportion to those
    // dropped, where removing after every small read would shift the whole tail each time.
    if (m_position > 0 && m_position >= m_input.size() / 2) {
        m_input.remove(0, m_position);
        m_position = 0;
    }
}
