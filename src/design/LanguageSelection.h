#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// Which row of a language list carries the check mark, for every list of
// the views: the row whose language is the current one, by its translation
// identifier and, unless `identifierOnly` (drama's lists), its speech locale
// too. Languages come as the view model gives them (undefined: none).
class LanguageSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static bool isSelected(const QVariant& option, const QVariant& current, bool identifierOnly = false);
};
