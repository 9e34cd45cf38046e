#pragma once

#include <QString>

#include <functional>
#include <vector>

class QObject;

// One word of a text as the lexical tagger classifies it.
struct LexicalWord {
    QString text;
    bool isVerb = false;
    // The dictionary form of a noun, verb, adjective or adverb ("teach" for
    // "taught"); empty for other words and for words the tagger does not know.
    QString lemma;
    friend bool operator==(const LexicalWord&, const LexicalWord&) = default;
};

// Word classes for the question heuristics. Main thread, synchronous: the
// words of `text` in order, punctuation left out; a language the tagger has
// no data for yields words without verbs (or none).
class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    virtual std::vector<LexicalWord> tagWords(const QString& text) = 0;

    // A tagger that starts its data in the background answers without verbs
    // until then. Whether it is ready now:
    virtual bool isWarm() const { return true; }
    // Starts it now, in the background.
    virtual void warmUp() {}
    // Calls `callback` on `context`'s (main) thread once the start-up in
    // progress or begun now has ended, whatever its outcome; never when
    // `context` is gone by then.
    virtual void whenWarm(QObject* context, std::function<void()> callback)
    {
        (void)context;
        (void)callback;
    }
};
