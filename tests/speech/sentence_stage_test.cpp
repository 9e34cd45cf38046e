#include "speech/SentenceStage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Words spoken one after another, each 0.3 s long; a number in `pauses`
// (seconds) before a word index leaves that much silence before it.
std::vector<SpeechWordTiming> timed(const QString& text, std::map<int, double> pauses = {})
{
    std::vector<SpeechWordTiming> words;
    double at = 0.5;
    int i = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        at += pauses.count(i) ? pauses[i] : 0.02;
        words.push_back({word, at, 0.3});
        at += 0.3;
        ++i;
    }
    return words;
}

struct Case {
    const char* name;
    QString text;
    std::map<int, double> pauses;
    bool isFinal;
    QString expected;
    bool withTimings = true;
};

} // namespace

TEST(SentenceStageTest, SentencesFromUtteranceEndsAndPauses)
{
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
        {"short gap keeps the sentence", "the data is clear we stop here", {{4, 0.19}}, true,
         "The data is clear we stop here."},
        {"partial: the tail stays open", "the meeting starts at nine what is your", {{5, 0.4}}, false,
         "The meeting starts at nine. What is your"},
        {"partial without pause", "what is your", {}, false, "What is your"},
        {"timings of other words are ignored", "what is your name we start", {}, true, "What is your name we start?",
         false},
        {"punctuated passes unchanged", "hello there. how are you", {{2, 0.5}}, true, "hello there. how are you"},
        {"chinese passes unchanged", "你为什么选择这个专业", {}, true, "你为什么选择这个专业"},
        {"empty", "", {}, true, ""},
    };
    const SentenceStage stage;
    for (const Case& c : cases) {
        std::vector<SpeechWordTiming> words = c.withTimings ? timed(c.text, c.pauses) : timed(QStringLiteral("x y"));
        const SpeechEngineResult result = stage.apply({c.text, c.isFinal, words});
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.isFinal, c.isFinal) << c.name;
        EXPECT_EQ(result.words.size(), words.size()) << c.name << ": timings are kept";
    }
}

TEST(SentenceStageTest, AStageWithALongerPauseSplitsLess)
{
    const QString text = QStringLiteral("the data is clear we stop here");
    const auto words = timed(text, {{4, 0.35}});
    EXPECT_EQ(SentenceStage(0.5).punctuated(text, words, true), QStringLiteral("The data is clear we stop here."));
    EXPECT_EQ(SentenceStage(0.3).punctuated(text, words, true), QStringLiteral("The data is clear. We stop here."));
}
