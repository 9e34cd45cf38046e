#include "Journey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

// Interview: the preparation sheet takes a PDF résumé through the program's
// own file dialog, the stand-in prepares the session, and the session starts
// in the question-and-answer overlay once it is ready; two spoken questions
// are each answered in the overlay and listed in its history column, and
// "保存历史后结束" writes both turns into the folder chosen in the folder
// dialog.
class InterviewJourney : public Journey {
protected:
    // Any text of the item's, own or drawn inside it, reads `words`.
    static bool reads(const Item& shown, const QString& words)
    {
        return shown.text.contains(words)
            || std::any_of(shown.texts.begin(), shown.texts.end(), [&](const QString& text) { return text.contains(words); });
    }

    // The question panel shows what was heard, the answer panel the answer
    // streamed for it (the stand-in's answers quote their question).
    void expectAnswered(const QString& keyWord, const QString& step)
    {
        waitForItem(QStringLiteral("questionPanel"), [&](const Item& panel) { return reads(panel, keyWord); });
        waitForItem(QStringLiteral("answerPanel"), [&](const Item& panel) {
            return reads(panel, QStringLiteral("关于「")) && reads(panel, keyWord);
        });
        screenshot(step);
    }

    // English to Spanish, chosen before the interview card once the
    // languages have settled on what the device offers, and through French
    // to Spanish: the pair of every step is one the on-device translation
    // has. (A pair that needs a language pack brings the permission sheet up
    // over the window once its check is back.) Then the interview card and
    // "开始辅助" open the preparation sheet.
    void openPreparationSheet()
    {
        waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("French"));
        chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("Spanish"));
        waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Spanish"));
        chooseFromList(QStringLiteral("sourceLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("English"));
        waitForText(QStringLiteral("sourceLanguageButton"), QStringLiteral("English"));
        click(QStringLiteral("interviewModeCard"));
        waitForItem(QStringLiteral("interviewModeCard"), [](const Item& shown) { return shown.selected == true; });
        waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Spanish"));
        click(QStringLiteral("startAssistanceButton"));
        waitForItem(QStringLiteral("uploadResumeButton"));
    }

    QString writeResumePdf()
    {
        const QString path = userFolder() + QStringLiteral("/resume.pdf");
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.drawText(QRect(0, 0, 8000, 2000), QStringLiteral("Robotics engineer. Built a robot gripper that sorts "
                                                                 "parts; accuracy rose from 80% to 95%."));
        painter.end();
        return path;
    }
};

TEST_F(InterviewJourney, APdfResumePreparesASessionWhoseTwoQuestionsAreAnsweredAndSaved)
{
    const QString resume = writeResumePdf();
    launch();
    signIn();
    openPreparationSheet();
    screenshot(QStringLiteral("preparation-sheet"));

    // The upload notice first, then the file dialog.
    click(QStringLiteral("uploadResumeButton"));
    waitForText(QStringLiteral("uploadNoticeContinueButton"), QStringLiteral("继续上传简历"));
    screenshot(QStringLiteral("upload-notice"));
    click(QStringLiteral("uploadNoticeContinueButton"));
    chooseInFileDialog(QStringLiteral("选择简历文件"), resume);
    if (HasFatalFailure())
        return;
    waitForText(QStringLiteral("resumePanel"), QStringLiteral("resume.pdf"));
    screenshot(QStringLiteral("resume-read"));

    click(QStringLiteral("submitButton"));
    // Ready: the sheet goes and the session starts in the overlay.
    waitForItem(QStringLiteral("questionAnswerCard"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("uploadResumeButton")));
    screenshot(QStringLiteral("session-started"));
    const auto prepared = server().requests(QStringLiteral("/v1/llm/prepare"));
    EXPECT_FALSE(prepared.empty());

    // Listening, on the system audio the interview mode takes by default.
    waitForText(QStringLiteral("sessionPrimaryButton"), QStringLiteral("开始"));
    listenAfter([&] { click(QStringLiteral("sessionPrimaryButton")); });
    waitForText(QStringLiteral("sessionPrimaryButton"), QStringLiteral("暂停"));
    screenshot(QStringLiteral("listening"));

    // Two questions, one after the other: each has its own answer.
    say(QStringLiteral("what is your greatest strength"), PulseTestDaemon::outputSink);
    expectAnswered(QStringLiteral("strength"), QStringLiteral("first-answer"));
    say(QStringLiteral("why do you want to work for our company"), PulseTestDaemon::outputSink);
    expectAnswered(QStringLiteral("company"), QStringLiteral("second-answer"));
    if (HasFatalFailure())
        return;

    // The history column lists both turns, oldest first, each with its answer.
    waitForText(QStringLiteral("historyCount"), QStringLiteral("2"));
    EXPECT_TRUE(waitFor([&] {
        const QStringList answers = shownTexts(QStringLiteral("historyAnswer"));
        return answers.size() == 2
            && std::all_of(answers.begin(), answers.end(), [](const QString& a) { return a.startsWith(QStringLiteral("关于「")); });
    })) << qPrintable(shownTexts(QStringLiteral("historyAnswer")).join(u'|'));
    const QStringList questions = shownTexts(QStringLiteral("historyQuestion"));
    ASSERT_EQ(questions.size(), 2) << qPrintable(questions.join(u'|'));
    EXPECT_TRUE(questions[0].contains(QStringLiteral("strength"))) << qPrintable(questions[0]);
    EXPECT_TRUE(questions[1].contains(QStringLiteral("company"))) << qPrintable(questions[1]);
    screenshot(QStringLiteral("history-of-both"));
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/answer/stream")).size(), 2u) << "one answer per question";

    // "结束", "保存历史后结束": no folder is set yet, so the folder dialog asks.
    const QString historyFolder = userFolder() + QStringLiteral("/interview history");
    ASSERT_TRUE(QDir().mkpath(historyFolder));
    click(QStringLiteral("sessionEndButton"));
    waitForText(QStringLiteral("alertButton0"), QStringLiteral("保存历史后结束"));
    screenshot(QStringLiteral("end-dialog"));
    click(QStringLiteral("alertButton0"));
    chooseInFileDialog(QStringLiteral("先选择一个保存历史记录的文件夹"), historyFolder);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitForItemGone(QStringLiteral("questionAnswerCard")));
    waitForItem(QStringLiteral("startAssistanceButton"));
    screenshot(QStringLiteral("ended"));

    const QStringList files = QDir(historyFolder).entryList({QStringLiteral("Quillorbit-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(u'|'));
    QFile file(QDir(historyFolder).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quillorbit 历史记录\n模式：面试模式\n"))) << qPrintable(text);
    const qsizetype first = text.indexOf(questions[0]);
    const qsizetype second = text.indexOf(questions[1]);
    EXPECT_TRUE(first > 0 && second > first) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("回答建议：关于「")), 2) << qPrintable(text);
}

namespace {

// A PDF of `pages` pages that all draw one shared line of text: a few
// megabytes that take poppler a minute or more to read page by page.
QByteArray longPdf(int pages)
{
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int page = 0; page < pages; ++page)
        kids += QByteArray::number(page + 5) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids
           + "] /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray content = "BT /F1 12 Tf 72 712 Td (Robotics engineer: a gripper that sorts parts) Tj ET";
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int page = 0; page < pages; ++page)
        object("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1)
         + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Quitting while a long résumé is being read: the program ends within
// moments instead of reading the file to its end first.
TEST_F(InterviewJourney, QuittingWhileAResumeIsReadDoesNotWaitForTheRead)
{
    const QString resume = userFolder() + QStringLiteral("/long resume.pdf");
    {
        QFile file(resume);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(longPdf(100000));
    }
    launch();
    signIn();
    openPreparationSheet();
    click(QStringLiteral("uploadResumeButton"));
    click(QStringLiteral("uploadNoticeContinueButton"));
    chooseInFileDialog(QStringLiteral("选择简历文件"), resume);
    if (HasFatalFailure())
        return;
    // The reading has begun.
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("read start mode=interview file=long resume.pdf")); }));
    screenshot(QStringLiteral("reading-a-long-resume"));
    ASSERT_FALSE(logged(QStringLiteral("read completed mode=interview file=long resume.pdf")))
        << "the résumé was read before the program could be asked to quit";

    QElapsedTimer quitting;
    quitting.start();
    program().terminate();
    EXPECT_EQ(waitForExit(20000), 0);
    EXPECT_LT(quitting.elapsed(), 10000);
    EXPECT_FALSE(logged(QStringLiteral("read completed mode=interview file=long resume.pdf")));
}
