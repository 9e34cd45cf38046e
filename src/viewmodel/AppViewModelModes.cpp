// Modes, language pairs, preparation status and permission state: what the
// core's start-up and refreshes need of them.
#include "viewmodel/AppViewModel.h"

#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "storage/PreparedSessionStore.h"
#include "translation/TranslationMessages.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/SettledAvailability.h"
#include "viewmodel/TranscriptText.h"
#include "viewmodel/TranslationAvailability.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace {
// The pointer returned points into `options`, so it lives only as long as that vector: callers
// here test it at once or copy the entry. Null means that no option matches.
const SupportedTranslationLanguage* firstMatching(const std::vector<SupportedTranslationLanguage>& options,
                                                  const SupportedTranslationLanguage& language)
{
    for (const SupportedTranslationLanguage& option : options)
        if (option.matchesTranslationIdentifier(language.translationIdentifier()))
            return &option;
    return nullptr;
}

// What QML holds before it is given a language names none: refused.
bool namesNoLanguage(const SupportedTranslationLanguage& language, const char* operation)
{
    if (!language.translationIdentifier().isEmpty())
        return false;
    debugLog(QStringLiteral("qml"), QStringLiteral("refused no language for %1").arg(QString::fromLatin1(operation)));
    return true;
}
} // namespace

// --- Language pairs ---

namespace {
// Display names for people to read. Bookkeeping uses translationPairKey instead, which is built
// from identifiers.
QString pairLabel(const SupportedTranslationLanguage& source, const SupportedTranslationLanguage& target)
{
    return source.displayName() + QStringLiteral(" -> ") + target.displayName();
}

// Compares identifiers alone, so two entries that differ in display name or speech locale still
// count as the same language.
bool sameIdentifier(const SupportedTranslationLanguage& a, const SupportedTranslationLanguage& b)
{
    return a.translationIdentifier() == b.translationIdentifier();
}
} // namespace

// This is the stored pair, which ignores a detected drama source. The lecture field can answer for
// the sharing modes because setTranslationPair writes the same value to all three of their fields.
TranslationPair AppViewModel::translationPair(AppMode mode) const
{
    // Defence, interview and lecture share one pair.
    return mode == AppMode::drama ? m_preferences.dramaTranslationPair : m_preferences.lectureTranslationPair;
}

// The pair in effect, as opposed to the stored one: in drama the source may come from detection,
// while the target stays the stored one. Code that edits a pair starts from translationPair
// instead, so that a detected language is not saved as a choice.
TranslationPair AppViewModel::resolvedTranslationPair(AppMode mode) const
{
    TranslationPair pair = translationPair(mode);
    if (mode == AppMode::drama)
        pair.source = resolvedDramaSourceLanguage();
    return pair;
}

TranslationPair AppViewModel::currentTranslationPair() const
{
    return resolvedTranslationPair(m_preferences.mode);
}

SupportedTranslationLanguage AppViewModel::currentSourceLanguage() const
{
    return currentTranslationPair().source;
}

// A detected language counts only in automatic mode. Until one is found, the stored source stands
// in, so start-up and availability checks have a pair to work with.
SupportedTranslationLanguage AppViewModel::resolvedDramaSourceLanguage() const
{
    if (m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::automatic && m_dramaAutoDetectedSourceLanguage)
        return *m_dramaAutoDetectedSourceLanguage;
    return m_preferences.dramaTranslationPair.source;
}

QString AppViewModel::currentTranslationPairLabel() const
{
    return translationPairLabel(currentTranslationPair());
}

QString AppViewModel::translationPairLabel(const TranslationPair& pair)
{
    return pairLabel(pair.source, pair.target);
}

// Identifiers "fr" and "en" give "fr>en". The order matters: the reversed pair has a key of its
// own, and trackTranslationPairGeneration remembers missing language packs under these keys.
QString AppViewModel::translationPairKey(const TranslationPair& pair)
{
    return pair.source.translationIdentifier() + QLatin1Char('>') + pair.target.translationIdentifier();
}

// Empty without a translation engine. prepareTranslationAssetsIfNeeded takes an empty list as a
// sign to word its hint by language names rather than package names.
QStringList AppViewModel::currentTranslationPackages() const
{
    const TranslationPair pair = currentTranslationPair();
    return m_services.translationEngine ? m_services.translationEngine->packagesFor(pair.source.translationIdentifier(),
                                                                                   pair.target.translationIdentifier())
                                        : QStringList();
}

QString AppViewModel::currentAnswerPrimaryLanguageLabel() const
{
    return currentSourceLanguage().displayName();
}

QString AppViewModel::currentSpeechLanguageDisplayName() const
{
    return currentSourceLanguage().displayName();
}

QString AppViewModel::unsupportedTranslationPairText() const
{
    return TranslationMessages::unsupportedPairMessage(currentTranslationPairLabel());
}

// Checks only that the two sides differ, not that the catalog offers the pair. In drama the
// detected source can equal the chosen target, which makes a valid stored pair invalid for the
// moment.
bool AppViewModel::hasValidCurrentTranslationPair() const
{
    const TranslationPair pair = currentTranslationPair();
    return !sameIdentifier(pair.source, pair.target);
}

// All three conditions must hold at once. The availability must be exactly `installed`, so a check
// still in progress blocks the start just as a missing pack does.
bool AppViewModel::canStartCurrentModeAssistance() const
{
    return m_permissionAudit.hasRequiredAccess(currentAudioInputSource())
           && m_translationAvailabilityStatus == LocalTranslationAvailabilityStatus::installed
           && isCurrentModePreparationReady();
}

bool AppViewModel::isDramaSourceLanguageAutomatic() const
{
    return m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::automatic;
}

// In automatic mode with nothing detected this shows the word for automatic, although
// resolvedDramaSourceLanguage is using the stored source meanwhile.
QString AppViewModel::dramaSourceLanguageControlValueText() const
{
    if (!isDramaSourceLanguageAutomatic())
        return m_preferences.dramaTranslationPair.source.displayName();
    return m_dramaAutoDetectedSourceLanguage ? m_dramaAutoDetectedSourceLanguage->displayName()
                                             : QStringLiteral("自动识别");
}

// Choosing a source by hand ends automatic mode. That is done before selectSourceLanguage, which
// returns early when the stored source is already this language: with a stored "fr" and a detected
// "en", picking "fr" changes no stored pair but must still drop the detection.
void AppViewModel::selectDramaSourceLanguage(const SupportedTranslationLanguage& language)
{
    // selectSourceLanguage makes the same check, but too late for this method: by then the mode
    // would be manual and the detected language gone.
    if (namesNoLanguage(language, "selectDramaSourceLanguage"))
        return;
    updatePreferences([](AppPreferences& p) { p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual; });
    resetDramaAutoDetectionState(false, DramaAutoDetectionPhase::locked);
    selectSourceLanguage(language, AppMode::drama);
}

// The detected source outlives a change of target only if it can still be translated into the new
// one. Otherwise it is dropped, and detection goes back to waiting for speech, or to idle when no
// drama session runs.
void AppViewModel::selectDramaTargetLanguage(const SupportedTranslationLanguage& language)
{
    selectTargetLanguage(language, AppMode::drama);
    if (!isDramaSourceLanguageAutomatic() || !m_dramaAutoDetectedSourceLanguage)
        return;
    // Asks about the stored target rather than `language`, because setTranslationPair may have
    // normalised the choice or the selection may have been refused.
    const auto offered = m_supportedLanguageCatalog->availableSourceLanguages(m_preferences.dramaTranslationPair.target);
    if (!firstMatching(offered, *m_dramaAutoDetectedSourceLanguage))
        resetDramaAutoDetectionState(false, dramaListeningPhase());
}

// Starts from the stored pair. Choosing the language already stored does nothing: no save, no
// availability check, no restart of capture.
void AppViewModel::selectSourceLanguage(const SupportedTranslationLanguage& language, AppMode mode)
{
    const TranslationPair old = translationPair(mode);
    if (namesNoLanguage(language, "selectSourceLanguage") || sameIdentifier(old.source, language))
        return;
    // Picking the old target as source reverses the pair when the old source is offered as a target.
    applySelectedTranslationPair(mode, old, TranslationPair{language, resolvedTargetLanguage(language, old.target, old.source)});
}

void AppViewModel::selectTargetLanguage(const SupportedTranslationLanguage& language, AppMode mode)
{
    const TranslationPair old = translationPair(mode);
    if (namesNoLanguage(language, "selectTargetLanguage") || sameIdentifier(old.target, language))
        return;
    // The mirror of selectSourceLanguage: with "fr" to "en" stored, choosing "fr" as target offers
    // the old target "en" as the replacement source.
    applySelectedTranslationPair(mode, old, TranslationPair{resolvedSourceLanguage(language, old.source, old.target), language});
}

// The common end of both selections. Saving, the prompt flags and the availability refresh are
// done for whichever mode was edited; permissions, capture and texts on screen are touched only
// when that mode is the current one.
void AppViewModel::applySelectedTranslationPair(AppMode mode, const TranslationPair& old, const TranslationPair& selected)
{
    setTranslationPair(selected, mode);
    resetTranslationPreparationPromptState();
    refreshTranslationAvailability(true, true);
    if (mode != m_preferences.mode)
        return;
    // Compared as chosen, before normalisation.
    const bool sourceChanged = !sameIdentifier(selected.source, old.source);
    const bool targetChanged = !sameIdentifier(selected.target, old.target);
    if (sourceChanged)
        refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    if (!m_isSessionRunning)
        return;
    // The two sides are handled apart: a new source restarts capture, a new target translates the
    // content again. When a choice reverses the pair both happen, capture first.
    if (sourceChanged)
        restartActiveCapture(mode, CaptureRestartReason::sourceLanguageChanged);
    if (targetChanged)
        retranslateCurrentContentIfPossible(mode);
}

// An empty string means the swap was made. Otherwise the text is the reason for refusing, which
// swapLanguages has already put in the error line as well.
QString AppViewModel::swapCurrentModeLanguages()
{
    return swapLanguages(m_preferences.mode).value_or(QString());
}

// Returns nothing on success and the reason on refusal. Both checks come before the first change,
// so a refused swap leaves the stored pair, the prompt flags and a running session as they were.
std::optional<QString> AppViewModel::swapLanguages(AppMode mode)
{
    // Drama swaps its stored pair, not the detected source.
    const TranslationPair pair = translationPair(mode);
    const auto refuse = [this](const QString& reason) {
        setErrorText(reason);
        return std::optional<QString>(reason);
    };
    // Two separate conditions: the old target must be among the source languages, and the reversed
    // direction must be supported. That a pair works one way does not settle that it works the
    // other way.
    if (!firstMatching(supportedSourceLanguages(), pair.target))
        return refuse(pair.target.displayName() + QStringLiteral("当前不能作为源语言识别，无法交换"));
    if (!m_supportedLanguageCatalog->supportsTranslation(pair.target, pair.source))
        return refuse(TranslationMessages::unsupportedPairMessage(pairLabel(pair.target, pair.source)));
    setTranslationPair(TranslationPair{pair.target, pair.source}, mode);
    resetTranslationPreparationPromptState();
    refreshTranslationAvailability(true, true);
    if (mode != m_preferences.mode)
        return std::nullopt;
    // A swap of two different languages changes both sides, so no comparison is made as in
    // applySelectedTranslationPair: a running session gets both the capture restart and the new
    // translations.
    refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    if (m_isSessionRunning) {
        restartActiveCapture(mode, CaptureRestartReason::languagePairSwapped);
        retranslateCurrentContentIfPossible(mode);
    }
    return std::nullopt;
}

// The single place where this code stores a pair. It also clears the notice for that pair, so a
// caller with something to say about the change must set its notice after this call, as
// normalizeStoredTranslationPairs does.
void AppViewModel::setTranslationPair(const TranslationPair& pair, AppMode mode)
{
    const TranslationPair normalized = normalizedTranslationPair(pair);
    // A pair set anew needs no word about the one it replaced.
    (mode == AppMode::drama ? m_state.launch.dramaPairNotice : m_state.launch.sharedPairNotice).reset();
    if (mode == AppMode::drama) {
        updatePreferences([&](AppPreferences& p) { p.dramaTranslationPair = normalized; });
        return;
    }
    // The sharing modes: three assignments, so three saves.
    updatePreferences([&](AppPreferences& p) { p.preTranslationPair = normalized; });
    updatePreferences([&](AppPreferences& p) { p.interviewTranslationPair = normalized; });
    updatePreferences([&](AppPreferences& p) { p.lectureTranslationPair = normalized; });
}

// Called whenever a new pair is chosen, so both flags really cover the time since the last choice,
// not the whole launch. The new pair gets its own automatic attempt, and its first manual attempt
// is not met with the hint to install by hand.
void AppViewModel::resetTranslationPreparationPromptState()
{
    m_state.launch.didAutoTriggerTranslationPreparationThisLaunch = false;
    m_state.launch.didAttemptTranslationPreparationThisLaunch = false;
}

// Asks again for everything on screen after the target language changed: the source text, the
// answer and, in drama, the committed feed. Old translations are cleared first, and requests that
// would bring back the old language are dropped before new ones are made. Does nothing for a mode
// that is not current.
void AppViewModel::retranslateCurrentContentIfPossible(AppMode mode)
{
    if (mode != m_preferences.mode)
        return;
    const bool lecture = mode == AppMode::lecture;
    const std::optional<TeacherPanelItem> item = currentTeacherItem();
    // Drama translates its whole transcript, as every request of its feed
    // does: the feed commit measures both texts from their beginnings.
    const QString text = mode == AppMode::drama ? translationSourceText()
                         : item                 ? TranscriptText::trimmed(item->primaryText)
                                                : translationSourceText();
    // Taken separately from the text, as either can be there without the other: an answer may
    // still need translating when no source text is left.
    const QString answer = TranscriptText::trimmed(m_shortAnswer);
    const QString target = currentTargetLanguage().displayName();
    // With nothing said since the last subtitle was committed, that subtitle
    // is the one on screen: it is translated again with the rest.
    const bool dramaSubtitleOnScreen = mode == AppMode::drama && !m_history.empty() && !currentTeacherPanelItemIfNeeded();
    TranslationQueueState& queue = m_state.translationQueue;
    queue.shownTranslationFailure.reset();
    // The turn being answered is not recorded yet: it changes language as a
    // whole, both its translations asked again below, so it never pairs a
    // question in one language with an answer in another.
    if (m_currentConversationTurn && showsAnswerPanel(mode)) {
        updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) {
            turn->translation.clear();
            turn->answerTranslation.clear();
            markTranslatedInCurrentTarget(*turn);
        });
    }
    // Nothing to translate: the placeholder names the new target. An existing answer does not
    // return here but goes on to the answer step at the end.
    if (text.isEmpty()) {
        setTranslation(target + QStringLiteral("理解会出现在这里"));
        queue.lectureLiveTranslationSourceText.clear();
        // The committed feed needs its new base even with no text left to translate, because the
        // next subtitle will be measured against it.
        if (mode == AppMode::drama)
            rebaseDramaFeedTranslation(dramaSubtitleOnScreen);
        if (answer.isEmpty()) {
            setAnswerTranslation(QString());
            return;
        }
    } else {
        // Lecture is left blank where the other modes show that a translation is on its way.
        setTranslation(lecture ? QString() : target + QStringLiteral("理解生成中"));
        queue.lectureLiveTranslationSourceText.clear();
        // The last request was made under the old pair. It is forgotten because the very same text
        // is about to be asked for again, now in another language.
        queue.lastRequestedTranslationRequest.reset();
        // Committed lecture turns and answered questions would otherwise
        // never be translated: they stay queued and are handed out under the
        // new pair.
        std::erase_if(queue.queuedTranslationRequests,
                      [](const LocalTranslationRequest& request) { return !request.context.isForTurn(); });
        // Before the new text: its translation is measured against this one.
        if (mode == AppMode::drama)
            rebaseDramaFeedTranslation(dramaSubtitleOnScreen);
        requestLocalTranslation(text, lecture ? LocalTranslationRequestContext::lectureLivePreview(text)
                                              : LocalTranslationRequestContext::standard());
    }
    // Cleared even when an answer exists, since the translation shown is still in the old
    // language. With source text but no answer, this is all that is left to do.
    setAnswerTranslation(QString());
    if (!answer.isEmpty()) {
        // What was last asked, queued or left waiting belongs to the old pair. It is dropped
        // before the request, since clearing afterwards could take the new request with it.
        queue.lastRequestedAnswerTranslationText.clear();
        queue.queuedAnswerTranslationText.reset();
        queue.earlierAnswersAwaitingTranslation.clear();
        requestAnswerTranslation(answer);
    }
}

// With `translateNewestSubtitle` set, m_history must not be empty, as its last entry is read
// without a check. The caller guarantees this by including that test when it works out the flag.
void AppViewModel::rebaseDramaFeedTranslation(bool translateNewestSubtitle)
{
    // What the feed has committed of the translation is in the old language:
    // a translation in the new one cannot be measured against it, or the next
    // subtitle would take the translation of everything said before. The
    // committed transcript is translated into the new language first, and
    // that becomes the committed translation.
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    pipeline.lastCommittedTranslationText.clear();
    // The boundary keeps the transcript exactly as committed while the trimmed text is what gets
    // translated: the feed must recognise its own text. If it is blank nothing is requested, and
    // the emptied translation is already the right base.
    const QString committed = pipeline.lastCommittedTranscriptText;
    if (!TranscriptText::trimmed(committed).isEmpty())
        requestLocalTranslation(TranscriptText::trimmed(committed), LocalTranslationRequestContext::feedBoundary(committed));
    // The subtitle on screen changes language as a whole, and says so.
    if (translateNewestSubtitle)
        requestLocalTranslation(m_history.back().question,
                                LocalTranslationRequestContext::lectureCommittedTurn(m_history.back().id));
}

// The argument is not used: the pair is worked out again from the members, so the detected
// language must already be stored when this is called.
void AppViewModel::dramaAutoDetectedSourceLanguageDidChange(const std::optional<SupportedTranslationLanguage>&)
{
    trackTranslationPairGeneration();
}

// Moves the generation on only when the pair in effect really differs from the one recorded, so
// calling it after a change that leaves the pair alone costs nothing. Detection changes the pair
// without a stored preference changing, and so comes through here too.
void AppViewModel::trackTranslationPairGeneration()
{
    TranslationPairBookkeeping& pairs = m_state.translationPair;
    TranslationPair current = currentTranslationPair();
    if (current == pairs.pairAtGeneration)
        return;
    // Asked before the generation moves: still about the pair being left.
    const QString left = translationPairKey(pairs.pairAtGeneration);
    // Records how the old pair was left. Leaving "fr>en" while its pack is awaited adds that key;
    // leaving it later with the pack present takes the key out again, so the set reflects the
    // latest departure.
    if (translationAwaitsLanguagePack())
        pairs.leftWithoutLanguagePack.insert(left);
    else
        pairs.leftWithoutLanguagePack.remove(left);
    // The pair is recorded before the generation advances and the status text is refreshed, so
    // that both go with the new pair. `current` has been moved from and must not be read after
    // this.
    pairs.pairAtGeneration = std::move(current);
    pairs.generation.next();
    refreshTranscribingStatusText();
}

// Checks the pair in effect and publishes the result. `checking` is returned, and nothing
// published, when the pair changed during the wait; callers must read that as not yet known, not
// as a verdict on the current pair.
QCoro::Task<LocalTranslationAvailabilityStatus> AppViewModel::currentTranslationAvailability()
{
    // A language cannot be translated into itself, so this is settled without asking the checker.
    if (!hasValidCurrentTranslationPair()) {
        setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::unsupported);
        co_return LocalTranslationAvailabilityStatus::unsupported;
    }
    // The view model may be destroyed while the check is awaited. After the wait this pointer is
    // tested before a member is touched, and `pair` is a copy to compare with whatever is current
    // by then.
    QPointer<AppViewModel> self(this);
    const TranslationPair pair = currentTranslationPair();
    // The value that stands if the checker throws: a failed check then goes on to
    // settledAvailability as `unsupported` instead of ending the coroutine with an exception.
    LocalTranslationAvailabilityStatus status = LocalTranslationAvailabilityStatus::unsupported;
    try {
        status = co_await m_services.translationAvailabilityChecker->currentStatus(pair.source, pair.target);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("translation"), QStringLiteral("availability check failed error=") + QString::fromUtf8(error.what()));
    }
    // A result for a pair that is no longer current is neither published nor
    // taken for the current pair's: that one is not known to be ready yet.
    if (!self || !(currentTranslationPair() == pair))
        co_return LocalTranslationAvailabilityStatus::checking;
    // The raw status is settled with regard to whether the catalog has loaded, and the settled
    // value is both published and returned, so that the caller and the screen agree.
    status = settledAvailability(status, hasLoadedLanguageCatalog());
    publishTranslationAvailability(status);
    co_return status;
}

// Tries the source in effect, then the default source language, then a fixed locale, so speech
// recognition gets a locale even when an entry carries none. In drama the detected language
// decides.
QString AppViewModel::currentSpeechLocaleIdentifier() const
{
    const TranslationPair pair = currentTranslationPair();
    if (const auto& locale = pair.source.speechLocaleIdentifier())
        return *locale;
    if (const auto& locale = SupportedTranslationLanguage::defaultSourceLanguage().speechLocaleIdentifier())
        return *locale;
    return QStringLiteral("fr-FR");
}

namespace {
// The option keeping `keeping`; otherwise a replacement: the fallback, else
// the preferred default, else the first option, else the default itself. Of
// the replacements one that is installed comes first: picking one that needs
// a pack would download a language nobody chose. `offered` finds an option
// without listing them; the options are listed (in name order) only when
// neither the fallback nor the default is an installed option.
SupportedTranslationLanguage resolvedLanguage(
    const std::function<std::vector<SupportedTranslationLanguage>()>& listOptions,
    const std::function<std::optional<SupportedTranslationLanguage>(const SupportedTranslationLanguage&)>& offered,
    const SupportedTranslationLanguage& keeping, const std::optional<SupportedTranslationLanguage>& fallback,
    const SupportedTranslationLanguage& preferred,
    const std::function<bool(const SupportedTranslationLanguage&)>& isInstalled)
{
    // A language that is still offered is kept even if its pack is not installed: it was chosen.
    // Only replacements are ranked by what is installed.
    if (const auto kept = offered(keeping))
        return *kept;
    // Holds at most two candidates, the fallback before the preferred default. If both are offered
    // but only the default is installed, the default wins; if neither is installed, the order
    // decides again further down, unless some other option is installed.
    std::vector<SupportedTranslationLanguage> replacements;
    if (fallback)
        if (const auto found = offered(*fallback))
            replacements.push_back(*found);
    if (const auto found = offered(preferred))
        replacements.push_back(*found);
    for (const SupportedTranslationLanguage& replacement : replacements)
        if (isInstalled(replacement))
            return replacement;
    // Reached only when no candidate is installed. The whole list is searched for an installed
    // option before settling for one that needs a pack.
    const std::vector<SupportedTranslationLanguage> options = listOptions();
    for (const SupportedTranslationLanguage& option : options)
        if (isInstalled(option))
            return option;
    // Nothing is installed, so a pack is needed whatever is picked: the fallback or the default
    // comes before the first name on the list.
    if (!replacements.empty())
        return replacements.front();
    // With no options at all `preferred` is returned although it is not offered, so the caller
    // still gets a language.
    return options.empty() ? preferred : options.front();
}

// Before the machine's catalog is known nothing can be judged offered or not:
// the language kept is kept unless it is the other side's, and the choice is
// settled against the machine's catalog once it arrives.
SupportedTranslationLanguage keptUnjudged(const SupportedTranslationLanguage& other,
                                          std::initializer_list<std::optional<SupportedTranslationLanguage>> candidates)
{
    // The first candidate that differs from the other side wins. With "fr" to "en" stored and "en"
    // picked as source, the kept target "en" is skipped and the fallback "fr" taken, so the pair
    // reverses even before the catalog is known.
    for (const std::optional<SupportedTranslationLanguage>& candidate : candidates)
        if (candidate && !sameIdentifier(*candidate, other))
            return *candidate;
    return other; // not reached: the two defaults differ
}
} // namespace

// Finds a target for a fixed source: `keeping` if possible, else `fallbackTarget`, else the
// default. The default source closes the candidate list for the case where the default target is
// itself the source.
SupportedTranslationLanguage AppViewModel::resolvedTargetLanguage(
    const SupportedTranslationLanguage& source, const SupportedTranslationLanguage& keeping,
    const std::optional<SupportedTranslationLanguage>& fallbackTarget) const
{
    if (!holdsMachineLanguageCatalog())
        return keptUnjudged(source, {keeping, fallbackTarget, SupportedTranslationLanguage::defaultTargetLanguage(),
                                     SupportedTranslationLanguage::defaultSourceLanguage()});
    const LanguageCatalog& catalog = *m_supportedLanguageCatalog;
    return resolvedLanguage(
        [&] { return catalog.availableTargetLanguages(source); },
        [&](const SupportedTranslationLanguage& target) {
            // Yields the catalog's own entry rather than the one passed in. Being offered as a
            // target is not enough: this particular source must also translate into it.
            const auto found = catalog.offeredTarget(target);
            return found && catalog.supportsTranslation(source, *found) ? found : std::nullopt;
        },
        keeping, fallbackTarget, SupportedTranslationLanguage::defaultTargetLanguage(),
        [&](const SupportedTranslationLanguage& target) { return catalog.isInstalled(source, target); });
}

// The same search with the target fixed. Only the side being sought changes; the catalog is still
// asked in the order source, target.
SupportedTranslationLanguage AppViewModel::resolvedSourceLanguage(
    const SupportedTranslationLanguage& target, const SupportedTranslationLanguage& keeping,
    const std::optional<SupportedTranslationLanguage>& fallbackSource) const
{
    if (!holdsMachineLanguageCatalog())
        return keptUnjudged(target, {keeping, fallbackSource, SupportedTranslationLanguage::defaultSourceLanguage(),
                                     SupportedTranslationLanguage::defaultTargetLanguage()});
    const LanguageCatalog& catalog = *m_supportedLanguageCatalog;
    return resolvedLanguage(
        [&] { return catalog.availableSourceLanguages(target); },
        [&](const SupportedTranslationLanguage& source) {
            const auto found = catalog.offeredSource(source);
            return found && catalog.supportsTranslation(*found, target) ? found : std::nullopt;
        },
        keeping, fallbackSource, SupportedTranslationLanguage::defaultSourceLanguage(),
        [&](const SupportedTranslationLanguage& source) { return catalog.isInstalled(source, target); });
}

// Returns a pair the catalog supports where it can, changing as little as possible: an offered
// pair stays, otherwise the source is settled first and a target is then sought for it. Without
// the machine's catalog the pair is returned as it is.
TranslationPair AppViewModel::normalizedTranslationPair(const TranslationPair& pair) const
{
    // Only the machine's own catalog can tell what is offered here.
    if (!holdsMachineLanguageCatalog())
        return pair;
    // Still offered: kept as the catalog has it, with no list to order.
    const LanguageCatalog& catalog = *m_supportedLanguageCatalog;
    const auto offeredSource = catalog.offeredSource(pair.source);
    const auto offeredTarget = catalog.offeredTarget(pair.target);
    if (offeredSource && offeredTarget && catalog.supportsTranslation(*offeredSource, *offeredTarget))
        return TranslationPair{*offeredSource, *offeredTarget};
    // A source counts as usable only if at least one target can be reached from it; choosing
    // another would leave no target to resolve.
    std::vector<SupportedTranslationLanguage> usableSources;
    for (const SupportedTranslationLanguage& source : m_supportedLanguageCatalog->sourceLanguages())
        if (!m_supportedLanguageCatalog->availableTargetLanguages(source).empty())
            usableSources.push_back(source);

    // The built-in default is the starting value and remains if there are no usable sources.
    // Otherwise the catalog's entry for it is used, or the first usable source when the default is
    // not among them.
    SupportedTranslationLanguage fallbackSource = SupportedTranslationLanguage::defaultSourceLanguage();
    if (const auto* preferred = firstMatching(usableSources, SupportedTranslationLanguage::defaultSourceLanguage()))
        fallbackSource = *preferred;
    else if (!usableSources.empty())
        fallbackSource = usableSources.front();

    const auto* kept = firstMatching(usableSources, pair.source);
    const SupportedTranslationLanguage source = kept ? *kept : fallbackSource;
    // The old source is the fallback target, which helps when the source had to be replaced. If X
    // to F is stored, X is unusable and F becomes the source, then F to X is tried before the
    // default target.
    return TranslationPair{source, resolvedTargetLanguage(source, pair.target, pair.source)};
}

// Runs the stored pairs through setTranslationPair again, now that the catalog can judge them, and
// prepares a notice for each pair that had to change. Call it once the machine's catalog is held;
// before that the pairs come back unchanged and no notice arises.
void AppViewModel::normalizeStoredTranslationPairs()
{
    // A placeholder that names the target follows it when the catalog moves it.
    const QString oldPlaceholder = currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里");
    // Copies from before the writes. They are both what is stored again and what the notices
    // compare with afterwards.
    const TranslationPair shared = translationPair(AppMode::lecture);
    const TranslationPair drama = translationPair(AppMode::drama);
    setTranslationPair(shared, AppMode::lecture);
    setTranslationPair(drama, AppMode::drama);
    const QString newPlaceholder = currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里");
    // Only an exact match with the old placeholder is replaced, so a real translation or a
    // progress text on screen is left alone.
    if (translation() == oldPlaceholder && newPlaceholder != oldPlaceholder)
        setTranslation(newPlaceholder);

    // Not a word would otherwise tell the user their languages changed.
    const auto notice = [](const TranslationPair& before, const TranslationPair& after) -> std::optional<QString> {
        // Compared by identifier, so a pair that merely took on the catalog's display names or
        // locales is not reported as changed.
        if (sameIdentifier(before.source, after.source) && sameIdentifier(before.target, after.target))
            return std::nullopt;
        // Logged before the test for the built-in default, so the log also shows replacements the
        // user is not told about.
        debugLog(QStringLiteral("translation"), QStringLiteral("stored pair replaced by the machine's catalog pair=")
                                                    + before.source.translationIdentifier() + QStringLiteral(">")
                                                    + before.target.translationIdentifier());
        // The built-in default is no pair the user chose: naming it would contradict the screen.
        const TranslationPair builtIn;
        if (sameIdentifier(before.source, builtIn.source) && sameIdentifier(before.target, builtIn.target))
            return std::nullopt;
        return TranslationMessages::unsupportedPairMessage(pairLabel(before.source, before.target));
    };
    if (auto said = notice(shared, translationPair(AppMode::lecture)))
        m_state.launch.sharedPairNotice = std::move(said);
    if (auto said = notice(drama, translationPair(AppMode::drama)))
        m_state.launch.dramaPairNotice = std::move(said);
    // Comes after both notices are stored, since it shows the one for the current mode and leaves
    // the other pending.
    showPendingLanguageNotice();
}

// The turn keeps the source it was spoken in, if one is recorded, and only its target moves. A
// turn marked "fr" to "en" becomes "fr" to "de" when the current pair is "it" to "de".
void AppViewModel::markTranslatedInCurrentTarget(ConversationTurn& turn) const
{
    const TranslationPair current = currentTranslationPair();
    turn.languages = TranslationPair{turn.languages ? turn.languages->source : current.source, current.target};
}

void AppViewModel::showPendingLanguageNotice()
{
    // The sign-in form's error line is not the place for it.
    if (!m_isSignedIn)
        return;
    LaunchMemory& launch = m_state.launch;
    // Lecture, interview and defence share one notice, drama has its own. The exchange empties it
    // as it is read, so it is shown once; the notice of the other group waits until this is called
    // in one of its modes.
    std::optional<QString>& pending = m_preferences.mode == AppMode::drama ? launch.dramaPairNotice : launch.sharedPairNotice;
    if (const std::optional<QString> notice = std::exchange(pending, std::nullopt))
        setErrorText(*notice);
}

// Waiting for speech makes sense only while a session runs in drama mode; in any other state
// detection rests at idle.
DramaAutoDetectionPhase AppViewModel::dramaListeningPhase() const
{
    return m_isSessionRunning && m_preferences.mode == AppMode::drama ? DramaAutoDetectionPhase::waitingForSpeech
                                                                       : DramaAutoDetectionPhase::idle;
}

// --- Drama detection ---

void AppViewModel::resetDramaAutoDetectionState(bool preserveResolvedLanguage, DramaAutoDetectionPhase phase)
{
    // Replaces the whole detection state, so the phase has to be set after it. The detected
    // language is kept in a member outside this state, which is why it can be preserved while
    // everything else starts over.
    m_state.drama = {};
    m_state.drama.phase = phase;
    if (!preserveResolvedLanguage)
        setDramaAutoDetectedSourceLanguage(std::nullopt);
    syncDramaAutoDetectionPresentationState();
}

// --- Prepared sessions and preparation status ---

std::optional<PreparedSession> AppViewModel::activePreparedSession(AppMode mode) const
{
    // Searched from the end, so if several active sessions fit, the one added last is chosen. A
    // session under another account's scope is passed over even when it is active.
    for (auto it = m_preparedSessions.rbegin(); it != m_preparedSessions.rend(); ++it)
        if (it->mode == mode && it->isActive && matchesCurrentAccountScope(it->accountScope))
            return *it;
    return std::nullopt;
}

// Called when the materials of a mode change: stops preparation under way, deactivates the active
// session and puts the stage back to idle. The stage is reset even when there was no active
// session.
void AppViewModel::markPreparedSessionStale(AppMode mode)
{
    cancelPreparationForChangedMaterials(mode);
    if (const std::optional<PreparedSession> active = activePreparedSession(mode)) {
        // A copy is edited and then published as a whole. The session becomes inactive in memory
        // before the save, so a failed save shows an error but does not make the outdated session
        // active again.
        std::vector<PreparedSession> sessions = m_preparedSessions;
        for (PreparedSession& session : sessions)
            if (session.id == active->id)
                session.isActive = false;
        setPreparedSessions(sessions);
        try {
            m_services.preparedSessionStore->save(sessions);
        } catch (const std::exception& error) {
            setErrorText(QStringLiteral("保存本地 session 失败：") + AccountFailures::userMessage(error));
            debugLog(QStringLiteral("prepare"), QStringLiteral("session save failed error=") + AccountFailures::errorDescription(error));
        }
    }
    // Modes that need no preparation have no stage to reset. For the others the text tells changed
    // materials from none at all.
    if (requiresPreparation(mode))
        setPreparationStage(mode, PreparationStageState::idle,
                            hasSelectedPreparationMaterials(mode) ? QStringLiteral("资料已变更，请重新初始化")
                                                                  : QStringLiteral("还未初始化"),
                            documentsSelectedState(mode));
}

// Either kind of material is enough here: a project description without files, or a motivation
// letter without a résumé. This does not mean that preparation can start;
// preparationBlockingMessage still asks for the résumé.
bool AppViewModel::hasSelectedPreparationMaterials(AppMode mode) const
{
    switch (mode) {
    case AppMode::pre:
        return !m_preUploadedDocuments.empty() || !TextUtils::isBlank(m_preProjectDescription);
    case AppMode::interview:
        return !m_interviewResumeDocuments.empty() || !m_interviewMotivationLetterDocuments.empty();
    case AppMode::lecture:
    case AppMode::drama:
        break;
    }
    return false;
}

// Only `ready` counts for the modes with materials. A session found from last time is merely
// `reusable` and keeps blocking until it is confirmed. Lecture and drama have nothing to prepare.
bool AppViewModel::isCurrentModePreparationReady() const
{
    switch (m_preferences.mode) {
    case AppMode::pre:
        return m_prePreparationState == PreparationStageState::ready;
    case AppMode::interview:
        return m_interviewPreparationState == PreparationStageState::ready;
    case AppMode::lecture:
    case AppMode::drama:
        return true;
    }
    return true;
}

// Explains why the current mode cannot start; the first reason that applies wins. It does not test
// for `ready` itself, so ask isCurrentModePreparationReady first: a finished defence mode with
// files would still get the last message.
QString AppViewModel::preparationBlockingMessage() const
{
    switch (m_preferences.mode) {
    case AppMode::pre:
        if (m_isPreMaterialProcessing)
            return QStringLiteral("答辩资料仍在处理中，请稍等本地解析完成");
        if (m_prePreparationState == PreparationStageState::reusable)
            return QStringLiteral("答辩模式检测到上次资料，请先确认复用或重新上传");
        // Must come before the test for missing files alone, which would also be true here and
        // would hide that a description has been entered.
        if (!TextUtils::isBlank(m_preProjectDescription) && m_preUploadedDocuments.empty())
            return QStringLiteral("答辩模式请先补充项目文件后提交，或重新确认是否只使用项目描述");
        if (m_preUploadedDocuments.empty())
            return QStringLiteral("答辩模式请先上传项目材料并点击提交");
        return QStringLiteral("答辩模式还没有完成初始化");
    case AppMode::interview:
        if (m_isInterviewMaterialProcessing)
            return QStringLiteral("面试资料仍在处理中，请稍等本地解析完成");
        if (m_interviewPreparationState == PreparationStageState::reusable)
            return QStringLiteral("面试模式检测到上次资料，请先确认复用或重新上传");
        if (m_interviewResumeDocuments.empty())
            return QStringLiteral("面试模式请先上传简历并点击提交");
        return QStringLiteral("面试模式还没有完成初始化");
    case AppMode::lecture:
    case AppMode::drama:
        return {};
    }
    return {};
}

SessionRuntimeState AppViewModel::documentsSelectedState(AppMode mode) const
{
    return hasSelectedPreparationMaterials(mode) ? SessionRuntimeState::filesSelected : SessionRuntimeState::idle;
}

// The file count takes precedence over the description: three files with a description read "3
// 个文件", and the text about a description alone appears only with no files.
QString AppViewModel::reusablePreparationStatusText(const PreparedSession& session)
{
    const auto files = session.sourceFilesMetadata.size();
    if (files > 0)
        return QStringLiteral("检测到上次初始化资料：") + QString::number(files) + QStringLiteral(" 个文件");
    if (TextUtils::isBlank(session.userDescription))
        return QStringLiteral("检测到上次初始化资料");
    return QStringLiteral("检测到上次初始化资料：仅项目描述");
}

// Says what has been chosen so far. The two interview documents are not equal: a résumé alone is
// enough and the letter is called optional, while a letter alone still asks for the résumé.
QString AppViewModel::pendingPreparationStatusText(AppMode mode) const
{
    switch (mode) {
    case AppMode::pre:
        if (!m_preUploadedDocuments.empty())
            return QStringLiteral("资料已选择，等待初始化");
        if (!TextUtils::isBlank(m_preProjectDescription))
            return QStringLiteral("项目描述已填写，等待初始化");
        return QStringLiteral("还未初始化");
    case AppMode::interview: {
        const bool resume = !m_interviewResumeDocuments.empty();
        const bool letter = !m_interviewMotivationLetterDocuments.empty();
        if (resume && letter)
            return QStringLiteral("简历与动机信已选择，等待初始化");
        if (resume)
            return QStringLiteral("简历已选择，动机信可选");
        if (letter)
            return QStringLiteral("动机信已选择，仍需上传简历");
        return QStringLiteral("还未初始化");
    }
    case AppMode::lecture:
        return QStringLiteral("听课模式不需要初始化");
    case AppMode::drama:
        return QStringLiteral("追剧模式不需要初始化");
    }
    return {};
}

// --- Permissions ---

void AppViewModel::applyPermissionAudit(const PermissionAudit& audit, AudioInputSource source)
{
    // The audit is published first, then the texts drawn from it. The restart request concerns
    // system audio only: with another source it is neither cleared nor shown, and the ordinary
    // summary appears.
    setPermissionAudit(audit);
    const bool systemAudio = source == AudioInputSource::systemAudio;
    // Once screen capture is granted the restart is no longer needed. Until then a pending request
    // replaces the summary, as a permission just switched on may not be seen by the running app.
    if (systemAudio && audit.screenCaptureGranted)
        setRequiresAppRestartForPermissions(false);
    if (systemAudio && m_requiresAppRestartForPermissions && !audit.screenCaptureGranted)
        setPermissionStatusText(QStringLiteral("如果你刚刚开启了系统内录，请重新打开 Quillorbit 后再继续"));
    else
        setPermissionStatusText(audit.summary(source));
    setLocalASRStatusText(audit.speechCapabilityMessage);
}

void AppViewModel::presentPermissionSheet(PermissionSheetContext context)
{
    // The context is set before the sheet is shown, so that it does not open with the reason left
    // from an earlier time.
    setPermissionSheetContext(context);
    setShowsPermissionSheet(true);
}

void AppViewModel::dismissPermissionSheet()
{
    // Back to the default context, so a reason given for one presentation does not linger into the
    // next.
    setPermissionSheetContext(PermissionSheetContext::currentMode);
    setShowsPermissionSheet(false);
}

// --- Language-pack preparation ---

void AppViewModel::prepareTranslationAssetsIfNeeded(bool autoTriggered)
{
    // One preparation at a time. The flag stays set from the request, through the short delay,
    // until the job completes or fails.
    if (m_isPreparingTranslationAssets)
        return;
    LaunchMemory& launch = m_state.launch;
    // A repeated manual attempt shows the hint and opens the settings, but does not return: the
    // install is started again as well.
    if (!autoTriggered && launch.didAttemptTranslationPreparationThisLaunch) {
        // The install can simply run again here; the hint names the package
        // for when the system asks nothing this time.
        const TranslationPair pair = currentTranslationPair();
        const QString languages = pair.source.displayName() + QStringLiteral(" 和 ") + pair.target.displayName()
                                  + QStringLiteral(" 语言包");
        const QStringList packages = currentTranslationPackages();
        setErrorText(packages.isEmpty()
                         ? QStringLiteral("如果系统没有再次弹出下载窗，请手动安装 ") + languages + QStringLiteral("。")
                         : QStringLiteral("如果系统没有再次弹出下载窗，请手动安装软件包 ")
                               + packages.join(QStringLiteral("、")) + QStringLiteral("（") + languages
                               + QStringLiteral("）。"));
        openTranslationLanguageSettings();
    }
    // The automatic attempt is made once until resetTranslationPreparationPromptState clears the
    // flag; manual attempts are not limited by it.
    if (autoTriggered && launch.didAutoTriggerTranslationPreparationThisLaunch)
        return;

    // An automatic attempt counts here too, so the first manual attempt after it already gets the
    // hint.
    launch.didAttemptTranslationPreparationThisLaunch = true;
    if (autoTriggered)
        launch.didAutoTriggerTranslationPreparationThisLaunch = true;
    // Set before the delay so that a second call within the 80 milliseconds is refused. The old
    // token is cleared at the same time, so a late report from an earlier job matches nothing.
    setIsPreparingTranslationAssets(true);
    setTranslationPreparationToken(std::nullopt);
    m_translationPreparationDelay.cancel();
    m_translationPreparationDelay = scheduler().after(std::chrono::milliseconds(80), this, [this] {
        // The flag may have been lowered during the delay; then no job is started.
        if (!m_isPreparingTranslationAssets)
            return;
        // Each job gets a token of its own, which completion, failure and timeout must present.
        // The watchdog is armed with the same one, so its timeout can end only this job.
        const QUuid token = QUuid::createUuid();
        setTranslationPreparationToken(token);
        armTranslationPreparationWatchdog(token);
    });
}

// A driver that never reports would leave the preparing flag set for the
// whole launch; after a generous wait the job counts as failed.
void AppViewModel::armTranslationPreparationWatchdog(const QUuid& token)
{
    m_translationPreparationWatchdog.cancel();
    m_translationPreparationWatchdog = scheduler().after(translationPreparationTimeout, this, [this, token] {
        debugLog(QStringLiteral("translation"), QStringLiteral("language-pack preparation timed out token=")
                                                    + token.toString(QUuid::WithoutBraces));
        // Takes the ordinary failure path, including its token check, so a timeout that fires
        // after the job has ended changes nothing.
        failTranslationPreparation(token, QStringLiteral("语言包准备超时，请稍后重试"));
    });
}

void AppViewModel::completeTranslationPreparation(const QUuid& token)
{
    // A report counts only for the job in progress. After completion, failure or a new start the
    // token differs or is gone, and a late or repeated report is ignored.
    if (m_translationPreparationToken != token)
        return;
    m_translationPreparationWatchdog.cancel();
    setTranslationPreparationToken(std::nullopt);
    setIsPreparingTranslationAssets(false);
    // Also removes a hint or failure left by an earlier attempt. Availability is then checked
    // again rather than assumed, since a finished job does not by itself prove the pack is usable.
    setErrorText(std::nullopt);
    refreshTranslationAvailability();
}

// Ends the job as completeTranslationPreparation does, except that the reason stays in the error
// line. Availability is checked here too, as the pack may have been installed in another way.
void AppViewModel::failTranslationPreparation(const QUuid& token, const QString& errorDescription)
{
    if (m_translationPreparationToken != token)
        return;
    m_translationPreparationWatchdog.cancel();
    setTranslationPreparationToken(std::nullopt);
    setIsPreparingTranslationAssets(false);
    setErrorText(errorDescription);
    refreshTranslationAvailability();
}
