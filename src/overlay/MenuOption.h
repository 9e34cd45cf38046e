#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One row of an overlay chip's list: the case it chooses (the enumeration's
// value, as QML holds enumerations), its raw value (the row's name), the
// text shown and, for a second line, a description.
struct MenuOption {
    Q_GADGET
    QML_VALUE_TYPE(menuOption)
    QML_UNCREATABLE("listed by the overlay's texts")
    Q_PROPERTY(int value MEMBER value CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)

public:
    int value = 0;
    QString name;
    QString displayName;
    QString description;

    friend bool operator==(const MenuOption&, const MenuOption&) = default;
};
