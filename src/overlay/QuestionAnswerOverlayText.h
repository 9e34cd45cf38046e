#pragma once

#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "overlay/MenuOption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The question-and-answer view's texts: those that come from the mode (its
// title and the question panel's title), the answer lengths with their
// descriptions and the answer-length chip's title.
class QuestionAnswerOverlayText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The answer lengths in their order, each with its description.
    Q_PROPERTY(QList<MenuOption> answerLengths READ answerLengths CONSTANT)

public:
    using QObject::QObject;

    // "面试模式", "答辩模式"…
    Q_INVOKABLE static QString modeDisplayName(Modes::AppMode mode);
    // "面试官提问", "老师 / 考官提问"…
    Q_INVOKABLE static QString questionPanelTitle(Modes::AppMode mode);
    // "回答·" and the length's name ("回答·标准").
    Q_INVOKABLE static QString answerLengthChipTitle(Answers::AnswerLength length);
    static QList<MenuOption> answerLengths();
};
