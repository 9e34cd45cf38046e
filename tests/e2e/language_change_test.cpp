// The target language changed in the middle of a session, in each mode:
// English speech translated into Spanish, then into Catalan (both installed
// Apertium pairs). What was translated before stays Spanish and says so,
// what follows is Catalan, on screen and in the saved history file.
#include "Scenario.h"

#include "viewmodel/AppViewModel.h"
#include "viewmodel/DisplayItemListModel.h"

#include <gtest/gtest.h>

namespace {

using Language = SupportedTranslationLanguage;

const Language catalan(QStringLiteral("ca"));

// Words only Apertium's Spanish or only its Catalan have for these sentences.
const QString firstSentence = QStringLiteral("the meeting starts at nine in the morning");
const QString secondSentence = QStringLiteral("please tell me about your research project");

QString label(const Language& language)
{
    return QStringLiteral("【") + language.displayName() + QStringLiteral("】");
}

QString targetOf(const ConversationTurn& turn)
{
    return turn.languages ? turn.languages->target.translationIdentifier() : QString();
}

class LanguageChangeScenario : public ::testing::Test {
protected:
    ::testing::AssertionResult begin(AppMode mode)
    {
        AppPreferences stored = Scenario::preferences(mode, Language::english(), Language::spanish());
        stored.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
        live = std::make_unique<LiveHarness>(stored);
        if (auto started = live->start(); !started)
            return started;
        if (auto signedIn = live->signIn(Scenario::uniqueEmail("language-change")); !signedIn)
            return signedIn;
        // Catalan is offered once the machine's languages are known, as in the menus.
        return live->waitFor([this] { return live->vm().hasLoadedLanguageCatalog(); }, "the machine's languages");
    }
    // Saves the session the way "保存历史后结束" does and reads the file.
    QString stopAndSave()
    {
        AppViewModel& vm = live->vm();
        vm.requestStopSession();
        // What the recogniser heard and had not yet recognised comes first.
        EXPECT_TRUE(live->waitFor([&] { return !vm.isFinishingHeardSpeech(); }, "the recogniser's end"));
        vm.finishStopSession(true);
        const QStringList files = live->historyFiles();
        return files.size() == 1 ? Scenario::readText(files[0]) : QString();
    }

    std::unique_ptr<LiveHarness> live;
};

} // namespace

TEST_F(LanguageChangeScenario, LectureRowsKeepTheirLanguageAndTheNewOnesAreCatalan)
{
    ASSERT_TRUE(begin(AppMode::lecture));
    AppViewModel& vm = live->vm();
    ASSERT_TRUE(live->startListening());
    ASSERT_TRUE(live->say(firstSentence));
    ASSERT_TRUE(live->waitFor([&] { return !vm.history().empty() && Scenario::allTranslated(vm.history()); },
                              "the first sentence translated into Spanish"));

    vm.selectCurrentModeTargetLanguage(catalan);
    ASSERT_TRUE(live->say(secondSentence));
    ASSERT_TRUE(live->waitFor([&] { return vm.history().size() >= 2 && Scenario::allTranslated(vm.history()); },
                              "the second sentence translated into Catalan"));

    const std::vector<ConversationTurn> turns = vm.history();
    EXPECT_EQ(targetOf(turns.front()), QStringLiteral("es"));
    EXPECT_TRUE(turns.front().translation.contains(QStringLiteral("mañana"))) << turns.front().translation.toStdString();
    EXPECT_EQ(targetOf(turns.back()), QStringLiteral("ca"));
    EXPECT_TRUE(turns.back().translation.contains(QStringLiteral("projecte"))) << turns.back().translation.toStdString();

    // On screen: each row under its own language's name.
    // The list follows the turns a moment later.
    ASSERT_TRUE(live->waitFor(
        [&] {
            const auto& rows = vm.lectureItemsModel()->rows();
            return rows.size() >= turns.size() && !rows[turns.size() - 1].isLive
                   && rows[turns.size() - 1].turnID == turns.back().id;
        },
        "the rows"));
    const auto& rows = vm.lectureItemsModel()->rows();
    EXPECT_EQ(rows.front().targetLanguage, Language::spanish().displayName());
    EXPECT_EQ(rows[turns.size() - 1].targetLanguage, catalan.displayName());

    const QString saved = stopAndSave();
    EXPECT_TRUE(saved.contains(label(Language::spanish()) + turns.front().translation)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(label(catalan) + turns.back().translation)) << saved.toStdString();
}

// The subtitle on screen when the target changes is translated again as a
// whole; the ones before it keep their Spanish.
TEST_F(LanguageChangeScenario, DramaSubtitleAfterTheChangeHoldsOnlyItsOwnSentenceInCatalan)
{
    ASSERT_TRUE(begin(AppMode::drama));
    AppViewModel& vm = live->vm();
    ASSERT_TRUE(live->startListening());
    ASSERT_TRUE(live->say(QStringLiteral("what is your greatest strength")));
    ASSERT_TRUE(live->waitFor([&] { return !vm.history().empty() && Scenario::allTranslated(vm.history()); },
                              "the first line committed in Spanish"));
    ASSERT_TRUE(live->say(firstSentence));
    ASSERT_TRUE(live->waitFor(
        [&] {
            const auto& turns = vm.history();
            return turns.size() >= 2 && plainWords(turns.back().question).contains(QStringLiteral("morning"))
                   && Scenario::allTranslated(turns);
        },
        "the second line committed in Spanish"))
        << Scenario::committedText(vm.history()).toStdString();
    const size_t before = vm.history().size();

    vm.selectCurrentModeTargetLanguage(catalan);
    // The newest line, on screen, turns Catalan.
    ASSERT_TRUE(live->waitFor([&] { return targetOf(vm.history()[before - 1]) == QStringLiteral("ca"); },
                              "the subtitle on screen in Catalan"));
    ASSERT_TRUE(live->say(secondSentence));
    ASSERT_TRUE(live->waitFor(
        [&] {
            const auto& turns = vm.history();
            return turns.size() > before && plainWords(turns.back().question).contains(QStringLiteral("research"));
        },
        "the third line committed"))
        << Scenario::committedText(vm.history()).toStdString();

    const std::vector<ConversationTurn> turns = vm.history();
    for (size_t i = 0; i + 1 < before; ++i)
        EXPECT_EQ(targetOf(turns[i]), QStringLiteral("es"));
    const ConversationTurn& retranslated = turns[before - 1];
    EXPECT_TRUE(retranslated.translation.contains(QStringLiteral("nou"))) << retranslated.translation.toStdString();
    EXPECT_FALSE(retranslated.translation.contains(QStringLiteral("nueve"))) << retranslated.translation.toStdString();
    const ConversationTurn& last = turns.back();
    EXPECT_EQ(targetOf(last), QStringLiteral("ca"));
    EXPECT_TRUE(last.translation.contains(QStringLiteral("projecte"))) << last.translation.toStdString();
    // Its own sentence only: nothing of the lines before it, in either language.
    for (const char* earlier : {"nou", "nueve", "força", "fuerza"})
        EXPECT_FALSE(last.translation.contains(QString::fromUtf8(earlier))) << last.translation.toStdString();
    // On screen: the subtitle bar's newest line.
    const std::optional<TeacherPanelItem> shown = vm.currentTeacherItem();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->secondaryText.contains(QStringLiteral("projecte"))) << shown->secondaryText.toStdString();

    const QString saved = stopAndSave();
    EXPECT_TRUE(saved.contains(label(Language::spanish()) + turns.front().translation)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(label(catalan) + retranslated.translation + QLatin1Char('\n'))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(label(catalan) + last.translation + QLatin1Char('\n'))) << saved.toStdString();
}

// Interview and defence: a turn answered in Spanish stays Spanish, both its
// translations; the next question and its answer are Catalan. (What the
// recogniser makes of a question varies with the machine's load, so the
// translations are told apart by their turns' languages, not their words.)
class QuestionAnswerLanguageChange : public LanguageChangeScenario, public ::testing::WithParamInterface<AppMode> {};

TEST_P(QuestionAnswerLanguageChange, EachTurnsTranslationsAreInOneLanguage)
{
    const AppMode mode = GetParam();
    ASSERT_TRUE(begin(mode));
    AppViewModel& vm = live->vm();
    live->setPickedFiles({live->writeMaterial(QStringLiteral("material.txt"), "Robotics engineer. Built a gripper.\n")});
    if (mode == AppMode::interview) {
        ASSERT_TRUE(Scenario::prepareInterview(*live));
    } else {
        vm.importDocumentsForCurrentMode();
        ASSERT_TRUE(live->waitFor([&] { return !vm.isPreMaterialProcessing(); }, "the material to be read"));
        vm.prepareCurrentModeSession();
        ASSERT_TRUE(live->waitFor([&] { return vm.prePreparationState() == PreparationStageState::ready; },
                                  "the preparation"));
    }
    ASSERT_TRUE(live->startListening());
    const auto answered = [&](size_t count) {
        return [&vm, count] {
            const auto& turns = vm.history();
            return turns.size() >= count && !turns[count - 1].translation.isEmpty()
                && !turns[count - 1].answerTranslation.isEmpty();
        };
    };
    // Asked once: a loaded machine answers it late, never not at all.
    const auto ask = [&](const QString& question, size_t count, const char* what) {
        if (auto said = live->say(question); !said)
            return said;
        return live->waitFor(answered(count), what);
    };
    ASSERT_TRUE(ask(QStringLiteral("what is your greatest strength"), 1, "the first question answered in Spanish"));
    const ConversationTurn spanish = vm.history().front();

    vm.selectCurrentModeTargetLanguage(catalan);
    ASSERT_TRUE(ask(QStringLiteral("can you explain the main result of your thesis"), 2, "the second question answered in Catalan"));

    const std::vector<ConversationTurn> turns(vm.history().begin(), vm.history().begin() + 2);
    // The Spanish turn kept both its translations: the answer on screen,
    // translated again into Catalan, did not reach it.
    EXPECT_EQ(targetOf(turns[0]), QStringLiteral("es"));
    EXPECT_EQ(turns[0].translation, spanish.translation);
    EXPECT_EQ(turns[0].answerTranslation, spanish.answerTranslation);
    EXPECT_EQ(targetOf(turns[1]), QStringLiteral("ca"));
    // On screen: the history column's cards, each in its own language.
    ASSERT_TRUE(live->waitFor([&] { return vm.historyItemsModel()->rows().size() >= 2; }, "the history cards"));
    EXPECT_EQ(vm.historyItemsModel()->rows()[0].targetLanguage, Language::spanish().displayName());
    EXPECT_EQ(vm.historyItemsModel()->rows()[0].answerTranslation, turns[0].answerTranslation);
    EXPECT_EQ(vm.historyItemsModel()->rows()[1].targetLanguage, catalan.displayName());

    const QString saved = stopAndSave();
    for (const ConversationTurn& turn : turns) {
        const QString language = label(turn.languages->target);
        const QString block = turn.question + QLatin1Char('\n') + language + turn.translation + QStringLiteral("\n回答建议：")
                            + turn.shortAnswer + QStringLiteral("\n回答翻译理解") + language + QStringLiteral("：")
                            + turn.answerTranslation;
        EXPECT_TRUE(saved.contains(block)) << saved.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, QuestionAnswerLanguageChange, ::testing::Values(AppMode::interview, AppMode::pre),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });
