#include "LogRedaction.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace LogRedaction {

namespace {

struct RuleSpec {
    const char16_t* pattern;
    const char16_t* replacement;
    // A cheap literal that every match contains (case-insensitive), to skip the
    // regular expression on the common line that holds nothing secret.
    const char16_t* mustContain;
};

// The token classes take every character a bearer token or an "sk-" key may
// hold, so no tail of a secret survives next to the marker.
constexpr std::array<RuleSpec, 5> sensitiveRules{{
    {u"(?i)authorization:\\s*bearer\\s+[A-Za-z0-9._~+/=\\-]+", u"Authorization: Bearer [REDACTED]", u"bearer"},
    {u"(?i)bearer\\s+[A-Za-z0-9._~+/=\\-]+", u"Bearer [REDACTED]", u"bearer"},
    {u"(?i)(api[_ -]?key\\s*[=:]\\s*)([^,\\s]+)", u"$1[REDACTED]", u"key"},
    {u"(?i)(key=)([^&\\s]+)", u"$1[REDACTED]", u"key="},
    {u"\\bsk-[A-Za-z0-9_\\-]+", u"sk-[REDACTED]", u"sk-"},
}};

constexpr RuleSpec emailRule{u"(?i)\\b[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}\\b", u"[REDACTED_EMAIL]", u"@"};

constexpr std::array<const char16_t*, 7> snippetKeys{
    u"question=", u"answer=", u"source=", u"translation=", u"transcript=", u"visibleTranscript=", u"committedTranscript=",
};

constexpr std::array<const char16_t*, 23> errorSignals{
    u"error", u"failed", u"failure", u"invalid", u"unreachable", u"timeout", u"exception", u"fatal",
    u"crash", u"rejected", u"denied", u"forbidden", u"unauthorized", u"429", u"500", u"502", u"503",
    u"失败", u"异常", u"错误", u"超时", u"不可用", u"无效",
};

// Patterns are compiled once for the process; matchers are not thread-safe,
// so each thread keeps its own.
struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
    QString mustContain;
};

CompiledRule compile(const RuleSpec& spec)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    CompiledRule rule;
    rule.pattern.reset(icu::RegexPattern::compile(icu::UnicodeString(spec.pattern), parseError, status));
    if (U_FAILURE(status))
        qFatal("invalid redaction pattern");
    rule.replacement = icu::UnicodeString(spec.replacement);
    rule.mustContain = QString::fromUtf16(spec.mustContain);
    return rule;
}

const std::vector<CompiledRule>& compiledRules()
{
    // Never destroyed: the log worker may still redact a line while the
    // process tears down its statics.
    static const auto* const rules = [] {
        auto* result = new std::vector<CompiledRule>;
        for (const RuleSpec& spec : sensitiveRules)
            result->push_back(compile(spec));
        result->push_back(compile(emailRule));
        return result;
    }();
    return *rules;
}

constexpr size_t emailIndex = sensitiveRules.size();

icu::RegexMatcher& matcherFor(size_t index)
{
    thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    const auto& rules = compiledRules();
    if (matchers.empty()) {
        for (const CompiledRule& rule : rules) {
            UErrorCode status = U_ZERO_ERROR;
            matchers.emplace_back(rule.pattern->matcher(status));
            if (U_FAILURE(status))
                qFatal("cannot create a redaction matcher");
        }
    }
    return *matchers[index];
}

QString applyRule(const QString& text, size_t index)
{
    const CompiledRule& rule = compiledRules()[index];
    if (!text.contains(rule.mustContain, Qt::CaseInsensitive))
        return text;
    // A read-only alias of the QString's UTF-16 buffer: no copy on the way in.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::RegexMatcher& matcher = matcherFor(index);
    matcher.reset(input);
    UErrorCode status = U_ZERO_ERROR;
    std::optional<icu::UnicodeString> output;
    if (matcher.find(status) && U_SUCCESS(status))
        output = matcher.replaceAll(rule.replacement, status);
    // The matcher must not keep referring to a buffer that is about to go.
    static const auto* const nothing = new icu::UnicodeString;
    matcher.reset(*nothing);
    if (!output || U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar*>(output->getBuffer()), output->length());
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlankLine(const QString& line)
{
    for (const QChar c : line)
        if (!c.isSpace())
            return false;
    return true;
}

bool isSignalLine(const QString& line)
{
    const QString lower = line.toLower();
    for (const char16_t* signal : errorSignals)
        if (lower.contains(QStringView(signal)))
            return true;
    return false;
}

// Start of the first " [A-Za-z_]+=" in `text` from `from`, or -1.
qsizetype nextPairStart(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char(' '))
            continue;
        qsizetype j = i + 1;
        while (j < text.size()) {
            const char16_t c = text.at(j).unicode();
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')
                ++j;
            else
                break;
        }
        if (j > i + 1 && j < text.size() && text.at(j) == QLatin1Char('='))
            return i;
    }
    return -1;
}

} // namespace

QString redactSensitiveContent(const QString& text)
{
    QString result = text;
    for (size_t i = 0; i < sensitiveRules.size(); ++i)
        result = applyRule(result, i);
    return result;
}

QString redactSnippetValue(const QString& text, const QString& marker)
{
    const qsizetype found = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (found < 0)
        return text;
    const qsizetype restStart = found + marker.size();
    const QString head = text.left(restStart);
    const qsizetype next = nextPairStart(text, restStart);
    if (next < 0)
        return head + QStringLiteral("[REDACTED_TEXT]");
    return head + QStringLiteral("[REDACTED_TEXT]") + text.mid(next);
}

QString redactRemoteUploadContent(const QString& line)
{
    QString result = applyRule(redactSensitiveContent(line), emailIndex);
    for (const char16_t* key : snippetKeys)
        result = redactSnippetValue(result, QString::fromUtf16(key));
    return result;
}

QStringList focusedRemoteUploadLines(const QStringList& lines, qsizetype contextRadius, qsizetype maxLines)
{
    std::set<qsizetype> marked;
    const qsizetype last = lines.size() - 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isSignalLine(lines.at(i)))
            continue;
        for (qsizetype p = std::max<qsizetype>(0, i - contextRadius); p <= std::min(last, i + contextRadius); ++p)
            marked.insert(p);
    }
    if (marked.empty() || maxLines <= 0)
        return {};
    std::vector<qsizetype> kept(marked.begin(), marked.end());
    if (qsizetype(kept.size()) > maxLines)
        kept.erase(kept.begin(), kept.end() - maxLines);
    QStringList result;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0 && kept[k] - kept[k - 1] > 1)
            result.append(QStringLiteral("..."));
        result.append(lines.at(kept[k]));
    }
    return result;
}

std::optional<QString> uploadExcerptFromTail(const QByteArray& tail, qint64 maxLines)
{
    if (tail.isEmpty() || maxLines <= 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(tail);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start) {
            QString line = redactRemoteUploadContent(text.mid(start, i - start));
            if (!isBlankLine(line))
                lines.append(std::move(line));
        }
        start = i + 1;
    }
    if (lines.isEmpty())
        return std::nullopt;
    if (lines.size() > maxLines)
        lines = lines.mid(lines.size() - qsizetype(maxLines));
    const QStringList focused = focusedRemoteUploadLines(lines, 2, 24);
    if (focused.isEmpty())
        return lines.join(QLatin1Char('\n'));
    QStringList parts;
    parts.append(QStringLiteral("关键错误日志:"));
    parts.append(focused);
    parts.append(QString());
    parts.append(QStringLiteral("最近运行上下文:"));
    parts.append(lines);
    return parts.join(QLatin1Char('\n'));
}

} // namespace LogRedaction
