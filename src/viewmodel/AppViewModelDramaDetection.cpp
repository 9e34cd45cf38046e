// Drama mode's automatic source language: which of the offered source
// languages the live transcript is in, confirmed over one final or two
// partial updates, then locked or switched to.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "translation/LocalizedCompare.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/LanguageRecognizer.h"
#include "viewmodel/TranscriptText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Finds the language of the live transcript among the source languages offered for the drama
// target, and applies it once confirmed. maybeAutoDetectDramaSourceLanguage() drives this: it cuts
// a sample, scores it, counts hits in m_state.drama, and then locks the language in use or
// switches to another. Once locked, it returns at once until the phase is set back, as happens
// when automatic mode is enabled again or the catalog no longer offers the language. A switch
// stores the new pair before it refreshes, clears and restarts what depends on it.
constexpr int maximumHypotheses = 6;
constexpr qsizetype minimumSampleLength = 14;
constexpr qsizetype maximumSampleLength = 220;
// Short texts need a clearer winner.
constexpr qsizetype shortSampleLength = 42;
constexpr double shortSampleThreshold = 0.56;
constexpr double sampleThreshold = 0.34;
constexpr qsizetype closeCallLength = 55;
constexpr double closeCallMargin = 0.12;
// Measured from the last switch to another language; locking the language already in use does not
// restart it.
constexpr auto switchCooldown = std::chrono::seconds(2);

void detectionLog(const QString& message)
{
    debugLog(QStringLiteral("drama-auto-detect"), message);
}

// The last `count` characters, found from the end: a long transcript is not walked whole.
QString lastCharacters(const QString& text, qsizetype count)
{
    // Grapheme boundaries keep a surrogate pair or a letter with its combining marks whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toPreviousBoundary() <= 0)
            return text;
    // The finder now stands `count` characters before the end: for "abcdef" and 2 it is at
    // position 4, which leaves "ef".
    return text.mid(finder.position());
}

// Used when no recognizer service is set. It returns no hypotheses, so with several candidates
// nothing is detected.
class NoLanguageRecognizer final : public LanguageRecognizer {
public:
    std::vector<LanguageHypothesis> languageHypotheses(const QString&, int) override { return {}; }
};

} // namespace

std::optional<SupportedTranslationLanguage> AppViewModel::detectSupportedSourceLanguage(
    const QString& text, const std::vector<SupportedTranslationLanguage>& candidates) const
{
    std::vector<SupportedTranslationLanguage> heard;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(heard),
                 [](const SupportedTranslationLanguage& language) { return language.isSpeechRecognizable(); });
    // With a single recognizable candidate there is nothing to choose, so it is returned without
    // looking at the text.
    if (heard.size() <= 1)
        return heard.empty() ? std::nullopt : std::optional(heard.front());

    static NoLanguageRecognizer none;
    LanguageRecognizer& recognizer = m_services.languageRecognizer ? *m_services.languageRecognizer : none;
    // Several tags of one candidate (two Chinese scripts) give it their largest probability, not their sum.
    std::vector<std::pair<SupportedTranslationLanguage, double>> scores;
    for (const LanguageHypothesis& hypothesis : recognizer.languageHypotheses(text, maximumHypotheses)) {
        const auto candidate = supportedSourceLanguage(hypothesis.language, heard);
        if (!candidate)
            continue;
        // Two tags of one candidate with 0.30 and 0.25 leave it at 0.30.
        const auto scored = std::find_if(scores.begin(), scores.end(), [&](const auto& s) { return s.first == *candidate; });
        if (scored == scores.end())
            scores.emplace_back(*candidate, std::max(0.0, hypothesis.probability));
        else
            scored->second = std::max(scored->second, hypothesis.probability);
    }
    if (scores.empty())
        return std::nullopt;
    // Equal scores are ordered by display name, so the winner does not depend on the order in
    // which the recognizer lists them.
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return LocalizedCompare::standardLess(a.first.displayName(), b.first.displayName());
    });

    // Counting stops at 56, since only the comparisons with 42 and 55 matter.
    const qsizetype length = TranscriptText::characterCountUpTo(text, closeCallLength + 1);
    // A text of 41 characters needs a probability of 0.56, one of 42 needs only 0.34.
    const double threshold = length < shortSampleLength ? shortSampleThreshold : sampleThreshold;
    if (scores.front().second < threshold)
        return std::nullopt;
    // At 50 characters, 0.45 against 0.40 passes the threshold but leads by only 0.05, so nothing
    // is chosen. At 56 characters the same scores give the first language.
    if (scores.size() > 1 && scores[0].second - scores[1].second < closeCallMargin && length <= closeCallLength)
        return std::nullopt;
    return scores.front().first;
}

// Goes through all candidates for a full match before it compares base languages. In a single
// pass, an earlier candidate that shares only the base would win over a later exact one.
std::optional<SupportedTranslationLanguage> AppViewModel::supportedSourceLanguage(
    const QString& languageTag, const std::vector<SupportedTranslationLanguage>& candidates)
{
    const QString normalized = SupportedTranslationLanguage::normalizeTranslationIdentifier(languageTag);
    for (const SupportedTranslationLanguage& candidate : candidates)
        if (candidate.matchesTranslationIdentifier(normalized))
            return candidate;
    const QString base = SupportedTranslationLanguage::baseLanguageIdentifier(normalized);
    for (const SupportedTranslationLanguage& candidate : candidates)
        if (SupportedTranslationLanguage::baseLanguageIdentifier(candidate.translationIdentifier()) == base)
            return candidate;
    return std::nullopt;
}

QString AppViewModel::normalizedDramaDetectionSample(const QString& text)
{
    QString sample = text;
    // Line breaks become spaces first, so that a break next to a space is also reduced by the next
    // step.
    sample.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One pass: three spaces become two.
    sample.replace(QStringLiteral("  "), QStringLiteral(" "));
    sample = TranscriptText::trimmed(sample);
    // A long text keeps its last 220 characters, so the sample follows what was said most
    // recently.
    if (TranscriptText::characterCountUpTo(sample, maximumSampleLength + 1) > maximumSampleLength)
        sample = lastCharacters(sample, maximumSampleLength);
    return sample;
}

std::optional<SupportedTranslationLanguage> AppViewModel::detectDramaSourceLanguage(const QString& sample) const
{
    return detectSupportedSourceLanguage(
        sample, m_supportedLanguageCatalog->availableSourceLanguages(translationPair(AppMode::drama).target));
}

// Returns true only when it has switched to another language. Locking the language already in use
// returns false, as do a pending candidate and the cooldown.
bool AppViewModel::maybeAutoDetectDramaSourceLanguage(const QString& text, bool isFinal)
{
    DramaDetectionState& drama = m_state.drama;
    if (m_preferences.mode != AppMode::drama || !isDramaSourceLanguageAutomatic()
        || drama.phase == DramaAutoDetectionPhase::locked)
        return false;
    const QString sample = normalizedDramaDetectionSample(text);
    // The presentation is synced only when the phase really changes, as this runs on every
    // transcript update.
    const auto enterPhase = [&](DramaAutoDetectionPhase phase) {
        if (drama.phase == phase)
            return;
        drama.phase = phase;
        syncDramaAutoDetectionPresentationState();
    };
    if (TranscriptText::characterCountUpTo(sample, minimumSampleLength) < minimumSampleLength) {
        enterPhase(DramaAutoDetectionPhase::waitingForSpeech);
        return false;
    }
    enterPhase(DramaAutoDetectionPhase::analyzing);

    const std::optional<SupportedTranslationLanguage> detected = detectDramaSourceLanguage(sample);
    // A sample without a result leaves the candidate and its hits alone, so the two hits need not
    // follow each other directly. Only a different language starts the count again.
    if (!detected)
        return false;
    const QString identifier = detected->translationIdentifier();
    if (drama.candidate && drama.candidate->matchesTranslationIdentifier(identifier)) {
        ++drama.candidateHits;
    } else {
        drama.candidate = detected;
        drama.candidateHits = 1;
    }
    // A first partial hit gives 1, which is below 2, and waits. A second partial hit, or a final
    // one at any time, confirms.
    if (drama.candidateHits < (isFinal ? 1 : 2)) {
        detectionLog(QStringLiteral("candidate pending language=") + identifier + QStringLiteral(" hits=")
                     + QString::number(drama.candidateHits) + QStringLiteral(" sample=")
                     + TranscriptText::excerpt(sample, 120));
        return false;
    }

    // Read before the detected language is stored, because the comparison below needs the language
    // in use until now.
    const SupportedTranslationLanguage current = resolvedDramaSourceLanguage();
    // Cleared before the cooldown check, so a detection ignored there has to be confirmed again
    // from the first hit.
    drama.candidate.reset();
    drama.candidateHits = 0;
    const TranslationPair detectedPair{*detected, translationPair(AppMode::drama).target};
    if (current.matchesTranslationIdentifier(identifier)) {
        // Already in use: locked without a refresh or a capture restart.
        setDramaAutoDetectedSourceLanguage(detected);
        drama.phase = DramaAutoDetectionPhase::locked;
        setTranslationPair(detectedPair, AppMode::drama);
        setRuntimeStatusText(QStringLiteral("已自动识别为") + detected->displayName());
        syncDramaAutoDetectionPresentationState();
        detectionLog(QStringLiteral("locked current language=") + identifier);
        return false;
    }
    const MonotonicTime now = scheduler().monotonicNow();
    // The phase stays at analyzing, so later updates can still switch: after a switch at 10.0 s, a
    // result at 11.5 s is ignored and one at 12.0 s is accepted.
    if (now - drama.lastAutoDetectionSwitchAt < switchCooldown) {
        detectionLog(QStringLiteral("ignored by cooldown language=") + identifier);
        return false;
    }

    drama.lastAutoDetectionSwitchAt = now;
    setDramaAutoDetectedSourceLanguage(detected);
    drama.phase = DramaAutoDetectionPhase::locked;
    // The pair has to be in place before the refreshes below, which are meant for the new
    // language.
    setTranslationPair(detectedPair, AppMode::drama);
    resetTranslationPreparationPromptState();
    refreshTranslationAvailability(true, true);
    refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    // Old text and requests go before the capture restarts, so that they do not mix with words in
    // the new language.
    clearDramaLiveSubtitleStateForLanguageSwitch();
    setRuntimeStatusText(QStringLiteral("已自动识别为") + detected->displayName() + QStringLiteral("，正在切换识别"));
    syncDramaAutoDetectionPresentationState();
    detectionLog(QStringLiteral("switching language=") + identifier);
    if (m_isSessionRunning)
        restartActiveCapture(AppMode::drama, CaptureRestartReason::autoDetectedSourceLanguage);
    return true;
}

void AppViewModel::enableDramaAutomaticSourceLanguage()
{
    // Read before the preferences change; afterwards the mode would be automatic in either case.
    const bool wasAutomatic = isDramaSourceLanguageAutomatic();
    updatePreferences([](AppPreferences& p) { p.dramaSourceLanguageMode = DramaSourceLanguageMode::automatic; });
    // The detected language goes: the drama source falls back to the stored one.
    resetDramaAutoDetectionState(false, dramaListeningPhase());
    refreshTranslationAvailability(true, true);
    if (m_preferences.mode != AppMode::drama)
        return;
    if (!wasAutomatic)
        refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    // Also without a running session.
    const QString text = translationSourceText();
    // Passed as a partial update, so a first hit on a new candidate is only noted and does not
    // switch yet.
    if (!text.isEmpty())
        maybeAutoDetectDramaSourceLanguage(text, false);
}

void AppViewModel::clearDramaLiveSubtitleStateForLanguageSwitch()
{
    // A waiting request was made from text in the old language and must not be sent after the
    // switch.
    m_state.sessionTasks.translationDebounceTask.cancel();
    setPendingLocalTranslationRequest(std::nullopt);
    TranslationQueueState& queue = m_state.translationQueue;
    queue.lastRequestedTranslationRequest.reset();
    queue.queuedTranslationRequests.clear();
    queue.lectureLiveTranslationSourceText.clear();
    queue.shownTranslationFailure.reset();
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    // The committed texts go together with the transcript. If they stayed, the new transcript
    // would be compared with text in the old language when its uncommitted part is worked out.
    pipeline.analyzerFinalSegments.clear();
    pipeline.analyzerVolatileSegment.reset();
    pipeline.lastCommittedTranscriptText.clear();
    pipeline.lastCommittedTranslationText.clear();
    pipeline.feedBoundaryTextEnded = false;
    pipeline.lastCumulativeTranscriptText.clear();
    pipeline.committedModelTranscriptText.clear();
    // The conversation history stays.
    setTranscript(listeningQuestionPlaceholder(m_preferences.mode));
    setStableTranscriptText(QString());
    setVolatileTranscriptText(QString());
    setTranslation(currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里"));
}

void AppViewModel::syncDramaAutoDetectionAfterCatalogRefresh()
{
    // Only an automatically detected language is checked; a manual choice is left alone.
    if (m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::automatic && m_dramaAutoDetectedSourceLanguage) {
        const auto offered =
            m_supportedLanguageCatalog->availableSourceLanguages(m_preferences.dramaTranslationPair.target);
        const QString detected = m_dramaAutoDetectedSourceLanguage->translationIdentifier();
        if (std::none_of(offered.begin(), offered.end(),
                         [&](const auto& language) { return language.matchesTranslationIdentifier(detected); })) {
            // Candidate, hits and the last switch time stay.
            setDramaAutoDetectedSourceLanguage(std::nullopt);
            // A phase left at locked would keep maybeAutoDetectDramaSourceLanguage() returning at
            // once, and no other language could be detected.
            m_state.drama.phase = dramaListeningPhase();
        }
    }
    syncDramaAutoDetectionPresentationState();
}
