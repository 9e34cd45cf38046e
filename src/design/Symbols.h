#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The system symbols the views name, mapped once to glyphs of the icon font
// (Debian's Material Icons). SymbolIcon draws them; nothing else maps names.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QStringList names READ names CONSTANT)

public:
    using QObject::QObject;

    static QString fontFamily();
    // The glyph of a symbol name, empty for a name the table lacks.
    Q_INVOKABLE static QString glyph(const QString& name);
    // Every name of the table, in its order.
    static QStringList names();
};
