#pragma once

#include <QString>

#include <vector>

// One word of a text as the lexical tagger classifies it.
struct LexicalWord {
    QString text;
    bool isVerb = false;
    friend bool operator==(const LexicalWord&, const LexicalWord&) = default;
};

// Word classes for the question heuristics. Main thread, synchronous: the
// words of `text` in order, punctuation left out; a language the tagger has
// no data for yields words without verbs (or none).
class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    virtual std::vector<LexicalWord> tagWords(const QString& text) = 0;
};
