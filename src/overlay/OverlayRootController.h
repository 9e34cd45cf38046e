#pragma once

#include "models/AppMode.h"
#include "viewmodel/AppViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The overlay's root view: which mode's view it shows, and the session's
// alerts over the panel (the end-of-session question, the audio-input
// alert). The root view makes it with `viewModel: AppViewModel`.
class OverlayRootController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(Modes::AppMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool showsHistorySaveConfirmation READ showsHistorySaveConfirmation NOTIFY alertsChanged)
    // An empty message is still a message.
    Q_PROPERTY(bool showsOverlayAlert READ showsOverlayAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString overlayAlertMessage READ overlayAlertMessage NOTIFY alertsChanged)
    // What the end could not recognise, said in the end dialog; empty: nothing.
    Q_PROPERTY(QString sessionEndNote READ sessionEndNote NOTIFY alertsChanged)

public:
    explicit OverlayRootController(QObject* parent = nullptr);
    ~OverlayRootController() override;

    AppViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel* viewModel);

    AppMode mode() const;
    bool showsHistorySaveConfirmation() const;
    bool showsOverlayAlert() const;
    QString overlayAlertMessage() const;
    QString sessionEndNote() const;

    // The audio-input alert's "知道了".
    Q_INVOKABLE void dismissOverlayAlert();

Q_SIGNALS:
    void viewModelChanged();
    void modeChanged();
    void alertsChanged();

private:
    QPointer<AppViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
    AppMode m_mode = AppMode::lecture;
};
