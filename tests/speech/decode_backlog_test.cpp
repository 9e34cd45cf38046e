#include "speech/DecodeBacklog.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A live run as the decoder sees it: audio comes in buffers of 0.1 s in real
// time; each buffer takes the decoder `speed` times its length (half that
// once asked to decode cheaply); a phase may begin with a long step (the
// rescoring at an utterance's end). Counted in milliseconds.
struct Phase {
    long ms;       // how long the phase lasts
    double speed;  // decoding time per second of audio
    long stallMs = 0;
};

// What the run was told, each change as "<time> <what>"; `carriedMs` of
// audio wait at its start.
QStringList follow(const std::vector<Phase>& phases, long carriedMs = 0)
{
    DecodeBacklog backlog(DecodeBacklog::Levels{});
    QStringList changes;
    long now = 0;
    long taken = 0;
    long end = 0;
    for (const Phase& phase : phases) {
        end += phase.ms;
        now = std::max(now, end - phase.ms) + phase.stallMs;
        while (now < end) {
            const long enqueued = carriedMs + now / 100 * 100;
            if (enqueued - taken < 100) {
                now = taken + 100; // waits for the next buffer
                continue;
            }
            taken += 100;
            const DecodeBacklog::Change change = backlog.follow(double(enqueued - taken) / 1000, double(enqueued) / 1000);
            const QString at = QString::number(double(now) / 1000, 'f', 1);
            if (change.behind)
                changes << at + (*change.behind ? QStringLiteral(" behind") : QStringLiteral(" caught up"));
            if (change.cheap)
                changes << at + (*change.cheap ? QStringLiteral(" cheap") : QStringLiteral(" full"));
            now += std::lround(100 * phase.speed * (backlog.cheap() ? 0.5 : 1.0));
        }
    }
    return changes;
}

} // namespace

// A first fall is the level's: a rescoring's queue that drains by itself,
// a decoder at about real time and a starved one alike, until more than 2 s
// wait.
TEST(DecodeBacklogTest, AFirstFallIsAQueuePastTheLevel)
{
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        QStringList changes;
    };
    const std::vector<Case> cases{
        {"a free core's rescoring of a long utterance", {{5000, 0.6}, {20000, 0.6, 1600}}, {}},
        {"two in a row", {{5000, 0.6}, {3000, 0.6, 1400}, {20000, 0.6, 1600}}, {}},
        {"decoding at real time", {{5000, 0.6, 1200}, {20000, 0.98}}, {}},
        // A third of a second more waits each second.
        {"starved from the start", {{11500, 1.5}},
         {QStringLiteral("6.4 behind"), QStringLiteral("6.4 cheap"), QStringLiteral("11.0 caught up"),
          QStringLiteral("11.0 full")}},
        {"a stall past the level", {{3000, 0.6}, {10000, 0.6, 4500}},
         {QStringLiteral("7.5 behind"), QStringLiteral("7.5 cheap"), QStringLiteral("9.2 caught up"),
          QStringLiteral("9.2 full")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(follow(c.phases), c.changes);
    }
}

// Behind again soon after it caught up, the run stays cheap for a while once
// it caught up again, longer each time, and from then on goes cheap as soon
// as more than a second waits, which the student is not told of: only of
// falling behind and catching up. After a long enough stretch of keeping up,
// it is as at the start.
TEST(DecodeBacklogTest, ARunBehindAgainSoonStaysCheapLongerAndGoesCheapEarly)
{
    const QStringList changes = follow({{30000, 1.5}, {40000, 0.6}, {10000, 1.5}});
    EXPECT_EQ(changes, (QStringList{
                           // Fully again at once the first time,
                           QStringLiteral("6.4 behind"), QStringLiteral("6.4 cheap"), QStringLiteral("11.0 caught up"),
                           QStringLiteral("11.0 full"),
                           // 5 s after catching up the second,
                           QStringLiteral("15.6 behind"), QStringLiteral("15.6 cheap"), QStringLiteral("20.3 caught up"),
                           QStringLiteral("25.2 full"),
                           // then cheap with 1.1 s waiting, and fully 10 s after the queue drained;
                           QStringLiteral("28.5 cheap"), QStringLiteral("40.0 full"),
                           // 36 s of keeping up later, as at the start.
                           QStringLiteral("76.3 behind"), QStringLiteral("76.3 cheap")}));
}

// A run handed a backlog at its start (audio of the run before it, and what
// came while the model loaded) catches up from it as from any fall, but that
// says nothing of the processor: falling behind soon after is a first fall.
TEST(DecodeBacklogTest, ABacklogHandedToTheRunIsNoFallToComeBackFrom)
{
    EXPECT_EQ(follow({{20000, 1.5}}, 2500),
              (QStringList{QStringLiteral("0.0 behind"), QStringLiteral("0.0 cheap"), QStringLiteral("5.5 caught up"),
                           QStringLiteral("5.5 full"),
                           // fully again at once after this fall, not 5 s later
                           QStringLiteral("10.1 behind"), QStringLiteral("10.1 cheap"),
                           QStringLiteral("14.8 caught up"), QStringLiteral("14.8 full"), QStringLiteral("19.4 behind"),
                           QStringLiteral("19.4 cheap")}));
}
