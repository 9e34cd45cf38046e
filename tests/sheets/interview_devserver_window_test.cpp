// An interview prepared end to end as a user does it: the start button, the
// upload notice, a PDF résumé chosen in the real file dialog and read by the
// real import, the preparation by the stand-in backend, the session start.
#include "AppTestSupport.h"
#include "PdfResume.h"
#include "DevServer.h"
#include "FileDialogTestSupport.h"

#include "app/FileDialogs.h"
#include "backend/RemoteLLMProvider.h"
#include "core/Json.h"
#include "documents/DocumentImportService.h"
#include "mainwindow/SetupWindowController.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/BackendClients.h"
#include "viewmodel/DocumentAdapters.h"

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class InterviewEndToEndTest : public WithSuiteDevServer<AppTest> {
protected:
    void SetUp() override { server().reset(); }
    void TearDown() override
    {
        app.reset();
        QTest::qWait(200);
    }

    // Signed in on the stand-in (a session a past run stored), in interview
    // mode, with the application's own document picker and preparation.
    void launch()
    {
        const QString email = QStringLiteral("sheet-%1@example.com").arg(QCoreApplication::applicationPid());
        server().createAccount(email, QStringLiteral("pw-123456"));
        const DevServer::Session issued = server().signIn(email, InstallationIdentityStore(paths()).loadOrCreate());
        AuthSessionStore(paths()).save(Json::decode<AuthSession>(Json::serialize(issued.json)));
        AppPreferences preferences;
        preferences.autoLogin = true;
        preferences.mode = AppMode::interview;
        storePreferences(preferences);
        app = std::make_unique<QuillorbitApp>(paths(), scheduler, [this] {
            start([this](Services& services) {
                services.identity.backendBaseURL = server().baseUrlText();
                services.backendClients = std::make_unique<RemoteBackendClients>(scheduler);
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
            return QuillorbitApp::ViewModelBuild{std::move(vm), windows};
        });
        app->launch();
        ASSERT_TRUE(waitUntil([&] { return model().isSignedIn() && !model().isAutoRestoringSession(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));
    }
    AppViewModel& model() { return app->viewModel(); }
    bool waitUntil(const std::function<bool()>& done, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler->runDue();
                return done();
            },
            ms);
    }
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
