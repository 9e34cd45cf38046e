/*
 * Checks how the view model turns a transcript, its translation and a history of turns into the
 * rows and panel items a view shows. The first tests call a text helper and a list model directly,
 * with signal spies and Qt's model tester watching the list model. Two of the fixture tests then
 * drive a whole view model in interview mode: they set texts, turns and the streaming flag and
 * read the derived items back. Panel items and the visible history are read straight after a
 * setter, whereas the rows of the history model follow through the scheduler and are read after
 * runDue().
 */
#include "ViewModelTest.h"

#include "viewmodel/DisplayItemListModel.h"
#include "viewmodel/TranscriptText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class DisplayItemsTest : public ViewModelTest {
protected:
    // The mode is changed on a model that already runs, through updatePreferences(), and not
    // stored before the start.
    AppViewModel& startInterview()
    {
        AppViewModel& model = start();
        model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
        return model;
    }
    // Ids are compared as exact strings. QUuid writes its hex digits in lower case, so without
    // toUpper() an id with a letter in it would not match the items' ids.
    static QString idOf(const ConversationTurn& turn) { return turn.id.toString(QUuid::WithoutBraces).toUpper(); }
};

using Row = DisplayItemListModel::Row;

} // namespace

TEST(DisplaySuffixTest, IncrementalSuffixKnowsNoOverlap)
{
    using TranscriptText::incrementalSuffix;
    EXPECT_EQ(incrementalSuffix(QStringLiteral("Hello"), QStringLiteral("Hello there ")), QStringLiteral("there"));
    // The texts part after "Hello ", so the new text counts from there on, even though the old one
    // went on with other words.
    EXPECT_EQ(incrementalSuffix(QStringLiteral("Hello world"), QStringLiteral("Hello there")), QStringLiteral("there"));
    // A text that only got shorter adds nothing, so the suffix is empty and not the words taken
    // back.
    EXPECT_EQ(incrementalSuffix(QStringLiteral("Hello world"), QStringLiteral("Hello")), QString());
    EXPECT_EQ(incrementalSuffix(QString(), QStringLiteral(" all ")), QStringLiteral("all"));
    EXPECT_EQ(incrementalSuffix(QStringLiteral("x"), QString()), QString());
}

TEST(DisplayItemListModelTest, KeepsRowsByIdAndChangesOnlyWhatMoved)
{
    DisplayItemListModel model;
    // Declared after the model and so destroyed before it. In Fatal mode a breach of the item
    // model contract aborts the run, even if no expectation below would notice it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Both rows arrive in one insertion: the signal comes once for the range, not once per row.
    model.apply({Row{"a", "one"}, Row{"live", "tw", {}, {}, {}, true}});
    EXPECT_EQ(inserted.size(), 1);
    // The live row grows: one dataChanged, nothing inserted.
    model.apply({Row{"a", "one"}, Row{"live", "two", {}, {}, {}, true}});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    // A committed row appears before the live row: one insertion in between.
    model.apply({Row{"a", "one"}, Row{"b", "two"}, Row{"live", "thr", {}, {}, {}, true}});
    EXPECT_EQ(inserted.size(), 2);
    // Argument 1 of rowsInserted is the first new row. Index 1 lies between "a" at 0 and the live
    // row, which moves on to 2.
    EXPECT_EQ(inserted.back().at(1).toInt(), 1);
    // The same apply() also changed the live row's text from "two" to "thr", so the row must be
    // found by its id although its position moved.
    EXPECT_EQ(model.data(model.index(2), DisplayItemListModel::PrimaryTextRole).toString(), QStringLiteral("thr"));
    EXPECT_EQ(model.data(model.index(1), DisplayItemListModel::IdRole).toString(), QStringLiteral("b"));
    // The live row goes.
    model.apply({Row{"a", "one"}, Row{"b", "two"}});
    EXPECT_EQ(removed.size(), 1);
    model.apply({});
    EXPECT_EQ(model.rowCount(), 0);
    // A reset would make attached views drop their selection and delegates, so even emptying the
    // list has to go through row removals.
    EXPECT_EQ(reset.size(), 0);
}

// A row whose text is only white space shows no text block.
TEST(DisplayItemListModelTest, SaysWhetherATextHoldsMoreThanWhiteSpace)
{
    // Besides ASCII blanks, the ideographic space and the no-break space count as white space,
    // while blanks around a letter do not hide it.
    const struct {
        const char16_t* text;
        bool has;
    } cases[] = {{u"", false}, {u" \t\n", false}, {u"\u3000\u00a0", false}, {u" a ", true}, {u"\u8BD1", true}};
    for (const auto& c : cases) {
        DisplayItemListModel model;
        // The same text goes in as primary and as secondary text, so one row checks both roles.
        model.apply({Row{"a", QString::fromUtf16(c.text), QString::fromUtf16(c.text)}});
        for (const char* role : {"hasPrimaryText", "hasSecondaryText"})
            EXPECT_EQ(model.data(model.index(0), model.roleNames().key(role)).toBool(), c.has) << role;
    }
}

TEST_F(DisplayItemsTest, AnUnansweredCurrentTurnIsCompiledButNotVisible)
{
    AppViewModel& model = startInterview();
    QAbstractItemModelTester tester(model.historyItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ConversationTurn earlier = ConversationTurn::make(QStringLiteral("Earlier?"), QStringLiteral("Yes."));
    model.setHistory({earlier});
    ConversationTurn current = ConversationTurn::make(QStringLiteral("What is your name?"), QString());
    model.setCurrentConversationTurn(current);
    model.setTranscript(QStringLiteral("What is your name?"));

    // The unanswered turn is in the compiled history (2) but held back from the visible one (1)
    // until an answer streams.
    EXPECT_EQ(model.visibleHistory().size(), 1u);
    EXPECT_EQ(model.compiledHistory().size(), 2u);
    const auto live = model.currentTeacherPanelItemIfNeeded();
    ASSERT_TRUE(live);
    // While the turn is not listed, the panel item carries a fixed id. Once the stream starts it
    // takes the id of the turn itself.
    EXPECT_EQ(live->id, QStringLiteral("teacher-live"));
    EXPECT_EQ(live->primaryText, QStringLiteral("What is your name?"));
    // The answer panel follows the current turn, which has no answer yet.
    EXPECT_FALSE(model.currentAnswerItem());

    // A stream starts: the turn is listed and the question panel stays on it.
    model.setIsAnswerStreaming(true);
    // The transcript runs on past the question, so the panel can only show the right text if it
    // takes it from the turn.
    model.setTranscript(QStringLiteral("What is your name? And where"));
    EXPECT_EQ(model.visibleHistory().size(), 2u);
    const auto teacher = model.currentTeacherItem();
    ASSERT_TRUE(teacher);
    EXPECT_EQ(teacher->primaryText, QStringLiteral("What is your name?"));
    EXPECT_EQ(teacher->id, idOf(current));
    scheduler->runDue();
    EXPECT_EQ(model.historyItemsModel()->rows().size(), 2u);

    // Finalised under the same id: listed once.
    current.shortAnswer = QStringLiteral("My name is Ada.");
    // The same turn is now both in the history and current. Matching by id keeps the count at 2
    // where adding both would give 3.
    model.setHistory({earlier, current});
    model.setCurrentConversationTurn(current);
    model.setIsAnswerStreaming(false);
    EXPECT_EQ(model.visibleHistory().size(), 2u);
    scheduler->runDue();
    ASSERT_EQ(model.historyItemsModel()->rows().size(), 2u);
    EXPECT_EQ(model.historyItemsModel()->rows()[1].shortAnswer, QStringLiteral("My name is Ada."));

    // Without a current turn the answer panel shows the last history answer.
    model.setCurrentConversationTurn(std::nullopt);
    const auto answer = model.currentAnswerItem();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->primaryText, QStringLiteral("My name is Ada."));
    EXPECT_FALSE(answer->isLive);
}

TEST_F(DisplayItemsTest, QuestionTextAndTranslationFallBackToTheLastResolvedQuestion)
{
    AppViewModel& model = startInterview();
    model.setTranscript(QStringLiteral("  Tell me\n about   yourself "));
    model.setTranslation(QStringLiteral("介绍一下 你自己"));
    EXPECT_EQ(model.currentQuestionDisplayText(), QStringLiteral("Tell me about yourself"));
    EXPECT_EQ(model.currentQuestionDisplayTranslationText(), QStringLiteral("介绍一下 你自己"));

    model.setHistory({ConversationTurn::make(QStringLiteral("Resolved?"), QStringLiteral("Yes."), QStringLiteral("解决了？"))});
    // This differs from the transcript only in the blanks at its ends, yet the question counts as
    // consumed, and the last history turn is shown instead.
    model.state().transcriptPipeline.consumedQuestionTranscriptText = QStringLiteral("Tell me\n about   yourself");
    model.state().transcriptPipeline.consumedQuestionTranslationText = QStringLiteral("介绍一下 你自己");
    EXPECT_EQ(model.currentQuestionDisplayText(), QStringLiteral("Resolved?"));
    EXPECT_EQ(model.currentQuestionDisplayTranslationText(), QStringLiteral("解决了？"));
    // A placeholder counts as no translation, so the one of the resolved question stays.
    model.setTranslation(QStringLiteral("翻译理解会出现在这里"));
    EXPECT_EQ(model.currentQuestionDisplayTranslationText(), QStringLiteral("解决了？"));

    // The draft of an ending session leaves placeholder texts out.
    model.setHistory({});
    model.setTranscript(waitingQuestionPlaceholder(AppMode::interview));
    model.setShortAnswer(QStringLiteral("A draft answer"));
    const auto draft = model.currentDraftQATurnIfNeeded();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->question, QString());
    EXPECT_EQ(draft->translation, QString());
    EXPECT_EQ(draft->shortAnswer, QStringLiteral("A draft answer"));
    // Blanks around the answer do not make two turns differ.
    EXPECT_TRUE(AppViewModel::turnsShareSameVisibleContent(*draft, ConversationTurn::make(QString(), QStringLiteral(" A draft answer "))));
}

TEST_F(DisplayItemsTest, FeedItemsKeepTheTurnsAsStored)
{
    // make() takes question, answer, then their two translations, while the feed item puts each
    // translation right after its own text. The blanks around "Q" must survive.
    const ConversationTurn turn = ConversationTurn::make(QStringLiteral(" Q "), QStringLiteral("A"), QStringLiteral("问"), QStringLiteral("答"));
    const auto items = AppViewModel::feedItems({turn});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (TranscriptFeedItem{idOf(turn), QStringLiteral(" Q "), QStringLiteral("问"), QStringLiteral("A"),
                                            QStringLiteral("答"), false}));
}
