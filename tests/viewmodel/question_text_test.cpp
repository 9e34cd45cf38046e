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

// Heard again, a question differs by endings, marks, case and function
// words; a word that carries it (a noun, a verb, a number, a negation, a
// word of time) replaced makes another question, even at the same place.
TEST(QuestionTextTest, AQuestionHeardAgainKeepsEveryWordThatCarriesIt)
{
    const struct {
        const char* name;
        QString asked;
        QString heard;
        bool same;
        bool oneWordAway; // a rewrite of the words at one place
    } cases[] = {
        {"the same", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders shifted this message to you"), true, true},
        {"marks and case", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("which folders shifted this message to you?"), true, true},
        {"a word's ending", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folder shifted this message to you?"), true, true},
        {"every word's ending", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folder shifts this messages to you?"), true, true},
        {"a function word swapped", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders shifted the message to you?"), true, true},
        {"function words added and dropped", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Um which folders have shifted message to you?"), true, false},
        {"a content word replaced", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders sent this message to you?"), false, true},
        {"a content word more", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders shifted this message over to you?"), false, true},
        {"a content word less", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders shifted this to you?"), false, true},
        {"strength and weakness", QStringLiteral("What is your greatest strength"),
         QStringLiteral("What is your greatest weakness?"), false, true},
        {"leave and like", QStringLiteral("Why did you leave your last job"),
         QStringLiteral("Why did you like your last job?"), false, true},
        {"can and cannot", QStringLiteral("Why can you travel for work"),
         QStringLiteral("Why cannot you travel for work?"), false, true},
        {"can and can't", QStringLiteral("Why can you travel for work"),
         QStringLiteral("Why can't you travel for work?"), false, true},
        {"before and after", QStringLiteral("What did you do before the exam"),
         QStringLiteral("What did you do after the exam?"), false, true},
        {"a number", QStringLiteral("Number 1 asks about gradient descent in detail"),
         QStringLiteral("Number 2 asks about gradient descent in detail"), false, true},
        {"a number word", QStringLiteral("Why did the seven students leave early"),
         QStringLiteral("Why did the seventy students leave early?"), false, true},
        {"two words replaced", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which teachers sent this message to you?"), false, false},
        {"another question", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Why did you choose this university?"), false, false},
        {"more words after it", QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folders shifted this message to you? And why did it"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReheardQuestion(c.asked, c.heard), c.same) << c.name;
        EXPECT_EQ(isReheardQuestion(c.heard, c.asked), c.same) << c.name << ", the other way";
        EXPECT_EQ(differsByOneWord(c.asked, c.heard), c.oneWordAway) << c.name;
        EXPECT_EQ(differsByOneWord(c.heard, c.asked), c.oneWordAway) << c.name << ", the other way";
    }
    // A question of one word that carries it is too short to call the same.
    EXPECT_FALSE(isReheardQuestion(QStringLiteral("What is that"), QStringLiteral("What is this")));
    EXPECT_FALSE(differsByOneWord(QStringLiteral("Where do you"), QStringLiteral("Where do we")));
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
