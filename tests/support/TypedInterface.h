#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QStringList>
#include <QVariant>

inline bool isUntypedMetaType(QMetaType type)
{
    return type == QMetaType::fromType<QVariant>() || type == QMetaType::fromType<QVariantList>()
        || type == QMetaType::fromType<QVariantMap>();
}

// The properties of an object (its own and its bases' below QObject) or of a
// record that pass a value as QVariant, a list or a map of them: qmllint
// cannot check what a view reads there. Empty when there is none.
inline QStringList untypedPropertyFaults(const QMetaObject& meta)
{
    const int first = meta.inherits(&QObject::staticMetaObject) ? QObject::staticMetaObject.propertyCount() : 0;
    QStringList faults;
    for (int i = first; i < meta.propertyCount(); ++i)
        if (isUntypedMetaType(meta.property(i).metaType()))
            faults << QString::fromLatin1(meta.property(i).name()) + QStringLiteral(" is a ")
                    + QString::fromLatin1(meta.property(i).metaType().name());
    return faults;
}

// The same for what a view calls or hears: signals, slots and invokables
// (with their bases' below QObject) that take or return such a value.
inline QStringList untypedMethodFaults(const QMetaObject& meta)
{
    QStringList faults;
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QString name = QString::fromLatin1(method.methodSignature());
        if (isUntypedMetaType(method.returnMetaType()))
            faults << name + QStringLiteral(" returns a ") + QString::fromLatin1(method.returnMetaType().name());
        for (int p = 0; p < method.parameterCount(); ++p)
            if (isUntypedMetaType(method.parameterMetaType(p)))
                faults << name + QStringLiteral(" takes a ")
                        + QString::fromLatin1(method.parameterMetaType(p).name());
    }
    return faults;
}

// What breaks a view-facing object's typed interface: an untyped value in a
// property or a method, and a property writable from QML that no view
// edits, or one views edit that is not. Empty when the interface holds.
inline QStringList typedInterfaceFaults(const QMetaObject& meta, const QSet<QByteArray>& edited)
{
    QStringList faults = untypedPropertyFaults(meta) + untypedMethodFaults(meta);
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString name = QString::fromLatin1(property.name());
        if (property.isWritable() != edited.contains(property.name()))
            faults << name + (property.isWritable() ? QStringLiteral(" is writable") : QStringLiteral(" is read-only"));
    }
    return faults;
}
