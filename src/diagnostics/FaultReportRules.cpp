/*
 * Holds the stateless decisions behind fault reports: how repeats are recognised, how texts are
 * bounded and redacted, what a failed reply says and when a retry must wait. The functions work on
 * their arguments alone, so the caller supplies the current time and does the reading, sending and
 * saving.
 */
#include "FaultReportRules.h"

#include "LogRedaction.h"
#include "core/TextUtils.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace FaultReportRules {

QString fingerprint(const QString& category, const QString& title, const QString& summary,
                    FaultReportEventType eventType, FaultReportSeverity severity)
{
    // Type and severity are part of the identity: the same texts reported as "error" and as
    // "critical" give two fingerprints, while titles that differ only in letter case give one.
    const QString joined = enumRawValue(eventType) + QLatin1Char('|') + enumRawValue(severity) + QLatin1Char('|')
        + TextUtils::lowercased(category) + QLatin1Char('|') + TextUtils::lowercased(title) + QLatin1Char('|')
        + TextUtils::lowercased(summary);
    return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString clamped(const QString& text, qsizetype maxLength)
{
    // Trimming first keeps leading blanks from using up the limit. The cut may still leave a blank
    // at the end: "  abc def" cut to 4 gives "abc ".
    return TextUtils::graphemePrefix(TextUtils::trimmed(text), maxLength);
}

std::optional<QString> optionalClamped(const std::optional<QString>& text, qsizetype maxLength)
{
    if (!text)
        return std::nullopt;
    QString result = clamped(*text, maxLength);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QMap<QString, QString> normalizedMetadata(const QMap<QString, QString>& metadata)
{
    QMap<QString, QString> result;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        const QString key = TextUtils::trimmed(it.key());
        const QString value = TextUtils::trimmed(it.value());
        if (key.isEmpty() || value.isEmpty())
            continue;
        // Keys that become equal after trimming and cutting collapse into one entry, and the later
        // in key order wins: of " a" and "a", the value of "a" stays.
        result.insert(TextUtils::graphemePrefix(key, 60), TextUtils::graphemePrefix(value, 240));
    }
    return result;
}

FaultReportPayload redacted(FaultReportPayload payload)
{
    using LogRedaction::redactSensitiveContent;
    payload.title = redactSensitiveContent(payload.title);
    payload.summary = redactSensitiveContent(payload.summary);
    // The map is rebuilt because redaction may change the keys too; keys that end up equal share
    // one entry.
    QMap<QString, QString> metadata;
    for (auto it = payload.metadata.cbegin(); it != payload.metadata.cend(); ++it) {
        const QString key = redactSensitiveContent(it.key());
        const QString value = redactSensitiveContent(it.value());
        // Seen as a pair, a key such as "password" or "api_key" marks its value.
        const QString pair = it.key() + QLatin1Char('=') + value;
        // The value has been redacted already, so a difference here comes from the key or from the
        // two read together.
        metadata.insert(key, redactSensitiveContent(pair) == pair ? value : QStringLiteral("[REDACTED]"));
    }
    payload.metadata = std::move(metadata);
    if (payload.recentLogExcerpt)
        payload.recentLogExcerpt = redactSensitiveContent(*payload.recentLogExcerpt);
    return payload;
}

std::optional<QString> errorDetail(const QByteArray& body)
{
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue detail = document.object().value(QStringLiteral("detail"));
        if (detail.isString())
            return detail.toString();
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() works lazily: the conversion to QString does the decoding, so hasError() means
    // something only after this line.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const QString trimmedText = TextUtils::trimmed(text);
    if (trimmedText.isEmpty())
        return std::nullopt;
    return trimmedText;
}

bool shouldBackoff(const QueuedFaultReport& report, const QDateTime& now)
{
    if (!report.lastAttemptAt)
        return false;
    const std::optional<QDateTime> last = FaultReportTime::date(*report.lastAttemptAt);
    if (!last)
        return false;
    // After 119,999 ms the report still waits; at 120,000 ms it may go.
    return last->msecsTo(now) < retryBackoffWindowMs;
}

} // namespace FaultReportRules
