#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Test speech: sentences spoken by Festival's HTS voice, resampled with sox,
// cached under the build folder. Each file has silence before and after, so
// the recogniser's voice-activity detection closes the utterance.
namespace SpeechTestAudio {

// A WAV file of `sentence` at `rate` Hz with `channels` channels, 16-bit.
QString sentenceWav(const QString& sentence, int rate = 16000, int channels = 1);
// A 16 kHz mono WAV file of the sentences one after another, each with its
// own silence cut off and `pauseSeconds` of silence between them, with
// silence before and after as above. `pauseMiddles`, when given, receives
// the middle of each pause in seconds from the start of the file.
QString passageWav(const QStringList& sentences, double pauseSeconds, std::vector<double>* pauseMiddles = nullptr);
// The samples of a 16-bit PCM WAV file (interleaved); empty when unreadable.
std::vector<int16_t> readWav16(const QString& path, int* rate = nullptr, int* channels = nullptr);
// Word error rate of `hypothesis` against `reference` (lower-case words without sentence marks).
double wordErrorRate(const QString& reference, const QString& hypothesis);

} // namespace SpeechTestAudio
