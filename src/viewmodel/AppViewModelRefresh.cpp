// Re-derived state: preparation restore, permission audit, translation
// availability and the drama detection status line. Called at start and
// whenever their inputs change.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/SettledAvailability.h"
#include "viewmodel/SpeechRecognition.h"
#include "viewmodel/TranslationAvailability.h"

#include <QPointer>

void AppViewModel::restorePreparationStateFromPreparedSessions()
{
    const std::optional<PreparedSession> pre = activePreparedSession(AppMode::pre);
    const std::optional<PreparedSession> interview = activePreparedSession(AppMode::interview);

    setPrePreparationState(pre ? PreparationStageState::reusable : PreparationStageState::idle);
    setInterviewPreparationState(interview ? PreparationStageState::reusable : PreparationStageState::idle);
    setPrePreparationStatusText(pre ? reusablePreparationStatusText(*pre) : pendingPreparationStatusText(AppMode::pre));
    setInterviewPreparationStatusText(interview ? reusablePreparationStatusText(*interview)
                                                : pendingPreparationStatusText(AppMode::interview));
    setPreRuntimeState(pre ? SessionRuntimeState::idle : documentsSelectedState(AppMode::pre));
    setInterviewRuntimeState(interview ? SessionRuntimeState::idle : documentsSelectedState(AppMode::interview));
}

void AppViewModel::refreshPermissionAudit(bool showSheetIfNeeded, PermissionSheetContext context)
{
    // Audits may finish in any order; only the one started last is applied.
    const quint64 generation = m_permissionAuditGeneration.next();
    // Kept until the newest audit applies: an audit that a later one
    // overtakes hands its sheet request on instead of dropping it.
    if (showSheetIfNeeded)
        m_state.localActions.pendingPermissionSheet = context;
    scheduler().later(this, [this, generation] { runPermissionAudit(generation); });
}

QCoro::Task<> AppViewModel::runPermissionAudit(quint64 generation)
{
    QPointer<AppViewModel> self(this);
    const AudioInputSource source = currentAudioInputSource();
    const QString localeIdentifier = currentSpeechLocaleIdentifier();

    PermissionAudit audit;
    try {
        audit = co_await m_services.speechRecognizer->currentPermissionAudit(localeIdentifier);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("permission"), QStringLiteral("audit failed error=") + QString::fromUtf8(error.what()));
        // Access could not be confirmed: a sheet asked for is shown rather
        // than lost, and the user can check again from it.
        if (self && m_permissionAuditGeneration.isCurrent(generation))
            if (const auto sheet = std::exchange(m_state.localActions.pendingPermissionSheet, std::nullopt))
                presentPermissionSheet(*sheet);
        co_return;
    }
    if (!self)
        co_return;
    if (!m_permissionAuditGeneration.isCurrent(generation)) {
        debugLog(QStringLiteral("permission"), QStringLiteral("superseded audit dropped locale=") + localeIdentifier);
        co_return;
    }

    applyPermissionAudit(audit, source);
    const std::optional<PermissionSheetContext> sheet =
        std::exchange(m_state.localActions.pendingPermissionSheet, std::nullopt);
    if (!sheet)
        co_return;
    const PermissionSheetContext context = *sheet;
    if (context == PermissionSheetContext::postLogin) {
        if (!audit.hasAllSystemPermissions())
            presentPermissionSheet(PermissionSheetContext::postLogin);
        co_return;
    }
    if (!audit.hasRequiredAccess(source)) {
        if (awaitsMachineLanguages(audit, source)) {
            // The audit after the machine's catalog decides, for the pair it keeps.
            m_state.localActions.pendingPermissionSheet = context;
            debugLog(QStringLiteral("permission"), QStringLiteral("sheet held until the languages are known locale=")
                                                       + localeIdentifier);
            co_return;
        }
        // The sheet's error line is about what is missing now, not an error
        // met earlier (a refused swap, say).
        setErrorText(audit.summary(source));
        presentPermissionSheet(PermissionSheetContext::currentMode);
    }
    if (m_translationAvailabilityStatus == LocalTranslationAvailabilityStatus::needsDownload) {
        presentPermissionSheet(PermissionSheetContext::currentMode);
        prepareTranslationAssetsIfNeeded(true);
    }
    dismissResolvedPermissionSheet();
}

bool AppViewModel::awaitsMachineLanguages(const PermissionAudit& audit, AudioInputSource source) const
{
    // Only the speech of the pair's source is missing, and the pair is not
    // settled yet: the machine's catalog may still replace that source.
    return !hasLoadedLanguageCatalog() && !audit.onDeviceAvailable && audit.missingKinds(source).empty();
}

void AppViewModel::refreshTranslationAvailability(bool showSheetIfUnavailable, bool autoPrepareIfNeeded)
{
    const TranslationPair pair = currentTranslationPair();
    if (pair.source.translationIdentifier() == pair.target.translationIdentifier()) {
        setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::unsupported);
        if (showSheetIfUnavailable) {
            presentPermissionSheet(PermissionSheetContext::currentMode);
            setAvailabilityErrorText(QStringLiteral("源语言和目标语言不能相同，请重新选择"));
        }
        return;
    }
    // Until the machine's catalog has answered, the built-in list cannot tell
    // what is translatable here: the engine is asked instead.
    if (hasLoadedLanguageCatalog() && !m_supportedLanguageCatalog->supportsTranslation(pair.source, pair.target)) {
        setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::unsupported);
        if (showSheetIfUnavailable) {
            presentPermissionSheet(PermissionSheetContext::currentMode);
            setAvailabilityErrorText(unsupportedTranslationPairText());
        }
        return;
    }
    setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::checking);
    scheduler().later(this, [this, pair, showSheetIfUnavailable, autoPrepareIfNeeded] {
        runTranslationAvailabilityCheck(pair, showSheetIfUnavailable, autoPrepareIfNeeded);
    });
}

QCoro::Task<> AppViewModel::runTranslationAvailabilityCheck(TranslationPair pair, bool showSheetIfUnavailable,
                                                            bool autoPrepareIfNeeded)
{
    QPointer<AppViewModel> self(this);
    LocalTranslationAvailabilityStatus status = LocalTranslationAvailabilityStatus::unsupported;
    try {
        status = co_await m_services.translationAvailabilityChecker->currentStatus(pair.source, pair.target);
    } catch (const std::exception& error) {
        // A status the system cannot name counts as unsupported.
        debugLog(QStringLiteral("translation"), QStringLiteral("availability check failed error=") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // A result for a pair that is no longer current is dropped.
    if (!(currentTranslationPair() == pair))
        co_return;

    status = settledAvailability(status, hasLoadedLanguageCatalog());
    publishTranslationAvailability(status);
    // A check that would open the sheet for this pair also closes it when the
    // pair needs nothing ("刷新状态" asks without the sheet and keeps it).
    if (showSheetIfUnavailable && status == LocalTranslationAvailabilityStatus::installed)
        dismissResolvedPermissionSheet();
    // Still checking: the engine's announcement, or the catalog's arrival,
    // checks again once it knows.
    if (status == LocalTranslationAvailabilityStatus::installed || status == LocalTranslationAvailabilityStatus::checking)
        co_return;
    if (!showSheetIfUnavailable)
        co_return;
    presentPermissionSheet(PermissionSheetContext::currentMode);
    if (status == LocalTranslationAvailabilityStatus::needsDownload) {
        setAvailabilityErrorText(QStringLiteral("请先下载 ") + pair.source.displayName() + QStringLiteral(" 和 ")
                                 + pair.target.displayName() + QStringLiteral(" 语言包，再开始本地翻译"));
        if (autoPrepareIfNeeded)
            prepareTranslationAssetsIfNeeded(true);
    } else if (status == LocalTranslationAvailabilityStatus::unsupported) {
        setAvailabilityErrorText(unsupportedTranslationPairText());
    }
}

void AppViewModel::publishTranslationAvailability(LocalTranslationAvailabilityStatus status)
{
    setTranslationAvailabilityStatus(status);
    if (status != LocalTranslationAvailabilityStatus::installed)
        return;
    // An installed pair re-arms the once-per-launch language-pack preparation.
    resetTranslationPreparationPromptState();
    // What was said about the packs of a pair, or what the last check said
    // of one, has been mended since (the pack came, or the pair changed).
    const std::optional<QString> checked = std::exchange(m_state.localActions.availabilityErrorText, std::nullopt);
    if (m_errorText && (m_errorText == checked || m_errorText->contains(QStringLiteral("语言包"))))
        setErrorText(std::nullopt);
}

void AppViewModel::setAvailabilityErrorText(const QString& text)
{
    m_state.localActions.availabilityErrorText = text;
    setErrorText(text);
}

void AppViewModel::syncDramaAutoDetectionPresentationState()
{
    QString text;
    if (m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::manual) {
        text = QStringLiteral("手动选择");
    } else {
        switch (m_state.drama.phase) {
        case DramaAutoDetectionPhase::idle:
            text = QStringLiteral("启动后自动识别");
            break;
        case DramaAutoDetectionPhase::waitingForSpeech:
            text = QStringLiteral("等待对白");
            break;
        case DramaAutoDetectionPhase::analyzing:
            text = QStringLiteral("自动识别中");
            break;
        case DramaAutoDetectionPhase::locked:
            text = m_dramaAutoDetectedSourceLanguage
                       ? QStringLiteral("已识别为") + m_dramaAutoDetectedSourceLanguage->displayName()
                       : QStringLiteral("自动识别已锁定");
            break;
        }
    }
    setDramaAutoDetectionStatusText(text);
}
