/*
 * Drives the answer-length chip and the bottom bar by clicks, and checks the result in two places:
 * the controller's picker flags, which change during the click, and the view model, which may take
 * the choice later. SetUp() starts the app, puts the session in its paused state, shows the view
 * and only then sets the mode on both model and view. State read straight after a click is what
 * must change at once. Whatever goes through waitUntil() may follow later, such as texts, fades
 * and layout. The helpers find items, lists and flags by name, so the strings here must match the
 * QML object names and the controller's property names.
 */
#include "QuickViewTest.h"

#include "overlay/LectureOverlayText.h"
#include "overlay/QuestionAnswerOverlayController.h"
#include "viewmodel/AppViewModel.h"

#include <QFontMetricsF>

#include <algorithm>

namespace {

// The question-and-answer view's answer-length chip and bottom bar, in the
// view in a window of the overlay's size, over the view-model fixture in a
// new session (paused, never resumed).
const char* const viewQml = R"(
import Quillorbit.ViewModel
import Quillorbit.Overlay
QuestionAnswerOverlayView { mode: Modes.AppMode.interview }
)";

class QuestionAnswerBarTest : public QuickViewTest {
protected:
    void SetUp() override
    {
        model = &makeApp().viewModel();
        model->setIsSessionRunning(true);
        model->setIsSessionPaused(true);
        showView(viewQml, QSize(1000, 640));
        // A fatal failure inside showView() returns only from showView(), so SetUp() has to stop
        // by itself; setMode() would otherwise go on to use a view that may not be there.
        if (HasFatalFailure())
            return;
        setMode(AppMode::interview);
    }
    // The overlay builds a view per mode; here the one view changes its mode.
    void setMode(AppMode mode)
    {
        // The model gets its mode and placeholder before the view's property changes, so bindings
        // that run on the view's change already find the model in the new mode.
        model->updatePreferences([mode](AppPreferences& p) { p.mode = mode; });
        // Nothing heard yet.
        model->setTranscript(waitingQuestionPlaceholder(mode));
        view->setProperty("mode", int(mode));
        runLaterTurns();
    }
    QuestionAnswerOverlayController* controller() const
    {
        // Read anew on each call and not kept. The cast gives null when the property holds no such
        // controller, and flag() dereferences the result, so it needs a shown view.
        return qvariant_cast<QuestionAnswerOverlayController*>(view->property("controller"));
    }
    // A name the controller lacks gives an invalid QVariant, which reads as false. A misspelt name
    // would therefore satisfy an EXPECT_FALSE; expect the flag to be true somewhere too.
    bool flag(const char* name) const { return controller()->property(name).toBool(); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // The first option of `options` that is not `current`.
    static QString otherThan(const std::vector<SupportedTranslationLanguage>& options, const SupportedTranslationLanguage& current)
    {
        for (const SupportedTranslationLanguage& option : options)
            if (option.translationIdentifier() != current.translationIdentifier())
                return option.translationIdentifier();
        // With no other option the row name is left as the bare "languageRow_" prefix, and the
        // test stops at its assertion on the row.
        return {};
    }

    // Not owned: it points into the app that makeApp() built.
    AppViewModel* model = nullptr;
};

TEST_F(QuestionAnswerBarTest, EachPickersChoiceReachesItsOperationAfterItsListHasClosed)
{
    struct Case {
        const char* name;
        AppMode mode;
        const char* control;
        const char* list;
        // The controller property that is true while this picker is open, read through flag().
        const char* flag;
        // The row to click, and what the view model holds once the choice reached it.
        std::function<QString(AppViewModel&)> row;
        std::function<bool(AppViewModel&, const QString&)> reached;
    };
    // Names the source not in use, so that the click has something to change: with the microphone
    // current it gives the system audio row, otherwise the microphone row.
    const auto audioRow = [](AudioInputSource current) {
        return QStringLiteral("audioInputRow_")
            + rawValue(current == AudioInputSource::microphone ? AudioInputSource::systemAudio : AudioInputSource::microphone);
    };
    const auto languageRow = [](const SupportedTranslationLanguage& language) {
        return QStringLiteral("languageRow_") + language.translationIdentifier();
    };
    // The rows are functions, not fixed names, because the cases share one model: each must choose
    // against the state that its own mode and the earlier cases left.
    const Case cases[] = {
        {"answer length", AppMode::interview, "answerLengthChip", "answerLengthPopover", "showsAnswerLengthPicker",
         [](AppViewModel&) { return QStringLiteral("answerLengthRow_detailed"); },
         [](AppViewModel& m, const QString&) { return m.preferences().answerLength == AnswerLength::detailed; }},
        {"interview audio source", AppMode::interview, "audioSourceChip", "audioInputPopover", "showsAudioInputPicker",
         [&](AppViewModel& m) { return audioRow(m.currentAudioInputSource()); },
         [](AppViewModel& m, const QString& row) { return row == QStringLiteral("audioInputRow_") + rawValue(m.currentAudioInputSource()); }},
        {"defence audio source", AppMode::pre, "audioSourceChip", "audioInputPopover", "showsAudioInputPicker",
         [&](AppViewModel& m) { return audioRow(m.currentAudioInputSource()); },
         [](AppViewModel& m, const QString& row) { return row == QStringLiteral("audioInputRow_") + rawValue(m.currentAudioInputSource()); }},
        {"source language", AppMode::interview, "sourceLanguagePicker", "sourceLanguagePickerPopover", "showsSourceLanguagePicker",
         [](AppViewModel& m) { return QStringLiteral("languageRow_") + otherThan(m.availableSourceLanguageOptions(), m.currentSourceLanguage()); },
         [&](AppViewModel& m, const QString& row) { return row == languageRow(m.currentSourceLanguage()); }},
        {"target language", AppMode::pre, "targetLanguagePicker", "targetLanguagePickerPopover", "showsTargetLanguagePicker",
         [](AppViewModel& m) { return QStringLiteral("languageRow_") + otherThan(m.availableTargetLanguageOptions(), m.currentTargetLanguage()); },
         [&](AppViewModel& m, const QString& row) { return row == languageRow(m.currentTargetLanguage()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        click(QString::fromLatin1(c.control));
        EXPECT_TRUE(flag(c.flag));
        QQuickWindow* list = windowNamed(QString::fromLatin1(c.list));
        ASSERT_TRUE(list);
        // The row is clicked only once the list is on screen and fully revealed, as rows may still
        // be moving before that.
        ASSERT_TRUE(waitUntil([&] { return list->isExposed() && list->property("revealed").toDouble() == 1; }));
        // Taken before the click, while it still names a choice that is not current; afterwards
        // `reached` compares this same name with the model's new state.
        const QString rowName = c.row(*model);
        QQuickItem* row = findItem(list->contentItem(), rowName);
        ASSERT_TRUE(row) << rowName.toStdString();
        // Whenever the view model changes, the list must have been told to close.
        bool openWhenReached = false;
        // It only ever sets the flag, so one signal that arrives while either the controller or
        // the list still counts as open fails the case, even if both close just after.
        const auto check = [&] { openWhenReached |= flag(c.flag) || list->property("open").toBool(); };
        // Sender and context live in the same thread, so check() runs inside the emit and sees the
        // picker's state at that very moment, not a later one.
        const QMetaObject::Connection changes[] = {
            QObject::connect(model, &AppViewModel::preferencesChanged, model, check),
            QObject::connect(model, &AppViewModel::sessionPresentationChanged, model, check)};
        click(row);
        EXPECT_FALSE(flag(c.flag));
        EXPECT_TRUE(waitUntil([&] { return c.reached(*model, rowName); }));
        EXPECT_FALSE(openWhenReached);
        // Both audio cases look up "audioInputPopover" by name, so the first one's list must be
        // gone before the next case searches.
        EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
        // check() refers to locals of this pass, so the connections must end with it. For the same
        // reason only EXPECTs stand since the connect: an ASSERT would return with them still in
        // place.
        for (const QMetaObject::Connection& connection : changes)
            QObject::disconnect(connection);
    }
}

TEST_F(QuestionAnswerBarTest, TheChipsOpenOneListAtATimeAndShowTheirValues)
{
    EXPECT_EQ(text(QStringLiteral("answerLengthChip")), QStringLiteral("回答·标准"));
    EXPECT_EQ(text(QStringLiteral("audioSourceChip")), QStringLiteral("系统内录"));
    click(QStringLiteral("answerLengthChip"));
    // Clicked with the first list still open: opening one picker has to close the other.
    click(QStringLiteral("audioSourceChip"));
    EXPECT_FALSE(flag("showsAnswerLengthPicker"));
    EXPECT_TRUE(flag("showsAudioInputPicker"));
    // A click on the chip of the open list closes it again.
    click(QStringLiteral("audioSourceChip"));
    EXPECT_FALSE(flag("showsAudioInputPicker"));
    click(QStringLiteral("sourceLanguagePicker"));
    click(QStringLiteral("targetLanguagePicker"));
    EXPECT_FALSE(flag("showsSourceLanguagePicker"));
    EXPECT_TRUE(flag("showsTargetLanguagePicker"));
    // Set on the model without a click, to show that the chip follows the model and not just its
    // own list.
    model->selectAnswerLength(AnswerLength::concise);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("answerLengthChip")) == QStringLiteral("回答·简洁"); }));
}

// The pair's buttons give a long name at least the room of the lecture
// footer's shortening ("加泰罗尼..."), also in the narrowest overlay, and
// show it whole where the bar has room.
TEST_F(QuestionAnswerBarTest, TheLanguageButtonsGiveALongNameAtLeastTheRoomOfItsShortening)
{
    // The handle needs a name to live until the test ends; an unnamed result would be destroyed on
    // this line, before the loop reads a single name.
    const std::shared_ptr<void> restore = longLanguageNames();
    for (const QSize size : {QSize(1000, 640), QSize(780, 520)}) {
        resizeView(size);
        for (const char* side : {"sourceLanguagePicker", "targetLanguagePicker"}) {
            const std::string where = std::to_string(size.width()) + ", " + side;
            QQuickItem* picker = item(QString::fromLatin1(side));
            const QString name = picker->property("text").toString();
            // Comparing with a std::string compares the characters; two plain char pointers would
            // compare addresses.
            EXPECT_EQ(name, side == std::string("sourceLanguagePicker") ? QStringLiteral("加泰罗尼亚语") : QStringLiteral("加利西亚语"));
            QQuickItem* title = findText(picker, name);
            ASSERT_TRUE(title) << where;
            // Measured in the title's own font, so the required width follows the size at which
            // the bar draws it.
            const double shortened
                = QFontMetricsF(title->property("font").value<QFont>()).horizontalAdvance(LectureOverlayText::compactFooterLanguageTitle(name));
            EXPECT_TRUE(waitUntil([&] { return title->width() >= shortened; })) << where << ": " << title->width() << " px";
            // At 780 the name may be cut, as long as its title keeps the width of the shortening;
            // only at 1000 must it show whole.
            if (size.width() == 1000) {
                EXPECT_FALSE(title->property("truncated").toBool()) << where;
            }
        }
    }
}

TEST_F(QuestionAnswerBarTest, TheSessionButtonsAndTheHistoryToggleCallTheirOperations)
{
    QQuickItem* primary = item(QStringLiteral("sessionPrimaryButton"));
    // The label tells more than paused or not: paused and never resumed reads "开始", a click makes
    // it "暂停", and paused again it reads "继续".
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("开始"));
    EXPECT_EQ(text(QStringLiteral("sessionDuration")), QStringLiteral("00:00"));
    click(primary);
    EXPECT_FALSE(model->isSessionPaused());
    EXPECT_TRUE(waitUntil([&] { return primary->property("text").toString() == QStringLiteral("暂停"); }));
    click(primary);
    EXPECT_TRUE(model->isSessionPaused());
    EXPECT_TRUE(waitUntil([&] { return primary->property("text").toString() == QStringLiteral("继续"); }));

    EXPECT_EQ(text(QStringLiteral("historyToggleButton")), QStringLiteral("隐藏历史"));
    click(QStringLiteral("historyToggleButton"));
    EXPECT_FALSE(flag("showsHistoryPanel"));
    EXPECT_TRUE(waitUntil([&] { return !visible(QStringLiteral("historyColumn")); }));
    EXPECT_EQ(text(QStringLiteral("historyToggleButton")), QStringLiteral("显示历史"));
    click(QStringLiteral("historyToggleButton"));
    // Waits for full opacity, since a column that is still fading in already counts as visible.
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("historyColumn"))->opacity() == 1; }));

    // With a turn to keep, "结束" asks first; without, the session ends.
    model->setHistory({ConversationTurn::make(QStringLiteral("Why this lab?"), QString(), QStringLiteral("为什么选这个实验室？"))});
    click(QStringLiteral("sessionEndButton"));
    EXPECT_TRUE(model->showsHistorySaveConfirmation());
    EXPECT_TRUE(model->isSessionRunning());
    // Puts the question away unanswered, so that the second click starts without it.
    model->setShowsHistorySaveConfirmation(false);
    model->setHistory({});
    click(QStringLiteral("sessionEndButton"));
    EXPECT_TRUE(waitUntil([&] {
        // The session may end in work queued by the click, so each poll runs that work before it
        // looks.
        runLaterTurns();
        return !model->isSessionRunning();
    }));
}

TEST_F(QuestionAnswerBarTest, ARefusedSwapSaysWhyBesideThePairUntilThePairChanges)
{
    // Copies of the pair as it was, to compare with after the refused swap.
    const SupportedTranslationLanguage source = model->currentSourceLanguage();
    const SupportedTranslationLanguage target = model->currentTargetLanguage();
    // The target cannot be heard: no longer a source language.
    std::vector<SupportedTranslationLanguage> sources = model->supportedSourceLanguages();
    std::erase_if(sources, [&](const SupportedTranslationLanguage& l) { return l.translationIdentifier() == target.translationIdentifier(); });
    model->setSupportedSourceLanguages(sources);
    runLaterTurns();
    // The shorter source list alone shows no note; it takes a refused swap.
    EXPECT_FALSE(visible(QStringLiteral("swapRefusalNote")));

    click(QStringLiteral("swapLanguagesButton"));
    EXPECT_EQ(model->currentSourceLanguage(), source);
    // Fatal, because the text is dereferenced below.
    ASSERT_TRUE(model->errorText());
    EXPECT_TRUE(waitUntil([&] { return visible(QStringLiteral("swapRefusalNote")); }));
    EXPECT_EQ(text(QStringLiteral("swapRefusalText")), *model->errorText());
    EXPECT_TRUE(text(QStringLiteral("swapRefusalText")).contains(QStringLiteral("无法交换")));

    // Another pair: the note goes; a swap that succeeds shows none.
    const auto targets = model->availableTargetLanguageOptions();
    const auto english = std::find_if(targets.begin(), targets.end(), [](const auto& l) { return l.id() == QStringLiteral("en"); });
    // Fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(english, targets.end());
    model->selectCurrentModeTargetLanguage(*english);
    runLaterTurns();
    ASSERT_EQ(model->currentTargetLanguage().translationIdentifier(), QStringLiteral("en"));
    EXPECT_TRUE(waitUntil([&] { return !visible(QStringLiteral("swapRefusalNote")); }));
    click(QStringLiteral("swapLanguagesButton"));
    // This swap can succeed because only the old target was taken out of the source languages;
    // English is still among them.
    EXPECT_EQ(model->currentSourceLanguage().translationIdentifier(), QStringLiteral("en"));
    EXPECT_FALSE(visible(QStringLiteral("swapRefusalNote")));
}

} // namespace
