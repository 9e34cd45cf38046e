// The design module's cards drawn by the software scene graph at a display
// scale of 1.4, on black: nothing of the background shows through a card.
// A rounded Rectangle drawn there is cut into corner pictures and fills at
// whole points, which meet between device pixels and leave a hairline;
// RoundedSurface is painted whole.
#include "TestEnvironment.h"
#include "TestPatience.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kScale = 1.4;

// How far the device pixel centred at `p` lies inside (negative) or outside
// the rounded rectangle `rect` with corners of `radius`.
double signedDistance(QPointF p, const QRectF& rect, double radius)
{
    const QPointF centre = rect.center();
    const double qx = std::abs(p.x() - centre.x()) - (rect.width() / 2 - radius);
    const double qy = std::abs(p.y() - centre.y()) - (rect.height() / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

struct Seams {
    int pixels = 0;
    QString first;
};

// Draws `card` (its type and look, without the closing brace) at `at` on
// black and counts the device pixels inside it, 2 device pixels off its edge
// (its antialiasing and outline), that are not the surface's colour.
Seams seamsOf(const QByteArray& card, double radius, QPointF at)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quillorbit.Design\n"
                      "Rectangle { width: 320; height: 220; color: \"black\"\n"
                      "    Item { x: " + QByteArray::number(at.x()) + "; y: " + QByteArray::number(at.y())
                          + "; width: 263; height: 157\n"
                      "        " + card + "; objectName: \"card\"; anchors.fill: parent } } }",
                      QUrl(QStringLiteral("file:///quillorbit-test/scene.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
        return {};
    }
    QQuickWindow window;
    window.resize(320, 220);
    root->setParentItem(window.contentItem());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kTestPatienceMs));
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    EXPECT_DOUBLE_EQ(window.devicePixelRatio(), kScale);
    const QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.size(), QSize(448, 308));

    const QQuickItem* item = root->findChild<QQuickItem*>(QStringLiteral("card"));
    if (!item) {
        ADD_FAILURE() << "no card";
        return {};
    }
    const QRectF bounds(item->mapToScene(QPointF(0, 0)) * kScale, item->size() * kScale);
    const QRgb surface = shot.pixel(bounds.center().toPoint());
    EXPECT_GT(qGray(surface), 200) << "the card is drawn";
    Seams seams;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (signedDistance(QPointF(x + 0.5, y + 0.5), bounds, radius * kScale) > -2.0)
                continue;
            const QRgb pixel = shot.pixel(x, y);
            const int difference = std::max({std::abs(qRed(pixel) - qRed(surface)),
                                             std::abs(qGreen(pixel) - qGreen(surface)),
                                             std::abs(qBlue(pixel) - qBlue(surface))});
            if (difference > 6 && seams.pixels++ == 0)
                seams.first = QStringLiteral("(%1, %2) is #%3 on a card of #%4")
                                  .arg(x)
                                  .arg(y)
                                  .arg(pixel & 0xffffff, 6, 16, QLatin1Char('0'))
                                  .arg(surface & 0xffffff, 6, 16, QLatin1Char('0'));
        }
    }
    return seams;
}

// The design module's cards, and a surface whose outline is the colour of
// its fill (where fill and outline meet, nothing may show between them).
// At 1.4 only every fifth whole point falls on a whole device pixel, and
// where a Rectangle's seams fall depends on that: each card at five places.
TEST(RoundedSurfaceAtAFractionalScale, NoSeamShowsTheBackgroundThroughACard)
{
    const struct {
        const char* qml;
        double radius;
    } cards[] = {
        {"PanelFrame { shadowOpacity: 0", 28},
        {"DropdownCard { shadowOpacity: 0", 22},
        {"RoundedSurface { radius: 16; color: \"white\"; borderWidth: 1; borderColor: \"white\"", 16},
    };
    for (const auto& card : cards) {
        for (int shift = 0; shift < 5; ++shift) {
            const QPointF at(17 + shift, 23 + shift);
            const Seams seams = seamsOf(card.qml, card.radius, at);
            EXPECT_EQ(seams.pixels, 0) << card.qml << " } at (" << at.x() << ", " << at.y()
                                       << "): device pixels of the background show through it, the first at "
                                       << seams.first.toStdString();
        }
    }
}

} // namespace

// At 1.4, on the software scene graph: what the program draws on a machine
// without a GPU at that display scale.
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
