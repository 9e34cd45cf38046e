/*
 * Drives a started AppViewModel through its setters and checks what an assignment sets off:
 * objectWillChange, the store, the property's own signal, and then follow-up work such as saving
 * preferences, moving the overlay panel or deactivating a prepared session. Other tests walk Qt
 * meta-objects to find values typed as QVariant, QVariantList or QVariantMap. Stored state has to
 * be written before start(), because the model picks it up there; afterwards the tests compare
 * signal spies, the overlay's recorded calls and the files on disk. The closing .moc include is
 * needed because a Q_OBJECT class is declared in this source.
 */
#include "FilePermissionsEnforced.h"
#include "TypedInterface.h"
#include "ViewModelTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PropertiesTest : public ViewModelTest {};

// The second assignment stores an equal text, so objectWillChange reaches 2 while the property's
// own signal stays at 1. The spy on latencyTextChanged shows that one setter does not announce a
// neighbouring property.
TEST_F(PropertiesTest, EveryAssignmentNotifiesOnceAndTheOwnSignalOnlyOnChange)
{
    AppViewModel& model = start();
    QSignalSpy any(&model, &AppViewModel::objectWillChange);
    QSignalSpy own(&model, &AppViewModel::runtimeStatusTextChanged);
    QSignalSpy other(&model, &AppViewModel::latencyTextChanged);

    model.setRuntimeStatusText(QStringLiteral("x"));
    model.setRuntimeStatusText(QStringLiteral("x")); // equal value: still one notification
    EXPECT_EQ(any.count(), 2);
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(other.count(), 0);

    // Values without equality always count as changed.
    QSignalSpy audit(&model, &AppViewModel::permissionAuditChanged);
    // The model gets back its own current audit, so the content is identical and the signal can
    // only come from the lack of a comparison.
    model.setPermissionAudit(model.permissionAudit());
    EXPECT_EQ(audit.count(), 1);
}

TEST_F(PropertiesTest, TheOwnSignalComesAfterTheStoreAndBeforeTheObserver)
{
    AppViewModel& model = start();
    // The overlay records each opacity it is given, so the size of that list tells whether the
    // observer has run. start() may already have added entries, hence a baseline instead of zero.
    const size_t savesBefore = overlay->opacities.size();
    AnswerLength seen = AnswerLength::concise;
    size_t savesSeen = 0;
    // Sender and receiver live in one thread, so this slot runs inside the assignment and captures
    // the state at the moment of the signal.
    QObject::connect(&model, &AppViewModel::preferencesChanged, &model, [&] {
        seen = model.preferences().answerLength;
        savesSeen = overlay->opacities.size();
    });
    model.updatePreferences([](AppPreferences& p) { p.answerLength = AnswerLength::detailed; });
    EXPECT_EQ(seen, AnswerLength::detailed);
    // An unchanged size means the observer had not run when the signal fired; the next check shows
    // that it ran once before updatePreferences returned.
    EXPECT_EQ(savesSeen, savesBefore);
    EXPECT_EQ(overlay->opacities.size(), savesBefore + 1);
}

TEST_F(PropertiesTest, AChangeInPlaceIsOneAssignment)
{
    AppViewModel& model = start();
    QSignalSpy any(&model, &AppViewModel::objectWillChange);
    // Both turns are added inside one callback, so readers are told once and never see the history
    // with only the first turn.
    model.updateHistory([](std::vector<ConversationTurn>& turns) {
        turns.push_back(ConversationTurn::make(QStringLiteral("q1"), QStringLiteral("a1")));
        turns.push_back(ConversationTurn::make(QStringLiteral("q2"), QStringLiteral("a2")));
    });
    EXPECT_EQ(any.count(), 1);
    EXPECT_EQ(model.history().size(), 2u);
}

TEST_F(PropertiesTest, ReadersDuringTheNotificationSeeThePreviousValue)
{
    AppViewModel& model = start();
    model.setTranscript(QStringLiteral("old"));
    QString seenDuring;
    // Connected after "old" is set, so only the second assignment writes seenDuring. Reading "new"
    // here would mean the value was stored before the notification.
    QObject::connect(&model, &AppViewModel::objectWillChange, &model, [&] { seenDuring = model.transcript(); });
    model.setTranscript(QStringLiteral("new"));
    EXPECT_EQ(seenDuring, QStringLiteral("old"));
    EXPECT_EQ(model.transcript(), QStringLiteral("new"));
}

// The views' interface: every value typed and notified (or constant), and
// writable only where a view edits it.
TEST_F(PropertiesTest, TheViewsInterfaceIsTypedNotifiedAndReadOnlyButWhatViewsEdit)
{
    AppViewModel& model = start();
    const QMetaObject* meta = model.metaObject();
    // A property with a write accessor must be listed here, and a listed one must stay writable:
    // the comparison below fails in both directions.
    const QSet<QByteArray> edited{"password", "preProjectDescription"};
    // Starting at propertyOffset() skips what is inherited from QObject. Its objectName is
    // writable and would fail the check against the edited set.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QByteArray name = property.name();
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant());
        EXPECT_EQ(property.isWritable(), edited.contains(name));
        EXPECT_NE(property.metaType(), QMetaType::fromType<QVariant>());
    }
    // Nor does a signal or an invokable carry an untyped value.
    EXPECT_EQ(untypedMethodFaults(*meta), QStringList());
    // Reads by name through the meta-object, as QML does, and compares with the C++ getter.
    // Converting back to the record or enum shows that the property really carries that type.
    EXPECT_EQ(model.property("isSignedIn").toBool(), model.isSignedIn());
    EXPECT_EQ(model.property("preferences").value<AppPreferences>(), model.preferences());
    EXPECT_EQ(model.property("currentSourceLanguage").value<SupportedTranslationLanguage>(), model.currentSourceLanguage());
}

// An object that passes untyped values every way QML could meet them.
class PlantedUntyped : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)

public:
    QVariantList rows() const { return {}; }
    Q_INVOKABLE QVariantMap read() const { return {}; }
    Q_INVOKABLE void write(int index, const QVariant& value) { Q_UNUSED(index) Q_UNUSED(value) }
    // The only member here with concrete types throughout, so it must be missing from the expected
    // faults.
    Q_INVOKABLE void typed(int index, const QString& text) { Q_UNUSED(index) Q_UNUSED(text) }

Q_SIGNALS:
    void finished(int id, const QVariant& result);

public Q_SLOTS:
    void take(const QVariantList& values) { Q_UNUSED(values) }
};

TEST(TypedInterfaceCheck, FindsEveryUntypedValueAndNothingElse)
{
    // The order follows the meta-object, not the class body: the property comes first, then
    // signals, slots and invokables, which puts finished and take ahead of read and write.
    // Signatures are normalized, so const QVariant& appears as QVariant.
    EXPECT_EQ(typedInterfaceFaults(PlantedUntyped::staticMetaObject, {}),
              (QStringList{QStringLiteral("rows is a QVariantList"),
                           QStringLiteral("finished(int,QVariant) takes a QVariant"),
                           QStringLiteral("take(QVariantList) takes a QVariantList"),
                           QStringLiteral("read() returns a QVariantMap"),
                           QStringLiteral("write(int,QVariant) takes a QVariant")}));
}

// ... and so are the fields of the records views read through it.
TEST(ViewModelRecords, HoldNoUntypedField)
{
    const QMetaObject& meta = AppViewModel::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaType type = meta.property(i).metaType();
        // metaObject() is null for types such as QString, which are skipped. The flag leaves out
        // pointers to QObjects, so the check is about records held by value.
        if (const QMetaObject* record = type.metaObject(); record && !(type.flags() & QMetaType::PointerToQObject)) {
            EXPECT_EQ(untypedPropertyFaults(*record), QStringList()) << meta.property(i).name();
        }
    }
}

TEST_F(PropertiesTest, PreferencesSaveOnEveryAssignmentAndKeepTheOverlayOpaque)
{
    AppViewModel& model = start();
    const size_t before = overlay->opacities.size();

    AppPreferences preferences = model.preferences();
    preferences.answerLength = AnswerLength::detailed;
    preferences.overlayOpacity = 0.3;
    preferences.mode = AppMode::drama;
    model.setPreferences(preferences);
    EXPECT_EQ(storedPreferences().answerLength, AnswerLength::detailed);

    // An equal value saves and re-applies the opacity all the same.
    model.setPreferences(model.preferences());
    // Two assignments give two recorded opacities, though the second changed nothing. This has to
    // be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_EQ(overlay->opacities.size(), before + 2);
    // An opacity of 0.3 was assigned above, yet both the overlay and the model's getter report
    // 1.0.
    EXPECT_DOUBLE_EQ(overlay->opacities.back(), 1.0);
    EXPECT_DOUBLE_EQ(model.overlayWindowOpacity(), 1.0);
}

TEST_F(PropertiesTest, TheLegacyPasswordNeverReachesTheStoredPreferences)
{
    AppViewModel& model = start();
    model.updatePreferences([](AppPreferences& p) { p.rememberedPassword = QStringLiteral("secret"); });
    // The assignment itself triggers a save, so what is read back here was written while the
    // password was set in memory.
    EXPECT_TRUE(storedPreferences().rememberedPassword.isEmpty());
}

// Preferences that cannot be saved (a settings folder of another user, a
// file where the folder belongs) stay in force in memory, and the user and
// the log learn that they will not outlive this run.
TEST_F(PropertiesTest, APreferencesSaveThatFailsIsShownLoggedAndKeptInMemory)
{
    const QString file = paths().userDefaultsFile();
    const QString folder = QFileInfo(file).absolutePath();
    // Each case brings its own way to break the settings path and the exact text the user must
    // then see. The lambdas hold file and folder by reference, so both must outlive the table.
    const struct {
        const char* name;
        std::function<void()> breakIt;
        QString shown;
    } cases[] = {
        {"a folder the user may not write",
         [&] {
             // Left by a run as another user (root, through sudo).
             ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0400), 0);
             // Only root may give a file to another owner, so this part depends on who runs the
             // test. Once the folder has another owner, mode 0755 lets everyone else read and
             // enter it but not write.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
                 ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
                 ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
             }
         },
         QStringLiteral("保存设置失败：没有访问所选位置的权限")},
        {"a file where the folder belongs",
         [&] {
             // The folder must go before a file can take its path. Opening for writing creates
             // that file, and the QFile destructor closes it and leaves it in place.
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         QStringLiteral("保存设置失败：所选路径不是文件夹")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppPreferences stored;
        stored.email = QStringLiteral("before@example.com");
        storePreferences(stored);
        // Started while the path is still intact, so loading succeeds and only the later save
        // meets the fault.
        AppViewModel& model = start();
        ASSERT_FALSE(model.errorText());
        c.breakIt();
        // Measured after start() and the breakage, so that only lines logged by the save are
        // counted.
        const qint64 logStart = runtimeLogSize();
        const QByteArray before = readFile(file);
        {
            // The inner block limits this guard to the update; the checks that follow run after it
            // is destroyed.
            const FilePermissionsEnforced enforced;
            model.updatePreferences([](AppPreferences& p) { p.email = QStringLiteral("after@example.com"); });
        }
        EXPECT_EQ(model.errorText(), c.shown);
        EXPECT_EQ(model.preferences().email, QStringLiteral("after@example.com"));
        const QStringList logged = runtimeLogLinesSince(logStart, QStringLiteral("settings"));
        // Exactly one line is expected for one failed save. The ASSERT also protects the indexing
        // below.
        ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("save failed error=cannot "))) << logged[0].toStdString();
        EXPECT_TRUE(logged[0].contains(folder)) << logged[0].toStdString();
        // A failed save must leave the bytes on disk as they were, with no half-written file.
        EXPECT_EQ(readFile(file), before);
        vm.reset();
        // Mended for the next case.
        QFile::remove(folder);
        // The path is a directory in one case and a plain file in the other. The remove above
        // deletes the plain file and fails on a directory, which this call then clears; for a path
        // that is already gone it returns true.
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

TEST_F(PropertiesTest, PinningMovesThePanelOnEveryAssignment)
{
    AppViewModel& model = start();
    EXPECT_TRUE(model.isOverlayPinned());
    model.setIsOverlayPinned(false);
    model.setIsOverlayPinned(false);
    model.setIsOverlayPinned(true);
    // Three assignments give three entries, the repeated false included. The exact match also
    // shows that start() itself records no pin.
    EXPECT_EQ(overlay->pins, (std::vector<bool>{false, false, true}));
}

// --- The project description's observer ---

struct DescriptionCase {
    const char* name;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a
    // dump of its bytes.
    friend void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }
    bool activeSession;   // an active defence session is stored
    QString sessionScope; // whose it is; the current account is "me@example.com"
    QString before;       // typed first (only without an active session)
    QString after;
    // Also decides whether the session file must change on disk.
    bool expectDeactivated;
    SessionRuntimeState expectedRuntime;
};

class DescriptionObserverTest : public ViewModelTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionObserverTest, Table)
{
    const DescriptionCase& c = GetParam();
    AppPreferences preferences;
    preferences.email = QStringLiteral("Me@Example.com ");
    storePreferences(preferences);
    if (c.activeSession)
        storePreparedSessions({preparedSession(AppMode::pre, c.sessionScope)});
    AppViewModel& model = start();
    // Tests for null, not for empty: a case with a default QString() types nothing beforehand.
    if (!c.before.isNull())
        model.setPreProjectDescription(c.before);
    const bool activeBefore = model.activePreparedSession(AppMode::pre).has_value();
    // Taken right before the assignment under test, so a write caused by start() or by the first
    // description is not mistaken for its effect.
    const QString storedBefore = readFile(paths().dataFile(QStringLiteral("prepared-sessions.json")));

    model.setPreProjectDescription(c.after);

    const bool deactivated = activeBefore && !model.activePreparedSession(AppMode::pre);
    EXPECT_EQ(deactivated, c.expectDeactivated);
    // The file differs exactly when a session was deactivated. For otherAccountsSessionUntouched
    // it must stay identical, although the description changed.
    EXPECT_EQ(readFile(paths().dataFile(QStringLiteral("prepared-sessions.json"))) != storedBefore, c.expectDeactivated);
    if (c.expectDeactivated) {
        // The status text follows the description. In aSpaceStillDeactivates the new text " " is
        // blank and the runtime state is idle, so "还未初始化" is expected; "project" in
        // textDeactivates gives filesSelected and the request to initialize again.
        EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
        // Materials left: a description that is not blank.
        EXPECT_EQ(model.prePreparationStatusText(), c.expectedRuntime == SessionRuntimeState::filesSelected
                                                        ? QStringLiteral("资料已变更，请重新初始化")
                                                        : QStringLiteral("还未初始化"));
    }
    EXPECT_EQ(model.preRuntimeState(), c.expectedRuntime);
}

// The last argument turns each case's name into the test name, so names must be unique and consist
// of letters and digits. Two cases are easy to misread: textDeactivates shows that a session with
// no scope also belongs to the current account, and noSessionBlankKeepsRuntime that going from
// "project" to " \n" does not take filesSelected back.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionObserverTest,
    ::testing::Values(
        DescriptionCase{"sameValue", true, QStringLiteral("me@example.com"), QString(), QString(""), false,
                        SessionRuntimeState::idle},
        DescriptionCase{"aSpaceStillDeactivates", true, QStringLiteral("me@example.com"), QString(), QStringLiteral(" "),
                        true, SessionRuntimeState::idle},
        DescriptionCase{"textDeactivates", true, QString(), QString(), QStringLiteral("project"), true,
                        SessionRuntimeState::filesSelected},
        DescriptionCase{"noSessionTextMarksSelected", false, {}, QString(), QStringLiteral("project"), false,
                        SessionRuntimeState::filesSelected},
        DescriptionCase{"noSessionBlankKeepsRuntime", false, {}, QStringLiteral("project"), QStringLiteral(" \n"),
                        false, SessionRuntimeState::filesSelected},
        DescriptionCase{"otherAccountsSessionUntouched", true, QStringLiteral("other@example.com"), QString(),
                        QStringLiteral("p"), false, SessionRuntimeState::filesSelected}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PropertiesTest, AStaleDefenceSessionIsSavedInactive)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    storePreferences(preferences);
    storePreparedSessions({preparedSession(AppMode::pre, QStringLiteral("me@example.com"))});
    AppViewModel& model = start();
    // Without a reusable session at the start, the idle state checked at the end would prove
    // nothing.
    ASSERT_EQ(model.prePreparationState(), PreparationStageState::reusable);

    model.setPreProjectDescription(QStringLiteral("new idea"));

    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("资料已变更，请重新初始化"));
    EXPECT_FALSE(model.preparedSessions().front().isActive);
    start(); // a new launch reads what was saved
    // Read through vm, which holds the model of the second launch; the reference above belongs to
    // the first. Had the session been saved as active, this would be reusable again.
    EXPECT_EQ(vm->prePreparationState(), PreparationStageState::idle);
}

TEST_F(PropertiesTest, AStaleSessionThatCannotBeSavedStillResetsTheDefenceState)
{
    storePreparedSessions({preparedSession(AppMode::pre, QString())});
    AppViewModel& model = start();
    ASSERT_EQ(model.prePreparationState(), PreparationStageState::reusable);
    // A folder where the file should be: the save fails.
    const QString file = paths().dataFile(QStringLiteral("prepared-sessions.json"));
    // The model has already loaded the sessions, so the swap affects only the save. The file must
    // be removed first, since a directory cannot be created under a name in use.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    model.setPreProjectDescription(QStringLiteral("new idea"));

    EXPECT_TRUE(model.errorText().value_or(QString()).startsWith(QStringLiteral("保存本地 session 失败：")));
    // The failed write does not roll back the change in memory: the session stays inactive and the
    // states below are reset as after a good save.
    EXPECT_FALSE(model.preparedSessions().front().isActive);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("资料已变更，请重新初始化"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::filesSelected);
}

} // namespace

#include "properties_test.moc"
