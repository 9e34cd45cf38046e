#pragma once

#include "FaultReportRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// The pure rules that fill and judge fault reports; no files, no network.
namespace FaultReportRules {

inline constexpr qsizetype maxQueuedReports = 50;
inline constexpr qint64 duplicateSuppressionWindowMs = 300'000;
inline constexpr qint64 retryBackoffWindowMs = 120'000;

// SHA-256 (64 lower-case hex digits) of "eventType|severity|category|title|summary",
// the last three lower-cased, as the caller passed them (before trimming).
QString fingerprint(const QString& category, const QString& title, const QString& summary,
                    FaultReportEventType eventType, FaultReportSeverity severity);
// Trimmed, then cut to `maxLength` grapheme clusters.
QString clamped(const QString& text, qsizetype maxLength);
// As clamped(); blank or absent gives none.
std::optional<QString> optionalClamped(const std::optional<QString>& text, qsizetype maxLength);
// Trimmed keys (60) and values (240); entries with a blank key or value dropped.
QMap<QString, QString> normalizedMetadata(const QMap<QString, QString>& metadata);
// Every free text of a report (title, summary, metadata, log excerpt) through
// the log's redaction: no token, key or password leaves the machine. A
// metadata value whose key names a secret goes whole. Idempotent.
FaultReportPayload redacted(FaultReportPayload payload);
// The "detail" string of a JSON object body, else the trimmed UTF-8 body; none when empty.
std::optional<QString> errorDetail(const QByteArray& body);
// True while fewer than 120 s have passed since the last failed attempt
// (a moment in the future counts as less); false without a readable time.
bool shouldBackoff(const QueuedFaultReport& report, const QDateTime& now);

} // namespace FaultReportRules
