/*
 * Converts the preferences record to and from JSON. Reading starts from a default-constructed
 * record and replaces each field with the stored value or a fallback, then brings two text scales
 * into range. Writing puts out the fields as they stand, so the range correction belongs to
 * reading alone. Both directions name the keys separately, and the spellings have to agree for a
 * setting to survive a restart.
 */
#include "models/AppPreferences.h"

#include "core/Json.h"

#include <algorithm>

// A new field needs a line here, one in toJson and a member in the header; left out here, it would
// return to its initial value at every load even though it had been saved.
AppPreferences AppPreferences::fromJson(const JsonReader& r)
{
    // An untouched record, so that the fallbacks come from the member initialisers in the header.
    // Changing an initialiser there therefore also changes what an older record without that key
    // decodes to.
    const AppPreferences d;
    AppPreferences p;
    p.email = r.tolerant("email", d.email);
    p.rememberPassword = r.tolerant("rememberPassword", d.rememberPassword);
    p.autoLogin = r.tolerant("autoLogin", d.autoLogin);
    p.rememberedPassword = r.tolerant("rememberedPassword", d.rememberedPassword);
    p.acceptedTerms = r.tolerant("acceptedTerms", d.acceptedTerms);
    p.mode = r.tolerant("mode", d.mode);
    p.preTranslationPair = r.tolerant("preTranslationPair", d.preTranslationPair);
    p.preAudioInputSource = r.tolerant("preAudioInputSource", d.preAudioInputSource);
    p.preOverlayTextScale = r.tolerant("preOverlayTextScale", d.preOverlayTextScale);
    p.preHoverRevealEnabled = r.tolerant("preHoverRevealEnabled", d.preHoverRevealEnabled);
    p.interviewTranslationPair = r.tolerant("interviewTranslationPair", d.interviewTranslationPair);
    p.interviewAudioInputSource = r.tolerant("interviewAudioInputSource", d.interviewAudioInputSource);
    p.interviewOverlayTextScale = r.tolerant("interviewOverlayTextScale", d.interviewOverlayTextScale);
    p.interviewHoverRevealEnabled = r.tolerant("interviewHoverRevealEnabled", d.interviewHoverRevealEnabled);
    // The fallback here is microphone, while the pre and interview sources fall back to
    // systemAudio, in line with preferredAudioSource.
    p.lectureAudioInputSource = r.tolerant("lectureAudioInputSource", d.lectureAudioInputSource);
    p.lectureTranslationPair = r.tolerant("lectureTranslationPair", d.lectureTranslationPair);
    p.dramaTranslationPair = r.tolerant("dramaTranslationPair", d.dramaTranslationPair);
    p.dramaSourceLanguageMode = r.tolerant("dramaSourceLanguageMode", d.dramaSourceLanguageMode);
    p.dramaSubtitleColorStyle = r.tolerant("dramaSubtitleColorStyle", d.dramaSubtitleColorStyle);
    p.dramaSubtitleScale = r.tolerant("dramaSubtitleScale", d.dramaSubtitleScale);
    p.answerLength = r.tolerant("answerLength", d.answerLength);
    p.overlayOpacity = r.tolerant("overlayOpacity", d.overlayOpacity);
    p.lectureOverlayBackgroundOpacity = r.tolerant("lectureOverlayBackgroundOpacity", d.lectureOverlayBackgroundOpacity);
    p.lectureTransparentModeEnabled = r.tolerant("lectureTransparentModeEnabled", d.lectureTransparentModeEnabled);
    // Both styles must be read before the two colours, whose fallbacks are computed from p. Read
    // later, p would still hold ocean and warmWhite at that point, and a record with another style
    // but no colour would get the wrong fallback.
    p.overlayBackgroundStyle = r.tolerant("overlayBackgroundStyle", d.overlayBackgroundStyle);
    p.overlayTextStyle = r.tolerant("overlayTextStyle", d.overlayTextStyle);
    // A missing colour follows the decoded style, not the default style.
    p.overlayBackgroundColor = r.tolerant("overlayBackgroundColor", defaultColorValue(p.overlayBackgroundStyle));
    p.overlayTextColor = r.tolerant("overlayTextColor", defaultColorValue(p.overlayTextStyle));
    p.historySaveFolderPath = r.tolerant("historySaveFolderPath", d.historySaveFolderPath);

    // Corrects an out-of-range value instead of rejecting the record: with bounds of 0.8 and 1.6,
    // a stored 2.0 becomes 1.6, 0.5 becomes 0.8 and 1.2 stays. This has to follow the reads above,
    // since it works on the decoded values.
    p.preOverlayTextScale = std::clamp(p.preOverlayTextScale, minimumOverlayTextScale, maximumOverlayTextScale);
    p.interviewOverlayTextScale = std::clamp(p.interviewOverlayTextScale, minimumOverlayTextScale, maximumOverlayTextScale);
    return p;
}

void AppPreferences::toJson(JsonWriter& w) const
{
    // A key renamed here but not in fromJson would look missing at the next load, and the setting
    // would quietly fall back to its default.
    w.put("email", email)
        .put("rememberPassword", rememberPassword)
        .put("autoLogin", autoLogin)
        .put("rememberedPassword", rememberedPassword)
        .put("acceptedTerms", acceptedTerms)
        .put("mode", mode)
        .put("preTranslationPair", preTranslationPair)
        .put("preAudioInputSource", preAudioInputSource)
        .put("preOverlayTextScale", preOverlayTextScale)
        .put("preHoverRevealEnabled", preHoverRevealEnabled)
        .put("interviewTranslationPair", interviewTranslationPair)
        .put("interviewAudioInputSource", interviewAudioInputSource)
        .put("interviewOverlayTextScale", interviewOverlayTextScale)
        .put("interviewHoverRevealEnabled", interviewHoverRevealEnabled)
        .put("lectureAudioInputSource", lectureAudioInputSource)
        .put("lectureTranslationPair", lectureTranslationPair)
        .put("dramaTranslationPair", dramaTranslationPair)
        .put("dramaSourceLanguageMode", dramaSourceLanguageMode)
        .put("dramaSubtitleColorStyle", dramaSubtitleColorStyle)
        .put("dramaSubtitleScale", dramaSubtitleScale)
        .put("answerLength", answerLength)
        .put("overlayOpacity", overlayOpacity)
        .put("lectureOverlayBackgroundOpacity", lectureOverlayBackgroundOpacity)
        .put("lectureTransparentModeEnabled", lectureTransparentModeEnabled)
        .put("overlayBackgroundStyle", overlayBackgroundStyle)
        .put("overlayTextStyle", overlayTextStyle)
        .put("overlayBackgroundColor", overlayBackgroundColor)
        .put("overlayTextColor", overlayTextColor)
        .put("historySaveFolderPath", historySaveFolderPath);
}
