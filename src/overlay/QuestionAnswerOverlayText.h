#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The question-and-answer view's texts that come from the mode: its title
// and the question panel's title, for a mode's raw value ("interview", "pre").
class QuestionAnswerOverlayText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "面试模式", "答辩模式"…; empty for a value that names no mode.
    Q_INVOKABLE static QString modeDisplayName(const QString& mode);
    // "面试官提问", "老师 / 考官提问"…; empty for a value that names no mode.
    Q_INVOKABLE static QString questionPanelTitle(const QString& mode);
};
