#pragma once

#include "speech/SpeechEngine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// The talks the speech benchmarks play, and how what was committed of one is
// scored against what was said and against the bare engine's own text.
// Human voices: Allison Smith's prompts (asterisk-core-sounds-en-g722, 16 kHz
// G.722, CC BY-SA 3.0; the 8 kHz WAV recordings where those are missing, or
// with QUILLORBIT_BENCH_NARROWBAND set)
// joined into talks with short pauses, odd prompts to tune on and even ones
// held out, and a LibriVox reading (pocketsphinx-testdata, public domain).
// Synthetic: Festival's and flite's voices pausing briefly between sentences.
namespace Talks {

constexpr int kRate = 16000;

struct Talk {
    QString name;
    QStringList sentences;        // with their marks
    std::vector<int16_t> samples; // 16 kHz mono, silence before and after
    // For each sentence, the pause after it (start, end in seconds) where a
    // recording ends there; else none.
    std::vector<std::pair<double, double>> pauses;
};

// What fills the pauses between a talk's sentences, and lies under it.
struct Room {
    // Real room noise between the sentences and around the talk: the
    // LibriVox recordings' own lead-ins and tails, as loud against the
    // voice as it is there; else digital silence.
    bool noisy = false;
    // Steady noise under the whole talk, this many dB below the speech (0: none).
    double steadyDb = 0;
    QString label() const;
};

// Held out: talks of about half a minute, a minute and a quarter and over
// four minutes, and the reading; to tune on: talks of other prompts.
std::vector<Talk> human(bool tuning, const Room& room = {});
// The reading joined `times` times over, in `room`: a talk as long as wanted
// whose pauses hold that room.
Talk reading(int times, const Room& room);
// Allison's prompts one by one, 16 kHz mono, their own silence cut off:
// the held-out ones, or with `tuning` those to tune on.
struct Prompt {
    QString text;
    std::vector<int16_t> samples;
};
std::vector<Prompt> humanPrompts(bool tuning);

// Four short talks, as a lecturer or an interviewer might say them.
QStringList syntheticTexts();
// Synthetic voices pausing briefly between sentences, a talk per text: the
// first and third to tune on, the second and fourth held out. Festival's
// HTS voice in both; besides it, the voices the sentence stage was tuned on
// (Festival's kal_diphone, flite's awb) to tune on, and others held out
// (Festival's ked_diphone, flite's rms, slt and kal16).
std::vector<Talk> synthetic(bool tuning);

// Runs job(0) … job(count - 1) on `threads` threads, each index once.
void inParallel(size_t count, int threads, const std::function<void(size_t)>& job);

// Lower-case words without marks.
QStringList words(const QString& text);

struct Score {
    int referenceWords = 0;
    int rawErrors = 0;       // the bare engine's final text against what was said
    int committedErrors = 0; // the committed text against what was said
    // Sentence marks in the committed text against where the sentences end.
    int truePositive = 0, falsePositive = 0, falseNegative = 0;
    int sentences = 0;
    int split = 0; // sentences whose words lie in more than one row
    // For each sentence: the committed piece that first holds its last word
    // (-1 when none does), the same among the bare engine's finals, and
    // where its last word ends in the audio by the bare engine's timings
    // (-1 when the engine did not hear it).
    std::vector<int> deliveredBy;
    // For each sentence: whether the committed text marks its end (a mark on
    // the last word that stands for it).
    std::vector<bool> endMarked;
    std::vector<int> rawDeliveredBy;
    std::vector<double> endSeconds;
};

// `committed`: the committed pieces in order, `rowOf` the row each lies in;
// `rawFinals` and `rawWords` the bare engine's final results on the same audio.
Score score(const Talk& talk, const QStringList& committed, const std::vector<int>& rowOf,
            const QStringList& rawFinals, const std::vector<SpeechWordTiming>& rawWords);

} // namespace Talks
