#pragma once

#include "core/Json.h"

#include <QMap>
#include <QString>

#include <optional>

struct RemoteAuthenticationConfiguration;

// What the fault-report service knows about its installation and backend;
// fixed when the service is made.
struct FaultReportClientConfiguration {
    QString baseURL;
    QString installID;
    QString platform;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;

    // The same six values the backend clients are built from.
    static FaultReportClientConfiguration from(const RemoteAuthenticationConfiguration& connection);

    friend bool operator==(const FaultReportClientConfiguration&, const FaultReportClientConfiguration&) = default;
};

enum class FaultReportEventType { handledFailure, abnormalExit };
enum class FaultReportSeverity { error, critical };
enum class ExpectedTerminationReason { permissionRestart };

template <>
struct JsonEnum<FaultReportEventType> {
    static constexpr std::pair<FaultReportEventType, std::string_view> values[] = {
        {FaultReportEventType::handledFailure, "handled_failure"},
        {FaultReportEventType::abnormalExit, "abnormal_exit"},
    };
};

template <>
struct JsonEnum<FaultReportSeverity> {
    static constexpr std::pair<FaultReportSeverity, std::string_view> values[] = {
        {FaultReportSeverity::error, "error"},
        {FaultReportSeverity::critical, "critical"},
    };
};

template <>
struct JsonEnum<ExpectedTerminationReason> {
    static constexpr std::pair<ExpectedTerminationReason, std::string_view> values[] = {
        {ExpectedTerminationReason::permissionRestart, "permission_restart"},
    };
};

// Time text of the fault-report files and body: "yyyy-MM-ddTHH:mm:ss.zzzZ", UTC.
namespace FaultReportTime {
QString timestampString(const QDateTime& date);
// None unless the text has exactly that form.
std::optional<QDateTime> date(const QString& text);
} // namespace FaultReportTime

// "fault-report-run-state.json": what is known about one run of the application.
struct RunState {
    QString startedAt;
    std::optional<QString> cleanExitAt;
    std::optional<QString> appVersion;
    std::optional<QString> currentMode;
    std::optional<QString> expectedTerminationReason;
    std::optional<QString> expectedTerminationAt;

    // Only the exact raw string "permission_restart" suppresses the report.
    bool shouldSuppressAbnormalExitReport() const;

    static RunState fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
    friend bool operator==(const RunState&, const RunState&) = default;
};

// The upload body: the first sixteen fields of a queued report.
struct FaultReportPayload {
    QString reportID;
    QString eventType;
    QString severity;
    QString category;
    QString title;
    QString summary;
    QString fingerprint;
    QString occurredAt;
    QString installID;
    QString platform;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;
    std::optional<QString> currentMode;
    QMap<QString, QString> metadata;
    std::optional<QString> recentLogExcerpt;

    void toJson(JsonWriter& writer) const;
    static FaultReportPayload fromJson(const JsonReader& reader);
    friend bool operator==(const FaultReportPayload&, const FaultReportPayload&) = default;
};

// One element of "fault-report-queue.json": the body plus its bookkeeping.
struct QueuedFaultReport {
    FaultReportPayload payload;
    QString queuedAt;
    qint64 attemptCount = 0;
    std::optional<QString> lastAttemptAt;

    const QString& reportID() const { return payload.reportID; }

    static QueuedFaultReport fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
    friend bool operator==(const QueuedFaultReport&, const QueuedFaultReport&) = default;
};
