/*
 * Checks how TextLines::balanced breaks Chinese and mixed text into lines for a given font and
 * width. One test sweeps sample texts over many widths and checks that no text is lost, that
 * listed words stay whole, that lines fit and that the last line is no stub. The other covers
 * input that must come back unchanged. Lines are measured with the same font that was handed to
 * balanced, since the fit depends on it.
 */
#include "design/AppFonts.h"
#include "design/TextLines.h"

#include <QFontMetricsF>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Wrapped {
    // Goes into the trace with the width, so a failure deep in the loops says which sample it came
    // from.
    const char* name;
    QString text;
    // Words the lines must never cut.
    QStringList words;
};

// Our texts wrap between words at any width the views give them, in lines
// of about one length: Qt alone cut "设置" and left "好。" alone on a line.
TEST(TextLinesTest, WrapsBetweenWordsInLinesOfAboutOneLength)
{
    const Wrapped texts[] = {
        {"the end-of-session question",
         QStringLiteral("如果已经设置保存位置，历史会导出到那个文件夹；如果还没设置，保存时会先让你选位置。"),
         {QStringLiteral("设置"), QStringLiteral("位置"), QStringLiteral("保存"), QStringLiteral("导出"),
          QStringLiteral("历史"), QStringLiteral("已经"), QStringLiteral("如果")}},
        {"the permission sheet's subtitle",
         QStringLiteral("先把当前模式需要的权限、翻译语言包和语音识别能力准备好。"),
         {QStringLiteral("当前"), QStringLiteral("模式"), QStringLiteral("需要"), QStringLiteral("权限"),
          QStringLiteral("翻译"), QStringLiteral("语言"), QStringLiteral("语音"), QStringLiteral("识别"),
          QStringLiteral("能力"), QStringLiteral("准备")}},
        {"a language pack to download",
         QStringLiteral("本地翻译需要先下载 French -> Chinese (Simplified) 的语言包。"),
         {QStringLiteral("翻译"), QStringLiteral("需要"), QStringLiteral("下载"), QStringLiteral("语言包")}},
        {"a speech model to download",
         QStringLiteral("开始本地French识别前，需要先把对应语音识别资产下载到本机（软件包 pocketsphinx-en-us）。"),
         {QStringLiteral("软件包"), QStringLiteral("识别"), QStringLiteral("下载"), QStringLiteral("资产")}},
        {"the post-login subtitle",
         QStringLiteral("登录成功后先把 Quillorbit 需要的系统权限准备好，后面使用时就不会再被临时打断。"),
         {QStringLiteral("Quillorbit"), QStringLiteral("登录"), QStringLiteral("成功"), QStringLiteral("系统"),
          QStringLiteral("权限"), QStringLiteral("后面"), QStringLiteral("使用"), QStringLiteral("临时")}},
    };
    const QFont font = AppFonts::make(13, QFont::Normal, AppFonts::Default);
    const QFontMetricsF metrics(font);
    for (const Wrapped& wrapped : texts) {
        // 48 widths, from 90 to 419 in steps of 7, so the breaks fall at many different places in
        // each text.
        for (double width = 90; width <= 420; width += 7) {
            const QString shown = TextLines::balanced(wrapped.text, font, width);
            SCOPED_TRACE(std::string(wrapped.name) + " at " + std::to_string(int(width)));
            const QStringList lines = shown.split(QLatin1Char('\n'));
            // Spaces are dropped from both sides because a line break may take the place of one;
            // the other characters must all survive in order.
            EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                      QString(wrapped.text).remove(QLatin1Char(' ')));
            for (const QString& word : wrapped.words) {
                qsizetype whole = 0;
                for (const QString& line : lines)
                    whole += line.count(word);
                // A word split by a break is found in neither line, so the sum falls short: 设置
                // occurs twice in the first text, and one cut would give 1 against 2.
                EXPECT_EQ(whole, wrapped.text.count(word)) << word.toStdString() << " cut in " << shown.toStdString();
            }
            double longest = 0;
            for (const QString& line : lines) {
                EXPECT_FALSE(line.startsWith(QStringLiteral("->"))) << shown.toStdString();
                EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
                longest = std::max(longest, metrics.horizontalAdvance(line));
            }
            // The last line must reach a third of the longest: with a longest line of 300, it
            // needs at least 100.
            if (lines.size() > 1) {
                EXPECT_GE(metrics.horizontalAdvance(lines.back()) * 3, longest) << shown.toStdString();
            }
        }
    }
}

TEST(TextLinesTest, LeavesWhatFitsAndParagraphsAsTheyAre)
{
    const QFont font = AppFonts::make(13, QFont::Normal, AppFonts::Default);
    EXPECT_EQ(TextLines::balanced(QStringLiteral("保存历史失败"), font, 400), QStringLiteral("保存历史失败"));
    EXPECT_EQ(TextLines::balanced(QStringLiteral("第一段\n第二段"), font, 400), QStringLiteral("第一段\n第二段"));
    // A null QString equals an empty one, so either result passes.
    EXPECT_EQ(TextLines::balanced(QString(), font, 400), QString());
    // No width yet (a Text before its layout): as it is.
    EXPECT_EQ(TextLines::balanced(QStringLiteral("保存历史失败"), font, 0), QStringLiteral("保存历史失败"));
}

} // namespace
