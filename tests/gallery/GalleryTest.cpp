/*
 * Draws each gallery shot, a QML screen in one named state, in a real window and saves the result
 * as a PNG, then rewrites an HTML page that shows the pictures. A shot passes through show(),
 * which builds the app, lets the shot prepare it, creates the screen and waits for it to be on
 * display before the shot acts on it. capture() then joins the window and the windows that belong
 * to it into one picture, checking their texts on the way. The input helpers work on the window
 * that show() leaves in m_window, so they need show() to have got that far.
 */
#include "Gallery.h"

#include "app/WindowChrome.h"
#include "overlay/SessionEndFlow.h"
#include "TestPatience.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The index lists every picture in the folder (also those other tests
// save), so any one test process can rewrite it.
void writeIndex()
{
    QDir folder(screenshotFolder());
    QString html = QStringLiteral(
        "<!doctype html><meta charset=\"utf-8\"><title>Quillorbit screenshots</title>\n"
        "<style>body{font-family:sans-serif;background:#eee}figure{display:inline-block;margin:12px;vertical-align:top}"
        "img{border:1px solid #aaa;background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}</style>\n"
        "<h1>Quillorbit screenshots</h1>\n");
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        html += QStringLiteral("<figure><img src=\"%1\"><figcaption>%2</figcaption></figure>\n")
                    .arg(name, name.chopped(4).toHtmlEscaped());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader or
    // another test process finds either the old page or the new one, not half of one.
    QSaveFile file(folder.filePath(QStringLiteral("index.html")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(html.toUtf8());
        file.commit();
    }
}

} // namespace

namespace {

// Every shown text of the picture draws real glyphs (no empty boxes), and
// every symbol has one.
void expectEveryTextDrawn(QQuickItem* item, const QString& where)
{
    // isVisible() also takes the parents into account, so a hidden item's whole subtree is left
    // out.
    if (!item || !item->isVisible())
        return;
    // Properties are read by name because the text types share no public C++ class. An item
    // without "text" gives an empty string and passes.
    const QString text = item->property("text").toString();
    const QVariant font = item->property("font");
    if (!text.isEmpty() && font.canConvert<QFont>()) {
        EXPECT_TRUE(rendersWithRealGlyphs(text, font.value<QFont>())) << where.toStdString() << ": " << text.toStdString();
    }
    // For a text item with a "name" string, that name is the symbol asked for and an empty text
    // means that no glyph was found for it.
    const QVariant symbol = item->property("name");
    if (symbol.typeId() == QMetaType::QString && !symbol.toString().isEmpty() && item->inherits("QQuickText")) {
        EXPECT_FALSE(text.isEmpty()) << where.toStdString() << ": no glyph for the symbol " << symbol.toString().toStdString();
    }
    for (QQuickItem* child : item->childItems())
        expectEveryTextDrawn(child, where);
}

} // namespace

// Gives null before show() has made a window and when nothing bears the name; the input helpers
// turn both into a fatal failure.
QQuickItem* GalleryTest::item(const QString& objectName) const
{
    if (!m_window)
        return nullptr;
    if (auto* found = m_window->findChild<QQuickItem*>(objectName))
        return found;
    for (QQuickWindow* child : m_window->findChildren<QQuickWindow*>())
        if (auto* found = child->findChild<QQuickItem*>(objectName))
            return found;
    return nullptr;
}

QQuickWindow* GalleryTest::childWindow(const QString& objectName) const
{
    return m_window ? m_window->findChild<QQuickWindow*>(objectName) : nullptr;
}

void GalleryTest::click(const QString& objectName)
{
    QQuickItem* target = item(objectName);
    ASSERT_TRUE(target && target->window()) << objectName.toStdString();
    // The event goes to the item's own window, which for an item in a popover is not m_window, at
    // the item's centre in that window's coordinates.
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
}

// Sends no release, so the item stays pressed and the picture can show it that way.
void GalleryTest::press(const QString& objectName)
{
    QQuickItem* target = item(objectName);
    ASSERT_TRUE(target && target->window()) << objectName.toStdString();
    QTest::mousePress(target->window(), Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
}

void GalleryTest::hover(const QString& objectName)
{
    QQuickItem* target = item(objectName);
    ASSERT_TRUE(target && target->window()) << objectName.toStdString();
    QTest::mouseMove(target->window(), target->mapToScene(target->boundingRect().center()).toPoint());
}

bool GalleryTest::waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kTestPatienceMs);
}

// Being exposed is not enough here: the popover counts as open once its "revealed" has reached
// exactly 1, so a picture does not catch it half shown.
void GalleryTest::openPopover(const QString& control, const QString& popover)
{
    click(control);
    QQuickWindow* shown = childWindow(popover);
    ASSERT_TRUE(shown) << popover.toStdString();
    EXPECT_TRUE(waitFor([&] { return shown->isExposed() && shown->property("revealed").toDouble() == 1; }));
}

void GalleryTest::openWindow(const QString& objectName)
{
    QQuickWindow* shown = childWindow(objectName);
    ASSERT_TRUE(shown) << objectName.toStdString();
    shown->setProperty("open", true);
    EXPECT_TRUE(waitFor([&] { return shown->isExposed(); }));
}

void GalleryTest::show(const GalleryShot& shot)
{
    QuillorbitApp& running = makeApp();
    // Made before the shot's prepare step, so that step already finds it.
    m_sessionEnd = std::make_unique<SessionEndFlow>(running.viewModel(), *scheduler);
    if (shot.prepare)
        shot.prepare(*this);
    QQmlComponent component(&running.engine(),
                            QUrl::fromLocalFile(QStringLiteral(QUILLORBIT_GALLERY_DIR "/screens/") + shot.screen + QStringLiteral(".qml")));
    // Creation is split in two so that the properties are in place before completeCreate() runs
    // the screen's completion handlers. A plain create() would run these first, without the state.
    std::unique_ptr<QObject> created(component.beginCreate(running.engine().rootContext()));
    ASSERT_TRUE(created) << component.errorString().toStdString();
    QVariantMap initial{{QStringLiteral("galleryState"), shot.state}};
    // Passed just to screens that declare the property, since setting an unknown initial property
    // counts as a component error and would fail the check below.
    if (created->metaObject()->indexOfProperty("sessionEnd") >= 0)
        initial.insert(QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(m_sessionEnd.get()));
    component.setInitialProperties(created.get(), initial);
    component.completeCreate();
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    // Either way m_window ends up owning the screen: a Window becomes m_window itself, an Item
    // becomes the child of a new one.
    if (auto* window = qobject_cast<QQuickWindow*>(created.get())) {
        created.release();
        m_window.reset(window);
    } else {
        auto* root = qobject_cast<QQuickItem*>(created.release());
        ASSERT_TRUE(root) << "a screen is an Item or a Window";
        m_window = std::make_unique<QQuickWindow>();
        // Rounded up so that a fractional size is not cut: a width of 320.5 gives a window 321
        // wide.
        m_window->resize(qCeil(root->width()), qCeil(root->height()));
        // The QObject parent decides who deletes the item, the parent item where it is drawn; one
        // does not set the other.
        root->setParent(m_window.get());
        root->setParentItem(m_window->contentItem());
    }
    m_window->setPosition(120, 120);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kTestPatienceMs));
    // A window that sizes itself to its content (the main window) would do
    // so on a later turn, which could also run the view model's.
    if (auto* chrome = m_window->findChild<WindowChromeConfigurator*>()) {
        // The spy has to exist before the configuration is applied, or a frame swapped right after
        // it would go uncounted.
        QSignalSpy swapped(m_window.get(), &QQuickWindow::frameSwapped);
        chrome->applyConfiguration(m_window.get());
        EXPECT_TRUE(waitFor([&] {
            return m_window->contentItem()->size().toSize() == chrome->targetSize().toSize() && !swapped.isEmpty();
        }));
        // One more frame, drawn at the new size from the start.
        swapped.clear();
        m_window->update();
        EXPECT_TRUE(waitFor([&] { return !swapped.isEmpty(); }));
    }
    if (shot.act)
        shot.act(*this);
}

QImage GalleryTest::capture() const
{
    // The main window comes first and so is painted beneath the others. Of those, a window counts
    // if it is visible and has the main window as its direct transient parent.
    std::vector<QWindow*> windows{m_window.get()};
    QRect bounds = m_window->geometry();
    for (QWindow* candidate : QGuiApplication::allWindows())
        if (candidate != m_window.get() && candidate->isVisible() && candidate->transientParent() == m_window.get()) {
            windows.push_back(candidate);
            bounds |= candidate->geometry();
        }
    // The picture covers the union of all windows. A main window of 400x300 at (120,120) and a
    // popover of 200x100 at (100,400) give 420x380 from (100,120): the main window is drawn at
    // (20,0), the popover at (0,280).
    QImage picture(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (QWindow* shown : windows) {
        auto* quick = qobject_cast<QQuickWindow*>(shown);
        if (!quick)
            continue;
        expectEveryTextDrawn(quick->contentItem(), shown->objectName());
        QImage image = quick->grabWindow();
        // A grab comes in device pixels: at a ratio of 2, a 400x300 window gives 800x600. It is
        // scaled back to 400x300, and the ratio is set to 1 because the painter would otherwise
        // halve it once more.
        image.setDevicePixelRatio(1);
        painter.drawImage(shown->geometry().topLeft() - bounds.topLeft(), image.scaled(shown->size()));
    }
    return picture;
}

namespace {

class GalleryShotTest : public GalleryTest, public ::testing::WithParamInterface<GalleryShot> {};

TEST_P(GalleryShotTest, Renders)
{
    const GalleryShot& shot = GetParam();
    show(shot);
    // An ASSERT inside show() leaves just show(), so the test has to stop here itself before
    // capture() uses a window that may not exist.
    if (HasFatalFailure())
        return;
    const QImage picture = capture();
    ASSERT_FALSE(picture.isNull());
    const QString path = screenshotFolder() + QLatin1Char('/') + shot.screen + QLatin1Char('-') + shot.state + QStringLiteral(".png");
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    writeIndex();
}

INSTANTIATE_TEST_SUITE_P(Gallery, GalleryShotTest, ::testing::ValuesIn(galleryShots()),
                         [](const ::testing::TestParamInfo<GalleryShot>& info) {
                             // Test names may hold letters, digits and underscores alone, so
                             // "main-window" in state "dark" becomes main_window_dark while its
                             // file stays main-window-dark.png. Two shots must not end up with the
                             // same name.
                             QString name = info.param.screen + QLatin1Char('_') + info.param.state;
                             name.replace(QLatin1Char('-'), QLatin1Char('_'));
                             return name.toStdString();
                         });

} // namespace
