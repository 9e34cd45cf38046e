/*
 * Defines the permission and speech capability enums, the text tables for four of them, and a
 * value struct that views can read through Qt's meta-object system. The struct's public fields
 * hold the raw findings and start in their most restrictive state. Its methods derive everything
 * else from those fields on demand: which permissions a source needs, which are missing, and what
 * to tell the user. Whoever fills the struct therefore only sets fields and has no derived value
 * to refresh.
 */
#pragma once

#include "models/AppMode.h"

#include <QObject>
#include <QStringList>

#include <vector>

// What the system allows and what the machine can do for on-device speech
// recognition and translation. Plain values; nothing here performs a check.

namespace Permissions {
// Registers the enums below with the meta-object system; the using-declarations after the
// namespace let C++ code drop the prefix.
Q_NAMESPACE
enum class PermissionKind { speechRecognition, microphone, screenCapture };
Q_ENUM_NS(PermissionKind)
enum class PermissionSheetContext { currentMode, postLogin };
Q_ENUM_NS(PermissionSheetContext)
enum class PermissionRequestResult { granted, denied, requiresPackagedApp };
Q_ENUM_NS(PermissionRequestResult)
enum class LocalSpeechBackend { speechAnalyzer, sfSpeechRecognizer, unavailable };
Q_ENUM_NS(LocalSpeechBackend)
enum class SpeechModelAssetState { notRequired, installed, installRequired, downloading, unsupported };
Q_ENUM_NS(SpeechModelAssetState)
enum class LocalTranslationAvailabilityStatus { checking, installed, needsDownload, unsupported };
Q_ENUM_NS(LocalTranslationAvailabilityStatus)
} // namespace Permissions
using Permissions::LocalSpeechBackend;
using Permissions::LocalTranslationAvailabilityStatus;
using Permissions::PermissionKind;
using Permissions::PermissionRequestResult;
using Permissions::PermissionSheetContext;
using Permissions::SpeechModelAssetState;

// Give an enum such a table before passing it to code that reads JsonEnum<E>::values;
// PermissionRequestResult and LocalTranslationAvailabilityStatus have none here.
template <>
struct JsonEnum<PermissionKind> {
    static constexpr std::pair<PermissionKind, std::string_view> values[] = {
        {PermissionKind::speechRecognition, "speechRecognition"},
        {PermissionKind::microphone, "microphone"},
        {PermissionKind::screenCapture, "screenCapture"}};
};
template <>
struct JsonEnum<PermissionSheetContext> {
    static constexpr std::pair<PermissionSheetContext, std::string_view> values[] = {
        {PermissionSheetContext::currentMode, "currentMode"}, {PermissionSheetContext::postLogin, "postLogin"}};
};
template <>
struct JsonEnum<SpeechModelAssetState> {
    static constexpr std::pair<SpeechModelAssetState, std::string_view> values[] = {
        {SpeechModelAssetState::notRequired, "notRequired"},
        {SpeechModelAssetState::installed, "installed"},
        {SpeechModelAssetState::installRequired, "installRequired"},
        {SpeechModelAssetState::downloading, "downloading"},
        {SpeechModelAssetState::unsupported, "unsupported"}};
};
template <>
struct JsonEnum<LocalSpeechBackend> {
    static constexpr std::pair<LocalSpeechBackend, std::string_view> values[] = {
        {LocalSpeechBackend::speechAnalyzer, "speechAnalyzer"},
        {LocalSpeechBackend::sfSpeechRecognizer, "sfSpeechRecognizer"},
        {LocalSpeechBackend::unavailable, "unavailable"}};
};

QString displayName(PermissionKind kind);
QString detailText(PermissionKind kind);
// Returns a settings identifier, unlike the two functions above, whose results are meant to be
// shown.
QString settingsAnchor(PermissionKind kind);
// The engine label: speechAnalyzer drives the engine by timed segments,
// sfSpeechRecognizer by a growing hypothesis.
QString displayName(LocalSpeechBackend backend);
// The label overloads are chosen by enum type alone, so the two states named installed stay
// separate although both read "已就绪".
QString displayName(SpeechModelAssetState state);
QString displayName(LocalTranslationAvailabilityStatus status);
QString detailText(LocalTranslationAvailabilityStatus status);

// One snapshot of permissions and recognition capability, filled by the recogniser.
// Views read the grants, capability fields and states as properties, and
// ask per permission or audio source through the invokables.
struct PermissionAudit {
    // Property and invokable types below spell out their namespace because moc records type names
    // as written, without following the using-declarations.
    Q_GADGET
    Q_PROPERTY(bool speechRecognitionGranted MEMBER speechRecognitionGranted CONSTANT)
    Q_PROPERTY(bool microphoneGranted MEMBER microphoneGranted CONSTANT)
    Q_PROPERTY(bool screenCaptureGranted MEMBER screenCaptureGranted CONSTANT)
    Q_PROPERTY(bool onDeviceAvailable MEMBER onDeviceAvailable CONSTANT)
    Q_PROPERTY(bool permissionPromptSupported MEMBER permissionPromptSupported CONSTANT)
    Q_PROPERTY(Permissions::LocalSpeechBackend localSpeechBackend MEMBER localSpeechBackend CONSTANT)
    Q_PROPERTY(QString localSpeechBackendDisplayName READ localSpeechBackendDisplayName)
    Q_PROPERTY(Permissions::SpeechModelAssetState speechAssetState MEMBER speechAssetState CONSTANT)
    Q_PROPERTY(QString speechAssetStateDisplayName READ speechAssetStateDisplayName)
    Q_PROPERTY(bool speechAssetInstallAvailable MEMBER speechAssetInstallAvailable CONSTANT)
    Q_PROPERTY(QString speechCapabilityMessage MEMBER speechCapabilityMessage CONSTANT)
    Q_PROPERTY(QString speechModelPackage MEMBER speechModelPackage CONSTANT)
    Q_PROPERTY(bool hasAllSystemPermissions READ hasAllSystemPermissions)
    Q_PROPERTY(QString globalSummary READ globalSummary)

public:
    // The grants start as false, so a default-built audit reports each permission as missing.
    bool speechRecognitionGranted = false;
    bool microphoneGranted = false;
    bool screenCaptureGranted = false;
    // Checked by hasRequiredAccess() in addition to the source's permissions; it does not
    // influence the missing lists.
    bool onDeviceAvailable = false;
    // While false, both summaries return the prompt notice, even if every permission is granted.
    // Set it when filling an audit, or the real state stays hidden.
    bool permissionPromptSupported = false;
    LocalSpeechBackend localSpeechBackend = LocalSpeechBackend::unavailable;
    // The summaries test only for installed; the remaining states differ in their display name
    // alone.
    SpeechModelAssetState speechAssetState = SpeechModelAssetState::unsupported;
    // Carried for readers of the audit; no method of this struct consults it.
    bool speechAssetInstallAvailable = false;
    // Shown by summary() when the source's permissions are complete but onDeviceAvailable is
    // false.
    QString speechCapabilityMessage;
    // The Debian package that brings the locale's speech model; empty when none serves it.
    QString speechModelPackage{};

    // An audit that has not run yet.
    static const PermissionAudit& empty();

    Q_INVOKABLE bool isGranted(Permissions::PermissionKind kind) const;
    // speechRecognition, then the capture permission of the source.
    std::vector<PermissionKind> requiredKinds(AudioInputSource source) const;
    // The required kinds that are not granted, in the same order; an empty result means no
    // permission stands in the way.
    std::vector<PermissionKind> missingKinds(AudioInputSource source) const;
    // Covers all kinds whatever the source, so it can be non-empty while missingKinds(source) is
    // empty.
    std::vector<PermissionKind> missingSystemPermissionKinds() const;
    // Neither implies hasRequiredAccess() nor follows from it: this one ignores onDeviceAvailable,
    // the other ignores the capture permission its source does not use.
    bool hasAllSystemPermissions() const;
    Q_INVOKABLE bool hasRequiredAccess(Modes::AudioInputSource source) const;
    QString globalSummary() const;
    Q_INVOKABLE QString summary(Modes::AudioInputSource source) const;

    // Derived from the field at each read, so the label cannot drift from the enum value.
    QString localSpeechBackendDisplayName() const { return displayName(localSpeechBackend); }
    QString speechAssetStateDisplayName() const { return displayName(speechAssetState); }
};
