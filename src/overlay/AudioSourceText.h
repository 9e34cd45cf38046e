#pragma once

#include "models/AppMode.h"
#include "overlay/MenuOption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The audio sources as the overlays' chips and lists name them, for every
// mode's view.
class AudioSourceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The audio sources in their order.
    Q_PROPERTY(QList<MenuOption> sources READ sources CONSTANT)

public:
    using QObject::QObject;

    // "系统内录" or "麦克风".
    Q_INVOKABLE static QString displayName(Modes::AudioInputSource source);
    static QList<MenuOption> sources();
};
