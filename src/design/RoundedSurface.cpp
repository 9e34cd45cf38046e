/*
 * Paints a rounded rectangle as two antialiased shapes, a fill and then a border ring over its
 * edge. The setters store a value only when it differs from the field, then go through
 * changeAppearance(), which schedules a repaint and emits the one signal the properties share.
 * paint() reads the fields later, so several changes before a frame cost one repaint. Radii and
 * widths are stored as given and limited only while painting.
 */
#include "design/RoundedSurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

RoundedSurface::RoundedSurface(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedSurface::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        changeAppearance();
    }
}

void RoundedSurface::setEndColor(const QColor& color)
{
    if (color != m_endColor) {
        m_endColor = color;
        changeAppearance();
    }
}

void RoundedSurface::setVerticalGradient(bool vertical)
{
    if (vertical != m_verticalGradient) {
        m_verticalGradient = vertical;
        changeAppearance();
    }
}

void RoundedSurface::setRadius(qreal radius)
{
    if (radius != m_radius) {
        m_radius = radius;
        changeAppearance();
    }
}

void RoundedSurface::setBorderWidth(qreal width)
{
    if (width != m_borderWidth) {
        m_borderWidth = width;
        changeAppearance();
    }
}

void RoundedSurface::setBorderColor(const QColor& color)
{
    if (color != m_borderColor) {
        m_borderColor = color;
        changeAppearance();
    }
}

void RoundedSurface::changeAppearance()
{
    update();
    Q_EMIT appearanceChanged();
}

void RoundedSurface::paint(QPainter* painter)
{
    const QRectF bounds(0, 0, width(), height());
    // At most half the shorter side: in a 100 × 40 item a radius of 30 becomes 20, which gives a
    // pill. Negative values become 0.
    const qreal radius = std::clamp(m_radius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    const qreal border = std::clamp(m_borderWidth, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    // An invalid QColor still reports an alpha of 255, so isValid() must be asked before the end
    // colour's alpha counts.
    if (m_color.alpha() > 0 || (m_endColor.isValid() && m_endColor.alpha() > 0)) {
        // Inside the outline, reaching under half of it: two antialiased
        // edges that only meet would let the background show between them.
        const qreal inset = border / 2;
        const QRectF fill = bounds.adjusted(inset, inset, -inset, -inset);
        // The curve keeps its centre as the edge moves in: radius 12 with a border of 2 is filled
        // at radius 11.
        const qreal fillRadius = std::max(0.0, radius - inset);
        painter->setPen(Qt::NoPen);
        if (m_endColor.isValid()) {
            QLinearGradient gradient(fill.topLeft(), m_verticalGradient ? fill.bottomLeft() : fill.topRight());
            gradient.setColorAt(0, m_color);
            gradient.setColorAt(1, m_endColor);
            painter->setBrush(gradient);
        } else {
            painter->setBrush(m_color);
        }
        painter->drawRoundedRect(fill, fillRadius, fillRadius);
    }
    if (border > 0 && m_borderColor.alpha() > 0) {
        // The ring between the outer and the inner outline.
        QPainterPath ring;
        ring.addRoundedRect(bounds, radius, radius);
        // Radius 12 with a border of 2 gives a hole of radius 10, so the ring is as thick at the
        // corners as along the sides. A border wider than the radius leaves a square-cornered
        // hole.
        const qreal innerRadius = std::max(0.0, radius - border);
        ring.addRoundedRect(bounds.adjusted(border, border, -border, -border), innerRadius, innerRadius);
        // The hole lies inside both outlines, so odd-even leaves it empty; a winding fill would
        // paint over the whole surface.
        ring.setFillRule(Qt::OddEvenFill);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_borderColor);
        painter->drawPath(ring);
    }
}
