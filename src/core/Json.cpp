/*
 * Turns JSON bytes into typed values and back, with failures thrown as JsonError carrying the
 * place in the document. Json::parse yields an object or array, codecs decode it while a JsonPath
 * chain grows beside them, and JsonDetail::fail turns that chain into text at the moment of
 * throwing. Encoding runs the other way and ends in Json::serialize.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

// The message shows an empty path as "<root>", while path() still returns it empty.
JsonError::JsonError(const QString& path, const QString& reason)
    : std::runtime_error(((path.isEmpty() ? QStringLiteral("<root>") : path) + QStringLiteral(": ") + reason).toStdString())
    , m_path(path)
    , m_reason(reason)
{
}

QString uuidText(const QUuid& id, UuidCase letterCase)
{
    // Case is forced both ways, so the result does not depend on the case QUuid itself writes.
    const QString text = id.toString(QUuid::WithoutBraces);
    return letterCase == UuidCase::Upper ? text.toUpper() : text.toLower();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // Anchored at both ends: "$" alone would also accept a trailing line feed.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    // The shape is tested first because QUuid::fromString also takes braced text and reports
    // failure only as a null UUID. An all-zero text of the right shape therefore comes back as a
    // value, not as nullopt.
    if (!re.match(text.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

namespace JsonDetail {

void fail(const JsonPath& path, const QString& reason)
{
    throw JsonError(path.toString(), reason);
}

QString describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    // Undefined is what QJsonObject::value returns for an absent key, hence "nothing".
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

qint64 decodeInt64(const QJsonValue& value, const JsonPath& path)
{
    if (!value.isDouble())
        fail(path, QStringLiteral("expected an integer, found ") + describe(value));
    // A number held as an integer arrives as LongLong and is returned untouched; going through
    // double would round 9007199254740993 to 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Other numbers pass only if whole and in range: 1.5 fails because trunc gives 1, and the
    // range test must precede the cast, which is undefined for values qint64 cannot hold.
    const double d = value.toDouble();
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        fail(path, QStringLiteral("expected an integer, found ") + QString::number(d, 'g', 17));
    return static_cast<qint64>(d);
}

double finiteDouble(double value, const JsonPath& path)
{
    if (!std::isfinite(value))
        fail(path, QStringLiteral("expected a finite number"));
    return value;
}

QJsonValue encodeDouble(double value)
{
    // JSON has no form for NaN or infinity. Encoders receive no path, so this error is reported at
    // the root.
    if (!std::isfinite(value))
        fail(QString(), QStringLiteral("a number that is not finite cannot be encoded"));
    return value;
}

} // namespace JsonDetail

QDateTime JsonCodec<QDateTime>::decode(const QJsonValue& v, const JsonPath& path)
{
    // The string codec rejects other kinds first; the message below quotes at most 40 characters
    // of the text.
    const QString text = JsonCodec<QString>::decode(v, path);
    const auto parsed = IsoTime::parseStrict(text);
    if (!parsed)
        JsonDetail::fail(path, QStringLiteral("not a time text: ") + text.left(40));
    return *parsed;
}

WireDate JsonCodec<WireDate>::decode(const QJsonValue& v, const JsonPath& path)
{
    const QString text = JsonCodec<QString>::decode(v, path);
    const auto parsed = IsoTime::parseLenient(text);
    if (!parsed)
        JsonDetail::fail(path, QStringLiteral("not a date: ") + text.left(40));
    return WireDate{*parsed};
}

QString JsonPath::toString() const
{
    // Recurses to the root, then builds the text on the way back: an empty root, key "sessions",
    // index 3 and key "mode" give "sessions", "sessions[3]", "sessions[3].mode". Each parent
    // record must still be alive here.
    if (!m_parent)
        return m_text;
    const QString parent = m_parent->toString();
    // Key records carry index -1, so zero and above marks an array element.
    if (m_index >= 0)
        return parent + QLatin1Char('[') + QString::number(m_index) + QLatin1Char(']');
    const QString key = m_key ? *m_key : QString::fromLatin1(m_latinKey);
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

JsonReader::JsonReader(QJsonObject object, const JsonPath& path)
    : m_object(std::move(object))
    , m_path(path)
{
}

JsonReader JsonReader::fromValue(const QJsonValue& value, const JsonPath& path)
{
    return JsonReader(JsonCodec<QJsonObject>::decode(value, path), path);
}

bool JsonReader::has(const char* key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

namespace Json {

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Syntax errors have no JsonPath, so they are reported at the root.
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QString(), QStringLiteral("invalid JSON: ") + error.errorString());
    if (document.isArray())
        return document.array();
    return document.object();
}

QByteArray serialize(const QJsonValue& value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Scalars at the top level are rare (a bare string): wrap and strip.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The string a becomes ["a"], five bytes; taking three from position 1 leaves "a" with its
    // quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace Json
