/*
 * Builds the overlay window through the host on demand, then places, maps and hides it. show() is
 * where it comes together: it creates the panel and its end-of-session flow if there is none,
 * reapplies opacity, pinning and layout from the view model, and maps the window. The other calls
 * act only on a panel that exists. Both objects are held by guarded pointers, which turn null if
 * something else deletes them.
 */
#include "overlay/FloatingOverlayController.h"

#include "design/DesktopCompositing.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayPanelHost.h"
#include "overlay/SessionEndFlow.h"
#include "overlay/X11PanelHints.h"
#include "viewmodel/AppViewModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>

namespace {
// indexOf gives -1 for a screen not in the list, which becomes "no index", as does a null screen.
std::optional<qsizetype> screenIndex(const QList<QScreen*>& screens, QScreen* screen)
{
    const qsizetype index = screen ? screens.indexOf(screen) : -1;
    return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
}

std::optional<qsizetype> screenIndex(const QList<QScreen*>& screens, const QWindow* window)
{
    return window ? screenIndex(screens, window->screen()) : std::nullopt;
}
} // namespace

FloatingOverlayController::FloatingOverlayController(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

FloatingOverlayController::~FloatingOverlayController()
{
    // The panel goes first because it was handed a pointer to the flow.
    delete m_panel.data();
    delete m_sessionEnd.data();
}

QQuickWindow* FloatingOverlayController::panel() const
{
    return m_panel;
}

void FloatingOverlayController::setHost(OverlayPanelHost* host)
{
    if (host == m_host)
        return;
    // A panel belongs to the host that built it, so a change of host drops both; the next show()
    // builds anew through the new one.
    delete m_panel.data();
    delete m_sessionEnd.data();
    m_host = host;
}

// Without a panel the value is dropped, which loses nothing: show() reads the opacity from the
// view model again.
void FloatingOverlayController::updateAppearance(double opacity)
{
    if (m_panel)
        m_panel->setOpacity(opacity);
}

void FloatingOverlayController::setPinned(bool pinned)
{
    if (m_panel)
        X11PanelHints::setKeptAbove(*m_panel, pinned, m_panel->isVisible());
}

void FloatingOverlayController::show()
{
    if (!m_host)
        return;
    if (!m_panel) {
        // A flow can be left over from a failed build or from a panel deleted elsewhere.
        delete m_sessionEnd.data();
        m_sessionEnd = new SessionEndFlow(m_host->viewModel(), m_scheduler, this);
        QQuickWindow* panel = m_host->buildPanel({{QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(m_sessionEnd)}});
        // m_panel stays null here, so the next show() tries the build again.
        if (!panel)
            return;
        panel->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        QSurfaceFormat format = panel->format();
        // The alpha channel has to be asked for before the native window is created, since a later
        // format change has no effect on it.
        format.setAlphaBufferSize(8);
        panel->setFormat(format);
        panel->setColor(Qt::transparent);
        // The xcb platform maps it with a zero user time: the user's
        // application keeps the focus, while clicks and keys still reach the panel.
        panel->setProperty("_q_showWithoutActivating", true);
        m_panel = panel;
    }
    AppViewModel& viewModel = m_host->viewModel();
    updateAppearance(viewModel.overlayWindowOpacity());
    const bool pinned = viewModel.isOverlayPinned();
    applyLayout(viewModel.preferences().mode);
    if (!m_panel->isVisible()) {
        // The order matters: one set of hints goes out before the window is mapped, the other
        // requests follow show(). A panel already visible needs only its kept-above state renewed.
        X11PanelHints::prepareForMapping(*m_panel, pinned);
        // Without a compositing manager translucent pixels would turn black:
        // the views then draw their surfaces opaque.
        m_panel->setProperty("translucentSurfaces", compositingManagerRuns(*m_panel));
        m_panel->show();
        X11PanelHints::requestMappedState(*m_panel, pinned);
    } else {
        X11PanelHints::setKeptAbove(*m_panel, pinned, true);
    }
    m_panel->raise();
}

void FloatingOverlayController::hide()
{
    if (m_panel)
        m_panel->hide();
}

void FloatingOverlayController::applyLayout(AppMode mode)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> frames;
    for (QScreen* screen : screens)
        frames.push_back(screen->geometry());
    // All the indices refer to the one `screens` list, in the same order as `frames`, so the
    // chosen index can be used on it directly.
    const std::optional<qsizetype> chosen =
        chooseOverlayScreen(screenIndex(screens, QGuiApplication::focusWindow()),
                            screenIndex(screens, m_host->mainWindow()), frames, QCursor::pos(),
                            screenIndex(screens, QGuiApplication::primaryScreen()));
    // Without any screen the panel stays where it is.
    if (!chosen)
        return;
    // The choice used whole screen geometries; the layout uses the available one, which leaves out
    // areas the desktop reserves.
    const OverlayLayout layout = overlayLayout(mode, QRectF(screens[*chosen]->availableGeometry()));
    // The floor of the user's resizing: the window manager holds the panel to it.
    m_panel->setMinimumSize(layout.minimumSize.toSize());
    m_panel->setGeometry(layout.frame.toRect());
}
