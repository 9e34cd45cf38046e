/*
 * Checks that what six stores write can be read back from their files after those files have moved
 * to another folder. The single test first saves through short-lived store objects, then looks at
 * the folder listing, the file modes and the raw bytes, where the marker strings must not be
 * found. After that it renames the data and config trees under a new root and loads through stores
 * built on that root. The loaded values are compared with the ones saved, apart from the password
 * inside the preferences, which must come back blank.
 */
#include "TempAppPaths.h"

#include "core/Json.h"
#include "models/AppPreferences.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/LocalSecretBox.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

using RestartTest = TempAppPathsTest;

const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const auto folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QFileDevice::Permissions modeOf(const QString& path)
{
    // Qt reports the current user's rights next to the owner's, so a 0600 file owned by the test
    // user also carries ReadUser and WriteUser. Masking the User bits leaves owner, group and
    // other, which can be compared exactly.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

AppPreferences changedPreferences()
{
    AppPreferences p;
    p.email = QStringLiteral("User@Example.com");
    p.rememberPassword = true;
    p.autoLogin = true;
    // This value must neither appear on disk nor come back: the test searches the files for it and
    // expects an empty string after loading.
    p.rememberedPassword = QStringLiteral("legacy-password-marker");
    p.acceptedTerms = true;
    p.mode = AppMode::drama;
    p.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage(QStringLiteral("zh-TW"))};
    p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
    p.dramaSubtitleColorStyle = DramaSubtitleColorStyle::red;
    p.dramaSubtitleScale = 1.7;
    p.preOverlayTextScale = 1.4;
    p.answerLength = AnswerLength::concise;
    p.overlayTextStyle = OverlayTextStyle::sky;
    p.overlayTextColor = OverlayColorValue{0.1, 0.2, 0.3, 0.4};
    p.historySaveFolderPath = QStringLiteral("/home/folder-marker/历史");
    return p;
}

// Every file below `folder` whose bytes contain `needle`.
QStringList filesContaining(const QString& folder, const QByteArray& needle)
{
    QStringList hits;
    // QDir::Hidden brings dot files into the search, so a marker left in a hidden temporary file
    // is found too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            hits << file.fileName();
    }
    return hits;
}

} // namespace

// One run writes every store; the next run, from the files alone, reads them back.
TEST_F(RestartTest, EveryStoreSurvivesARestart)
{
    const AppPreferences preferences = changedPreferences();
    const AuthSession session{QStringLiteral("access-token-marker"), QStringLiteral("refresh-token-marker"),
                              AuthenticatedAccount{QStringLiteral("u1"), QStringLiteral("user@example.com"), QStringLiteral("名字")}};
    PreparedSession prepared;
    prepared.mode = AppMode::interview;
    prepared.accountScope = QStringLiteral("user@example.com");
    prepared.provider = LLMProviderKind::qwen;
    prepared.model = FastModelPreset::qwen35Flash;
    prepared.preparedDigest = QStringLiteral("上下文");
    prepared.createdAt = Timestamp{801234567.123456};
    prepared.sourceFilesMetadata = {PreparedSourceFileMetadata{QStringLiteral("简历.pdf"), QStringLiteral("pdf"), 1200}};
    RecentHistorySession history;
    history.mode = AppMode::lecture;
    history.accountScope = QStringLiteral("user@example.com");
    history.sourceLanguageDisplayName = QStringLiteral("法语");
    history.targetLanguageDisplayName = QStringLiteral("中文");
    history.endedAt = Timestamp{801234999.5};
    history.turns = {ConversationTurn::make(QStringLiteral("Bonjour"), QString(), QStringLiteral("你好"))};

    QString installId;
    {
        // Each store here is a temporary that is gone at the end of its statement, so the loads
        // further down cannot profit from state held in these objects.
        SettingsStore(paths()).save(preferences);
        installId = InstallationIdentityStore(paths()).loadOrCreate();
        AuthSessionStore(paths()).save(session);
        // The blanks are deliberate: the password must return with its own, while the address is
        // later looked up trimmed and in lower case.
        RememberedPasswordStore(paths()).save(QStringLiteral(" pass-marker "), QStringLiteral(" User@Example.com "));
        PreparedSessionStore(paths()).insertAndActivate(prepared, AppMode::interview);
        RecentHistoryStore(paths()).insert(history);
    }

    const QString data = paths().applicationDataDirectory();
    // The list is compared whole, so a leftover temporary file fails the test as much as a missing
    // store file does.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"auth-session.json", "install-id.txt", "local-secret.key", "prepared-sessions.json",
                           "recent-history.json", "remembered-password.json"}));
    EXPECT_EQ(modeOf(data), folderMode);
    for (const char* secret : {"local-secret.key", "install-id.txt", "auth-session.json", "remembered-password.json"})
        EXPECT_EQ(modeOf(paths().dataFile(QString::fromLatin1(secret))), fileMode) << secret;
    const LocalSecretBox box(paths());
    EXPECT_EQ(box.open(readFile(paths().dataFile(QStringLiteral("auth-session.json")))), Json::encode(session));
    EXPECT_NO_THROW(box.open(QSettings(paths().userDefaultsFile(), QSettings::IniFormat).value(QLatin1String(SettingsStore::key)).toByteArray()));
    for (const char* needle : {"access-token-marker", "refresh-token-marker", "pass-marker", "legacy-password-marker", "folder-marker"})
        EXPECT_EQ(filesContaining(root(), needle), QStringList()) << needle << " is stored in plain text";

    // Move the files to a new place, so nothing remembered by path can answer.
    const QString next = root() + QStringLiteral("/next-run");
    QDir().mkpath(next);
    ASSERT_TRUE(QDir().rename(root() + QStringLiteral("/data"), next + QStringLiteral("/data")));
    ASSERT_TRUE(QDir().rename(root() + QStringLiteral("/config"), next + QStringLiteral("/config")));
    const AppPaths restarted = AppPaths::underRoot(next);

    AppPreferences expected = preferences;
    // Saving drops the password kept in the preferences, so the loaded copy equals the saved one
    // only after this field is cleared.
    expected.rememberedPassword.clear();
    EXPECT_EQ(SettingsStore(restarted).load(), expected);
    // loadOrCreate would make a new identifier if it found no file, so equality shows that the
    // moved file was read.
    EXPECT_EQ(InstallationIdentityStore(restarted).loadOrCreate(), installId);
    EXPECT_EQ(AuthSessionStore(restarted).load(), session);
    EXPECT_EQ(RememberedPasswordStore(restarted).loadPassword(QStringLiteral("user@example.com")), QStringLiteral(" pass-marker "));
    EXPECT_EQ(PreparedSessionStore(restarted).load(), std::vector{prepared});
    const auto histories = RecentHistoryStore(restarted).load(QStringLiteral("USER@example.com"));
    // This has to be an ASSERT, because front() on an empty result would be undefined behaviour.
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(Json::encode(histories.front()), Json::encode(history));
}
