#pragma once

#include "models/AppMode.h"
#include "viewmodel/OverlayControl.h"

#include <QObject>
#include <QPointer>

class OverlayPanelHost;
class QQuickWindow;
class Scheduler;
class SessionEndFlow;

// The floating overlay panel: a frameless, translucent tool window built on
// the first show and afterwards only shown and hidden. Each show lays it out
// for the current mode on the chosen screen, maps it without taking the focus
// from the user's application, on every desktop, outside the taskbar and
// pager, kept above while pinned. The view model drives it; the application
// shell registers the host that builds the panel. It hands the panel's root
// view the end-of-session flow. Main thread only.
class FloatingOverlayController final : public QObject, public OverlayControl {
    Q_OBJECT

public:
    // `scheduler` runs the end-of-session dialog's later turns.
    explicit FloatingOverlayController(Scheduler& scheduler, QObject* parent = nullptr);
    ~FloatingOverlayController() override;

    // The panel is built through `host` at the first show; none drops the
    // panel (the host's engine is going away) and shows nothing until the next.
    void setHost(OverlayPanelHost* host);

    void updateAppearance(double opacity) override;
    void setPinned(bool pinned) override;
    void show() override;
    void hide() override;

    // The panel once built.
    QQuickWindow* panel() const;

private:
    void applyLayout(AppMode mode);

    Scheduler& m_scheduler;
    OverlayPanelHost* m_host = nullptr;
    QPointer<QQuickWindow> m_panel;
    QPointer<SessionEndFlow> m_sessionEnd;
};
