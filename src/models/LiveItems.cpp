/*
 * Builds the tagged records for translation jobs and recogniser events. Each factory starts from a
 * default object, sets the kind and fills only the payload belonging to it, so the other fields
 * keep their defaults. Having no setters, the classes rely on these factories to keep kind and
 * payload in step.
 */
#include "models/LiveItems.h"

LocalTranslationRequestContext LocalTranslationRequestContext::lectureLivePreview(QString sourceText)
{
    LocalTranslationRequestContext context;
    context.m_kind = Kind::lectureLivePreview;
    context.m_sourceText = std::move(sourceText);
    return context;
}

LocalTranslationRequestContext LocalTranslationRequestContext::lectureCommittedTurn(QUuid turnID)
{
    LocalTranslationRequestContext context;
    context.m_kind = Kind::lectureCommittedTurn;
    context.m_turnID = turnID;
    return context;
}

LocalTranslationRequestContext LocalTranslationRequestContext::questionTurn(QUuid turnID)
{
    LocalTranslationRequestContext context;
    context.m_kind = Kind::questionTurn;
    context.m_turnID = turnID;
    return context;
}

// Shares the text field with lectureLivePreview, so only the kind keeps two contexts with equal
// text from comparing equal.
LocalTranslationRequestContext LocalTranslationRequestContext::feedBoundary(QString committedTranscript)
{
    LocalTranslationRequestContext context;
    context.m_kind = Kind::feedBoundary;
    context.m_sourceText = std::move(committedTranscript);
    return context;
}

// Every style other than cumulative prints as rangedVolatile, so a third style needs its own
// branch.
QString caseName(SpeechTranscriptDeliveryStyle style)
{
    return style == SpeechTranscriptDeliveryStyle::cumulative ? QStringLiteral("cumulative")
                                                              : QStringLiteral("rangedVolatile");
}

SpeechEvent SpeechEvent::transcript(SpeechTranscriptUpdate update)
{
    SpeechEvent event;
    event.m_kind = Kind::transcript;
    event.m_update = std::move(update);
    return event;
}

SpeechEvent SpeechEvent::availabilityChanged(bool available)
{
    SpeechEvent event;
    event.m_kind = Kind::availabilityChanged;
    event.m_available = available;
    return event;
}

// Availability stays false and the update empty; readers must check kind() first.
SpeechEvent SpeechEvent::failure(QString message, QString cause, AudioFailureReason reason)
{
    SpeechEvent event;
    event.m_kind = Kind::failure;
    event.m_failureMessage = std::move(message);
    event.m_failureCause = std::move(cause);
    event.m_failureReason = reason;
    return event;
}
