// An interview prepared end to end as a user does it: the start button, the
// upload notice, a PDF résumé chosen in the real file dialog and read by the
// real import, the preparation by the stand-in backend, the session start.
#include "DevServerAppTest.h"
#include "PdfResume.h"
#include "FileDialogTestSupport.h"

#include "app/FileDialogs.h"
#include "backend/RemoteLLMProvider.h"
#include "documents/DocumentImportService.h"
#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/DocumentAdapters.h"

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class InterviewEndToEndTest : public DevServerAppTest {
protected:
    // Signed in on the stand-in, in interview mode, with the application's
    // own document picker and preparation.
    void launch()
    {
        AppPreferences preferences;
        preferences.mode = AppMode::interview;
        launchSignedIn(preferences, [this](Services& services) {
            services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
                paths(), DocumentImportService::Dependencies{
                             std::make_shared<QtDocumentPicker>(std::make_shared<FileDialogHost>()), nullptr, 2}));
            services.makeSessionPreparationService = [](PreparedSessionStore& store) {
                return std::make_unique<SessionPreparationAdapter>(store);
            };
            services.makeLLMProvider = [store = services.authSessionStore, clock = services.scheduler](
                                           const QString& baseURL, const RemoteAuthenticationConfiguration& c) {
                return std::shared_ptr<LLMProvider>(std::make_shared<RemoteLLMProvider>(baseURL, store, c, *clock));
            };
        });
    }
    AppViewModel& model() { return app->viewModel(); }
    void click(QQuickWindow* window, const QString& objectName)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (target = findItem(window->contentItem(), objectName)) && target->isVisible(); }))
            << objectName.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    QString pdfResume() { return writePdfResume(writeFile(QStringLiteral("materials/resume.pdf"), QByteArray())); }
};

TEST_F(InterviewEndToEndTest, ARealPdfResumeIsPreparedByTheBackendAndTheSessionStarts)
{
    launch();
    const QString resume = pdfResume();
    QQuickWindow* main = app->mainWindow();
    // The signed-in screen has slid in.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* slide = findItem(main->contentItem(), QStringLiteral("signedInContentSlide"));
        return slide && slide->x() == 0 && slide->opacity() == 1;
    }));
    click(main, QStringLiteral("startAssistanceButton"));
    auto* sheet = main->findChild<QQuickWindow*>(QStringLiteral("preparationSheet"));
    ASSERT_TRUE(waitUntil([&] { return sheet->isExposed(); }));

    click(sheet, QStringLiteral("uploadResumeButton"));
    // The file dialog runs in its own event loop, opened by the notice's continue button.
    bool chosen = false;
    whenDialogShows([&](QFileDialog& dialog) {
        chosen = true;
        typePathAndAccept(dialog, resume);
    });
    click(sheet, QStringLiteral("uploadNoticeContinueButton"));
    ASSERT_TRUE(waitUntil([&] { return chosen && !model().isInterviewMaterialProcessing(); }));
    ASSERT_EQ(model().interviewResumeDocuments().size(), 1u) << model().errorText().value_or(QString()).toStdString();
    EXPECT_EQ(model().interviewResumeDocuments()[0].fileName, QStringLiteral("resume.pdf"));

    click(sheet, QStringLiteral("submitButton"));
    ASSERT_TRUE(waitUntil([&] { return model().interviewPreparationState() != PreparationStageState::preparing; }));
    ASSERT_EQ(model().interviewPreparationState(), PreparationStageState::ready)
        << model().errorText().value_or(QString()).toStdString();
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/prepare")).size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return model().state().sessionLifecycle.startGeneration.current() == 1; }));
}

} // namespace
