/*
 * Checks the small value and state types that LLM providers share, without any network. The first
 * tests fix the user-visible error texts and the field-by-field equality of a prepared context.
 * The rest cover ProviderCancellationState: reset() starts a new stream and returns its token, and
 * cancel() then cancels that token, also from another thread. The order of the two calls decides
 * the outcome, as a later reset() undoes an earlier cancel() for the state.
 */
#include "backend/LLMProvider.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(LLMProviderError, MessagesOfEveryCase)
{
    EXPECT_EQ(LLMProviderError::requestFailed(QStringLiteral("HTTP 500")).description(),
              QStringLiteral("服务端请求失败：HTTP 500"));
    // Carried exactly, nothing added: an empty message leaves the prefix alone.
    EXPECT_EQ(LLMProviderError::requestFailed(QStringLiteral(" a\nb ")).description(),
              QStringLiteral("服务端请求失败： a\nb "));
    EXPECT_EQ(LLMProviderError::requestFailed(QString()).description(), QStringLiteral("服务端请求失败："));
    EXPECT_EQ(LLMProviderError::invalidBaseURL().description(), QStringLiteral("服务端地址无效"));
    EXPECT_EQ(LLMProviderError::invalidResponse().description(), QStringLiteral("服务端返回了无效响应"));
    EXPECT_EQ(LLMProviderError::emptyResponse().description(), QStringLiteral("服务端没有返回可用内容"));
    // what() returns bytes, so the Chinese text must be UTF-8 to survive the way back into a
    // QString.
    EXPECT_EQ(QString::fromUtf8(LLMProviderError::emptyResponse().what()), QStringLiteral("服务端没有返回可用内容"));
}

TEST(PreparedSessionContext, EqualOnlyWhenEveryFieldIs)
{
    const PreparedSessionContext base{LLMProviderKind::deepSeek, FastModelPreset::deepseekChat, QStringLiteral("digest"),
                                      Timestamp{1000.5}, 2};
    EXPECT_EQ(base, base);
    // Each call alters one field of a fresh copy, so a failing line names the field that equality
    // ignores.
    auto changed = [&](auto change) {
        PreparedSessionContext other = base;
        change(other);
        return other;
    };
    EXPECT_NE(base, changed([](auto& c) { c.provider = LLMProviderKind::openAI; }));
    EXPECT_NE(base, changed([](auto& c) { c.model = FastModelPreset::qwenFlash; }));
    EXPECT_NE(base, changed([](auto& c) { c.summary = QStringLiteral("digest "); }));
    // Times differ by only one millisecond here; equality does not round to seconds.
    EXPECT_NE(base, changed([](auto& c) { c.createdAt = Timestamp{1000.501}; }));
    EXPECT_NE(base, changed([](auto& c) { c.documentCount = 3; }));
}

TEST(ProviderCancellationState, LastCallWins)
{
    ProviderCancellationState state;
    EXPECT_FALSE(state.isCancelled());
    state.cancel();
    state.reset();
    EXPECT_FALSE(state.isCancelled());
    state.reset();
    state.cancel();
    EXPECT_TRUE(state.isCancelled());
}

TEST(ProviderCancellationState, CancelReachesOnlyTheStreamThatBeganBeforeIt)
{
    ProviderCancellationState state;
    state.cancel(); // before any stream: undone by the stream's reset
    // The token belongs to the stream that this reset begins, so the cancel above must not show in
    // it.
    const CancelToken first = state.reset();
    EXPECT_FALSE(first.isCancelled());
    state.cancel();
    EXPECT_TRUE(first.isCancelled());
    const CancelToken second = state.reset();
    EXPECT_FALSE(second.isCancelled());
    // The state reports on the newest stream, although the first one was cancelled.
    EXPECT_FALSE(state.isCancelled());
}

TEST(ProviderCancellationState, CancelFromAnotherThreadIsSeen)
{
    ProviderCancellationState state;
    const CancelToken token = state.reset();
    std::atomic<int> aborts = 0;
    // The subscription is held in a variable until the test ends, so that the callback is still
    // registered when cancel() runs.
    auto subscription = token.onCancel([&] { ++aborts; });
    std::thread other([&] { state.cancel(); });
    // Joining first guarantees that cancel() has returned before the checks, which also expect the
    // callback to have run exactly once.
    other.join();
    EXPECT_TRUE(state.isCancelled());
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(aborts.load(), 1);
}

} // namespace
