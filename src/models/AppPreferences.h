#pragma once

#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "models/OverlayColors.h"
#include "models/TranslationLanguage.h"

#include <QObject>

#include <algorithm>

// Everything the user sets and the system remembers between launches. The view
// model holds the live copy and saves the whole record after every change.
// A missing or null key decodes to its default; a value of the wrong kind fails
// the whole record.
struct AppPreferences {
    // The sign-in form's fields are the only ones views write; every other
    // field changes through the view model's operations, so it is read-only
    // here.
    Q_GADGET
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(bool rememberPassword MEMBER rememberPassword)
    Q_PROPERTY(bool autoLogin MEMBER autoLogin)
    Q_PROPERTY(bool acceptedTerms MEMBER acceptedTerms)
    Q_PROPERTY(Modes::AppMode mode MEMBER mode CONSTANT)
    Q_PROPERTY(TranslationPair preTranslationPair MEMBER preTranslationPair CONSTANT)
    Q_PROPERTY(Modes::AudioInputSource preAudioInputSource MEMBER preAudioInputSource CONSTANT)
    Q_PROPERTY(double preOverlayTextScale MEMBER preOverlayTextScale CONSTANT)
    Q_PROPERTY(bool preHoverRevealEnabled MEMBER preHoverRevealEnabled CONSTANT)
    Q_PROPERTY(TranslationPair interviewTranslationPair MEMBER interviewTranslationPair CONSTANT)
    Q_PROPERTY(Modes::AudioInputSource interviewAudioInputSource MEMBER interviewAudioInputSource CONSTANT)
    Q_PROPERTY(double interviewOverlayTextScale MEMBER interviewOverlayTextScale CONSTANT)
    Q_PROPERTY(bool interviewHoverRevealEnabled MEMBER interviewHoverRevealEnabled CONSTANT)
    Q_PROPERTY(Modes::AudioInputSource lectureAudioInputSource MEMBER lectureAudioInputSource CONSTANT)
    Q_PROPERTY(TranslationPair lectureTranslationPair MEMBER lectureTranslationPair CONSTANT)
    Q_PROPERTY(TranslationPair dramaTranslationPair MEMBER dramaTranslationPair CONSTANT)
    Q_PROPERTY(Modes::DramaSourceLanguageMode dramaSourceLanguageMode MEMBER dramaSourceLanguageMode CONSTANT)
    Q_PROPERTY(OverlayStyles::DramaSubtitleColorStyle dramaSubtitleColorStyle MEMBER dramaSubtitleColorStyle CONSTANT)
    Q_PROPERTY(double dramaSubtitleScale MEMBER dramaSubtitleScale CONSTANT)
    Q_PROPERTY(Answers::AnswerLength answerLength MEMBER answerLength CONSTANT)
    Q_PROPERTY(double overlayOpacity MEMBER overlayOpacity CONSTANT)
    Q_PROPERTY(double lectureOverlayBackgroundOpacity MEMBER lectureOverlayBackgroundOpacity CONSTANT)
    Q_PROPERTY(bool lectureTransparentModeEnabled MEMBER lectureTransparentModeEnabled CONSTANT)
    Q_PROPERTY(OverlayStyles::OverlayBackgroundStyle overlayBackgroundStyle MEMBER overlayBackgroundStyle CONSTANT)
    Q_PROPERTY(OverlayStyles::OverlayTextStyle overlayTextStyle MEMBER overlayTextStyle CONSTANT)
    Q_PROPERTY(OverlayColorValue overlayBackgroundColor MEMBER overlayBackgroundColor CONSTANT)
    Q_PROPERTY(OverlayColorValue overlayTextColor MEMBER overlayTextColor CONSTANT)
    Q_PROPERTY(QString historySaveFolderPath MEMBER historySaveFolderPath CONSTANT)

public:
    QString email;
    bool rememberPassword = false;
    bool autoLogin = false;
    // Legacy plain password: moved to the sealed store at start, always stored empty.
    QString rememberedPassword;
    bool acceptedTerms = false;
    AppMode mode = AppMode::pre;
    TranslationPair preTranslationPair;
    AudioInputSource preAudioInputSource = AudioInputSource::systemAudio;
    double preOverlayTextScale = 1.0;
    bool preHoverRevealEnabled = false;
    TranslationPair interviewTranslationPair;
    AudioInputSource interviewAudioInputSource = AudioInputSource::systemAudio;
    double interviewOverlayTextScale = 1.0;
    bool interviewHoverRevealEnabled = false;
    AudioInputSource lectureAudioInputSource = AudioInputSource::microphone;
    TranslationPair lectureTranslationPair;
    TranslationPair dramaTranslationPair;
    DramaSourceLanguageMode dramaSourceLanguageMode = DramaSourceLanguageMode::automatic;
    DramaSubtitleColorStyle dramaSubtitleColorStyle = DramaSubtitleColorStyle::white;
    double dramaSubtitleScale = 1.0;
    AnswerLength answerLength = AnswerLength::balanced;
    double overlayOpacity = 0.82;
    double lectureOverlayBackgroundOpacity = 0.96;
    bool lectureTransparentModeEnabled = false;
    OverlayBackgroundStyle overlayBackgroundStyle = OverlayBackgroundStyle::ocean;
    OverlayTextStyle overlayTextStyle = OverlayTextStyle::warmWhite;
    OverlayColorValue overlayBackgroundColor = defaultColorValue(OverlayBackgroundStyle::ocean);
    OverlayColorValue overlayTextColor = defaultColorValue(OverlayTextStyle::warmWhite);
    QString historySaveFolderPath;

    static constexpr double minimumOverlayTextScale = 0.8;
    static constexpr double maximumOverlayTextScale = 1.6;
    static constexpr double minimumDramaSubtitleScale = 0.7;
    static constexpr double maximumDramaSubtitleScale = 1.8;

    // One step of a scale (0.1) up or down, added and subtracted in plain
    // double arithmetic and not rounded (a stored scale carries the usual
    // binary residue, 1.2000000000000002), then held to the bound on that
    // side: a value stored outside the range moves towards it by a step and
    // snaps to the bound when stepped away from it.
    static double steppedUp(double value, double upper) { return std::min(upper, value + 0.1); }
    static double steppedDown(double value, double lower) { return std::max(lower, value - 0.1); }

    static AppPreferences fromJson(const JsonReader& reader);
    // Writes all 29 keys, every time.
    void toJson(JsonWriter& writer) const;

    // Field-by-field comparison, for tests and change checks.
    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};
