#include "overlay/QuestionAnswerOverlayText.h"

#include "models/AppMode.h"

QString QuestionAnswerOverlayText::modeDisplayName(const QString& mode)
{
    const auto parsed = fromRawValue<AppMode>(mode);
    return parsed ? displayName(*parsed) : QString();
}

QString QuestionAnswerOverlayText::questionPanelTitle(const QString& mode)
{
    const auto parsed = fromRawValue<AppMode>(mode);
    return parsed ? ::questionPanelTitle(*parsed) : QString();
}
