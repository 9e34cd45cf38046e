/*
 * Checks how a byte stream becomes server-sent events in two stages. EventStreamLineReader takes
 * raw chunks and cuts them into lines; EventStreamParser takes those lines and gives out an event
 * at a blank line or at the end. Table cases run through linesOf and eventsOf with several chunk
 * sizes, because the result must not depend on where the network splits the data. Both classes
 * also have a size cap, and going over it throws JsonError. With both, finish() must come last,
 * since it releases what is still pending.
 */
#include "backend/EventStream.h"

#include "core/Json.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds `input` in pieces of `step` bytes (0: all at once) and collects lines.
std::vector<QByteArray> linesOf(const QByteArray& input, qsizetype step, qsizetype maxLine = kEventStreamMaxLineBytes)
{
    EventStreamLineReader reader(maxLine);
    std::vector<QByteArray> lines;
    // An empty input with step 0 gives size 0, but the loop below never starts then, so it cannot
    // spin.
    const qsizetype size = step == 0 ? input.size() : step;
    for (qsizetype at = 0; at < input.size(); at += size) {
        // The last piece is clipped to what is left: 4 bytes with step 3 go in as 3 and 1.
        reader.feed(QByteArrayView(input).sliced(at, std::min(size, input.size() - at)));
        // One chunk can complete several lines, so the reader is drained before the next feed.
        while (auto line = reader.nextLine())
            lines.push_back(*line);
    }
    // Only text after the last terminator comes out here; input that ends in a terminator must not
    // yield an extra blank line.
    if (auto last = reader.finish())
        lines.push_back(*last);
    return lines;
}

struct LineCase {
    const char* name;
    QByteArray input;
    std::vector<QByteArray> lines;
};

TEST(EventStreamLineReader, SplitsAtEveryTerminatorWhateverTheChunking)
{
    const std::vector<LineCase> cases = {
        {"lf", "a\nb\n", {"a", "b"}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"cr", "a\rb\r", {"a", "b"}},
        {"mixed", "a\r\n\r\nb\n\nc\r\rd", {"a", "", "b", "", "c", "", "d"}},
        {"blank lines kept", "\n\n", {"", ""}},
        {"cr cr lf is two lines", "x\r\r\ny", {"x", "", "y"}},
        {"last line without terminator", "data: 1\n\ndata: 2", {"data: 1", "", "data: 2"}},
        {"utf8 bytes untouched", "data: \xe4\xbd\xa0\xe5\xa5\xbd\r\n", {"data: \xe4\xbd\xa0\xe5\xa5\xbd"}},
        {"empty input", "", {}},
    };
    for (const auto& c : cases) {
        // Step 1 puts the CR and LF of each pair into different chunks, the hardest split for the
        // reader.
        for (qsizetype step : {0, 1, 2, 3, 5}) {
            EXPECT_EQ(linesOf(c.input, step), c.lines) << c.name << " step " << step;
        }
    }
}

TEST(EventStreamLineReader, CrAndLfInSeparateChunksMakeOneTerminator)
{
    EventStreamLineReader reader;
    reader.feed("event: a\r");
    EXPECT_EQ(reader.nextLine(), QByteArray("event: a")); // a CR ends the line at once
    EXPECT_EQ(reader.nextLine(), std::nullopt);
    // This LF belongs to the CR that ended the previous chunk. If it counted by itself, a blank
    // line would come before "data: 1" and would end the event too early.
    reader.feed("\ndata: 1\r");
    EXPECT_EQ(reader.nextLine(), QByteArray("data: 1"));
    reader.feed("\r"); // CR then CR: a blank line, not a skipped terminator
    EXPECT_EQ(reader.nextLine(), QByteArray(""));
    // The LF completes the second CR, so neither nextLine() nor finish() has anything left to
    // give.
    reader.feed("\n");
    EXPECT_EQ(reader.nextLine(), std::nullopt);
    EXPECT_EQ(reader.finish(), std::nullopt);
}

TEST(EventStreamLineReader, RefusesALineOverItsCap)
{
    // The cap is inclusive and leaves out the terminator: 16 bytes plus LF pass with a cap of 16,
    // while 17 fail even when the whole line arrives at once.
    EXPECT_EQ(linesOf(QByteArray(16, 'x') + "\n", 3, 16).size(), 1u);
    EXPECT_THROW(linesOf(QByteArray(17, 'x') + "\n", 0, 16), JsonError);
    // Without a terminator in sight the reader stops buffering past the cap.
    EventStreamLineReader reader(16);
    reader.feed(QByteArray(10, 'x'));
    EXPECT_EQ(reader.nextLine(), std::nullopt);
    // 10 + 10 = 20 bytes now exceed 16. feed() itself accepts them; the error surfaces at the
    // following nextLine().
    reader.feed(QByteArray(10, 'x'));
    EXPECT_THROW(reader.nextLine(), JsonError);
}

std::vector<EventStreamEvent> eventsOf(const QByteArray& input, qsizetype step = 0)
{
    EventStreamParser parser;
    std::vector<EventStreamEvent> events;
    // The chunk size only affects the reader; the parser always sees complete lines.
    for (const QByteArray& line : linesOf(input, step))
        if (auto event = parser.processLine(line))
            events.push_back(*event);
    if (auto last = parser.finish())
        events.push_back(*last);
    return events;
}

EventStreamEvent named(const char* name, const char* data)
{
    return EventStreamEvent{QString::fromUtf8(name), QString::fromUtf8(data)};
}
// A missing name is nullopt, which is distinct from an event whose name is an empty string.
EventStreamEvent unnamed(const char* data)
{
    return EventStreamEvent{std::nullopt, QString::fromUtf8(data)};
}

struct EventCase {
    const char* name;
    QByteArray input;
    std::vector<EventStreamEvent> events;
};

TEST(EventStreamParser, FramingTable)
{
    // The parser trims blanks and tabs around values, joins data lines with LF and drops a pending
    // name at a blank line. So "data: a", "data:", "data: b" give "a\n\nb", the empty line in the
    // middle being kept.
    const std::vector<EventCase> cases = {
        {"name and data", "event: session_revoked\ndata: {\"type\":\"\"}\n\n", {named("session_revoked", "{\"type\":\"\"}")}},
        {"multi-line data joined with LF", "data: {\"type\":\ndata: \"x\"}\n\n", {unnamed("{\"type\":\n\"x\"}")}},
        {"no blank after colon; blanks and tabs trimmed", "data:{}\n\ndata: \t {} \t\n\n", {unnamed("{}"), unnamed("{}")}},
        {"comments, id, retry, capitals ignored",
         ": keep-alive\nid: 7\nretry: 10\nDATA: {}\nEvent: x\ndata: 1\n\n", {unnamed("1")}},
        {"blank line without data gives nothing", "\n\n: c\n\n", {}},
        {"name alone gives nothing and is forgotten", "event: a\n\ndata: 1\n\n", {unnamed("1")}},
        {"later name replaces earlier", "event: a\nevent:  b \ndata: 1\n\n", {named("b", "1")}},
        {"empty data line kept", "data:\n\n", {unnamed("")}},
        {"empty data line between", "data: a\ndata:\ndata: b\n\n", {unnamed("a\n\nb")}},
        {"end without blank line delivers", "event: e\ndata: 1", {named("e", "1")}},
        {"spaces-only line ignored", "data: 1\n   \ndata: 2\n\n", {unnamed("1\n2")}},
        {"two events in a row", "data: 1\n\ndata: 2\r\n\r\n", {unnamed("1"), unnamed("2")}},
        {"utf8", "data: \xe4\xbd\xa0\xe5\xa5\xbd\n\n", {unnamed("\xe4\xbd\xa0\xe5\xa5\xbd")}},
    };
    for (const auto& c : cases)
        for (qsizetype step : {0, 1, 4})
            EXPECT_EQ(eventsOf(c.input, step), c.events) << c.name << " step " << step;
}

TEST(EventStreamParser, RefusesAnEventOverItsCap)
{
    EventStreamParser parser(100);
    // One line of 60 payload bytes fits under 100; the second brings the pending event to at least
    // 120.
    EXPECT_EQ(parser.processLine("data: " + QByteArray(60, 'a')), std::nullopt);
    EXPECT_THROW(parser.processLine("data: " + QByteArray(60, 'a')), JsonError);

    // The count starts again with every event.
    EventStreamParser fresh(100);
    // Five events carry 300 payload bytes in total, which passes only because each blank line
    // hands out the event and resets the count.
    for (int i = 0; i < 5; ++i) {
        fresh.processLine("data: " + QByteArray(60, 'a'));
        EXPECT_TRUE(fresh.processLine("").has_value());
    }
}

} // namespace
