/*
 * Reads typed fields out of a JSON request body and notes each problem instead of stopping at the
 * first, so that one answer can list them all. A reader still returns a value after an error
 * (empty text, false, an empty array or object), so callers read what they need first and look at
 * ok() before they use it. The errors keep the order of the calls.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Collects validation errors of a JSON request body in the shape the real
// backend answers with: 422 and {"detail": [{"loc": [...], "msg": ..., "type": ...}]}.
class BodyCheck {
public:
    explicit BodyCheck(const QJsonObject& body)
        : m_body(body)
    {
    }

    QString string(const QString& key)
    {
        // An absent key gives Undefined and an explicit null gives Null; both count as missing.
        const QJsonValue v = m_body.value(key);
        if (v.isUndefined() || v.isNull())
            missing(key);
        else if (!v.isString())
            wrong(key, QStringLiteral("str type expected"), QStringLiteral("type_error.str"));
        return v.toString();
    }

    QString optionalString(const QString& key)
    {
        const QJsonValue v = m_body.value(key);
        // Absent and null pass without an error and read as empty text, but a number such as 42 is
        // a type error.
        if (!v.isUndefined() && !v.isNull() && !v.isString())
            wrong(key, QStringLiteral("str type expected"), QStringLiteral("type_error.str"));
        return v.toString();
    }

    // A required text that must not be blank.
    QString text(const QString& key)
    {
        const QJsonValue v = m_body.value(key);
        // string() already reports an absent or mistyped field. The isString() test below keeps
        // such a field from getting a second error. The value goes back untrimmed.
        const QString value = string(key);
        if (v.isString() && value.trimmed().isEmpty())
            wrong(key, QStringLiteral("ensure this value has at least 1 characters"),
                  QStringLiteral("value_error.any_str.min_length"));
        return value;
    }

    bool boolean(const QString& key)
    {
        const QJsonValue v = m_body.value(key);
        if (v.isUndefined() || v.isNull())
            missing(key);
        else if (!v.isBool())
            wrong(key, QStringLiteral("value could not be parsed to a boolean"), QStringLiteral("type_error.bool"));
        // Nothing is converted: the text "true" or the number 1 is reported above and reads as
        // false.
        return v.toBool();
    }

    QJsonArray array(const QString& key)
    {
        const QJsonValue v = m_body.value(key);
        if (v.isUndefined() || v.isNull())
            missing(key);
        else if (!v.isArray())
            wrong(key, QStringLiteral("value is not a valid list"), QStringLiteral("type_error.list"));
        return v.toArray();
    }

    QJsonObject object(const QString& key)
    {
        const QJsonValue v = m_body.value(key);
        if (v.isUndefined() || v.isNull())
            missing(key);
        else if (!v.isObject())
            wrong(key, QStringLiteral("value is not a valid dict"), QStringLiteral("type_error.dict"));
        return v.toObject();
    }

    void oneOf(const QString& key, const QString& value, const QStringList& allowed)
    {
        // Says nothing when the field is no string, since reading it with string() or text() has
        // reported that already.
        if (m_body.value(key).isString() && !allowed.contains(value))
            wrong(key, QStringLiteral("value is not a valid enumeration member; permitted: ") + allowed.join(QStringLiteral(", ")),
                  QStringLiteral("type_error.enum"));
    }

    // Errors found in nested records are reported under their full location.
    void nested(const QJsonArray& loc, const QString& msg, const QString& type)
    {
        // A location of ["turns", 2, "question"] is reported as ["body", "turns", 2, "question"].
        QJsonArray full{QStringLiteral("body")};
        for (const QJsonValue& part : loc)
            full.append(part);
        m_errors.append(QJsonObject{{"loc", full}, {"msg", msg}, {"type", type}});
    }

    void wrong(const QString& key, const QString& msg, const QString& type)
    {
        m_errors.append(QJsonObject{{"loc", QJsonArray{QStringLiteral("body"), key}}, {"msg", msg}, {"type", type}});
    }

    bool ok() const { return m_errors.isEmpty(); }
    const QJsonArray& errors() const { return m_errors; }

private:
    void missing(const QString& key)
    {
        m_errors.append(QJsonObject{{"loc", QJsonArray{QStringLiteral("body"), key}},
                                    {"msg", QStringLiteral("field required")},
                                    {"type", QStringLiteral("value_error.missing")}});
    }

    QJsonObject m_body;
    QJsonArray m_errors;
};
