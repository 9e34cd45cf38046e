/*
 * Checks what QML views can read from and write to the application's AppViewModel. Each test hands
 * a QML body to load(), which wraps it in a QtObject and creates it on the application's engine,
 * and then compares the object's properties with the model reached from C++ through
 * app->viewModel(). Data goes both ways: values set in C++ must show in the QML bindings, and QML
 * functions started with invokeMethod must change the model or be refused. Each test calls load()
 * before it uses app, because load() is where makeApp() is called.
 */
#include "AppTestSupport.h"

#include "viewmodel/AppViewModel.h"

#include <QColor>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Adds only the loading of QML to AppTest; app, backend, storedPreferences() and runLaterTurns(),
// which the tests use, are not declared here.
class ViewModelAccessTest : public AppTest {
protected:
    // Returns the created object, owned by the caller, or null when the body does not compile or
    // cannot be created. It calls makeApp() each time, so take app->viewModel() after this call,
    // as the tests do.
    std::unique_ptr<QObject> load(const QByteArray& body)
    {
        QQmlComponent component(&makeApp().engine());
        component.setData("import QtQuick\nimport Quillorbit.App\nimport Quillorbit.ViewModel\nimport Quillorbit.Overlay\nQtObject {\n" + body + "\n}",
                          QUrl(QStringLiteral("file:///quillorbit-test/access.qml")));
        // The object outlives the component, which ends with this function, but not the engine it
        // was created on. The tests keep it in a local variable, which is destroyed before the
        // fixture and its app.
        std::unique_ptr<QObject> object(component.create());
        // A function that returns a value cannot use ASSERT_TRUE, so a failure is only recorded
        // here and the null goes back. Callers must assert on the result before they use it.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        if (!object)
            ADD_FAILURE() << component.errorString().toStdString();
        return object;
    }
};

// Compares by address, so a second instance made by the QML engine would fail even if it held the
// same values.
TEST_F(ViewModelAccessTest, TheSingletonIsTheApplicationsOneViewModel)
{
    std::unique_ptr<QObject> object = load("property QtObject model: AppViewModel");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("model").value<QObject*>(), &app->viewModel());
    // Owned by the application: the engine's garbage collection leaves it alone.
    QPointer<AppViewModel> model(&app->viewModel());
    // Drops the QML object that still refers to the model, so that the collection below finds no
    // reference from this test keeping it alive.
    object.reset();
    app->engine().collectGarbage();
    // The engine deletes objects it owns with deleteLater(), so a wrongly collected model would
    // still exist until this event is delivered. Only then does the QPointer tell the truth: it
    // turns null when its object is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model);
}

TEST_F(ViewModelAccessTest, TypedValuesAreReadAndFollowEveryAssignment)
{
    std::unique_ptr<QObject> object = load(R"(
property bool hasError: AppViewModel.errorText !== ""
property string error: AppViewModel.errorText === "" ? "<none>" : AppViewModel.errorText
property string alertTitle: AppViewModel.showsAuthAlert ? AppViewModel.authAlert.title : "<none>"
property bool alertRetry: AppViewModel.showsAuthAlert && AppViewModel.authAlert.allowsRetry
property var updateVersion: AppViewModel.showsRequiredUpdatePrompt ? AppViewModel.requiredUpdatePrompt.latestVersion : "<none>"
property string updateAddress: AppViewModel.requiredUpdatePrompt.downloadURL
property int sources: AppViewModel.availableSourceLanguageOptions.length
property bool signedIn: AppViewModel.isSignedIn
property string logPath: AppViewModel.runtimeLogPathDisplayText
property bool lecture: AppViewModel.preferences.mode === Modes.AppMode.lecture
property int answerLength: AppViewModel.preferences.answerLength
property LectureOverlayController lectureView: LectureOverlayController { viewModel: AppViewModel }
property bool researchFirst: lectureView.hasSummaryResult
                             && lectureView.summaryResult.todos[0].category === Lectures.LectureTodoCategory.research
)");
    ASSERT_TRUE(object);
    AppViewModel& model = app->viewModel();
    // hasError, error, alertTitle, lecture, answerLength and researchFirst are read here in a
    // state other than the one assigned below, so a binding that never updated would fail in the
    // second round.
    EXPECT_FALSE(object->property("hasError").toBool());
    EXPECT_EQ(object->property("error").toString(), QStringLiteral("<none>"));
    EXPECT_EQ(object->property("alertTitle").toString(), QStringLiteral("<none>"));
    EXPECT_EQ(object->property("logPath").toString(), model.runtimeLogPathDisplayText());
    EXPECT_EQ(object->property("sources").toInt(), int(model.availableSourceLanguageOptions().size()));
    EXPECT_FALSE(object->property("lecture").toBool());
    EXPECT_EQ(object->property("answerLength").toInt(), int(AnswerLength::balanced));
    EXPECT_FALSE(object->property("researchFirst").toBool());

    // Every assignment reaches the bindings.
    model.setErrorText(QStringLiteral("请输入邮箱"));
    model.setAuthAlert(AuthAlertContext(QStringLiteral("服务器连接失败"), QStringLiteral("x"), true));
    model.setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 9, std::nullopt,
                                                         QStringLiteral("https://example.com"), QStringLiteral("t"),
                                                         QStringLiteral("m")));
    model.setIsSignedIn(true);
    model.selectMode(AppMode::lecture);
    model.selectAnswerLength(AnswerLength::detailed);
    LectureSummaryResult summary;
    summary.todos = {LectureTodoItem::make(LectureTodoCategory::research, QStringLiteral("查资料"))};
    // This value takes a longer way than the others: from the model through the
    // LectureOverlayController made in QML to a binding that reads the category of the first
    // entry.
    model.setLectureSummaryResult(summary);
    // Read straight after the setters with no turn of the event loop between, so the changes must
    // reach the bindings synchronously.
    EXPECT_TRUE(object->property("researchFirst").toBool());
    EXPECT_TRUE(object->property("hasError").toBool());
    EXPECT_EQ(object->property("error").toString(), QStringLiteral("请输入邮箱"));
    EXPECT_EQ(object->property("alertTitle").toString(), QStringLiteral("服务器连接失败"));
    EXPECT_TRUE(object->property("alertRetry").toBool());
    EXPECT_EQ(object->property("updateVersion").toString(), QString());
    EXPECT_EQ(object->property("updateAddress").toString(), QStringLiteral("https://example.com"));
    EXPECT_TRUE(object->property("signedIn").toBool());
    EXPECT_TRUE(object->property("lecture").toBool());
    EXPECT_EQ(object->property("answerLength").toInt(), int(AnswerLength::detailed));

    // Clearing is an assignment too and has to announce itself like the others, or hasError would
    // stay true.
    model.setErrorText(std::nullopt);
    EXPECT_FALSE(object->property("hasError").toBool());
}

// Views edit the sign-in fields and the defence's description; everything
// else is read-only to them and changes through operations.
TEST_F(ViewModelAccessTest, ViewsWriteOnlyWhatTheyEdit)
{
    // Assigning to a read-only property throws inside a QML function. Each attempt has its own
    // try, since a shared one would stop at the first refusal. The write to preferences.mode
    // stands outside any try: if it threw, the joined names would not be returned.
    std::unique_ptr<QObject> object = load(R"(
function write() {
    AppViewModel.password = "secret"
    AppViewModel.preProjectDescription = "毕业设计"
}
function writeReadOnly() {
    const refused = []
    try { AppViewModel.isSignedIn = true } catch (e) { refused.push("isSignedIn") }
    try { AppViewModel.showsAuthAlert = true } catch (e) { refused.push("showsAuthAlert") }
    try { AppViewModel.errorText = "x" } catch (e) { refused.push("errorText") }
    try { AppViewModel.preferences = AppViewModel.preferences } catch (e) { refused.push("preferences") }
    // A read-only field of a record is left as it is.
    AppViewModel.preferences.mode = Modes.AppMode.drama
    return refused.join(",")
}
)");
    ASSERT_TRUE(object);
    AppViewModel& model = app->viewModel();
    QMetaObject::invokeMethod(object.get(), "write");
    EXPECT_EQ(model.password(), QStringLiteral("secret"));
    EXPECT_EQ(model.preProjectDescription(), QStringLiteral("毕业设计"));

    QVariant refused;
    // A QML function without type annotations returns a QVariant, so the return argument must have
    // that type for the call to match.
    QMetaObject::invokeMethod(object.get(), "writeReadOnly", Q_RETURN_ARG(QVariant, refused));
    EXPECT_EQ(refused.toString(), QStringLiteral("isSignedIn,showsAuthAlert,errorText,preferences"));
    // The names above only prove that something threw. These checks prove that the model kept its
    // values, with mode still pre and not the drama that was written.
    EXPECT_FALSE(model.showsAuthAlert());
    EXPECT_FALSE(model.errorText());
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.preferences().mode, AppMode::pre);
}

TEST_F(ViewModelAccessTest, TheSignInFormsFieldsAndDerivedValues)
{
    std::unique_ptr<QObject> object = load(R"(
property string email: AppViewModel.preferences.email
property var widget: AppViewModel.loginTurnstileWidgetURL
function type() {
    QuillorbitApp.setupWindow.signInEmail = " Student@Example.com "
    QuillorbitApp.setupWindow.rememberPassword = true
    AppViewModel.password = "pw-123456"
}
)");
    ASSERT_TRUE(object);
    runLaterTurns();
    AppViewModel& model = app->viewModel();
    EXPECT_FALSE(model.shouldShowLoginTurnstileSection());
    EXPECT_TRUE(object->property("widget").toUrl().isEmpty());
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("当前无需额外安全验证"));

    // A sign-in field of the preferences is saved at once.
    QMetaObject::invokeMethod(object.get(), "type");
    EXPECT_EQ(model.preferences().email, QStringLiteral(" Student@Example.com "));
    EXPECT_TRUE(model.preferences().rememberPassword);
    EXPECT_EQ(storedPreferences().email, QStringLiteral(" Student@Example.com "));
    EXPECT_EQ(object->property("email").toString(), QStringLiteral(" Student@Example.com "));

    // The derived values follow the policy and the check's state.
    model.updateLoginTurnstilePolicy([](RemoteAuthPolicy& policy) {
        policy.loginTurnstileEnabled = true;
        policy.loginTurnstileRequiredForCurrentInstall = true;
    });
    EXPECT_TRUE(model.shouldShowLoginTurnstileSection());
    // The expected address is built from the model's current backend, so the test holds for
    // whichever base address is in use.
    EXPECT_EQ(object->property("widget").toUrl(), QUrl(model.currentBackendBaseURL() + QStringLiteral("/v1/auth/turnstile/widget")));
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("首次在当前设备登录前，需要先完成安全验证"));
    // Done before signing in, as the status text above demands. The blanks around the token are
    // there to see them removed: the request must carry "tok".
    model.completeLoginTurnstileVerification(QStringLiteral("  tok  "));
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("安全验证已完成"));

    // Signing in starts and returns while the request waits for the backend.
    model.startLoginLocalAccount();
    EXPECT_TRUE(model.isAuthLoading());
    // Stops the test if no request was recorded, since the lines below read the first entry.
    ASSERT_EQ(backend.logins.size(), 1u);
    EXPECT_EQ(backend.logins[0].email, QStringLiteral("Student@Example.com"));
    EXPECT_EQ(backend.logins[0].password, QStringLiteral("pw-123456"));
    EXPECT_EQ(backend.logins[0].turnstileToken, QStringLiteral("tok"));
}

// The values still passed untyped: read, a fitting value written back, and a
// value of the wrong type refused (the property keeps its value). The
// preferences' sign-in fields are written through the sign-in form's
// controller.
TEST_F(ViewModelAccessTest, EachKindIsReadWrittenBackAndRefusedWhenItDoesNotFit)
{
    // One row for each kind of value: QML snippets that are pasted into the loaded object, and C++
    // functions that give the value the model should hold. Both sides are compared as text, so
    // read and stored must format a value alike.
    struct Kind {
        const char* name;
        QByteArray read;      // a QML expression
        QByteArray write;     // JS statements writing a fitting value
        QByteArray wrongType; // JS statements writing a value of another type
        std::function<QVariant(AppViewModel&)> stored;
        // What the model holds after the fitting write, from what it held before.
        std::function<QString(const QString&)> written;
    };
    // Each wrong write has its own try, so a throw does not keep the next one from running.
    // Whether it throws is not checked; what counts is that the value stays.
    const Kind kinds[] = {
        {"text", "AppViewModel.password", "AppViewModel.password = 'pw-2'",
         "try { AppViewModel.password = {} } catch (e) {}",
         [](AppViewModel& m) { return QVariant(m.password()); }, [](const QString&) { return QStringLiteral("pw-2"); }},
        {"gadget", "AppViewModel.preferences.mode + '/' + AppViewModel.preferences.acceptedTerms",
         "QuillorbitApp.setupWindow.acceptedTerms = true",
         "try { AppViewModel.preferences = 'lecture' } catch (e) {} try { AppViewModel.preferences.mode = 3 } catch (e) {}",
         [](AppViewModel& m) {
             // Builds the text that the QML expression gives, where an enumeration joins as its
             // number and a bool as a word. The starting mode with terms not accepted is "0/false"
             // on both sides.
             return QVariant(QString::number(int(m.preferences().mode)) + QLatin1Char('/')
                             + (m.preferences().acceptedTerms ? QStringLiteral("true") : QStringLiteral("false")));
         },
         [](const QString&) { return QStringLiteral("0/true"); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Declared inside the loop so that the object is gone before the next row calls makeApp()
        // through load().
        std::unique_ptr<QObject> object = load("property var value: " + kind.read + "\nfunction write() { " + kind.write
                                               + " }\nfunction writeWrong() { " + kind.wrongType + " }");
        ASSERT_TRUE(object);
        runLaterTurns();
        AppViewModel& model = app->viewModel();
        const QString before = kind.stored(model).toString();
        EXPECT_EQ(object->property("value").toString(), before);

        QMetaObject::invokeMethod(object.get(), "write");
        const QVariant written = kind.stored(model);
        EXPECT_EQ(written.toString(), kind.written(before));
        // Guards against an empty proof: writing the value the model already held would pass the
        // other checks without any change.
        EXPECT_NE(written.toString(), before);
        EXPECT_EQ(object->property("value").toString(), written.toString());

        QMetaObject::invokeMethod(object.get(), "writeWrong");
        // The value must still be the one from the fitting write. In the gadget row, a mode of 3
        // that got through would read "3/true" instead of "0/true".
        EXPECT_EQ(kind.stored(model).toString(), written.toString());
        EXPECT_EQ(object->property("value").toString(), written.toString());
    }
    // The gadget's write was one assignment of the record: saved.
    EXPECT_TRUE(storedPreferences().acceptedTerms);
}

// What the screens read beyond the property table, and the operations they
// call with enumerations and languages.
TEST_F(ViewModelAccessTest, ReadOutsFollowTheirSourcesAndOperationsTakeEnumerationsAndLanguages)
{
    // lastOption and marked look at the last entry of the list, the same one that choose() is
    // given later, so marked must turn from false to true. noLanguage is never assigned and serves
    // chooseNone() as a language without content.
    std::unique_ptr<QObject> object = load(R"(
property string source: AppViewModel.currentSourceLanguage.displayName
property string sourceId: AppViewModel.currentSourceLanguage.id
property int options: AppViewModel.availableSourceLanguageOptions.length
property string lastOption: AppViewModel.availableSourceLanguageOptions[options - 1].displayName
property bool marked: AppViewModel.availableSourceLanguageOptions[options - 1].isSelectedFor(AppViewModel.currentSourceLanguage)
property supportedTranslationLanguage noLanguage
property string target: AppViewModel.currentTargetLanguage.displayName
// What the overlay shows and does reaches it through its views' controllers.
property QuestionAnswerOverlayController answers: QuestionAnswerOverlayController {
    viewModel: AppViewModel
    mode: Modes.AppMode.interview
}
property DramaOverlayController drama: DramaOverlayController { viewModel: AppViewModel }
property string title: answers.primaryActionTitle
property color fill: answers.primaryActionFillColor
property color subtitle: drama.subtitleColor
property bool microphone: answers.audioInputSource === Modes.AudioInputSource.microphone
property bool interviewPrepared: AppViewModel.hasActiveInterviewPreparedSession
property string folder: AppViewModel.historySaveFolderDisplayText
property string provider: AppViewModel.currentProviderDisplayName
property var history: answers.historyItemsModel
function choose(index) { answers.selectSourceLanguage(AppViewModel.availableSourceLanguageOptions[index]) }
function chooseNone() { answers.selectSourceLanguage(noLanguage) }
function useMicrophone() { answers.selectAudioInputSource(Modes.AudioInputSource.microphone) }
)");
    ASSERT_TRUE(object);
    runLaterTurns();
    AppViewModel& model = app->viewModel();
    EXPECT_EQ(object->property("source").toString(), model.currentSourceLanguage().displayName());
    EXPECT_EQ(object->property("options").toInt(), int(model.availableSourceLanguageOptions().size()));
    EXPECT_EQ(object->property("provider").toString(), QStringLiteral("DeepSeek"));
    EXPECT_EQ(object->property("folder").toString(), QStringLiteral("未选择保存位置"));
    EXPECT_EQ(object->property("subtitle").value<QColor>(), QColor(Qt::white));
    // Compared by address: the controller must pass on the view model's own list model, not a
    // copy.
    EXPECT_EQ(object->property("history").value<QObject*>(), model.historyItemsModel());

    // Enumerations by value, languages as the lists give them; no language changes nothing.
    ASSERT_GE(model.availableSourceLanguageOptions().size(), 2u);
    // A copy, so the language to choose stays the same while the selection changes below.
    const SupportedTranslationLanguage other = model.availableSourceLanguageOptions().back();
    EXPECT_EQ(object->property("lastOption").toString(), other.displayName());
    // If the last language were already the current one, choosing it would prove nothing.
    ASSERT_NE(other.id(), model.currentSourceLanguage().id());
    EXPECT_FALSE(object->property("marked").toBool());
    // The answers controller is set to interview mode, so the model is put in the same mode before
    // the controller acts on it. The check after the choice shows that picking a language leaves
    // the mode alone.
    model.selectMode(AppMode::interview);
    // An untyped QML parameter is a QVariant, so the index must be passed as one or the call finds
    // no match. With five options, for example, the index is 4.
    QMetaObject::invokeMethod(object.get(), "choose",
                              Q_ARG(QVariant, int(model.availableSourceLanguageOptions().size()) - 1));
    EXPECT_EQ(model.preferences().mode, AppMode::interview);
    EXPECT_EQ(model.currentSourceLanguage(), other);
    EXPECT_EQ(object->property("sourceId").toString(), other.id());
    EXPECT_TRUE(object->property("marked").toBool());
    // Compared with the model, not a fixed name: whatever target language it holds after the
    // choice, the binding must show it.
    EXPECT_EQ(object->property("target").toString(), model.currentTargetLanguage().displayName());
    EXPECT_EQ(object->property("interviewPrepared").toBool(), model.hasActiveInterviewPreparedSession());
    QMetaObject::invokeMethod(object.get(), "chooseNone");
    EXPECT_EQ(object->property("sourceId").toString(), other.id());

    // The interview audio source is plain state: its operation announces it.
    EXPECT_FALSE(object->property("microphone").toBool());
    QMetaObject::invokeMethod(object.get(), "useMicrophone");
    EXPECT_TRUE(object->property("microphone").toBool());

    // The session button follows the session flags.
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(true);
    // Running but paused, with the active phase not yet entered, the button still offers to start.
    // Once the phase is entered and the pause lifted, it offers to pause.
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("开始"));
    model.setHasSessionEnteredActivePhase(true);
    model.setIsSessionPaused(false);
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("暂停"));
    // QColor compares 16-bit components, so the expected colour is built from fractions: 0.98
    // gives 64224 of 65535, while the 8-bit value 250 would become 64250 and not match.
    EXPECT_EQ(object->property("fill").value<QColor>(), QColor::fromRgbF(0.98f, 0.80f, 0.22f));

    // The history cards read each turn's creation time.
    ConversationTurn turn = ConversationTurn::make(QStringLiteral("Why?"), QStringLiteral("Because."));
    // A QDateTime made without a time zone is local time, so the expected text does not depend on
    // the machine's zone. The single digits 9, 8 and 7 also show that zeros are filled in.
    turn.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 12), QTime(9, 8, 7)));
    model.setHistory({turn});
    // The rows are read only after later turns have run, unlike the bindings above, which are read
    // straight after their setters.
    runLaterTurns();
    QAbstractItemModel* rows = model.historyItemsModel();
    ASSERT_EQ(rows->rowCount(), 1);
    // Looks the role up by name, as a QML delegate does. For an unknown name key() gives 0, which
    // is Qt::DisplayRole, so a renamed role would read other data here.
    const int createdAt = rows->roleNames().key("createdAt");
    EXPECT_EQ(rows->index(0, 0).data(createdAt).toDateTime().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("09:08:07"));
}

} // namespace
