// Materials read from real files are prepared by the stand-in backend through
// the real import, preparation and answer-service clients, then reused by
// their fingerprint without another backend call.
#include "DevServerViewModelTest.h"

#include "documents/DocumentImportService.h"
#include "documents/DocumentPicker.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/PreparedSessionStore.h"
#include "viewmodel/DocumentAdapters.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Hands out the files the test chose, as the user would pick them.
class ChosenFiles final : public DocumentPicker {
public:
    // Set this before starting an import. The list is not used up, so a second import without a
    // new value picks the same files again.
    QStringList next;
    QStringList chooseFiles(const DocumentPickerRequest&) override { return next; }
};

class PreparationDevServerTest : public DevServerViewModelTest {
protected:
    // Signed in at start on the stand-in, with the real document and preparation services.
    AppViewModel& startSignedIn(const QString& email, const std::function<void(Services&)>& adjust = {})
    {
        // The stored session carries the installation identity created under the same paths, and
        // both it and autoLogin have to be in place before start() for the model to restore the
        // sign-in.
        storeSignedInSession(email, InstallationIdentityStore(paths()).loadOrCreate());
        AppPreferences preferences;
        preferences.autoLogin = true;
        preferences.mode = AppMode::pre;
        storePreferences(preferences);
        AppViewModel& model = start([this, &adjust](Services& services) {
            useServer(services);
            // Real import code with the test's picker in place of a file dialog, so files are
            // truly read from disk.
            services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
                paths(), DocumentImportService::Dependencies{picker, nullptr, std::nullopt}));
            services.makeSessionPreparationService = [](PreparedSessionStore& store) {
                return std::make_unique<SessionPreparationAdapter>(store);
            };
            useRemoteAnswerClients(services);
            // Runs last, so a test can wrap or replace the factories set above. Run earlier, its
            // changes could be overwritten by them.
            if (adjust)
                adjust(services);
        });
        runLaterTurns();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
        // return the model. Callers therefore assert isSignedIn() themselves.
        EXPECT_TRUE(waitUntil([&] { return model.isSignedIn() && !model.isAutoRestoringSession(); }));
        return model;
    }

    // Shared with the import service, so a test can change the next choice after the model has
    // started.
    std::shared_ptr<ChosenFiles> picker = std::make_shared<ChosenFiles>();
};

TEST_F(PreparationDevServerTest, ImportedFilesArePreparedOnceAndReusedByFingerprint)
{
    AppViewModel& model = startSignedIn(QStringLiteral("prep-%1@example.com").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(model.isSignedIn());
    picker->next = {writeFile(QStringLiteral("materials/thesis.md"), "# Robot arm\nA gripper that sorts parts.\n"),
                    writeFile(QStringLiteral("materials/results.txt"), "Accuracy rose from 80% to 95%.\n")};

    model.importDocumentsForCurrentMode();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreMaterialProcessing(); }));
    ASSERT_EQ(model.preUploadedDocuments().size(), 2u) << model.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("已上传 2 个文件，等待初始化"));

    model.prepareCurrentModeSession();
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::preparing);
    // Waits for the end of preparing, not for ready, so a failure ends the wait at once and the
    // next check prints its reason.
    ASSERT_TRUE(waitUntil([&] { return model.prePreparationState() != PreparationStageState::preparing; }));
    ASSERT_EQ(model.prePreparationState(), PreparationStageState::ready)
        << model.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/prepare")).size(), 1u);
    const std::optional<PreparedSession> prepared = model.currentPreparedSession(AppMode::pre);
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->preparedDigest.isEmpty());
    EXPECT_EQ(PreparedSessionStore(paths()).load(), model.preparedSessions());

    // One file away and picked again: the same materials, reused without a call.
    const UploadedDocument results = model.preUploadedDocuments()[1];
    model.removeDocument(results.id, AppMode::pre);
    EXPECT_FALSE(model.hasActivePrePreparedSession());
    // The results file was second and is appended second again, so the materials match the first
    // preparation in order as well as in content.
    picker->next = {results.sourcePath};
    model.importDocumentsForCurrentMode();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreMaterialProcessing(); }));
    model.prepareCurrentModeSession();
    // No wait here: reuse finishes within the call. The same session id and the unchanged count of
    // one request below confirm that nothing was sent.
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    EXPECT_EQ(model.currentPreparedSession(AppMode::pre)->id, prepared->id);
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/prepare")).size(), 1u);
}

// The answer service out of reach: the user reads why in Chinese, Qt's
// English words ("Connection refused") stay in the log.
TEST_F(PreparationDevServerTest, AnUnreachableAnswerServiceFailsWithAChineseReason)
{
    // Listening without a port number lets the system choose a free one. Closing the server then
    // leaves an address where nothing accepts connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), as a server that no longer listens reports 0.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    AppViewModel& model = startSignedIn(QStringLiteral("prep-off-%1@example.com").arg(QCoreApplication::applicationPid()),
                                        [unreachable](Services& services) {
                                            // Copied before the member is replaced. Had the lambda
                                            // read the member itself, it would call itself without
                                            // end.
                                            auto remote = services.makeLLMProvider;
                                            services.makeLLMProvider = [remote, unreachable](
                                                                           const QString&,
                                                                           const RemoteAuthenticationConfiguration& c) {
                                                // Swaps the address alone and passes the
                                                // authentication on, so the connection is what fails
                                                // and not the sign-in.
                                                return remote(unreachable, c);
                                            };
                                        });
    ASSERT_TRUE(model.isSignedIn());
    picker->next = {writeFile(QStringLiteral("materials/thesis.md"), "# Robot arm\nA gripper that sorts parts.\n")};
    model.importDocumentsForCurrentMode();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreMaterialProcessing(); }));
    // The import still works, since reading files does not need the answer service.
    ASSERT_EQ(model.preUploadedDocuments().size(), 1u);

    model.prepareCurrentModeSession();
    ASSERT_TRUE(waitUntil([&] { return model.prePreparationState() != PreparationStageState::preparing; }));
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::failed);
    EXPECT_EQ(model.errorText(), QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态"));
}

} // namespace
