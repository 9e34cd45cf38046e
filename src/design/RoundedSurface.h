#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle as Rectangle draws one: `radius` (at most half the
// shorter side), filled with `color`, outlined inside its bounds by
// `borderWidth` in `borderColor`; given an `endColor`, the fill runs from
// `color` at the left (the top, `verticalGradient`) to it at the right (the
// bottom). Qt's software scene graph draws a rounded
// Rectangle as four corner pictures and fills cut at whole logical points,
// which at a fractional display scale (1.25, 1.4, 1.8) meet between device
// pixels: a hairline of what lies behind shows through the surface and the
// text on it. This one is painted whole, antialiased, at the window's device
// pixels, and drawn as one picture; it is painted again only when its size
// or look changes. It draws alike on OpenGL.
class RoundedSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool verticalGradient READ verticalGradient WRITE setVerticalGradient NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY appearanceChanged)

public:
    explicit RoundedSurface(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor endColor() const { return m_endColor; }
    void setEndColor(const QColor& color);
    bool verticalGradient() const { return m_verticalGradient; }
    void setVerticalGradient(bool vertical);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    void changeAppearance();

    QColor m_color = Qt::white;
    QColor m_endColor;
    bool m_verticalGradient = false;
    qreal m_radius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
};
