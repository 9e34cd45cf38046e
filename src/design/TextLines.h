#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where a text of ours wraps. Qt wraps Chinese between any two characters,
// so a word could be cut ("设" / "置") and a last line hold a character
// alone ("好。"). Here a text wraps only where a line may end and a word
// ends (ICU's line-break rules and its dictionary of Chinese words), into as
// many lines as the width needs, each about as long.
class TextLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `text` with a line break wherever it should wrap at `width` in `font`
    // (each paragraph on its own); as it is where it fits on one line, or
    // where one word is wider than `width` (the Text then wraps it as Qt does).
    Q_INVOKABLE static QString balanced(const QString& text, const QFont& font, double width);
};
