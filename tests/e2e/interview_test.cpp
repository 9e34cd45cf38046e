// Interview, English to Spanish: a spoken question through capture,
// recognition, stabilisation, question readiness, the streamed answer,
// on-device translation, the recorded turn and the saved history file.
#include "Scenario.h"

#include "QtPrinters.h"

#include "viewmodel/AppViewModel.h"

#include <gtest/gtest.h>

TEST(InterviewScenario, SpokenQuestionIsAnsweredTranslatedRecordedAndSaved)
{
    const QString question = QStringLiteral("what is your greatest strength");
    QStringList answerStatuses; // before the harness: its view model reports into it until it goes
    LiveHarness live(Scenario::preferences(AppMode::interview, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("interview")));
    AppViewModel& vm = live.vm();
    // The résumé is picked, read on the device and prepared against the stand-in.
    live.setPickedFiles({live.writeMaterial(QStringLiteral("resume.txt"),
                                            "Ana Lopez\nRobotics engineer. Built a gripper that sorts parts.\n")});
    vm.importInterviewResumeDocument();
    ASSERT_TRUE(live.waitFor([&] { return !vm.isInterviewMaterialProcessing(); }, "the resume to be read"));
    ASSERT_EQ(vm.interviewResumeDocuments().size(), 1u);
    vm.prepareCurrentModeSession();
    ASSERT_TRUE(live.waitFor([&] { return vm.interviewPreparationState() != PreparationStageState::preparing; },
                             "the preparation"));
    ASSERT_EQ(vm.interviewPreparationState(), PreparationStageState::ready);
    ASSERT_TRUE(live.startListening());
    EXPECT_EQ(vm.currentAudioInputSource(), AudioInputSource::systemAudio);

    QObject::connect(&vm, &AppViewModel::answerStatusTextChanged, [&] { answerStatuses.append(vm.answerStatusText()); });
    ASSERT_TRUE(live.say(question));
    // The answer's own translation may reach the recorded turn after it was recorded.
    ASSERT_TRUE(live.waitFor([&] { return !vm.history().empty() && !vm.history().front().answerTranslation.isEmpty(); },
                             "the answered question to be recorded with its translations"));
    const ConversationTurn turn = vm.history().front();
    EXPECT_EQ(plainWords(turn.question), question);
    EXPECT_TRUE(turn.translation.contains(QStringLiteral("fuerza"))) << turn.translation.toStdString();
    EXPECT_TRUE(turn.shortAnswer.startsWith(QStringLiteral("关于「"))) << turn.shortAnswer.toStdString();

    EXPECT_TRUE(answerStatuses.contains(QStringLiteral("回答已就绪"))) << answerStatuses.join(u'|').toStdString();
    EXPECT_FALSE(vm.errorText());
    EXPECT_GE(live.windows().mainWindowMinimizes, 1);

    const auto requests = live.server().requests(QStringLiteral("/v1/llm/answer/stream"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json().value("current_question").toString(), turn.question);
    EXPECT_EQ(requests[0].json().value("mode").toString(), QStringLiteral("interview"));
    EXPECT_FALSE(requests[0].json().value("prepared_context_summary").toString().isEmpty());

    // "保存历史后结束"
    vm.requestStopSession();
    // What the recogniser heard and had not yet recognised comes first.
    ASSERT_TRUE(live.waitFor([&] { return vm.showsHistorySaveConfirmation(); }, "the end dialog"));
    vm.finishStopSession(true);
    EXPECT_FALSE(vm.isSessionRunning());
    EXPECT_FALSE(live.windows().overlayVisible);
    EXPECT_GE(live.windows().mainWindowRestores, 1);
    EXPECT_EQ(live.windows().folderQuestions, 1);

    const QStringList files = live.historyFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = Scenario::readText(files[0]);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Quillorbit 历史记录"));
    EXPECT_EQ(lines[1], QStringLiteral("模式：面试模式"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("导出时间：")));
    const QString block = turn.question + QLatin1Char('\n') + turn.translation + QStringLiteral("\n回答建议：")
                        + turn.shortAnswer + QStringLiteral("\n回答翻译理解：") + turn.answerTranslation;
    EXPECT_TRUE(text.contains(block)) << text.toStdString();
}
