/*
 * Passes the view model's lecture and summary state to QML and hands the view's choices back. Only
 * whether the panel shows is kept here; the other getters read the view model at each call, so two
 * broad signals are enough to refresh the bindings. Without a view model those getters give empty,
 * false, zero or null values.
 */
#include "overlay/LectureOverlayController.h"

LectureOverlayController::LectureOverlayController(QObject* parent) : OverlayViewController(parent) {}

void LectureOverlayController::attach(AppViewModel& viewModel)
{
    m_connections << connect(&viewModel, &AppViewModel::runtimeStatusTextChanged, this,
                             &LectureOverlayController::lectureChanged)
                  << connect(&viewModel, &AppViewModel::preferencesChanged, this,
                             &LectureOverlayController::lectureChanged)
                  << connect(&viewModel, &AppViewModel::sessionPresentationChanged, this,
                             &LectureOverlayController::lectureChanged);
    // The braced list compiles only while all its signals have the same member pointer type; one
    // with other parameters needs a connect of its own.
    for (auto signal : {&AppViewModel::isLectureSummaryGeneratingChanged, &AppViewModel::lectureSummaryResultChanged,
                        &AppViewModel::lectureSummaryStatusTextChanged})
        m_connections << connect(&viewModel, signal, this, &LectureOverlayController::summaryChanged);
    // Connections report later changes only, so both signals are sent once by hand for bindings
    // that were read before this view model was attached.
    Q_EMIT lectureChanged();
    Q_EMIT summaryChanged();
}

QString LectureOverlayController::statusText() const
{
    if (!m_viewModel)
        return {};
    return m_viewModel->sessionStatusLine();
}

bool LectureOverlayController::transparentMode() const
{
    return m_viewModel && m_viewModel->isLectureTransparentModeEnabled();
}

double LectureOverlayController::backgroundOpacity() const
{
    // Transparent mode overrides the preference without changing it: a stored 0.8 reads as 0 while
    // the mode is on and as 0.8 again afterwards.
    if (!m_viewModel || transparentMode())
        return 0;
    return m_viewModel->preferences().lectureOverlayBackgroundOpacity;
}

QAbstractItemModel* LectureOverlayController::itemsModel() const
{
    return m_viewModel ? m_viewModel->lectureItemsModel() : nullptr;
}

bool LectureOverlayController::isSummaryGenerating() const
{
    return m_viewModel && m_viewModel->isLectureSummaryGenerating();
}

bool LectureOverlayController::hasSummaryResult() const
{
    return m_viewModel && m_viewModel->hasLectureSummaryResult();
}

LectureSummaryResult LectureOverlayController::summaryResult() const
{
    return m_viewModel ? m_viewModel->lectureSummaryResultForView() : LectureSummaryResult();
}

QString LectureOverlayController::summaryStatusText() const
{
    return m_viewModel ? m_viewModel->lectureSummaryStatusText() : QString();
}

void LectureOverlayController::generateSummary()
{
    // The panel opens before the request, even without a view model, so progress and status text
    // have somewhere to appear.
    setSummaryPanelShown(true);
    if (m_viewModel)
        m_viewModel->generateLectureSummaryAndTodo();
}

void LectureOverlayController::setSummaryPanelShown(bool shown)
{
    if (shown == m_showsSummaryPanel)
        return;
    m_showsSummaryPanel = shown;
    Q_EMIT summaryChanged();
}

void LectureOverlayController::cycleBackgroundTransparency()
{
    if (m_viewModel)
        m_viewModel->cycleLectureBackgroundTransparency();
}

void LectureOverlayController::selectAudioInputSource(AudioInputSource source)
{
    if (m_viewModel)
        m_viewModel->selectLectureAudioInputSource(source);
}

void LectureOverlayController::selectSourceLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectLectureSourceLanguage(language);
}

void LectureOverlayController::selectTargetLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectLectureTargetLanguage(language);
}
