/*
 * Carries the pending translation request to the engine and reports the outcome through the
 * bindings. Changes of the request or the language pair adopt the pending request and schedule a
 * run; run checks that the request is still current and its pair installed, then starts the
 * translation, and deliver reports success or failure. Nothing happens before appear has been
 * called. The adopted request stays in m_activeRequest until it is reported, found stale, cleared
 * or replaced.
 */
#include "TranslationDriver.h"

#include "TranslationEngine.h"
#include "TranslationMessages.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"

namespace {

const QString kCategory = QStringLiteral("translation-driver");
constexpr qsizetype kLogTextLimit = 160;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString logExcerpt(const QString& text)
{
    return TextUtils::graphemePrefix(text, kLogTextLimit);
}

} // namespace

TranslationDriver::TranslationDriver(Config config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    // Both pointers are used later without a check, so the config must supply them.
    Q_ASSERT(m_config.engine && m_config.scheduler);
}

TranslationDriver::~TranslationDriver()
{
    // The scheduled callback holds this driver's pointer and must not run once the driver is gone.
    m_scheduledRun.cancel();
}

void TranslationDriver::log(const QString& message) const
{
    // Only the transcript driver logs; for other kinds the message is dropped.
    if (m_config.kind != Kind::transcript)
        return;
    if (m_config.log)
        m_config.log(kCategory, message);
    else
        debugLog(kCategory, message);
}

TranslationDriver::Configuration TranslationDriver::makeConfiguration() const
{
    return {m_config.bindings.currentSourceLanguage().localeLanguage(),
            m_config.bindings.currentTargetLanguage().localeLanguage()};
}

void TranslationDriver::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    const auto pending = m_config.bindings.pendingRequest();
    // Remembers the request and label already dealt with, so that a later notice about the same
    // ones does not schedule a second run.
    m_seenPendingID = pending ? std::optional<QUuid>(pending->id) : std::nullopt;
    m_seenPairLabel = m_config.bindings.currentTranslationPairLabel();
    log(QStringLiteral("appeared pending=") + (pending ? idText(pending->id) : QStringLiteral("nil")));
    // A request that was pending before the driver existed is carried out now;
    // otherwise nothing would start it, and the queue behind it would wait
    // for a change that never comes.
    m_activeRequest = pending;
    m_configuration = makeConfiguration();
    // Scheduled even if nothing is pending; run then finds no active request and returns.
    scheduleRun();
}

void TranslationDriver::pendingRequestChanged()
{
    if (!m_appeared)
        return;
    const auto pending = m_config.bindings.pendingRequest();
    const std::optional<QUuid> pendingID = pending ? std::optional<QUuid>(pending->id) : std::nullopt;
    // Requests are told apart by id alone, and no request counts as a value of its own, so
    // clearing is noticed once.
    if (pendingID == m_seenPendingID)
        return;
    m_seenPendingID = pendingID;

    if (!pending) {
        // A run in flight goes on; its result is still reported.
        m_activeRequest.reset();
        log(QStringLiteral("pending request cleared"));
        return;
    }
    m_activeRequest = pending;
    log(QStringLiteral("received request id=") + idText(pending->id) + QStringLiteral(" text=") + logExcerpt(pending->text));
    if (!m_configuration) {
        m_configuration = makeConfiguration();
    } else {
        log(QStringLiteral("invalidating translation configuration for request id=") + idText(pending->id));
    }
    scheduleRun();
}

void TranslationDriver::pairLabelChanged()
{
    if (!m_appeared)
        return;
    const QString label = m_config.bindings.currentTranslationPairLabel();
    if (label == m_seenPairLabel)
        return;
    m_seenPairLabel = label;
    // A request that is still pending is taken up again, even if it was already sent for the
    // former pair.
    m_activeRequest = m_config.bindings.pendingRequest();
    m_configuration = makeConfiguration();
    scheduleRun();
}

void TranslationDriver::scheduleRun()
{
    // A new configuration restarts a run that has not begun yet; a run that
    // already started translating is left to finish.
    m_scheduledRun.cancel();
    // Cancelling first means several changes in a row end in one run: a new request followed by a
    // new pair label translates once, with the state found when run begins.
    m_scheduledRun = m_config.scheduler->later(this, [this] { run(); });
}

void TranslationDriver::run()
{
    if (!m_configuration)
        return;
    const std::optional<LocalTranslationRequest> active = m_activeRequest;
    if (!active) {
        log(QStringLiteral("translationTask fired without active request"));
        return;
    }
    // A copy, because clearActiveRequestIfStill may empty m_activeRequest while the id is still
    // needed, as in the stale case below.
    const LocalTranslationRequest request = *active;
    const auto pending = m_config.bindings.pendingRequest();
    // The pending request may have changed between scheduling and now. A stale one is dropped
    // without a report to the bindings.
    if (!pending || pending->id != request.id) {
        clearActiveRequestIfStill(request.id);
        log(QStringLiteral("translationTask ignored stale request id=") + idText(request.id));
        return;
    }
    log(QStringLiteral("translationTask started id=") + idText(request.id));

    // Availability of the pair as it is now, not as the configuration saw it.
    const QString source = m_config.bindings.currentSourceLanguage().localeLanguage();
    const QString target = m_config.bindings.currentTargetLanguage().localeLanguage();
    const TranslationPairStatus status = m_config.engine->status(source, target);
    log(QStringLiteral("availability id=") + idText(request.id) + QStringLiteral(" status=")
        + TranslationMessages::statusText(status));
    // Only an installed pair goes to the engine; any other status ends the request at once with a
    // message for that status.
    if (status != TranslationPairStatus::installed) {
        const QString message =
            TranslationMessages::availabilityMessage(status, m_config.bindings.currentTranslationPairLabel());
        m_config.bindings.fail(request.id, request.text, message);
        clearActiveRequestIfStill(request.id);
        return;
    }

    log(QStringLiteral("translate id=") + idText(request.id) + QStringLiteral(" text=") + logExcerpt(request.text));
    const TranslationChannel channel =
        m_config.kind == Kind::answer ? TranslationChannel::answer : TranslationChannel::transcript;
    // The callback keeps its own copy of the request, since m_activeRequest may hold a newer one
    // when the outcome arrives.
    m_config.engine->translate(
        source, target, request.text, this,
        [this, request](const TranslationOutcome& outcome) { deliver(request, outcome); }, channel);
}

void TranslationDriver::deliver(const LocalTranslationRequest& request, const TranslationOutcome& outcome)
{
    if (outcome.isSuccess()) {
        // Reports first and clears afterwards. If the report leads to a newer request being
        // adopted, the id check in clearActiveRequestIfStill keeps that one.
        m_config.bindings.complete(request.id, outcome.text());
        clearActiveRequestIfStill(request.id);
        log(QStringLiteral("completed id=") + idText(request.id) + QStringLiteral(" target=") + logExcerpt(outcome.text()));
        return;
    }
    log(QStringLiteral("failed id=") + idText(request.id) + QStringLiteral(" error=") + outcome.error().description);
    const QString message =
        TranslationMessages::errorMessage(outcome.error(), m_config.bindings.currentTranslationPairLabel());
    m_config.bindings.fail(request.id, request.text, message);
    clearActiveRequestIfStill(request.id);
}

// If A is being translated when B is adopted, the outcome of A finds B's id here and leaves B in
// place; with no active request nothing happens.
void TranslationDriver::clearActiveRequestIfStill(const QUuid& requestID)
{
    // A late report of an older request must not drop the newer request that
    // was adopted meanwhile and whose run has not begun.
    if (m_activeRequest && m_activeRequest->id == requestID)
        m_activeRequest.reset();
}
