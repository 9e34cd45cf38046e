#include "design/TextLines.h"

#include <QFontMetricsF>
#include <QStringList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kLongText = 400;

bool isHan(const QString& text, int at)
{
    return at < text.size() && text.at(at).script() == QChar::Script_Han;
}

// Whether the next line would start with an arrow ("French -> Chinese"
// read as "French" / "-> Chinese").
bool arrowFollows(const QString& text, int at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return text.mid(at, 2) == QLatin1String("->") || (at < text.size() && text.at(at) == QChar(0x2192));
}

// Where a line may end: where ICU allows a line break and a word ends, and
// the paragraph's end; not before an arrow, nor before a last character of
// a Chinese phrase that ICU's dictionary reads as a word of its own
// ("软件" / "包 pocketsphinx").
std::vector<int> lineEnds(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale chinese("zh");
    std::unique_ptr<icu::BreakIterator> lines(icu::BreakIterator::createLineInstance(chinese, status));
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(chinese, status));
    std::vector<int> ends;
    if (U_FAILURE(status)) {
        ends.push_back(int(text.size()));
        return ends;
    }
    const icu::UnicodeString unicode(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    lines->setText(unicode);
    words->setText(unicode);
    for (int32_t at = lines->next(); at != icu::BreakIterator::DONE; at = lines->next()) {
        if (at == int32_t(text.size())) {
            ends.push_back(int(at));
            continue;
        }
        if (!words->isBoundary(at) || arrowFollows(text, int(at)))
            continue;
        const bool phraseEnd = isHan(text, int(at)) && words->following(at) == at + 1 && !isHan(text, int(at) + 1);
        if (phraseEnd && isHan(text, int(at) - 1))
            continue;
        ends.push_back(int(at));
    }
    if (ends.empty() || ends.back() != int(text.size()))
        ends.push_back(int(text.size()));
    return ends;
}

QString lineText(const QString& text, int from, int to)
{
    int end = to;
    while (end > from && text.at(end - 1).isSpace())
        --end;
    return text.mid(from, end - from);
}

// Where each line ends when every line takes as much as fits in `width`;
// nothing when one piece alone is wider.
std::optional<std::vector<int>> fill(const QString& text, const std::vector<int>& ends, const QFontMetricsF& metrics,
                                     double width)
{
    std::vector<int> breaks;
    int start = 0;
    int fits = -1;
    for (std::size_t i = 0; i < ends.size();) {
        if (metrics.horizontalAdvance(lineText(text, start, ends[i])) <= width) {
            fits = ends[i++];
            continue;
        }
        if (fits <= start)
            return std::nullopt;
        breaks.push_back(fits);
        start = fits;
    }
    breaks.push_back(int(text.size()));
    return breaks;
}

// Where `count` lines of at most `width` end, as near one length as the
// words let them, the last one too: filling each line as far as it goes can
// leave a character or two for the last.
std::vector<int> evenly(const QString& text, const std::vector<int>& ends, const QFontMetricsF& metrics, double width,
                        std::size_t count)
{
    std::vector<int> starts{0};
    starts.insert(starts.end(), ends.begin(), ends.end());
    const std::size_t n = starts.size();
    constexpr double none = std::numeric_limits<double>::infinity();
    // cost[k][j]: the least cost of k lines ending at starts[j]; from[k][j] where the last of them begins.
    std::vector<std::vector<double>> cost(count + 1, std::vector<double>(n, none));
    std::vector<std::vector<std::size_t>> from(count + 1, std::vector<std::size_t>(n, 0));
    cost[0][0] = 0;
    for (std::size_t j = 1; j < n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const double w = metrics.horizontalAdvance(lineText(text, starts[i], starts[j]));
            if (w > width)
                continue;
            const double slack = (width - w) * (width - w);
            for (std::size_t k = 1; k <= count; ++k) {
                if (cost[k - 1][i] + slack < cost[k][j]) {
                    cost[k][j] = cost[k - 1][i] + slack;
                    from[k][j] = i;
                }
            }
        }
    }
    if (cost[count][n - 1] == none)
        return *fill(text, ends, metrics, width);
    std::vector<int> breaks;
    for (std::size_t k = count, j = n - 1; k > 0; j = from[k][j], --k)
        breaks.insert(breaks.begin(), starts[j]);
    return breaks;
}

QString balancedParagraph(const QString& text, const QFontMetricsF& metrics, double width)
{
    const std::vector<int> ends = lineEnds(text);
    const std::optional<std::vector<int>> widest = fill(text, ends, metrics, width);
    if (!widest || widest->size() < 2)
        return text;
    // As many lines as filling each to the width takes, of about one length;
    // a long text (a server's words) is only kept from breaking words.
    const std::vector<int> breaks = text.size() > kLongText ? *widest : evenly(text, ends, metrics, width, widest->size());
    QStringList lines;
    int start = 0;
    for (const int end : breaks) {
        lines.push_back(lineText(text, start, end));
        start = end;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString TextLines::balanced(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty() || width <= 0)
        return text;
    const QFontMetricsF metrics(font);
    // A little room for the Text's own rounding of its advances.
    const double room = width - 1;
    QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (QString& paragraph : paragraphs)
        paragraph = balancedParagraph(paragraph, metrics, room);
    return paragraphs.join(QLatin1Char('\n'));
}
