#include "ViewModelTest.h"

#include <gtest/gtest.h>

namespace {

class TranslationQueueTest : public ViewModelTest {};

TEST_F(TranslationQueueTest, OneJobAtATimeAndOnlyThePendingIdIsAccepted)
{
    AppViewModel& model = start();
    model.requestLocalTranslation(QStringLiteral("bonjour"), LocalTranslationRequestContext::standard());
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    const QUuid first = model.pendingLocalTranslationRequest()->id;
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("本地翻译中"));

    model.requestLocalTranslation(QStringLiteral("bonjour"), LocalTranslationRequestContext::standard()); // same job
    model.requestLocalTranslation(QStringLiteral("merci"), LocalTranslationRequestContext::standard());
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("本地翻译排队中"));
    EXPECT_EQ(model.state().translationQueue.queuedTranslationRequests.size(), 1u);

    model.completeLocalTranslation(QUuid::createUuid(), QStringLiteral("nope"));
    EXPECT_EQ(model.pendingLocalTranslationRequest()->id, first);

    scheduler->advance(12ms);
    model.completeLocalTranslation(first, QStringLiteral("你好"));
    EXPECT_EQ(model.translation(), QStringLiteral("你好"));
    EXPECT_EQ(model.latencyText(), QStringLiteral("12 ms"));
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    EXPECT_EQ(model.pendingLocalTranslationRequest()->text, QStringLiteral("merci"));
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("本地翻译中"));

    // A second driver reporting the finished job changes nothing.
    model.completeLocalTranslation(first, QStringLiteral("again"));
    EXPECT_EQ(model.translation(), QStringLiteral("你好"));

    model.failLocalTranslation(model.pendingLocalTranslationRequest()->id, QStringLiteral("merci"),
                               QStringLiteral("缺少语言包"));
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("等待语言包"));
    EXPECT_EQ(model.latencyText(), QStringLiteral("-"));
    EXPECT_FALSE(model.pendingLocalTranslationRequest());
}

TEST_F(TranslationQueueTest, OnlyTheNewestAnswerTextWaits)
{
    AppViewModel& model = start();
    model.requestAnswerTranslation(QStringLiteral("one"));
    const QUuid first = model.pendingAnswerTranslationRequest()->id;
    model.requestAnswerTranslation(QStringLiteral("two"));
    model.requestAnswerTranslation(QStringLiteral("three"));

    model.completeAnswerLocalTranslation(first, QStringLiteral("一"));
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("一"));
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, QStringLiteral("three"));
}

} // namespace
