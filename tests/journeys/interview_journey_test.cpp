#include "Journey.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>

// Interview: the preparation sheet takes a PDF résumé through the program's
// own file dialog, the stand-in prepares the session, and the session starts
// in the question-and-answer overlay once it is ready. (The overlay's bottom
// bar, with which a user starts listening and ends the session, is not built
// yet: the questions and the saved history follow with it.)
class InterviewJourney : public Journey {
protected:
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

TEST_F(InterviewJourney, APdfResumePreparesTheSessionThatStartsWhenReady)
{
    const QString resume = writeResumePdf();
    launch();
    signIn();
    click(QStringLiteral("interviewModeCard"));
    waitForItem(QStringLiteral("interviewModeCard"), [](const Item& shown) { return shown.selected == true; });
    // A pair the on-device translation has, or the permission sheet asks
    // for one before the preparation sheet.
    chooseFromList(QStringLiteral("sourceLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("English"));
    waitForText(QStringLiteral("sourceLanguageButton"), QStringLiteral("English"));
    chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("Spanish"));
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Spanish"));
    click(QStringLiteral("startAssistanceButton"));
    waitForItem(QStringLiteral("uploadResumeButton"));
    screenshot(QStringLiteral("preparation-sheet"));

    // The upload notice first, then the file dialog.
    click(QStringLiteral("uploadResumeButton"));
    waitForText(QStringLiteral("uploadNoticeContinueButton"), QStringLiteral("继续上传简历"));
    screenshot(QStringLiteral("upload-notice"));
    click(QStringLiteral("uploadNoticeContinueButton"));
    chooseInFileDialog(QStringLiteral("选择简历文件"), resume);
    if (HasFatalFailure())
        return;
    waitForText(QStringLiteral("resumePanel"), QStringLiteral("resume.pdf"), 30000);
    screenshot(QStringLiteral("resume-read"));

    click(QStringLiteral("submitButton"));
    // Ready: the sheet goes and the session starts in the overlay.
    waitForItem(QStringLiteral("questionAnswerCard"), {}, 60000);
    EXPECT_TRUE(waitForItemGone(QStringLiteral("uploadResumeButton")));
    screenshot(QStringLiteral("session-started"));
    const auto prepared = server().requests(QStringLiteral("/v1/llm/prepare"));
    EXPECT_FALSE(prepared.empty());
}
