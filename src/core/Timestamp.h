#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

// A point in time as seconds since 2001-01-01T00:00:00Z, the form our stored
// records use; a double keeps stored dates round-tripping bit for bit.
struct Timestamp {
    double seconds = 0;

    static constexpr qint64 referenceUnixSeconds = 978307200;

    static Timestamp fromDateTime(const QDateTime& dateTime);
    static Timestamp fromUnixMilliseconds(qint64 ms);
    QDateTime toDateTime() const; // UTC, millisecond precision

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// ISO-8601 time text in UTC, e.g. "2026-12-12T11:12:59.123Z".
namespace IsoTime {
// Always three fractional digits and "Z".
QString format(const QDateTime& dateTime);
// Exactly the form format() writes.
std::optional<QDateTime> parseStrict(QStringView text);
// Wire dates: with or without fractional seconds, "Z" or a numeric offset.
std::optional<QDateTime> parseLenient(QStringView text);
} // namespace IsoTime
