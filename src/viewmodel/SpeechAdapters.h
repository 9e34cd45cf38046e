#pragma once

#include "speech/LocalSpeechRecognizer.h"
#include "translation/SpeechLocaleSource.h"
#include "viewmodel/SpeechRecognition.h"

#include <memory>

class SpeechEngineProvider;

// The speech recogniser behind the view model's role. The permission
// requests and the model installs reach the recogniser itself through recognizer().
class LocalSpeechRecognition final : public SpeechRecognition {
public:
    explicit LocalSpeechRecognition(LocalSpeechRecognizer::Dependencies dependencies);
    ~LocalSpeechRecognition() override;

    QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier) override;
    QCoro::Task<> start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) override;
    QCoro::Task<> restart(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) override;
    void stop() override;
    void stopAtQuit() override { m_recognizer->stopAtQuit(); }
    bool finishHeard(std::function<void()> onFinished) override
    {
        return m_recognizer->finishHeard(std::move(onFinished));
    }
    double undecodedAudioSeconds() const override { return m_recognizer->undecodedAudioSeconds(); }
    void pauseCapture(bool paused) override { m_recognizer->pauseCapture(paused); }
    void setBacklogHandler(std::function<void(bool behind)> handler) override
    {
        m_recognizer->setBacklogHandler(std::move(handler));
    }
    double capturedAudioSeconds() const override;
    QCoro::Task<PermissionRequestResult> requestPermission(PermissionKind kind) override;
    // The sound server's monitor needs no relaunch.
    bool permissionChangeNeedsRestart() const override { return false; }
    QCoro::Task<> installSpeechAssets(QString localeIdentifier) override;
    std::optional<double> decodedAudioSeconds() const override { return m_recognizer->decodedAudioSeconds(); }
    LocalSpeechRecognizer& recognizer() { return *m_recognizer; }

private:
    std::unique_ptr<LocalSpeechRecognizer> m_recognizer;
};

// The speech locales the language catalog offers: those of the preferred
// locale list for which the engine has a model package, installed or not.
class EngineSpeechLocales final : public SpeechLocaleSource {
public:
    explicit EngineSpeechLocales(std::shared_ptr<const SpeechEngineProvider> engines) : m_engines(std::move(engines)) {}
    QStringList supportedSpeechLocaleIdentifiers() const override;

private:
    std::shared_ptr<const SpeechEngineProvider> m_engines;
};
