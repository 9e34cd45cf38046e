/*
 * Runs the engine's status query on a pool thread, since it may block, then translates the result,
 * holding back "unsupported" while installable pairs are unknown.
 */
#include "LocalTranslationAvailabilityChecker.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

LocalTranslationAvailabilityStatus LocalTranslationAvailabilityChecker::statusFor(TranslationPairStatus status)
{
    switch (status) {
    case TranslationPairStatus::installed:
        return LocalTranslationAvailabilityStatus::installed;
    case TranslationPairStatus::needsDownload:
        return LocalTranslationAvailabilityStatus::needsDownload;
    case TranslationPairStatus::unsupported:
        break;
    }
    return LocalTranslationAvailabilityStatus::unsupported;
}

QCoro::Task<LocalTranslationAvailabilityStatus> LocalTranslationAvailabilityChecker::currentStatus(QString source,
                                                                                                  QString target) const
{
    // The coroutine uses this copy and its by-value arguments after the await, never the checker
    // itself.
    const TranslationEngine* engine = m_engine;
    QFuture<TranslationPairStatus> future =
        QtConcurrent::run([engine, source, target] { return engine->status(source, target); });
    const TranslationPairStatus status = co_await future;
    // Equal languages skip the wait: "en" to "en" stays unsupported, while an unsupported "en" to
    // "es" reads as checking until the pairs are known.
    if (status == TranslationPairStatus::unsupported && source != target && !engine->knowsInstallablePairs())
        co_return LocalTranslationAvailabilityStatus::checking;
    co_return statusFor(status);
}
