#pragma once

#include "QuickItems.h"
#include "ViewModelTest.h"

#include "app/QuillorbitApp.h"

#include <QFont>
#include <QGlyphRun>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <memory>

// The application over the view-model test fixture: real stores in a
// temporary folder, fakes for the rest, virtual time.
class AppTest : public ViewModelTest {
protected:
    ~AppTest() override { app.reset(); }

    // `customise` may change the services first, as for start().
    QuillorbitApp& makeApp(const std::function<void(Services&)>& customise = {})
    {
        app = std::make_unique<QuillorbitApp>(paths(), scheduler, [this, customise] {
            start(customise);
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

    // Lets the window draw a frame: its items are then laid out where the
    // user sees them (a layout places its rows when a frame is drawn).
    void drawFrame(QQuickWindow* window)
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        ASSERT_TRUE(waitUntil([&] { return !swapped.isEmpty(); })) << "the window drew no frame";
    }

    // Waits until the main window has the size its content asks for, which
    // it takes a moment after it shows (later on a busy machine): before
    // that, what it shows still moves.
    void waitForMainWindowSize()
    {
        QQuickWindow* main = app->mainWindow();
        const QQuickItem* chrome = findItem(main->contentItem(), QStringLiteral("chromeConfigurator"));
        ASSERT_TRUE(chrome);
        ASSERT_TRUE(waitUntil([&] { return main->height() <= chrome->property("targetSize").toSizeF().height(); }))
            << "the main window stayed " << main->height() << " high";
    }

    // The permission sheet at its tallest: the system audio, the language
    // pack and the speech model missing.
    void presentTallestPermissionSheet()
    {
        AppViewModel& model = app->viewModel();
        PermissionAudit audit = auditWithout(PermissionKind::screenCapture);
        audit.permissionPromptSupported = true;
        audit.localSpeechBackend = LocalSpeechBackend::unavailable;
        audit.onDeviceAvailable = false;
        audit.speechAssetState = SpeechModelAssetState::installRequired;
        audit.speechAssetInstallAvailable = true;
        audit.speechModelPackage = QStringLiteral("pocketsphinx-en-us");
        model.setPermissionAudit(audit);
        model.setPermissionStatusText(audit.summary(model.currentAudioInputSource()));
        model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
        model.presentPermissionSheet(PermissionSheetContext::currentMode);
        settle();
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
