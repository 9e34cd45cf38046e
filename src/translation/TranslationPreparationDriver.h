#pragma once

#include "core/Scheduler.h"
#include "models/TranslationLanguage.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class TranslationEngine;

// What the preparation driver reads from the view model and reports to it.
// Main thread.
struct TranslationPreparationBindings {
    std::function<std::optional<QUuid>()> preparationToken;
    std::function<SupportedTranslationLanguage()> currentSourceLanguage;
    std::function<SupportedTranslationLanguage()> currentTargetLanguage;
    std::function<QString()> currentTranslationPairLabel;
    std::function<void(const QUuid& token)> complete;
    std::function<void(const QUuid& token, const QString& errorDescription)> fail;
};

// Installs the language packs of the current pair when the view model sets a
// fresh preparation token, and reports the outcome under that token. The host
// calls tokenChanged() and pairChanged() whenever it assigns either; a pair
// change while a token is set prepares the new pair under the same token.
// An installer that never answers is the view model's to time out (its one
// preparation watchdog); the driver sets no time-out of its own.
class TranslationPreparationDriver : public QObject {
    Q_OBJECT
public:
    struct Config {
        TranslationEngine* engine = nullptr;
        Scheduler* scheduler = nullptr;
        TranslationPreparationBindings bindings;
    };

    explicit TranslationPreparationDriver(Config config, QObject* parent = nullptr);
    ~TranslationPreparationDriver() override;

    void tokenChanged();
    void pairChanged();

private:
    struct Attempt;

    void scheduleAction();
    void action(const QUuid& token);

    Config m_config;
    std::optional<QUuid> m_token;  // the token the driver currently serves
    QString m_seenPairLabel;
    TimerHandle m_scheduledAction;
    std::vector<std::shared_ptr<Attempt>> m_attempts;
};
