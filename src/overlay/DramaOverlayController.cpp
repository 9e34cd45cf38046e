/*
 * Passes the subtitle bar's reads and choices on to the view model and keeps no subtitle state of
 * its own. Without a view model the getters return plain fallbacks and the actions do nothing.
 * Once `attach` has run, the view model's changes come back as bare signals, on which views read
 * the getters again.
 */
#include "overlay/DramaOverlayController.h"

DramaOverlayController::DramaOverlayController(QObject* parent) : OverlayViewController(parent) {}

void DramaOverlayController::attach(AppViewModel& viewModel)
{
    // `preferencesChanged` is relayed unfiltered, so scale and colour are read again even when
    // another preference changed.
    m_connections << connect(&viewModel, &AppViewModel::displayItemsChanged, this,
                             &DramaOverlayController::subtitlesChanged)
                  << connect(&viewModel, &AppViewModel::preferencesChanged, this, &DramaOverlayController::looksChanged);
    // The connections report later changes only; without these two, views could keep values read
    // before this view model came.
    Q_EMIT subtitlesChanged();
    Q_EMIT looksChanged();
}

bool DramaOverlayController::hasSubtitleItem() const
{
    return m_viewModel && m_viewModel->hasCurrentTeacherItem();
}

TeacherPanelItem DramaOverlayController::subtitleItem() const
{
    return m_viewModel ? m_viewModel->currentTeacherItemForView() : TeacherPanelItem();
}

// Row changes travel through the model's own signals, so this pointer is announced only with the
// view model.
QAbstractItemModel* DramaOverlayController::subtitleHistory() const
{
    return m_viewModel ? m_viewModel->teacherItemsModel() : nullptr;
}

double DramaOverlayController::subtitleScale() const
{
    return m_viewModel ? m_viewModel->currentDramaSubtitleScale() : 1;
}

QColor DramaOverlayController::subtitleColor() const
{
    return m_viewModel ? m_viewModel->currentDramaSubtitleQColor() : QColor(Qt::white);
}

DramaSubtitleColorStyle DramaOverlayController::subtitleColorStyle() const
{
    return m_viewModel ? m_viewModel->currentDramaSubtitleColorStyle() : DramaSubtitleColorStyle();
}

DramaSourceLanguageMode DramaOverlayController::sourceLanguageMode() const
{
    return m_viewModel ? m_viewModel->preferences().dramaSourceLanguageMode : DramaSourceLanguageMode::automatic;
}

QString DramaOverlayController::sourceLanguageText() const
{
    return m_viewModel ? m_viewModel->dramaSourceLanguageControlValueText() : QString();
}

void DramaOverlayController::cycleSubtitleColor()
{
    if (m_viewModel)
        m_viewModel->cycleDramaSubtitleColor();
}

void DramaOverlayController::changeSubtitleScale(int steps)
{
    if (!m_viewModel)
        return;
    // Ends at 0 for a positive count, so the second loop runs only for a negative one: 3 gives
    // three increases, -2 two decreases, 0 neither.
    for (; steps > 0; --steps)
        m_viewModel->increaseDramaSubtitleScale();
    for (; steps < 0; ++steps)
        m_viewModel->decreaseDramaSubtitleScale();
}

void DramaOverlayController::chooseAutomaticSourceLanguage()
{
    if (m_viewModel)
        m_viewModel->enableDramaAutomaticSourceLanguage();
}

void DramaOverlayController::chooseSourceLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectDramaSourceLanguage(language);
}

void DramaOverlayController::chooseTargetLanguage(const SupportedTranslationLanguage& language)
{
    if (m_viewModel)
        m_viewModel->selectDramaTargetLanguage(language);
}
