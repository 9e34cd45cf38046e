#pragma once

// Why capture failed or could not start, for what the program does about it;
// the texts that come with a failure are only for the user to read.
enum class AudioFailureReason {
    other,
    // The sound server cannot be reached or does not answer, or went away
    // under a running capture: capture is worth trying again.
    soundServerUnavailable,
    // The device is held by another application (PulseAudio's "busy").
    deviceBusy,
};
