/*
 * Follows one view model at a time and tells QML which mode's view to show and what the alerts
 * say. The mode is a stored copy, compared at each preferences change, while alert values are read
 * from the view model when asked for.
 */
#include "overlay/OverlayRootController.h"

OverlayRootController::OverlayRootController(QObject* parent) : QObject(parent) {}

OverlayRootController::~OverlayRootController() = default;

void OverlayRootController::setViewModel(AppViewModel* viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // Dropped by handle before the pointer moves on; otherwise the previous view model would keep
    // triggering signals here.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        // The mode's view is built afresh only when the mode really changes.
        m_connections << connect(viewModel, &AppViewModel::preferencesChanged, this, [this] {
            if (m_viewModel && m_viewModel->preferences().mode != m_mode) {
                // Stored before the signal, because its receivers read mode() back.
                m_mode = m_viewModel->preferences().mode;
                Q_EMIT modeChanged();
            }
        });
        m_connections << connect(viewModel, &AppViewModel::showsHistorySaveConfirmationChanged, this,
                                 &OverlayRootController::alertsChanged)
                      << connect(viewModel, &AppViewModel::overlayAlertMessageChanged, this,
                                 &OverlayRootController::alertsChanged);
        // Set ahead of the signals below for the same reason. With a null view model the last mode
        // stays.
        m_mode = viewModel->preferences().mode;
    }
    Q_EMIT viewModelChanged();
    Q_EMIT modeChanged();
    Q_EMIT alertsChanged();
}

AppMode OverlayRootController::mode() const
{
    return m_mode;
}

bool OverlayRootController::showsHistorySaveConfirmation() const
{
    return m_viewModel && m_viewModel->showsHistorySaveConfirmation();
}

bool OverlayRootController::showsOverlayAlert() const
{
    return m_viewModel && m_viewModel->showsOverlayAlert();
}

QString OverlayRootController::overlayAlertMessage() const
{
    return m_viewModel ? m_viewModel->overlayAlertMessageForView() : QString();
}

void OverlayRootController::dismissOverlayAlert()
{
    if (m_viewModel)
        m_viewModel->dismissOverlayAlert();
}

QString OverlayRootController::sessionEndNote() const
{
    // Read again by QML only when alertsChanged is sent.
    return m_viewModel ? m_viewModel->sessionEndNote() : QString();
}
