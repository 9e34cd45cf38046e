/*
 * Derives each permission from what is present at the moment of the call, keeping no result
 * between calls. The microphone and screen-capture checks all go through currentStates(), which
 * queries the sound server afresh, while the speech request asks only the engine provider.
 */
#include "speech/PermissionProvider.h"

#include "speech/AudioCaptureBackend.h"
#include "speech/SpeechEngine.h"

SystemPermissionProvider::SystemPermissionProvider(std::shared_ptr<SpeechEngineProvider> engines)
    : m_engines(std::move(engines))
{
}

PermissionProvider::States SystemPermissionProvider::currentStates()
{
    States states;
    // A null provider counts as no engine. Set outside the try, this answer survives a
    // sound-server failure.
    states.speechRecognition = m_engines && m_engines->isPresent();
    try {
        const PulseServerSnapshot snapshot = PulseCaptureBackend().snapshot();
        states.microphone = snapshot.hasCaptureSource();
        states.screenCapture = snapshot.hasMonitorSource();
    } catch (const AudioSystemError& error) {
        // A server that cannot be asked refuses nothing: the capture start
        // reports its failure, instead of a permission the user cannot give.
        states.microphone = true;
        states.screenCapture = true;
        // The only sign that the two grants above are assumed; methods returning a single flag
        // drop it and report true.
        states.soundServerFailure = error;
    }
    return states;
}

bool SystemPermissionProvider::screenCapturePreflight()
{
    return currentStates().screenCapture;
}

bool SystemPermissionProvider::requestSpeechRecognition()
{
    return m_engines && m_engines->isPresent();
}

bool SystemPermissionProvider::requestMicrophone()
{
    return currentStates().microphone;
}

bool SystemPermissionProvider::requestScreenCapture()
{
    return currentStates().screenCapture;
}
