#pragma once

#include "models/Authentication.h"

#include <QObject>
#include <QString>

#include <optional>

class JsonReader;
class JsonWriter;

// Wire records of the app API. Received records require their non-optional
// keys, take null as absent and ignore keys they do not name; times stay the
// server's text. (Each record codes both ways; the client only decodes the
// answers and only encodes the feedback body.)

struct RemoteAppFeatureFlags {
    bool postgresReady = false;
    static RemoteAppFeatureFlags fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// Read by the view model's update-policy evaluation; not interpreted here.
struct RemoteAppUpdatePolicy {
    std::optional<QString> latestVersion;
    std::optional<QString> minimumRequiredVersion;
    qint64 latestBuild = 0;
    qint64 minimumRequiredBuild = 0;
    std::optional<QString> downloadURL;
    static RemoteAppUpdatePolicy fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemoteAuthPolicy {
    Q_GADGET
    Q_PROPERTY(bool singleDeviceSessions MEMBER singleDeviceSessions)
    Q_PROPERTY(qint64 maxSuccessfulRegistrationsPerInstall MEMBER maxSuccessfulRegistrationsPerInstall)
    Q_PROPERTY(qint64 maxRegistrationAttemptsPerInstallWindow MEMBER maxRegistrationAttemptsPerInstallWindow)
    Q_PROPERTY(qint64 registrationAttemptWindowSeconds MEMBER registrationAttemptWindowSeconds)
    Q_PROPERTY(bool loginTurnstileEnabled MEMBER loginTurnstileEnabled)
    Q_PROPERTY(bool loginTurnstileRequiredForCurrentInstall MEMBER loginTurnstileRequiredForCurrentInstall)
    Q_PROPERTY(bool loginTurnstileTrustedForCurrentInstall MEMBER loginTurnstileTrustedForCurrentInstall)

public:
    bool singleDeviceSessions = true;
    qint64 maxSuccessfulRegistrationsPerInstall = 3;
    qint64 maxRegistrationAttemptsPerInstallWindow = 3;
    qint64 registrationAttemptWindowSeconds = 86400;
    bool loginTurnstileEnabled = false;
    bool loginTurnstileRequiredForCurrentInstall = false;
    bool loginTurnstileTrustedForCurrentInstall = false;

    // The policy in force before the backend has answered.
    static const RemoteAuthPolicy& defaultValue();
    static RemoteAuthPolicy fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemoteAppConfig {
    QString appEnvironment;
    QString serverTime;
    QString storageBackend;
    RemoteAppFeatureFlags featureFlags;
    RemoteAppUpdatePolicy updatePolicy;
    RemoteAuthPolicy authPolicy;
    static RemoteAppConfig fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemoteAppBootstrap {
    AuthenticatedAccount account;
    RemoteAppConfig config;
    static RemoteAppBootstrap fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// The feedback body; absent optionals are left out, never null.
struct RemoteFeedbackRequest {
    QString feedbackID;
    QString message;
    bool includeLog = false;
    QString installID;
    QString platform;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;
    std::optional<QString> currentMode;
    std::optional<QString> recentLogExcerpt;
    static RemoteFeedbackRequest fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

struct RemoteFeedbackSubmissionResponse {
    bool accepted = false;
    QString feedbackID;
    bool notificationQueued = false;
    static RemoteFeedbackSubmissionResponse fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// One account event. `type` may arrive empty; the stream then fills in the
// event's name.
struct RemoteAppEventEnvelope {
    QString type;
    std::optional<QString> sentAt;
    std::optional<QString> reason;
    std::optional<QString> sessionID;
    static RemoteAppEventEnvelope fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};
