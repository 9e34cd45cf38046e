// Materials read from real files are prepared by the stand-in backend through
// the real import, preparation and answer-service clients, then reused by
// their fingerprint without another backend call.
#include "DevServerViewModelTest.h"

#include "documents/DocumentImportService.h"
#include "documents/DocumentPicker.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/PreparedSessionStore.h"
#include "viewmodel/DocumentAdapters.h"

#include <gtest/gtest.h>

namespace {

// Hands out the files the test chose, as the user would pick them.
class ChosenFiles final : public DocumentPicker {
public:
    QStringList next;
    QStringList chooseFiles(const DocumentPickerRequest&) override { return next; }
};

class PreparationDevServerTest : public DevServerViewModelTest {
protected:
    // Signed in at start on the stand-in, with the real document and preparation services.
    AppViewModel& startSignedIn(const QString& email)
    {
        storeSignedInSession(email, InstallationIdentityStore(paths()).loadOrCreate());
        AppPreferences preferences;
        preferences.autoLogin = true;
        preferences.mode = AppMode::pre;
        storePreferences(preferences);
        AppViewModel& model = start([this](Services& services) {
            useServer(services);
            services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
                paths(), DocumentImportService::Dependencies{picker, nullptr, std::nullopt}));
            services.makeSessionPreparationService = [](PreparedSessionStore& store) {
                return std::make_unique<SessionPreparationAdapter>(store);
            };
            useRemoteAnswerClients(services);
        });
        runLaterTurns();
        EXPECT_TRUE(waitUntil([&] { return model.isSignedIn() && !model.isAutoRestoringSession(); }));
        return model;
    }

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
    picker->next = {results.sourcePath};
    model.importDocumentsForCurrentMode();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreMaterialProcessing(); }));
    model.prepareCurrentModeSession();
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    EXPECT_EQ(model.currentPreparedSession(AppMode::pre)->id, prepared->id);
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/prepare")).size(), 1u);
}

} // namespace
