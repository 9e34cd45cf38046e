/*
 * Blurs a rounded rectangle once on the CPU, caches the picture by look, and stretches it to the
 * item's size as up to nine textured pieces. Changes of the properties or the target only move the
 * item or ask for an update. The work is done in updatePaintNode(), which fetches the picture,
 * replaces the texture when the picture is another one, and rebuilds the pieces when the picture
 * or the drawn bounds changed. The cache is shared by all items under a mutex, while each item's
 * node owns its own texture.
 */
#include "design/SurfaceShadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Identity of a cached picture, in whole numbers so that equality and hashing agree. Width and
// height are those after picture() has cut them down, so large surfaces of one look share an
// entry. Blur radii of 12.341 and 12.344 both count as 1234.
struct PictureKey {
    int width = 0;
    int height = 0;
    int cornerRadius = 0;
    int blurHundredths = 0;
    QRgb color = 0;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

size_t qHash(const PictureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.height, key.cornerRadius, key.blurHundredths, key.color);
}

// Pictures are few (one per look and small size) and shared by every window;
// paint nodes of different windows may be updated from their render threads.
QMutex pictureLock;
// Read and written only with pictureLock held. Entries are not removed again.
QHash<PictureKey, QImage> pictures;

// picture() and updatePaintNode() must use the same margin, or the drawn pieces would be shifted
// against the shape. A blur of 7.2 gives 8, a negative one 0.
int marginFor(qreal blurRadius)
{
    return int(std::ceil(std::max<qreal>(blurRadius, 0)));
}

// One pass of a separable Gaussian along rows (`alongRows`) or columns.
std::vector<float> blurred(const std::vector<float>& in, int width, int height, const std::vector<float>& kernel,
                           bool alongRows)
{
    // The kernel has an odd length, 2 * reach + 1, with its centre at index `reach`.
    const int reach = int(kernel.size() / 2);
    std::vector<float> out(in.size(), 0.f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int sx = alongRows ? x + k : x;
                const int sy = alongRows ? y : y + k;
                // Samples beyond the picture count as 0 and the other weights are not raised to
                // make up for them.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    sum += kernel[size_t(k + reach)] * in[size_t(sy * width + sx)];
            }
            out[size_t(y * width + x)] = sum;
        }
    return out;
}

// The picture in nine pieces, its middle row and column stretched over `bounds`.
struct Pieces {
    int border[2] = {0, 0};
    int middle[2] = {0, 0};
};

// The middle is one pixel for an odd size and two for an even one: 25 splits into 12, 1, 12 and 10
// into 4, 2, 4. A size of 1 has no borders.
Pieces piecesOf(const QImage& picture)
{
    Pieces pieces;
    const int size[2] = {picture.width(), picture.height()};
    for (int axis = 0; axis < 2; ++axis) {
        pieces.border[axis] = (size[axis] - 1) / 2;
        pieces.middle[axis] = size[axis] - 2 * pieces.border[axis];
    }
    return pieces;
}

// Owns the texture its image nodes share.
class ShadowNode final : public QSGNode {
public:
    // The image nodes are told not to own the texture, so it is freed here, once for all of them.
    ~ShadowNode() override { delete texture; }
    void clearPieces()
    {
        while (QSGNode* child = firstChild()) {
            removeChildNode(child);
            delete child;
        }
    }
    QSGTexture* texture = nullptr;
    QImage picture;
    QRectF bounds;
};

} // namespace

SurfaceShadow::SurfaceShadow(QQuickItem* parent) : QQuickItem(parent)
{
    // Without this flag the scene graph would not call updatePaintNode().
    setFlag(ItemHasContents);
}

void SurfaceShadow::setTarget(QQuickItem* target)
{
    if (m_target == target)
        return;
    // Drops every connection from the old target, the one to its radius included.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target) {
        for (auto changed : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                             &QQuickItem::heightChanged})
            connect(m_target, changed, this, &SurfaceShadow::followTarget);
        // A Rectangle's rounding.
        const QMetaObject* type = m_target->metaObject();
        const int radius = type->indexOfProperty("radius");
        // Found by name, so any item with a notifying `radius` will do. A change only needs
        // update(), as updatePaintNode() reads the value itself.
        if (radius >= 0 && type->property(radius).hasNotifySignal())
            connect(m_target, type->property(radius).notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSlot("update()")));
    }
    followTarget();
    Q_EMIT targetChanged();
}

void SurfaceShadow::setOffsetY(qreal offsetY)
{
    if (qFuzzyCompare(m_offsetY, offsetY))
        return;
    m_offsetY = offsetY;
    update();
    Q_EMIT appearanceChanged();
}

void SurfaceShadow::setBlurRadius(qreal blurRadius)
{
    if (qFuzzyCompare(m_blurRadius, blurRadius))
        return;
    m_blurRadius = blurRadius;
    update();
    Q_EMIT appearanceChanged();
}

void SurfaceShadow::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT appearanceChanged();
}

void SurfaceShadow::followTarget()
{
    if (!m_target)
        return;
    QPointF at = m_target->position();
    // position() is in the coordinates of the target's parent, so it is mapped only when the
    // shadow has a different one.
    if (m_target->parentItem() != parentItem() && parentItem() && m_target->parentItem())
        at = parentItem()->mapFromItem(m_target->parentItem(), at);
    setPosition(at);
    setSize(m_target->size());
    update();
}

QImage SurfaceShadow::picture(QSizeF shapeSize, qreal cornerRadius, qreal blurRadius, const QColor& color)
{
    const int margin = marginFor(blurRadius);
    const int radius = int(std::ceil(std::max<qreal>(cornerRadius, 0)));
    // Enough straight edge that its middle lies beyond the blur's reach of
    // either corner.
    const int longest = 2 * radius + 2 * margin + 1;
    // With radius 10 and blur 12, `longest` is 45: a 300 × 40 shape is painted as 45 × 40 and
    // stretched only in width. The lower limit of 1 keeps a shape under one point from becoming an
    // empty image.
    const int shapeWidth = std::clamp(int(std::floor(shapeSize.width())), 1, longest);
    const int shapeHeight = std::clamp(int(std::floor(shapeSize.height())), 1, longest);
    const PictureKey key{shapeWidth, shapeHeight, radius, int(std::lround(blurRadius * 100)), color.rgba()};
    // Held until the return, so a second thread asking for the same look waits and finds the
    // picture instead of painting it again.
    QMutexLocker locked(&pictureLock);
    // The returned copy shares its cacheKey() with the stored image; updatePaintNode() recognises
    // an unchanged look by it.
    if (const auto found = pictures.constFind(key); found != pictures.cend())
        return *found;

    const int width = shapeWidth + 2 * margin;
    const int height = shapeHeight + 2 * margin;
    // Only coverage is blurred, in one channel; the colour is applied at the end.
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // A short side limits the rounding: at a height of 12, a radius of 10 is drawn as 6.
        const qreal r = std::min({qreal(radius), shapeWidth / 2.0, shapeHeight / 2.0});
        painter.drawRoundedRect(QRectF(margin, margin, shapeWidth, shapeHeight), r, r);
    }
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = shape.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y * width + x)] = float(line[x]) / 255.f;
    }
    if (margin > 0) {
        const double deviation = (blurRadius + 1) / 3.3333;
        std::vector<float> kernel(size_t(2 * margin + 1));
        double sum = 0;
        for (int k = -margin; k <= margin; ++k)
            sum += kernel[size_t(k + margin)] = float(std::exp(-double(k * k) / (2 * deviation * deviation)));
        // The weights must sum to 1, or the cut at the margin would make even the middle of a wide
        // shape paler than its colour.
        for (float& weight : kernel)
            weight = float(weight / sum);
        // Rows, then columns, equal one square kernel at less cost: with a margin of 12, 50
        // samples a pixel instead of 625.
        alpha = blurred(blurred(alpha, width, height, kernel, true), width, height, kernel, false);
    }
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double a = std::clamp(double(alpha[size_t(y * width + x)]), 0.0, 1.0) * color.alphaF();
            // The format is premultiplied, so each channel is scaled by the alpha: white at 0.5 is
            // stored as 128 in all four.
            line[x] = qRgba(int(std::lround(color.redF() * a * 255)), int(std::lround(color.greenF() * a * 255)),
                            int(std::lround(color.blueF() * a * 255)), int(std::lround(a * 255)));
        }
    }
    pictures.insert(key, picture);
    return picture;
}

// With a threaded render loop this runs on the render thread while the GUI thread is blocked,
// which is what allows it to read the target here.
QSGNode* SurfaceShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(old);
    // Deleting the node and returning null takes the shadow out of the scene and frees its
    // texture; the cached picture stays.
    if (!window() || width() <= 0 || height() <= 0 || m_color.alpha() == 0) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new ShadowNode;
    // Once the target is gone, the last radius read stays in use.
    if (m_target) {
        const QVariant radius = m_target->property("radius");
        m_cornerRadius = radius.isValid() ? radius.toReal() : 0;
    }
    const QImage picture = SurfaceShadow::picture(size(), m_cornerRadius, m_blurRadius, m_color);
    const qreal margin = marginFor(m_blurRadius);
    const QRectF bounds(-margin, m_offsetY - margin, width() + 2 * margin, height() + 2 * margin);
    if (picture.cacheKey() != node->picture.cacheKey()) {
        // The pieces refer to the old texture, so they go before it does.
        node->clearPieces();
        delete node->texture;
        node->texture = window()->createTextureFromImage(picture);
        node->picture = picture;
        // Empty bounds never equal the new ones, so the pieces are rebuilt below even when the
        // size is unchanged.
        node->bounds = QRectF();
    }
    if (bounds == node->bounds)
        return node;
    node->clearPieces();
    node->bounds = bounds;
    const Pieces pieces = piecesOf(picture);
    // Per axis: the picture's three spans and where each is drawn.
    const auto spans = [&](int axis, qreal start, qreal length) {
        const int border = pieces.border[axis];
        const int middle = pieces.middle[axis];
        struct Span { qreal from, size, to, drawn; };
        return std::array<Span, 3>{Span{0, qreal(border), start, qreal(border)},
                                   Span{qreal(border), qreal(middle), start + border, length - 2 * border},
                                   Span{qreal(border + middle), qreal(border), start + length - border, qreal(border)}};
    };
    const auto columns = spans(0, bounds.x(), bounds.width());
    const auto rows = spans(1, bounds.y(), bounds.height());
    for (const auto& row : rows)
        for (const auto& column : columns) {
            // A picture one pixel wide or high has empty border spans on that axis.
            if (row.size <= 0 || column.size <= 0 || row.drawn <= 0 || column.drawn <= 0)
                continue;
            QSGImageNode* piece = window()->createImageNode();
            piece->setTexture(node->texture);
            piece->setOwnsTexture(false);
            piece->setFiltering(QSGTexture::Linear);
            piece->setSourceRect(QRectF(column.from, row.from, column.size, row.size));
            piece->setRect(QRectF(column.to, row.to, column.drawn, row.drawn));
            node->appendChildNode(piece);
        }
    return node;
}
