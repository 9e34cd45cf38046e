/*
 * Checks how SentenceStage turns a run of spoken words and their timings into capitalised,
 * punctuated sentences, and where it cuts between them. The tests build timings with chosen gaps,
 * either through timedWords or by hand, and pass them in beside the text. Whole-text behaviour
 * goes through apply and punctuated; the cut positions are read directly from sentenceEnds,
 * likeliestEnd and lastChanceEnd as word indexes. A speaker's pace lives outside the stage, in a
 * Pace that learnPace must fill before punctuated is given it.
 */
#include "speech/SentenceStage.h"

#include "TimedWords.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One row of the table below, filled by position, so the order of the fields matters. The last
// field has a default, which lets a row leave it out.
struct Case {
    const char* name;
    QString text;
    // Seconds of silence before the word at that index, counted from 0. In "what is your greatest
    // strength who did you work with", {5, 0.35} puts the gap before "who".
    std::map<int, double> pauses;
    // True closes the last sentence with a mark. False leaves the tail open, as in "What is your",
    // though an earlier pause can still end a sentence before it.
    bool isFinal;
    QString expected;
    // False gives the stage timings for different words than the text holds, to show that it then
    // punctuates the text without cutting it.
    bool withTimings = true;
};

} // namespace

// Runs the table through apply, the entry that takes and returns a whole engine result. The rows
// pair a pause with the words around it, because neither decides a cut alone.
TEST(SentenceStageTest, SentencesFromUtteranceEndsAndPauses)
{
    // Several rows differ in one thing only, so change them together. "the data is clear we stop
    // here" splits at 0.26 s but not at 0.12 s, and with "and" before "we" even 0.3 s does not
    // split it. A longer silence can outweigh the words: 0.3 s after "i think my greatest
    // strength" is a breath, while 0.6 s after "i know the answer" ends the sentence. With two
    // pauses in "when it fails i look we stop here", the one at word 3 closes the opening clause
    // and only the one at word 5 cuts.
    const std::vector<Case> cases = {
        {"final statement", "the meeting starts at nine", {}, true, "The meeting starts at nine."},
        {"final wh question", "what is your greatest strength", {}, true, "What is your greatest strength?"},
        {"ending on a preposition", "who did you work with", {}, true, "Who did you work with?"},
        {"inversion", "can you explain the main result", {}, true, "Can you explain the main result?"},
        {"be inversion", "is that right", {}, true, "Is that right?"},
        {"prompt after a filler", "please tell me about your research project", {}, true,
         "Please tell me about your research project?"},
        {"imperative with have", "have a seat", {}, true, "Have a seat."},
        {"imperative with do", "do it now", {}, true, "Do it now."},
        {"does before a noun", "does the data show a rise", {}, true, "Does the data show a rise?"},
        {"when as a statement", "when i was young we lived here", {}, true, "When I was young we lived here."},
        {"when as a question", "when did you start", {}, true, "When did you start?"},
        {"lone i", "i think i'm ready and i agree", {}, true, "I think I'm ready and I agree."},
        {"pause splits", "what is your greatest strength who did you work with", {{5, 0.35}}, true,
         "What is your greatest strength? Who did you work with?"},
        {"pause just over the threshold", "the data is clear we stop here", {{4, 0.26}}, true,
         "The data is clear. We stop here."},
        {"short gap keeps the sentence", "the data is clear we stop here", {{4, 0.12}}, true,
         "The data is clear we stop here."},
        {"a pause before a word that carries on", "the data is clear and we stop here", {{4, 0.3}}, true,
         "The data is clear and we stop here."},
        // A clause's subject waits for its verb; a pause there is a breath and the verb opens no question.
        {"a clause's subject before its verb", "i think my greatest strength is patience", {{5, 0.3}}, true,
         "I think my greatest strength is patience."},
        {"a pronoun subject before its verb", "we know you can do it", {{3, 0.3}}, true, "We know you can do it."},
        {"a clause opened by that", "the point is that the sample was small", {{6, 0.3}}, true,
         "The point is that the sample was small."},
        {"a clause that has its verb", "i think the data is clear is that right", {{6, 0.3}}, true,
         "I think the data is clear. Is that right?"},
        {"a pronoun's clause that goes on", "i think we stop here is that right", {{5, 0.3}}, true,
         "I think we stop here. Is that right?"},
        {"a long pause after a clause's subject", "i know the answer is it right", {{4, 0.6}}, true,
         "I know the answer. Is it right?"},
        {"a pause inside an unfinished question", "what is your greatest strength", {{4, 0.4}}, true,
         "What is your greatest strength?"},
        {"a pause after a preposition", "we stop at the end of the day", {{3, 0.4}}, true,
         "We stop at the end of the day."},
        {"a pause after an opening clause", "when the test fails i look at the data", {{4, 0.35}}, true,
         "When the test fails I look at the data."},
        {"a second pause after an opening clause", "when it fails i look we stop here", {{3, 0.3}, {5, 0.3}}, true,
         "When it fails I look. We stop here."},
        {"an opening phrase said without a pause is no clause",
         "at first it was a small market on the river traders came from the north", {{10, 0.2}}, true,
         "At first it was a small market on the river. Traders came from the north."},
        // A sentence's subject with no verb yet waits for one; a menu's choices are one sentence.
        {"a subject before its verb", "the purpose of this test is to give you a sample", {{5, 0.3}}, true,
         "The purpose of this test is to give you a sample."},
        {"a subject that has its verb", "the test is done is that clear", {{4, 0.3}}, true,
         "The test is done. Is that clear?"},
        {"numbered choices", "press one to mute two to lock the room three to leave", {{4, 0.3}, {8, 0.3}}, true,
         "Press one to mute two to lock the room three to leave."},
        {"a number after a sentence without one", "we start now two groups meet", {{3, 0.3}}, true,
         "We start now. Two groups meet."},
        {"a stranded preposition ends a question", "who did you work with the team grew", {{5, 0.3}}, true,
         "Who did you work with? The team grew."},
        {"a long pause ends even a short sentence", "we start now the data is clear", {{3, 0.6}}, true,
         "We start now. The data is clear."},
        {"partial: the tail stays open", "the meeting starts at nine what is your", {{5, 0.4}}, false,
         "The meeting starts at nine. What is your"},
        {"partial without pause", "what is your", {}, false, "What is your"},
        {"timings of other words are ignored", "what is your name we start", {}, true, "What is your name we start?",
         false},
        {"punctuated passes unchanged", "hello there. how are you", {{2, 0.5}}, true, "hello there. how are you"},
        {"a word spelled with dots is not punctuation", "we meet at nine a.m the data is clear", {{5, 0.6}}, true,
         "We meet at nine a.m. The data is clear."},
        {"chinese passes unchanged", "你为什么选择这个专业", {}, true, "你为什么选择这个专业"},
        {"empty", "", {}, true, ""},
    };
    const SentenceStage stage;
    for (const Case& c : cases) {
        // "x y" yields timings that match no row's text in either words or count, which stands for
        // timings that belong to something else.
        std::vector<SpeechWordTiming> words = c.withTimings ? timedWords(c.text, c.pauses) : timedWords(QStringLiteral("x y"));
        const SpeechEngineResult result = stage.apply({c.text, c.isFinal, words});
        // Comparing as std::string lets a failure print both sentences as readable text.
        EXPECT_EQ(result.text.toStdString(), c.expected.toStdString()) << c.name;
        EXPECT_EQ(result.isFinal, c.isFinal) << c.name;
        // Compares the count only, against the list that went in. For the row with foreign timings
        // that is the count for "x y", not for the row's own text.
        EXPECT_EQ(result.words.size(), words.size()) << c.name << ": timings are kept";
    }
}

// One 0.35 s pause lies between the two thresholds, so the same input stays whole at 0.5 and
// splits at 0.3. The threshold is the only thing that changes.
TEST(SentenceStageTest, AStageWithALongerPauseSplitsLess)
{
    const QString text = QStringLiteral("the data is clear we stop here");
    // Word 4 is "we", the first word of the possible second sentence.
    const auto words = timedWords(text, {{4, 0.35}});
    EXPECT_EQ(SentenceStage::fixedThreshold(0.5).punctuated(text, words, true), QStringLiteral("The data is clear we stop here."));
    EXPECT_EQ(SentenceStage::fixedThreshold(0.3).punctuated(text, words, true), QStringLiteral("The data is clear. We stop here."));
}

// The sentence is timed at the same word length the pace was learned from. Against words of 0.2 s
// the pause is three quarters of a word; against words of 0.4 s it is under half of one.
TEST(SentenceStageTest, APauseCountsAgainstTheSpeakersOwnPace)
{
    // The same 0.15 s pause: a sentence end for a speaker whose words take
    // 0.2 s, a breath for one whose words take 0.4 s.
    const QString text = QStringLiteral("the data is clear we stop here");
    for (const auto& [wordSeconds, expected] :
         std::vector<std::pair<double, const char*>>{{0.2, "The data is clear. We stop here."},
                                                     {0.4, "The data is clear we stop here."}}) {
        std::vector<SpeechWordTiming> words;
        double at = 0.5;
        int i = 0;
        for (const QString& word : text.split(QLatin1Char(' '))) {
            // The post-increment compares the index of the current word, so the silence comes just
            // before word 4, "we"; the other words follow with no gap. At 0.2 s a word, "clear"
            // ends at 1.3 and "we" starts at 1.45.
            at += i++ == 4 ? 0.15 : 0.0;
            words.push_back({word, at, wordSeconds});
            at += wordSeconds;
        }
        const SentenceStage stage;
        // A new Pace for each speaker keeps the first one's word length out of the second run.
        SentenceStage::Pace pace;
        // The twenty words share the start time 0, so they show no silence between them and only
        // their length tells the speakers apart.
        stage.learnPace(std::vector<SpeechWordTiming>(20, {QStringLiteral("w"), 0, wordSeconds}), pace);
        EXPECT_EQ(stage.punctuated(text, words, true, pace).toStdString(), expected) << wordSeconds;
    }
}

// Word length is 0.25 s in both runs and the tested sentence is timed identically, so the gaps
// heard earlier are the only difference between the two results.
TEST(SentenceStageTest, APauseCountsAgainstTheSpeakersOwnGaps)
{
    // The same 0.15 s pause between words of 0.25 s: a sentence end for a
    // speaker who otherwise runs words together, a breath for one who often
    // pauses 0.3 s inside sentences.
    const QString text = QStringLiteral("the data is clear we stop here");
    // Builds the earlier speech a pace is learned from: thirty words, with the given gap after
    // every second one.
    const auto heard = [](double gap) {
        std::vector<SpeechWordTiming> words;
        double at = 0;
        for (int i = 0; i < 30; ++i) {
            words.push_back({QStringLiteral("w"), at, 0.25});
            // The gap follows words with an odd index, so words come in pairs. With 0.3 the starts
            // run 0, 0.25, 0.8, 1.05, 1.6; with 0.0 the words simply touch.
            at += 0.25 + (i % 2 ? gap : 0.0);
        }
        return words;
    };
    for (const auto& [gapsHeard, expected] :
         std::vector<std::pair<double, const char*>>{{0.0, "The data is clear. We stop here."},
                                                     {0.3, "The data is clear we stop here."}}) {
        std::vector<SpeechWordTiming> words;
        double at = 0.5;
        int i = 0;
        for (const QString& word : text.split(QLatin1Char(' '))) {
            // Only "we" is moved back: the four words before it end at 1.5, so it starts at 1.65.
            at += i++ == 4 ? 0.15 : 0.0;
            words.push_back({word, at, 0.25});
            at += 0.25;
        }
        const SentenceStage stage;
        SentenceStage::Pace pace;
        stage.learnPace(heard(gapsHeard), pace);
        EXPECT_EQ(stage.punctuated(text, words, true, pace).toStdString(), expected) << gapsHeard;
    }
}

// Each row first has to yield no cut from sentenceEnds, then lastChanceEnd is asked for one. It
// returns a single position, not a list.
TEST(SentenceStageTest, ALastChanceEndTakesAMisheardEndButNoPauseInsideASentence)
{
    // Pauses of 0.1 s between words of 0.3 s otherwise 0.02 s apart: short
    // of an end at once, but standing out from the speaker's gaps.
    struct LastChance {
        const char* name;
        QString text;
        std::map<int, double> pauses;
        // Zero can mean "none" because a cut before word 0 would leave nothing in front of it.
        qsizetype expected; // the word after the cut; 0 for none
    };
    // The first row and "no pause standing out" share their text, so there the pause decides. The
    // later refusals have the same 0.1 s pause as the first row, so there the words decide. Where
    // two pauses stand out, 0.1 s before word 5 and 0.2 s before word 11, the longer one wins and
    // 11 is returned.
    const std::vector<LastChance> cases = {
        {"end misheard as a preposition", "or any two eggs in press one to list users", {{5, 0.1}}, 5},
        {"end misheard as an auxiliary", "to quit voicemail press can please enter your new password", {{5, 0.1}}, 5},
        {"the pause that stands out most", "or any two eggs in press one to list users in please enter your pin",
         {{5, 0.1}, {11, 0.2}}, 11},
        {"a trailing phrase an earlier cut left", "and in the future dial two if you wish", {{4, 0.1}}, 4},
        {"no pause standing out", "or any two eggs in press one to list users", {}, 0},
        {"before a word that carries it on", "the tram stops at the old market and we get off there", {{7, 0.1}}, 0},
        {"after an article", "please press the please enter your pin", {{3, 0.1}}, 0},
        {"before a word that opens no sentence", "thank you for calling super awesome company while those premier "
                                                  "providers",
         {{7, 0.1}}, 0},
        {"inside an opening clause", "after the tone say your name and press pound", {{3, 0.1}}, 0},
    };
    const SentenceStage stage;
    for (const LastChance& c : cases) {
        // Tokens and timings are matched by index, so the texts use single spaces; a double space
        // would add an empty token and shift the words after it.
        const QStringList tokens = c.text.split(QLatin1Char(' '));
        const auto words = timedWords(c.text, c.pauses);
        // ASSERT stops the whole test at the first row that fails here, since a late cut means
        // little where one is already made at once. The EXPECT below lets the remaining rows run.
        ASSERT_TRUE(stage.sentenceEnds(tokens, words, false, {}).empty()) << c.name << ": no end at once";
        EXPECT_EQ(stage.lastChanceEnd(tokens, words, tokens.size(), {}), c.expected) << c.name;
    }
}

// The engine's language model moves a pause's score by its odds of a
// sentence starting after it: a short pause where the sentence goes on ("at
// nine | in the morning") ends nothing, at once or late, and a sentence that
// waited long ends where the speaker ran into the next one without a pause
// when the model expects a sentence there, unless its words keep it open.
// Words without odds read as before.
TEST(SentenceStageTest, TheLanguageModelsOddsMoveAnEndAndFindOneWhereTheSpeakerRanOn)
{
    // The places that matter are word 5, "in", which carries the sentence on, and word 8,
    // "please", which opens a new one.
    const QString passage = QStringLiteral("the meeting starts at nine in the morning please tell me about your research project");
    // Holds one input and the answers of three searches over it, so a row shows which of them
    // accepts a pause that another turns down.
    struct OddsCase {
        const char* name;
        QString text;
        std::map<int, double> pauses;
        // A negative value counts against a sentence starting there and a positive one for it.
        // Words not listed keep the value timedWords gave them.
        std::map<int, double> odds; // of a sentence starting at word i
        std::vector<qsizetype> atOnce;
        // The answer of likeliestEnd, with 0 for no cut, as for the field below.
        qsizetype late;
        qsizetype lastChance;
    };
    // The first four rows step one cut down. At word 5, 0.15 s ends the sentence at once; odds of
    // -1.1 leave it to the late searches, as does shortening the pause to 0.1 s; both together
    // leave no cut. An explicit 0.0 means the words run on without a gap. There odds of 0.8 let
    // likeliestEnd cut at word 8 while lastChanceEnd still returns 0, and 0.3 is too little for
    // either. In the last three rows even 1.5 does not override the words.
    const std::vector<OddsCase> cases = {
        {"a pause that ends it at once, no odds", passage, {{5, 0.15}}, {}, {5}, 0, 0},
        {"the same pause where the sentence goes on: late only", passage, {{5, 0.15}}, {{5, -1.1}}, {}, 5, 5},
        {"a shorter pause, no odds", passage, {{5, 0.1}}, {}, {}, 5, 5},
        {"the shorter pause where the sentence goes on", passage, {{5, 0.1}}, {{5, -1.1}}, {}, 0, 0},
        {"no pause where the model expects a sentence", passage, {{5, 0.1}, {8, 0.0}}, {{5, -1.1}, {8, 0.8}}, {}, 8, 0},
        {"no pause, the model unsure", passage, {{8, 0.0}}, {{8, 0.3}}, {}, 0, 0},
        {"no pause, no odds", passage, {{8, 0.0}}, {}, {}, 0, 0},
        {"no pause after an article", QStringLiteral("we meet at the please tell me about your project"), {{4, 0.0}},
         {{4, 1.5}}, {}, 0, 0},
        {"no pause before a word that carries it on",
         QStringLiteral("the meeting starts at nine and please tell me about it"), {{5, 0.0}}, {{5, 1.5}}, {}, 0, 0},
        {"no pause before a word that opens no sentence",
         QStringLiteral("the meeting starts at nine tennis courts are open"), {{5, 0.0}}, {{5, 1.5}}, {}, 0, 0},
    };
    const SentenceStage stage;
    for (const OddsCase& c : cases) {
        const QStringList tokens = c.text.split(QLatin1Char(' '));
        auto words = timedWords(c.text, c.pauses);
        // The odds are written over finished timings, and the index is not checked, so a key must
        // be below the number of words in the row's text.
        for (const auto& [at, odds] : c.odds)
            words[size_t(at)].sentenceStartOdds = odds;
        // Compares the whole list, so an extra cut fails a row just as a missing one does.
        EXPECT_EQ(stage.sentenceEnds(tokens, words, false, {}), c.atOnce) << c.name;
        EXPECT_EQ(stage.likeliestEnd(tokens, words, tokens.size(), {}), c.late) << c.name;
        EXPECT_EQ(stage.lastChanceEnd(tokens, words, tokens.size(), {}), c.lastChance) << c.name;
    }
}
