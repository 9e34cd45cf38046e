// The target language changed while a session runs: what each mode keeps,
// what it translates again, and what the saved history says about it.
#include "ViewModelTest.h"

#include "viewmodel/HistoryDocument.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Kind = LocalTranslationRequestContext::Kind;
using Language = SupportedTranslationLanguage;

class LanguageChangeTest : public ViewModelTest {
protected:
    // A session listening in `mode`, English into Spanish.
    AppViewModel& listening(AppMode mode)
    {
        AppViewModel& model = start();
        model.updatePreferences([mode](AppPreferences& p) {
            p.mode = mode;
            p.lectureAudioInputSource = AudioInputSource::systemAudio;
            p.preTranslationPair = p.interviewTranslationPair = p.lectureTranslationPair =
                TranslationPair{Language::english(), Language::spanish()};
            p.dramaTranslationPair = TranslationPair{Language::english(), Language::spanish()};
            p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
        });
        model.setIsSessionRunning(true);
        model.setIsSessionPaused(false);
        return model;
    }
    std::optional<LocalTranslationRequest> pending() const { return vm->pendingLocalTranslationRequest(); }
    void complete(const QString& translated)
    {
        ASSERT_TRUE(pending());
        vm->completeLocalTranslation(pending()->id, translated);
    }
    void completeAnswer(const QString& translated)
    {
        ASSERT_TRUE(vm->pendingAnswerTranslationRequest());
        vm->completeAnswerLocalTranslation(vm->pendingAnswerTranslationRequest()->id, translated);
    }
    // The history file the session would save now.
    QString savedText() const
    {
        return HistoryDocument::text(vm->preferences().mode, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                                     AppViewModel::feedItems(vm->currentSessionHistorySnapshot()));
    }
    static QString label(const Language& language) { return QStringLiteral("【") + language.displayName() + QStringLiteral("】"); }
    static QString targetOf(const ConversationTurn& turn)
    {
        return turn.languages ? turn.languages->target.translationIdentifier() : QString();
    }
};

} // namespace

// Drama: the subtitles committed before the change keep their Spanish; the
// next one holds only its own sentence, in German, not the German of every
// sentence said before it. The subtitle on screen when nothing was said
// since is translated again, and says so.
TEST_F(LanguageChangeTest, DramaCommitsOnlyTheNewSentenceInTheNewLanguage)
{
    AppViewModel& model = listening(AppMode::drama);
    const QString first = QStringLiteral("Where are you going? I am going home.");
    model.setTranscript(first);
    model.requestLocalTranslation(first, LocalTranslationRequestContext::standard());
    complete(QStringLiteral("¿Adónde vas? Me voy a casa."));
    ASSERT_EQ(model.history().size(), 1u);
    // Speech goes on: the start of a sentence is on screen.
    const QString partial = first + QStringLiteral(" See you");
    model.setTranscript(partial);
    model.requestLocalTranslation(partial, LocalTranslationRequestContext::standard());
    complete(QStringLiteral("¿Adónde vas? Me voy a casa. Hasta"));
    ASSERT_EQ(model.history().size(), 1u);

    model.selectCurrentModeTargetLanguage(Language::german());
    // What was committed is translated into German first, to measure the next translation against.
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->context.kind(), Kind::feedBoundary);
    EXPECT_EQ(pending()->text, first);
    const QString second = first + QStringLiteral(" See you tomorrow.");
    model.setTranscript(second);
    model.requestLocalTranslation(second, LocalTranslationRequestContext::standard());
    complete(QStringLiteral("Wohin gehst du? Ich gehe nach Hause."));
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->text, second);
    complete(QStringLiteral("Wohin gehst du? Ich gehe nach Hause. Bis morgen."));

    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("¿Adónde vas? Me voy a casa."));
    EXPECT_EQ(targetOf(model.history()[0]), QStringLiteral("es"));
    EXPECT_EQ(model.history()[1].question, QStringLiteral("See you tomorrow."));
    EXPECT_EQ(model.history()[1].translation, QStringLiteral("Bis morgen."));
    EXPECT_EQ(targetOf(model.history()[1]), QStringLiteral("de"));
    const QString saved = savedText();
    EXPECT_TRUE(saved.contains(label(Language::spanish()) + QStringLiteral("¿Adónde vas? Me voy a casa.\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("See you tomorrow.\n") + label(Language::german()) + QStringLiteral("Bis morgen.\n")))
        << saved.toStdString();

    // Nothing said since: the newest subtitle is the one on screen, and turns French.
    model.selectCurrentModeTargetLanguage(Language::french());
    ASSERT_EQ(pending()->context.kind(), Kind::feedBoundary);
    complete(QStringLiteral("Où vas-tu ? Je rentre à la maison. À demain."));
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->context, LocalTranslationRequestContext::lectureCommittedTurn(model.history()[1].id));
    complete(QStringLiteral("À demain."));
    EXPECT_EQ(model.history()[1].translation, QStringLiteral("À demain."));
    EXPECT_EQ(targetOf(model.history()[1]), QStringLiteral("fr"));
    EXPECT_EQ(targetOf(model.history()[0]), QStringLiteral("es"));
    complete(QStringLiteral("Où vas-tu ? Je rentre à la maison. À demain."));
    EXPECT_EQ(model.history().size(), 2u);
    ASSERT_TRUE(model.currentTeacherItem());
    EXPECT_EQ(model.currentTeacherItem()->secondaryText, QStringLiteral("À demain."));

    // A pause while the committed text is being translated again keeps it first in line.
    model.selectCurrentModeTargetLanguage(Language::simplifiedChinese());
    ASSERT_EQ(pending()->context.kind(), Kind::feedBoundary);
    model.toggleSessionPause();
    model.toggleSessionPause();
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->context.kind(), Kind::feedBoundary);
}

// Lecture: committed rows keep the translation they have and say which
// language it is in; a row still waiting for its translation gets it in the
// new language and says so.
TEST_F(LanguageChangeTest, LectureRowsNameTheLanguageTheyAreIn)
{
    AppViewModel& model = listening(AppMode::lecture);
    QAbstractItemModelTester tester(model.lectureItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QUuid translated = model.appendLectureCommittedTurn(QStringLiteral("The first sentence."), QStringLiteral("La primera frase."));
    scheduler->advance(3s);
    const QUuid waiting = model.appendLectureCommittedTurn(QStringLiteral("The second sentence."), std::nullopt);
    model.requestLocalTranslation(QStringLiteral("The second sentence."), LocalTranslationRequestContext::lectureCommittedTurn(waiting));

    model.selectCurrentModeTargetLanguage(Language::german());
    // The Spanish request of the waiting row is dropped and asked again in German.
    complete(QStringLiteral("La segunda frase."));
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->context, LocalTranslationRequestContext::lectureCommittedTurn(waiting));
    complete(QStringLiteral("Der zweite Satz."));

    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[0].id, translated);
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("La primera frase."));
    EXPECT_EQ(targetOf(model.history()[0]), QStringLiteral("es"));
    EXPECT_EQ(model.history()[1].translation, QStringLiteral("Der zweite Satz."));
    EXPECT_EQ(targetOf(model.history()[1]), QStringLiteral("de"));

    // On screen: each row under the name of its own language.
    scheduler->runDue();
    const auto& rows = model.lectureItemsModel()->rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].targetLanguage, Language::spanish().displayName());
    EXPECT_EQ(rows[1].targetLanguage, Language::german().displayName());
    EXPECT_EQ(rows[0].sourceLanguage, Language::english().displayName());
    const QString saved = savedText();
    EXPECT_TRUE(saved.contains(label(Language::spanish()) + QStringLiteral("La primera frase.")));
    EXPECT_TRUE(saved.contains(label(Language::german()) + QStringLiteral("Der zweite Satz.")));
}

// Lecture without the target's language pack, then a target that has it:
// the rows said before keep saying why they have no translation, naming
// their own pair, instead of an empty line under the earlier target; the
// status line follows the new pair at once, not at the next words heard.
TEST_F(LanguageChangeTest, RowsSaidWithoutTheirLanguagePackStillSaySoAfterTheChange)
{
    AppViewModel& model = listening(AppMode::lecture);
    QAbstractItemModelTester tester(model.lectureItemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto noteFor = [](const Language& target) {
        return QStringLiteral("请先在系统里下载 ") + Language::english().displayName() + QStringLiteral(" -> ")
            + target.displayName() + QStringLiteral(" 的语言包，然后再使用本地翻译");
    };
    const auto secondaryTexts = [&] {
        scheduler->runDue();
        std::vector<QString> texts;
        for (const DisplayItemListModel::Row& row : model.lectureItemsModel()->rows())
            texts.push_back(row.secondaryText);
        return texts;
    };
    double start = 0;
    const auto hear = [&](const QString& text, bool isFinal) {
        model.handleTranscriptUpdate(SpeechTranscriptUpdate{text, isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start, 2.0});
        scheduler->advance(1s);
        start += 3;
    };
    const auto say = [&](const QString& sentence) {
        hear(sentence, true);
        model.commitLectureLiveText();
        scheduler->runDue();
    };

    model.selectCurrentModeTargetLanguage(Language::german());
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::needsDownload);
    for (const QString& sentence : {QStringLiteral("we begin with the history of the city."),
                                    QStringLiteral("then we look at its harbour.")}) {
        say(sentence);
        while (pending()) {
            model.failLocalTranslation(pending()->id, pending()->text, noteFor(Language::german()));
            scheduler->runDue();
        }
    }
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("等待翻译语言包"));
    EXPECT_EQ(secondaryTexts(), std::vector<QString>(2, noteFor(Language::german())));

    // A target whose pack is there: nothing heard since, and already the
    // status no longer waits for a pack.
    model.selectCurrentModeTargetLanguage(Language::french());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("结果已稳定"));
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("结果已稳定"));
    EXPECT_EQ(secondaryTexts(), std::vector<QString>(2, noteFor(Language::german())));
    for (const ConversationTurn& turn : model.history()) {
        EXPECT_EQ(turn.translation, QString());
        EXPECT_EQ(targetOf(turn), QStringLiteral("de"));
    }

    // What is said now is translated; the rows before keep their note.
    say(QStringLiteral("and last at the people who built it."));
    while (pending()) {
        vm->completeLocalTranslation(pending()->id, QStringLiteral("FR: ") + pending()->text);
        scheduler->runDue();
    }
    const std::vector<QString> texts = secondaryTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], noteFor(Language::german()));
    EXPECT_EQ(texts[1], noteFor(Language::german()));
    EXPECT_EQ(texts[2], QStringLiteral("FR: and last at the people who built it."));
    EXPECT_EQ(model.lectureItemsModel()->rows()[0].targetLanguage, Language::german().displayName());
    EXPECT_EQ(model.lectureItemsModel()->rows()[2].targetLanguage, Language::french().displayName());
    // The saved file keeps no note for a translation.
    EXPECT_FALSE(savedText().contains(QStringLiteral("语言包"))) << savedText().toStdString();

    // Back to the pair without its pack: its check has not answered yet, and
    // the status waits for it; once it says the pack is missing, so does the
    // status line, before any word is heard.
    model.selectCurrentModeTargetLanguage(Language::german());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("结果已稳定"));
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::needsDownload);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("等待翻译语言包"));
    EXPECT_EQ(secondaryTexts()[0], noteFor(Language::german()));
    EXPECT_EQ(secondaryTexts()[2], QStringLiteral("FR: and last at the people who built it."));
}

// Interview and defence: a recorded turn keeps both its translations in its
// own language; the turn being answered is translated again as a whole.
TEST_F(LanguageChangeTest, AQuestionAndItsAnswerAreTranslatedIntoOneLanguage)
{
    for (const AppMode mode : {AppMode::interview, AppMode::pre}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppViewModel& model = listening(mode);
        // The live transcript's translation of the question is on its way when the answer starts.
        const auto answer = [&](const QString& question, const QString& text) {
            model.requestLocalTranslation(question, LocalTranslationRequestContext::standard());
            model.startStreamingAnswer(question, QString(), QuestionReadinessTrigger::final, std::nullopt);
            FakeAnswerStream& stream = *llmProviders.back()->streams.back();
            stream.send(LLMAnswerStreamEvent::delta(text));
            stream.send(LLMAnswerStreamEvent::completed(text));
            scheduler->advance(120ms); // the answer translation's debounce
        };

        // A turn answered and recorded in Spanish.
        answer(QStringLiteral("Why this school?"), QStringLiteral("I like its teachers."));
        complete(QStringLiteral("¿Por qué esta escuela?"));
        completeAnswer(QStringLiteral("Me gustan sus profesores."));
        model.finalizeCurrentConversationTurnIfNeeded();
        ASSERT_EQ(model.history().size(), 1u);

        // German now: what is on screen is translated again, the recorded turn stays Spanish.
        model.selectCurrentModeTargetLanguage(Language::german());
        complete(QStringLiteral("Warum diese Schule?"));
        completeAnswer(QStringLiteral("Ich mag ihre Lehrer."));
        EXPECT_EQ(model.answerTranslation(), QStringLiteral("Ich mag ihre Lehrer."));
        const ConversationTurn& recorded = model.history()[0];
        EXPECT_EQ(recorded.translation, QStringLiteral("¿Por qué esta escuela?"));
        EXPECT_EQ(recorded.answerTranslation, QStringLiteral("Me gustan sus profesores."));
        EXPECT_EQ(targetOf(recorded), QStringLiteral("es"));
        // Saved once, in its own language, though the panel shows it in German.
        QString saved = savedText();
        EXPECT_EQ(saved.count(QStringLiteral("Why this school?")), 1) << saved.toStdString();

        // A turn being answered when the target changes: both its translations in the new language.
        answer(QStringLiteral("What about the campus?"), QStringLiteral("It is green."));
        complete(QStringLiteral("Was ist mit dem Campus?"));
        completeAnswer(QStringLiteral("Er ist grün."));
        model.selectCurrentModeTargetLanguage(Language::french());
        ASSERT_TRUE(model.currentConversationTurn());
        EXPECT_EQ(model.currentConversationTurn()->translation, QString());
        EXPECT_EQ(model.currentConversationTurn()->answerTranslation, QString());
        complete(QStringLiteral("Et le campus ?"));
        completeAnswer(QStringLiteral("Il est vert."));
        model.finalizeCurrentConversationTurnIfNeeded();
        ASSERT_EQ(model.history().size(), 2u);
        EXPECT_EQ(model.history()[1].translation, QStringLiteral("Et le campus ?"));
        EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("Il est vert."));
        EXPECT_EQ(targetOf(model.history()[1]), QStringLiteral("fr"));

        saved = savedText();
        EXPECT_TRUE(saved.contains(QStringLiteral("Why this school?\n") + label(Language::spanish())
                                   + QStringLiteral("¿Por qué esta escuela?\n回答建议：I like its teachers.\n回答翻译理解")
                                   + label(Language::spanish()) + QStringLiteral("：Me gustan sus profesores.")))
            << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("What about the campus?\n") + label(Language::french())
                                   + QStringLiteral("Et le campus ?\n回答建议：It is green.\n回答翻译理解")
                                   + label(Language::french()) + QStringLiteral("：Il est vert.")))
            << saved.toStdString();
    }
}

// Drama: a target chosen in the bar whose pack is missing opens the sheet,
// and the bar says why the words being said have no translation, instead
// of the last line translated before or an English line alone. The note is
// never kept as a subtitle's translation.
TEST_F(LanguageChangeTest, TheDramaBarSaysWhenTheTargetsPackIsMissing)
{
    AppViewModel& model = listening(AppMode::drama);
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    const QString first = QStringLiteral("Where are you going? I am going home.");
    model.setTranscript(first);
    model.requestLocalTranslation(first, LocalTranslationRequestContext::standard());
    complete(QStringLiteral("¿Adónde vas? Me voy a casa."));
    ASSERT_EQ(model.history().size(), 1u);

    model.selectDramaTargetLanguage(Language::german());
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::needsDownload);
    EXPECT_TRUE(model.showsPermissionSheet());
    const QString note = QStringLiteral("请先在系统里下载 ") + model.currentTranslationPairLabel()
        + QStringLiteral(" 的语言包，然后再使用本地翻译");
    const auto refuseAll = [&] {
        while (pending()) {
            model.failLocalTranslation(pending()->id, pending()->text, note);
            scheduler->runDue();
        }
    };
    refuseAll();
    const QString second = first + QStringLiteral(" See you tomorrow.");
    model.setTranscript(second);
    model.requestLocalTranslation(second, LocalTranslationRequestContext::standard());
    refuseAll();

    const TeacherPanelItem shown = model.currentTeacherItemForView();
    EXPECT_EQ(shown.primaryText, QStringLiteral("See you tomorrow."));
    EXPECT_EQ(shown.secondaryText, note);
    scheduler->runDue();
    ASSERT_FALSE(model.teacherItemsModel()->rows().empty());
    EXPECT_EQ(model.teacherItemsModel()->rows().back().primaryText, QStringLiteral("See you tomorrow."));
    EXPECT_EQ(model.teacherItemsModel()->rows().back().secondaryText, note);
    EXPECT_EQ(model.teacherItemsModel()->rows().front().secondaryText, QStringLiteral("¿Adónde vas? Me voy a casa."));
    for (const ConversationTurn& turn : model.history())
        EXPECT_NE(turn.translation, note);
    EXPECT_FALSE(savedText().contains(note)) << savedText().toStdString();

    // A target with its pack: the words get their translation, the note goes.
    model.selectDramaTargetLanguage(Language::french());
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    while (pending()) {
        complete(QStringLiteral("FR: ") + pending()->text);
        scheduler->runDue();
    }
    EXPECT_NE(model.currentTeacherItemForView().secondaryText, note);
    for (const DisplayItemListModel::Row& row : model.teacherItemsModel()->rows())
        EXPECT_NE(row.secondaryText, note) << row.primaryText.toStdString();
}
