#pragma once

#include "ViewModelTest.h"

#include "app/QuillorbitApp.h"

#include <QFont>
#include <QGlyphRun>
#include <QQuickItem>
#include <QTest>
#include <QTextLayout>

#include <memory>

// The application over the view-model test fixture: real stores in a
// temporary folder, fakes for the rest, virtual time.
class AppTest : public ViewModelTest {
protected:
    ~AppTest() override { app.reset(); }

    QuillorbitApp& makeApp()
    {
        app = std::make_unique<QuillorbitApp>(paths(), scheduler, [this] {
            start();
            return QuillorbitApp::ViewModelBuild{std::move(vm), windows};
        });
        return *app;
    }

    // A few turns of the main loop with what falls due in virtual time.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler->runDue();
            QCoreApplication::processEvents();
        }
    }
    // Waits for `done`, running what falls due in virtual time meanwhile.
    bool waitUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler->runDue();
                return done();
            },
            ms);
    }

    std::unique_ptr<QuillorbitApp> app;
};

// Every character is drawn from a font that has it: glyph 0 is the empty box.
inline bool rendersWithRealGlyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs)
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

// The item named `objectName` at or below `from`. Items a Repeater makes are
// not QObject children of the window: this walks the item tree.
inline QQuickItem* findItem(QQuickItem* from, const QString& objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

// Every item named `objectName` at or below `from`, in tree order.
inline QList<QQuickItem*> findItems(QQuickItem* from, const QString& objectName)
{
    QList<QQuickItem*> found;
    if (!from)
        return found;
    if (from->objectName() == objectName)
        found.push_back(from);
    for (QQuickItem* child : from->childItems())
        found += findItems(child, objectName);
    return found;
}

// The first text item at or below `from` that shows `text`.
inline QQuickItem* findText(QQuickItem* from, const QString& text)
{
    if (!from)
        return nullptr;
    if (from->inherits("QQuickText") && from->property("text").toString() == text)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findText(child, text))
            return found;
    return nullptr;
}
