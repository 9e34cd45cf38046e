#include "viewmodel/LexicalTagger.h"
#include "viewmodel/QuestionText.h"

#include "ViewModelFakes.h"

#include <gtest/gtest.h>

using namespace QuestionText;

TEST(QuestionTextTest, DisplayNormalisationDropsLeadingPunctuationOnly)
{
    EXPECT_EQ(normalizedQuestionDisplayText(QStringLiteral(", and what about\n the budget?")),
              QStringLiteral("and what about the budget?"));
    EXPECT_EQ(normalizedQuestionDisplayText(QStringLiteral("？。\u3000- ：Why?")), QStringLiteral("Why?"));
    EXPECT_EQ(normalizedQuestionDisplayText(QStringLiteral("?!.")), QString());
}

TEST(QuestionTextTest, ConsumeSuffixLeavesAShortTrailingFragmentUnread)
{
    struct Case {
        const char* name;
        QString delta;
        QString expected;
    } cases[] = {
        {"one-word tail", QStringLiteral("Could you describe your project? And"), QStringLiteral("Could you describe your project?")},
        {"long tail", QStringLiteral("Could you describe your project? I mean the one from last year"),
         QStringLiteral("Could you describe your project? I mean the one from last year")},
        {"3 words 24 characters", QStringLiteral("Done. abcdefgh abcdefgh abcdef"), QStringLiteral("Done.")},
        {"3 words 25 characters", QStringLiteral("Done. abcdefgh abcdefgh abcdefg"), QStringLiteral("Done. abcdefgh abcdefgh abcdefg")},
        {"no mark", QStringLiteral("  tell me more  "), QStringLiteral("tell me more")},
        {"ending on the mark", QStringLiteral("Why? "), QStringLiteral("Why?")},
        {"colon counts, full-width colon does not", QStringLiteral("Note: x"), QStringLiteral("Note:")},
        {"empty", QStringLiteral("  "), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clippedQuestionConsumeSuffix(c.delta), c.expected) << c.name;

    // A mark guessed from a pause in the live text (the last 11 code units
    // here) may stand inside the sentence: it cuts nothing; one before it does.
    EXPECT_EQ(clippedQuestionConsumeSuffix(QStringLiteral("I built the system. Mostly in"), 11),
              QStringLiteral("I built the system. Mostly in"));
    EXPECT_EQ(clippedQuestionConsumeSuffix(QStringLiteral("Who built it? Mostly. Us"), 10),
              QStringLiteral("Who built it?"));
}

TEST(QuestionTextTest, UnreadSliceFollowsTheConsumedBoundary)
{
    const QSet<QString> placeholders{QStringLiteral("等待内容开始")};
    EXPECT_FALSE(unreadQuestionSlice(QStringLiteral("等待内容开始"), QString(), placeholders));
    EXPECT_FALSE(unreadQuestionSlice(QStringLiteral("What is it?"), QStringLiteral("What is it?"), placeholders));

    const auto slice = unreadQuestionSlice(QStringLiteral("Hello. Could you describe your project? And"),
                                           QStringLiteral("Hello."), placeholders);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->text, QStringLiteral("Could you describe your project?"));
    EXPECT_EQ(slice->consumeBoundary, QStringLiteral("Hello. Could you describe your project?"));
}

TEST(QuestionTextTest, TokensFoldCaseAccentsAndApostrophes)
{
    EXPECT_EQ(normalizedQuestionHeuristicTokens(QStringLiteral("Qu’est-ce que")),
              (QStringList{QStringLiteral("qu'est-ce"), QStringLiteral("que")}));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("--well--")), QStringLiteral("well"));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("d’")), QStringLiteral("d"));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("WHAT?")), QStringLiteral("what"));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("Où")), QStringLiteral("ou"));
    EXPECT_TRUE(normalizedQuestionHeuristicTokens(QStringLiteral("--- —")).isEmpty());
}

TEST(QuestionTextTest, AQuestionHeardAgainDiffersByAWordAtMost)
{
    const QString asked = QStringLiteral("Which folders shifted this message to you");
    const struct {
        const char* name;
        QString heard;
        bool same;
    } cases[] = {
        {"the same", asked, true},
        {"marks and case", QStringLiteral("which folders shifted this message to you?"), true},
        {"a word's ending", QStringLiteral("Which folder shifted this message to you?"), true},
        {"every word's ending", QStringLiteral("Which folder shifts this messages to you?"), true},
        {"one word replaced", QStringLiteral("Which folders sent this message to you?"), true},
        {"one word more", QStringLiteral("Which folders shifted this message over to you?"), true},
        {"one word less", QStringLiteral("Which folders shifted message to you?"), true},
        {"two words replaced", QStringLiteral("Which teachers sent this message to you?"), false},
        {"another question", QStringLiteral("Why did you choose this university?"), false},
        {"more words after it", asked + QStringLiteral("? And why did it"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReheardQuestion(asked, c.heard), c.same) << c.name;
        EXPECT_EQ(isReheardQuestion(c.heard, asked), c.same) << c.name << ", the other way";
    }
    // A word of three is too large a part of a question to call it the same.
    EXPECT_FALSE(isReheardQuestion(QStringLiteral("Where do you"), QStringLiteral("Where do we")));
}

TEST(QuestionTextTest, IncompleteEndings)
{
    struct Case {
        QString text;
        bool incomplete;
    } cases[] = {
        {QStringLiteral("What is"), true},
        {QStringLiteral("Tell me what is"), true},
        {QStringLiteral("Could you tell me about the"), true},
        {QStringLiteral("How many"), true},
        {QStringLiteral("Qu’est-ce que"), true},
        {QStringLiteral("Comment est-ce que"), true},
        {QStringLiteral("Pourquoi"), true},
        {QStringLiteral("Où"), true},
        {QStringLiteral("How are you?"), false},
        {QStringLiteral("Tell me about it ("), true},
        {QStringLiteral("问题是："), true},
        {QStringLiteral("你为什么选择这个研究方向"), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("---"), true},
        {QStringLiteral("What would you do"), true},
        {QStringLiteral("What is your name"), false},
        // Words no sentence ends on, as the sentence stage reads them too.
        {QStringLiteral("Could you tell me about your"), true},
        {QStringLiteral("Did you choose it because"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasIncompleteQuestionEnding(c.text), c.incomplete) << c.text.toStdString();
}

TEST(QuestionTextTest, LeadWords)
{
    const QStringList why = normalizedQuestionHeuristicTokens(QStringLiteral("Why does it matter"));
    EXPECT_TRUE(startsWithOpenQuestionLead(why));
    EXPECT_TRUE(startsWithReasonQuestionLead(why));
    const QStringList how = normalizedQuestionHeuristicTokens(QStringLiteral("How did you start"));
    EXPECT_TRUE(startsWithOpenQuestionLead(how));
    EXPECT_FALSE(startsWithReasonQuestionLead(how));
    EXPECT_TRUE(startsWithReasonQuestionLead(normalizedQuestionHeuristicTokens(QStringLiteral("POURQUOI pas"))));
    EXPECT_FALSE(startsWithOpenQuestionLead(normalizedQuestionHeuristicTokens(QStringLiteral("你为什么"))));
    EXPECT_FALSE(startsWithOpenQuestionLead({}));
}

TEST(QuestionTextTest, VerbChecksAskTheTaggerWithTheCandidateText)
{
    FakeLexicalTagger tagger;
    tagger.verbs = {QStringLiteral("is"), QStringLiteral("run")};
    EXPECT_TRUE(containsLikelyVerb(QStringLiteral("? What is your name"), tagger));
    EXPECT_EQ(tagger.asked.back(), QStringLiteral("What is your name"));
    EXPECT_FALSE(lastTokenLooksVerbLike(QStringLiteral("What is your name"), tagger));
    EXPECT_TRUE(lastTokenLooksVerbLike(QStringLiteral("Where do they run"), tagger));
    EXPECT_FALSE(containsLikelyVerb(QStringLiteral("Your name"), tagger));
    const auto before = tagger.asked.size();
    EXPECT_FALSE(containsLikelyVerb(QStringLiteral(" ?? "), tagger));
    EXPECT_EQ(tagger.asked.size(), before); // nothing to tag
}
