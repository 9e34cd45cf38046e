/*
 * Holds the user agreement and the privacy policy as Chinese text, together with the titles,
 * button labels and notices that go with them. Each document is written as header lines plus a
 * list of sections, which a shared assembler numbers and joins with blank lines. A document is
 * built on the first request for it and kept in a function-local static, so later requests return
 * a reference to the same string. Operator, contact address and effective date sit in statics of
 * the same kind, which the builders read through their accessors. The lookups by kind only choose
 * among these texts.
 */
#include "models/LegalDocuments.h"

#include <QStringList>

#include <vector>

namespace {

struct Section {
    // Without its number: assemble() puts "一、" and so on in front.
    QString heading;
    QStringList paragraphs; // a numbered list is one paragraph of lines
};

// Writes n in Chinese numerals for section headings. n must lie between 0 and 99, because both
// digits index a table of ten entries. Zero gives an empty string.
QString chineseNumeral(int n)
{
    // The empty entry at index 0 drops the unit digit of round tens: 10 becomes "十" and 20 becomes
    // "二十", with nothing after them.
    static const QString digits[] = {QString(), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                     QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                     QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九")};
    if (n < 10)
        return digits[n];
    // Between 10 and 19 the leading "一" is left out, as Chinese usage has it: 16 gives "十六", while
    // 21 takes digits[2] and digits[1] and gives "二十一".
    return (n >= 20 ? digits[n / 10] : QString()) + QStringLiteral("十") + digits[n % 10];
}

// Turns a header and its sections into one plain text. Single newlines hold together the header
// lines, and a heading and its first paragraph; an empty line separates paragraphs, sections and
// the header from what follows.
QString assemble(const QStringList& header, const std::vector<Section>& sections)
{
    QStringList blocks;
    blocks << header.join(QLatin1Char('\n'));
    // Numbers come from the position in the vector, starting at 1, so the first heading reads
    // "一、协议适用" in the terms. Moving or inserting a section renumbers those after it.
    for (size_t i = 0; i < sections.size(); ++i)
        blocks << chineseNumeral(int(i) + 1) + QStringLiteral("、") + sections[i].heading + QLatin1Char('\n')
                + sections[i].paragraphs.join(QStringLiteral("\n\n"));
    return blocks.join(QStringLiteral("\n\n"));
}

// Builds the full user agreement; termsContent() keeps the result. It must not call termsContent()
// itself, since that static is still being initialised while this runs.
QString buildTerms()
{
    using namespace LegalDocumentCatalog;
    // One reference serves the header and the three sections that print the address, so they can't
    // drift apart.
    const QString& email = contactEmail();
    // The empty second entry becomes a blank line between the title and the details when the
    // header is joined with newlines.
    const QStringList header{
        QStringLiteral("Quillorbit 用户协议"),
        QString(),
        QStringLiteral("版本号：1.0.3"),
        QStringLiteral("生效日期：") + effectiveDate(),
        QStringLiteral("运营方：") + operatorName(),
        QStringLiteral("联系邮箱：") + email,
    };
    // Sixteen sections, so the last heading is numbered "十六". Numbered lists inside a paragraph
    // carry their own "1." and newlines in the literal; assemble() doesn't count them, so adding
    // or removing a point means renumbering by hand.
    const std::vector<Section> sections{
        {QStringLiteral("协议适用"),
         {QStringLiteral("欢迎使用 Quillorbit。你下载、安装、注册、登录或以其他方式使用 Quillorbit 软件及其相关在线服务，即表示你已阅读、理解并同意接受本协议、《隐私政策》以及我们发布的相关通知和规则的约束。"),
          QStringLiteral("如果你不同意本协议的任何内容，请不要下载、安装、注册、登录或使用本服务。")}},
        {QStringLiteral("服务定位"),
         {QStringLiteral("Quillorbit 是面向学生的学习辅助工具，用于模拟面试、模拟论文答辩、课堂笔记、语音转写、翻译、语言理解和学习辅助等场景。"),
          QStringLiteral("我们不承诺本服务适用于任何真实考试、面试、答辩或其他正式、受监管的评估场景，也不保证使用本服务能够取得任何特定结果。")}},
        {QStringLiteral("账号注册与使用"),
         {QStringLiteral("你在注册时应提供真实、准确、完整并及时更新的信息。不得冒用他人身份，不得使用虚假或不属于你的电子邮箱，不得通过批量、脚本或其他自动化方式注册账号，不得进行撞库、暴力破解等行为。"),
          QStringLiteral("为保障账号与服务安全，我们可能采取验证码、设备识别、频率限制、风险拦截、异常登录检测、邮箱验证、结束会话和强制下线等安全措施。"),
          QStringLiteral("同一账号同一时间仅允许在一台设备上保持登录。在新设备登录、修改密码、风险校验未通过、安全策略调整或运营方采取相应措施时，旧设备上的登录会话可能被结束。")}},
        {QStringLiteral("用户责任"),
         {QStringLiteral("你应妥善保管账号密码、验证码及其他登录凭证，并对在你账号下发生的行为负责。"),
          QStringLiteral("如发现账号被盗、密码泄露、设备丢失或存在未经授权的访问，请立即通过 ") + email + QStringLiteral(" 与我们联系。"),
          QStringLiteral("你应自行判断你的使用方式是否合法，以及是否符合学校、用人单位、面试官、考试机构和相关平台的规则。")}},
        {QStringLiteral("禁止用途"),
         {QStringLiteral("你不得将本服务用于以下用途：\n"
                         "1. 对学校、用人单位、面试官、考试机构、答辩委员会或平台作弊、欺骗、冒充他人或规避其规则；\n"
                         "2. 在真实的面试、考试、答辩、测评或认证中隐蔽使用，或在未获允许的情况下使用本服务；\n"
                         "3. 攻击本服务，包括撞库、暴力破解、批量登录或注册、恶意刷请求、探测漏洞、逆向工程、注入攻击或传播恶意代码；\n"
                         "4. 制作、上传或传播违法或侵犯他人合法权益的内容；\n"
                         "5. 在未获授权、未告知或未取得同意的情况下，录制、转写、翻译、上传或分析他人的讲话、文档、图像、课堂、会议、简历或考试题目。")}},
        {QStringLiteral("真实场景使用风险"),
         {QStringLiteral("某一场景在技术上能够使用本服务，并不代表在该场景中使用本服务是被允许的。"),
          QStringLiteral("你在真实的面试、考试、答辩、测评、课堂或会议中使用本服务所产生的一切后果，均由你自行承担。")}},
        {QStringLiteral("AI 功能说明"),
         {QStringLiteral("本服务的部分功能会调用第三方 AI 模型服务。AI 生成的内容仅供参考，可能存在不准确、不完整或不适用的情况，不构成任何专业意见。"),
          QStringLiteral("我们使用的模型和服务商，以及生成内容的速度、风格、质量和可用性，可能随时调整。")}},
        {QStringLiteral("上传文件与内容处理"),
         {QStringLiteral("你确认对所上传的文件和信息拥有合法的处理权利。"),
          QStringLiteral("Quillorbit 原则上不长期保存你上传的文件，也不会将其作为网盘或素材库保存；但为完成你发起的请求，必要的内容可能会在客户端、服务端和第三方 AI 服务商之间传输、排队、短暂缓存并被处理。"),
          QStringLiteral("请勿上传你无权处理的内容、商业秘密、未公开或保密的考试材料、身份证件、银行卡、健康信息及其他与当前功能无关的高度敏感信息。")}},
        {QStringLiteral("更新与版本策略"),
         {QStringLiteral("为修复缺陷、提升兼容性、执行安全策略或保持与服务端的兼容，我们可能对软件和服务进行更新、修补、调整配置或按版本加以限制。"),
          QStringLiteral("旧版本可能会被要求更新，其功能可能受到限制，或无法继续使用在线服务。")}},
        {QStringLiteral("反馈、故障与支持"),
         {QStringLiteral("你可以通过应用内的反馈功能提交问题、建议和日志。为定位崩溃、异常退出和请求失败等问题，我们可能接收故障报告、错误日志和诊断信息，并将其转交至开发者支持邮箱 ") + email,
          QStringLiteral("电子邮件是处理故障和反馈的主要渠道。本服务由独立开发者开发和运营。")}},
        {QStringLiteral("知识产权"),
         {QStringLiteral("本软件及其界面、代码、结构、文档和标识的相关权利归运营方或相应权利人所有。未经法律允许或运营方书面同意，你不得复制、出租、出售、传播本软件，不得对其进行逆向工程或制作衍生作品。"),
          QStringLiteral("你上传的内容仍归你所有。你授予我们一项非独占、有限且可撤销的许可，仅在实现你所请求功能的必要范围内处理这些内容。")}},
        {QStringLiteral("免责声明"),
         {QStringLiteral("本服务按“现状”和“可用”的状态提供，我们不保证服务不中断、无错误、安全或适合你的特定用途。"),
          QStringLiteral("因依赖或不当使用 AI 生成内容造成的损失，以及在真实考试、面试、答辩和测评中使用本服务产生的后果，由你自行承担。"),
          QStringLiteral("对于因故意、重大过失或欺诈造成的损失、人身伤害以及依法不得免除的责任，本协议不予免除。")}},
        {QStringLiteral("账号限制、暂停与终止"),
         {QStringLiteral("如我们有合理理由认为你违反本协议，或存在安全风险、恶意注册或登录、滥用、侵权或危害服务稳定的情形，我们可能采取警告、要求重新验证、限制功能、强制下线、暂停或终止服务、删除数据或配合调查等措施。"),
          QStringLiteral("你可以随时停止使用本服务。部分日志和记录可能会在合理期限内保留。")}},
        {QStringLiteral("协议更新"),
         {QStringLiteral("我们可能根据产品变化、法律法规、安全策略或服务调整更新本协议。新版本将在应用内、网站、登录或注册页面或其他合理位置公布，并自其载明的日期起生效。"),
          QStringLiteral("对于重大变更，我们会在合理范围内予以提示。你在协议更新后继续使用本服务，即视为接受更新后的协议。")}},
        {QStringLiteral("适用法律与争议"),
         {QStringLiteral("本服务面向多个国家和地区提供。本协议在适用法律的范围内解释，且不排除你所在地法律赋予消费者的强制性权利。"),
          QStringLiteral("因本协议产生的争议，双方应先友好协商；协商不成的，可提交有管辖权的法院或争议解决机构处理。")}},
        {QStringLiteral("联系方式"),
         {QStringLiteral("如你对本协议或账号安全有疑问，或需要提交侵权通知、投诉或举报，请联系：") + email}},
    };
    return assemble(header, sections);
}

// Builds the privacy policy the same way as buildTerms(), with privacyContent() keeping the
// result. The same ban on calling back into that accessor applies.
QString buildPrivacy()
{
    using namespace LegalDocumentCatalog;
    const QString& email = contactEmail();
    // Effective date and last update both print effectiveDate(), so they show the same day. Giving
    // them different days needs a second value, and subtitle() prints the date as the last update
    // too.
    const QStringList header{
        QStringLiteral("Quillorbit 隐私政策"),
        QString(),
        QStringLiteral("版本号：1.0.3"),
        QStringLiteral("生效日期：") + effectiveDate(),
        QStringLiteral("最近更新：") + effectiveDate(),
        QStringLiteral("运营方：") + operatorName(),
        QStringLiteral("联系邮箱：") + email,
    };
    // Fourteen sections, numbered by position up to "十四". What they say about uploads and AI
    // providers is also stated in the terms and in uploadPrivacyNotice(), so a change of practice
    // has to reach all three texts.
    const std::vector<Section> sections{
        {QStringLiteral("政策适用范围"),
         {QStringLiteral("本政策适用于 Quillorbit 桌面应用、账号体系、相关接口、故障上报、反馈以及与本服务直接相关的在线功能，说明你在使用本服务时我们如何处理你的个人信息。")}},
        {QStringLiteral("我们会处理哪些信息"),
         {QStringLiteral("为提供本服务，我们可能处理以下信息：\n"
                         "1. 账号信息：电子邮箱地址、密码摘要、验证码状态、账号角色、注册时间和最近登录时间；\n"
                         "2. 设备与安全信息：设备标识、设备指纹、客户端版本、操作系统版本、网络信息、IP 地址、会话标识、登录和退出记录、风险判定结果及安全审计记录；\n"
                         "3. 你输入、上传或生成的内容：提示词、文本、文档、图像、音频、转写结果、翻译结果、AI 输出以及当前请求的相关数据；\n"
                         "4. 反馈与故障信息：反馈内容、错误日志、崩溃日志、异常退出日志、诊断信息、客户端状态、时间戳以及你主动附带的日志或文件。")}},
        {QStringLiteral("我们如何使用这些信息"),
         {QStringLiteral("我们会将上述信息用于以下目的：\n"
                         "1. 注册、登录、找回密码、身份核验和会话管理；\n"
                         "2. 提供 AI 回答、面试与答辩辅助、课堂笔记、翻译和转写等功能；\n"
                         "3. 防范恶意注册、撞库、暴力破解、批量登录以及对资源和接口的滥用；\n"
                         "4. 保障服务稳定、排查故障、修复崩溃、提升兼容性并改进服务；\n"
                         "5. 处理你的反馈、申诉、账号问题和支持请求；\n"
                         "6. 履行法定义务、配合监管、处理争议、保存证据并保护合法权益。")}},
        {QStringLiteral("关于上传文件与 AI 处理的重要说明"),
         {QStringLiteral("我们不会把你上传的文档、图像、音频和文件作为网盘或素材库长期保存。但你提交给 AI 功能的内容，可能会被发送给第三方 AI 服务商，以生成回答、摘要、翻译或结构化内容。"),
          QStringLiteral("我们不会把你上传的内容建立为自有的长期训练语料库或素材库；如这一做法发生变化，我们会事先公告。")}},
        {QStringLiteral("关于本地存储"),
         {QStringLiteral("部分数据默认保存在你的设备上，包括界面偏好、模式设置、部分历史记录、登录状态、调试日志目录和本地缓存。未标明同步的历史记录或缓存不会被自动上传。")}},
        {QStringLiteral("我们如何共享信息"),
         {QStringLiteral("我们仅在以下情形中共享信息：\n"
                         "1. 为完成你发起的请求，与第三方 AI 服务商共享必要内容；\n"
                         "2. 与提供云服务、电子邮件、安全防护、日志处理或故障通知的技术服务商共享必要信息；\n"
                         "3. 在法律法规、监管要求、法院命令、争议处理、权益保护或安全调查需要时，向有关机关、专业顾问或相关方提供信息。"),
          QStringLiteral("我们不会出售你的个人信息，也不会为跨情境行为广告共享你的个人信息。")}},
        {QStringLiteral("数据保留期限"),
         {QStringLiteral("我们按照以下规则保留信息：\n"
                         "1. 账号数据在账号存续期间保留，账号注销后仅在处理争议、防范欺诈、审计或法律要求的范围内保留；\n"
                         "2. 登录和安全日志在合理期限内保留；\n"
                         "3. 故障日志、反馈记录和崩溃日志在合理期限内保留；\n"
                         "4. 验证码、邮箱验证令牌和密码重置令牌保留至过期、被使用或被清理为止；\n"
                         "5. 上传的文件和 AI 请求内容不作长期保存，临时队列和缓存在处理完成后尽快释放。")}},
        {QStringLiteral("国际传输"),
         {QStringLiteral("本服务面向多个国家和地区提供。我们使用的 AI、云服务、电子邮件或安全服务商可能位于其他司法辖区，因此你的信息可能在境外被传输、存储或处理，当地的保护水平可能与你所在地不同。我们会采取合理措施保护这些信息。")}},
        {QStringLiteral("你的权利"),
         {QStringLiteral("在适用法律允许的范围内，你享有以下权利：\n"
                         "1. 知情权；\n"
                         "2. 访问权；\n"
                         "3. 更正权；\n"
                         "4. 删除权；\n"
                         "5. 限制或反对处理的权利；\n"
                         "6. 数据可携带权；\n"
                         "7. 撤回同意的权利（撤回同意不影响此前基于同意已进行的处理）。"),
          QStringLiteral("你可以通过 ") + email + QStringLiteral(" 行使上述权利，我们可能需要先核实你的身份。")}},
        {QStringLiteral("未成年人"),
         {QStringLiteral("我们不会主动向依其所在地法律无法自行同意个人信息处理的未成年人进行营销。未成年人应在监护人的同意和指导下使用本服务。")}},
        {QStringLiteral("信息安全"),
         {QStringLiteral("我们采取与风险相适应的技术和组织措施保护信息安全，包括访问控制、权限分离、身份认证、日志审计、异常检测和传输保护。"),
          QStringLiteral("任何系统都无法做到绝对安全。请妥善保管你的账号、密码、验证码和设备，并避免上传与当前功能无关的敏感信息。")}},
        {QStringLiteral("第三方服务"),
         {QStringLiteral("本服务集成的 AI、云服务、电子邮件及其他第三方服务受其各自条款和政策的约束，建议你阅读相关条款和政策。我们无法控制第三方自身的隐私做法。")}},
        {QStringLiteral("隐私政策更新"),
         {QStringLiteral("我们可能根据法律法规、产品变化、安全策略或服务调整更新本政策。新版本将在应用内、网站或其他合理位置发布，并自其载明的日期起生效。对于重大变更，我们会在合理范围内予以提示。")}},
        {QStringLiteral("联系我们"),
         {QStringLiteral("如你对本政策、数据处理、账号安全、日志上报、删除请求或隐私权利有任何疑问，请联系：") + email}},
    };
    return assemble(header, sections);
}

} // namespace

// The short name in Chinese title marks, ready to stand inside a sentence. The choice has two
// ways: whatever isn't terms counts as privacy, here and in the three lookups below, so a new kind
// needs its own branch in each of them.
QString shortTitle(LegalDocumentKind kind)
{
    return kind == LegalDocumentKind::terms ? QStringLiteral("《用户协议》") : QStringLiteral("《隐私政策》");
}

// The same wording as the first header line of the matching document, but a separate literal; a
// renamed document has to be changed in both places.
QString title(LegalDocumentKind kind)
{
    return kind == LegalDocumentKind::terms ? QStringLiteral("Quillorbit 用户协议") : QStringLiteral("Quillorbit 隐私政策");
}

// The version is a literal here and again in both document headers, so all of them must change
// together. The date comes from effectiveDate() and follows by itself.
QString subtitle(LegalDocumentKind kind)
{
    // The parentheses are needed because + binds tighter than ?:. Without them the date would be
    // appended to the privacy text alone, and the terms would show none.
    return (kind == LegalDocumentKind::terms ? QStringLiteral("版本 1.0.3 · 生效日期 ") : QStringLiteral("版本 1.0.3 · 最近更新 "))
        + LegalDocumentCatalog::effectiveDate();
}

// Both branches yield references to statics, so no copy is made and the reference stays valid
// until the program's statics are destroyed. The first call for a kind also pays for building that
// document.
const QString& content(LegalDocumentKind kind)
{
    return kind == LegalDocumentKind::terms ? LegalDocumentCatalog::termsContent() : LegalDocumentCatalog::privacyContent();
}

// The switch has no default, so a compiler with enum warnings on can point out a new kind that
// lacks a title. A value outside the enum falls through to the empty string.
QString title(UploadLegalPromptKind kind)
{
    switch (kind) {
    case UploadLegalPromptKind::preProjectFiles: return QStringLiteral("上传项目前确认");
    case UploadLegalPromptKind::interviewResume: return QStringLiteral("上传简历前确认");
    case UploadLegalPromptKind::interviewMotivationLetter: return QStringLiteral("上传动机信前确认");
    }
    return {};
}

// Goes with title() for the same kind, and both switches need a case when a kind is added. The
// label names what is uploaded: files, résumé or motivation letter.
QString continueButtonTitle(UploadLegalPromptKind kind)
{
    switch (kind) {
    case UploadLegalPromptKind::preProjectFiles: return QStringLiteral("继续上传文件");
    case UploadLegalPromptKind::interviewResume: return QStringLiteral("继续上传简历");
    case UploadLegalPromptKind::interviewMotivationLetter: return QStringLiteral("继续上传动机信");
    }
    return {};
}

namespace LegalDocumentCatalog {

// Printed in the header of both documents, after the label for the operator.
const QString& operatorName()
{
    static const QString value = QStringLiteral("Quillorbit 独立开发者及运营者");
    return value;
}

const QString& contactEmail()
{
    static const QString value = QStringLiteral("support@quillorbit.app");
    return value;
}

// A finished display text, not a parsed date. It appears in both headers and both subtitles, so
// one edit here moves the terms and the policy together.
const QString& effectiveDate()
{
    static const QString value = QStringLiteral("2026年3月22日");
    return value;
}

// The sentence stops at "agree to" without an object, so the document names have to follow it;
// shortTitle() has them in a fitting form.
const QString& registerConsentLeadText()
{
    static const QString value = QStringLiteral("我已阅读并同意");
    return value;
}

// Takes no kind, so the wording has to fit every sort of upload.
const QString& uploadPrivacyNotice()
{
    static const QString value = QStringLiteral(
        "上传即表示你确认：你对相关文件或其中信息拥有合法处理权，或已经取得必要授权、通知与同意；你同意 Quillorbit 为完成当前功能请求，将必要内容发送给第三方 AI 服务商处理；Quillorbit 原则上不长期保留你上传的原始文件，也不会把你的上传文件建立为自有长期素材库。请勿提交与当前功能无关的敏感信息、机密信息或你无权处理的内容。");
    return value;
}

// C++ runs the initialiser of a local static once, even when several threads arrive together; the
// others wait until the text is complete.
const QString& termsContent()
{
    static const QString value = buildTerms();
    return value;
}

// Independent of termsContent(): asking for one document doesn't build the other.
const QString& privacyContent()
{
    static const QString value = buildPrivacy();
    return value;
}

} // namespace LegalDocumentCatalog
