#pragma once

#include "models/EnumSupport.h"

#include <QObject>

// The four working modes, where a session takes its audio from, and how drama
// mode finds its source language. Raw strings are fixed: they are stored,
// sent to the answer service and written into logs. Views name the cases
// through the namespace (`Modes.AppMode.lecture`).
namespace Modes {
Q_NAMESPACE
enum class AppMode { pre, interview, lecture, drama };
Q_ENUM_NS(AppMode)
enum class AudioInputSource { systemAudio, microphone };
Q_ENUM_NS(AudioInputSource)
enum class DramaSourceLanguageMode { automatic, manual };
Q_ENUM_NS(DramaSourceLanguageMode)
} // namespace Modes
using Modes::AppMode;
using Modes::AudioInputSource;
using Modes::DramaSourceLanguageMode;

template <>
struct JsonEnum<AppMode> {
    static constexpr std::pair<AppMode, std::string_view> values[] = {
        {AppMode::pre, "pre"}, {AppMode::interview, "interview"},
        {AppMode::lecture, "lecture"}, {AppMode::drama, "drama"}};
};
template <>
struct JsonEnum<AudioInputSource> {
    static constexpr std::pair<AudioInputSource, std::string_view> values[] = {
        {AudioInputSource::systemAudio, "systemAudio"}, {AudioInputSource::microphone, "microphone"}};
};
template <>
struct JsonEnum<DramaSourceLanguageMode> {
    static constexpr std::pair<DramaSourceLanguageMode, std::string_view> values[] = {
        {DramaSourceLanguageMode::automatic, "automatic"}, {DramaSourceLanguageMode::manual, "manual"}};
};

QString displayName(AppMode mode);
QString questionPanelTitle(AppMode mode);
// The view model treats a transcript equal to one of these two as no speech.
QString waitingQuestionPlaceholder(AppMode mode);
QString listeningQuestionPlaceholder(AppMode mode);
// Empty (not absent) for the two answering modes.
QString translationOnlyModeDescription(AppMode mode);
AudioInputSource preferredAudioSource(AppMode mode);
bool requiresPreparation(AppMode mode);
bool showsAnswerPanel(AppMode mode);

QString displayName(AudioInputSource source);
QString displayName(DramaSourceLanguageMode mode);
