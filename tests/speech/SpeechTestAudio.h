#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Test speech: sentences spoken by Festival's HTS voice, resampled with sox,
// cached under the build folder. Each file has silence before and after, so
// the recogniser's voice-activity detection closes the utterance.
namespace SpeechTestAudio {

// A WAV file of `sentence` at `rate` Hz with `channels` channels, 16-bit.
QString sentenceWav(const QString& sentence, int rate = 16000, int channels = 1);
// The samples of a 16-bit PCM WAV file (interleaved); empty when unreadable.
std::vector<int16_t> readWav16(const QString& path, int* rate = nullptr, int* channels = nullptr);
// Word error rate of `hypothesis` against `reference` (lower-case words).
double wordErrorRate(const QString& reference, const QString& hypothesis);

} // namespace SpeechTestAudio
