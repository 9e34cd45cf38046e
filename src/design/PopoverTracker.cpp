/*
 * Places a popover beside its control and asks for its dismissal on an outside press or Escape.
 * Activation makes a tracker the application's single open one and installs an event filter on the
 * application. A placement call works out position, side and arrow, publishes them, then shapes
 * the popup window where translucency is not available. Dismissal is only a request by signal: the
 * tracker stays active until setActive(false) is called.
 */
#include "design/PopoverTracker.h"

#include "design/DesktopCompositing.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPolygon>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {
// The one open popover of the application.
QPointer<PopoverTracker> g_activeTracker;
// Kept at the left and right edges only; vertically the popover may touch the edge of the area.
constexpr int kScreenMargin = 6;
} // namespace

PopoverTracker::PopoverTracker(QObject* parent)
    : QObject(parent)
{
}

// An active tracker still has its filter on the application; the global pointer clears itself,
// being a QPointer.
PopoverTracker::~PopoverTracker()
{
    if (m_active)
        qApp->removeEventFilter(this);
}

void PopoverTracker::setAnchor(QQuickItem* anchor)
{
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged();
}

void PopoverTracker::setPopup(QWindow* popup)
{
    if (m_popup == popup)
        return;
    m_popup = popup;
    Q_EMIT popupChanged();
}

void PopoverTracker::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        // The new tracker takes the global slot before the old one is told to dismiss. When the
        // old one is then deactivated, perhaps within that signal, it finds another tracker in the
        // slot and leaves it alone.
        QPointer<PopoverTracker> previous = g_activeTracker;
        g_activeTracker = this;
        qApp->installEventFilter(this);
        if (previous && previous != this)
            Q_EMIT previous->dismissRequested();
    } else {
        qApp->removeEventFilter(this);
        if (g_activeTracker == this)
            g_activeTracker = nullptr;
    }
    Q_EMIT activeChanged();
}

// Works on plain rectangles in one coordinate system. A control at x 100, y 50, sized 80 by 20,
// has its centre at 140; a popover of 200 by 150 on a roomy screen goes to (40, 70), with its
// arrow at 100.
PopoverTracker::Placement PopoverTracker::place(const QRect& anchor, const QSize& size, int arrowHeight, const QRect& screen,
                                                bool prefersAbove)
{
    Placement placement;
    const int minX = screen.left() + kScreenMargin;
    // If the popover is wider than the area, the limits collapse to minX, so the left edge stays
    // visible and clamp keeps a valid range.
    const int maxX = std::max(minX, screen.right() + 1 - kScreenMargin - size.width());
    const double centreX = anchor.x() + anchor.width() / 2.0;
    const int x = std::clamp(int(std::lround(centreX - size.width() / 2.0)), minX, maxX);
    // QRect's bottom and right are the last pixel inside, hence the added 1.
    const int belowY = anchor.bottom() + 1;
    const bool fitsBelow = belowY + size.height() <= screen.bottom() + 1;
    const bool fitsAbove = anchor.top() - size.height() >= screen.top();
    // The preferred side wins if it fits, then the other one; if neither fits, the popover counts
    // as below.
    placement.below = prefersAbove ? !fitsAbove : fitsBelow || !fitsAbove;
    int y = placement.below ? belowY : anchor.top() - size.height();
    // Slides up until its bottom meets the screen's, but never past the screen's top, so it may
    // cover the control.
    if (!fitsBelow && !fitsAbove)
        y = std::max(screen.top(), std::min(belowY, screen.bottom() + 1 - size.height()));
    placement.topLeft = QPoint(x, y);
    // The arrow points at the control's centre, kept off the rounded corners.
    const double corner = arrowHeight * 2.0;
    // With an arrow height of 8 the arrow stays 16 from either side, so near a screen edge it can
    // miss the control's centre. The inner max keeps the range valid for a very narrow popover.
    placement.arrowX = std::clamp(centreX - x, corner, std::max(corner, size.width() - corner));
    return placement;
}

// The size includes the arrow's strip, which lies on the side facing the control. The shape is the
// rounded body in the remaining height joined with a triangle whose tip touches the outer edge.
QRegion PopoverTracker::opaqueMask(const QSize& size, const Placement& placement, int arrowWidth, int arrowHeight,
                                  int cornerRadius)
{
    const int w = size.width();
    const int h = size.height();
    const int tip = int(std::lround(placement.arrowX));
    const int half = arrowWidth / 2;
    const QRect bodyRect = placement.below ? QRect(0, arrowHeight, w, h - arrowHeight) : QRect(0, 0, w, h - arrowHeight);
    QRegion body(bodyRect);
    // Limited to half the shorter side, so a small body cannot get overlapping corners.
    const int r = std::min({cornerRadius, bodyRect.width() / 2, bodyRect.height() / 2});
    if (r > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(bodyRect), r, r);
        body = QRegion(rounded.toFillPolygon().toPolygon());
    }
    if (placement.below)
        return body.united(QRegion(QPolygon({QPoint(tip - half, arrowHeight), QPoint(tip, 0), QPoint(tip + half, arrowHeight)})));
    return body.united(QRegion(QPolygon({QPoint(tip - half, h - arrowHeight), QPoint(tip, h), QPoint(tip + half, h - arrowHeight)})));
}

QPoint PopoverTracker::placeFor(double width, double height, double arrowHeight, double arrowWidth)
{
    // Without a control in a window there is nothing to measure; the stored placement stays as it
    // was.
    if (!m_anchor || !m_anchor->window())
        return {};
    const QPointF topLeft = m_anchor->mapToGlobal(QPointF(0, 0));
    const QRect anchorRect(topLeft.toPoint(), QSize(qRound(m_anchor->width()), qRound(m_anchor->height())));
    QScreen* screen = QGuiApplication::screenAt(anchorRect.center());
    if (!screen)
        screen = m_anchor->window()->screen();
    // With no screen known, a large square around the control stands for one, so the limits rarely
    // matter.
    QRect area = screen ? screen->availableGeometry() : QRect(anchorRect.topLeft() - QPoint(4000, 4000), QSize(8000, 8000));
    const QSize size(qCeil(width), qCeil(height));
    // Side to side it stays within the control's window where that is wide
    // enough: a list never hangs past the window's edge.
    const QRect window = m_anchor->window()->frameGeometry();
    // A popover 200 wide needs a window at least 212 wide, which leaves room for both margins.
    // Only left and right are narrowed; above and below, the screen still decides.
    if (window.width() >= size.width() + 2 * kScreenMargin) {
        area.setLeft(std::max(area.left(), window.left()));
        area.setRight(std::min(area.right(), window.right()));
    }
    m_placement = place(anchorRect, size, qRound(arrowHeight), area, m_prefersAbove);
    Q_EMIT placementChanged();
    if (m_popup) {
        // Asked once per opening, of the control's window (asking of the
        // popover's would make it): a compositing manager may have come or gone since.
        if (!m_popup->isVisible()) {
            // Qt gives a window an alpha channel only while a compositing
            // manager runs: one made before it came stays opaque.
            const bool translucent = compositingManagerRuns(*m_anchor->window())
                                     && (!m_popup->handle() || m_popup->format().alphaBufferSize() > 0);
            if (translucent != m_translucent) {
                m_translucent = translucent;
                Q_EMIT translucentChanged();
            }
        }
        // An empty region means no mask: with translucency the window needs no cut-out shape.
        m_popup->setMask(m_translucent ? QRegion()
                                        : opaqueMask(size, m_placement, qRound(arrowWidth), qRound(arrowHeight),
                                                     qRound(m_opaqueCornerRadius)));
    }
    return m_placement.topLeft;
}

// Emits from the event loop, after the calling handler has returned; if the tracker is destroyed
// first, the call is dropped.
void PopoverTracker::deliverLater(int value)
{
    QMetaObject::invokeMethod(this, [this, value] { Q_EMIT chosen(value); }, Qt::QueuedConnection);
}

bool PopoverTracker::insideAnchorOrPopup(const QPointF& global) const
{
    if (m_popup && m_popup->isVisible() && m_popup->geometry().contains(global.toPoint()))
        return true;
    // The filter sees a press before the control does, so counting the control as inside leaves
    // that press to the control's own handling.
    if (m_anchor && m_anchor->window() && m_anchor->isVisible()) {
        const QPointF local = m_anchor->mapFromGlobal(global);
        if (m_anchor->contains(local))
            return true;
    }
    return false;
}

bool PopoverTracker::eventFilter(QObject* watched, QEvent* event)
{
    // Every event reaches the filter once per receiver on its way down (the
    // window, then items); only the window's copy counts.
    if (!qobject_cast<QWindow*>(watched))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!insideAnchorOrPopup(press->globalPosition()))
            Q_EMIT dismissRequested();
        // The press goes on to whatever lies under it, even when it dismisses the popover.
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            Q_EMIT dismissRequested();
            // Escape is consumed here, so the window that would have received it does not act on
            // it too.
            return true;
        }
        return false;
    default:
        return false;
    }
}
