#pragma once

#include "speech/SpeechEngine.h"

#include <QStringList>

#include <map>
#include <vector>

// Words spoken one after another as an engine times them: each 0.3 s long,
// 0.02 s apart, with `pauses[i]` seconds of silence before word i instead.
inline std::vector<SpeechWordTiming> timedWords(const QString& text, std::map<int, double> pauses = {},
                                                double from = 0.5)
{
    std::vector<SpeechWordTiming> words;
    double at = from;
    int i = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        at += pauses.count(i) ? pauses[i] : 0.02;
        words.push_back({word, at, 0.3});
        at += 0.3;
        ++i;
    }
    return words;
}
