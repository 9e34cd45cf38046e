/*
 * Feeds byte strings to an Http1ResponseReader and checks which status, body and failure come out.
 * The table cases go through readResponse, which plays the connection: feed a piece, ask readHead
 * until it says true, drain takeBody, and at the end of the input call finishInput unless the
 * reader is already complete. Each table case runs at several piece sizes, because the result may
 * not depend on where the network splits the bytes. The later tests look at the bytes allowed
 * before the body, the processor time a head costs and how many undecoded bytes stay in the
 * reader.
 */
#include "core/Http1ResponseReader.h"
#include "core/HttpTransport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace {

using Kind = TransportError::Kind;

// What one run of readResponse saw. A failure does not clear the other fields: a body cut after
// "hello" gives status 200, body "hello" and a failure together.
struct Outcome {
    bool head = false;
    int status = 0;
    QByteArray body;
    std::optional<Kind> failure; // none: the body ended whole
};

// Feeds `wire` in pieces of `piece` bytes, taking the body as it goes (at most
// `take` bytes at a time), then closes the input when `closes` says so.
Outcome readResponse(const QByteArray& wire, qsizetype piece, bool closes = true, qsizetype take = 7,
                     const QByteArray& method = "GET")
{
    Http1ResponseReader reader(method);
    Outcome outcome;
    try {
        // The last piece is usually short, so its length is cut to what is left: 12 bytes in
        // pieces of 5 go in as 5, 5 and 2.
        for (qsizetype at = 0; at < wire.size(); at += piece) {
            reader.feed(QByteArrayView(wire).sliced(at, std::min(piece, wire.size() - at)));
            // Once the head is whole, readHead is not called again; the pieces that follow go
            // straight to the body.
            if (!outcome.head && reader.readHead()) {
                outcome.head = true;
                outcome.status = reader.status();
            }
            if (outcome.head)
                while (true) {
                    // An empty result means no decoded bytes for now, not the end of the body.
                    // Draining after each feed also keeps the bytes that came before a later
                    // failure.
                    const QByteArray bytes = reader.takeBody(take);
                    if (bytes.isEmpty())
                        break;
                    EXPECT_LE(bytes.size(), take);
                    outcome.body += bytes;
                }
        }
        // A body that ends by its own framing is done before the close, so finishInput runs only
        // where the close itself decides: a whole body for one read until close, a failure for a
        // chunked or counted one that is still short.
        if (reader.isComplete())
            return outcome;
        if (!closes) {
            outcome.failure = Kind::other; // still waiting: marked as not ended
            return outcome;
        }
        reader.finishInput();
    } catch (const TransportError& error) {
        // Bytes already taken stay in the outcome. With a chunk of size 2 that carries "hello",
        // the body is "he" and the failure is Kind::other.
        outcome.failure = error.kind();
    }
    return outcome;
}

// One row of the table. A status of 0 means the status is not compared, for wires that fail before
// a head is accepted; `closes` set to false leaves the connection open after the last byte.
struct Case {
    const char* name;
    QByteArray wire;
    int status;
    QByteArray body;
    std::optional<Kind> failure;
    bool closes = true;
};

// GoogleTest finds this overload by argument type and prints the name instead of a dump of the
// object's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Http1ResponseReaderTable : public ::testing::TestWithParam<Case> {};

TEST_P(Http1ResponseReaderTable, FramesTheBodyWhateverThePieces)
{
    const Case& c = GetParam();
    // One byte at a time splits every line break and every chunk size; 4096 is longer than any
    // wire in the table, so the whole answer arrives in one feed.
    for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(4096)}) {
        const Outcome outcome = readResponse(c.wire, piece, c.closes);
        EXPECT_EQ(outcome.failure, c.failure) << "piece " << piece;
        if (c.status != 0) {
            EXPECT_EQ(outcome.status, c.status) << "piece " << piece;
        }
        EXPECT_EQ(outcome.body, c.body) << "piece " << piece;
    }
}

// Ends with the blank line that closes the head, so a test appends chunk sizes and data directly.
const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// Two failure kinds are told apart here: closedByServer for input that was valid so far but
// stopped early, other for input that breaks the format. The last chunk alone does not end a body:
// after "0" and its line break the blank line is still due, so a close there is a cut. Chunk sizes
// are hexadecimal, so "A" announces 10 bytes. Chunked framing wins over a length, equal repeated
// lengths count as one, and with neither framing the body runs until the close.
INSTANTIATE_TEST_SUITE_P(
    Cases, Http1ResponseReaderTable,
    ::testing::Values(
        Case{"chunked_whole", kChunkedHead + "5\r\nhello\r\n7;ext=1\r\n world!\r\n0\r\n\r\n", 200, "hello world!",
             std::nullopt},
        Case{"chunked_with_trailer", kChunkedHead + "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n", 200, "abc", std::nullopt},
        Case{"chunked_bare_line_feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", 200, "abc",
             std::nullopt},
        Case{"chunked_upper_hex", kChunkedHead + "A\r\n0123456789\r\n0\r\n\r\n", 200, "0123456789", std::nullopt},
        // What Qt's reply took for a whole body now and then.
        Case{"chunked_without_last_chunk", kChunkedHead + "5\r\nhello\r\n", 200, "hello", Kind::closedByServer},
        Case{"chunked_cut_inside_a_chunk", kChunkedHead + "a\r\nhello", 200, "hello", Kind::closedByServer},
        Case{"chunked_cut_in_the_size_line", kChunkedHead + "5\r\nhello\r\n1", 200, "hello", Kind::closedByServer},
        Case{"chunked_cut_in_the_trailer", kChunkedHead + "5\r\nhello\r\n0\r\n", 200, "hello", Kind::closedByServer},
        Case{"chunked_bad_size", kChunkedHead + "zz\r\nhello\r\n0\r\n\r\n", 200, "", Kind::other},
        Case{"chunk_longer_than_its_size", kChunkedHead + "2\r\nhello\r\n0\r\n\r\n", 200, "he", Kind::other},
        Case{"length_whole", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\n\r\nnope", 401, "nope", std::nullopt},
        Case{"length_extra_bytes_ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", 200, "ok",
             std::nullopt},
        Case{"length_short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 200, "short", Kind::closedByServer},
        Case{"length_repeated_same", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2, 2\r\n\r\nok", 200,
             "ok", std::nullopt},
        Case{"length_conflicting", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", 0, "",
             Kind::other},
        Case{"length_negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok", 0, "", Kind::other},
        Case{"chunked_wins_over_length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
                                         "2\r\nok\r\n0\r\n\r\n",
             200, "ok", std::nullopt},
        Case{"until_close", "HTTP/1.0 200 OK\r\n\r\nall of it", 200, "all of it", std::nullopt},
        Case{"until_close_other_coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nraw", 200, "raw",
             std::nullopt},
        Case{"until_close_still_open", "HTTP/1.0 200 OK\r\n\r\nso far", 200, "so far", Kind::other, false},
        Case{"no_body_204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, "", std::nullopt},
        Case{"stray_line_breaks_before_the_head", "\r\n\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
             "ok", std::nullopt},
        Case{"interim_then_final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
             "ok", std::nullopt},
        Case{"closed_before_the_head", "HTTP/1.1 200 OK\r\nContent-Le", 0, "", Kind::closedByServer},
        Case{"closed_without_a_byte", "", 0, "", Kind::closedByServer},
        Case{"not_http", "SSH-2.0-OpenSSH\r\n\r\n", 0, "", Kind::other},
        Case{"folded_header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  folded\r\nContent-Length: 0\r\n\r\n", 0, "", Kind::other},
        Case{"protocol_switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", 0, "", Kind::other}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Http1ResponseReader, AHeadRequestHasNoBody)
{
    // The input stays open here, so only the reader's own completion gives an empty failure. Were
    // the 50 announced bytes awaited, the outcome would be Kind::other.
    const Outcome outcome = readResponse("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", 3, false, 7, "HEAD");
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(outcome.status, 200);
}

// A server that never ends its head, its chunk size line or its trailer is
// refused once it passes the bounds, not buffered for ever.
TEST(Http1ResponseReader, EndlessHeadAndLinesAreRefused)
{
    const QByteArray endlessHead = "HTTP/1.1 200 OK\r\nX-Junk: " + QByteArray(Http1ResponseReader::kMaxHeadBytes + 10, 'a');
    EXPECT_EQ(readResponse(endlessHead, 4096, false).failure, Kind::other);
    // Zeros are valid hexadecimal digits, so the size stays 0 however many come; it is the line
    // that grows, not the number.
    const QByteArray endlessSize = kChunkedHead + QByteArray(5000, '0');
    EXPECT_EQ(readResponse(endlessSize, 4096, false).failure, Kind::other);
    QByteArray endlessTrailer = kChunkedHead + "0\r\n";
    // Each trailer line is a short 29 bytes, and 2000 of them make 58,000: what passes a bound
    // here is their sum, not one line.
    for (int i = 0; i < 2000; ++i)
        endlessTrailer += "X-Trailer-Field: some value\r\n";
    EXPECT_EQ(readResponse(endlessTrailer, 4096, false).failure, Kind::other);
}

// Whatever fills the time before the body (stray line breaks without end,
// interim answers without end, one long head) is refused once the bytes before
// the body pass the bound, whatever the pieces: nothing is buffered for ever.
TEST(Http1ResponseReader, EndlessBytesBeforeTheBodyAreRefused)
{
    const struct {
        const char* name;
        QByteArray repeated;
    } cases[] = {
        {"line breaks", "\r\n"},
        {"bare line feeds", "\n"},
        {"interim answers", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"},
    };
    for (const auto& c : cases)
        for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            QByteArray wire;
            // Four times the bound, so the refusal is due long before the wire runs out.
            while (wire.size() < 4 * Http1ResponseReader::kMaxHeadBytes)
                wire += c.repeated;
            Http1ResponseReader reader("GET");
            qsizetype fed = 0;
            bool refused = false;
            try {
                for (; fed < wire.size() && !refused; fed += piece) {
                    reader.feed(QByteArrayView(wire).sliced(fed, std::min(piece, wire.size() - fed)));
                    // An interim answer has a complete head of its own, but it is not the final
                    // one, so readHead must stay false after it just as after bare line breaks.
                    EXPECT_FALSE(reader.readHead());
                }
            } catch (const TransportError& error) {
                refused = true;
                EXPECT_EQ(error.kind(), Kind::other);
            }
            EXPECT_TRUE(refused) << c.name << ", piece " << piece;
            // A throw skips the loop's increment, so `fed` leaves out the piece that was refused.
            // The slack is one piece and one repeated unit beyond the bound.
            EXPECT_LE(fed, Http1ResponseReader::kMaxHeadBytes + piece + c.repeated.size()) << c.name << ", piece " << piece;
        }
}

// A head that arrives a byte at a time costs about what it costs whole: the
// bytes already looked at are not searched again (it took seconds of
// processor time for a head near the bound).
TEST(Http1ResponseReader, AHeadFedByteByByteIsReadInLinearTime)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    // Five-byte header lines make as many lines as possible. The loop stops at most 196 bytes
    // below the bound and the closing lines add 21, so the head stays within what the reader
    // accepts.
    while (head.size() < Http1ResponseReader::kMaxHeadBytes - 200)
        head += "X:1\r\n";
    head += "Content-Length: 2\r\n\r\n";
    // std::clock counts the processor time of this process, so a busy machine that lets the test
    // wait does not add to it.
    const std::clock_t start = std::clock();
    Http1ResponseReader reader("GET");
    bool done = false;
    for (char c : head) {
        // Checked before each byte: the head may be reported only after the last one.
        ASSERT_FALSE(done);
        reader.feed(QByteArrayView(&c, 1));
        done = reader.readHead();
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_TRUE(done);
    // Every line ends in one line feed, and the status line and the closing blank line are not
    // headers, hence the 2 taken off.
    EXPECT_EQ(reader.headers().size(), (head.count('\n') - 2));
    EXPECT_LT(seconds, 1.0);
}

// What the reader keeps undecoded stays with what was fed: a caller that
// feeds only while it is small bounds its memory.
TEST(Http1ResponseReader, DecodedBytesLeaveItsBuffer)
{
    Http1ResponseReader reader("GET");
    reader.feed(kChunkedHead);
    ASSERT_TRUE(reader.readHead());
    EXPECT_EQ(reader.bufferedBytes(), 0);
    const QByteArray piece(1000, 'x');
    for (int i = 0; i < 100; ++i) {
        // 1000 is "3e8" in hexadecimal, so each round feeds 1007 bytes and must hand back exactly
        // the 1000 of the piece.
        reader.feed(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        EXPECT_EQ(reader.takeBody(4096), piece);
        // A few framing bytes, such as the line break after the data, may wait for the next feed,
        // but nothing may add up over the 100 rounds.
        EXPECT_LT(reader.bufferedBytes(), 8);
    }
}

} // namespace
