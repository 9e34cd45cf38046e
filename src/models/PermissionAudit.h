#pragma once

#include "models/AppMode.h"

#include <vector>

// What the system allows and what the machine can do for on-device speech
// recognition and translation. Plain values; nothing here performs a check.

enum class PermissionKind { speechRecognition, microphone, screenCapture };
enum class PermissionSheetContext { currentMode, postLogin };
enum class PermissionRequestResult { granted, denied, requiresPackagedApp };
enum class LocalSpeechBackend { speechAnalyzer, sfSpeechRecognizer, unavailable };
enum class SpeechModelAssetState { notRequired, installed, installRequired, downloading, unsupported };
enum class LocalTranslationAvailabilityStatus { checking, installed, needsDownload, unsupported };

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
struct JsonEnum<LocalSpeechBackend> {
    static constexpr std::pair<LocalSpeechBackend, std::string_view> values[] = {
        {LocalSpeechBackend::speechAnalyzer, "speechAnalyzer"},
        {LocalSpeechBackend::sfSpeechRecognizer, "sfSpeechRecognizer"},
        {LocalSpeechBackend::unavailable, "unavailable"}};
};

QString displayName(PermissionKind kind);
QString detailText(PermissionKind kind);
QString settingsAnchor(PermissionKind kind);
// The engine label: speechAnalyzer drives the engine by timed segments,
// sfSpeechRecognizer by a growing hypothesis.
QString displayName(LocalSpeechBackend backend);
QString displayName(SpeechModelAssetState state);
QString displayName(LocalTranslationAvailabilityStatus status);
QString detailText(LocalTranslationAvailabilityStatus status);

// One snapshot of permissions and recognition capability, filled by the recogniser.
struct PermissionAudit {
    bool speechRecognitionGranted = false;
    bool microphoneGranted = false;
    bool screenCaptureGranted = false;
    bool onDeviceAvailable = false;
    bool permissionPromptSupported = false;
    LocalSpeechBackend localSpeechBackend = LocalSpeechBackend::unavailable;
    SpeechModelAssetState speechAssetState = SpeechModelAssetState::unsupported;
    bool speechAssetInstallAvailable = false;
    QString speechCapabilityMessage;

    // An audit that has not run yet.
    static const PermissionAudit& empty();

    bool isGranted(PermissionKind kind) const;
    // speechRecognition, then the capture permission of the source.
    std::vector<PermissionKind> requiredKinds(AudioInputSource source) const;
    std::vector<PermissionKind> missingKinds(AudioInputSource source) const;
    std::vector<PermissionKind> missingSystemPermissionKinds() const;
    bool hasAllSystemPermissions() const;
    bool hasRequiredAccess(AudioInputSource source) const;
    QString globalSummary() const;
    QString summary(AudioInputSource source) const;
};
