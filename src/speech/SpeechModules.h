#pragma once

#include "core/ModuleLoader.h"
#include "speech/AudioCaptureBackend.h"
#include "speech/SpeechEngine.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Only a session, or a language detection, needs the sound server client
// (libpulse, which brings libsndfile and its codecs), the recogniser
// (pocketsphinx with sphinxbase, LAPACK and BLAS), the resampler (libsoxr) and
// fastText. They live in two modules (ModuleLoader.h): the sound server's,
// which the permission audit asks too, and the speech engines'. Each holds
// its own copy of the audio format helpers.

// A streaming resampler of interleaved float audio; keeps its state between
// calls. One owner thread.
class AudioResampler {
public:
    virtual ~AudioResampler() = default;
    // Takes up to `inputFrames` and writes up to `outputCapacity` frames,
    // saying how many of each it did. False on error.
    virtual bool process(const float* input, size_t inputFrames, size_t& inputDone, float* output,
                         size_t outputCapacity, size_t& outputDone) = 0;
};

// fastText's language-identification model, loaded. Thread-safe for reads.
class LanguageIdentificationModel {
public:
    virtual ~LanguageIdentificationModel() = default;
    // At most `maximum` (label, probability) pairs for one line, most likely
    // first, labels as the model writes them ("__label__en").
    virtual std::vector<std::pair<std::string, double>> predict(const std::string& line, int maximum) const = 0;
};

struct SoundServerModule {
    // Throw AudioSystemError.
    PulseServerSnapshot (*query)(int timeoutMs);
    std::unique_ptr<CaptureHandle> (*open)(const QString& device, double sampleRate, int channels,
                                           PulseCaptureStream::FragmentHandler onFragment,
                                           PulseCaptureStream::FailureHandler onFailure, const QString& threadName);
};

struct SpeechEngineModule {
    // Loads a pocketsphinx model that passed its checks. Throws SpeechEngineError.
    std::unique_ptr<SpeechEngine> (*createPocketSphinxEngine)(const SpeechModelLookup& model);
    // Null when libsoxr refuses the rates.
    std::unique_ptr<AudioResampler> (*createResampler)(double sourceRate, double targetRate, int channels);
    // Null (and a log line) when the model does not load.
    std::unique_ptr<const LanguageIdentificationModel> (*loadLanguageIdentificationModel)(const std::string& path);
};

// Each module's one exported symbol.
#define QUILLORBIT_SOUND_SERVER_MODULE_ENTRY "quillorbitSoundServerModule"
#define QUILLORBIT_SPEECH_ENGINE_MODULE_ENTRY "quillorbitSpeechEngineModule"
extern "C" const SoundServerModule* quillorbitSoundServerModule(ModuleLogFunction log);
extern "C" const SpeechEngineModule* quillorbitSpeechEngineModule(ModuleLogFunction log);

// The program's side: each module is loaded on the first call, once, and
// stays loaded; null when it is missing or does not load (the log says why).
const SoundServerModule* soundServerModule();
const SpeechEngineModule* speechEngineModule();
// Whether the speech engine module is installed, without loading it.
bool speechEngineModuleInstalled();

namespace detail {
// Loads a module's table from `path` alone; for tests of a broken install.
const SoundServerModule* loadSoundServerModule(const char* path);
const SpeechEngineModule* loadSpeechEngineModule(const char* path);
// The module's table, or the error the user reads when it is missing.
const SoundServerModule& requireSoundServer(const SoundServerModule* module);
const SpeechEngineModule& requireSpeechEngines(const SpeechEngineModule* module);
} // namespace detail
