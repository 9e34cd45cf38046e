/*
 * Tests how the interview view model picks the question to answer from a growing transcript. A
 * test writes committed and already consumed text straight into the pipeline state, sets the
 * visible transcript or translation through the model, and then asks for a candidate, which
 * carries the question and the boundaries up to which both texts count as read. Later tests follow
 * what comes after: where the last question is looked up, how an unanswered turn takes in a longer
 * candidate, and how verb checks reach the tagger service.
 */
#include "ViewModelTest.h"

#include "viewmodel/TranscriptText.h"

#include <gtest/gtest.h>

namespace {

class QuestionCandidatesTest : public ViewModelTest {
protected:
    AppViewModel& startInterview()
    {
        AppViewModel& model = start();
        model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
        return model;
    }
    // Ready by a question mark, the stand-in for the readiness decision.
    static bool endsAsQuestion(const AnswerQuestionCandidate& c) { return c.text.endsWith(QLatin1Char('?')); }
};

} // namespace

TEST_F(QuestionCandidatesTest, CommittedCandidateCarriesItsBoundariesAndUnreadTranslation)
{
    AppViewModel& model = startInterview();
    // A reference into the live state, not a copy: what is written here is what the next model
    // call reads.
    TranscriptPipelineState& pipeline = model.state().transcriptPipeline;
    pipeline.committedModelTranscriptText = QStringLiteral("Hello. Could you describe your project? And");
    pipeline.consumedQuestionTranscriptText = QStringLiteral("Hello.");
    pipeline.consumedQuestionTranslationText = QStringLiteral("你好。");
    model.setTranslation(QStringLiteral("你好。 你能描述一下你的项目吗？"));

    // The consumed "Hello." is taken off the front, which leaves "Could you describe your project?
    // And". The lone word after the question mark is left for a later question, so the text ends
    // at the mark.
    const auto candidate = model.currentStableQuestionCandidate();
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->text, QStringLiteral("Could you describe your project?"));
    EXPECT_EQ(candidate->source, AnswerQuestionCandidateSource::committed);
    EXPECT_EQ(candidate->consumeTranscriptBoundary, QStringLiteral("Hello. Could you describe your project?"));
    EXPECT_EQ(candidate->translationSnapshot, QStringLiteral("你好。 你能描述一下你的项目吗？"));
    // The boundaries differ in form. The transcript one starts at the beginning of the committed
    // text, "Hello." included, while this one holds just the part of the translation after the
    // consumed "你好。".
    EXPECT_EQ(candidate->consumeTranslationBoundary, QStringLiteral("你能描述一下你的项目吗？"));

    pipeline.consumedQuestionTranscriptText = pipeline.committedModelTranscriptText;
    EXPECT_FALSE(model.currentStableQuestionCandidate());
}

TEST_F(QuestionCandidatesTest, VisibleCandidateNeedsRealTextAndWinsOnlyWhenItClearlyExtends)
{
    AppViewModel& model = startInterview();
    TranscriptPipelineState& pipeline = model.state().transcriptPipeline;
    // Empty text, blanks and the waiting text of the mode stand for nothing heard yet, so none may
    // become a question.
    for (const QString& placeholder : {QString(), QStringLiteral("  "), waitingQuestionPlaceholder(AppMode::interview)}) {
        model.setTranscript(placeholder);
        EXPECT_FALSE(model.currentTranscriptQuestionCandidate()) << placeholder.toStdString();
    }

    struct Case {
        const char* name;
        QString committed;
        QString visible;
        AnswerQuestionCandidateSource expected;
    } cases[] = {
        {"visible extends and is ready", QStringLiteral("What is your"), QStringLiteral("What is your name?"),
         AnswerQuestionCandidateSource::visibleTranscript},
        {"equal texts", QStringLiteral("What is your name?"), QStringLiteral("What is your name?"),
         AnswerQuestionCandidateSource::committed},
        {"visible does not extend", QStringLiteral("What is your"), QStringLiteral("Tell me your name?"),
         AnswerQuestionCandidateSource::committed},
        {"committed ready itself", QStringLiteral("Is it yours?"), QStringLiteral("Is it yours? Really?"),
         AnswerQuestionCandidateSource::committed},
        {"only three characters longer", QStringLiteral("Tell me yourname"), QStringLiteral("Tell me yourname12?"),
         AnswerQuestionCandidateSource::committed},
    };
    // The visible text wins in the first case, where it adds six characters (12 to 18) to a
    // committed text that is not ready. Three more characters, 16 to 19, are too few even with a
    // question mark at the end. A committed text that is ready stays chosen although the visible
    // one is eight characters longer.
    for (const Case& c : cases) {
        pipeline.committedModelTranscriptText = c.committed;
        model.setTranscript(c.visible);
        const auto chosen = model.currentAnswerQuestionCandidate(endsAsQuestion);
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(chosen->source, c.expected) << c.name;
    }
    // Without a committed candidate the visible one is used.
    pipeline.committedModelTranscriptText.clear();
    model.setTranscript(QStringLiteral("Where do you live"));
    ASSERT_TRUE(model.currentAnswerQuestionCandidate(endsAsQuestion));
}

TEST_F(QuestionCandidatesTest, UnreadTranslationAndPlaceholders)
{
    AppViewModel& model = startInterview();
    // The pending placeholder begins with the name of the target language, so it is built from the
    // model's own setting.
    const QString name = model.currentTargetLanguage().displayName();
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral("翻译理解会出现在这里")), QString());
    EXPECT_EQ(model.unreadQuestionTranslationText(name + QStringLiteral("理解生成中")), QString());
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral(" 你好 \n 世界 ")), QStringLiteral("你好 世界"));
    model.state().transcriptPipeline.consumedQuestionTranslationText = QStringLiteral("你好世界");
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral("你好世界")), QString());
    // From here on "你好世界" counts as read. A mark followed by new words stays in front of them,
    // while marks alone, as in the next checks, yield nothing.
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral("你好世界。再见")), QStringLiteral("。再见"));
    // Punctuation added once the question closed is nothing new to read.
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral("你好世界？")), QString());
    EXPECT_EQ(model.unreadQuestionTranslationText(QStringLiteral("你好世界 ?! ")), QString());
}

TEST_F(QuestionCandidatesTest, LastResolvedQuestionTakesTheFirstExistingTurn)
{
    AppViewModel& model = startInterview();
    EXPECT_EQ(model.lastResolvedQuestionText(), QString());
    model.setHistory({ConversationTurn::make(QStringLiteral("old question"), QStringLiteral("old answer"),
                                             QStringLiteral("旧问题"))});
    EXPECT_EQ(model.lastResolvedQuestionText(), QStringLiteral("old question"));
    EXPECT_EQ(model.lastResolvedQuestionTranslationText(), QStringLiteral("旧问题"));
    // A locked current turn with a blank question decides, blank as it is.
    model.setCurrentConversationTurn(ConversationTurn::make(QStringLiteral("  "), QStringLiteral("answer")));
    // The turn counts as locked although its question is blank. The next check depends on this: it
    // shows that the lookup stops here and does not go back to "old question".
    ASSERT_TRUE(model.lockedCurrentQuestionTurn());
    EXPECT_EQ(model.lastResolvedQuestionText(), QString());
}

TEST_F(QuestionCandidatesTest, AbsorbingGrowsTheTurnAndTheBoundaryOnlyForward)
{
    AppViewModel& model = startInterview();
    TranscriptPipelineState& pipeline = model.state().transcriptPipeline;
    pipeline.activeAnswerBoundary = AnswerConsumptionBoundary{QStringLiteral("Tell me about your project"), QString()};
    model.setCurrentConversationTurn(ConversationTurn::make(QStringLiteral("Tell me about your project"), QString(),
                                                            QStringLiteral("介绍一下你的项目")));

    AnswerQuestionCandidate longer{QStringLiteral("Tell me about your project and your role"),
                                   AnswerQuestionCandidateSource::committed, {},
                                   QStringLiteral("介绍一下你的项目和你的角色"),
                                   QStringLiteral("Tell me about your project and your role"), {}};
    model.setTranslation(longer.translationSnapshot);
    // The shown translation is kept with the text it was made from. Both are set before the absorb
    // call, which receives the candidate alone and has to find the model in a matching state.
    model.state().translationQueue.shownTranslation = {longer.text, longer.translationSnapshot};
    model.absorbOngoingQuestionProgress(longer);
    EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("Tell me about your project and your role"));
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("介绍一下你的项目和你的角色"));
    EXPECT_EQ(pipeline.activeAnswerBoundary->transcript, QStringLiteral("Tell me about your project and your role"));

    // Four words, the beginning of the eight the turn already holds, as when a shorter result
    // arrives late.
    AnswerQuestionCandidate shorter{QStringLiteral("Tell me about your"), AnswerQuestionCandidateSource::committed, {},
                                    QStringLiteral("告诉我"), QStringLiteral("Tell me about your"), {}};
    model.setTranslation(shorter.translationSnapshot);
    model.state().translationQueue.shownTranslation = {shorter.text, shorter.translationSnapshot};
    model.absorbOngoingQuestionProgress(shorter);
    EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("Tell me about your project and your role"));
    // A translation of fewer words than the turn's question is not its translation.
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("介绍一下你的项目和你的角色"));
    EXPECT_EQ(pipeline.activeAnswerBoundary->transcript, QStringLiteral("Tell me about your project and your role"));
}

TEST_F(QuestionCandidatesTest, VerbChecksGoThroughTheTaggerRole)
{
    FakeLexicalTagger* tagger = nullptr;
    // The services take ownership of the fake, so a plain pointer is kept to look at it
    // afterwards. It is set inside the callback, and it is not used after the second start()
    // below.
    AppViewModel& model = start([&](Services& services) {
        auto fake = std::make_unique<FakeLexicalTagger>();
        fake->verbs = {QStringLiteral("is")};
        tagger = fake.get();
        services.lexicalTagger = std::move(fake);
    });
    EXPECT_TRUE(model.containsLikelyVerb(QStringLiteral("what is it")));
    EXPECT_FALSE(model.lastTokenLooksVerbLike(QStringLiteral("what is it")));
    // One request to the tagger for each of the two checks. The second is false because the last
    // word is "it", not the verb "is".
    EXPECT_EQ(tagger->asked.size(), 2u);
    // Without a tagger no word is a verb.
    AppViewModel& bare = start();
    EXPECT_FALSE(bare.containsLikelyVerb(QStringLiteral("what is it")));
}
