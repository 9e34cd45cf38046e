/*
 * Tests the settings, installation identity, sign-in session and remembered password stores
 * against real files in a temporary root. Many tests put bytes on disk directly, as plain JSON,
 * damaged data, links or leftover files, then call a store and check both its answer and what is
 * on disk afterwards. The sealed stores share one key file, so damage to that key affects them
 * together, while damage to one sealed file must leave the others readable. The later tests follow
 * that shared state across several stores, and there the order of saving, damaging and loading
 * matters.
 */
#include "TempAppPaths.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "models/AppPreferences.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/LocalSecretBox.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <functional>

#include <unistd.h>

namespace {

const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions modeOf(const QString& path)
{
    // Qt adds the current user's rights to the Owner bits; without this mask a plain 0600 file
    // would not equal fileMode.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Gives the tests a way around the stores: they can read or plant the raw settings value and open
// a sealed file without the code under test.
class StoreTest : public TempAppPathsTest {
protected:
    QVariant storedPreferences() const
    {
        // The QVariant is invalid when the key is absent, which lets a test tell a missing value
        // from an empty one.
        return QSettings(paths().userDefaultsFile(), QSettings::IniFormat).value(QLatin1String(SettingsStore::key));
    }
    void storePreferences(const QVariant& value) const
    {
        QSettings settings(paths().userDefaultsFile(), QSettings::IniFormat);
        settings.setValue(QLatin1String(SettingsStore::key), value);
        // Writes the value out at once, so the file already holds it when the store under test
        // reads it.
        settings.sync();
    }
    QByteArray openFile(const QString& path) const { return LocalSecretBox(paths()).open(readFile(path)); }
};

AuthSession sampleSession(const QString& access = QStringLiteral("access-1"))
{
    // The account has no display name, so comparing a loaded session with this one also covers the
    // absent optional.
    return AuthSession{access, QStringLiteral("refresh-1"), AuthenticatedAccount{"u1", "a@b.c", std::nullopt}};
}

} // namespace

TEST_F(StoreTest, SettingsRoundTripSealedWithBlankLegacyPassword)
{
    const SettingsStore store(paths());
    // With nothing stored, loading yields the defaults, and it must not write them back.
    EXPECT_EQ(store.load(), AppPreferences());
    EXPECT_FALSE(storedPreferences().isValid()) << "loading stores nothing";

    AppPreferences p;
    p.email = QStringLiteral("a@b.c");
    p.mode = AppMode::drama;
    p.rememberedPassword = QStringLiteral("secret");
    store.save(p);
    const QByteArray first = storedPreferences().toByteArray();
    EXPECT_FALSE(first.contains("a@b.c")) << "stored sealed";
    const auto plain = Json::parse(LocalSecretBox(paths()).open(first)).toObject();
    // The test sets three fields, yet the object has 29 entries, so fields left at their defaults
    // are written too. Adding or removing an encoded preference changes this number.
    EXPECT_EQ(plain.size(), 29);
    // The fallback "x" would come back if the entry were missing or not a string, so this demands
    // an entry that is present and blank.
    EXPECT_EQ(plain.value(QLatin1String("rememberedPassword")).toString(QStringLiteral("x")), QString());

    AppPreferences expected = p;
    expected.rememberedPassword.clear();
    EXPECT_EQ(SettingsStore(paths()).load(), expected);
    store.save(p);
    // Saving equal preferences again gives different bytes, because each seal starts with a fresh
    // nonce.
    EXPECT_NE(storedPreferences().toByteArray(), first);
    EXPECT_EQ(store.load(), expected);
}

// The preferences name the account and the folders chosen: the file and its
// folder are the user's alone whatever the umask, also an earlier version's.
TEST_F(StoreTest, PreferencesFileAndItsFolderArePrivate)
{
    const CommonUmask umask;
    const QString file = paths().userDefaultsFile();
    const QString folder = QFileInfo(file).absolutePath();
    AppPreferences preferences;
    preferences.email = QStringLiteral("a@b.c");
    {
        const SettingsStore store(paths());
        store.save(preferences);
        EXPECT_EQ(permissionBits(file), 0600);
        EXPECT_EQ(permissionBits(folder), 0700);
        // The second save meets an existing file, a different path from creating one, and the mode
        // must again end as 0600.
        preferences.email = QStringLiteral("d@e.f");
        store.save(preferences);
        EXPECT_EQ(permissionBits(file), 0600);
    }

    // Sets the file to 0644 and, below, the folder to 0705, standing for files that an earlier
    // version left readable by others.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const SettingsStore store(paths());
    // The modes are checked before load is called, so constructing the store has to narrow them by
    // itself.
    EXPECT_EQ(permissionBits(file), 0600);
    EXPECT_EQ(permissionBits(folder), 0700);
    EXPECT_EQ(store.load(), preferences);
}

TEST_F(StoreTest, SettingsLegacyAndDamagedValues)
{
    const SettingsStore store(paths());
    // Plain JSON is planted without a seal, the older form. Loading has to accept it and replace
    // it with a sealed value.
    storePreferences(QByteArray(R"({"email":"old@b.c","rememberedPassword":"pw","rememberPassword":true})"));
    // The caller receives the old password this one time; the value sealed back to disk already
    // has it blanked, so a later load no longer finds it.
    const AppPreferences legacy = store.load();
    EXPECT_EQ(legacy.rememberedPassword, QStringLiteral("pw")) << "returned as decoded";
    EXPECT_EQ(legacy.email, QStringLiteral("old@b.c"));
    const auto resealed = Json::parse(LocalSecretBox(paths()).open(storedPreferences().toByteArray())).toObject();
    EXPECT_EQ(resealed.value(QLatin1String("rememberedPassword")).toString(), QString());
    EXPECT_EQ(resealed.value(QLatin1String("email")).toString(), QStringLiteral("old@b.c"));

    // An object without any entries is valid legacy input: every preference falls back to its
    // default and the value is sealed as well.
    storePreferences(QByteArray("{}"));
    EXPECT_EQ(store.load(), AppPreferences());
    EXPECT_NO_THROW(LocalSecretBox(paths()).open(storedPreferences().toByteArray()));

    // These 32 bytes are long enough for a blob, but they neither open nor parse. Loading answers
    // with defaults and leaves the bytes in place.
    const QByteArray garbage = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    storePreferences(garbage);
    EXPECT_EQ(store.load(), AppPreferences());
    EXPECT_EQ(storedPreferences().toByteArray(), garbage) << "kept until the next save";

    // A stored mode of "Drama" must load as the default preferences and not raise an error.
    storePreferences(QByteArray(R"({"mode":"Drama"})"));
    EXPECT_EQ(store.load(), AppPreferences());
}

TEST_F(StoreTest, InstallationIdentity)
{
    const InstallationIdentityStore store(paths());
    const QString id = store.loadOrCreate();
    // The form is 8-4-4-4-12 lower-case hex digits, 36 characters with the four hyphens.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(id).hasMatch());
    // The file holds exactly the identifier, without a line end.
    EXPECT_EQ(readFile(store.filePath()), id.toUtf8());
    EXPECT_EQ(modeOf(store.filePath()), fileMode);
    EXPECT_EQ(InstallationIdentityStore(paths()).loadOrCreate(), id);

    // Upper case and a trailing newline are tolerated on reading. The returned identifier is
    // normalised, while the file keeps its bytes and only its mode is narrowed from 0604 to 0600.
    const QByteArray upper = "6F9619FF-8B86-D011-B42D-00C04FC964FF\n";
    writeFile(QStringLiteral("data/Quillorbit/install-id.txt"), upper);
    QFile::setPermissions(store.filePath(), fileMode | QFileDevice::ReadOther);
    EXPECT_EQ(store.loadOrCreate(), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(readFile(store.filePath()), upper);
    EXPECT_EQ(modeOf(store.filePath()), fileMode);

    // Braces, missing hyphens, empty text, other words and stray leading bytes are not tolerated,
    // and each leads to a new identifier. The last literal is split in two because a hex escape
    // takes as many hex digits as follow, so "\xfe6f" would be read as one escape.
    const QByteArray damaged[] = {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "6F9619FF8B86D011B42D00C04FC964FF", "", "hello",
                                  "\xff\xfe" "6f9619ff-8b86-d011-b42d-00c04fc964ff"};
    for (const QByteArray& content : damaged) {
        writeFile(QStringLiteral("data/Quillorbit/install-id.txt"), content);
        const QString fresh = store.loadOrCreate();
        EXPECT_EQ(fresh.size(), 36) << content.constData();
        // The replacement is written at once, otherwise every start would produce another
        // identifier.
        EXPECT_EQ(readFile(store.filePath()), fresh.toUtf8());
    }
}

TEST_F(StoreTest, InstallationIdentityWithoutWritableFolder)
{
    // A file where the data folder belongs: nothing can be created there.
    writeFile(QStringLiteral("data"), "not a folder");
    const InstallationIdentityStore store(paths());
    const QString first = store.loadOrCreate();
    // The same object is asked twice and gives two different identifiers: without a file it still
    // answers, but it does not remember its last answer.
    const QString second = store.loadOrCreate();
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, second);
}

TEST_F(StoreTest, AuthSessionSealedRoundTripAndClear)
{
    const AuthSessionStore store(paths());
    // A missing file means signed out and is not an error. The line below shows that asking does
    // not create a key either.
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(QFile::exists(paths().dataFile(QStringLiteral("local-secret.key"))));

    store.save(sampleSession());
    const QByteArray json = Json::encode(sampleSession());
    // The file is the bare blob, the JSON plus the 28 bytes that sealing adds, with nothing around
    // it.
    EXPECT_EQ(readFile(store.filePath()).size(), json.size() + 28);
    EXPECT_EQ(openFile(store.filePath()), json);
    EXPECT_EQ(modeOf(store.filePath()), fileMode);
    EXPECT_EQ(AuthSessionStore(paths()).load(), sampleSession());

    store.save(sampleSession(QStringLiteral("access-2")));
    EXPECT_EQ(store.load()->accessToken, QStringLiteral("access-2"));

    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    // Clearing is idempotent: the file is already gone here and the call must not throw.
    EXPECT_NO_THROW(store.clear());
}

TEST_F(StoreTest, AuthSessionLegacyAndDamagedFiles)
{
    const AuthSessionStore store(paths());
    // A session stored as plain JSON is accepted once and sealed in place, so the next load takes
    // the sealed path.
    const QString legacyPath = writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), Json::encode(sampleSession()));
    EXPECT_EQ(store.load(), sampleSession());
    EXPECT_EQ(openFile(legacyPath), Json::encode(sampleSession())) << "sealed in place";
    EXPECT_EQ(modeOf(legacyPath), fileMode);

    const QByteArray random = QByteArray::fromHex("8badf00d8badf00d8badf00d8badf00d8badf00d8badf00d8badf00d8badf00d");
    writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), random);
    // Bytes that neither open nor parse raise JsonError, unlike a missing file, and stay on disk
    // unchanged.
    EXPECT_THROW(store.load(), JsonError);
    EXPECT_EQ(readFile(legacyPath), random);

    // This blob opens correctly under the current key, so the error comes from decoding: the
    // account carries nothing but an id.
    writeFile(QStringLiteral("data/Quillorbit/auth-session.json"),
              LocalSecretBox(paths()).seal(R"({"accessToken":"a","refreshToken":"r","account":{"id":"u"}})"));
    EXPECT_THROW(store.load(), JsonError);
}

TEST_F(StoreTest, RememberedPasswordTable)
{
    const RememberedPasswordStore store(paths());
    EXPECT_EQ(store.loadPassword(QStringLiteral("a@b.c")), QString());
    EXPECT_FALSE(QFile::exists(store.filePath()));

    store.save(QStringLiteral("  pass word "), QStringLiteral("  User@Example.COM\n"));
    // The address is trimmed and put in lower case before it is stored, while the password keeps
    // its blanks, two in front and one behind.
    EXPECT_EQ(openFile(store.filePath()), QByteArray(R"({"email":"user@example.com","password":"  pass word "})"));
    EXPECT_EQ(modeOf(store.filePath()), fileMode);
    // The lookup address is normalised in the same way. An empty or blank one matches whatever
    // account is stored, and a different address gets an empty password.
    const std::pair<const char*, const char*> lookups[] = {
        {"user@example.com", "  pass word "}, {" USER@example.com ", "  pass word "},
        {"", "  pass word "},                 {"   ", "  pass word "},
        {"other@example.com", ""},
    };
    for (const auto& [email, expected] : lookups)
        EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QString::fromUtf8(email)), QString::fromUtf8(expected)) << email;

    // Saving an empty password means forgetting: the file is deleted and no empty entry is
    // written.
    store.save(QString(), QStringLiteral("user@example.com"));
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // Puts a file back first, so that the next save, with a blank address, has something to
    // delete.
    store.save(QStringLiteral("pw"), QStringLiteral("user@example.com"));
    store.save(QStringLiteral("pw"), QStringLiteral("   "));
    EXPECT_FALSE(QFile::exists(store.filePath()));
}

TEST_F(StoreTest, RememberedPasswordLegacyFiles)
{
    const RememberedPasswordStore store(paths());
    // Stored as typed by an older version: the first lookup already matches.
    writeFile(QStringLiteral("data/Quillorbit/remembered-password.json"), R"({"email":" Old@Example.com ","password":"pw"})");
    EXPECT_EQ(store.loadPassword(QStringLiteral("old@example.com")), QStringLiteral("pw"));
    // The lookup also rewrote the file, now sealed and with the address normalised.
    EXPECT_EQ(openFile(store.filePath()), QByteArray(R"({"email":"old@example.com","password":"pw"})"));
    EXPECT_EQ(modeOf(store.filePath()), fileMode);
    EXPECT_EQ(store.loadPassword(QStringLiteral("OLD@example.com")), QStringLiteral("pw"));

    writeFile(QStringLiteral("data/Quillorbit/remembered-password.json"), R"({"email":"a@b.c","password":""})");
    // An entry with an empty password is worth nothing, so loading removes its file as well.
    EXPECT_EQ(store.loadPassword(QString()), QString());
    EXPECT_FALSE(QFile::exists(store.filePath()));

    writeFile(QStringLiteral("data/Quillorbit/remembered-password.json"), R"({"email":"a@b.c"})");
    // An object without a password entry gives an empty result and no exception.
    EXPECT_EQ(store.loadPassword(QString()), QString());
}

// What kills during key creation and preference writes left behind goes at the
// next start, once old enough to belong to no running write; the key stays.
TEST_F(StoreTest, LeftoversOfKilledWritesGoAtTheNextStart)
{
    const QString keyPath = paths().dataFile(QStringLiteral("local-secret.key"));
    // A key with the right length and varied bytes, so the box accepts it and any change to the
    // file during cleaning would show.
    const QByteArray key = QByteArray::fromHex("8c3f0b6e1a9d4c7b2e5f80a1d3c6b9e4f7a0132d5c8e6b4f9a1d2c3e4f5a6b7c");
    // writeFile takes a path relative to the root, so the root and the slash after it are cut off.
    writeFile(QFileInfo(keyPath).absoluteFilePath().mid(root().size() + 1), key);
    const QString keyFolder = QFileInfo(keyPath).absolutePath();
    const QString settingsFolder = QFileInfo(paths().userDefaultsFile()).absolutePath();
    const auto age = [](const QString& path, int seconds) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
        // Moves the modification time into the past, the property that separates an abandoned file
        // from one still being written.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    const auto leftover = [&](const QString& path, int seconds) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        // Closed before its time is set, because flushing the buffered bytes later would make the
        // file look new again.
        file.close();
        age(path, seconds);
    };
    const QString linked = keyPath + QStringLiteral(".0123456789abcdef0123456789abcdef.tmp");
    // A hard link to the key, as a kill between linking the key and removing its temporary name
    // would leave. Cleaning must drop this name while the key's own name and contents stay.
    ASSERT_EQ(::link(QFile::encodeName(keyPath).constData(), QFile::encodeName(linked).constData()), 0);
    age(keyPath, 600); // the link shares the key's time
    leftover(keyPath + QStringLiteral(".fedcba9876543210fedcba9876543210.tmp"), 600);
    leftover(keyPath + QStringLiteral(".Ab12Cd"), 600);
    // The suffix has the same shape as the one above, but the file is new and could belong to a
    // running write, so it must survive.
    leftover(keyPath + QStringLiteral(".Fresh1"), 0);
    // Old enough to go, but the middle of the name is not 32 hex digits, so it is not taken for a
    // temporary file.
    leftover(keyPath + QStringLiteral(".not-a-temporary.tmp"), 600);
    QDir().mkpath(settingsFolder);
    leftover(paths().userDefaultsFile() + QStringLiteral(".Xy12Zq"), 600);
    leftover(paths().userDefaultsFile() + QStringLiteral(".Fresh2"), 0);

    AppPreferences preferences;
    preferences.email = QStringLiteral("a@b.c");
    // Using the settings store is enough to clean both places, the key's folder and the settings
    // folder.
    const SettingsStore store(paths());
    store.save(preferences);
    EXPECT_EQ(store.load(), preferences);

    EXPECT_EQ(readFile(keyPath), key);
    EXPECT_EQ(QDir(keyFolder).entryList({QStringLiteral("local-secret.key*")}, QDir::Files, QDir::Name),
              QStringList({QStringLiteral("local-secret.key"), QStringLiteral("local-secret.key.Fresh1"),
                           QStringLiteral("local-secret.key.not-a-temporary.tmp")}));
    const QString conf = QFileInfo(paths().userDefaultsFile()).fileName();
    QStringList confFiles = QDir(settingsFolder).entryList({conf + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    // The lock file beside the settings may or may not be left behind and says nothing about
    // cleaning, so it is taken out of the comparison.
    confFiles.removeAll(conf + QStringLiteral(".lock"));
    EXPECT_EQ(confFiles, QStringList{conf + QStringLiteral(".Fresh2")});
}

// A link planted where a store keeps its file (another user's, in a shared
// temporary folder; or anyone's who could write there once) is refused: the
// store neither writes through it nor takes what it points to as its own.
TEST_F(StoreTest, ALinkPlantedWhereAStoreWritesIsRefused)
{
    const QString victim = writeFile(QStringLiteral("elsewhere/victim"), "untouched");
    // This target does not exist. Writing through a link to it would create it, which the check on
    // its existence below would reveal.
    const QString dangling = root() + QStringLiteral("/elsewhere/created-by-the-link");
    // The unusual mode 0604 makes a change visible if a store narrowed the permissions of the
    // link's target instead of its own file.
    ASSERT_TRUE(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    // Each entry pairs a path with the reaction expected from its store, because the stores refuse
    // differently: some throw, others carry on without the file.
    const struct {
        QString file;
        std::function<void()> use;
    } cases[] = {
        {paths().dataFile(QStringLiteral("auth-session.json")),
         [&] {
             const AuthSessionStore store(paths());
             // Losing a session silently would be misleading, so this store reports the link both
             // when saving and when loading.
             EXPECT_THROW(store.save(sampleSession()), FileError);
             EXPECT_THROW((void)store.load(), FileError);
         }},
        {paths().dataFile(QStringLiteral("remembered-password.json")),
         [&] {
             const RememberedPasswordStore store(paths());
             // The remembered password is a convenience: saving does not throw, and the lookup
             // finds nothing.
             store.save(QStringLiteral("pw"), QStringLiteral("a@b.c"));
             EXPECT_EQ(store.loadPassword(QStringLiteral("a@b.c")), QString());
         }},
        {paths().dataFile(QStringLiteral("install-id.txt")),
         [&] {
             const InstallationIdentityStore store(paths());
             // An identifier is still handed out, though the link is neither followed nor
             // replaced.
             EXPECT_EQ(store.loadOrCreate().size(), 36);
         }},
        {paths().dataFile(QStringLiteral("local-secret.key")),
         [&] { EXPECT_THROW((void)LocalSecretBox(paths()).seal("secret"), FileError); }},
        {paths().userDefaultsFile(),
         [&] {
             const SettingsStore store(paths());
             AppPreferences preferences;
             preferences.email = QStringLiteral("a@b.c");
             // Saving reports the failure, whereas loading falls back to the defaults.
             EXPECT_THROW(store.save(preferences), FileError);
             EXPECT_EQ(store.load(), AppPreferences());
         }},
    };
    for (const auto& c : cases) {
        // Five stores with two targets each give ten rounds, one target existing and one missing.
        for (const QString& target : {victim, dangling}) {
            SCOPED_TRACE((c.file + QStringLiteral(" -> ") + target).toStdString());
            // An earlier round may have left a real file here, for instance the key made while
            // saving a session, and a link cannot be created over it.
            QFile::remove(c.file);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(c.file).absolutePath()));
            ASSERT_TRUE(QFile::link(target, c.file));
            c.use();
            EXPECT_EQ(readFile(victim), QByteArray("untouched"));
            EXPECT_EQ(permissionBits(victim), 0604);
            EXPECT_FALSE(QFileInfo::exists(dangling));
            // The link itself must still be there; a store that replaced it with its own file
            // would fail here.
            EXPECT_TRUE(QFileInfo(c.file).isSymLink());
            // Removes the link and not its target. A link left at the key's path would make the
            // settings rounds fail for the wrong reason.
            QFile::remove(c.file);
        }
    }
}

// A key file that is damaged (overwritten with zeros, cut, or another key)
// never seals anything: what it cannot open is kept aside, not lost, a new key
// is made, and the box tells once that the remembered sign-in is gone.
TEST_F(StoreTest, ADamagedKeyIsReplacedAndWhatItCannotOpenIsKeptAside)
{
    const QString keyPath = paths().dataFile(QStringLiteral("local-secret.key"));
    // The first two are implausible by content or length. The third has 32 varied bytes and looks
    // like a real key, so only its failure to open the existing files can give it away.
    const QByteArray damagedKeys[] = {QByteArray(LocalSecretBox::keyLength, '\0'), QByteArray(20, 'z'),
                                      QByteArray::fromHex("5d1c9e7a0b3f2468ace13579bdf02468ace13579bdf0246813579bdf02468ace")};
    for (const QByteArray& damaged : damagedKeys) {
        SCOPED_TRACE(damaged.toHex().toStdString());
        // Both folders are emptied so that no key, sealed file or kept copy from the previous
        // round can satisfy the checks.
        QDir(paths().applicationDataDirectory()).removeRecursively();
        QDir(QFileInfo(paths().userDefaultsFile()).absolutePath()).removeRecursively();
        AppPreferences preferences;
        preferences.email = QStringLiteral("a@b.c");
        SettingsStore(paths()).save(preferences);
        RememberedPasswordStore(paths()).save(QStringLiteral("pw"), QStringLiteral("a@b.c"));
        AuthSessionStore(paths()).save(sampleSession());
        const QStringList sealedFiles = {paths().dataFile(QStringLiteral("auth-session.json")),
                                         paths().dataFile(QStringLiteral("remembered-password.json")),
                                         paths().userDefaultsFile()};
        // The sealed bytes are remembered now, since the files are later moved aside and must be
        // found there unchanged.
        std::vector<QByteArray> sealed;
        for (const QString& file : sealedFiles)
            sealed.push_back(readFile(file));
        ASSERT_TRUE(QFile::remove(keyPath));
        writeFile(QStringLiteral("data/Quillorbit/local-secret.key"), damaged);

        // A fresh start: the stores find nothing they can open.
        EXPECT_EQ(SettingsStore(paths()).load(), AppPreferences());
        const RememberedPasswordStore remembered(paths());
        EXPECT_EQ(remembered.loadPassword(QStringLiteral("a@b.c")), QString());
        EXPECT_FALSE(AuthSessionStore(paths()).load());
        EXPECT_TRUE(remembered.takeLostToDamagedKey());
        // The notice is consumed by the first call, so the user would be told once and not at each
        // query.
        EXPECT_FALSE(remembered.takeLostToDamagedKey());

        for (size_t i = 0; i < sealed.size(); ++i)
            EXPECT_EQ(readFile(sealedFiles[int(i)] + QStringLiteral(".unreadable")), sealed[i]) << sealedFiles[int(i)].toStdString();
        EXPECT_EQ(readFile(keyPath + QStringLiteral(".unreadable")), damaged);
        const QByteArray renewed = readFile(keyPath);
        EXPECT_EQ(renewed.size(), LocalSecretBox::keyLength);
        // Matters most for the third key, whose length is right: it too must have been replaced.
        EXPECT_NE(renewed, damaged);

        // What is sealed from now on opens under the new key only.
        AuthSessionStore(paths()).save(sampleSession(QStringLiteral("access-2")));
        EXPECT_EQ(AuthSessionStore(paths()).load()->accessToken, QStringLiteral("access-2"));
        // Later saves and loads keep using the new key; a second replacement would lose the
        // session just stored.
        EXPECT_EQ(readFile(keyPath), renewed);
        EXPECT_FALSE(remembered.takeLostToDamagedKey());
    }
}

// One damaged sealed file does not make the key damaged: the key that opens
// the others stays, and so do they.
TEST_F(StoreTest, AKeyThatOpensWhatItSealedStaysWhenOneFileIsDamaged)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("a@b.c");
    SettingsStore(paths()).save(preferences);
    AuthSessionStore(paths()).save(sampleSession());
    const QString keyPath = paths().dataFile(QStringLiteral("local-secret.key"));
    const QByteArray key = readFile(keyPath);
    QByteArray damaged = readFile(paths().dataFile(QStringLiteral("auth-session.json")));
    // Flips one bit beyond the leading 12 bytes. The blob keeps its length, so the failure shows
    // up on opening and not in the length check.
    damaged[20] = char(damaged[20] ^ 1);
    writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), damaged);

    // The failing load comes first on purpose: if it replaced the key, the settings load after it
    // would return defaults.
    EXPECT_THROW(AuthSessionStore(paths()).load(), JsonError);
    EXPECT_EQ(SettingsStore(paths()).load(), preferences);
    EXPECT_EQ(readFile(keyPath), key);
    EXPECT_FALSE(QFile::exists(keyPath + QStringLiteral(".unreadable")));
    // No key was replaced, so there is no loss to report.
    EXPECT_FALSE(RememberedPasswordStore(paths()).takeLostToDamagedKey());
}
