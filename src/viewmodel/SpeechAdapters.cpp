/*
 * Forwards the view model's speech calls to a recogniser it owns, and turns exceptions from
 * starting and installing into the error types the role promises. Separately, it derives the
 * offered speech locales from the preferred locale map and the engine's lookup. Audits and
 * permission requests pass through without translation.
 */
#include "viewmodel/SpeechAdapters.h"

#include "speech/LocalSpeechRecognizerError.h"
#include "speech/SpeechEngine.h"
#include "translation/SupportedLanguageCatalogLoader.h"

#include <QSet>

LocalSpeechRecognition::LocalSpeechRecognition(LocalSpeechRecognizer::Dependencies dependencies)
    : m_recognizer(std::make_unique<LocalSpeechRecognizer>(std::move(dependencies)))
{
}

LocalSpeechRecognition::~LocalSpeechRecognition() = default;

QCoro::Task<PermissionAudit> LocalSpeechRecognition::currentPermissionAudit(QString localeIdentifier)
{
    co_return co_await m_recognizer->currentPermissionAudit(localeIdentifier);
}

QCoro::Task<> LocalSpeechRecognition::start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent)
{
    // The await sits inside the try, so failures after a suspension are translated as well. An
    // empty detail is replaced by the description in SpeechStartError.
    try {
        co_await m_recognizer->start(localeIdentifier, inputSource, std::move(onEvent));
    } catch (const std::exception& error) {
        throw SpeechStartError(speechErrorDescription(error), speechErrorDetail(error), speechErrorReason(error));
    }
}

QCoro::Task<> LocalSpeechRecognition::restart(QString localeIdentifier, AudioInputSource inputSource,
                                              EventHandler onEvent)
{
    // Translated as in start(), so callers can handle both failures alike.
    try {
        co_await m_recognizer->restart(localeIdentifier, inputSource, std::move(onEvent));
    } catch (const std::exception& error) {
        throw SpeechStartError(speechErrorDescription(error), speechErrorDetail(error), speechErrorReason(error));
    }
}

void LocalSpeechRecognition::stop()
{
    m_recognizer->stop();
}

double LocalSpeechRecognition::capturedAudioSeconds() const
{
    return m_recognizer->capturedAudioSeconds();
}

QCoro::Task<PermissionRequestResult> LocalSpeechRecognition::requestPermission(PermissionKind kind)
{
    co_return co_await m_recognizer->requestPermission(kind);
}

QCoro::Task<> LocalSpeechRecognition::installSpeechAssets(QString localeIdentifier)
{
    try {
        co_await m_recognizer->installSpeechAssets(localeIdentifier);
    } catch (const std::exception& error) {
        // Only the readable text survives here, as UTF-8; detail and reason are dropped.
        throw std::runtime_error(speechErrorDescription(error).toStdString());
    }
}

QStringList EngineSpeechLocales::supportedSpeechLocaleIdentifiers() const
{
    QStringList locales;
    QSet<QString> seen;
    for (const QString& locale : SupportedLanguageCatalogLoader::Building::preferredSpeechLocaleMap()) {
        // Languages may share a speech locale; each distinct one is looked up and listed at most
        // once.
        if (seen.contains(locale))
            continue;
        seen.insert(locale);
        if (m_engines->lookup(locale).known)
            locales.append(locale);
    }
    // Makes the order independent of how the map iterates.
    locales.sort();
    return locales;
}
