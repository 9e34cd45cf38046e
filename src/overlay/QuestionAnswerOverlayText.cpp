/*
 * Turns modes and answer lengths into the view's texts, taking names from the models' functions
 * and adding the length descriptions and the chip's prefix.
 */
#include "overlay/QuestionAnswerOverlayText.h"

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

QString QuestionAnswerOverlayText::modeDisplayName(AppMode mode)
{
    return displayName(mode);
}

QString QuestionAnswerOverlayText::questionPanelTitle(AppMode mode)
{
    // The leading :: reaches the free function; without it the call would find this member and
    // recurse without end.
    return ::questionPanelTitle(mode);
}

QString QuestionAnswerOverlayText::answerLengthChipTitle(AnswerLength length)
{
    return QStringLiteral("回答·") + displayName(length);
}

QList<MenuOption> QuestionAnswerOverlayText::answerLengths()
{
    QList<MenuOption> lengths;
    for (AnswerLength length : allCases<AnswerLength>())
        lengths.push_back({int(length), rawValue(length), displayName(length), description(length)});
    return lengths;
}
