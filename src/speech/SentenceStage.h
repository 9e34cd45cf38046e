#pragma once

#include "speech/SpeechEngine.h"

#include <QString>
#include <QStringList>

// Gives an engine that never punctuates the sentences the rest of the app
// reads: a sentence ends at the end of every final utterance and at each pause
// inside it (from the word timings), "?" when it reads as a question, else
// "."; sentence starts and a lone "i" are capitalised. In a partial result
// only the sentences a pause has closed get their mark; the live tail stays
// open. Text the engine did punctuate, and text that is not written in words
// separated by spaces (Chinese), passes unchanged. Pure; any thread.
class SentenceStage {
public:
    // Chosen on Festival's voice through pocketsphinx: gaps inside sentences
    // and at commas measured 0.00 to 0.19 s, the 0.4 s pauses between
    // sentences 0.31 to 0.42 s (see docs/benchmarks.md).
    static constexpr double defaultPauseSeconds = 0.25;

    explicit SentenceStage(double pauseSeconds = defaultPauseSeconds);

    SpeechEngineResult apply(const SpeechEngineResult& result) const;
    QString punctuated(const QString& text, const std::vector<SpeechWordTiming>& words, bool isFinal) const;

    // The words (lower case, no marks) open a question: a wh-word, an
    // auxiliary or modal before its subject, or a prompt such as "tell me about".
    static bool readsAsQuestion(const QStringList& words);

private:
    double m_pauseSeconds;
};
