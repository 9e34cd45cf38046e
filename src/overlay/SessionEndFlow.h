#pragma once

#include "core/Scheduler.h"
#include "design/AlertRoles.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppViewModel;

// The answers of the overlay's end-of-session dialog. The dialog closes at
// once; ending runs on a later turn, so a folder chooser opened to save the
// history never runs inside the closing dialog's handler. A history file that
// cannot be saved leaves the session running: its failure text is then kept
// here for the overlay to show (the main window, where the view model reports
// it, is minimised). Owned by the overlay controller; main thread only.
class SessionEndFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The overlay panel provides it.")
    // Whether a failure shows, and its text (empty: none).
    Q_PROPERTY(bool showsSaveFailure READ showsSaveFailure NOTIFY saveFailureChanged)
    Q_PROPERTY(QString saveFailure READ saveFailureForView NOTIFY saveFailureChanged)
    // What the user can do about it (the view model's status line then).
    Q_PROPERTY(QString saveFailureAdvice READ saveFailureAdvice NOTIFY saveFailureChanged)

public:
    SessionEndFlow(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent = nullptr);

    // The dialog's answer by its button's role: default saves the history
    // and ends, destructive ends without saving, anything else (cancel,
    // Escape, the window manager's close) only closes the dialog.
    Q_INVOKABLE void answer(Alerts::ButtonRole role);
    Q_INVOKABLE void dismissSaveFailure();
    // The failure read: capture stays stopped and the end is asked again,
    // where another folder is chosen or the session ends without the file.
    Q_INVOKABLE void acknowledgeSaveFailure();

    const std::optional<QString>& saveFailure() const { return m_saveFailure; }
    bool showsSaveFailure() const { return m_saveFailure.has_value(); }
    QString saveFailureForView() const { return m_saveFailure.value_or(QString()); }
    QString saveFailureAdvice() const { return m_saveFailureAdvice; }

Q_SIGNALS:
    void saveFailureChanged();

private:
    void end(bool saveHistory);

    AppViewModel& m_viewModel;
    Scheduler& m_scheduler;
    TimerHandle m_pending;
    std::optional<QString> m_saveFailure;
    QString m_saveFailureAdvice;
};
