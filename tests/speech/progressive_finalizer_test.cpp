#include "speech/ProgressiveFinalizer.h"
#include "speech/TranscriptAdapter.h"

#include "TimedWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

SpeechEngineResult hypothesis(const std::vector<SpeechWordTiming>& words, bool isFinal)
{
    SpeechEngineResult result;
    result.isFinal = isFinal;
    result.words = words;
    QStringList text;
    for (const auto& w : words)
        text.append(w.word);
    result.text = text.join(QLatin1Char(' '));
    return result;
}

// Plays the utterance as the engine would: every 0.1 s of audio a partial
// result of the words heard so far (when it changed), then the final one
// 0.5 s after the last word. Returns what the finaliser handed on.
struct Played {
    std::vector<SpeechEngineResult> out;
    std::vector<double> at; // the audio time each piece went out
    QString finalText() const
    {
        QStringList parts;
        for (const auto& r : out)
            if (r.isFinal && !r.text.isEmpty())
                parts.append(r.text);
        return parts.join(QLatin1Char(' '));
    }
    int finals() const
    {
        return int(std::count_if(out.begin(), out.end(), [](const auto& r) { return r.isFinal; }));
    }
};

Played play(ProgressiveFinalizer& finalizer, const std::vector<SpeechWordTiming>& words,
            const std::vector<SpeechWordTiming>& finalWords)
{
    Played played;
    const double end = words.back().startSeconds + words.back().durationSeconds;
    size_t lastCount = 0;
    for (double now = 0.1; now < end + 0.5; now += 0.1) {
        std::vector<SpeechEngineResult> in;
        std::vector<SpeechWordTiming> heard;
        for (const auto& w : words)
            if (w.startSeconds + 0.1 <= now)
                heard.push_back(w);
        if (!heard.empty() && heard.size() != lastCount) {
            in.push_back(hypothesis(heard, false));
            lastCount = heard.size();
        }
        const size_t before = played.out.size();
        finalizer.process(in, now, played.out);
        for (size_t i = before; i < played.out.size(); ++i)
            played.at.push_back(now);
    }
    finalizer.process({hypothesis(finalWords, true)}, end + 0.5, played.out);
    while (played.at.size() < played.out.size())
        played.at.push_back(end + 0.5);
    return played;
}

const QString kTalk = QStringLiteral(
    "the meeting starts at nine in the morning today we look at the history of the city "
    "what did the traders sell in the market the results were better than we expected");
// Pauses before "today", "what", "the results".
const std::map<int, double> kPauses = {{8, 0.3}, {17, 0.3}, {25, 0.3}};

// Plays the words as an engine that, asked, ends its utterance at the next
// gap between words: every 0.1 s of audio a partial of its utterance's words
// as `live` hears them (when they changed), the final of the utterance 0.12 s
// into the first gap after it was asked, and the final of the rest 0.5 s
// after the last word. `step` runs after each piece of audio.
std::vector<SpeechEngineResult> playWithGaps(ProgressiveFinalizer& finalizer, const std::vector<SpeechWordTiming>& words,
                                             const std::function<SpeechWordTiming(SpeechWordTiming)>& live,
                                             int* askedTimes, const std::function<void()>& step = {})
{
    bool asked = false;
    finalizer.setGapRequest([&] {
        asked = true;
        ++*askedTimes;
    });
    std::vector<SpeechEngineResult> out;
    size_t from = 0; // the engine's utterance begins at this word
    size_t heardUpTo = from;
    size_t shown = 0;
    const double end = words.back().startSeconds + words.back().durationSeconds;
    for (double now = 0.1; now < end + 0.5; now += 0.1) {
        while (heardUpTo < words.size() && words[heardUpTo].startSeconds + 0.1 <= now)
            ++heardUpTo;
        const std::vector<SpeechWordTiming> heard(words.begin() + long(from), words.begin() + long(heardUpTo));
        std::vector<SpeechEngineResult> in;
        const bool inGap = !heard.empty() && now - (heard.back().startSeconds + heard.back().durationSeconds) >= 0.12;
        if (asked && inGap) {
            SpeechEngineResult final = hypothesis(heard, true);
            final.endedAtGap = true;
            in.push_back(final);
            from = heardUpTo;
            shown = 0;
            asked = false;
        } else if (!heard.empty() && heard.size() != shown) {
            std::vector<SpeechWordTiming> misheard;
            std::transform(heard.begin(), heard.end(), std::back_inserter(misheard), live);
            in.push_back(hypothesis(misheard, false));
            shown = heard.size();
        }
        finalizer.process(in, now, out);
        if (step)
            step();
    }
    finalizer.process({hypothesis(std::vector<SpeechWordTiming>(words.begin() + long(from), words.end()), true)},
                      end + 0.5, out);
    return out;
}

} // namespace

TEST(ProgressiveFinalizerTest, ClosedSentencesBecomeFinalWhileTheSpeakerGoesOn)
{
    ProgressiveFinalizer finalizer;
    const auto words = timedWords(kTalk, kPauses);
    const Played played = play(finalizer, words, words);

    EXPECT_EQ(played.finalText().toStdString(),
              std::string("The meeting starts at nine in the morning. Today we look at the history of the city. "
                             "What did the traders sell in the market? The results were better than we expected."));
    // Each of the first three sentences went out final before the talk ended,
    // within a second of audio after the next one began.
    ASSERT_EQ(played.finals(), 4);
    const double talkEnd = words.back().startSeconds + words.back().durationSeconds;
    int early = 0;
    for (size_t i = 0; i < played.out.size(); ++i) {
        const SpeechEngineResult& r = played.out[i];
        if (!r.isFinal || played.at[i] >= talkEnd)
            continue;
        ++early;
        const double sentenceEnd = r.words.back().startSeconds + r.words.back().durationSeconds;
        EXPECT_LT(played.at[i] - sentenceEnd, 1.3) << r.text.toStdString();
    }
    EXPECT_EQ(early, 3);
    // The live tail after a final range starts after it, with a capital.
    for (size_t i = 1; i < played.out.size(); ++i) {
        if (played.out[i - 1].isFinal && !played.out[i].isFinal && !played.out[i].words.empty()) {
            EXPECT_GE(played.out[i].words.front().startSeconds,
                      played.out[i - 1].words.back().startSeconds + played.out[i - 1].words.back().durationSeconds);
            EXPECT_TRUE(played.out[i].text.at(0).isUpper()) << played.out[i].text.toStdString();
        }
    }
}

TEST(ProgressiveFinalizerTest, AFinalThatRevisesFinalisedWordsLosesAndRepeatsNone)
{
    ProgressiveFinalizer finalizer;
    const auto words = timedWords(kTalk, kPauses);
    // The engine's last word on the first sentence changes ("morning" to
    // "mourning") and "the" before "results" is dropped.
    std::vector<SpeechWordTiming> revised = words;
    revised[7].word = QStringLiteral("mourning");
    revised.erase(revised.begin() + 25);
    const Played played = play(finalizer, words, revised);
    EXPECT_EQ(played.finalText().toStdString(),
              std::string("The meeting starts at nine in the morning. Today we look at the history of the city. "
                             "What did the traders sell in the market? Results were better than we expected."));
}

TEST(ProgressiveFinalizerTest, ASentenceThatKeepsChangingWaitsAndALongLiveStretchDoesNot)
{
    // The first sentence's last word is revised at every partial: never
    // stable, but once the live stretch is long its closed sentences go.
    ProgressiveFinalizer::Config config;
    config.longLiveSeconds = 6.0;
    ProgressiveFinalizer finalizer(SentenceStage(), config);
    const auto words = timedWords(kTalk, kPauses);
    std::vector<SpeechEngineResult> out;
    int flip = 0;
    double firstFinalAt = -1;
    for (double now = 0.1; now < 9.0; now += 0.1) {
        std::vector<SpeechWordTiming> heard;
        for (const auto& w : words)
            if (w.startSeconds + 0.1 <= now)
                heard.push_back(w);
        if (heard.size() > 8)
            heard[7].word = (++flip % 2) ? QStringLiteral("morning") : QStringLiteral("mourning");
        const size_t before = out.size();
        finalizer.process({hypothesis(heard, false)}, now, out);
        for (size_t i = before; i < out.size(); ++i)
            if (out[i].isFinal && firstFinalAt < 0)
                firstFinalAt = now;
    }
    ASSERT_GT(firstFinalAt, 0);
    EXPECT_GE(firstFinalAt, words.front().startSeconds + 6.0 - 1e-9);
}

TEST(ProgressiveFinalizerTest, ARunOnStretchIsCutOpenAndItsSentenceEndsLater)
{
    // Nine seconds without a pause: the older words go final without a mark,
    // and the sentence they opened ends, as a question, in the final result.
    ProgressiveFinalizer::Config config;
    config.runOnSeconds = 5.0;
    ProgressiveFinalizer finalizer(SentenceStage(), config);
    const QString text = QStringLiteral(
        "can you tell me how the committee decided which of the many proposals that the students and the staff "
        "sent in during the long and busy spring term would be funded first");
    const auto words = timedWords(text);
    const Played played = play(finalizer, words, words);
    ASSERT_GE(played.finals(), 2);
    EXPECT_FALSE(played.out.front().isFinal && played.out.front().text.endsWith(QLatin1Char('.')));
    QString firstFinal;
    for (const auto& r : played.out)
        if (r.isFinal) {
            firstFinal = r.text;
            break;
        }
    EXPECT_TRUE(firstFinal.startsWith(QStringLiteral("Can you tell me"))) << firstFinal.toStdString();
    EXPECT_FALSE(firstFinal.endsWith(QLatin1Char('.')) || firstFinal.endsWith(QLatin1Char('?')));
    EXPECT_EQ(played.finalText().toStdString(), std::string("Can you tell me how the committee decided which of the many "
                                                 "proposals that the students and the staff sent in during the long "
                                                 "and busy spring term would be funded first?"));
}

TEST(ProgressiveFinalizerTest, ASentenceWhoseEndWasNotFoundWaitsNoLongerThanItsLateLimit)
{
    // The pause before "today" is too short to end the sentence at once, and
    // the next sentence runs on for over four seconds: the first is final,
    // whole and marked, soon after the late limit, not with the second.
    ProgressiveFinalizer finalizer;
    const auto words = timedWords(QStringLiteral("the meeting starts at nine in the morning today we look at the "
                                                 "history of the city and the river and the old market and its trade"),
                                  {{8, 0.12}});
    const Played played = play(finalizer, words, words);
    ASSERT_GE(played.finals(), 2);
    size_t first = 0;
    while (!played.out[first].isFinal)
        ++first;
    EXPECT_EQ(played.out[first].text.toStdString(), std::string("The meeting starts at nine in the morning."));
    const double sentenceEnd = words[7].startSeconds + words[7].durationSeconds;
    EXPECT_LE(played.at[first] - sentenceEnd, ProgressiveFinalizer::Config{}.lateSeconds + 0.2);
    EXPECT_EQ(played.finalText().toStdString(),
              std::string("The meeting starts at nine in the morning. Today we look at the history of the city and "
                          "the river and the old market and its trade."));
}

// A sentence end the stage missed in a recorded talk, its words timed as
// pocketsphinx heard them (seconds into the talk).
struct MissedEnd {
    const char* name;
    std::vector<SpeechWordTiming> words;
    qsizetype sentenceWords; // the first sentence's
    const char* sentence;    // as it should go out final
    double waitsAtMost;      // after its last word
};

const double kLate = ProgressiveFinalizer::Config{}.lateSeconds;
// However its last word reads, a sentence is final within 4 s of it.
const double kLastChance = ProgressiveFinalizer::Config{}.lastChanceSeconds;

void PrintTo(const MissedEnd& c, std::ostream* os)
{
    *os << c.name;
}

// "…or eight to exit. Press one to list users…", its end misheard as a
// preposition: no late end, and the next sentence runs on past "to".
const std::vector<SpeechWordTiming> kMisheardPreposition = {
    {"or", 22.16, 0.26},         {"any", 22.42, 0.30},   {"two", 22.72, 0.26},        {"eggs", 22.98, 0.32},
    {"in", 23.30, 0.18},         {"press", 23.66, 0.39}, {"one", 24.05, 0.41},        {"to", 24.46, 0.18},
    {"list", 24.64, 0.37},       {"users", 25.01, 0.46}, {"currently", 25.47, 0.47},  {"in", 25.94, 0.11},
    {"the", 26.05, 0.06},        {"conference", 26.11, 0.82}, {"to", 27.16, 0.37},    {"decay", 27.53, 0.34},
    {"gone", 27.87, 0.42},       {"on", 28.29, 0.23},    {"administrator", 28.52, 0.71}, {"user", 29.23, 0.59},
    {"is", 29.82, 0.19}};

class ProgressiveFinalizerMissedEndTest : public testing::TestWithParam<MissedEnd> {};

TEST_P(ProgressiveFinalizerMissedEndTest, TheSentenceGoesOutAtItsLateLimitNotWithTheNext)
{
    const MissedEnd& c = GetParam();
    // Played from half a second before the first word.
    const double shift = c.words.front().startSeconds - 0.5;
    std::vector<SpeechWordTiming> words;
    for (SpeechWordTiming w : c.words) {
        w.startSeconds -= shift;
        words.push_back(w);
    }
    ProgressiveFinalizer finalizer;
    const Played played = play(finalizer, words, words);
    size_t first = 0;
    while (first < played.out.size() && !played.out[first].isFinal)
        ++first;
    ASSERT_LT(first, played.out.size());
    EXPECT_EQ(played.out[first].text.toStdString(), std::string(c.sentence));
    const SpeechWordTiming& last = words[size_t(c.sentenceWords - 1)];
    EXPECT_LE(played.at[first] - (last.startSeconds + last.durationSeconds), c.waitsAtMost + 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    RecordedPrompts, ProgressiveFinalizerMissedEndTest,
    testing::Values(
        // "…voicemail now and forevermore. Dial three to send this caller…"
        MissedEnd{"ForeverMoreThenAnInstruction",
                  {{"and", 103.47, 0.24}, {"forever", 103.71, 0.46}, {"more", 104.17, 0.48}, {"dial", 104.90, 0.41},
                   {"three", 105.31, 0.58}, {"to", 106.02, 0.14}, {"send", 106.16, 0.33}, {"this", 106.49, 0.21},
                   {"color", 106.70, 0.36}, {"to", 107.06, 0.12}, {"the", 107.18, 0.11}, {"torture", 107.29, 0.44},
                   {"many", 107.73, 0.42}, {"is", 108.15, 0.31}},
                  3, "And forever more.", kLate},
        // "…cannot be called back. Press seven to delete this message. Press star for help…"
        MissedEnd{"AnInstructionAfterAnInstruction",
                  {{"press", 170.35, 0.32}, {"seven", 170.67, 0.46}, {"to", 171.13, 0.11}, {"delete", 171.24, 0.40},
                   {"this", 171.64, 0.26}, {"message", 171.90, 0.70}, {"press", 172.70, 0.40}, {"don", 173.04, 0.29},
                   {"for", 173.33, 0.21}, {"help", 173.54, 0.44}, {"or", 174.14, 0.20}, {"pound", 174.34, 0.41},
                   {"to", 174.75, 0.15}, {"exit", 174.90, 0.49}},
                  6, "Press seven to delete this message.", kLate},
        // "…is to be ill disposed. Had he married a more amiable woman…", misheard, from
        // where the sentence before it went out.
        MissedEnd{"ADemonstrativeStandingForItsNoun",
                  {{"is", 13.20, 0.26}, {"to", 13.46, 0.11}, {"be", 13.57, 0.23},
                   {"oldest", 13.80, 0.38}, {"those", 14.18, 0.42}, {"had", 14.79, 0.16}, {"he", 14.95, 0.10},
                   {"married", 15.05, 0.44}, {"a", 15.49, 0.05}, {"more", 15.54, 0.39}, {"amiable", 15.93, 0.59},
                   {"woman", 16.52, 0.48}, {"he", 17.00, 0.21}, {"might", 17.21, 0.28}, {"have", 17.49, 0.21},
                   {"been", 17.70, 0.17}, {"made", 17.87, 0.34}, {"still", 18.21, 0.38}, {"more", 18.59, 0.17}},
                  5, "Is to be oldest those?", kLate},
        MissedEnd{"AnEndMisheardAsAPreposition", kMisheardPreposition, 5, "Or any two eggs in.", kLastChance},
        // "…to quit voicemail press pound. Please enter your new password…",
        // its end misheard as an auxiliary waiting for its verb.
        MissedEnd{"AnEndMisheardAsAnAuxiliary",
                  {{"too", 197.79, 0.18}, {"quick", 197.97, 0.34}, {"voicemail", 198.31, 0.76}, {"press", 199.07, 0.38},
                   {"can", 199.45, 0.53}, {"please", 200.38, 0.35}, {"add", 200.73, 0.14}, {"to", 200.87, 0.08},
                   {"your", 200.95, 0.20}, {"new", 201.15, 0.34}, {"password", 201.49, 0.70}, {"followed", 202.19, 0.47},
                   {"by", 202.66, 0.14}, {"the", 202.80, 0.09}, {"pound", 202.89, 0.42}, {"key", 203.31, 0.40},
                   {"press", 203.83, 0.30}, {"six", 204.13, 0.57}},
                  5, "Too quick voicemail press can.", kLastChance}),
    [](const testing::TestParamInfo<MissedEnd>& info) { return std::string(info.param.name); });

TEST(ProgressiveFinalizerTest, AnEndAtItsLastChanceLeavesTheUtteranceItsRunOnLimit)
{
    // The last chance ends "Or any two eggs in." without asking the engine
    // for a gap; the sentence after it runs on past "to" with no end, and
    // the engine is still asked to end its utterance once that has run on
    // for the run-on limit from its first word, not from the cut.
    std::vector<SpeechWordTiming> words;
    for (SpeechWordTiming w : kMisheardPreposition) {
        w.startSeconds -= kMisheardPreposition.front().startSeconds - 0.5;
        words.push_back(w);
    }
    ProgressiveFinalizer finalizer;
    int askedTimes = 0;
    double now = 0;
    double firstAsked = -1;
    const std::vector<SpeechEngineResult> out =
        playWithGaps(finalizer, words, [](SpeechWordTiming w) { return w; }, &askedTimes, [&] {
            now += 0.1;
            if (askedTimes > 0 && firstAsked < 0)
                firstAsked = now;
        });
    ASSERT_FALSE(out.empty());
    const auto first = std::find_if(out.begin(), out.end(), [](const auto& r) { return r.isFinal; });
    ASSERT_NE(first, out.end());
    EXPECT_EQ(first->text.toStdString(), std::string("Or any two eggs in."));
    ASSERT_GT(firstAsked, 0);
    EXPECT_LE(firstAsked - words.front().startSeconds, ProgressiveFinalizer::Config{}.runOnSeconds + 0.2);
}

TEST(ProgressiveFinalizerTest, ShortUtterancesPassWholeAndAPausedOneEndsOnItsLastRange)
{
    ProgressiveFinalizer finalizer;
    const auto words = timedWords(QStringLiteral("what is your greatest strength"));
    const Played played = play(finalizer, words, words);
    EXPECT_EQ(played.finals(), 1);
    EXPECT_EQ(played.finalText().toStdString(), std::string("What is your greatest strength?"));

    // Everything already final when the utterance ends, a live tail shown:
    // the final result carries no new words and closes the tail.
    ProgressiveFinalizer second;
    const auto two = timedWords(QStringLiteral("the meeting starts at nine in the morning today we"), {{8, 0.3}});
    std::vector<SpeechEngineResult> out;
    for (double now = 0.1; now < 4.5; now += 0.1) {
        std::vector<SpeechWordTiming> heard;
        for (const auto& w : two)
            if (w.startSeconds + 0.1 <= now)
                heard.push_back(w);
        second.process({hypothesis(heard, false)}, now, out);
    }
    // The engine drops the live words from its final hypothesis.
    second.process({hypothesis(std::vector<SpeechWordTiming>(two.begin(), two.begin() + 8), true)}, 5.0, out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back().isFinal);
    EXPECT_TRUE(out.back().text.isEmpty());

    // The adapters close it: the ranged one with its last range again, the
    // cumulative one with its committed text.
    for (auto style : {TranscriptAdapter::Style::ranged, TranscriptAdapter::Style::cumulative}) {
        TranscriptAdapter adapter(style, 0);
        std::optional<SpeechTranscriptUpdate> last;
        for (const auto& r : out)
            if (auto adapted = adapter.adapt(r))
                last = adapted->update;
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->isFinal);
        EXPECT_EQ(last->text.toStdString(), "The meeting starts at nine in the morning.");
    }
}

// With an engine that ends its utterance at the next gap between words when
// asked, each closed sentence is delivered from the engine's final, rescored
// words: the words the live hypothesis had wrong are right in the committed
// text, none is lost or doubled, and the words after the sentence's end carry
// into the next utterance as the start of the next sentence.
TEST(ProgressiveFinalizerTest, SentencesComeFromTheEnginesFinalWordsOfUtterancesEndedAtGaps)
{
    // Short breaths after a "the" early in each sentence are the gaps.
    const auto words = timedWords(kTalk, {{1, 0.15}, {8, 0.3}, {13, 0.15}, {17, 0.3}, {20, 0.15}, {25, 0.3}, {26, 0.15}});
    // The live hypothesis mishears "city"; the final one hears it right.
    const auto live = [](SpeechWordTiming w) {
        if (w.word == QLatin1String("city"))
            w.word = QStringLiteral("sitting");
        return w;
    };
    ProgressiveFinalizer finalizer;
    int askedTimes = 0;
    const std::vector<SpeechEngineResult> out = playWithGaps(finalizer, words, live, &askedTimes);
    const double end = words.back().startSeconds + words.back().durationSeconds;

    QStringList committed;
    int early = 0;
    for (const auto& r : out) {
        if (r.isFinal && !r.text.isEmpty()) {
            committed.append(r.text);
            early += !r.words.empty() && r.words.back().startSeconds + r.words.back().durationSeconds < end;
            EXPECT_TRUE(r.text.endsWith(QLatin1Char('.')) || r.text.endsWith(QLatin1Char('?'))) << r.text.toStdString();
        }
        if (!r.isFinal && !r.text.isEmpty()) {
            EXPECT_TRUE(r.sentenceEndGuessed) << "a live mark is the stage's guess";
        }
    }
    EXPECT_EQ(committed.join(QLatin1Char(' ')).toStdString(),
              std::string("The meeting starts at nine in the morning. Today we look at the history of the city. "
                             "What did the traders sell in the market? The results were better than we expected."));
    EXPECT_EQ(early, 3) << "each sentence the talk goes on after is final before the talk ends";
    EXPECT_GE(askedTimes, 3);
}

// A speaker who never seems to end a sentence (breaths only before "and"):
// for as long as the talk lasts, the finaliser holds no more of the open
// sentence than a few seconds' words (it held every word cut open since the
// talk began), and every word is committed once, in order.
TEST(ProgressiveFinalizerTest, ARunOnTalkOfTenMinutesHoldsOnlyAFewSecondsOfItsOpenSentence)
{
    QStringList phrases;
    std::map<int, double> breaths;
    for (int i = 0; i < 270; ++i) {
        breaths[i * 7] = 0.15;
        phrases.append(QStringLiteral("and we walked along the old river"));
    }
    const auto words = timedWords(phrases.join(QLatin1Char(' ')), breaths);
    ASSERT_GT(words.back().startSeconds, 600);
    ProgressiveFinalizer finalizer;
    int askedTimes = 0;
    qsizetype mostHeld = 0;
    const std::vector<SpeechEngineResult> out = playWithGaps(
        finalizer, words, [](SpeechWordTiming w) { return w; }, &askedTimes,
        [&] { mostHeld = std::max(mostHeld, finalizer.heldWords()); });
    EXPECT_GT(askedTimes, 20);
    EXPECT_LE(mostHeld, 60) << "about twelve seconds of words";
    QStringList committed;
    for (const auto& r : out)
        if (r.isFinal && !r.text.isEmpty())
            committed.append(r.text);
    QString said = phrases.join(QLatin1Char(' ')) + QLatin1Char('.');
    said[0] = QLatin1Char('A');
    EXPECT_EQ(committed.join(QLatin1Char(' ')), said);
}

// An engine that had to cut an utterance where no gap came cuts it behind,
// at an earlier pause, and hears the words after it again in the next
// utterance. Words the finaliser already took final from the live words are
// then in that next utterance too: they are committed once, not again.
TEST(ProgressiveFinalizerTest, WordsHeardAgainAfterACutBehindAreNotCommittedTwice)
{
    const auto words = timedWords(kTalk, {{8, 0.3}, {17, 0.3}});
    const auto span = [&](size_t from, size_t to) {
        return std::vector<SpeechWordTiming>(words.begin() + long(from), words.begin() + long(to));
    };
    ProgressiveFinalizer finalizer;
    finalizer.setGapRequest([] {});
    std::vector<SpeechEngineResult> out;
    // Live: the first sentence closes, then waits for a gap that never comes
    // and goes out final from the live words.
    const double cutAt = words[16].startSeconds;
    for (double now = 0.1; now < cutAt; now += 0.1) {
        std::vector<SpeechWordTiming> heard;
        for (const auto& w : words)
            if (w.startSeconds + 0.1 <= now)
                heard.push_back(w);
        finalizer.process(heard.empty() ? std::vector<SpeechEngineResult>{} : std::vector{hypothesis(heard, false)},
                          now, out);
    }
    const auto committed = [&] {
        QStringList parts;
        for (const auto& r : out)
            if (r.isFinal && !r.text.isEmpty())
                parts.append(r.text);
        return parts.join(QLatin1Char(' ')).toStdString();
    };
    ASSERT_EQ(committed(), "The meeting starts at nine in the morning.");
    // The engine's cut lands after "nine", behind what went out; the next
    // utterance hears "in the morning" again with the next sentence.
    SpeechEngineResult cut = hypothesis(span(0, 5), true);
    cut.endedAtGap = true;
    finalizer.process({cut}, cutAt, out);
    finalizer.process({hypothesis(span(5, 16), false)}, cutAt + 0.1, out);
    finalizer.process({hypothesis(span(5, 17), true)}, words[16].startSeconds + 0.8, out);
    EXPECT_EQ(committed(), "The meeting starts at nine in the morning. Today we look at the history of the city.");
}

// Words carried over from an utterance the engine ended at a gap, then a
// pause and the next utterance's first word: an end between them is final at
// once where the language model expects a sentence to start there, and waits
// like any other where it says the sentence goes on ("…at nine" + "in"),
// for the words after to judge; nothing is lost or doubled either way.
TEST(ProgressiveFinalizerTest, ACarriedSentenceWaitsWhereTheLanguageModelSaysItGoesOn)
{
    struct Case {
        const char* name;
        double odds; // of a sentence starting at "in"
        bool finalAtOnce;
    };
    for (const Case& c : {Case{"a sentence starts", 0.8, true}, Case{"it goes on", -1.1, false}}) {
        SCOPED_TRACE(c.name);
        auto words = timedWords(QStringLiteral("the meeting starts at nine in the morning"), {{5, 0.3}});
        words[5].sentenceStartOdds = c.odds;
        const auto span = [&](size_t from, size_t to) {
            return std::vector<SpeechWordTiming>(words.begin() + long(from), words.begin() + long(to));
        };
        ProgressiveFinalizer finalizer;
        finalizer.setGapRequest([] {});
        std::vector<SpeechEngineResult> out;
        SpeechEngineResult atGap = hypothesis(span(0, 5), true);
        atGap.endedAtGap = true;
        finalizer.process({atGap}, words[4].startSeconds + 0.42, out);
        finalizer.process({hypothesis(span(5, 6), false)}, words[5].startSeconds + 0.1, out);
        const bool finalNow =
            std::any_of(out.begin(), out.end(), [](const auto& r) { return r.isFinal && !r.text.isEmpty(); });
        EXPECT_EQ(finalNow, c.finalAtOnce);
        finalizer.process({hypothesis(span(5, 7), false)}, words[6].startSeconds + 0.1, out);
        finalizer.process({hypothesis(span(5, 8), true)}, words[7].startSeconds + 0.8, out);
        QStringList committed;
        for (const auto& r : out)
            if (r.isFinal && !r.text.isEmpty())
                committed.append(r.text);
        EXPECT_EQ(committed.join(QLatin1Char(' ')).toLower().remove(QLatin1Char('.')).toStdString(),
                  "the meeting starts at nine in the morning");
    }
}
