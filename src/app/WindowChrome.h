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
