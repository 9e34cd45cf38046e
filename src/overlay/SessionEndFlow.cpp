#include "overlay/SessionEndFlow.h"

#include "viewmodel/AppViewModel.h"

SessionEndFlow::SessionEndFlow(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_scheduler(scheduler)
{
    // A failure of a session that has ended is no longer news.
    connect(&m_viewModel, &AppViewModel::isSessionRunningChanged, this, [this] {
        if (!m_viewModel.isSessionRunning())
            dismissSaveFailure();
    });
}

void SessionEndFlow::answer(Alerts::ButtonRole role)
{
    m_viewModel.setShowsHistorySaveConfirmation(false);
    if (role != Alerts::ButtonRole::default_ && role != Alerts::ButtonRole::destructive) {
        m_viewModel.resumeCaptureAfterEndDeclined();
        return;
    }
    const bool saveHistory = role == Alerts::ButtonRole::default_;
    dismissSaveFailure();
    m_pending.cancel();
    m_pending = m_scheduler.later(this, [this, saveHistory] { end(saveHistory); });
}

void SessionEndFlow::end(bool saveHistory)
{
    // Ended meanwhile elsewhere: nothing is left to end or to save.
    if (!m_viewModel.isSessionRunning())
        return;
    m_viewModel.finishStopSession(saveHistory);
    // Only a history file that could not be saved leaves the session running.
    if (!m_viewModel.isSessionRunning())
        return;
    m_saveFailure = m_viewModel.errorText().value_or(QString());
    m_saveFailureAdvice = m_viewModel.runtimeStatusText();
    Q_EMIT saveFailureChanged();
}

void SessionEndFlow::acknowledgeSaveFailure()
{
    const bool failed = m_saveFailure.has_value();
    dismissSaveFailure();
    if (failed && m_viewModel.isSessionRunning())
        m_viewModel.setShowsHistorySaveConfirmation(true);
}

void SessionEndFlow::dismissSaveFailure()
{
    if (!m_saveFailure)
        return;
    m_saveFailure.reset();
    m_saveFailureAdvice.clear();
    Q_EMIT saveFailureChanged();
}
