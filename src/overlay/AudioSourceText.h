#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The audio sources as the overlays' chips and lists name them, for every
// mode's view.
class AudioSourceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The audio sources in their order, each {id, displayName}.
    Q_PROPERTY(QVariantList sources READ sources CONSTANT)

public:
    using QObject::QObject;

    // "系统内录" or "麦克风" for a raw value; empty for anything else.
    Q_INVOKABLE static QString displayName(const QString& source);
    static QVariantList sources();
};
