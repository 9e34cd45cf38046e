/*
 * Adds to the shared overlay controller what the question-and-answer view needs, again by
 * forwarding to the view model with defaults while there is none. Scale, hover reveal and audio
 * source exist once per mode, and isDefence() picks the set from the mode the view was given.
 * attach() turns the view model's signals into looksChanged and itemsChanged, on which the view
 * reads the values again. The history panel's state and the last swap refusal are kept here; the
 * refusal is stored with the language pair it belongs to.
 */
#include "overlay/QuestionAnswerOverlayController.h"

QuestionAnswerOverlayController::QuestionAnswerOverlayController(QObject* parent) : OverlayViewController(parent)
{
    // Whether a refusal shows depends on the current pair, so each language change must make the
    // view ask again.
    connect(this, &OverlayViewController::languagesChanged, this, &QuestionAnswerOverlayController::swapRefusalChanged);
}

// Adding to the base's list lets setViewModel() drop these connections along with its own when the
// view model is replaced.
void QuestionAnswerOverlayController::attach(AppViewModel& viewModel)
{
    m_connections << connect(&viewModel, &AppViewModel::preferencesChanged, this,
                             &QuestionAnswerOverlayController::looksChanged)
                  << connect(&viewModel, &AppViewModel::displayItemsChanged, this,
                             &QuestionAnswerOverlayController::itemsChanged)
                  << connect(&viewModel, &AppViewModel::answerFailureTextChanged, this,
                             &QuestionAnswerOverlayController::itemsChanged);
    // The new view model may already hold preferences and items whose signals came before these
    // connections, so both groups are announced once by hand.
    Q_EMIT looksChanged();
    Q_EMIT itemsChanged();
}

void QuestionAnswerOverlayController::setMode(AppMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    // Text scale and hover reveal are chosen by m_mode, so they can change with it although no
    // preference did.
    Q_EMIT looksChanged();
}

// Comes from the preferences, with m_mode only as the fallback. The two can differ, and the
// per-mode operations follow m_mode, not this value.
AppMode QuestionAnswerOverlayController::currentMode() const
{
    return m_viewModel ? m_viewModel->preferences().mode : m_mode;
}

// AppMode::pre reads the Pre scale, and any other mode reads the Interview one; without a view
// model the scale is 1.
double QuestionAnswerOverlayController::textScale() const
{
    if (!m_viewModel)
        return 1;
    return isDefence() ? m_viewModel->currentPreOverlayTextScale() : m_viewModel->currentInterviewOverlayTextScale();
}

bool QuestionAnswerOverlayController::revealsContentOnlyOnHover() const
{
    if (!m_viewModel)
        return false;
    return isDefence() ? m_viewModel->isPreHoverRevealEnabled() : m_viewModel->isInterviewHoverRevealEnabled();
}

AnswerLength QuestionAnswerOverlayController::answerLength() const
{
    return m_viewModel ? m_viewModel->preferences().answerLength : AnswerLength::balanced;
}

bool QuestionAnswerOverlayController::hasQuestionItem() const
{
    return m_viewModel && m_viewModel->hasCurrentTeacherItem();
}

TeacherPanelItem QuestionAnswerOverlayController::questionItem() const
{
    return m_viewModel ? m_viewModel->currentTeacherItemForView() : TeacherPanelItem();
}

bool QuestionAnswerOverlayController::hasAnswerItem() const
{
    return m_viewModel && m_viewModel->hasCurrentAnswerItem();
}

AnswerPanelItem QuestionAnswerOverlayController::answerItem() const
{
    return m_viewModel ? m_viewModel->currentAnswerItemForView() : AnswerPanelItem();
}

QString QuestionAnswerOverlayController::answerPrimaryLanguageLabel() const
{
    return m_viewModel ? m_viewModel->currentAnswerPrimaryLanguageLabel() : QString();
}

QString QuestionAnswerOverlayController::answerFailureText() const
{
    return m_viewModel ? m_viewModel->answerFailureTextForView() : QString();
}

QAbstractItemModel* QuestionAnswerOverlayController::historyItemsModel() const
{
    return m_viewModel ? m_viewModel->historyItemsModel() : nullptr;
}

// Nothing is emitted here: the view reads the scale again when the view model sends
// preferencesChanged.
void QuestionAnswerOverlayController::decreaseTextScale()
{
    if (!m_viewModel)
        return;
    if (isDefence())
        m_viewModel->decreasePreOverlayTextScale();
    else
        m_viewModel->decreaseInterviewOverlayTextScale();
}

void QuestionAnswerOverlayController::increaseTextScale()
{
    if (!m_viewModel)
        return;
    if (isDefence())
        m_viewModel->increasePreOverlayTextScale();
    else
        m_viewModel->increaseInterviewOverlayTextScale();
}

void QuestionAnswerOverlayController::toggleHoverReveal()
{
    if (!m_viewModel)
        return;
    if (isDefence())
        m_viewModel->togglePreHoverReveal();
    else
        m_viewModel->toggleInterviewHoverReveal();
}

void QuestionAnswerOverlayController::selectAudioInputSource(AudioInputSource source)
{
    if (!m_viewModel)
        return;
    if (isDefence())
        m_viewModel->selectPreAudioInputSource(source);
    else
        m_viewModel->selectInterviewAudioInputSource(source);
}

void QuestionAnswerOverlayController::selectAnswerLength(AnswerLength length)
{
    if (m_viewModel)
        m_viewModel->selectAnswerLength(length);
}

void QuestionAnswerOverlayController::selectSourceLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectCurrentModeSourceLanguage(language);
}

void QuestionAnswerOverlayController::selectTargetLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectCurrentModeTargetLanguage(language);
}

// A key for comparing pairs, in which order counts: ids a and b give "a>b", and the swapped pair
// gives "b>a".
QString QuestionAnswerOverlayController::currentPair() const
{
    return sourceLanguage().id() + QLatin1Char('>') + targetLanguage().id();
}

// Comparing pairs hides a refusal as soon as either language changes, without clearing it. The
// text itself stays until it is dismissed or another swap is tried.
bool QuestionAnswerOverlayController::showsSwapRefusal() const
{
    return !m_swapRefusal.isEmpty() && m_refusedPair == currentPair();
}

void QuestionAnswerOverlayController::swapLanguages()
{
    if (!m_viewModel)
        return;
    // Taken before the call, so that it names the pair the swap was tried on even if the call
    // changes the languages.
    m_refusedPair = currentPair();
    m_swapRefusal = m_viewModel->swapCurrentModeLanguages();
    // Sent after a successful swap too: the empty result has then replaced an earlier refusal,
    // which must leave the view.
    Q_EMIT swapRefusalChanged();
}

void QuestionAnswerOverlayController::dismissSwapRefusal()
{
    if (m_swapRefusal.isEmpty())
        return;
    m_swapRefusal.clear();
    Q_EMIT swapRefusalChanged();
}

void QuestionAnswerOverlayController::toggleHistoryPanel()
{
    m_showsHistoryPanel = !m_showsHistoryPanel;
    Q_EMIT historyChanged();
}

// removeOne() reports whether the id was there, so an id is listed at most once: toggling a in [a,
// b] gives [b], and toggling it again gives [b, a].
void QuestionAnswerOverlayController::toggleHistoryExpansion(const QString& turnId)
{
    if (!m_expandedHistoryTurnIds.removeOne(turnId))
        m_expandedHistoryTurnIds.push_back(turnId);
    Q_EMIT historyChanged();
}
