/*
 * Builds the recogniser's errors and turns exceptions into text and an audio failure reason. Each
 * factory fixes a kind and passes on the payload or reason that kind takes; the constructor then
 * renders the message once and stores it. The free functions at the end accept any std::exception
 * and pick the richest source its dynamic type offers, falling back to what() or to the reason
 * `other`.
 */
#include "speech/LocalSpeechRecognizerError.h"

#include "core/TextUtils.h"
#include "speech/PulseAudio.h"

LocalSpeechRecognizerError::LocalSpeechRecognizerError(Kind kind, std::optional<QString> payload,
                                                       AudioFailureReason reason)
    : m_kind(kind)
    , m_payload(std::move(payload))
    , m_reason(reason)
{
    // Runs in the body because errorDescription() reads m_kind and m_payload, which must be set by
    // then. toStdString() encodes as UTF-8.
    m_what = errorDescription().toStdString();
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::onDeviceRecognitionUnavailable(QString message)
{
    // The two-value form leaves the reason at the constructor's default argument.
    return {Kind::onDeviceRecognitionUnavailable, std::move(message)};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::audioEngineFailure(std::optional<QString> detail,
                                                                          AudioFailureReason reason)
{
    return {Kind::audioEngineFailure, std::move(detail), reason};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::systemAudioCaptureFailure(QString detail,
                                                                                 AudioFailureReason reason)
{
    return {Kind::systemAudioCaptureFailure, std::move(detail), reason};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::speechAssetInstallationFailed(QString detail)
{
    return {Kind::speechAssetInstallationFailed, std::move(detail)};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::recognizerUnavailable()
{
    return {Kind::recognizerUnavailable, std::nullopt};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::screenCapturePermissionDenied()
{
    return {Kind::screenCapturePermissionDenied, std::nullopt};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::noDisplayAvailable()
{
    return {Kind::noDisplayAvailable, std::nullopt};
}

LocalSpeechRecognizerError LocalSpeechRecognizerError::speechAssetInstallUnavailable()
{
    return {Kind::speechAssetInstallUnavailable, std::nullopt};
}

QString LocalSpeechRecognizerError::errorDescription() const
{
    const QString payload = m_payload.value_or(QString());
    switch (m_kind) {
    case Kind::onDeviceRecognitionUnavailable:
        // Shown without a prefix, so the caller's message has to be a complete sentence.
        return payload;
    case Kind::audioEngineFailure:
        // The trimmed payload only decides; the message keeps it as it is.
        if (m_payload && !TextUtils::trimmed(payload).isEmpty())
            return QStringLiteral("音频引擎启动失败：") + payload;
        // Reached with no payload or only white space: a detail of "  " gives the bare title, with
        // no dangling colon.
        return QStringLiteral("音频引擎启动失败");
    case Kind::systemAudioCaptureFailure:
        return QStringLiteral("系统内录启动失败：") + payload;
    case Kind::speechAssetInstallationFailed:
        return QStringLiteral("语音识别资产下载失败：") + payload;
    case Kind::recognizerUnavailable:
        return QStringLiteral("语音识别器不可用");
    case Kind::screenCapturePermissionDenied:
        return QStringLiteral("需要系统内录权限才能使用系统内录");
    case Kind::noDisplayAvailable:
        return QStringLiteral("未找到可用于系统内录的音频输出");
    case Kind::speechAssetInstallUnavailable:
        return QStringLiteral("当前没有可下载的语音识别资产");
    }
    // The switch has no default, so compilers that check enum switches can point out a new kind
    // that has no text here.
    return {};
}

QString speechErrorDescription(const std::exception& error)
{
    // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so the
    // checks can simply follow one another. This type comes first and wins if an error matches
    // both.
    if (const auto* own = dynamic_cast<const LocalSpeechRecognizerError*>(&error))
        return own->errorDescription();
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

// An error that is no DescribedError gives its what() text, decoded as UTF-8.
QString speechErrorDetail(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->detail();
    return QString::fromUtf8(error.what());
}

AudioFailureReason speechErrorReason(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const LocalSpeechRecognizerError*>(&error))
        return own->reason();
    if (const auto* server = dynamic_cast<const AudioSystemError*>(&error))
        return server->reason();
    // Exceptions of any other type carry no audio reason.
    return AudioFailureReason::other;
}
