/*
 * Maps the app API records to and from JSON, one key per field. In fromJson a missing required key
 * fails the decode, while a missing optional one leaves its field empty. Records nest: a bootstrap
 * holds an account and a config, and the config holds the flags, the update policy and the auth
 * policy, so a bad key deep inside fails the outermost record too. Each key is spelled once in
 * fromJson and once in toJson, and the two have to change together.
 */
#include "backend/RemoteAppRecords.h"

#include "core/Json.h"

RemoteAppFeatureFlags RemoteAppFeatureFlags::fromJson(const JsonReader& r)
{
    return RemoteAppFeatureFlags{r.required<bool>("postgresReady")};
}

RemoteAppUpdatePolicy RemoteAppUpdatePolicy::fromJson(const JsonReader& r)
{
    RemoteAppUpdatePolicy p;
    // The version texts and the download URL may be absent, but both build numbers must be there:
    // an answer with "latestVersion" and no "latestBuild" does not decode, and the RemoteAppConfig
    // around it fails as well.
    p.latestVersion = r.optional<QString>("latestVersion");
    p.minimumRequiredVersion = r.optional<QString>("minimumRequiredVersion");
    p.latestBuild = r.required<qint64>("latestBuild");
    p.minimumRequiredBuild = r.required<qint64>("minimumRequiredBuild");
    p.downloadURL = r.optional<QString>("downloadURL");
    return p;
}

const RemoteAuthPolicy& RemoteAuthPolicy::defaultValue()
{
    // Filled by position, in the order of the member declarations: single-device sessions on, 3
    // successful registrations, 3 attempts per window of 86400 seconds (24 x 3600, one day), and
    // the three Turnstile flags off. The member initialisers in the struct hold the same values,
    // so a change belongs in both places. The static is built on first use, and callers may keep
    // the reference.
    static const RemoteAuthPolicy value{true, 3, 3, 86400, false, false, false};
    return value;
}

RemoteAuthPolicy RemoteAuthPolicy::fromJson(const JsonReader& r)
{
    RemoteAuthPolicy p;
    // There is no fallback to defaultValue(): a policy that lacks one of these keys is refused as
    // a whole, not completed from the defaults.
    p.singleDeviceSessions = r.required<bool>("singleDeviceSessions");
    p.maxSuccessfulRegistrationsPerInstall = r.required<qint64>("maxSuccessfulRegistrationsPerInstall");
    p.maxRegistrationAttemptsPerInstallWindow = r.required<qint64>("maxRegistrationAttemptsPerInstallWindow");
    p.registrationAttemptWindowSeconds = r.required<qint64>("registrationAttemptWindowSeconds");
    p.loginTurnstileEnabled = r.required<bool>("loginTurnstileEnabled");
    p.loginTurnstileRequiredForCurrentInstall = r.required<bool>("loginTurnstileRequiredForCurrentInstall");
    p.loginTurnstileTrustedForCurrentInstall = r.required<bool>("loginTurnstileTrustedForCurrentInstall");
    return p;
}

RemoteAppConfig RemoteAppConfig::fromJson(const JsonReader& r)
{
    RemoteAppConfig c;
    c.appEnvironment = r.required<QString>("appEnvironment");
    c.serverTime = r.required<QString>("serverTime");
    c.storageBackend = r.required<QString>("storageBackend");
    c.featureFlags = r.required<RemoteAppFeatureFlags>("featureFlags");
    c.updatePolicy = r.required<RemoteAppUpdatePolicy>("updatePolicy");
    c.authPolicy = r.required<RemoteAuthPolicy>("authPolicy");
    return c;
}

RemoteAppBootstrap RemoteAppBootstrap::fromJson(const JsonReader& r)
{
    // Braced initialisers are evaluated left to right, so the account is decoded first and its
    // failure is the one reported when both parts are bad.
    return RemoteAppBootstrap{r.required<AuthenticatedAccount>("account"), r.required<RemoteAppConfig>("config")};
}

void RemoteFeedbackRequest::toJson(JsonWriter& w) const
{
    // These keys are snake_case, unlike the camelCase of the other records here.
    w.put("feedback_id", feedbackID)
        .put("message", message)
        .put("include_log", includeLog)
        .put("install_id", installID)
        .put("platform", platform)
        .put("device_name", deviceName)
        .put("app_version", appVersion)
        .put("app_build", appBuild)
        .put("current_mode", currentMode)
        .put("recent_log_excerpt", recentLogExcerpt);
}

RemoteFeedbackSubmissionResponse RemoteFeedbackSubmissionResponse::fromJson(const JsonReader& r)
{
    // Filled by position: both flags are bool, so swapping them would still compile and report the
    // wrong state.
    return RemoteFeedbackSubmissionResponse{r.required<bool>("accepted"), r.required<QString>("feedbackID"),
                                            r.required<bool>("notificationQueued")};
}

RemoteAppEventEnvelope RemoteAppEventEnvelope::fromJson(const JsonReader& r)
{
    RemoteAppEventEnvelope e;
    // An empty text passes, a missing key does not; dispatchEvent in the stream client deals with
    // the blank case.
    e.type = r.required<QString>("type");
    e.sentAt = r.optional<QString>("sentAt");
    e.reason = r.optional<QString>("reason");
    e.sessionID = r.optional<QString>("sessionID");
    return e;
}

void RemoteAppFeatureFlags::toJson(JsonWriter& w) const
{
    w.put("postgresReady", postgresReady);
}

void RemoteAppUpdatePolicy::toJson(JsonWriter& w) const
{
    w.put("latestVersion", latestVersion)
        .put("minimumRequiredVersion", minimumRequiredVersion)
        .put("latestBuild", latestBuild)
        .put("minimumRequiredBuild", minimumRequiredBuild)
        .put("downloadURL", downloadURL);
}

void RemoteAuthPolicy::toJson(JsonWriter& w) const
{
    w.put("singleDeviceSessions", singleDeviceSessions)
        .put("maxSuccessfulRegistrationsPerInstall", maxSuccessfulRegistrationsPerInstall)
        .put("maxRegistrationAttemptsPerInstallWindow", maxRegistrationAttemptsPerInstallWindow)
        .put("registrationAttemptWindowSeconds", registrationAttemptWindowSeconds)
        .put("loginTurnstileEnabled", loginTurnstileEnabled)
        .put("loginTurnstileRequiredForCurrentInstall", loginTurnstileRequiredForCurrentInstall)
        .put("loginTurnstileTrustedForCurrentInstall", loginTurnstileTrustedForCurrentInstall);
}

void RemoteAppConfig::toJson(JsonWriter& w) const
{
    w.put("appEnvironment", appEnvironment)
        .put("serverTime", serverTime)
        .put("storageBackend", storageBackend)
        .put("featureFlags", featureFlags)
        .put("updatePolicy", updatePolicy)
        .put("authPolicy", authPolicy);
}

void RemoteAppBootstrap::toJson(JsonWriter& w) const
{
    w.put("account", account).put("config", config);
}

RemoteFeedbackRequest RemoteFeedbackRequest::fromJson(const JsonReader& r)
{
    RemoteFeedbackRequest f;
    // The first five keys must be present; the five after them are context that may be lacking,
    // and each stays nullopt then.
    f.feedbackID = r.required<QString>("feedback_id");
    f.message = r.required<QString>("message");
    f.includeLog = r.required<bool>("include_log");
    f.installID = r.required<QString>("install_id");
    f.platform = r.required<QString>("platform");
    f.deviceName = r.optional<QString>("device_name");
    f.appVersion = r.optional<QString>("app_version");
    f.appBuild = r.optional<QString>("app_build");
    f.currentMode = r.optional<QString>("current_mode");
    f.recentLogExcerpt = r.optional<QString>("recent_log_excerpt");
    return f;
}

void RemoteFeedbackSubmissionResponse::toJson(JsonWriter& w) const
{
    w.put("accepted", accepted).put("feedbackID", feedbackID).put("notificationQueued", notificationQueued);
}

void RemoteAppEventEnvelope::toJson(JsonWriter& w) const
{
    w.put("type", type).put("sentAt", sentAt).put("reason", reason).put("sessionID", sessionID);
}
