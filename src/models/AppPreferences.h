#pragma once

#include "models/AnswerOptions.h"
#include "models/AppMode.h"
#include "models/OverlayColors.h"
#include "models/TranslationLanguage.h"

#include <QObject>

// Everything the user sets and the system remembers between launches. The view
// model holds the live copy and saves the whole record after every change.
// A missing or null key decodes to its default; a value of the wrong kind fails
// the whole record.
struct AppPreferences {
    // The fields views bind to directly (the sign-in form's).
    Q_GADGET
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(bool rememberPassword MEMBER rememberPassword)
    Q_PROPERTY(bool autoLogin MEMBER autoLogin)
    Q_PROPERTY(bool acceptedTerms MEMBER acceptedTerms)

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

    static AppPreferences fromJson(const JsonReader& reader);
    // Writes all 29 keys, every time.
    void toJson(JsonWriter& writer) const;

    // Field-by-field comparison, for tests and change checks.
    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};
