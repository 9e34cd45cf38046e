#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QLockFile;

// Test speech: sentences spoken by Festival's HTS voice, resampled with sox,
// cached under the build folder. Each file has silence before and after, so
// the recogniser's voice-activity detection closes the utterance.
namespace SpeechTestAudio {

// Held while one process makes the cached file `target`: others that want
// it wait for it instead of making it beside it. A holder that died leaves a
// lock the next one takes over.
std::unique_ptr<QLockFile> makingLock(const QString& target);
// A WAV file of `sentence` at `rate` Hz with `channels` channels, 16-bit.
QString sentenceWav(const QString& sentence, int rate = 16000, int channels = 1);
// A 16 kHz mono WAV file of the sentences one after another, each with its
// own silence cut off and `pauseSeconds` of silence between them, with
// silence before and after as above. `pauseMiddles`, when given, receives
// the middle of each pause in seconds from the start of the file.
QString passageWav(const QStringList& sentences, double pauseSeconds, std::vector<double>* pauseMiddles = nullptr);
// A synthetic speaker: one of Festival's, flite's or espeak-ng's voices, at a
// speaking rate (1 is the voice's own; 0.85 slower, 1.2 faster).
struct TestVoice {
    enum class Engine { festival, espeak, flite };
    Engine engine = Engine::festival;
    // Festival: "cmu_us_slt_arctic_hts", "kal_diphone"; flite: "awb", "rms";
    // espeak-ng: "en-us", "en-gb-x-rp+f3"
    QString id;
    double rate = 1.0;
    // A speaker who pauses only briefly between sentences: each sentence is
    // spoken on its own and the silence between two is cut to 0.12-0.22 s;
    // the pauses inside a sentence stay the voice's own.
    bool briefSentencePauses = false;
    // "festival:kal_diphone@1.20", "flite:awb@1.00/brief"
    QString label() const;
};
// `text` (sentences with their marks) spoken by `voice` as one passage: the
// voice chooses its own pauses between and inside sentences (unless it
// pauses briefly, above). 16 kHz mono, with silence before and after as
// above; empty when it cannot be made.
QString voiceWav(const QString& text, const TestVoice& voice);
// The samples of a 16-bit PCM WAV file (interleaved); empty when unreadable.
std::vector<int16_t> readWav16(const QString& path, int* rate = nullptr, int* channels = nullptr);
// Adds steady noise (white noise through a gentle low-pass, the same every
// time) `db` below `speechRms` to 16 kHz mono samples.
void addSteadyNoise(std::vector<int16_t>& samples, double speechRms, double db);
// For each word of `hypothesis`, the index of the `reference` word it matches
// or replaces in a least-edit alignment, -1 for an inserted word; the number
// of edits in `distance`. With `alike`, of the least-edit alignments the one
// whose replaced words are spelt most alike.
std::vector<int> alignedWords(const QStringList& reference, const QStringList& hypothesis, int* distance,
                              bool alike = false);
// Word error rate of `hypothesis` against `reference` (lower-case words without sentence marks).
double wordErrorRate(const QString& reference, const QString& hypothesis);

} // namespace SpeechTestAudio
