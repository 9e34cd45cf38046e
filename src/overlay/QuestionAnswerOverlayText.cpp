#include "overlay/QuestionAnswerOverlayText.h"

#include "models/AnswerOptions.h"
#include "models/AppMode.h"

#include <QVariantMap>

namespace {

QString description(AnswerLength length)
{
    switch (length) {
    case AnswerLength::concise: return QStringLiteral("更短，适合快速复述");
    case AnswerLength::balanced: return QStringLiteral("长短均衡，适合大多数场景");
    case AnswerLength::detailed: return QStringLiteral("更完整，适合需要展开解释");
    }
    return {};
}

} // namespace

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

QString QuestionAnswerOverlayText::answerLengthChipTitle(const QString& length)
{
    const auto parsed = fromRawValue<AnswerLength>(length);
    return parsed ? QStringLiteral("回答·") + displayName(*parsed) : QString();
}

QVariantList QuestionAnswerOverlayText::answerLengths()
{
    QVariantList lengths;
    for (AnswerLength length : allCases<AnswerLength>()) {
        lengths.push_back(QVariantMap{{QStringLiteral("id"), rawValue(length)},
                                      {QStringLiteral("displayName"), displayName(length)},
                                      {QStringLiteral("description"), description(length)}});
    }
    return lengths;
}
