#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QStringList>
#include <QVariant>

// What breaks a view-facing object's typed interface, property by property
// (its own and its bases' below QObject): a value passed as QVariant, which
// qmllint cannot check, and a property writable from QML that no view edits,
// or one views edit that is not. Empty when the interface holds.
inline QStringList typedInterfaceFaults(const QMetaObject& meta, const QSet<QByteArray>& edited)
{
    const QMetaType untyped[] = {QMetaType::fromType<QVariant>(), QMetaType::fromType<QVariantList>(),
                                 QMetaType::fromType<QVariantMap>()};
    QStringList faults;
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString name = QString::fromLatin1(property.name());
        for (const QMetaType type : untyped)
            if (property.metaType() == type)
                faults << name + QStringLiteral(" is a ") + QString::fromLatin1(type.name());
        if (property.isWritable() != edited.contains(property.name()))
            faults << name + (property.isWritable() ? QStringLiteral(" is writable") : QStringLiteral(" is read-only"));
    }
    return faults;
}
