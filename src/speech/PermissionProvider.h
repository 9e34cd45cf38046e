#pragma once

#include "speech/PulseAudio.h"

#include <QString>

#include <memory>
#include <optional>

class SpeechEngineProvider;

// What the system allows for speech capture. Linux shows no prompts: a
// permission is granted when the thing it guards is there. Blocking calls;
// thread-safe (they run on worker threads).
class PermissionProvider {
public:
    struct States {
        bool speechRecognition = false;
        bool microphone = false;
        bool screenCapture = false; // capturing the system's audio output
        // Set when the sound server could not be asked: no capture will
        // start, and that is the server's failure, not a refusal.
        std::optional<AudioSystemError> soundServerFailure{};
    };

    virtual ~PermissionProvider() = default;
    // Whether the system can ask the user at all; false answers every request
    // with requiresPackagedApp.
    virtual bool canPrompt() const = 0;
    // Reads the three states without asking anybody.
    virtual States currentStates() = 0;
    virtual bool screenCapturePreflight() = 0;
    virtual bool requestSpeechRecognition() = 0;
    virtual bool requestMicrophone() = 0;
    // Asked at most once per launch by the recognizer.
    virtual bool requestScreenCapture() = 0;
};

// Linux: speech recognition = an engine is present; microphone = the sound
// server has a source that is not a monitor; system audio = it has a monitor
// source. A server that does not answer denies neither (its failure is the
// capture's to report). Requests only look again.
class SystemPermissionProvider final : public PermissionProvider {
public:
    explicit SystemPermissionProvider(std::shared_ptr<SpeechEngineProvider> engines);

    bool canPrompt() const override { return true; }
    States currentStates() override;
    bool screenCapturePreflight() override;
    bool requestSpeechRecognition() override;
    bool requestMicrophone() override;
    bool requestScreenCapture() override;

private:
    std::shared_ptr<SpeechEngineProvider> m_engines;
};
