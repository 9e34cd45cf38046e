#pragma once

#include "app/WindowGeometry.h"
#include "design/ShellScheduler.h"

#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QWindow>

// Invisible items a window's root view places behind its content. Once the
// item sits in a window they give that window its chrome, size and limits,
// on a later turn, and remember what they applied so a re-render does not
// apply it again.

// The main window: frameless, opaque window-surface colour, the target
// content size centred on the screen, resizable between the minimum and
// 1200 × 1200, fronted and activated the first time.
class WindowChromeConfigurator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF targetSize READ targetSize WRITE setTargetSize NOTIFY targetSizeChanged)
    Q_PROPERTY(QSizeF minimumSize READ minimumSize WRITE setMinimumSize NOTIFY minimumSizeChanged)

public:
    explicit WindowChromeConfigurator(QQuickItem* parent = nullptr);

    QSizeF targetSize() const { return m_targetSize; }
    void setTargetSize(QSizeF size);
    QSizeF minimumSize() const { return m_minimumSize; }
    void setMinimumSize(QSizeF size);

    // What the queued application runs; public for the tests.
    void applyConfiguration(QQuickWindow* window);

Q_SIGNALS:
    void targetSizeChanged();
    void minimumSizeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void scheduleConfiguration();

    QSizeF m_targetSize;
    QSizeF m_minimumSize;
    WindowChromeRecord m_record;
};

// The settings window: frameless, movable by dragging its background; size,
// position and activation are left alone.
class MovableAuxiliaryWindowConfigurator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MovableAuxiliaryWindowConfigurator(QQuickItem* parent = nullptr);
    void applyConfiguration(QQuickWindow* window);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    WindowChromeRecord m_record;
};

// Moving, resizing and zooming a frameless window from our own chrome. The
// window manager does it where it can (startSystemMove / startSystemResize);
// without one (as under Xvfb) the window follows the pointer by hand.
class WindowFrameControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool zoomed READ isZoomed NOTIFY zoomedChanged)

public:
    using QObject::QObject;

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool isZoomed() const { return m_restoreFrame.has_value(); }

    // `globalPos` is the pointer in screen coordinates.
    Q_INVOKABLE void beginMove(QPointF globalPos);
    Q_INVOKABLE void beginResize(int edges, QPointF globalPos);
    Q_INVOKABLE void drag(QPointF globalPos);
    Q_INVOKABLE void endDrag();
    // Toggles between the available area (capped at 1200 × 1200) and the frame before.
    Q_INVOKABLE void toggleZoom();

Q_SIGNALS:
    void windowChanged();
    void zoomedChanged();

private:
    enum class Drag { none, move, resize };

    QPointer<QWindow> m_window;
    Drag m_drag = Drag::none;
    Qt::Edges m_edges;
    QPointF m_pressPos;
    QRect m_pressFrame;
    std::optional<QRect> m_restoreFrame;
};

