#include "overlay/DramaSubtitleFit.h"

#include "design/AppFonts.h"
#include "models/AppPreferences.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// How far the lines may shrink before they are cut.
constexpr double kMinimumScale = 0.62;
// The smallest sizes a bar gives its lines: they shrink no further to show
// whole rather than cut.
constexpr double kUpperFloor = 24;
constexpr double kLowerFloor = 16;
// How far below those a line keeps its two lines (in the room the controls
// leave) rather than be cut to one.
constexpr double kTwoLineFloorShare = 0.85;
// Kept clear at the bar's edges when the lines reach into its padding: the
// letters' shadow falls a little below them.
constexpr double kEdgeMargin = 4;
// The least change of a line's size the eye sees: 2 pixels and a twentieth.
constexpr double kVisibleStepPixels = 2;
constexpr double kVisibleStepShare = 0.05;

// A text laid out at one size, as the view's Text lays it out: its lines'
// height and, when it takes more than `maximumLines`, where the last line
// that fits starts.
struct Block {
    int lines = 0;
    double height = 0;
    bool cut = false;
    int lastLineStart = 0;
};

Block layOut(const QString& text, const QFont& font, double width, int maximumLines)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Block block;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (block.lines == maximumLines) {
            block.cut = true;
            break;
        }
        line.setLineWidth(width);
        block.height += line.height();
        block.lastLineStart = line.textStart();
        ++block.lines;
    }
    layout.endLayout();
    block.height = std::ceil(block.height);
    return block;
}

// The lines that fit, the last one ending in "…" where the text goes on: a
// pixel narrower than the line, so the view's Text never wraps it again.
QString shownText(const QString& text, const QFont& font, double width, const Block& block)
{
    if (!block.cut)
        return text;
    const QString last = QFontMetricsF(font).elidedText(text.mid(block.lastLineStart), Qt::ElideRight, width - 1);
    return text.left(block.lastLineStart) + last;
}

// One line of the two, with its largest and smallest pixel sizes.
struct Line {
    SubtitleLineRequest request;
    double width = 0;
    bool shown = false;
    int largest = 0;
    int smallest = 0;

    int floor = 0;
    int twoLineFloor = 0;

    Line(const SubtitleLineRequest& request, double width, double floorSize)
        : request(request)
        , width(std::max(width, 1.0))
        , shown(!request.text.isEmpty())
        , largest(std::max(1, int(std::lround(request.fontSize))))
        , smallest(std::clamp(int(std::ceil(request.fontSize * kMinimumScale - 1e-9)), 1, largest))
        , floor(std::min(smallest, int(floorSize)))
        , twoLineFloor(std::min(floor, int(std::ceil(floorSize * kTwoLineFloorShare))))
    {
    }
    QFont font(int pixelSize) const { return AppFonts::make(pixelSize, request.weight, AppFonts::Rounded); }
    Block at(int pixelSize, int maximumLines) const
    {
        if (!shown)
            return {};
        return layOut(request.text, font(pixelSize), width, maximumLines);
    }
    SubtitleLineSize size(int pixelSize, int maximumLines) const
    {
        if (!shown)
            return {};
        const Block block = at(pixelSize, maximumLines);
        return {pixelSize, maximumLines, block.height, shownText(request.text, font(pixelSize), width, block)};
    }
    // This line's size when the other is at `pixelSize`: both shrink alike,
    // this one not below `lowest` (its smallest unless given).
    int following(int pixelSize, const Line& lead, int lowest = 0) const
    {
        const int scaled = int(std::lround(largest * double(pixelSize) / lead.largest));
        return std::clamp(scaled, lowest > 0 ? std::min(lowest, largest) : smallest, largest);
    }
};


// The largest size in [low, high] at which `fits` holds, given that it holds
// at every size below one at which it does; nothing when it fails at `low`.
std::optional<int> largestFitting(int low, int high, const std::function<bool(int)>& fits)
{
    if (high < low || !fits(low))
        return std::nullopt;
    int fitting = low;
    int failing = high + 1;
    while (failing - fitting > 1) {
        const int middle = (fitting + failing) / 2;
        (fits(middle) ? fitting : failing) = middle;
    }
    return fitting;
}

// How much of the two texts shows: a cut line's "…" is not the text's.
int shownCharacters(const DramaSubtitleSizes& sizes)
{
    const auto shown = [](const SubtitleLineSize& line) {
        return int(line.shownText.size()) - (line.shownText.endsWith(QChar(0x2026)) ? 1 : 0);
    };
    return shown(sizes.upper) + shown(sizes.lower);
}

} // namespace

DramaSubtitleFontSizes dramaSubtitleFontSizes(double barWidth, double scale)
{
    return {std::max(std::min(barWidth * 0.043 * scale, 84.0), 24.0), std::max(std::min(barWidth * 0.026 * scale, 52.0), 16.0)};
}

DramaSubtitleSizes fitDramaSubtitles(const SubtitleLineRequest& upperRequest, const SubtitleLineRequest& lowerRequest,
                                     const SubtitleRoom& room)
{
    const Line upper(upperRequest, room.width, kUpperFloor);
    const Line lower(lowerRequest, room.width, kLowerFloor);
    if (!upper.shown && !lower.shown)
        return {};
    const double gap = upper.shown && lower.shown ? room.spacing : 0;
    const double padded = std::max(room.paddedHeight, 0.0);
    const double bar = std::max(padded, room.barHeight - 2 * kEdgeMargin);
    const auto height = [&](const DramaSubtitleSizes& sizes) { return sizes.upper.height + sizes.lower.height + gap; };

    // The line whose size leads the shrinking, and the sizes for its size:
    // the other follows, not below `lowest` (its smallest unless given).
    const Line& lead = upper.shown ? upper : lower;
    const auto lowerSize = [&](int leadSize, int lowest) {
        return upper.shown ? lower.following(leadSize, upper, lowest) : leadSize;
    };
    const auto sizesFor = [&](int leadSize, int upperLines, int lowerLines, int lowest = 0) {
        return DramaSubtitleSizes{upper.size(leadSize, upperLines), lower.size(lowerSize(leadSize, lowest), lowerLines)};
    };
    // Both whole in two lines each, within `limit`.
    const auto wholeWithin = [&](int leadSize, double limit, int lowest = 0) {
        const Block top = upper.at(leadSize, 2);
        const Block bottom = lower.at(lowerSize(leadSize, lowest), 2);
        return !top.cut && !bottom.cut && top.height + bottom.height + gap <= limit;
    };

    // The largest size at which both show whole in the padded area (the fit
    // only grows as the size falls).
    if (const auto whole = largestFitting(lead.smallest, lead.largest, [&](int size) { return wholeWithin(size, padded); }))
        return sizesFor(*whole, 2, 2);

    // Whole reaching into the padding, then smaller, down to the smallest
    // sizes a bar gives: every size that shows all that was said comes
    // before any text is shortened (a line cut to one line is all the
    // student gets of it while its translation is slow or missing).
    const int floor = lead.floor;
    const int lowerFloor = lower.floor;
    if (const auto whole = largestFitting(floor, lead.largest, [&](int size) { return wholeWithin(size, bar, lowerFloor); }))
        return sizesFor(*whole, 2, 2, lowerFloor);

    // Two lines each, at the size that shows the most of them: the smallest
    // that fits (a little below the smallest sizes a bar gives, where those
    // leave no room for two lines) unless a larger one shows as much, as it
    // does where a line shows whole. A line keeps its two lines, translated
    // or not, before any is cut to one.
    const auto twoLinesFrom = [&](int low, int high, int lowest) -> std::optional<DramaSubtitleSizes> {
        DramaSubtitleSizes best = sizesFor(low, 2, 2, lowest);
        if (height(best) > bar)
            return std::nullopt;
        const int most = shownCharacters(best);
        for (int size = low + 1; size <= high; ++size) {
            const DramaSubtitleSizes larger = sizesFor(size, 2, 2, lowest);
            if (height(larger) > bar || shownCharacters(larger) < most)
                break;
            best = larger;
        }
        return best;
    };
    if (const auto twoLines = twoLinesFrom(floor, lead.smallest, lowerFloor))
        return *twoLines;
    if (const auto twoLines = twoLinesFrom(lead.twoLineFloor, floor - 1, lower.twoLineFloor))
        return *twoLines;

    // Then the upper line after one line (a wide bar is not much taller than
    // a narrow one, so its larger sizes would otherwise show less of the same
    // sentence).
    const DramaSubtitleSizes upperShortened = sizesFor(lead.smallest, 1, 2);
    if (height(upperShortened) <= bar)
        return upperShortened;
    if (const auto shortened = largestFitting(
            floor, lead.smallest - 1, [&](int size) { return height(sizesFor(size, 1, 2, lowerFloor)) <= bar; }))
        return sizesFor(*shortened, 1, 2, lowerFloor);

    const DramaSubtitleSizes bothShortened = sizesFor(lead.smallest, 1, 1);
    if (height(bothShortened) <= bar)
        return bothShortened;

    // A bar lower than one line of each at the smallest sizes: smaller still,
    // as far as they must, stopping where they show whole if they can.
    for (int size = lead.smallest - 1; size >= 1; --size) {
        if (wholeWithin(size, bar, 1))
            return sizesFor(size, 2, 2, 1);
        const DramaSubtitleSizes smaller = sizesFor(size, 1, 1, 1);
        if (height(smaller) <= bar || size == 1)
            return smaller;
    }
    return sizesFor(1, 1, 1, 1);
}

bool dramaSubtitleSizeVisiblyChanged(int from, int to)
{
    return std::abs(to - from) >= std::max(kVisibleStepPixels, kVisibleStepShare * std::max(from, to));
}

int dramaSubtitleScaleSteps(const DramaSubtitleTexts& texts, double barWidth, double scale, const SubtitleRoom& room,
                            const SubtitleRoom& restingRoom, int direction)
{
    const auto fitAt = [&](double at, const SubtitleRoom& in) {
        const DramaSubtitleFontSizes sizes = dramaSubtitleFontSizes(barWidth, at);
        return fitDramaSubtitles({texts.upper, sizes.upper, texts.upperWeight}, {texts.lower, sizes.lower, texts.lowerWeight},
                                 in);
    };
    // One line visibly that way and neither the other way where the student
    // looks; where the lines rest, neither visibly the other way (the lower
    // line follows the upper one in whole pixels, so a size that changes
    // nothing else may move it by one).
    const auto answers = [direction](const DramaSubtitleSizes& from, const DramaSubtitleSizes& to) {
        bool seen = false;
        for (const auto line : {&DramaSubtitleSizes::upper, &DramaSubtitleSizes::lower}) {
            const int before = (from.*line).pixelSize;
            const int after = (to.*line).pixelSize;
            if (direction * (after - before) < 0)
                return false;
            seen = seen || dramaSubtitleSizeVisiblyChanged(before, after);
        }
        return seen;
    };
    const auto keeps = [direction](const DramaSubtitleSizes& from, const DramaSubtitleSizes& to) {
        for (const auto line : {&DramaSubtitleSizes::upper, &DramaSubtitleSizes::lower}) {
            const int before = (from.*line).pixelSize;
            const int after = (to.*line).pixelSize;
            if (direction * (after - before) < 0 && dramaSubtitleSizeVisiblyChanged(before, after))
                return false;
        }
        return true;
    };
    const DramaSubtitleSizes shown = fitAt(scale, room);
    const DramaSubtitleSizes resting = fitAt(scale, restingRoom);
    double at = scale;
    // At most as many steps as the range holds, and one more from a scale stored outside it.
    for (int steps = 1; steps <= 13; ++steps) {
        const double next = direction > 0 ? AppPreferences::steppedUp(at, AppPreferences::maximumDramaSubtitleScale)
                                          : AppPreferences::steppedDown(at, AppPreferences::minimumDramaSubtitleScale);
        if (next == at)
            return 0;
        at = next;
        if (answers(shown, fitAt(at, room)) && keeps(resting, fitAt(at, restingRoom)))
            return steps;
    }
    return 0;
}

void DramaSubtitleFit::update()
{
    const DramaSubtitleFontSizes fontSizes = dramaSubtitleFontSizes(m_barWidth, m_scale);
    const SubtitleRoom room{m_width, m_paddedHeight, m_barHeight, m_spacing};
    const DramaSubtitleSizes sizes
        = fitDramaSubtitles({m_upperText, fontSizes.upper, m_upperWeight}, {m_lowerText, fontSizes.lower, m_lowerWeight}, room);
    int larger = 0;
    int smaller = 0;
    if (m_evaluatesScaleSteps) {
        const DramaSubtitleTexts texts{m_upperText, m_upperWeight, m_lowerText, m_lowerWeight};
        const SubtitleRoom resting{m_restingWidth, m_restingPaddedHeight, m_restingBarHeight, m_spacing};
        larger = dramaSubtitleScaleSteps(texts, m_barWidth, m_scale, room, resting, 1);
        smaller = dramaSubtitleScaleSteps(texts, m_barWidth, m_scale, room, resting, -1);
    }
    if (sizes == m_sizes && larger == m_largerScaleSteps && smaller == m_smallerScaleSteps)
        return;
    m_sizes = sizes;
    m_largerScaleSteps = larger;
    m_smallerScaleSteps = smaller;
    Q_EMIT sizesChanged();
}
