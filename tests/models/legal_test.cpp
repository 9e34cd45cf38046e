/*
 * Pins the wording and layout of the terms of use and the privacy policy, so an edit to either
 * text needs a matching edit here. Two helpers read structure back out of the plain text, one
 * collecting section headings and the other measuring numbered lists, and the tests compare the
 * results with fixed lists. Opening lines, endings, subtitles and raw values are checked directly.
 */
#include "models/LegalDocuments.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Headings in order, read back from "N、heading" lines that follow an empty line.
QStringList headings(const QString& text)
{
    // Compiled once because it is static. The numeral group takes one or more characters, so 十六
    // matches as well as 一; the sequence of numerals is checked by the expected lists, not here.
    static const QRegularExpression heading(QStringLiteral("^([一二三四五六七八九十]+)、(.+)$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList result;
    // Starts at 1 because a candidate is judged by the line before it.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto match = heading.match(lines[i]);
        if (match.hasMatch() && lines[i - 1].isEmpty())
            result << match.captured(0);
    }
    return result;
}

// Item counts of each numbered list: items on consecutive lines after their intro line.
std::vector<int> listLengths(const QString& text)
{
    std::vector<int> lengths;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("1. ")))
            continue;
        EXPECT_FALSE(lines[i - 1].isEmpty()) << "no empty line before the first item";
        int n = 0;
        // Counts while the number equals n + 1, so a gap ends the list: items 1, 2, 4 give 2. The
        // index moves along with the count, past the items already taken.
        while (i < lines.size() && lines[i].startsWith(QString::number(n + 1) + QStringLiteral(". ")))
            ++n, ++i;
        lengths.push_back(n);
    }
    return lengths;
}

} // namespace

TEST(LegalDocumentsTest, HeadersAndEndings)
{
    using namespace LegalDocumentCatalog;
    const QString email = contactEmail();
    const QStringList terms = termsContent().split(QLatin1Char('\n'));
    // Indexes 0 to 6 are the header with its closing empty line, so the first heading sits at 7.
    // The privacy header has one more line, the date of the last update, which moves its heading
    // to 8.
    EXPECT_EQ(terms.mid(0, 7), (QStringList{"Quillorbit 用户协议", "", "版本号：1.0.3", "生效日期：2026年3月22日",
                                            "运营方：Quillorbit 独立开发者及运营者", "联系邮箱：" + email, ""}));
    EXPECT_EQ(terms.at(7), QStringLiteral("一、协议适用"));
    const QStringList privacy = privacyContent().split(QLatin1Char('\n'));
    EXPECT_EQ(privacy.mid(0, 8), (QStringList{"Quillorbit 隐私政策", "", "版本号：1.0.3", "生效日期：2026年3月22日",
                                              "最近更新：2026年3月22日", "运营方：Quillorbit 独立开发者及运营者",
                                              "联系邮箱：" + email, ""}));
    EXPECT_EQ(privacy.at(8), QStringLiteral("一、政策适用范围"));
    for (const QString& text : {termsContent(), privacyContent()}) {
        // Ending in the address also rules out a trailing line break. Three line feeds in a row
        // would mean two empty lines together.
        EXPECT_TRUE(text.endsWith(email));
        EXPECT_FALSE(text.contains(QStringLiteral("\n\n\n")));
        EXPECT_FALSE(text.contains(QStringLiteral("\r")));
    }
    EXPECT_EQ(content(LegalDocumentKind::terms), termsContent());
    // Both dates are equal, so the label alone shows that terms give the effective date and
    // privacy the last update.
    EXPECT_EQ(subtitle(LegalDocumentKind::terms), QStringLiteral("版本 1.0.3 · 生效日期 2026年3月22日"));
    EXPECT_EQ(subtitle(LegalDocumentKind::privacy), QStringLiteral("版本 1.0.3 · 最近更新 2026年3月22日"));
}

TEST(LegalDocumentsTest, SectionsAndLists)
{
    EXPECT_EQ(headings(LegalDocumentCatalog::termsContent()),
              (QStringList{"一、协议适用", "二、服务定位", "三、账号注册与使用", "四、用户责任", "五、禁止用途",
                           "六、真实场景使用风险", "七、AI 功能说明", "八、上传文件与内容处理", "九、更新与版本策略",
                           "十、反馈、故障与支持", "十一、知识产权", "十二、免责声明", "十三、账号限制、暂停与终止",
                           "十四、协议更新", "十五、适用法律与争议", "十六、联系方式"}));
    EXPECT_EQ(headings(LegalDocumentCatalog::privacyContent()),
              (QStringList{"一、政策适用范围", "二、我们会处理哪些信息", "三、我们如何使用这些信息",
                           "四、关于上传文件与 AI 处理的重要说明", "五、关于本地存储", "六、我们如何共享信息",
                           "七、数据保留期限", "八、国际传输", "九、你的权利", "十、未成年人", "十一、信息安全",
                           "十二、第三方服务", "十三、隐私政策更新", "十四、联系我们"}));
    EXPECT_EQ(listLengths(LegalDocumentCatalog::termsContent()), (std::vector{5}));
    EXPECT_EQ(listLengths(LegalDocumentCatalog::privacyContent()), (std::vector{4, 6, 3, 5, 7}));
}

TEST(LegalDocumentsTest, KindsAndPrompts)
{
    EXPECT_EQ(allCases<LegalDocumentKind>(), (std::vector{LegalDocumentKind::terms, LegalDocumentKind::privacy}));
    EXPECT_EQ(fromRawValue<LegalDocumentKind>(u"Terms"), std::nullopt);
    EXPECT_EQ(fromRawValue<LegalDocumentKind>(u"privacy"), LegalDocumentKind::privacy);
    EXPECT_EQ(fromRawValue<UploadLegalPromptKind>(u"interviewresume"), std::nullopt);
    EXPECT_EQ(fromRawValue<UploadLegalPromptKind>(u"interviewResume"), UploadLegalPromptKind::interviewResume);
    EXPECT_EQ(continueButtonTitle(UploadLegalPromptKind::interviewMotivationLetter), QStringLiteral("继续上传动机信"));
}
