#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The soft shadow under a Design surface (PanelFrame, DropdownCard, the
// permission card): the blurred shape of `target`, a rounded rectangle (its
// `radius`), fallen `offsetY` and spread `blurRadius`, in `color`. Placed
// before its target among the same parent's children, it follows the
// target's place and size.
//
// It draws with plain image nodes over one small pre-blurred picture per
// look, stretched as nine pieces, so both scene graphs draw it (OpenGL and
// the software one, which has no shaders) and a shadow costs no shader, no
// offscreen layer and no effect module. The picture and its texture are made
// when the shadow is first drawn: a shadow in a window that never shows
// costs nothing.
class SurfaceShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged REQUIRED)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY appearanceChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)

public:
    explicit SurfaceShadow(QQuickItem* parent = nullptr);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offsetY);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal blurRadius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The picture the shadow is drawn from: a rounded rectangle of at most
    // `shapeSize` (smaller where a straight stretch of its edges suffices)
    // with `cornerRadius`, blurred as a Gaussian of `blurRadius` (deviation
    // (radius + 1) / 3.3333, as the effects module's drop shadow), in
    // `color`; `blurRadius` rounded up of margin all round. Its middle row
    // and column lie where the blur no longer sees the corners, so they may
    // be stretched to any larger shape.
    static QImage picture(QSizeF shapeSize, qreal cornerRadius, qreal blurRadius, const QColor& color);

Q_SIGNALS:
    void targetChanged();
    void appearanceChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    void followTarget();

    QPointer<QQuickItem> m_target;
    qreal m_offsetY = 0;
    qreal m_blurRadius = 0;
    QColor m_color = Qt::black;
    qreal m_cornerRadius = 0;
};
