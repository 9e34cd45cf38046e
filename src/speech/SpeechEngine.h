#pragma once

#include "speech/AudioFormat.h"
#include "speech/DescribedError.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// One recognised word with its place on the engine's audio time line
// (seconds since the first sample the engine was given).
struct SpeechWordTiming {
    QString word;
    double startSeconds = 0;
    double durationSeconds = 0;
    // How much likelier the engine's language model finds a sentence
    // starting at this word than the sentence before it going on through it
    // (log10 odds); 0 where the engine cannot tell.
    double sentenceStartOdds = 0;
};

// What an engine reports: the hypothesis of the current utterance while it is
// spoken (isFinal false, whenever the text changes), then its final text once
// the engine's voice-activity detection sees the utterance end.
struct SpeechEngineResult {
    QString text;
    bool isFinal = false;
    std::vector<SpeechWordTiming> words; // empty when the engine gives no timings
    // Its sentence ends were guessed from pauses (see SpeechTranscriptUpdate).
    bool sentenceEndGuessed = false;
    // A final result the engine ended at a gap between words on request
    // (endUtteranceAtNextGap), while the speaker went on.
    bool endedAtGap = false;
};

// A failure inside the engine (model load, decoding): a text for the user
// and the technical cause for the log.
class SpeechEngineError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// One loaded recognition engine for one locale. Blocking; used from one
// worker thread only. Non-copyable.
class SpeechEngine {
public:
    SpeechEngine() = default;
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;
    virtual ~SpeechEngine() = default;

    // The format the engine works best with for this input; none when any
    // 16 kHz mono format will do.
    virtual std::optional<AudioFormat> bestFormat(const AudioFormat& input) const = 0;
    // Takes 16 kHz mono audio (32-bit float or 16-bit integer) and appends
    // what it recognised to `results`. Throws SpeechEngineError.
    virtual void acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results) = 0;
    // Ends the stream: the open utterance, if any, becomes final.
    virtual void finish(std::vector<SpeechEngineResult>& results) = 0;
    // Ends the open utterance at the next quiet moment between words, as if
    // the speaker had stopped there: what was said so far comes as a final
    // result of its own (rescored as the engine rescores any utterance), and
    // the next words start a new one. Once asked, the engine keeps every
    // utterance within a few seconds, finding gaps in the room's own noise
    // and ending one that finds none. An engine that cannot does nothing.
    virtual void endUtteranceAtNextGap() {}
    // While set, the engine decodes for less of the processor's time, and
    // somewhat less accurately, as soon as it can (at once, ending the open
    // utterance early, or from its next one), so that a decoder that fell
    // behind the audio catches up. An engine that cannot does nothing.
    virtual void decodeCheaply(bool cheaply) { (void)cheaply; }
    // Seconds of audio given so far.
    virtual double audioSeconds() const = 0;
};

// The files of one locale's model, found without loading anything.
struct SpeechModelLookup {
    bool known = false;          // the engine has a model package for the locale
    bool installed = false;      // its files are on this machine and pass their check
    QString damagedFile;         // a file that is there but fails its check (relative to the model folder)
    QString resolvedLocale;      // the model's own locale ("en-US" for "en-GB")
    QString packageName;         // the Debian package that brings it
    QString acousticModelPath;
    QString languageModelPath;
    QString dictionaryPath;
};

// What the user reads about a model whose `damagedFile` is set.
QString damagedModelText(const SpeechModelLookup& model);

// Finds models and makes engines. Thread-safe: the capability audit asks it
// from worker threads.
class SpeechEngineProvider {
public:
    virtual ~SpeechEngineProvider() = default;
    // The engine's name as the user reads it ("pocketsphinx").
    virtual QString engineName() const = 0;
    // The engine library is there (its models may still be missing).
    virtual bool isPresent() const = 0;
    // The engine reports word timings, so the ranged back end can run.
    virtual bool deliversTimedSegments() const = 0;
    // Files only; never loads a model.
    virtual SpeechModelLookup lookup(const QString& localeIdentifier) const = 0;
    // Whether the cumulative back end can recognise the locale here.
    virtual bool canRecognizeOnDevice(const QString& localeIdentifier) const
    {
        return isPresent() && lookup(localeIdentifier).installed;
    }
    // Loads the model. Throws SpeechEngineError.
    virtual std::unique_ptr<SpeechEngine> create(const SpeechModelLookup& model) = 0;
};
