#pragma once

#include "VirtualScheduler.h"

#include "viewmodel/AppViewModel.h"

#include <QStringList>

#include <chrono>

// Drama speech fed to the view model as the recogniser feeds it: timed
// segments, the live one carrying the sentence ends our sentence stage
// guessed from pauses, then the final words for the same audio; each
// translation done as soon as it is asked for, in virtual time.
class HeardDrama {
public:
    HeardDrama(AppViewModel& model, VirtualScheduler& scheduler)
        : m_model(model)
        , m_scheduler(scheduler)
    {
    }

    // Word for word, each word marked with the target: its sentences end
    // where the source's do.
    QString translated(const QString& text) const
    {
        const QString target = m_model.preferences().dramaTranslationPair.target.translationIdentifier();
        QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString& word : words)
            word.prepend(target + QLatin1Char('-'));
        return words.join(QLatin1Char(' '));
    }
    void translateWhatIsAsked()
    {
        m_scheduler.advance(std::chrono::milliseconds(30)); // the debounce
        while (const std::optional<LocalTranslationRequest> request = m_model.pendingLocalTranslationRequest())
            m_model.completeLocalTranslation(request->id, translated(request->text));
    }
    // One result of the recogniser for the stretch of audio from `start`.
    void hear(const QString& text, bool isFinal, double start)
    {
        SpeechTranscriptUpdate update;
        update.text = text;
        update.isFinal = isFinal;
        update.deliveryStyle = SpeechTranscriptDeliveryStyle::rangedVolatile;
        update.rangeStartSeconds = start;
        update.rangeDurationSeconds = 2.5;
        update.sentenceEndGuessed = !isFinal;
        m_model.handleTranscriptUpdate(update);
        translateWhatIsAsked();
    }
    // One result of a cumulative recogniser: all it heard since it started.
    void hearAll(const QString& text, bool isFinal)
    {
        m_model.handleTranscriptUpdate(SpeechTranscriptUpdate{text, isFinal, SpeechTranscriptDeliveryStyle::cumulative, {}, {}});
        translateWhatIsAsked();
    }

private:
    AppViewModel& m_model;
    VirtualScheduler& m_scheduler;
};
