/*
 * Converts the run state and the fault reports to and from JSON, with times and enumerations held
 * as plain text. Reading and writing are separate lists of keys that must stay in step, or a saved
 * value is not found again. A queued report holds its payload as a member, yet both are written
 * into one flat object.
 */
#include "FaultReportRecords.h"

#include "core/Timestamp.h"
#include "models/RemoteAuthenticationConfiguration.h"

FaultReportClientConfiguration FaultReportClientConfiguration::from(const RemoteAuthenticationConfiguration& connection)
{
    // The values are matched to the members by position. Neighbours share a type, so a changed
    // order would still compile and swap them silently.
    return {connection.baseURL, connection.installID, connection.platform,
            connection.deviceName, connection.appVersion, connection.appBuild};
}

namespace FaultReportTime {

QString timestampString(const QDateTime& date)
{
    return IsoTime::format(date);
}

std::optional<QDateTime> date(const QString& text)
{
    // Callers must handle the empty result; the retry rule, for example, treats an unreadable time
    // as no reason to wait.
    return IsoTime::parseStrict(text);
}

} // namespace FaultReportTime

bool RunState::shouldSuppressAbnormalExitReport() const
{
    // An absent reason compares unequal, so a run without this mark stays reportable.
    return expectedTerminationReason == enumRawValue(ExpectedTerminationReason::permissionRestart);
}

RunState RunState::fromJson(const JsonReader& reader)
{
    RunState state;
    // Only the start time is required; the other fields may be missing, as they are for a run that
    // has not ended.
    state.startedAt = reader.required<QString>("startedAt");
    state.cleanExitAt = reader.optional<QString>("cleanExitAt");
    state.appVersion = reader.optional<QString>("appVersion");
    state.currentMode = reader.optional<QString>("currentMode");
    state.expectedTerminationReason = reader.optional<QString>("expectedTerminationReason");
    state.expectedTerminationAt = reader.optional<QString>("expectedTerminationAt");
    return state;
}

void RunState::toJson(JsonWriter& writer) const
{
    writer.put("startedAt", startedAt)
        .put("cleanExitAt", cleanExitAt)
        .put("appVersion", appVersion)
        .put("currentMode", currentMode)
        .put("expectedTerminationReason", expectedTerminationReason)
        .put("expectedTerminationAt", expectedTerminationAt);
}

void FaultReportPayload::toJson(JsonWriter& writer) const
{
    // These keys serve both the upload body and the queue file, so renaming one changes the
    // request and also makes stored reports unreadable under the new name.
    writer.put("report_id", reportID)
        .put("event_type", eventType)
        .put("severity", severity)
        .put("category", category)
        .put("title", title)
        .put("summary", summary)
        .put("fingerprint", fingerprint)
        .put("occurred_at", occurredAt)
        .put("install_id", installID)
        .put("platform", platform)
        .put("device_name", deviceName)
        .put("app_version", appVersion)
        .put("app_build", appBuild)
        .put("current_mode", currentMode)
        .put("metadata", metadata)
        .put("recent_log_excerpt", recentLogExcerpt);
}

FaultReportPayload FaultReportPayload::fromJson(const JsonReader& reader)
{
    FaultReportPayload p;
    p.reportID = reader.required<QString>("report_id");
    p.eventType = reader.required<QString>("event_type");
    p.severity = reader.required<QString>("severity");
    p.category = reader.required<QString>("category");
    p.title = reader.required<QString>("title");
    p.summary = reader.required<QString>("summary");
    p.fingerprint = reader.required<QString>("fingerprint");
    p.occurredAt = reader.required<QString>("occurred_at");
    p.installID = reader.required<QString>("install_id");
    p.platform = reader.required<QString>("platform");
    p.deviceName = reader.optional<QString>("device_name");
    p.appVersion = reader.optional<QString>("app_version");
    p.appBuild = reader.optional<QString>("app_build");
    p.currentMode = reader.optional<QString>("current_mode");
    p.metadata = reader.required<QMap<QString, QString>>("metadata");
    p.recentLogExcerpt = reader.optional<QString>("recent_log_excerpt");
    return p;
}

QueuedFaultReport QueuedFaultReport::fromJson(const JsonReader& reader)
{
    QueuedFaultReport report;
    // The payload reads from the same reader because its keys lie beside the bookkeeping keys, not
    // in a nested object.
    report.payload = FaultReportPayload::fromJson(reader);
    report.queuedAt = reader.required<QString>("queued_at");
    report.attemptCount = reader.required<qint64>("attempt_count");
    report.lastAttemptAt = reader.optional<QString>("last_attempt_at");
    return report;
}

void QueuedFaultReport::toJson(JsonWriter& writer) const
{
    // The bookkeeping is added here and not in the payload's own toJson(), which keeps it out of
    // the upload, where the payload is encoded alone.
    payload.toJson(writer);
    writer.put("queued_at", queuedAt).put("attempt_count", attemptCount).put("last_attempt_at", lastAttemptAt);
}
