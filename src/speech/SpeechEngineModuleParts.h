#pragma once

#include "speech/SpeechModules.h"

// The speech engine module's own parts besides PocketSphinxEngine; built
// into the module only.

// libsoxr at medium quality; null when it refuses the rates.
std::unique_ptr<AudioResampler> createSoxrResampler(double sourceRate, double targetRate, int channels);

// fastText's model from `path`; null, with a log line, when it does not load.
std::unique_ptr<const LanguageIdentificationModel> loadFastTextModel(const std::string& path);
