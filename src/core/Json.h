#pragma once

#include "Timestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUuid>

#include <concepts>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// Strict JSON coding over QJsonDocument. Records decode through JsonReader
// (required / optional / tolerant keys) and encode through JsonWriter, so every
// record states its key names and fallbacks in one place.

class JsonError : public std::runtime_error {
public:
    JsonError(const QString& path, const QString& reason);
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

enum class UuidCase { Upper, Lower };
QString uuidText(const QUuid& id, UuidCase letterCase = UuidCase::Upper);
// Strict 8-4-4-4-12 hexadecimal form, either letter case, no braces.
std::optional<QUuid> parseUuid(QStringView text);

// Raw strings of an enumeration: specialise with
//   static constexpr std::pair<E, std::string_view> values[] = {{E::a, "a"}, ...};
template <class E>
struct JsonEnum;

template <class E>
concept JsonEnumType = std::is_enum_v<E> && requires { JsonEnum<E>::values; };

template <JsonEnumType E>
QString enumRawValue(E value)
{
    for (const auto& [e, raw] : JsonEnum<E>::values)
        if (e == value)
            return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    return {};
}

// Exact match only: letter case counts.
template <JsonEnumType E>
std::optional<E> enumFromRaw(QStringView raw)
{
    for (const auto& [e, text] : JsonEnum<E>::values)
        if (raw == QLatin1String(text.data(), qsizetype(text.size())))
            return e;
    return std::nullopt;
}

// A date on the wire: read with or without fractional seconds, written with three digits and "Z".
struct WireDate {
    QDateTime value;
    friend bool operator==(const WireDate&, const WireDate&) = default;
};

class JsonReader;
class JsonWriter;

// Where a value sits in the document ("sessions[3].mode"). Built as a chain
// of small records on the stack while decoding and turned into text only
// when decoding fails, so a valid document costs no path strings.
class JsonPath {
public:
    JsonPath() = default;
    // A path given as text (the root of a nested decode, or a test's label).
    JsonPath(QString text) : m_text(std::move(text)) {}

    // The child paths refer to their parent, which must outlive them.
    static JsonPath key(const JsonPath& parent, const char* key) { return JsonPath(&parent, key, nullptr, -1); }
    static JsonPath key(const JsonPath& parent, const QString& key) { return JsonPath(&parent, nullptr, &key, -1); }
    static JsonPath index(const JsonPath& parent, qsizetype index) { return JsonPath(&parent, nullptr, nullptr, index); }

    QString toString() const;

private:
    JsonPath(const JsonPath* parent, const char* latinKey, const QString* key, qsizetype index)
        : m_parent(parent), m_latinKey(latinKey), m_key(key), m_index(index)
    {
    }

    const JsonPath* m_parent = nullptr;
    const char* m_latinKey = nullptr;
    const QString* m_key = nullptr;
    qsizetype m_index = -1;
    QString m_text; // the root's own text
};

template <class T>
concept JsonRecord = requires(const JsonReader& reader, const T& record, JsonWriter& writer) {
    { T::fromJson(reader) } -> std::same_as<T>;
    record.toJson(writer);
};

// decode(value, path) -> T throws JsonError; encode(T) -> QJsonValue.
template <class T>
struct JsonCodec;

namespace JsonDetail {
[[noreturn]] void fail(const JsonPath& path, const QString& reason);
QString describe(const QJsonValue& value);
qint64 decodeInt64(const QJsonValue& value, const JsonPath& path);
QJsonValue encodeDouble(double value);
double finiteDouble(double value, const JsonPath& path);
} // namespace JsonDetail

template <>
struct JsonCodec<QString> {
    static QString decode(const QJsonValue& v, const JsonPath& path)
    {
        if (!v.isString())
            JsonDetail::fail(path, QStringLiteral("expected a string, found ") + JsonDetail::describe(v));
        return v.toString();
    }
    static QJsonValue encode(const QString& s) { return s; }
};

template <>
struct JsonCodec<bool> {
    static bool decode(const QJsonValue& v, const JsonPath& path)
    {
        if (!v.isBool())
            JsonDetail::fail(path, QStringLiteral("expected a boolean, found ") + JsonDetail::describe(v));
        return v.toBool();
    }
    static QJsonValue encode(bool b) { return b; }
};

template <>
struct JsonCodec<double> {
    static double decode(const QJsonValue& v, const JsonPath& path)
    {
        if (!v.isDouble())
            JsonDetail::fail(path, QStringLiteral("expected a number, found ") + JsonDetail::describe(v));
        return JsonDetail::finiteDouble(v.toDouble(), path);
    }
    static QJsonValue encode(double d) { return JsonDetail::encodeDouble(d); }
};

template <>
struct JsonCodec<qint64> {
    static qint64 decode(const QJsonValue& v, const JsonPath& path) { return JsonDetail::decodeInt64(v, path); }
    static QJsonValue encode(qint64 i) { return i; }
};

template <>
struct JsonCodec<int> {
    static int decode(const QJsonValue& v, const JsonPath& path)
    {
        const qint64 i = JsonDetail::decodeInt64(v, path);
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            JsonDetail::fail(path, QStringLiteral("integer out of range"));
        return int(i);
    }
    static QJsonValue encode(int i) { return i; }
};

template <>
struct JsonCodec<QUuid> {
    static QUuid decode(const QJsonValue& v, const JsonPath& path)
    {
        const QString text = JsonCodec<QString>::decode(v, path);
        const auto id = parseUuid(text);
        if (!id)
            JsonDetail::fail(path, QStringLiteral("not a UUID: ") + text.left(40));
        return *id;
    }
    static QJsonValue encode(const QUuid& id) { return uuidText(id, UuidCase::Upper); }
};

// Stored dates: seconds since 2001-01-01 as a JSON number.
template <>
struct JsonCodec<Timestamp> {
    static Timestamp decode(const QJsonValue& v, const JsonPath& path)
    {
        return Timestamp{JsonCodec<double>::decode(v, path)};
    }
    static QJsonValue encode(const Timestamp& t) { return JsonDetail::encodeDouble(t.seconds); }
};

// Time text of our own files: exactly "yyyy-MM-ddTHH:mm:ss.zzzZ".
template <>
struct JsonCodec<QDateTime> {
    static QDateTime decode(const QJsonValue& v, const JsonPath& path);
    static QJsonValue encode(const QDateTime& t) { return IsoTime::format(t); }
};

template <>
struct JsonCodec<WireDate> {
    static WireDate decode(const QJsonValue& v, const JsonPath& path);
    static QJsonValue encode(const WireDate& t) { return IsoTime::format(t.value); }
};

template <>
struct JsonCodec<QJsonValue> {
    static QJsonValue decode(const QJsonValue& v, const JsonPath&) { return v; }
    static QJsonValue encode(const QJsonValue& v) { return v; }
};

template <>
struct JsonCodec<QJsonObject> {
    static QJsonObject decode(const QJsonValue& v, const JsonPath& path)
    {
        if (!v.isObject())
            JsonDetail::fail(path, QStringLiteral("expected an object, found ") + JsonDetail::describe(v));
        return v.toObject();
    }
    static QJsonValue encode(const QJsonObject& o) { return o; }
};

template <JsonEnumType E>
struct JsonCodec<E> {
    static E decode(const QJsonValue& v, const JsonPath& path)
    {
        const QString raw = JsonCodec<QString>::decode(v, path);
        const auto value = enumFromRaw<E>(raw);
        if (!value)
            JsonDetail::fail(path, QStringLiteral("unknown value \"") + raw.left(40) + QLatin1Char('"'));
        return *value;
    }
    static QJsonValue encode(E e) { return enumRawValue(e); }
};

// All or nothing: one bad element fails the whole array.
template <class T>
struct JsonCodec<std::vector<T>> {
    static std::vector<T> decode(const QJsonValue& v, const JsonPath& path)
    {
        if (!v.isArray())
            JsonDetail::fail(path, QStringLiteral("expected an array, found ") + JsonDetail::describe(v));
        const QJsonArray array = v.toArray();
        std::vector<T> result;
        result.reserve(size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i)
            result.push_back(JsonCodec<T>::decode(array.at(i), JsonPath::index(path, i)));
        return result;
    }
    static QJsonValue encode(const std::vector<T>& values)
    {
        QJsonArray array;
        for (const T& value : values)
            array.append(JsonCodec<T>::encode(value));
        return array;
    }
};

template <class T>
struct JsonCodec<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue& v, const JsonPath& path)
    {
        const QJsonObject object = JsonCodec<QJsonObject>::decode(v, path);
        QMap<QString, T> result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            result.insert(key, JsonCodec<T>::decode(it.value(), JsonPath::key(path, key)));
        }
        return result;
    }
    static QJsonValue encode(const QMap<QString, T>& values)
    {
        QJsonObject object;
        for (auto it = values.begin(); it != values.end(); ++it)
            object.insert(it.key(), JsonCodec<T>::encode(it.value()));
        return object;
    }
};

// Reads the keys of one JSON object. A key whose value is null counts as missing.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = {});
    // The value must be an object. `path` must outlive the reader.
    static JsonReader fromValue(const QJsonValue& value, const JsonPath& path = {});

    const QJsonObject& object() const { return m_object; }
    QString path() const { return m_path.toString(); }
    QString pathOf(const char* key) const { return JsonPath::key(m_path, key).toString(); }
    // Present and not null.
    bool has(const char* key) const;

    // Missing or null fails.
    template <class T>
    T required(const char* key) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            JsonDetail::fail(JsonPath::key(m_path, key), QStringLiteral("required key is missing"));
        return JsonCodec<T>::decode(v, JsonPath::key(m_path, key));
    }

    // Missing or null gives none; a value of the wrong kind fails.
    template <class T>
    std::optional<T> optional(const char* key) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return JsonCodec<T>::decode(v, JsonPath::key(m_path, key));
    }

    // Missing or null gives the fallback; a value of the wrong kind fails.
    template <class T>
    T tolerant(const char* key, T fallback) const
    {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

private:
    JsonReader(QJsonObject object, const JsonPath& path);

    QJsonObject m_object;
    JsonPath m_path;
};

template <JsonRecord T>
struct JsonCodec<T> {
    static T decode(const QJsonValue& v, const JsonPath& path) { return T::fromJson(JsonReader::fromValue(v, path)); }
    static QJsonValue encode(const T& record);
};

// Builds one JSON object; absent optionals are left out.
class JsonWriter {
public:
    template <class T>
    JsonWriter& put(const char* key, const T& value)
    {
        m_object.insert(QLatin1String(key), JsonCodec<T>::encode(value));
        return *this;
    }
    template <class T>
    JsonWriter& put(const char* key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    JsonWriter& put(const char* key, const char* value) { return put(key, QString::fromUtf8(value)); }
    const QJsonObject& object() const { return m_object; }

private:
    QJsonObject m_object;
};

template <JsonRecord T>
QJsonValue JsonCodec<T>::encode(const T& record)
{
    JsonWriter writer;
    record.toJson(writer);
    return writer.object();
}

namespace Json {
// Parses an object or array document; a syntax error throws JsonError.
QJsonValue parse(const QByteArray& bytes);
// Compact UTF-8.
QByteArray serialize(const QJsonValue& value);

template <class T>
T decode(const QByteArray& bytes)
{
    return JsonCodec<T>::decode(parse(bytes), JsonPath());
}

template <class T>
QByteArray encode(const T& value)
{
    return serialize(JsonCodec<T>::encode(value));
}
} // namespace Json
