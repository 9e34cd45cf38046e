#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QRegion>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// What a popover window needs from outside QML: where to stand next to its
// control, and when to close. While `active` it watches every event of the
// application: a press outside both the popover and its control, or Escape
// anywhere, asks the owner to close (`dismissRequested`); Escape is swallowed.
// Only one tracker is active at a time: activating one asks the previous one
// to close.
class PopoverTracker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(QWindow* popup READ popup WRITE setPopup NOTIFY popupChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // Above the control unless only below has room (a control at the bottom
    // of its window).
    Q_PROPERTY(bool prefersAbove MEMBER m_prefersAbove NOTIFY prefersAboveChanged)

public:
    explicit PopoverTracker(QObject* parent = nullptr);
    ~PopoverTracker() override;

    QQuickItem* anchor() const { return m_anchor; }
    void setAnchor(QQuickItem* anchor);
    QWindow* popup() const { return m_popup; }
    void setPopup(QWindow* popup);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // The popover's top-left corner in global coordinates for a popover of
    // `size` whose arrow of `arrowHeight` touches the control: centred under
    // the control, above it when it does not fit below, held inside the
    // control's screen; with `prefersAbove`, above it unless it fits only
    // below. `arrowX` gets the arrow's centre inside the popover,
    // `below` whether the popover hangs below the control.
    struct Placement {
        QPoint topLeft;
        double arrowX = 0;
        bool below = true;
    };
    static Placement place(const QRect& anchorGlobal, const QSize& size, int arrowHeight, const QRect& screen,
                           bool prefersAbove = false);

    // The same for QML: returns the top-left and sets `arrowX` and `below`.
    // Before the popover shows it also asks again whether the desktop blends
    // (`translucent`); where it does not, the popup gets `opaqueMask` as its
    // shape.
    Q_INVOKABLE QPoint placeFor(double width, double height, double arrowHeight, double arrowWidth = 0);
    Q_PROPERTY(double arrowX READ arrowX NOTIFY placementChanged)
    Q_PROPERTY(bool below READ below NOTIFY placementChanged)
    double arrowX() const { return m_placement.arrowX; }
    bool below() const { return m_placement.below; }

    // Whether a compositing manager blends the popover's transparent pixels
    // with what lies beneath. Without one they would show black, so the
    // popover draws an opaque, square-cornered body shaped to its outline;
    // so does a popover whose window was made before the compositing
    // manager came, as Qt gave it no alpha channel.
    Q_PROPERTY(bool translucent READ isTranslucent NOTIFY translucentChanged)
    bool isTranslucent() const { return m_translucent; }

    // The body, its corners rounded by `cornerRadius`, and its arrow
    // (`arrowWidth` × `arrowHeight`, its tip at `placement.arrowX` on the
    // edge that faces the control).
    static QRegion opaqueMask(const QSize& size, const Placement& placement, int arrowWidth, int arrowHeight,
                              int cornerRadius = 0);
    // The opaque body's corner radius: round like the card it holds.
    Q_PROPERTY(double opaqueCornerRadius MEMBER m_opaqueCornerRadius NOTIFY opaqueCornerRadiusChanged)

    // Emits `chosen(value)` on a later turn of the event loop, so the owner
    // handles a choice after the popover's close has begun and the row that
    // made it may already be gone. The value is an enumeration's case or the
    // row's index in the owner's list.
    Q_INVOKABLE void deliverLater(int value);

Q_SIGNALS:
    void anchorChanged();
    void opaqueCornerRadiusChanged();
    void popupChanged();
    void activeChanged();
    void prefersAboveChanged();
    void placementChanged();
    void translucentChanged();
    void dismissRequested();
    void chosen(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool insideAnchorOrPopup(const QPointF& global) const;

    QPointer<QQuickItem> m_anchor;
    QPointer<QWindow> m_popup;
    bool m_active = false;
    double m_opaqueCornerRadius = 0;
    bool m_prefersAbove = false;
    bool m_translucent = true;
    Placement m_placement;
};
