#pragma once

#include "core/Scheduler.h"
#include "models/LiveItems.h"
#include "models/TranslationLanguage.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class TranslationEngine;
class TranslationOutcome;

// What a translation driver reads from the view model and reports to it. All
// calls happen on the main thread.
struct TranslationDriverBindings {
    std::function<std::optional<LocalTranslationRequest>()> pendingRequest;
    std::function<SupportedTranslationLanguage()> currentSourceLanguage;
    std::function<SupportedTranslationLanguage()> currentTargetLanguage;
    std::function<QString()> currentTranslationPairLabel;
    std::function<void(const QUuid& requestID, const QString& translatedText)> complete;
    std::function<void(const QUuid& requestID, const QString& originalText, const QString& errorDescription)> fail;
};

// Carries out the view model's pending translation request of one kind on the
// device and reports the result by the request's id. The transcript driver
// serves the pending transcript request and logs what it does; the answer
// driver serves the pending answer request silently.
//
// The host calls appear() once it needs translation, then
// pendingRequestChanged() and pairLabelChanged() whenever it assigns the
// pending request or the pair (the driver reacts only to real changes). Every
// translation that starts ends in exactly one report.
class TranslationDriver : public QObject {
    Q_OBJECT
public:
    enum class Kind { transcript, answer };
    using LogSink = std::function<void(const QString& category, const QString& message)>;

    struct Config {
        Kind kind = Kind::transcript;
        TranslationEngine* engine = nullptr;
        Scheduler* scheduler = nullptr;
        TranslationDriverBindings bindings;
        LogSink log; // debugLog when empty
    };

    explicit TranslationDriver(Config config, QObject* parent = nullptr);
    ~TranslationDriver() override;

    void appear();
    void pendingRequestChanged();
    void pairLabelChanged();

    const std::optional<LocalTranslationRequest>& activeRequest() const { return m_activeRequest; }

private:
    struct Configuration {
        QString source;
        QString target;
    };

    Configuration makeConfiguration() const;
    void scheduleRun();
    void run();
    void deliver(const LocalTranslationRequest& request, const TranslationOutcome& outcome);
    void clearActiveRequestIfStill(const QUuid& requestID);
    void log(const QString& message) const;

    Config m_config;
    bool m_appeared = false;
    std::optional<Configuration> m_configuration;
    std::optional<LocalTranslationRequest> m_activeRequest;
    std::optional<QUuid> m_seenPendingID;
    QString m_seenPairLabel;
    TimerHandle m_scheduledRun;
};
