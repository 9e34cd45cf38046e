#pragma once

#include <QString>

#include <vector>

// One language a recogniser considers for a text.
struct LanguageHypothesis {
    // A language tag such as "en", "zh" or "zh-Hant".
    QString language;
    double probability = 0;
    friend bool operator==(const LanguageHypothesis&, const LanguageHypothesis&) = default;
};

// Which language a text is written in. Main thread, synchronous: at most
// `maximum` hypotheses, most likely first; none while the recogniser has no
// model (not loaded yet, or missing).
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    virtual std::vector<LanguageHypothesis> languageHypotheses(const QString& text, int maximum) = 0;
};
