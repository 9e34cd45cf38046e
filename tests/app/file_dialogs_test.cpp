/*
 * Drives Qt's file and folder dialogs as a user would. Each test registers a callback with
 * whenDialogShows and then makes the choose call, which returns only once the dialog has closed.
 * The callback runs in between: it copies what it needs out of the open dialog into locals and
 * ends it by typing a path or pressing Escape. The checks after the call compare those locals and
 * the returned choice, so the callback must be registered first.
 */
#include "FileDialogTestSupport.h"
#include "TestPatience.h"

#include "app/FileDialogs.h"
#include "app/QuillorbitApp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// GoogleTest builds a new fixture for each test, so neither an open dialog nor a file passes from
// one test to the next.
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&requester, kTestPatienceMs));
    QTest::mouseClick(&requester, Qt::LeftButton, {}, QPoint(20, 20));

    // Null until the callback runs, so a dialog that never showed fails the comparison with
    // &requester.
    QWindow* parent = nullptr;
    // Starts with a value because the expected result is nullopt: left empty, it would pass even
    // if the nested request was never made.
    std::optional<QString> nested = QStringLiteral("<not asked>");
    whenDialogShows([&](QFileDialog& dialog) {
        parent = dialog.windowHandle()->transientParent();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("先选择一个保存历史记录的文件夹"));
        // A second request while this one is open is refused at once.
        nested = chooser.chooseFolder(QStringLiteral("again"));
        // Comes after the nested request, which has to be made while this dialog is still open.
        typePathAndAccept(dialog, folder);
    });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("先选择一个保存历史记录的文件夹")), folder);
    EXPECT_EQ(parent, &requester);
    EXPECT_EQ(nested, std::nullopt);
    // The host must be free again here, or the next request would be refused like the nested one
    // and return nullopt without showing a dialog.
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, kTestPatienceMs));
    QWindow dialog;
    // This link is the only way from the clicked window to the panel, which is what the test
    // expects the chooser to follow.
    dialog.setTransientParent(&panel);
    dialog.resize(200, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kTestPatienceMs));
    // The user answers the dialog; it closes before the folder is asked for.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(20, 20));
    // Hiding keeps the window object and its transient parent, so the last clicked window still
    // exists but can no longer carry a dialog.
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
    // Three patterns go in and two come out: *.pdf and *.PDF both become *.[pP][dD][fF], and the
    // repeat is dropped.
    ASSERT_EQ(patterns.size(), 2);
    // The expression is matched with regard to case, so only the letter pairs in the pattern let
    // "CV.Pdf" through. One matching pattern is enough.
    const auto shown = [&](const QString& name) {
        for (const QString& pattern : patterns)
            if (QRegularExpression::fromWildcard(pattern).match(name).hasMatch())
                return true;
        return false;
    };
    // The name "pdf" is refused because the pattern needs a dot before the letters and has to
    // match the whole name.
    const struct {
        const char* name;
        bool shown;
    } cases[] = {{"CV.Pdf", true}, {"cv.pdf", true}, {"Letter.DOCX", true}, {"notes.txt", false}, {"pdf", false}};
    for (const auto& c : cases)
        EXPECT_EQ(shown(QString::fromLatin1(c.name)), c.shown) << c.name;

    // The mixed case fits neither "*.pdf" nor "*.PDF" as written in the request below. The file
    // stays empty, since only its name counts.
    QFile file(dir.filePath(QStringLiteral("CV.Pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtDocumentPicker picker(host);
    DocumentPickerRequest request{QStringLiteral("导入文件"), QStringLiteral("选择简历文件"), false,
                                  {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}};
    QStringList filters;
    QString shownType;
    whenDialogShows([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        // Without a combo box of this name shownType stays empty, and the check after the call
        // fails instead of the callback crashing.
        if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            shownType = types->currentText();
        typePathAndAccept(dialog, file.fileName());
    });
    EXPECT_EQ(picker.chooseFiles(request), QStringList{file.fileName()});
    EXPECT_EQ(filters, QStringList{QStringLiteral("支持的文件 (*.[pP][dD][fF])")});
    // The list of types names them in words, without the patterns.
    EXPECT_EQ(shownType, QStringLiteral("支持的文件"));

    whenDialogShows([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_TRUE(picker.chooseFiles(request).isEmpty());
}

// Qt's own texts in the dialogs are Chinese, as the rest of the interface.
TEST_F(FileDialogsTest, TheDialogsSpeakChinese)
{
    // Has to come before the dialogs are made, because widgets fetch their translated texts while
    // they are set up.
    ASSERT_TRUE(installQtTranslations());
    QFile file(dir.filePath(QStringLiteral("thesis.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtDocumentPicker picker(host);
    DocumentPickerRequest request{QStringLiteral("导入文件"), QStringLiteral("选择项目资料文件"), true,
                                  {QStringLiteral("*.pdf"), QStringLiteral("*.docx")}};
    const auto label = [](QFileDialog& dialog, const char* name) {
        auto* found = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("<none>");
    };
    QString lookIn, types, cancel;
    whenDialogShows([&](QFileDialog& dialog) {
        dialog.setDirectory(dir.path());
        lookIn = label(dialog, "lookInLabel");
        types = label(dialog, "fileTypeLabel");
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if (QPushButton* button = buttons->button(QDialogButtonBox::Cancel))
                cancel = button->text();
        dialog.grab().save(QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/windows/document-dialog.png"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // Runs before the callback although it stands below it, since the dialog shows only in the
    // next call. Saving an image does not create folders, so the path must exist by then.
    QDir().mkpath(QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/windows"));
    EXPECT_TRUE(picker.chooseFiles(request).isEmpty());
    EXPECT_EQ(lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(types, QStringLiteral("文件类型："));
    EXPECT_EQ(cancel, QStringLiteral("取消"));

    QtFolderChooser chooser(host);
    QString directory;
    QString folderType;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("课程")));
    whenDialogShows([&](QFileDialog& dialog) {
        // When picking folders, Qt labels the name field as a directory, hence 目录： below.
        directory = label(dialog, "fileNameLabel");
        // What the list says a folder is.
        dialog.setDirectory(dir.path());
        if (auto* files = dialog.findChild<QFileSystemModel*>()) {
            // Column 2 of QFileSystemModel is the type column.
            const QModelIndex folder = files->index(dir.filePath(QStringLiteral("课程")), 2);
            // The model reads the disk in a thread of its own, so the row's data may arrive only
            // after the event loop has run for a while.
            EXPECT_TRUE(QTest::qWaitFor([&] { return files->data(folder).isValid(); }, kTestPatienceMs));
            folderType = files->data(folder).toString();
        }
        dialog.grab().save(QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/windows/folder-dialog.png"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("选择保存 Quillorbit 历史记录的位置")), std::nullopt);
    EXPECT_EQ(directory, QStringLiteral("目录："));
    EXPECT_EQ(folderType, QStringLiteral("文件夹"));
}

} // namespace
