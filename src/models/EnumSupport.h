#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The raw strings of the shared enumerations live in a JsonEnum<E>
// specialisation next to each enum (core/Json.h codes them); these helpers
// read that table without pulling in the JSON layer.
template <class E>
struct JsonEnum;

template <class E>
concept RawEnum = std::is_enum_v<E> && requires { JsonEnum<E>::values; };

template <RawEnum E>
QString rawValue(E value)
{
    for (const auto& [e, raw] : JsonEnum<E>::values)
        if (e == value)
            return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    return {};
}

// Exact, case-sensitive match; anything else gives no value.
template <RawEnum E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto& [e, text] : JsonEnum<E>::values)
        if (raw == QLatin1String(text.data(), qsizetype(text.size())))
            return e;
    return std::nullopt;
}

// Every case, in declaration order.
template <RawEnum E>
std::vector<E> allCases()
{
    std::vector<E> cases;
    for (const auto& entry : JsonEnum<E>::values)
        cases.push_back(entry.first);
    return cases;
}
