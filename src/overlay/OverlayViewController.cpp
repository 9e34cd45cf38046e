/*
 * Gives an overlay view its session, language and picker state by forwarding to the view model,
 * with plain defaults while none is set. setViewModel() moves the connections to a new view model
 * and then announces the values again, since all of them may differ. The running time is cached
 * instead: refreshSessionDuration() compares, notifies and lets scheduleTick() book the next
 * one-second tick, which calls it again. The open picker lives here too, as one enum value that
 * does not depend on the view model.
 */
#include "overlay/OverlayViewController.h"

OverlayViewController::OverlayViewController(QObject* parent) : QObject(parent) {}

OverlayViewController::~OverlayViewController() = default;

void OverlayViewController::setViewModel(AppViewModel* viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // A replaced view model may live on, and its signals would still reach this controller. The
    // list also holds what attach() added, so a subclass needs no clean-up of its own.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // This tick was booked through the old view model's scheduler, and scheduleTick() leaves a
    // pending tick alone, so it has to go before the new one can be booked.
    m_tick.cancel();
    m_viewModel = viewModel;
    if (viewModel) {
        // The re-read is what starts the ticking again after a session begins, because
        // scheduleTick() stops it while none runs. A pin change cannot move the time, so it only
        // emits.
        const auto session = [this] {
            Q_EMIT sessionChanged();
            refreshSessionDuration();
        };
        m_connections << connect(viewModel, &AppViewModel::sessionPresentationChanged, this, session)
                      << connect(viewModel, &AppViewModel::isOverlayPinnedChanged, this, &OverlayViewController::sessionChanged)
                      << connect(viewModel, &AppViewModel::languageSelectionChanged, this,
                                 &OverlayViewController::languagesChanged);
        // Called once m_viewModel is set, so whatever an override emits is already answered from
        // the new view model.
        attach(*viewModel);
    }
    refreshSessionDuration();
    Q_EMIT viewModelChanged();
    Q_EMIT sessionChanged();
    Q_EMIT languagesChanged();
}

Scheduler* OverlayViewController::scheduler() const
{
    return m_viewModel ? &m_viewModel->scheduler() : nullptr;
}

bool OverlayViewController::isSessionPaused() const
{
    return m_viewModel && m_viewModel->isSessionPaused();
}

bool OverlayViewController::isOverlayPinned() const
{
    return m_viewModel && m_viewModel->isOverlayPinned();
}

QString OverlayViewController::primaryActionTitle() const
{
    return m_viewModel ? m_viewModel->currentSessionPrimaryActionTitle() : QString();
}

QColor OverlayViewController::primaryActionFillColor() const
{
    return m_viewModel ? m_viewModel->currentSessionPrimaryActionFillQColor() : QColor();
}

QColor OverlayViewController::primaryActionForegroundColor() const
{
    return m_viewModel ? m_viewModel->currentSessionPrimaryActionForegroundQColor() : QColor();
}

QString OverlayViewController::sessionNotice() const
{
    return m_viewModel ? m_viewModel->sessionNoticeText() : QString();
}

AudioInputSource OverlayViewController::audioInputSource() const
{
    return m_viewModel ? m_viewModel->currentAudioInputSource() : AudioInputSource::microphone;
}

SupportedTranslationLanguage OverlayViewController::sourceLanguage() const
{
    return m_viewModel ? m_viewModel->currentSourceLanguage() : SupportedTranslationLanguage();
}

SupportedTranslationLanguage OverlayViewController::targetLanguage() const
{
    return m_viewModel ? m_viewModel->currentTargetLanguage() : SupportedTranslationLanguage();
}

QList<SupportedTranslationLanguage> OverlayViewController::sourceLanguageOptions() const
{
    return m_viewModel ? m_viewModel->availableSourceLanguageOptionsForQml() : QList<SupportedTranslationLanguage>();
}

QList<SupportedTranslationLanguage> OverlayViewController::targetLanguageOptions() const
{
    return m_viewModel ? m_viewModel->availableTargetLanguageOptionsForQml() : QList<SupportedTranslationLanguage>();
}

// With sourceLanguage open, toggling targetLanguage switches straight to it with one
// openPickerChanged; toggling targetLanguage again gives none.
void OverlayViewController::togglePicker(OverlayPicker picker)
{
    setOpenPicker(m_openPicker == picker ? OverlayPicker::none : picker);
}

// A list can close only itself: a late dismissal from sourceLanguage leaves a targetLanguage list
// opened since then alone.
void OverlayViewController::dismissPicker(OverlayPicker picker)
{
    if (m_openPicker == picker)
        setOpenPicker(OverlayPicker::none);
}

void OverlayViewController::setOpenPicker(OverlayPicker picker)
{
    if (picker == m_openPicker)
        return;
    m_openPicker = picker;
    Q_EMIT openPickerChanged();
}

void OverlayViewController::toggleSessionPause()
{
    if (m_viewModel)
        m_viewModel->toggleSessionPause();
}

void OverlayViewController::requestStopSession()
{
    if (m_viewModel)
        m_viewModel->requestStopSession();
}

void OverlayViewController::toggleOverlayPinned()
{
    if (m_viewModel)
        m_viewModel->toggleOverlayPinned();
}

void OverlayViewController::refreshSessionDuration()
{
    const QString text = m_viewModel ? m_viewModel->currentSessionDurationText() : QString();
    if (text != m_sessionDurationText) {
        m_sessionDurationText = text;
        Q_EMIT sessionDurationTextChanged();
    }
    // Runs even when the text is unchanged, otherwise the chain of ticks would end there.
    scheduleTick();
}

void OverlayViewController::scheduleTick()
{
    // The time moves only while a session runs; its state changes re-read it.
    if (!m_viewModel || !m_viewModel->isSessionRunning()) {
        m_tick.cancel();
        return;
    }
    // Session changes also lead here between ticks; keeping the pending one avoids a second chain
    // and does not push the next re-read back.
    if (m_tick.isPending())
        return;
    m_tick = m_viewModel->scheduler().after(std::chrono::seconds(1), this, [this] { refreshSessionDuration(); });
}
