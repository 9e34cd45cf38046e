#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The seven named colours shared by the windowed screens and the overlays.
// Each is built once on first use and shared afterwards.
class AppPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor glow READ glow CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor windowSurface READ windowSurface CONSTANT)

public:
    using QObject::QObject;

    static const QColor& ink();
    static const QColor& accent();
    static const QColor& accentSoft();
    static const QColor& glow();
    static const QColor& success();
    static const QColor& danger();
    static const QColor& windowSurface();
};
