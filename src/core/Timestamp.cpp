/*
 * Conversions between QDateTime, a Timestamp counted in seconds from a fixed reference, and ISO
 * 8601 text. Both parsers only differ in their pattern and hand the match to build(), which relies
 * on the same eight capture groups in the same order and returns UTC or nothing.
 */
#include "Timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return fromUnixMilliseconds(dateTime.toMSecsSinceEpoch());
}

Timestamp Timestamp::fromUnixMilliseconds(qint64 ms)
{
    // The reference is subtracted in whole milliseconds, before the change to double, so no
    // precision is lost in that step.
    return Timestamp{static_cast<double>(ms - referenceUnixSeconds * 1000) / 1000.0};
}

QDateTime Timestamp::toDateTime() const
{
    // Rounding matters because decimal fractions are inexact in a double: 1.005 * 1000 comes out
    // just below 1005, and the cast alone would drop a millisecond.
    const double ms = std::round(seconds * 1000.0) + static_cast<double>(referenceUnixSeconds) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

namespace IsoTime {

QString format(const QDateTime& dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

namespace {

std::optional<QDateTime> build(const QRegularExpressionMatch& m, bool allowOffset)
{
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    int ms = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt(); // sub-millisecond digits are dropped
    const QTime time(hour, minute, second, ms);
    // The patterns check digits only; this refuses month 13, hour 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time, Qt::UTC);
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        if (!allowOffset)
            return std::nullopt;
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int offsetMinutes = digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt();
        if (digits.left(2).toInt() > 23 || digits.mid(2, 2).toInt() > 59)
            return std::nullopt;
        // Local time minus its offset is UTC: 10:00 at "+02:00" gives 120 minutes and becomes
        // 08:00. "+0200" reads the same, as the colon is removed.
        result = result.addSecs(-sign * offsetMinutes * 60);
    }
    return result;
}

} // namespace

std::optional<QDateTime> parseStrict(QStringView text)
{
    // Anchored at both ends: '$' alone would let a final line feed through.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})(Z))")));
    return build(re.match(text.toString()), false);
}

std::optional<QDateTime> parseLenient(QStringView text)
{
    // The fraction is optional here, but a zone is still required: a time without one is refused
    // rather than taken as local or UTC.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|z|[+-]\d{2}:?\d{2}))")));
    return build(re.match(text.toString()), true);
}

} // namespace IsoTime
