#include "speech/ForcedCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

// A cut that cannot wait for a gap (at the bound of 7.3 s of speech) keeps
// the words up to the longest pause between them after their first 2 s, by
// the decoder's own timing or the quiet runs the engine heard there, and
// leaves the rest to be heard again with what follows; where the speaker is
// in a pause as long, it cuts there. The words, timings and quiet runs are
// pocketsphinx's and the engine's own at such cuts in the LibriVox reading in
// its room (the reading four times over, as the committed-text bench plays it).
TEST(ForcedCutTest, CutsAtTheLongestPauseBetweenTheWordsSinceTheLookBack)
{
    using Words = std::vector<SpeechWordTiming>;
    using Runs = std::vector<std::pair<double, double>>;
    const Words sentenceAcross{
        {"he", 20.59, 0.12}, {"might", 20.71, 0.26}, {"even", 20.97, 0.28}, {"have", 21.25, 0.15},
        {"been", 21.40, 0.26}, {"made", 21.66, 0.37}, {"a", 22.03, 0.15}, {"real", 22.18, 0.19},
        {"blow", 22.37, 0.22}, {"themselves", 22.59, 0.69}, {"and", 23.54, 0.15}, {"mr", 23.69, 0.26},
        {"john", 23.95, 0.35}, {"guess", 24.30, 0.35}, {"what", 24.65, 0.23}, {"had", 24.88, 0.25},
        {"been", 25.13, 0.31}, {"at", 25.44, 0.14}, {"leisure", 25.58, 0.45}, {"to", 26.03, 0.18},
        {"consider", 26.21, 0.55}, {"how", 26.76, 0.51}, {"much", 27.35, 0.30}};
    const Runs sentenceAcrossQuiet{{23.42, 23.47}, {25.52, 25.55}, {26.04, 26.08}, {27.47, 27.52}};
    const Words intoTheNext{
        {"cold", 56.99, 0.38}, {"hearted", 57.37, 0.49}, {"and", 57.86, 0.16}, {"rather", 58.02, 0.39},
        {"selfish", 58.41, 0.81}, {"is", 59.26, 0.25}, {"to", 59.51, 0.10}, {"be", 59.61, 0.24},
        {"oldest", 59.85, 0.38}, {"those", 60.23, 0.41}, {"heady", 60.83, 0.27}, {"married", 61.10, 0.45},
        {"or", 61.55, 0.04}, {"more", 61.59, 0.38}, {"amiable", 61.97, 0.60}, {"woman", 62.57, 0.48},
        {"he", 63.05, 0.21}, {"might", 63.26, 0.28}, {"have", 63.54, 0.21}, {"been", 63.75, 0.17},
        {"made", 63.92, 0.35}};
    const Runs intoTheNextQuiet{{58.78, 58.84}, {59.24, 59.32}, {59.50, 59.56}, {60.21, 60.24}, {62.03, 62.07}};
    const Words shortStopAtTheEnd{
        {"but", 69.60, 0.14}, {"mr", 69.74, 0.28}, {"john", 70.02, 0.35}, {"guess", 70.37, 0.35},
        {"would", 70.72, 0.26}, {"have", 70.98, 0.21}, {"been", 71.19, 0.32}, {"at", 71.51, 0.14},
        {"leisure", 71.65, 0.46}, {"to", 72.11, 0.17}, {"consider", 72.28, 0.55}, {"how", 72.83, 0.51},
        {"much", 73.42, 0.30}, {"there", 73.72, 0.20}, {"might", 73.92, 0.24}, {"be", 74.16, 0.17},
        {"prickly", 74.33, 0.52}, {"in", 74.85, 0.10}, {"his", 74.95, 0.18}, {"power", 75.13, 0.30},
        {"to", 75.43, 0.10}, {"do", 75.53, 0.25}};
    const Runs shortStopQuiet{{69.48, 69.58}, {69.89, 69.92}, {75.12, 75.15}, {75.76, 75.81}};
    const Words heardAsPauses{
        {"adults", 31.06, 0.55}, {"those", 31.61, 0.38}, {"young", 31.99, 0.27}, {"man", 32.26, 0.45},
        {"molested", 32.89, 0.45}, {"me", 33.34, 0.14}, {"rather", 33.48, 0.40}, {"cold", 33.97, 0.39},
        {"hearted", 34.36, 0.48}, {"and", 34.84, 0.16}, {"rather", 35.00, 0.39}, {"selfish", 35.39, 0.82},
        {"is", 36.25, 0.24}, {"to", 36.49, 0.11}, {"the", 36.60, 0.23}, {"oldest", 36.83, 0.38},
        {"those", 37.21, 0.42}};
    struct Case {
        const char* name;
        Words words;
        Runs quiet;
        double now, quietNow, speechFrom;
        const char* lastKept; // nullptr: cut now, every word kept
    };
    const std::vector<Case> cases{
        // Mid-word: the sentence's end (0.26 s between the words), not the last short stop.
        {"the sentence end behind", sentenceAcross, sentenceAcrossQuiet, 27.68, 0.0, 20.37, "themselves"},
        // 0.08 s of quiet between "selfish" and "is" counts, but the decoder's 0.19 s after "those" is longer.
        {"into the next sentence", intoTheNext, intoTheNextQuiet, 64.32, 0.0, 57.01, "those"},
        // Just past the stop inside "to do | for them" (0.05 s): the longer pause behind.
        {"after a short stop", shortStopAtTheEnd, shortStopQuiet, 75.83, 0.0, 69.43, "how"},
        // Quiet heard where the decoder left no gap (a run made up for the case,
        // 0.10 s over "to | consider"): longer than the 0.08 s after "how".
        {"quiet the decoder left out", shortStopAtTheEnd, {{72.30, 72.40}}, 75.83, 0.0, 69.43, "to"},
        // A pause as long as any since the look-back (0.09 s): cut where the speaker is.
        {"in a pause as long", heardAsPauses, {}, 37.66, 0.09, 31.03, nullptr},
        // Mid-word instead: "man | molested" (0.18 s) lies in the first 2 s, too
        // little to leave before it, so the longest after them (0.09 s).
        {"the first 2 s left out", heardAsPauses, {}, 37.66, 0.0, 31.03, "rather"},
        {"one word", Words{{"four", 10.0, 0.4}}, {}, 17.3, 0.0, 10.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double cut = forcedCutAt(c.words, c.quiet, c.now, c.quietNow, c.speechFrom + 2.0);
        if (!c.lastKept) {
            EXPECT_LT(cut, 0);
            continue;
        }
        ASSERT_GE(cut, 0);
        const auto next = std::find_if(c.words.begin(), c.words.end(), [cut](const auto& w) { return w.startSeconds >= cut; });
        ASSERT_NE(next, c.words.begin());
        ASSERT_NE(next, c.words.end());
        EXPECT_EQ(std::prev(next)->word.toStdString(), c.lastKept);
        // In the pause, not in a word.
        EXPECT_GE(cut, std::prev(next)->startSeconds + std::prev(next)->durationSeconds - 1e-9);
        EXPECT_LE(cut, next->startSeconds);
    }
}
