/*
 * Tests the text rules that cut a question out of a running transcript and compare two hearings of
 * it. The first tests cut: leading marks are dropped, short tails stay unread, and the unread
 * slice starts at a word after the consumed boundary. The next ones fold text into tokens and
 * decide whether a second hearing is the same question, by the tagger's lemmas when it has them
 * and by spelling otherwise. The last ones judge endings, lead words and verbs. Where a tagger is
 * needed, a fake holds its knowledge in fields that a test can change between calls.
 */
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/QuestionText.h"

#include "ViewModelFakes.h"

#include <gtest/gtest.h>

using namespace QuestionText;

TEST(QuestionTextTest, DisplayNormalisationDropsLeadingPunctuationOnly)
{
    EXPECT_EQ(normalizedQuestionDisplayText(QStringLiteral(", and what about\n the budget?")),
              QStringLiteral("and what about the budget?"));
    // Dropping goes on until the first letter, through full-width marks, the ideographic space
    // U+3000 and a hyphen. Text made of marks alone, as in the next check, leaves an empty string.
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
    // The text has 24 code units and its live part starts at index 14. The full stop at index 20
    // is inside it and is passed over; the question mark at 12 lies before it, so the cut falls
    // there. In the check above, the full stop at index 18 is the first of the last 11 units of
    // 29, so nothing is cut.
    EXPECT_EQ(clippedQuestionConsumeSuffix(QStringLiteral("Who built it? Mostly. Us"), 10),
              QStringLiteral("Who built it?"));
}

TEST(QuestionTextTest, UnreadSliceFollowsTheConsumedBoundary)
{
    const QSet<QString> placeholders{QStringLiteral("等待内容开始")};
    // The caller supplies the placeholders, and text equal to one of them counts as no text. A
    // source that is fully consumed gives no slice either, so callers must test the result before
    // reading it.
    EXPECT_FALSE(unreadQuestionSlice(QStringLiteral("等待内容开始"), QString(), placeholders));
    EXPECT_FALSE(unreadQuestionSlice(QStringLiteral("What is it?"), QStringLiteral("What is it?"), placeholders));

    const auto slice = unreadQuestionSlice(QStringLiteral("Hello. Could you describe your project? And"),
                                           QStringLiteral("Hello."), placeholders);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->text, QStringLiteral("Could you describe your project?"));
    // The boundary runs from the start of the source, "Hello." included, to the end of the slice;
    // the unread "And" lies beyond it.
    EXPECT_EQ(slice->consumeBoundary, QStringLiteral("Hello. Could you describe your project?"));
}

// A word begun in the read text and grown or rewritten after it was read:
// no unread question begins with the rest of its letters.
TEST(QuestionTextTest, AnUnreadSliceBeginsAtAWord)
{
    // In the first case the read text and the source share their letters up to "car", in the
    // middle of "card". Starting right there would yield "d? What did you learn", so the slice
    // moves on to the next word. The combining accent U+0301 likewise belongs to the word before
    // it. The Chinese text has no blanks to look for, and there the slice starts right after the
    // shared characters.
    const struct {
        const char* name;
        QString read;
        QString source;
        QString unread;
    } cases[] = {
        {"the last word grown", QStringLiteral("Why did you sell the car"),
         QStringLiteral("Why did you sell the card? What did you learn from your manager?"),
         QStringLiteral("What did you learn from your manager?")},
        {"a number grown", QStringLiteral("What happened in chapter 7"),
         QStringLiteral("What happened in chapter 70? Tell me about your manager."),
         QStringLiteral("Tell me about your manager.")},
        {"a word rewritten after the shared beginning", QStringLiteral("What is the plan for today"),
         QStringLiteral("What is the plant? And what did you learn from it?"),
         QStringLiteral("And what did you learn from it?")},
        {"an accent added", QStringLiteral("Un cafe"), QStringLiteral("Un cafe\u0301 noir, qu'en penses-tu?"),
         QStringLiteral("noir, qu'en penses-tu?")},
        {"words after a space", QStringLiteral("Why did you sell the car"),
         QStringLiteral("Why did you sell the car and the house?"), QStringLiteral("and the house?")},
        {"a script without spaces", QStringLiteral("你为什么"), QStringLiteral("你为什么选择这个方向？"),
         QStringLiteral("选择这个方向？")},
    };
    for (const auto& c : cases) {
        const auto slice = unreadQuestionSlice(c.source, c.read, {});
        ASSERT_TRUE(slice) << c.name;
        EXPECT_EQ(slice->text, c.unread) << c.name;
        // The boundary is the whole source, so the skipped letters count as read along with the
        // slice and do not turn up again.
        EXPECT_EQ(slice->consumeBoundary, c.source) << c.name;
    }
    // Only the rest of the grown word: nothing to read.
    EXPECT_FALSE(unreadQuestionSlice(QStringLiteral("Why did you sell the card?"), QStringLiteral("Why did you sell the car"), {}));
}

// A final result whose last word grew rewrote the question answered in the
// live words; one that goes on after it, or adds an accent or a mark, did not.
TEST(QuestionTextTest, ALastWordGrownIsARewriteOfTheAnsweredQuestion)
{
    const QString car = QStringLiteral("Why did you sell the car");
    // The second argument is the text read so far, the third the question answered in it. An empty
    // string and no value mean different things: empty says that the question was rewritten and
    // nothing stood before it, while no value, as in the checks further down, says that it was not
    // rewritten.
    EXPECT_EQ(textBeforeRevisedQuestion(QStringLiteral("Why did you sell the card?"), car, car), QString());
    EXPECT_EQ(textBeforeRevisedQuestion(QStringLiteral("Hello. Why did you sell the card?"),
                                        QStringLiteral("Hello. ") + car, car),
              QStringLiteral("Hello."));
    EXPECT_FALSE(textBeforeRevisedQuestion(car + QStringLiteral("?"), car, car));
    EXPECT_FALSE(textBeforeRevisedQuestion(car + QStringLiteral(" today?"), car, car));
    const QString cafe = QStringLiteral("Why did you buy the cafe");
    // The accent follows the last letter without a blank, as the "d" of "card" does, but it
    // changes how the word is written and not which word it is.
    EXPECT_FALSE(textBeforeRevisedQuestion(cafe + QStringLiteral("\u0301?"), cafe, cafe));
}

TEST(QuestionTextTest, TokensFoldCaseAccentsAndApostrophes)
{
    // Tokens are split at blanks, while a hyphen or apostrophe inside a word stays. The curly
    // apostrophe becomes a straight one, so both ways of typing it compare as equal.
    EXPECT_EQ(normalizedQuestionHeuristicTokens(QStringLiteral("Qu’est-ce que")),
              (QStringList{QStringLiteral("qu'est-ce"), QStringLiteral("que")}));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("--well--")), QStringLiteral("well"));
    // At the end of a token an apostrophe is dropped like the hyphens above, which also makes
    // "students'" and "students" one token.
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("d’")), QStringLiteral("d"));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("WHAT?")), QStringLiteral("what"));
    EXPECT_EQ(normalizedQuestionHeuristicToken(QStringLiteral("Où")), QStringLiteral("ou"));
    // A piece that is all marks leaves no token at all, so it does not show up in the list as an
    // empty string.
    EXPECT_TRUE(normalizedQuestionHeuristicTokens(QStringLiteral("--- —")).isEmpty());
}

// Heard again, a question differs by inflections, marks, case and function
// words; a word that carries it (a noun, a verb, a number, a negation, a
// word of time) replaced makes another question, even at the same place,
// however many letters the two words share.
TEST(QuestionTextTest, AQuestionHeardAgainKeepsEveryWordThatCarriesIt)
{
    // The two flags are judged apart, and all four pairs occur. Swapping "this" for "the" touches
    // one place and no carrying word: both true. Adding "Um" and "have" and dropping "this"
    // touches three places but no carrying word: the same, yet not one word away. Changing
    // "shifted" to "sent" replaces a carrying word at one place: one word away, not the same.
    // Changing "folders shifted" to "teachers sent" fails both.
    const struct {
        const char* name;
        QString asked;
        QString heard;
        bool same;
        // Changed endings do not count as a place: "folders shifted this message" against "folder
        // shifts this messages" is true here with three endings changed.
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
        {"start and end", QStringLiteral("When does the exam start"), QStringLiteral("When does the exam end?"), false, true},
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
        // Words of one stem that ask something else.
        {"define and defend", QStringLiteral("How do you define your research question"),
         QStringLiteral("How do you defend your research question?"), false, true},
        {"explain and explore", QStringLiteral("Can you explain the main result"),
         QStringLiteral("Can you explore the main result?"), false, true},
        {"compare and compete", QStringLiteral("How do you compare with the other teams"),
         QStringLiteral("How do you compete with the other teams?"), false, true},
        {"contrast and contract", QStringLiteral("What does the contrast in chapter two show"),
         QStringLiteral("What does the contract in chapter two show?"), false, true},
        {"accept and access", QStringLiteral("Why did they accept the survey data"),
         QStringLiteral("Why did they access the survey data?"), false, true},
        {"you and they", QStringLiteral("What do you think about this method"),
         QStringLiteral("What do they think about this method?"), false, true},
        // Inflections of one word.
        {"asked and ask", QStringLiteral("What has the committee asked about the method"),
         QStringLiteral("What did the committee ask about the method?"), true, true},
        {"asking and asks", QStringLiteral("What is the committee asking about the method"),
         QStringLiteral("What the committee asks about the method?"), true, true},
        {"asked and asking", QStringLiteral("What has the committee asked about the method"),
         QStringLiteral("What is the committee asking about the method?"), true, true},
        {"studies and study", QStringLiteral("Why do you think she studies abroad"),
         QStringLiteral("Why do you think she study abroad?"), true, true},
        {"studied and studies", QStringLiteral("Why do you think she studied abroad"),
         QStringLiteral("Why do you think she studies abroad?"), true, true},
        {"stopped and stop", QStringLiteral("When had the project stopped its funding"),
         QStringLiteral("When does the project stop its funding?"), true, true},
        {"stopping and stopped", QStringLiteral("When is the project stopping its funding"),
         QStringLiteral("When was the project stopped its funding?"), true, true},
        {"making and make", QStringLiteral("What are you making of these results"),
         QStringLiteral("What do you make of these results?"), true, true},
        {"the possessive", QStringLiteral("What was your supervisor's main concern"),
         QStringLiteral("What was your supervisor main concern?"), true, true},
        {"the plural possessive", QStringLiteral("What were the students' main concerns"),
         QStringLiteral("What was the student's main concern?"), true, true},
        {"plurals", QStringLiteral("Which methods work best for small classes"),
         QStringLiteral("Which method works best for small class?"), true, true},
        {"hoped and hoping", QStringLiteral("Why had you hoped for a transfer"),
         QStringLiteral("Why are you hoping for a transfer?"), true, true},
        {"the plural of a word in -o", QStringLiteral("Which potatoes did the farm grow"),
         QStringLiteral("Which potato did the farm grow?"), true, true},
        // Words that are no form of each other, however their endings are taken off.
        {"planes and plans", QStringLiteral("How many planes did your team make last year"),
         QStringLiteral("How many plans did your team make last year?"), false, true},
        {"rates and rats", QStringLiteral("What rates do the city tests show"),
         QStringLiteral("What rats do the city tests show?"), false, true},
        {"sites and sits", QStringLiteral("Which sites does the manager visit"),
         QStringLiteral("Which sits does the manager visit?"), false, true},
        {"hoping and hopping", QStringLiteral("Why are you hoping for a transfer"),
         QStringLiteral("Why are you hopping for a transfer?"), false, true},
        {"tapes and taps", QStringLiteral("Which tapes did the studio buy"),
         QStringLiteral("Which taps did the studio buy?"), false, true},
        {"fee and feed", QStringLiteral("What fee does the farm pay"), QStringLiteral("What feed does the farm pay?"),
         false, true},
        {"car and card", QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the card?"), false,
         true},
        {"not and nothing", QStringLiteral("Why did your manager say not"),
         QStringLiteral("Why did your manager say nothing?"), false, true},
        // A word written otherwise.
        {"a contraction", QStringLiteral("Why do you say you do not like your job"),
         QStringLiteral("Why do you say you don't like your job?"), true, true},
        {"a contraction of cannot", QStringLiteral("Why cannot you travel for work"),
         QStringLiteral("Why can't you travel for work?"), true, true},
        {"a number in digits", QStringLiteral("Why did the five students leave early"),
         QStringLiteral("Why did the 5 students leave early?"), true, true},
        {"a number in words of a run", QStringLiteral("Why did the twenty five students leave early"),
         QStringLiteral("Why did the 25 students leave early?"), true, true},
        {"a hyphenated number", QStringLiteral("Why did the twenty-five students leave early"),
         QStringLiteral("Why did the twenty five students leave early?"), true, true},
        {"an ordinal", QStringLiteral("What did you learn in the first year"),
         QStringLiteral("What did you learn in the 1st year?"), true, true},
        {"another number in digits", QStringLiteral("Why did the five students leave early"),
         QStringLiteral("Why did the 6 students leave early?"), false, true},
        {"numbers in a row are each a number", QStringLiteral("Why did rooms five six leave early"),
         QStringLiteral("Why did rooms 5 6 leave early?"), true, true},
    };
    // This test gives the tagger no lemmas, so the cases rest on spelling. Endings must come off
    // without making different words meet: "hoped" and "hoping" are one word, while "hoping" and
    // "hopping" stay apart, as do "planes" and "plans". Contractions and numbers are compared by
    // what they say, so "don't" equals "do not" and "25" equals "twenty five", but "five six"
    // stays two numbers, 5 and 6.
    FakeLexicalTagger tagger;
    for (const auto& c : cases) {
        EXPECT_EQ(isReheardQuestion(c.asked, c.heard, tagger), c.same) << c.name;
        // Either text may be the earlier one, so both functions must give the same answer in both
        // orders.
        EXPECT_EQ(isReheardQuestion(c.heard, c.asked, tagger), c.same) << c.name << ", the other way";
        EXPECT_EQ(differsByOneWord(c.asked, c.heard, tagger), c.oneWordAway) << c.name;
        EXPECT_EQ(differsByOneWord(c.heard, c.asked, tagger), c.oneWordAway) << c.name << ", the other way";
    }
    // A question of one word that carries it is too short to call the same.
    EXPECT_FALSE(isReheardQuestion(QStringLiteral("What is that"), QStringLiteral("What is this"), tagger));
    // The minimum holds for this function too: the texts differ in one word, "you" and "we", and
    // the answer is still no.
    EXPECT_FALSE(differsByOneWord(QStringLiteral("Where do you"), QStringLiteral("Where do we"), tagger));
}

// Forms no ending tells ("taught", "children") are one word when the tagger
// gives them one lemma; before it can, they count as other words.
TEST(QuestionTextTest, WordsTheTaggerGivesOneLemmaAreOneWord)
{
    // These two texts differ in three words: "did" and "have", which are function words, and the
    // pairs "children" and "child", "teach" and "taught", which need the lemmas.
    const QString asked = QStringLiteral("What did the children teach you");
    const QString heard = QStringLiteral("What have the child taught you?");
    FakeLexicalTagger tagger;
    // Base forms are listed as their own lemma because both words need one: a word the tagger
    // knows does not match one it does not know.
    tagger.lemmas = {{QStringLiteral("children"), QStringLiteral("child")}, {QStringLiteral("child"), QStringLiteral("child")},
                     {QStringLiteral("teach"), QStringLiteral("teach")}, {QStringLiteral("taught"), QStringLiteral("teach")}};
    EXPECT_TRUE(isReheardQuestion(asked, heard, tagger));
    EXPECT_TRUE(isReheardQuestion(heard, asked, tagger));
    // With the lemmas joined, "did" against "have" is the one place left, hence one word away.
    EXPECT_TRUE(differsByOneWord(asked, heard, tagger));
    // Another lemma is another word.
    tagger.lemmas.insert(QStringLiteral("taught"), QStringLiteral("taught"));
    EXPECT_FALSE(isReheardQuestion(asked, heard, tagger));
    // Inserting under an existing key replaces its value. The joining lemma is put back here, so
    // the cold tagger alone explains the failures that follow.
    tagger.lemmas.insert(QStringLiteral("taught"), QStringLiteral("teach"));
    // A cold tagger is of no help although its table is still filled, and spelling cannot join
    // "teach" and "taught".
    tagger.warm = false;
    EXPECT_FALSE(isReheardQuestion(asked, heard, tagger));
    EXPECT_FALSE(isReheardQuestion(heard, asked, tagger));
}

// The tagger decides before the spelling does: two lemmas are two words
// however alike they are spelt, and a word it knows is not one it does not.
// Only a lemma that is the other's plural (as the tagger has "students")
// is the same word.
TEST(QuestionTextTest, TheTaggersLemmasDecideBeforeTheSpelling)
{
    // The lemma keys are tokens, not raw words: "students'" is looked up as "students", its end
    // apostrophe gone, while "student's" keeps the one inside. "leaves" and "leave" differ by one
    // s, so spelling joins them, but the lemmas "leaf" and "leave" keep them apart. Of "data" and
    // "datas" the tagger knows just the first, and that is enough to part them.
    const struct {
        const char* name;
        QString asked;
        QString heard;
        QHash<QString, QString> lemmas;
        bool same;
        bool sameBySpelling; // the tagger cold
    } cases[] = {
        {"two lemmas for words of one spelling", QStringLiteral("Why does the tree lose its leaves"),
         QStringLiteral("Why does the tree lose its leave?"),
         {{QStringLiteral("leaves"), QStringLiteral("leaf")}, {QStringLiteral("leave"), QStringLiteral("leave")}}, false,
         true},
        {"a known word and an unknown one", QStringLiteral("Why did you keep the data"),
         QStringLiteral("Why did you keep the datas?"), {{QStringLiteral("data"), QStringLiteral("data")}}, false, true},
        {"one lemma", QStringLiteral("Why are you hoping for a transfer"), QStringLiteral("Why did you hope for a transfer?"),
         {{QStringLiteral("hoping"), QStringLiteral("hope")}, {QStringLiteral("hope"), QStringLiteral("hope")}}, true, true},
        {"one lemma the other's plural", QStringLiteral("What were the students' main concerns"),
         QStringLiteral("What was the student's main concern?"),
         {{QStringLiteral("students"), QStringLiteral("students")}, {QStringLiteral("student's"), QStringLiteral("student")},
          {QStringLiteral("concerns"), QStringLiteral("concern")}, {QStringLiteral("concern"), QStringLiteral("concern")}},
         true, true},
        {"planes and plans", QStringLiteral("How many planes did your team make last year"),
         QStringLiteral("How many plans did your team make last year?"),
         {{QStringLiteral("planes"), QStringLiteral("plane")}, {QStringLiteral("plans"), QStringLiteral("plan")}}, false,
         false},
    };
    for (const auto& c : cases) {
        // A new tagger for each case: lemmas left from one case could decide words of another, and
        // the pass before ended with its tagger cold.
        FakeLexicalTagger tagger;
        tagger.lemmas = c.lemmas;
        EXPECT_EQ(isReheardQuestion(c.asked, c.heard, tagger), c.same) << c.name;
        EXPECT_EQ(isReheardQuestion(c.heard, c.asked, tagger), c.same) << c.name << ", the other way";
        // The lemmas stay in place and just the warm flag changes, so a different result comes
        // from falling back to spelling.
        tagger.warm = false;
        EXPECT_EQ(isReheardQuestion(c.asked, c.heard, tagger), c.sameBySpelling) << c.name << ", cold";
        EXPECT_EQ(isReheardQuestion(c.heard, c.asked, tagger), c.sameBySpelling) << c.name << ", cold, the other way";
    }
}

TEST(QuestionTextTest, IncompleteEndings)
{
    // An ending is incomplete when the last words call for more: an auxiliary, an article, a
    // question word on its own, an opening bracket or a colon. A missing question mark is no sign
    // by itself, as "What is your name" and the Chinese question show. Blank text is not
    // incomplete, but text of marks alone is, so the two must not be treated alike.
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
    // The lead checks take tokens, not raw text, so callers have to normalise first; that folding
    // is what lets "POURQUOI" match below.
    const QStringList why = normalizedQuestionHeuristicTokens(QStringLiteral("Why does it matter"));
    EXPECT_TRUE(startsWithOpenQuestionLead(why));
    EXPECT_TRUE(startsWithReasonQuestionLead(why));
    const QStringList how = normalizedQuestionHeuristicTokens(QStringLiteral("How did you start"));
    EXPECT_TRUE(startsWithOpenQuestionLead(how));
    // Reason leads are the narrower group: "why" passes both checks, while "how" is an open lead
    // but asks for no reason.
    EXPECT_FALSE(startsWithReasonQuestionLead(how));
    EXPECT_TRUE(startsWithReasonQuestionLead(normalizedQuestionHeuristicTokens(QStringLiteral("POURQUOI pas"))));
    // Without blanks the whole Chinese text is one token that begins with "你", and it matches no
    // lead word. An empty list, as in the next check, also gives false, so callers need not test
    // for it.
    EXPECT_FALSE(startsWithOpenQuestionLead(normalizedQuestionHeuristicTokens(QStringLiteral("你为什么"))));
    EXPECT_FALSE(startsWithOpenQuestionLead({}));
}

TEST(QuestionTextTest, VerbChecksAskTheTaggerWithTheCandidateText)
{
    FakeLexicalTagger tagger;
    tagger.verbs = {QStringLiteral("is"), QStringLiteral("run")};
    EXPECT_TRUE(containsLikelyVerb(QStringLiteral("? What is your name"), tagger));
    // The tagger receives the display form: the leading mark is gone, but capitals stay, unlike in
    // the tokens.
    EXPECT_EQ(tagger.asked.back(), QStringLiteral("What is your name"));
    // The text does hold the verb "is", but this check looks at the last word alone, which is
    // "name".
    EXPECT_FALSE(lastTokenLooksVerbLike(QStringLiteral("What is your name"), tagger));
    EXPECT_TRUE(lastTokenLooksVerbLike(QStringLiteral("Where do they run"), tagger));
    EXPECT_FALSE(containsLikelyVerb(QStringLiteral("Your name"), tagger));
    // The fake records the texts it is asked about. Comparing the count before and after shows
    // that a text of marks alone is answered without a call.
    const auto before = tagger.asked.size();
    EXPECT_FALSE(containsLikelyVerb(QStringLiteral(" ?? "), tagger));
    EXPECT_EQ(tagger.asked.size(), before); // nothing to tag
}
