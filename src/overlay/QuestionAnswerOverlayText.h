#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The question-and-answer view's texts: those that come from the mode (its
// title and the question panel's title, for a mode's raw value "interview",
// "pre"), the answer lengths with their descriptions and the answer-length
// chip's title.
class QuestionAnswerOverlayText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The answer lengths in their order, each {id, displayName, description}.
    Q_PROPERTY(QVariantList answerLengths READ answerLengths CONSTANT)

public:
    using QObject::QObject;

    // "面试模式", "答辩模式"…; empty for a value that names no mode.
    Q_INVOKABLE static QString modeDisplayName(const QString& mode);
    // "面试官提问", "老师 / 考官提问"…; empty for a value that names no mode.
    Q_INVOKABLE static QString questionPanelTitle(const QString& mode);
    // "回答·" and the length's name ("回答·标准") for a raw value; empty for anything else.
    Q_INVOKABLE static QString answerLengthChipTitle(const QString& length);
    static QVariantList answerLengths();
};
