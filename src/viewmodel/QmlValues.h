#pragma once

#include "models/EnumSupport.h"
#include "models/PermissionAudit.h"
#include "viewmodel/ViewModelTypes.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <type_traits>
#include <vector>

// How the view model's values reach QML and come back. Plain values pass as
// they are; an enumeration passes as its case name (its raw value where it
// has one); an absent optional is `undefined`; a list is a JS array of its
// elements; a record passes as itself, which QML reads as a value type once
// the record is a Q_GADGET. A value QML hands back that does not fit the
// property's type is refused.
namespace QmlValues {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
concept PlainValue = std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
                     std::is_same_v<T, QUrl> || std::is_same_v<T, QDateTime>;

template <class T>
QVariant toQml(const T& value)
{
    if constexpr (PlainValue<T>) {
        return QVariant::fromValue(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return value.toString(QUuid::WithoutBraces);
    } else if constexpr (RawEnum<T>) {
        return rawValue(value);
    } else if constexpr (std::is_enum_v<T>) {
        return caseName(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? toQml(*value) : QVariant();
    } else if constexpr (IsVector<T>::value) {
        QVariantList list;
        list.reserve(qsizetype(value.size()));
        for (const auto& element : value)
            list.push_back(toQml(element));
        return list;
    } else {
        return QVariant::fromValue(value);
    }
}

template <class T>
std::optional<T> fromQml(const QVariant& value)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (value.typeId() == QMetaType::QString)
            return value.toString();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        return std::nullopt;
    } else if constexpr (PlainValue<T>) {
        if (value.canConvert<T>())
            return value.value<T>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QUuid>) {
        const QUuid id = QUuid::fromString(value.toString());
        return id.isNull() ? std::nullopt : std::optional<T>(id);
    } else if constexpr (RawEnum<T>) {
        return fromRawValue<T>(value.toString());
    } else if constexpr (std::is_enum_v<T>) {
        return caseFromName(value.toString(), static_cast<T*>(nullptr));
    } else if constexpr (IsOptional<T>::value) {
        if (value.isNull() || !value.isValid())
            return T(std::nullopt);
        auto inner = fromQml<typename T::value_type>(value);
        return inner ? std::optional<T>(std::move(inner)) : std::nullopt;
    } else if constexpr (IsVector<T>::value) {
        // The very list QML was given, or a JS array of fitting elements.
        if (value.metaType() == QMetaType::fromType<T>())
            return *static_cast<const T*>(value.constData());
        // A JS array arrives wrapped (QJSValue); QtQml converts it to a list.
        if (value.typeId() != QMetaType::QVariantList && qstrcmp(value.typeName(), "QJSValue") != 0)
            return std::nullopt;
        T list;
        for (const QVariant& element : value.toList()) {
            auto converted = fromQml<typename T::value_type>(element);
            if (!converted)
                return std::nullopt;
            list.push_back(std::move(*converted));
        }
        return list;
    } else {
        // Records come back only as the very type QML was given.
        if (value.metaType() == QMetaType::fromType<T>())
            return *static_cast<const T*>(value.constData());
        return std::nullopt;
    }
}

} // namespace QmlValues
