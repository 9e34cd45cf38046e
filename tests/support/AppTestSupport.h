#pragma once

#include "QuickItems.h"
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
