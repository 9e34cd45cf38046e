#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ApertiumPipeline;

// Word classes from Apertium's morphological analyser and tagger: the first
// stages of an installed translation mode (analyser, constraint grammar where
// the mode has one, tagger), run as one long-lived null-flush chain per
// language. English comes from eng-spa, French from fra-cat (else fr-es),
// Spanish from spa-eng. Thread-safe: warming up blocks, while a tagging call
// that finds the chains busy returns at once.
class ApertiumTagger {
public:
    struct Config {
        QStringList modeDirectories{QStringLiteral("/usr/share/apertium/modes")};
        // After a failed warm-up the language is not started again for this
        // long, doubled with every further failure up to the limit.
        std::chrono::milliseconds firstRetryDelay{std::chrono::seconds(2)};
        std::chrono::milliseconds longestRetryDelay{std::chrono::minutes(5)};
    };
    // One word of the tagged stream.
    struct Word {
        QString surface;
        QString lemma;
        QStringList tags; // of the first part of a compound unit
        bool isUnknown = false;
        bool isVerb() const;
        // A known noun, lexical verb, adjective or adverb: a word whose lemma
        // names it (a pronoun's is a class name, "prpers" for "you" and "they").
        bool hasOwnLemma() const;
        friend bool operator==(const Word&, const Word&) = default;
    };

    ApertiumTagger();
    explicit ApertiumTagger(Config config);
    ~ApertiumTagger();

    // Identifiers ("en", "fr", "es") whose data is installed, in that order.
    QStringList languages() const;
    // Starts the language's chain and waits for its first block; false at
    // once while backing off.
    bool warmUp(const QString& language, std::chrono::milliseconds timeout);
    bool isWarm(const QString& language) const;
    // Its last warm-up failed and the next is not due yet: a broken chain is
    // not restarted over and over.
    bool isBackingOff(const QString& language) const;
    // The words of `text`, punctuation left out. None when the language has
    // no data, its chain is not warm, is busy, or does not answer in time (a
    // late chain is stopped and is cold again).
    std::optional<std::vector<Word>> tag(const QString& language, const QString& text, std::chrono::milliseconds timeout);

    // The tagger's output stream (`^surface/lemma<tag>...$` units) as words.
    static std::vector<Word> parseTagged(const QString& stream);

private:
    struct Chain;
    // `read` of the language's chain, or false while it has none or is busy.
    bool readIdle(const QString& language, const std::function<bool(const Chain&)>& read) const;
    Config m_config;
    // By language; made once. Each chain has its own lock, so a language
    // warming up never holds up one that is warm.
    std::map<QString, std::unique_ptr<Chain>> m_chains;
};
