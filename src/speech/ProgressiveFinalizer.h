#pragma once

#include "speech/SentenceStage.h"

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Between the engine and the transcript: punctuates its results (the
// sentence stage) and, while a long utterance is still being spoken, hands
// its opening sentences on as final once they have stopped changing, so
// stable text grows while the speaker goes on. The live tail stays partial.
// Each word of the engine's utterance is delivered final exactly once: later
// results of the utterance (its final one too) only carry what follows the
// words already finalised, matched by the words themselves or, where the
// engine revised them, by their times. The text is the engine's own; only
// marks and capitals are added.
//
// Times are the engine's audio time, so a result is judged by the speech it
// covers, however late the decoder runs. Used on the decoder thread only.
class ProgressiveFinalizer {
public:
    struct Config {
        // Audio a closed sentence must stay as it is before it is final.
        double stableSeconds = 0.5;
        // A live stretch longer than this finalises its closed sentences at once.
        double longLiveSeconds = 8.0;
        // One this long without a sentence end finalises its older words
        // (those before the last `runOnKeepSeconds`), up to where they read
        // best cut; the sentence goes on open.
        double runOnSeconds = 6.0;
        double runOnKeepSeconds = 1.5;
        // With an engine that ends utterances at gaps (setGapRequest), a
        // closed sentence waits this long for the engine's rescored words
        // before its live words are taken instead.
        double gapWaitSeconds = 1.5;
        // ... and a run without a sentence end is cut open only this long.
        double gapRunOnSeconds = 12.0;
        // Held words that ended this long ago end their sentence at its
        // likeliest pause (SentenceStage::likeliestEnd), where it has one.
        double lateSeconds = 2.5;
        // ... and this long, at the pause that stands out most
        // (SentenceStage::lastChanceEnd) however its words read: a sentence
        // is final within 4 s of its last word, not with the next one.
        double lastChanceSeconds = 3.2;
        // A sentence ending where the words carried over from the engine's
        // last utterance end is final at once, unless the language model's
        // odds of a sentence starting at the next word
        // (SpeechWordTiming::sentenceStartOdds) are below this.
        double carriedEndOdds = -1.0;
    };

    ProgressiveFinalizer();
    ProgressiveFinalizer(SentenceStage stage, Config config);

    // The engine's results for the audio up to `audioSeconds`, punctuated
    // and cut, appended to `out`. A final result with no text and no words
    // means the utterance ended with nothing after its finalised ranges,
    // while the last result shown was a live tail.
    void process(const std::vector<SpeechEngineResult>& in, double audioSeconds, std::vector<SpeechEngineResult>& out);

    const SentenceStage::Pace& pace() const { return m_pace; }
    // Words of the open sentence held to judge what follows: those cut open
    // and those carried over from an utterance ended at a gap.
    qsizetype heldWords() const { return m_lead.size() + m_carry.tokens.size(); }

    // How to ask the engine to end its utterance at the next gap between
    // words (SpeechEngine::endUtteranceAtNextGap). Given one, a sentence the
    // stage closes is delivered from the engine's final, rescored words; the
    // words after it in that final carry over into the next utterance. Every
    // utterance then holds about one sentence, so nothing the engine does at
    // an utterance's end grows with the length of a talk.
    void setGapRequest(std::function<void()> request) { m_requestGap = std::move(request); }

private:
    struct Tail {
        QStringList tokens;
        // The timings of these words; or, when `timed` is false, whatever
        // timings the result had (handed on with the whole text only).
        std::vector<SpeechWordTiming> words;
        bool timed = false;
    };
    Tail tailOf(const SpeechEngineResult& result) const;
    Tail engineTailOf(const SpeechEngineResult& result) const;
    void acceptGapFinal(const SpeechEngineResult& result, std::vector<SpeechEngineResult>& out);
    void resetUtterance();
    void requestGap();
    void acceptPartial(const SpeechEngineResult& result, double now, std::vector<SpeechEngineResult>& out);
    void acceptFinal(const SpeechEngineResult& result, std::vector<SpeechEngineResult>& out);
    // Cuts the live tail of the last partial when it is due; whether it did.
    bool cutIfDue(double now, std::vector<SpeechEngineResult>& out);
    SpeechEngineResult piece(const Tail& tail, qsizetype from, qsizetype to, const std::vector<qsizetype>& ends,
                             const QStringList& lead, bool isFinal, bool guessed) const;

    SentenceStage m_stage;
    Config m_config;
    SentenceStage::Pace m_pace;

    // The utterance being spoken.
    QStringList m_finalised;     // its words delivered final, lower case
    double m_finalisedEnd = 0;   // where the last of them ends
    QStringList m_lead;          // a sentence left open by a run-on cut
    bool m_liveShown = false;    // a partial went out since the last final
    std::optional<SpeechEngineResult> m_lastPartial;
    // The live tail's closed sentences so far: each one's words up to its
    // end, and since when (audio time) they have read so.
    std::vector<std::pair<QString, double>> m_closedSince;
    // When the last partial is next worth judging again without a new one.
    double m_nextDue = std::numeric_limits<double>::infinity();

    std::function<void()> m_requestGap;
    bool m_gapRequested = false; // for the engine's current utterance
    // Where the live words began before a cut that asked for no gap: the
    // engine's utterance runs on from there.
    double m_runOnFrom = std::numeric_limits<double>::infinity();
    // The words after the last sentence end of an utterance the engine ended
    // at a gap: the start of the sentence still being spoken, final text.
    Tail m_carry;
    // Where the words taken final from live words end, when the engine ended
    // their utterance behind them: it hears them again in the next one.
    double m_finalUntil = 0;
};
