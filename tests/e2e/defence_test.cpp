// Thesis defence with materials: a generated PDF and a description are read
// on the device and prepared against the stand-in; spoken questions are
// answered with the prepared digest and the recent turns.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "viewmodel/AppViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace {

// Draws one short text onto a PDF page, replacing whatever is at `path`, and hands the path back
// so the call can be nested in the picking of files. The rectangle is in device units: at
// QPdfWriter's default 1200 dpi, 8000 by 2000 is about 6.7 by 1.7 inches, within which the text
// wraps.
QString writeThesisPdf(const QString& path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.drawText(QRect(0, 0, 8000, 2000), QStringLiteral("Robot gripper thesis. The gripper sorts parts; "
                                                             "accuracy rose from 80% to 95%."));
    // Ending the painter finishes the document, so the file is complete before its path is used.
    painter.end();
    return path;
}

} // namespace

TEST(DefenceScenario, PreparedMaterialsAndRecentTurnsGoWithTheAnswerRequest)
{
    LiveHarness live(Scenario::preferences(AppMode::pre, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("defence")));
    AppViewModel& vm = live.vm();

    // The empty material only provides a path; the PDF is then written over it.
    const QString pdf = writeThesisPdf(live.writeMaterial(QStringLiteral("thesis.pdf"), QByteArray()));
    live.setPickedFiles({pdf});
    vm.importDocumentsForCurrentMode();
    ASSERT_TRUE(live.waitFor([&] { return !vm.isPreMaterialProcessing(); }, "the PDF to be read"));
    ASSERT_EQ(vm.preUploadedDocuments().size(), 1u) << vm.errorText().value_or(QString()).toStdString();
    vm.setPreProjectDescription(QStringLiteral("A robot gripper that sorts parts on a conveyor."));
    vm.prepareCurrentModeSession();
    // Waits for any outcome, not just ready: a failed preparation ends the wait at once and the
    // next assertion prints its error.
    ASSERT_TRUE(live.waitFor([&] { return vm.prePreparationState() != PreparationStageState::preparing; },
                             "the preparation"));
    ASSERT_EQ(vm.prePreparationState(), PreparationStageState::ready)
        << vm.errorText().value_or(QString()).toStdString();
    const auto prepares = live.server().requests(QStringLiteral("/v1/llm/prepare"));
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_TRUE(QString::fromUtf8(prepares[0].body).contains(QStringLiteral("gripper")));
    const QString digest = vm.currentPreparedSession(AppMode::pre)->preparedDigest;
    ASSERT_FALSE(digest.isEmpty());

    ASSERT_TRUE(live.startListening());
    const QString first = QStringLiteral("what is your greatest strength");
    ASSERT_TRUE(live.say(first));
    // The second question's request can carry the first turn only once that turn is in the
    // history.
    ASSERT_TRUE(live.waitFor([&] { return !vm.history().empty(); }, "the first question to be recorded"));
    const QString second = QStringLiteral("can you explain the main result of your thesis");
    ASSERT_TRUE(live.say(second));
    // The request is enough here; its answer is not awaited.
    ASSERT_TRUE(live.waitFor([&] { return live.server().requests(QStringLiteral("/v1/llm/answer/stream")).size() >= 2; },
                             "the second question to be asked"));

    const auto requests = live.server().requests(QStringLiteral("/v1/llm/answer/stream"));
    const QJsonObject body = requests.back().json();
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("pre"));
    EXPECT_EQ(body.value("prepared_context_summary").toString(), digest);
    const QJsonArray turns = body.value("recent_turns").toArray();
    // Just the first turn: the question being asked is not among the recent ones.
    ASSERT_EQ(turns.size(), 1);
    // Compared with the recorded wording, not the spoken one, since the recogniser may have
    // misheard a word.
    EXPECT_EQ(turns[0].toObject().value("question").toString(), vm.history().front().question);
    EXPECT_FALSE(turns[0].toObject().value("short_answer").toString().isEmpty());
    // One wrong word in five gives 0.2 and passes; two give 0.4 and fail.
    EXPECT_LE(SpeechTestAudio::wordErrorRate(first, plainWords(vm.history().front().question)), 0.2)
        << vm.history().front().question.toStdString() << "; " << live.searchNote();
}
