#pragma once

#include "models/AudioFailureReason.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// The recognizer's own failures with their user messages. Capture may also
// pass on a sound-server error (AudioSystemError) or an engine error
// (SpeechEngineError) unchanged; speechErrorDescription() reads any of them.
class LocalSpeechRecognizerError : public std::exception {
public:
    enum class Kind {
        onDeviceRecognitionUnavailable,
        audioEngineFailure,
        systemAudioCaptureFailure,
        speechAssetInstallationFailed,
        recognizerUnavailable,
        screenCapturePermissionDenied,
        noDisplayAvailable,
        speechAssetInstallUnavailable,
    };

    static LocalSpeechRecognizerError onDeviceRecognitionUnavailable(QString message);
    // `reason`: why capture could not start, when the sound server said.
    static LocalSpeechRecognizerError audioEngineFailure(std::optional<QString> detail,
                                                         AudioFailureReason reason = AudioFailureReason::other);
    static LocalSpeechRecognizerError systemAudioCaptureFailure(QString detail,
                                                                AudioFailureReason reason = AudioFailureReason::other);
    static LocalSpeechRecognizerError speechAssetInstallationFailed(QString detail);
    static LocalSpeechRecognizerError recognizerUnavailable();
    static LocalSpeechRecognizerError screenCapturePermissionDenied();
    static LocalSpeechRecognizerError noDisplayAvailable();
    static LocalSpeechRecognizerError speechAssetInstallUnavailable();

    Kind kind() const { return m_kind; }
    const std::optional<QString>& payload() const { return m_payload; }
    AudioFailureReason reason() const { return m_reason; }
    // The user message.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    LocalSpeechRecognizerError(Kind kind, std::optional<QString> payload,
                               AudioFailureReason reason = AudioFailureReason::other);

    Kind m_kind;
    std::optional<QString> m_payload;
    AudioFailureReason m_reason;
    std::string m_what;
};

// The text to show for any exception the recognizer throws.
QString speechErrorDescription(const std::exception& error);
// The technical cause behind it, for the log.
QString speechErrorDetail(const std::exception& error);
// Why it failed, for whoever decides to try again.
AudioFailureReason speechErrorReason(const std::exception& error);
