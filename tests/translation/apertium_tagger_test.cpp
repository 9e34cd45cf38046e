// Runs the analysers and taggers of the Apertium pairs installed by scripts/install-deps.
#include "translation/ApertiumTagger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Keeps the words as written and in text order, so a result compares directly with the expected
// list.
QStringList verbsOf(const std::vector<ApertiumTagger::Word>& words)
{
    QStringList verbs;
    for (const auto& word : words) {
        if (word.isVerb())
            verbs.append(word.surface);
    }
    return verbs;
}

// One tagger serves the whole suite, so tests here must not count on a language still being cold.
class ApertiumTaggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tagger = new ApertiumTagger; }
    static void TearDownTestSuite() { delete tagger; }

    std::vector<ApertiumTagger::Word> tagged(const QString& language, const QString& text)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failure here still fails the test, even where the empty list returned
        // would match a case that expects no verbs.
        EXPECT_TRUE(tagger->warmUp(language, std::chrono::seconds(30))) << language.toStdString();
        auto words = tagger->tag(language, text, std::chrono::seconds(10));
        EXPECT_TRUE(words.has_value()) << text.toStdString();
        return words.value_or(std::vector<ApertiumTagger::Word>{});
    }

    static inline ApertiumTagger* tagger = nullptr;
};

} // namespace

TEST(ApertiumTaggerFormatTest, ParsesUnitsCompoundsUnknownsAndPunctuation)
{
    // Each unit reads ^surface/lemma<tags>$, with * before an unknown word and + joining the parts
    // of a compound. The escaped slash belongs to the word, and the bracketed blanks at the end
    // yield nothing. Of the five units the comma is dropped, which leaves four words.
    const auto words = ApertiumTagger::parseTagged(QStringLiteral(
        "^Could/Can<vaux><past>$ ^xyzzy/*xyzzy$^,/,<cm>$ ^don't/do<vbdo><pres>+not<adv>$ ^a\\/b/a\\/b<n>$[][\n]"));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].surface, QStringLiteral("Could"));
    EXPECT_EQ(words[0].lemma, QStringLiteral("Can"));
    EXPECT_TRUE(words[0].isVerb());
    EXPECT_TRUE(words[1].isUnknown);
    EXPECT_FALSE(words[1].isVerb());
    EXPECT_TRUE(words[2].isVerb()); // the first part of a compound decides
    EXPECT_EQ(words[3].surface, QStringLiteral("a/b"));
    // A lemma names the word only for nouns, lexical verbs, adjectives and adverbs.
    EXPECT_FALSE(words[0].hasOwnLemma());
    EXPECT_FALSE(words[1].hasOwnLemma());
    EXPECT_FALSE(words[2].hasOwnLemma());
    EXPECT_TRUE(words[3].hasOwnLemma());
    // The unit gives prpers as the lemma of "you", which would be wrong to show as the word
    // itself; taught does lead to teach.
    const auto pronoun = ApertiumTagger::parseTagged(QStringLiteral("^you/prpers<prn><subj><p2><mf><sp>$ ^taught/teach<vblex><pp>$"));
    ASSERT_EQ(pronoun.size(), 2u);
    EXPECT_FALSE(pronoun[0].hasOwnLemma());
    EXPECT_TRUE(pronoun[1].hasOwnLemma());
    EXPECT_EQ(pronoun[1].lemma, QStringLiteral("teach"));
}

TEST_F(ApertiumTaggerTest, FindsTheVerbsOfQuestions)
{
    // Without this check a missing English analyser would skip the English cases below and the
    // test would pass having tried none of them.
    ASSERT_TRUE(tagger->languages().contains(QStringLiteral("en")));
    // Auxiliaries count as verbs next to the main one, as in "has venido", while the "est" of
    // "est-ce que" must not be listed.
    struct Case {
        const char* language;
        QString text;
        QStringList verbs;
    } cases[] = {
        {"en", QStringLiteral("What is your name?"), {QStringLiteral("is")}},
        {"en", QStringLiteral("Could you tell me about the project"), {QStringLiteral("Could"), QStringLiteral("tell")}},
        {"en", QStringLiteral("Where are they running"), {QStringLiteral("are"), QStringLiteral("running")}},
        {"en", QStringLiteral("Your research project"), {}},
        {"fr", QStringLiteral("Pourquoi est-ce que tu as choisi ce sujet"), {QStringLiteral("as"), QStringLiteral("choisi")}},
        {"es", QStringLiteral("¿Por qué has venido?"), {QStringLiteral("has"), QStringLiteral("venido")}},
    };
    for (const Case& c : cases) {
        // French and Spanish are tried only where their analysers are installed.
        if (!tagger->languages().contains(QString::fromUtf8(c.language)))
            continue;
        EXPECT_EQ(verbsOf(tagged(QString::fromUtf8(c.language), c.text)), c.verbs) << c.text.toStdString();
    }
}

TEST_F(ApertiumTaggerTest, PunctuationIsLeftOutAndALanguageWithoutDataHasNoTagger)
{
    const auto words = tagged(QStringLiteral("en"), QStringLiteral("Why, then?"));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words.back().surface, QStringLiteral("then"));
    EXPECT_FALSE(tagger->warmUp(QStringLiteral("zh"), std::chrono::seconds(1)));
    // No tagger gives an empty optional, which differs from an answer that holds no words.
    EXPECT_FALSE(tagger->tag(QStringLiteral("zh"), QStringLiteral("你好"), std::chrono::seconds(1)));
}

// The analysers warm up one after another on a worker: a language already
// warm keeps answering meanwhile, or the first question of a session finds no verb.
TEST(ApertiumTaggerWarmUpTest, AWarmLanguageAnswersWhileAnotherWarmsUp)
{
    // A tagger of its own: the suite's shared one may already have warmed the second language, and
    // then nothing would be left to wait for.
    ApertiumTagger tagger;
    const QStringList languages = tagger.languages();
    // The size is tested first, so front() is never called on an empty list.
    if (languages.size() < 2 || languages.front() != QStringLiteral("en"))
        GTEST_SKIP() << "needs English and one more analyser";
    ASSERT_TRUE(tagger.warmUp(QStringLiteral("en"), std::chrono::seconds(30)));
    std::atomic_bool warming{true};
    // Nothing between here and the join may leave the test early, since destroying a thread not
    // yet joined ends the whole program. That is why refusals are counted and judged afterwards.
    std::thread worker([&] {
        tagger.warmUp(languages.at(1), std::chrono::seconds(30));
        warming = false;
    });
    int refusedWhileWarming = 0;
    while (warming) {
        const auto words = tagger.tag(QStringLiteral("en"), QStringLiteral("What is your name"), std::chrono::seconds(10));
        // The flag is read again after the answer, so a refusal counts only if the other language
        // was still warming up when it came back.
        if (!words && warming)
            ++refusedWhileWarming;
    }
    worker.join();
    EXPECT_EQ(refusedWhileWarming, 0);
}
