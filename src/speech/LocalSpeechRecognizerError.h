#pragma once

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
    static LocalSpeechRecognizerError audioEngineFailure(std::optional<QString> detail);
    static LocalSpeechRecognizerError systemAudioCaptureFailure(QString detail);
    static LocalSpeechRecognizerError speechAssetInstallationFailed(QString detail);
    static LocalSpeechRecognizerError recognizerUnavailable();
    static LocalSpeechRecognizerError screenCapturePermissionDenied();
    static LocalSpeechRecognizerError noDisplayAvailable();
    static LocalSpeechRecognizerError speechAssetInstallUnavailable();

    Kind kind() const { return m_kind; }
    const std::optional<QString>& payload() const { return m_payload; }
    // The user message.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    LocalSpeechRecognizerError(Kind kind, std::optional<QString> payload);

    Kind m_kind;
    std::optional<QString> m_payload;
    std::string m_what;
};

// The text to show for any exception the recognizer throws.
QString speechErrorDescription(const std::exception& error);
// The technical cause behind it, for the log.
QString speechErrorDetail(const std::exception& error);
