#pragma once

#include <QStringList>

// The locales the machine's speech recognisers support, as the language
// catalog needs them. The speech recogniser provides the real one.
class SpeechLocaleSource {
public:
    virtual ~SpeechLocaleSource() = default;
    // Identifiers in any spelling ("en_US", "en-US"); callable from any thread.
    virtual QStringList supportedSpeechLocaleIdentifiers() const = 0;
};
