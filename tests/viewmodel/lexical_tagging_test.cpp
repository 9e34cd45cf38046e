// The lexical tagger role over the Apertium analysers that scripts/install-deps installs.
#include "viewmodel/LexicalTagging.h"
#include "viewmodel/QuestionText.h"

#include "translation/ApertiumTagger.h"

#include "QtPrinters.h"
#include "TestPatience.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

QStringList verbsOf(const std::vector<LexicalWord>& words)
{
    QStringList verbs;
    for (const LexicalWord& word : words) {
        if (word.isVerb)
            verbs.append(word.text);
    }
    return verbs;
}

// A tagger whose English chain cannot start: its mode names data that is gone.
ApertiumTagger::Config brokenEnglishChain(const QTemporaryDir& modes)
{
    QFile mode(modes.filePath(QStringLiteral("eng-spa.mode")));
    EXPECT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("lt-proc '/nonexistent/eng-spa.automorf.bin' | apertium-tagger -g $2 '/nonexistent/eng-spa.prob'\n");
    mode.close();
    ApertiumTagger::Config config;
    config.modeDirectories = {modes.path()};
    return config;
}

} // namespace

TEST(ApertiumLexicalTaggerTest, WarmsUpInTheBackgroundThenPicksTheLanguageThatKnowsTheWords)
{
    ApertiumLexicalTagger tagger(std::make_shared<ApertiumTagger>(), std::chrono::seconds(5));
    // Cold: an answer at once, without verbs; the chains start meanwhile.
    EXPECT_TRUE(verbsOf(tagger.tagWords(QStringLiteral("What is your name"))).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verbsOf(tagger.tagWords(QStringLiteral("What is your name"))).isEmpty(); },
                                kTestPatienceMs));
    EXPECT_EQ(verbsOf(tagger.tagWords(QStringLiteral("What is your name"))), QStringList{QStringLiteral("is")});
    EXPECT_EQ(verbsOf(tagger.tagWords(QStringLiteral("Where are they running"))),
              (QStringList{QStringLiteral("are"), QStringLiteral("running")}));
    // Each language answers as soon as its own chain is warm; French may come after English.
    const QString french = QStringLiteral("Pourquoi est-ce que tu as choisi ce sujet");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verbsOf(tagger.tagWords(french)).isEmpty(); }, kTestPatienceMs));
    EXPECT_EQ(verbsOf(tagger.tagWords(french)), (QStringList{QStringLiteral("as"), QStringLiteral("choisi")}));
    EXPECT_TRUE(verbsOf(tagger.tagWords(QStringLiteral("你为什么选择这个方向"))).isEmpty());
    const auto last = tagger.tagWords(QStringLiteral("Could you tell me what you want"));
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(last.back().isVerb);
}

TEST(ApertiumLexicalTaggerTest, TellsWhenItsChainsAreWarm)
{
    ApertiumLexicalTagger tagger(std::make_shared<ApertiumTagger>(), std::chrono::seconds(5));
    QObject context;
    int called = 0;
    tagger.whenWarm(&context, [&] { ++called; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called == 1; }, kTestPatienceMs));
    EXPECT_TRUE(tagger.isWarm());
    EXPECT_EQ(verbsOf(tagger.tagWords(QStringLiteral("What is your name"))), QStringList{QStringLiteral("is")});

    // Already warm: on a later turn; a caller gone by then hears nothing.
    {
        QObject gone;
        tagger.whenWarm(&gone, [&] { called += 100; });
    }
    tagger.whenWarm(&context, [&] { called += 10; });
    EXPECT_EQ(called, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return called == 11; }, kTestPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(called, 11);
}

// A broken analyser (its data gone, say) would otherwise be started again by
// every question that waits for verbs, many times a second.
TEST(ApertiumLexicalTaggerTest, AChainThatCannotStartIsTriedAgainOnlyAfterAPause)
{
    QTemporaryDir modes;
    ASSERT_TRUE(modes.isValid());
    ApertiumTagger::Config config = brokenEnglishChain(modes);
    auto apertium = std::make_shared<ApertiumTagger>(config);
    ASSERT_EQ(apertium->languages(), QStringList{QStringLiteral("en")});

    ApertiumLexicalTagger tagger(apertium, std::chrono::seconds(5));
    QObject context;
    int called = 0;
    tagger.whenWarm(&context, [&] { ++called; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called == 1; }, kTestPatienceMs));
    // Settled: a question waiting for verbs does not start it again.
    EXPECT_TRUE(apertium->isBackingOff(QStringLiteral("en")));
    EXPECT_TRUE(tagger.isWarm());
    EXPECT_TRUE(verbsOf(tagger.tagWords(QStringLiteral("What is your name"))).isEmpty());
    EXPECT_FALSE(apertium->warmUp(QStringLiteral("en"), std::chrono::seconds(5)));

    // Once the pause is over it is tried again, and fails again.
    config.firstRetryDelay = std::chrono::milliseconds(50);
    ApertiumTagger quick(config);
    EXPECT_FALSE(quick.warmUp(QStringLiteral("en"), std::chrono::seconds(5)));
    EXPECT_TRUE(quick.isBackingOff(QStringLiteral("en")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quick.isBackingOff(QStringLiteral("en")); }, kTestPatienceMs));
    EXPECT_FALSE(quick.warmUp(QStringLiteral("en"), std::chrono::seconds(5)));
    EXPECT_TRUE(quick.isBackingOff(QStringLiteral("en")));
}

// A question waiting for verbs asks to be judged again once the chains are
// warm, and asks again if they still are not. With a broken chain that must
// not turn into a loop of back-to-back re-checks: while the chain backs off
// the question is judged once, and the next update after the pause tries the
// chain once more.
TEST(ApertiumLexicalTaggerTest, AQuestionWaitingForABrokenChainIsJudgedOncePerPause)
{
    QTemporaryDir modes;
    ASSERT_TRUE(modes.isValid());
    ApertiumTagger::Config config = brokenEnglishChain(modes);
    config.firstRetryDelay = std::chrono::milliseconds(800);
    auto apertium = std::make_shared<ApertiumTagger>(config);
    ApertiumLexicalTagger tagger(apertium, std::chrono::seconds(5));

    // The view model's re-check, as a transcript update asks for it.
    QObject context;
    bool awaiting = false;
    int judged = 0;
    std::function<void()> recheck = [&] {
        if (awaiting || tagger.isWarm())
            return;
        awaiting = true;
        tagger.whenWarm(&context, [&] {
            awaiting = false;
            ++judged;
            EXPECT_TRUE(verbsOf(tagger.tagWords(QStringLiteral("What is your name"))).isEmpty());
            recheck();
        });
    };
    const auto update = [&] {
        tagger.tagWords(QStringLiteral("What is your name"));
        recheck();
    };

    update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return apertium->isBackingOff(QStringLiteral("en")); }, kTestPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !apertium->isBackingOff(QStringLiteral("en")); }, kTestPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(judged, 1) << "judged again and again while the chain backed off";

    // The next update after the pause starts the chain once more, and it fails again.
    update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return judged == 2 && apertium->isBackingOff(QStringLiteral("en")); }, kTestPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !apertium->isBackingOff(QStringLiteral("en")); }, kTestPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(judged, 2);
}

// A noun's or a verb's dictionary form names the word; a pronoun's is a class
// name ("prpers" for "you" and "they" alike) and is not given. With them a
// question heard in other forms of its words is the same question, and one
// whose verb shares only letters with the first is another.
TEST(ApertiumLexicalTaggerTest, GivesTheLemmasThatTellWhetherTwoQuestionsAreOne)
{
    ApertiumLexicalTagger tagger(std::make_shared<ApertiumTagger>(), std::chrono::seconds(5));
    QObject context;
    bool warm = false;
    tagger.whenWarm(&context, [&] { warm = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return warm; }, kTestPatienceMs));

    QHash<QString, QString> lemmas;
    for (const LexicalWord& word : tagger.tagWords(QStringLiteral("What have the children taught you")))
        lemmas.insert(word.text, word.lemma);
    EXPECT_EQ(lemmas.value(QStringLiteral("children")), QStringLiteral("child"));
    EXPECT_EQ(lemmas.value(QStringLiteral("taught")), QStringLiteral("teach"));
    EXPECT_TRUE(lemmas.contains(QStringLiteral("you")));
    EXPECT_EQ(lemmas.value(QStringLiteral("you")), QString());

    using QuestionText::isReheardQuestion;
    EXPECT_TRUE(isReheardQuestion(QStringLiteral("What did the children teach you"),
                                  QStringLiteral("What have the children taught you?"), tagger));
    EXPECT_TRUE(isReheardQuestion(QStringLiteral("Where did your team go last summer"),
                                  QStringLiteral("Where has your team gone last summer?"), tagger));
    EXPECT_FALSE(isReheardQuestion(QStringLiteral("How do you define your research question"),
                                   QStringLiteral("How do you defend your research question?"), tagger));
    EXPECT_FALSE(isReheardQuestion(QStringLiteral("What do you think about this method"),
                                   QStringLiteral("What do they think about this method?"), tagger));
}

// With the tagger's lemmas two words alike in their letters are two words
// ("planes" are no "plans"), and forms of one word, regular or not, are one;
// a contraction is its two words and a number the same in words or digits.
TEST(ApertiumLexicalTaggerTest, QuestionsAreOneWhereTheirWordsAreOneByTheirLemmas)
{
    ApertiumLexicalTagger tagger(std::make_shared<ApertiumTagger>(), std::chrono::seconds(5));
    QObject context;
    bool warm = false;
    tagger.whenWarm(&context, [&] { warm = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return warm; }, kTestPatienceMs));

    const struct {
        QString asked;
        QString heard;
        bool same;
    } cases[] = {
        {QStringLiteral("How many planes did your team make last year"),
         QStringLiteral("How many plans did your team make last year?"), false},
        {QStringLiteral("What rates do the city tests show"), QStringLiteral("What rats do the city tests show?"), false},
        {QStringLiteral("Which sites does the manager visit"), QStringLiteral("Which sits does the manager visit?"), false},
        {QStringLiteral("Why are you hoping for a transfer"), QStringLiteral("Why are you hopping for a transfer?"), false},
        {QStringLiteral("Which tapes did the studio buy"), QStringLiteral("Which taps did the studio buy?"), false},
        {QStringLiteral("What fee does the farm pay"), QStringLiteral("What feed does the farm pay?"), false},
        {QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the card?"), false},
        {QStringLiteral("How do you define your research question"),
         QStringLiteral("How do you defend your research question?"), false},
        {QStringLiteral("Why did the seven students leave early"),
         QStringLiteral("Why did the seventy students leave early?"), false},
        {QStringLiteral("Which folders shifted this message to you"),
         QStringLiteral("Which folder shifts this messages to you?"), true},
        {QStringLiteral("What were the students' main concerns"), QStringLiteral("What was the student's main concern?"),
         true},
        {QStringLiteral("What is the committee asking about the method"),
         QStringLiteral("What the committee asks about the method?"), true},
        {QStringLiteral("Why do you think she studies abroad"), QStringLiteral("Why do you think she study abroad?"), true},
        {QStringLiteral("Which methods work best for small classes"),
         QStringLiteral("Which method works best for small class?"), true},
        {QStringLiteral("When is the project stopping its funding"),
         QStringLiteral("When was the project stopped its funding?"), true},
        {QStringLiteral("What did the children teach you"), QStringLiteral("What have the child taught you?"), true},
        {QStringLiteral("Why do you say you do not like your job"),
         QStringLiteral("Why do you say you don't like your job?"), true},
        {QStringLiteral("Why did the five students leave early"), QStringLiteral("Why did the 5 students leave early?"),
         true},
    };
    using QuestionText::isReheardQuestion;
    for (const auto& c : cases) {
        EXPECT_EQ(isReheardQuestion(c.asked, c.heard, tagger), c.same) << c.heard.toStdString();
        EXPECT_EQ(isReheardQuestion(c.heard, c.asked, tagger), c.same) << c.heard.toStdString() << ", the other way";
    }
}
