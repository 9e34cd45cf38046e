// Shell stages stand in for Apertium's: what matters here is how the bytes
// move, not what they say.
#include "translation/ApertiumPipeline.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A long block on a busy machine can take longer than the timeout as a whole;
// while its bytes keep coming it is slow, not stuck, and is not cut off (a long
// transcript failed as "本地翻译超时" under load). So is a cold chain working on
// the processor before its first byte (a pivot's second chain timed out under
// load). One that goes quiet, neither moving a byte nor working, is stuck.
TEST(ApertiumPipelineTest, ABlockIsCutOffOnlyWhenItStopsMoving)
{
    struct Case {
        const char* name;
        const char* stage;
        std::chrono::milliseconds timeout;
        std::optional<QByteArray> output;
    };
    const Case cases[] = {
        // 4 s in all, never quiet for more than about half a second.
        {"trickles past the timeout",
         "for i in 1 2 3 4 5 6 7 8; do sleep 0.5; printf x; done; printf '\\000'; exec cat >/dev/null", 3s,
         QByteArray("xxxxxxxx")},
        // Seconds of work before the first byte, a few times the timeout.
        {"works past the timeout before its first byte",
         "i=0; while [ $i -lt 2000000 ]; do i=$((i+1)); done; printf ok; printf '\\000'; exec cat >/dev/null", 1s,
         QByteArray("ok")},
        {"answers at once", "printf ok; printf '\\000'; exec cat >/dev/null", 3s, QByteArray("ok")},
        {"goes quiet", "printf x; exec sleep 120", 3s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stage reads its block before it answers, as Apertium's do: bytes
        // that come before the block is sent are taken for a previous block's
        // leftovers and dropped (on a busy machine a stage answering at once
        // was heard as one that exited).
        const QString stage = QStringLiteral("head -c 2 >/dev/null; ") + QString::fromUtf8(c.stage);
        ApertiumPipeline chain({ApertiumFormat::Stage{"sh", "-c", stage}}, c.timeout);
        QString error;
        const std::optional<QByteArray> output = chain.exchangeBlock(QByteArray("a\0", 2), c.timeout, &error);
        EXPECT_EQ(output, c.output) << error.toStdString();
        if (!c.output) {
            EXPECT_EQ(error, QStringLiteral("timed out"));
            EXPECT_FALSE(chain.isRunning()) << "a stuck chain is stopped";
        }
    }
}
