#pragma once

#include "speech/SpeechEngine.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

// A pocketsphinx model of one locale, relative to the model folder.
struct PocketSphinxModelEntry {
    QString localeIdentifier; // "en-US"
    QStringList languages;    // base languages it serves ("en")
    QString packageName;      // "pocketsphinx-en-us"
    QString acousticModel;    // "en-us/en-us"
    QString languageModel;    // "en-us/en-us.lm.bin"
    QString dictionary;       // "en-us/cmudict-en-us.dict"
};

// The models this build knows, and where Debian puts them.
struct PocketSphinxCatalog {
    QString modelRoot = QStringLiteral("/usr/share/pocketsphinx/model");
    // Where dpkg keeps "<package>.md5sums", the checksums the model's files
    // are verified against before pocketsphinx is let near them.
    QString dpkgInfoDirectory = QStringLiteral("/var/lib/dpkg/info");
    std::vector<PocketSphinxModelEntry> entries;

    static PocketSphinxCatalog debian();
};

class PocketSphinxModelVerifier;
struct ngram_model_s;

// A damaged model must never reach ps_init: pocketsphinx ends the whole
// process (exit()) on a file it cannot parse. So lookup() verifies the
// files (against the package's checksums where dpkg recorded them, else
// that each required file is there and not empty) and reports a model that
// fails as not installed, naming the file.
class PocketSphinxProvider final : public SpeechEngineProvider {
public:
    explicit PocketSphinxProvider(PocketSphinxCatalog catalog = PocketSphinxCatalog::debian());

    QString engineName() const override { return QStringLiteral("pocketsphinx"); }
    bool isPresent() const override;
    bool deliversTimedSegments() const override { return true; }
    SpeechModelLookup lookup(const QString& localeIdentifier) const override;
    std::unique_ptr<SpeechEngine> create(const SpeechModelLookup& model) override;

private:
    PocketSphinxCatalog m_catalog;
    std::shared_ptr<PocketSphinxModelVerifier> m_verifier;
};

// Continuous recognition with pocketsphinx: one utterance after another, cut
// by its voice-activity detection. Partial hypotheses come from ps_get_hyp,
// word timings from the segment iterator. Built into the speech engine module
// (SpeechModules.h); PocketSphinxProvider::create makes one.
class PocketSphinxEngine final : public SpeechEngine {
public:
    // Takes a model that passed its checks. Throws SpeechEngineError when it
    // does not load.
    explicit PocketSphinxEngine(const SpeechModelLookup& model);
    ~PocketSphinxEngine() override;

    std::optional<AudioFormat> bestFormat(const AudioFormat& input) const override;
    void acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results) override;
    void finish(std::vector<SpeechEngineResult>& results) override;
    void endUtteranceAtNextGap() override;
    void decodeCheaply(bool cheaply) override;
    double audioSeconds() const override { return double(m_samplesFed) / 16000.0; }

    // A word as the dictionary spells it, as the transcript shows it.
    static QString spokenWord(QString word)
    {
        // "read(2)" is the second pronunciation of "read".
        const qsizetype paren = word.indexOf(QLatin1Char('('));
        if (paren > 0 && word.endsWith(QLatin1Char(')')))
            word.truncate(paren);
        // The dictionary spells letters and abbreviations with their dots
        // ("x.", "dr.", "a.m."): pocketsphinx does not punctuate, and a final
        // dot would read as a sentence end it never meant.
        if (word.size() > 1 && word.endsWith(QLatin1Char('.')))
            word.chop(1);
        return word;
    }

private:
    void feed(const int16_t* samples, size_t count, std::vector<SpeechEngineResult>& results);
    // Ends the open utterance. A `forced` end (no gap came in time) keeps its
    // words up to their longest pause and hears the rest again; given
    // `againFrom` (seconds), it keeps none and hears all after that again.
    void endUtterance(std::vector<SpeechEngineResult>& results, bool atGap = false, bool forced = false,
                      double againFrom = -1);
    void hearAgain();
    // The first sample of the recent audio still held, which alone can be heard again.
    int64_t oldestHeldSample() const { return m_samplesFed - int64_t(m_recent.size()); }
    // Where a forced end of the open utterance would cut its `timed` words; -1: nowhere behind.
    double cutBehind(const std::vector<SpeechWordTiming>& timed) const;
    // Between utterances: the search asked for (decodeCheaply) becomes the decoder's.
    void chooseSearch();
    // Asked for the cheap search while behind: it takes over now, not at the open utterance's end.
    bool switchSearchNow(std::vector<SpeechEngineResult>& results);
    // Follows the loudness of each 10 ms frame: the speech, the room, how
    // long the audio has now been quiet.
    void followLoudness(const int16_t* samples, size_t count);
    // The speaker has been silent long enough to have stopped.
    bool stopped() const;
    std::vector<SpeechWordTiming> words() const;
    QString hypothesis() const;
    // SpeechWordTiming::sentenceStartOdds of `word` after the two words `before` (either may be empty).
    double sentenceStartOdds(const std::pair<QString, QString>& before, const QString& word) const;

    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
    ngram_model_s* m_languageModel = nullptr; // the searches' one model, the decoder's own
    float m_languageWeight = 1;
    int32_t m_insertionPenalty = 0; // in the decoder's log base
    // The last two words of the last utterance given as text: where the next one's first word stands.
    std::pair<QString, QString> m_wordsBefore;
    // Two searches over the one model: the full one rescores each utterance
    // with a second pass at its end, the cheap one (asked for while the
    // decoder is behind) keeps the first pass's words. Switched between utterances.
    QByteArray m_fullSearch;
    QByteArray m_cheapSearch;
    bool m_cheapWanted = false;
    bool m_cheap = false;
    bool m_cheapNow = false; // asked for while behind; switched at the next audio
    // An utterance with speech has ended: the decoder's normalisation has
    // followed the speaker. Before that the cheap search loses whole phrases
    // ("the meeting starts at nine in the morning" came out "what i"), and
    // an utterance without speech leaves the model's normalisation as it was.
    bool m_adapted = false;
    std::vector<int16_t> m_scratch;
    int64_t m_samplesFed = 0;
    int64_t m_lastPartialSample = 0;
    bool m_inUtterance = false; // speech seen since the utterance started
    int64_t m_utteranceStart = 0; // where the decoder's utterance started
    int64_t m_speechStart = 0;    // where its speech began
    int64_t m_heardFrom = 0;      // the first sample the decoder was given for it
    // It began with audio heard again: the decoder's own detection starts
    // afresh with it, and its silence until then says nothing of a stop.
    bool m_detectionPending = false;
    QString m_lastPartial;
    int m_frameRate = 100;
    bool m_gapRequested = false;
    bool m_endedAtGap = false; // the last utterance ended at a gap; none began since
    std::vector<int16_t> m_recent;     // the last seconds of audio
    std::vector<int16_t> m_againAudio; // to decode again before what comes next
    double m_replayedSeconds = 0;   // audio given to the decoder twice
    // Loudness: a slowly falling peak of the speech, a slowly rising floor of
    // the noise, and how many frames in a row have stayed near the floor.
    double m_speechLevel = 0;
    double m_noiseLevel = 0;
    int m_quietFrames = 0;
    std::deque<std::pair<double, double>> m_pauses; // quiet runs of the last seconds: start, end
    // The room's own level: the mean of the last few frames, and the
    // quietest such stretch lately (frame number, energy) as a sliding minimum.
    std::deque<double> m_stretch;
    std::deque<std::pair<int64_t, double>> m_quietest;
    int64_t m_frames = 0;
    bool m_roomDecides = false; // the room's noise is so loud that only its own level finds a gap
    std::deque<bool> m_loudness; // of the last frames, whether each was above the quiet level
    int m_loudFrames = 0;
    // Since the utterance began: its frames of the last half second loud and
    // far over the room, and whether they ever came as densely as speech
    // does. A room's noise after the speaker stopped never does, so it is
    // not taken for words.
    std::deque<int64_t> m_loudSinceStart;
    bool m_heardSpeech = false;
    int64_t m_detectedAtFrame = 0; // where the detection found speech in it
    // The words of utterances ended at a gap before they heard speech: a
    // sentence's faint last words, or a bump of the room between sentences.
    // They are given once the speaker goes on, and dropped at a stop.
    std::optional<SpeechEngineResult> m_unheard;
    int64_t m_unheardAtFrame = 0;
    bool m_boundUtterances = false; // asked for gaps: every utterance ends within a few seconds
    size_t m_frameFill = 0;
    double m_frameEnergy = 0;
};
