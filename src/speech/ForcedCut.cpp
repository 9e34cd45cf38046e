/*
 * Walks the gaps between neighbouring words, widens each by the quiet heard over it, and returns
 * the best cut only if it beats the current pause.
 */
#include "speech/ForcedCut.h"

#include <algorithm>

double forcedCutAt(const std::vector<SpeechWordTiming>& words, const std::vector<std::pair<double, double>>& quietRuns,
                   double now, double quietSeconds, double from)
{
    const auto end = [](const SpeechWordTiming& word) { return word.startSeconds + word.durationSeconds; };
    if (words.size() < 2)
        return -1;
    const double current = std::max(now - end(words.back()), quietSeconds);
    double longest = 0;
    double cut = -1;
    for (size_t i = 1; i < words.size(); ++i) {
        const double gapFrom = end(words[i - 1]);
        // Overlapping words give a gap of zero, never a negative one.
        const double gapTo = std::max(gapFrom, words[i].startSeconds);
        double pause = gapTo - gapFrom;
        double at = (gapFrom + gapTo) / 2;
        for (const auto& [quietFrom, quietTo] : quietRuns) {
            if (quietTo - quietFrom > pause && quietFrom <= gapTo + 0.02 && quietTo >= gapFrom - 0.02) {
                pause = quietTo - quietFrom;
                // The cut stays between the words: a gap from 2.0 to 2.1 under quiet from 1.9 to
                // 2.4 counts as 0.5, but its middle, 2.15, is pulled back to 2.1.
                at = std::clamp((quietFrom + quietTo) / 2, gapFrom, gapTo);
            }
        }
        if (at >= from && pause > 0 && pause >= longest) {
            longest = pause;
            cut = at;
        }
    }
    // Longer by a frame at least.
    return longest > current + 0.005 ? cut : -1;
}
