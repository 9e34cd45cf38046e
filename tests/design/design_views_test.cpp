/*
 * Builds small QML scenes from source text and checks how the design components look and react:
 * panel padding, shadows, button labels, the checkbox, backdrop circles and scroll fades. A scene
 * test calls load, which puts the root item into the fixture's window, then finds items by
 * objectName and reads their properties or sends mouse events. The fixture is made anew for each
 * test, so no scene carries over to the next. Plain tests beside it check the shadow picture, the
 * icon font and the text fonts directly; the font checks need those fonts installed.
 */
#include "design/AppFonts.h"
#include "design/AppPalette.h"
#include "design/Symbols.h"
#include "design/SurfaceShadow.h"

#include "LoopbackServer.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One QML scene in an offscreen window, built from source text.
class DesignViewsTest : public ::testing::Test {
protected:
    // Returns null after recording a failure, so a caller must stop with ASSERT_TRUE before it
    // uses the scene. The window takes the root's size, which may come from its implicit size, as
    // for a bare button. setParentItem only places the item in the window; the root member still
    // owns it. Calling load again replaces the scene: the new item is created first, then the old
    // one is deleted.
    QQuickItem* load(const QByteArray& qml)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quillorbit.Design\n" + qml, QUrl(QStringLiteral("file:///quillorbit-test/scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window.resize(int(root->width()), int(root->height()));
        root->setParentItem(window.contentItem());
        window.show();
        return root.get();
    }

    // Searches the QObject tree below the root, so it never returns the root itself; a test whose
    // root is the component under test uses load's result instead. It needs a successful load
    // first, as it goes through root.
    QQuickItem* find(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // Declaration order matters: members are destroyed in reverse, so the scene goes before the
    // window that shows it, and both go before the engine its bindings run in.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(DesignViewsTest, PanelsSpanTheWidthWithDefaultPaddingAndContentAtTheLeadingEdge)
{
    QQuickItem* scene = load(R"(
Item {
    width: 400; height: 600
    Column {
        width: 400
        spacing: 40
        GlassPanel { objectName: "glass"; width: parent.width; Rectangle { objectName: "g"; implicitWidth: 50; implicitHeight: 20 } }
        SolidPanel { objectName: "solid"; width: parent.width; Rectangle { objectName: "s"; implicitWidth: 50; implicitHeight: 20 } }
        SolidPanel { objectName: "padded"; padding: 10; width: parent.width; Rectangle { objectName: "p"; implicitWidth: 50; implicitHeight: 20 } }
    }
})");
    ASSERT_TRUE(scene);
    for (const char* name : {"g", "s"}) {
        QQuickItem* content = find(name);
        ASSERT_TRUE(content);
        // The position is measured two parents up, in the frame the padding is counted from, so it
        // reads 24 wherever the panel sits in the column.
        const QPointF origin = content->mapToItem(content->parentItem()->parentItem(), QPointF(0, 0));
        EXPECT_EQ(origin, QPointF(24, 24)) << name;
        EXPECT_EQ(content->width(), 50) << name;
    }
    EXPECT_EQ(find("glass")->height(), 20 + 2 * 24);
    EXPECT_EQ(find("padded")->height(), 20 + 2 * 10);
    EXPECT_EQ(find("solid")->property("fillColor").value<QColor>(), QColor::fromRgbF(0.93f, 0.95f, 0.98f));
    EXPECT_DOUBLE_EQ(find("glass")->property("shadowOffsetY").toDouble(), 18);
    EXPECT_DOUBLE_EQ(find("solid")->property("shadowOffsetY").toDouble(), 16);
}

// Shadows lie under their surfaces, the surface's size, falling by the
// surface's offset; they draw without shaders or an effects module, so the
// software scene graph draws them too and a shown dialog loads nothing more.
TEST_F(DesignViewsTest, ShadowsFollowTheirSurfacesWithoutAnEffectsModule)
{
    QQuickItem* scene = load(R"(
Item {
    width: 400; height: 600
    Item { objectName: "dialog"; visible: false; width: 400; GlassPanel { objectName: "panel"; width: 300 } }
    Item { objectName: "list"; visible: false; y: 300; DropdownCard { objectName: "card"; fixedWidth: 200; fixedHeight: 100 } }
})");
    ASSERT_TRUE(scene);
    // Finds the shadow by its C++ type at any depth below the named item and takes the first one.
    // It gives null when there is none, which the assertion on both shadows turns into a failure.
    const auto shadowIn = [&](const char* name) -> QQuickItem* {
        for (auto* shadow : find(name)->findChildren<SurfaceShadow*>())
            return shadow;
        return nullptr;
    };
    const auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    find("dialog")->setVisible(true);
    find("list")->setVisible(true);
    QQuickItem* panelShadow = shadowIn("panel");
    QQuickItem* cardShadow = shadowIn("card");
    ASSERT_TRUE(panelShadow && cardShadow);
    // The shadow item covers just the surface's rectangle; the fall of 18 and the blur of 26 are
    // properties and do not enlarge its geometry.
    EXPECT_EQ(rect(panelShadow), rect(find("panel")));
    EXPECT_EQ(rect(cardShadow), rect(find("card")));
    EXPECT_DOUBLE_EQ(panelShadow->property("offsetY").toDouble(), 18);
    EXPECT_DOUBLE_EQ(panelShadow->property("blurRadius").toDouble(), 26);
    // The margin covers an alpha stored in 8 bits: 0.08 × 255 = 20.4 rounds to 20, which reads
    // back as 0.0784.
    EXPECT_NEAR(panelShadow->property("color").value<QColor>().alphaF(), 0.08, 0.005);
    EXPECT_DOUBLE_EQ(cardShadow->property("offsetY").toDouble(), 14);

    // The panel grows with its content; its shadow with it.
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    find("panel")->setHeight(240);
    EXPECT_EQ(rect(panelShadow), rect(find("panel")));

    // Drawn: whatever drawing the shadows needed is loaded by now.
    ASSERT_TRUE(spinUntil([&] { return !swapped.isEmpty(); }));
    // Linux lists the files mapped into the process here, shared libraries included. Read before a
    // frame was drawn, the list would miss a library that is loaded on first use.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6ShaderTools"));
    EXPECT_FALSE(mapped.contains("qtgraphicaleffects") || mapped.contains("Qt5Compat"));
}

// The picture a shadow is drawn from: clear at its outer corners, the
// shadow's full colour inside the shape, and a middle row and column that
// are the straight edge's own profile, so stretching them is exact.
TEST(SurfaceShadowPictureTest, FadesOutwardsAndStretchesExactly)
{
    const QColor color = QColor::fromRgbF(0, 0, 0, 0.2f);
    // The shape exceeds 105 both ways, so both sides are capped. The image is kept to the end of
    // the test, where the same look is asked for again: the cache keys match only if both share
    // one image's data.
    const QImage big = SurfaceShadow::picture(QSizeF(300, 200), 28, 24, color);
    // 24 of margin all round, the shape capped to 2 × 28 + 2 × 24 + 1.
    EXPECT_EQ(big.size(), QSize(105 + 48, 105 + 48));
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
    const QPoint centre(big.width() / 2, big.height() / 2);
    EXPECT_NEAR(qAlpha(big.pixel(centre)), 51, 1);
    // Down the middle column, the profile across the top edge matches that
    // of a far larger shape's straight edge.
    const QImage wide = SurfaceShadow::picture(QSizeF(2000, 200), 28, 24, color);
    for (int y = 0; y < 60; ++y)
        EXPECT_NEAR(qAlpha(big.pixel(centre.x(), y)), qAlpha(wide.pixel(wide.width() / 2, y)), 1) << y;
    // Symmetric, and fading monotonically outwards from the edge.
    for (int y = 1; y < 48; ++y) {
        EXPECT_EQ(big.pixel(centre.x(), y), big.pixel(centre.x(), big.height() - 1 - y)) << y;
        // Each row must be at least as opaque as the one outside it. The 48 rows compared span the
        // margin of 24 and the 24 inside the edge.
        EXPECT_LE(qAlpha(big.pixel(centre.x(), y - 1)), qAlpha(big.pixel(centre.x(), y))) << y;
    }
    // A shape smaller than that is drawn whole.
    EXPECT_EQ(SurfaceShadow::picture(QSizeF(30.6, 20), 8, 10, color).size(), QSize(30 + 20, 20 + 20));
    // The same look is made once.
    EXPECT_EQ(SurfaceShadow::picture(QSizeF(300, 200), 28, 24, color).cacheKey(), big.cacheKey());
}

TEST_F(DesignViewsTest, LongTitlesWrapOnlyInTheMultiLineStyles)
{
    QQuickItem* scene = load(R"(
Column {
    width: 160; height: 400
    PrimaryFillButtonStyle { objectName: "primary"; width: 160; text: "一个很长很长很长很长很长的按钮标题" }
    CompactSoftStrokeButtonStyle { objectName: "compact"; width: 160; text: "一个很长很长很长很长很长的按钮标题" }
    MiniSoftStrokeButtonStyle { objectName: "mini"; text: "验证" }
})");
    ASSERT_TRUE(scene);
    // Both buttons hold the same title at the same width of 160, so only the style decides whether
    // it wraps.
    QQuickItem* primary = find("primary");
    QQuickItem* compact = find("compact");
    ASSERT_TRUE(primary && compact);
    // The background follows the padded label: 12 + lines + 12, 8 + one line + 8.
    const auto label = [](QQuickItem* button) { return button->property("contentItem").value<QQuickItem*>(); };
    EXPECT_GT(label(primary)->property("lineCount").toInt(), 1);
    EXPECT_EQ(label(compact)->property("lineCount").toInt(), 1);
    EXPECT_DOUBLE_EQ(primary->height(), label(primary)->implicitHeight() + 24);
    EXPECT_DOUBLE_EQ(compact->height(), label(compact)->implicitHeight() + 16);
    QQuickItem* mini = find("mini");
    // The mini button is given no width, so it takes its label's plus 14 on each side.
    EXPECT_DOUBLE_EQ(mini->width(), label(mini)->implicitWidth() + 28);
}

TEST_F(DesignViewsTest, PressingDarkensOnlyTheBackground)
{
    QQuickItem* scene = load(R"(
PrimaryFillButtonStyle { objectName: "button"; text: "开始辅助" }
)");
    ASSERT_TRUE(scene);
    QQuickItem* background = scene->property("background").value<QQuickItem*>();
    QQuickItem* label = scene->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(background && label);
    // The fill's leading colour.
    const auto firstStop = [&] { return background->property("color").value<QColor>(); };
    EXPECT_EQ(firstStop(), AppPalette::accent());
    // Press and release are sent apart, so the colours can be read while the button is held.
    QTest::mousePress(&window, Qt::LeftButton, {}, scene->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_NEAR(firstStop().redF(), 0.27, 1e-3);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(Qt::white));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, scene->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_EQ(firstStop(), AppPalette::accent());
}

TEST_F(DesignViewsTest, TheCheckboxFlipsFromItsLabelAndShowsItsState)
{
    QQuickItem* scene = load(R"(
OutlinedCheckboxToggleStyle { objectName: "toggle"; text: "记住密码" }
)");
    ASSERT_TRUE(scene);
    EXPECT_FALSE(scene->property("checked").toBool());
    // A click on the label, right of the 22-point box and the 8-point gap.
    const QPoint onLabel = scene->mapToScene(QPointF(22 + 8 + 5, scene->height() / 2)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, {}, onLabel);
    EXPECT_TRUE(scene->property("checked").toBool());
    // And on the gap.
    QTest::mouseClick(&window, Qt::LeftButton, {}, scene->mapToScene(QPointF(26, scene->height() / 2)).toPoint());
    EXPECT_FALSE(scene->property("checked").toBool());
}

TEST_F(DesignViewsTest, TheCheckboxLabelTakesTheControlsFontAndColourAndPanelsFillPlainParents)
{
    QQuickItem* scene = load(R"(
Item {
    width: 360; height: 300
    OutlinedCheckboxToggleStyle {
        objectName: "toggle"; text: "我已阅读并同意"
        font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded); labelColor: AppPalette.ink
    }
    Item { y: 60; width: 300; height: 200; GlassPanel { objectName: "panel" } }
})");
    ASSERT_TRUE(scene);
    QQuickItem* label = nullptr;
    // Walks the visual tree and picks the label by its type, since it is not looked up by a name.
    // The lambda calls itself, which is why it is held in a std::function. With several text
    // items, the last one visited would win.
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickText"))
            label = item;
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(find("toggle"));
    ASSERT_TRUE(label);
    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.family(), AppFonts::family(AppFonts::Rounded));
    EXPECT_EQ(label->property("color").value<QColor>().rgb(), AppPalette::ink().rgb());
    // The panel sets no width of its own; it takes its parent's 300, not the scene's 360.
    EXPECT_EQ(find("panel")->width(), 300);
}

TEST_F(DesignViewsTest, TheBackdropCirclesKeepTheirSizesInAnyContainer)
{
    // One container is smaller than two of the circles and the other larger than all three, so a
    // diameter scaled or clamped to the container would show.
    for (int size : {300, 900}) {
        QQuickItem* scene = load("MainBackdropView { width: " + QByteArray::number(size) + "; height: " +
                                 QByteArray::number(size) + " }");
        ASSERT_TRUE(scene);
        QList<double> diameters;
        // Children without a diameter property are skipped. The rest are taken in child order,
        // which the expected list relies on.
        for (QQuickItem* child : scene->childItems())
            if (child->property("diameter").isValid())
                diameters.push_back(child->property("diameter").toDouble());
        EXPECT_EQ(diameters, (QList<double>{420, 300, 520}));
    }
}

TEST(DesignSymbolsTest, EveryNamedSymbolHasAGlyphInTheIconFont)
{
    QFont iconFont(Symbols::fontFamily());
    iconFont.setPixelSize(24);
    // Qt substitutes another font when a family is missing, and the glyph checks would then look
    // at the wrong one, so the test stops here instead.
    ASSERT_EQ(QFontInfo(iconFont).family(), Symbols::fontFamily()) << "the icon font is not installed";
    const QRawFont raw = QRawFont::fromFont(iconFont);
    for (const QString& name : Symbols::names()) {
        const QString glyph = Symbols::glyph(name);
        // Fatal, because the next check reads the first character. One QChar also means that the
        // symbol's code point lies in the basic plane.
        ASSERT_EQ(glyph.size(), 1) << name.toStdString();
        EXPECT_TRUE(raw.supportsCharacter(glyph.at(0))) << name.toStdString();
    }
    EXPECT_TRUE(Symbols::glyph(QStringLiteral("no.such.symbol")).isEmpty());
}

TEST(DesignFontsTest, ChineseAndDigitsComeFromTheInterfaceFamilies)
{
    for (AppFonts::Design design : {AppFonts::Default, AppFonts::Rounded, AppFonts::Monospaced}) {
        const QFont font = AppFonts::make(13, QFont::DemiBold, design);
        EXPECT_EQ(QFontInfo(font).family(), AppFonts::family(design));
        EXPECT_EQ(font.pixelSize(), 13);
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x7ed3))); // 结
    }
    const QFontMetrics mono(AppFonts::make(13, QFont::DemiBold, AppFonts::Monospaced));
    EXPECT_EQ(mono.horizontalAdvance(QStringLiteral("11:11")), mono.horizontalAdvance(QStringLiteral("88:88")));
}

} // namespace

// A switch shows its state by its symbol alone: the two states must not
// draw the same glyph.
TEST(DesignSymbolsTest, TheTwoStatesOfASwitchDrawDifferentGlyphs)
{
    const std::pair<const char*, const char*> states[] = {{"pin", "pin.fill"}, {"eye", "eye.slash.fill"}};
    for (const auto& [off, on] : states)
        EXPECT_NE(Symbols::glyph(QString::fromLatin1(off)), Symbols::glyph(QString::fromLatin1(on))) << off;
}

namespace {

// A scrolling area's edge fades where content lies past it, and only there:
// at the bottom at first, at both edges in between, at the top at the end,
// and nowhere while everything fits.
TEST_F(DesignViewsTest, AScrollingAreaFadesOnlyAtTheEdgesContentLiesPast)
{
    // Children of a Flickable normally go into its moving content. The explicit parent puts the
    // fade on the area itself, so it stays at the edge while the content scrolls.
    QQuickItem* scene = load(R"(
Item {
    width: 200; height: 120
    Flickable {
        id: area
        objectName: "area"
        anchors.fill: parent
        contentHeight: content.height
        Rectangle { id: content; objectName: "content"; width: 200; height: 400; color: "black" }
        ScrollEdgeFade { parent: area; area: area; surfaceColor: "white" }
    }
}
)");
    ASSERT_TRUE(scene);
    QQuickItem* area = find("area");
    QQuickItem* top = find("topEdgeFade");
    QQuickItem* bottom = find("bottomEdgeFade");
    ASSERT_TRUE(area && top && bottom);
    // Visibility is read right after contentY is set, with no turn of the event loop between, so
    // the fades must follow the position at once.
    const auto at = [&](double contentY) {
        area->setProperty("contentY", contentY);
        return std::pair(top->isVisible(), bottom->isVisible());
    };
    EXPECT_EQ(at(0), std::pair(false, true));
    EXPECT_EQ(at(100), std::pair(true, true));
    // Content of 400 in a view of 120 ends at a contentY of 280, where nothing is left below.
    EXPECT_EQ(at(280), std::pair(true, false));
    find("content")->setHeight(100);
    EXPECT_EQ(at(0), std::pair(false, false));
    // Over the area's edges, across it, above its content.
    EXPECT_EQ(top->parentItem(), bottom->parentItem());
    EXPECT_DOUBLE_EQ(bottom->mapRectToItem(area, bottom->boundingRect()).bottom(), area->height());
    EXPECT_DOUBLE_EQ(top->width(), area->width());
}

} // namespace
