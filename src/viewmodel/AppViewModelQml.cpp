// The view model as QML sees it: the derived values in the types views
// read, their combined signals, and the outcomes of the controllers' requests.
#include "viewmodel/AppViewModel.h"

#include "core/QmlList.h"
#include "diagnostics/DebugLog.h"

#include <QColor>

// Links signal to signal: each emission of a source re-emits its group's signal at once, without
// merging. A second call would add every connection again and double the notifications, so this
// belongs to setup and runs once per model.
void AppViewModel::connectDerivedValueSignals()
{
    // The policy and the client state are stored as two properties but read by views as one value,
    // so either one announces it.
    connect(this, &AppViewModel::loginTurnstilePolicyChanged, this, &AppViewModel::loginTurnstileChanged);
    connect(this, &AppViewModel::loginTurnstileClientStateChanged, this, &AppViewModel::loginTurnstileChanged);

    // The list's type admits only signals without arguments, so a property whose change signal
    // carried its value could not be listed here as it stands.
    const auto combine = [this](auto combined, std::initializer_list<void (AppViewModel::*)()> sources) {
        for (auto source : sources)
            connect(this, source, this, combined);
    };
    // The audio sources of the two answering modes are plain state: their
    // operations announce them themselves (AppViewModelQmlOperations.cpp).
    combine(&AppViewModel::sessionPresentationChanged,
            {&AppViewModel::preferencesChanged, &AppViewModel::isSessionRunningChanged,
             &AppViewModel::isSessionPausedChanged, &AppViewModel::hasSessionEnteredActivePhaseChanged,
             // Asking or ending: the status line says how recognition ended while it asks.
             &AppViewModel::showsHistorySaveConfirmationChanged});
    combine(&AppViewModel::languageSelectionChanged,
            {&AppViewModel::preferencesChanged, &AppViewModel::supportedSourceLanguagesChanged,
             &AppViewModel::supportedTargetLanguagesChanged, &AppViewModel::dramaAutoDetectedSourceLanguageChanged});
    combine(&AppViewModel::displayItemsChanged,
            {&AppViewModel::preferencesChanged, &AppViewModel::historyChanged,
             &AppViewModel::currentConversationTurnChanged, &AppViewModel::transcriptChanged,
             &AppViewModel::translationChanged, &AppViewModel::shortAnswerChanged,
             &AppViewModel::answerTranslationChanged, &AppViewModel::isAnswerStreamingChanged,
             &AppViewModel::stableTranscriptTextChanged, &AppViewModel::volatileTranscriptTextChanged,
             &AppViewModel::answerSourceQuestionTextChanged, &AppViewModel::isSessionRunningChanged,
             &AppViewModel::isSessionPausedChanged, &AppViewModel::translationAvailabilityStatusChanged});
    // The last source is itself a combined signal, so pausing a session reaches this group through
    // it. A preferences change arrives twice, once directly and once by way of
    // sessionPresentationChanged, so handlers must tolerate repeats.
    combine(&AppViewModel::preparationChanged,
            {&AppViewModel::preferencesChanged, &AppViewModel::isSignedInChanged,
             &AppViewModel::preparedSessionsChanged, &AppViewModel::prePreparationStateChanged,
             &AppViewModel::interviewPreparationStateChanged, &AppViewModel::isPreMaterialProcessingChanged,
             &AppViewModel::isInterviewMaterialProcessingChanged, &AppViewModel::preUploadedDocumentsChanged,
             &AppViewModel::interviewResumeDocumentsChanged, &AppViewModel::interviewMotivationLetterDocumentsChanged,
             &AppViewModel::preProjectDescriptionChanged, &AppViewModel::permissionAuditChanged,
             &AppViewModel::translationAvailabilityStatusChanged, &AppViewModel::sessionPresentationChanged});
    combine(&AppViewModel::historyFolderChanged,
            {&AppViewModel::preferencesChanged, &AppViewModel::recentHistorySessionsChanged});
    combine(&AppViewModel::runtimeLogChanged, {&AppViewModel::objectWillChange});
}

// Reports through the scheduler rather than directly: a request that ends before its start method
// returns would otherwise emit an id the caller has not yet received. The id is checked when the
// deferred call runs, so a request closed in the meantime, as by finishAllQmlRequests, is not
// reported twice.
void AppViewModel::finishQmlRequest(int id, bool succeeded, VerificationChallenge result, QString failureText)
{
    scheduler().later(this, [this, id, succeeded, result = std::move(result), failureText = std::move(failureText)] {
        if (m_qmlRequests.finish(id))
            Q_EMIT requestFinished(id, succeeded, result, failureText);
    });
}

// Ends the open requests as failures with an empty text, the same form a cancellation takes, so
// callers can stop waiting without showing an error. Unlike finishQmlRequest it emits before
// returning.
void AppViewModel::finishAllQmlRequests()
{
    for (int id : m_qmlRequests.takeAll())
        Q_EMIT requestFinished(id, false, VerificationChallenge(), QString());
}

// --- Derived values as QML reads them ---

namespace {
// Passes the components on as fractions, so 1.0 is full intensity. No alpha is given, which makes
// the result opaque.
QColor qmlColor(const SessionButtonColor& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue));
}
} // namespace

QColor AppViewModel::currentSessionPrimaryActionFillQColor() const
{
    return qmlColor(currentSessionPrimaryActionFillColor());
}

QColor AppViewModel::currentSessionPrimaryActionForegroundQColor() const
{
    return qmlColor(currentSessionPrimaryActionForegroundColor());
}

QList<SupportedTranslationLanguage> AppViewModel::availableSourceLanguageOptionsForQml() const
{
    return qmlList(availableSourceLanguageOptions());
}

QList<SupportedTranslationLanguage> AppViewModel::availableTargetLanguageOptionsForQml() const
{
    return qmlList(availableTargetLanguageOptions());
}

// Converted here rather than through qmlColor because this value has its own alpha, which that
// helper would drop.
QColor AppViewModel::currentDramaSubtitleQColor() const
{
    const OverlayColorValue color = currentDramaSubtitleColorValue();
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

// Measured against the monotonic clock at the moment of the call, so the text goes stale as time
// passes and has to be read again to advance.
QString AppViewModel::currentSessionDurationText() const
{
    return formattedSessionDuration(scheduler().monotonicNow());
}
