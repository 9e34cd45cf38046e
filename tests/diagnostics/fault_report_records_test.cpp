#include "diagnostics/FaultReportRecords.h"
#include "diagnostics/FaultReportRules.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace FaultReportRules;

namespace {

QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

QueuedFaultReport sampleReport()
{
    QueuedFaultReport r;
    r.payload.reportID = QStringLiteral("0b6f1c5e-3c44-4c1e-9d7a-2d1e8f0a9b11");
    r.payload.eventType = QStringLiteral("handled_failure");
    r.payload.severity = QStringLiteral("error");
    r.payload.category = QStringLiteral("auth-login");
    r.payload.title = QStringLiteral("登录失败");
    r.payload.summary = QStringLiteral("network down");
    r.payload.fingerprint = QString(64, QLatin1Char('a'));
    r.payload.occurredAt = QStringLiteral("2026-01-01T09:00:00.000Z");
    r.payload.installID = QStringLiteral("install");
    r.payload.platform = QStringLiteral("linux");
    r.queuedAt = QStringLiteral("2026-01-01T09:00:00.001Z");
    return r;
}

} // namespace

TEST(FaultReportRecords, RunStateJson)
{
    RunState state;
    state.startedAt = QStringLiteral("2026-01-01T09:00:00.000Z");
    EXPECT_EQ(objectOf(Json::encode(state)), QJsonObject({{"startedAt", state.startedAt}}));
    EXPECT_EQ(Json::decode<RunState>(Json::encode(state)), state);
    EXPECT_EQ(Json::decode<RunState>(R"({"startedAt":"x","cleanExitAt":null,"extra":1})"),
              Json::decode<RunState>(R"({"startedAt":"x"})"));
    EXPECT_THROW(Json::decode<RunState>(R"({"cleanExitAt":"x"})"), JsonError);
    EXPECT_THROW(Json::decode<RunState>(R"({"startedAt":5})"), JsonError);
    EXPECT_THROW(Json::decode<RunState>(R"({})"), JsonError);
}

TEST(FaultReportRecords, SuppressionOnlyForExactPermissionRestart)
{
    const struct {
        std::optional<QString> reason;
        bool suppress;
    } cases[] = {
        {QStringLiteral("permission_restart"), true},
        {QStringLiteral("Permission_Restart"), false},
        {QStringLiteral("permission_restart "), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        RunState state;
        state.startedAt = QStringLiteral("x");
        state.expectedTerminationReason = c.reason;
        state.expectedTerminationAt = QStringLiteral("2020-01-01T00:00:00.000Z");
        EXPECT_EQ(state.shouldSuppressAbnormalExitReport(), c.suppress) << c.reason.value_or("none").toStdString();
    }
}

TEST(FaultReportRecords, QueuedReportJson)
{
    QueuedFaultReport report = sampleReport();
    const QJsonObject minimal = objectOf(Json::encode(report));
    for (const char* absent : {"device_name", "app_version", "app_build", "current_mode", "recent_log_excerpt", "last_attempt_at"})
        EXPECT_FALSE(minimal.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(minimal.value("metadata"), QJsonObject());
    EXPECT_EQ(minimal.value("attempt_count"), 0);
    EXPECT_EQ(minimal.value("queued_at"), report.queuedAt);

    report.payload.deviceName = QStringLiteral("desk");
    report.payload.metadata.insert(QStringLiteral("error"), QStringLiteral("timeout"));
    report.attemptCount = 3;
    report.lastAttemptAt = QStringLiteral("2026-01-01T09:05:00.000Z");
    EXPECT_EQ(Json::decode<QueuedFaultReport>(Json::encode(report)), report);

    // The body carries no trace of the attempts.
    const QJsonObject body = objectOf(Json::encode(report.payload));
    EXPECT_EQ(body.size(), 12);
    for (const char* bookkeeping : {"queued_at", "attempt_count", "last_attempt_at"})
        EXPECT_FALSE(body.contains(QLatin1String(bookkeeping))) << bookkeeping;
}

TEST(FaultReportRecords, QueueArrayIsAllOrNothing)
{
    QJsonObject good = objectOf(Json::encode(sampleReport()));
    good.insert("event_type", "something_else"); // not checked against the enumeration
    QJsonObject missing = good;
    missing.remove("attempt_count");
    QJsonObject asString = good;
    asString.insert("attempt_count", "1");
    auto array = [](std::initializer_list<QJsonObject> items) {
        QJsonArray a;
        for (const auto& i : items)
            a.append(i);
        return QJsonDocument(a).toJson();
    };
    EXPECT_EQ(Json::decode<std::vector<QueuedFaultReport>>(array({good, good})).size(), 2u);
    EXPECT_THROW(Json::decode<std::vector<QueuedFaultReport>>(array({good, missing})), JsonError);
    EXPECT_THROW(Json::decode<std::vector<QueuedFaultReport>>(array({asString})), JsonError);
}

TEST(FaultReportRecords, TimeText)
{
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 0), Qt::UTC);
    EXPECT_EQ(FaultReportTime::timestampString(date), QStringLiteral("2026-03-04T05:06:07.000Z"));
    EXPECT_EQ(FaultReportTime::date(QStringLiteral("2026-03-04T05:06:07.000Z")), date);
    EXPECT_EQ(FaultReportTime::date(QStringLiteral("2026-03-04T05:06:07Z")), std::nullopt);
    EXPECT_EQ(FaultReportTime::date(QStringLiteral("yesterday")), std::nullopt);
}

TEST(FaultReportRules, Fingerprint)
{
    const QString expected = QStringLiteral("3c7d655ae0f2ccbc8b8d9961a449e146ae317b96d379f2faf284419d23d53346");
    EXPECT_EQ(fingerprint("auth-login", "登录失败", "network down", FaultReportEventType::handledFailure,
                          FaultReportSeverity::error), expected);
    EXPECT_EQ(fingerprint("AUTH-Login", "登录失败", "Network DOWN", FaultReportEventType::handledFailure,
                          FaultReportSeverity::error), expected);
    EXPECT_NE(fingerprint(" auth-login", "登录失败", "network down", FaultReportEventType::handledFailure,
                          FaultReportSeverity::error), expected);
    EXPECT_NE(fingerprint("auth-login", "登录失败", "network down", FaultReportEventType::handledFailure,
                          FaultReportSeverity::critical), expected);
}

TEST(FaultReportRules, ClampsAndMetadata)
{
    EXPECT_EQ(clamped(QString(161, QLatin1Char('t')), 160), QString(160, QLatin1Char('t')));
    EXPECT_EQ(clamped(QStringLiteral("   \n "), 160), QString());
    EXPECT_EQ(clamped(QString(600, QLatin1Char('s')) + QStringLiteral("  \n"), 600), QString(600, QLatin1Char('s')));
    // Grapheme clusters: a family emoji and an accented letter count as one each.
    const QString family = QStringLiteral("👨‍👩‍👧");
    EXPECT_EQ(clamped(family + QStringLiteral("e\u0301x"), 2), family + QStringLiteral("e\u0301"));
    EXPECT_EQ(optionalClamped(QStringLiteral("  "), 30), std::nullopt);
    EXPECT_EQ(optionalClamped(std::nullopt, 30), std::nullopt);
    EXPECT_EQ(optionalClamped(QStringLiteral(" 1.0 "), 30), QStringLiteral("1.0"));

    const QMap<QString, QString> metadata{
        {QStringLiteral(" error "), QStringLiteral(" timeout\n")},
        {QString(), QStringLiteral("dropped")},
        {QStringLiteral("blank"), QStringLiteral("   ")},
        {QString(70, QLatin1Char('k')), QString(300, QLatin1Char('v'))},
        {QString(60, QLatin1Char('k')) + QStringLiteral("zz"), QStringLiteral("later wins")},
    };
    const QMap<QString, QString> expected{
        {QStringLiteral("error"), QStringLiteral("timeout")},
        {QString(60, QLatin1Char('k')), QStringLiteral("later wins")},
    };
    EXPECT_EQ(normalizedMetadata(metadata), expected);
}

TEST(FaultReportRules, ErrorDetail)
{
    EXPECT_EQ(errorDetail(""), std::nullopt);
    EXPECT_EQ(errorDetail(R"({"detail":"bad field"})"), QStringLiteral("bad field"));
    EXPECT_EQ(errorDetail(R"({"detail":""})"), QString(""));
    EXPECT_EQ(errorDetail(R"({"detail":42})"), QStringLiteral(R"({"detail":42})"));
    EXPECT_EQ(errorDetail("  Bad Gateway \n"), QStringLiteral("Bad Gateway"));
    EXPECT_EQ(errorDetail(" \n "), std::nullopt);
    EXPECT_EQ(errorDetail("\xff\xfe"), std::nullopt);
}

TEST(FaultReportRules, BackoffBoundary)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(9, 10), Qt::UTC);
    QueuedFaultReport report = sampleReport();
    EXPECT_FALSE(shouldBackoff(report, now));
    report.lastAttemptAt = FaultReportTime::timestampString(now.addSecs(-119));
    EXPECT_TRUE(shouldBackoff(report, now));
    report.lastAttemptAt = FaultReportTime::timestampString(now.addSecs(-120));
    EXPECT_FALSE(shouldBackoff(report, now));
    report.lastAttemptAt = FaultReportTime::timestampString(now.addSecs(3600)); // clock set back
    EXPECT_TRUE(shouldBackoff(report, now));
    report.lastAttemptAt = QStringLiteral("not a time");
    EXPECT_FALSE(shouldBackoff(report, now));
}
