#include "FileDialogTestSupport.h"

#include "app/FileDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    std::shared_ptr<FileDialogHost> host = std::make_shared<FileDialogHost>();
    QTemporaryDir dir;
};

TEST_F(FileDialogsTest, ATypedFolderIsChosenAndCancellingChoosesNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("history")));
    const QString folder = dir.filePath(QStringLiteral("history"));
    QtFolderChooser chooser(host);

    // The request comes from the window the user pressed in: the dialog is
    // its transient child.
    QWindow requester;
    requester.resize(200, 100);
    requester.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&requester));
    QTest::mouseClick(&requester, Qt::LeftButton, {}, QPoint(20, 20));

    QWindow* parent = nullptr;
    std::optional<QString> nested = QStringLiteral("<not asked>");
    whenDialogShows([&](QFileDialog& dialog) {
        parent = dialog.windowHandle()->transientParent();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("先选择一个保存历史记录的文件夹"));
        // A second request while this one is open is refused at once.
        nested = chooser.chooseFolder(QStringLiteral("again"));
        typePathAndAccept(dialog, folder);
    });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("先选择一个保存历史记录的文件夹")), folder);
    EXPECT_EQ(parent, &requester);
    EXPECT_EQ(nested, std::nullopt);
    EXPECT_FALSE(host->isDialogOpen());

    whenDialogShows([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("选择保存 Quillorbit 历史记录的位置")), std::nullopt);
}

TEST_F(FileDialogsTest, AnAnswerFromAClosedDialogAsksOverTheWindowItStoodOver)
{
    QtFolderChooser chooser(host);
    QWindow panel;
    panel.resize(300, 120);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QWindow dialog;
    dialog.setTransientParent(&panel);
    dialog.resize(200, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The user answers the dialog; it closes before the folder is asked for.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(20, 20));
    dialog.hide();

    QWindow* parent = nullptr;
    whenDialogShows([&](QFileDialog& chooserDialog) {
        parent = chooserDialog.windowHandle()->transientParent();
        QTest::keyClick(&chooserDialog, Qt::Key_Escape);
    });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("先选择一个保存历史记录的文件夹")), std::nullopt);
    EXPECT_EQ(parent, &panel);
}

TEST_F(FileDialogsTest, DocumentsAreFilteredInAnyLetterCase)
{
    // The patterns as the dialog matches names.
    const QStringList patterns =
        FileDialogHost::caseInsensitivePatterns({QStringLiteral("*.pdf"), QStringLiteral("*.PDF"), QStringLiteral("*.docx")});
    ASSERT_EQ(patterns.size(), 2);
    const auto shown = [&](const QString& name) {
        for (const QString& pattern : patterns)
            if (QRegularExpression::fromWildcard(pattern).match(name).hasMatch())
                return true;
        return false;
    };
    const struct {
        const char* name;
        bool shown;
    } cases[] = {{"CV.Pdf", true}, {"cv.pdf", true}, {"Letter.DOCX", true}, {"notes.txt", false}, {"pdf", false}};
    for (const auto& c : cases)
        EXPECT_EQ(shown(QString::fromLatin1(c.name)), c.shown) << c.name;

    QFile file(dir.filePath(QStringLiteral("CV.Pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtDocumentPicker picker(host);
    DocumentPickerRequest request{QStringLiteral("导入文件"), QStringLiteral("选择简历文件"), false,
                                  {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}};
    QStringList filters;
    whenDialogShows([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        typePathAndAccept(dialog, file.fileName());
    });
    EXPECT_EQ(picker.chooseFiles(request), QStringList{file.fileName()});
    EXPECT_EQ(filters, QStringList{QStringLiteral("*.[pP][dD][fF]")});

    whenDialogShows([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_TRUE(picker.chooseFiles(request).isEmpty());
}

} // namespace
