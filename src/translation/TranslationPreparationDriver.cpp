/*
 * Has the engine install the current pair's language packs for each new preparation token. A token
 * or pair change schedules one action, which checks the token again, reads the languages only
 * then, calls prepare() and reports the result under the token it started with.
 */
#include "TranslationPreparationDriver.h"

#include "TranslationEngine.h"
#include "TranslationMessages.h"
#include "diagnostics/DebugLog.h"

// One prepare() call in flight. The callback shares ownership, so the record outlives its removal
// from m_attempts, and settled turns a repeated completion into a no-op.
struct TranslationPreparationDriver::Attempt {
    QUuid token;
    bool settled = false;
};

TranslationPreparationDriver::TranslationPreparationDriver(Config config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    Q_ASSERT(m_config.engine && m_config.scheduler);
    m_seenPairLabel = m_config.bindings.currentTranslationPairLabel();
}

TranslationPreparationDriver::~TranslationPreparationDriver()
{
    m_scheduledAction.cancel();
}

void TranslationPreparationDriver::tokenChanged()
{
    const std::optional<QUuid> token = m_config.bindings.preparationToken();
    // Assigning the same token again starts nothing; a retry needs a fresh one.
    if (token == m_token)
        return;
    m_token = token;
    m_scheduledAction.cancel();
    // Attempts of an earlier token may still report; the view model ignores a
    // token that is no longer current.
    if (m_token)
        scheduleAction();
}

void TranslationPreparationDriver::pairChanged()
{
    const QString label = m_config.bindings.currentTranslationPairLabel();
    if (label == m_seenPairLabel)
        return;
    m_seenPairLabel = label;
    if (m_token)
        scheduleAction();
}

void TranslationPreparationDriver::scheduleAction()
{
    const QUuid token = *m_token;
    // At most one action waits: a new token and a new pair in quick succession lead to one
    // prepare() call.
    m_scheduledAction.cancel();
    m_scheduledAction = m_config.scheduler->later(this, [this, token] { action(token); });
}

void TranslationPreparationDriver::action(const QUuid& token)
{
    const std::optional<QUuid> current = m_config.bindings.preparationToken();
    if (!current || *current != token)
        return;

    auto attempt = std::make_shared<Attempt>();
    attempt->token = token;
    m_attempts.push_back(attempt);
    const auto finish = [this, attempt] {
        attempt->settled = true;
        std::erase(m_attempts, attempt);
    };

    const QString source = m_config.bindings.currentSourceLanguage().localeLanguage();
    const QString target = m_config.bindings.currentTargetLanguage().localeLanguage();
    m_config.engine->prepare(source, target, this, [this, attempt, finish](const TranslationOutcome& outcome) {
        if (attempt->settled)
            return;
        // Settled before reporting, so a binding that calls back into the driver finds this
        // attempt already removed.
        finish();
        if (outcome.isSuccess()) {
            m_config.bindings.complete(attempt->token);
            return;
        }
        m_config.bindings.fail(attempt->token, TranslationMessages::errorMessage(
                                                   outcome.error(), m_config.bindings.currentTranslationPairLabel()));
    });
}
