/*
 * Records each translation and preparation as a job and answers none until the test finishes it. A
 * job keeps the receiver and completion it came with; finishing it posts the outcome to that
 * receiver from a short-lived thread, then runs the caller's event loop to deliver it. Statuses
 * are looked up at once and do not depend on the jobs.
 */
#pragma once

#include "translation/TranslationEngine.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <thread>

// An engine whose answers the test gives. Statuses come from a table
// (installed unless set); translations and preparations wait until the test
// finishes them, and their completions are posted from another thread, as a
// real engine's are.
class FakeTranslationEngine final : public TranslationEngine {
public:
    struct Job {
        QString source;
        QString target;
        QString text;
        QPointer<QObject> receiver;
        Completion completion;
        bool finished = false;
        TranslationChannel channel = TranslationChannel::transcript;
    };

    QStringList languages{"en", "es", "fr", "zh"};
    QHash<QString, TranslationPairStatus> statuses; // "en>es"
    std::vector<Job> translations;
    std::vector<Job> preparations;

    void setStatus(const QString& source, const QString& target, TranslationPairStatus status)
    {
        statuses.insert(source + QLatin1Char('>') + target, status);
    }

    bool installablePairsKnown = true;

    QStringList supportedLanguages() const override { return languages; }
    bool knowsInstallablePairs() const override { return installablePairsKnown; }
    TranslationPairStatus status(const QString& source, const QString& target) const override
    {
        // Tested before the table, so a status set for "en>en" has no effect.
        if (source == target)
            return TranslationPairStatus::unsupported;
        // Directions are separate: setting "en>zh" leaves "zh>en" installed.
        return statuses.value(source + QLatin1Char('>') + target, TranslationPairStatus::installed);
    }
    void translate(const QString& source, const QString& target, const QString& text, QObject* receiver,
                   Completion completion, TranslationChannel channel) override
    {
        translations.push_back({source, target, text, receiver, std::move(completion), false, channel});
    }
    void prepare(const QString& source, const QString& target, QObject* receiver, Completion completion) override
    {
        preparations.push_back({source, target, {}, receiver, std::move(completion)});
    }

    // Finishes a job once. Receiver and completion are copied out first, since a completion that
    // asks for another translation can grow the vector and leave the job reference dangling.
    static void finish(Job& job, const TranslationOutcome& outcome)
    {
        Q_ASSERT(!job.finished);
        job.finished = true;
        QPointer<QObject> receiver = job.receiver;
        Completion completion = job.completion;
        std::thread([receiver, completion, outcome] {
            // A receiver already destroyed gets nothing, and its completion is dropped.
            if (receiver)
                QMetaObject::invokeMethod(receiver.data(), [completion, outcome] { completion(outcome); },
                                          Qt::QueuedConnection);
        }).join();
        // The join above guarantees the call is queued by now, so a receiver on this thread has
        // its answer before finish() returns.
        QCoreApplication::processEvents();
    }
    void translated(size_t index, const QString& text) { finish(translations.at(index), TranslationOutcome::success(text)); }
};
