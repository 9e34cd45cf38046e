#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QStringList>
#include <QVariant>

// The properties of an object (its own and its bases' below QObject) or of a
// record that pass a value as QVariant, a list or a map of them: qmllint
// cannot check what a view reads there. Empty when there is none.
inline QStringList untypedPropertyFaults(const QMetaObject& meta)
{
    const QMetaType untyped[] = {QMetaType::fromType<QVariant>(), QMetaType::fromType<QVariantList>(),
                                 QMetaType::fromType<QVariantMap>()};
    const int first = meta.inherits(&QObject::staticMetaObject) ? QObject::staticMetaObject.propertyCount() : 0;
    QStringList faults;
    for (int i = first; i < meta.propertyCount(); ++i)
        for (const QMetaType type : untyped)
            if (meta.property(i).metaType() == type)
                faults << QString::fromLatin1(meta.property(i).name()) + QStringLiteral(" is a ")
                        + QString::fromLatin1(type.name());
    return faults;
}

// What breaks a view-facing object's typed interface, property by property:
// an untyped value, and a property writable from QML that no view edits, or
// one views edit that is not. Empty when the interface holds.
inline QStringList typedInterfaceFaults(const QMetaObject& meta, const QSet<QByteArray>& edited)
{
    QStringList faults = untypedPropertyFaults(meta);
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString name = QString::fromLatin1(property.name());
        if (property.isWritable() != edited.contains(property.name()))
            faults << name + (property.isWritable() ? QStringLiteral(" is writable") : QStringLiteral(" is read-only"));
    }
    return faults;
}
