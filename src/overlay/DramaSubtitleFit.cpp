#include "overlay/DramaSubtitleFit.h"

#include "design/AppFonts.h"
#include "models/AppPreferences.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace {

// The smallest sizes a bar gives its lines: they shrink no further to show
// whole rather than cut.
constexpr double kUpperFloor = 24;
constexpr double kLowerFloor = 16;
// How far below those a line keeps its two lines rather than be cut to one.
constexpr double kTwoLineFloorShare = 0.85;
// With the controls up, how far below its size at rest the leading line
// shrinks to show whole in the narrower room before it is cut.
constexpr double kWholeWithControlsShare = 0.62;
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

// The lines laid out during one fit, by text, weight, size, width and
// lines: a fit and the scale steps try the same sizes many times over, and
// where FreeType's glyph cache is off every layout loads its glyphs anew.
struct Layouts {
    using Key = std::tuple<QString, int, int, double, int>;
    std::map<Key, Block> blocks;
    std::map<Key, QString> shownTexts;
};

// The layouts of the outermost fit under way, kept while it lasts.
class LayoutPass {
public:
    LayoutPass()
        : m_outer(!s_current)
    {
        if (m_outer)
            s_current = &m_layouts;
    }
    ~LayoutPass()
    {
        if (m_outer)
            s_current = nullptr;
    }
    LayoutPass(const LayoutPass&) = delete;
    LayoutPass& operator=(const LayoutPass&) = delete;
    static Layouts& current() { return *s_current; }

private:
    static inline Layouts* s_current = nullptr;
    Layouts m_layouts;
    bool m_outer;
};

// One line of the two, with its largest size and the smallest sizes it
// takes before it is cut.
struct Line {
    SubtitleLineRequest request;
    double width = 0;
    bool shown = false;
    int largest = 0;
    int floor = 0;
    int twoLineFloor = 0;

    Line(const SubtitleLineRequest& request, double width, double floorSize)
        : request(request)
        , width(std::max(width, 1.0))
        , shown(!request.text.isEmpty())
        , largest(std::max(1, int(std::lround(request.fontSize))))
        , floor(std::min(largest, int(floorSize)))
        , twoLineFloor(std::min(floor, int(std::ceil(floorSize * kTwoLineFloorShare))))
    {
    }
    QFont font(int pixelSize) const { return AppFonts::make(pixelSize, request.weight, AppFonts::Rounded); }
    Block at(int pixelSize, int maximumLines) const
    {
        if (!shown)
            return {};
        auto& blocks = LayoutPass::current().blocks;
        const Layouts::Key key{request.text, request.weight, pixelSize, width, maximumLines};
        auto found = blocks.find(key);
        if (found == blocks.end())
            found = blocks.emplace(key, layOut(request.text, font(pixelSize), width, maximumLines)).first;
        return found->second;
    }
    SubtitleLineSize size(int pixelSize, int maximumLines) const
    {
        if (!shown)
            return {};
        const Block block = at(pixelSize, maximumLines);
        auto& shownTexts = LayoutPass::current().shownTexts;
        const Layouts::Key key{request.text, request.weight, pixelSize, width, maximumLines};
        auto found = shownTexts.find(key);
        if (found == shownTexts.end())
            found = shownTexts.emplace(key, shownText(request.text, font(pixelSize), width, block)).first;
        return {pixelSize, maximumLines, block.height, found->second};
    }
    // This line's size when the other is at `pixelSize`: both shrink alike,
    // this one not below `lowest` (its floor unless given).
    int following(int pixelSize, const Line& lead, int lowest = 0) const
    {
        const int scaled = int(std::lround(request.fontSize * pixelSize / std::max(lead.request.fontSize, 1.0)));
        return std::clamp(scaled, lowest > 0 ? std::min(lowest, largest) : floor, largest);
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

double stackHeight(const DramaSubtitleSizes& sizes, double spacing)
{
    const double gap = sizes.upper.pixelSize > 0 && sizes.lower.pixelSize > 0 ? spacing : 0;
    return sizes.upper.height + sizes.lower.height + gap;
}

// One line visibly that way (`direction` 1: larger) from `from` to `to`.
bool visiblyThatWay(const DramaSubtitleSizes& from, const DramaSubtitleSizes& to, int direction)
{
    for (const auto line : {&DramaSubtitleSizes::upper, &DramaSubtitleSizes::lower})
        if (direction * ((to.*line).pixelSize - (from.*line).pixelSize) > 0
            && dramaSubtitleSizeVisiblyChanged((from.*line).pixelSize, (to.*line).pixelSize))
            return true;
    return false;
}

} // namespace

DramaSubtitleFontSizes dramaSubtitleFontSizes(double barWidth, double scale)
{
    // The scale after the caps: it acts on a bar wider than they allow too.
    return {std::max(std::min(barWidth * 0.043, 84.0) * scale, 24.0), std::max(std::min(barWidth * 0.026, 52.0) * scale, 16.0)};
}

double dramaSubtitleRoomHeight(const DramaSubtitleRooms& rooms, double scale)
{
    const SubtitleRoom& bar = rooms.resting;
    const double whole = std::max(bar.paddedHeight, bar.barHeight - 2 * kEdgeMargin);
    const double atDefault = std::min(whole, std::max({bar.paddedHeight, rooms.controls.barHeight, 0.0}));
    const double share = std::clamp((scale - 1) / (AppPreferences::maximumDramaSubtitleScale - 1), 0.0, 1.0);
    return atDefault + (whole - atDefault) * share;
}

DramaSubtitleSizes fitDramaSubtitles(const SubtitleLineRequest& upperRequest, const SubtitleLineRequest& lowerRequest,
                                     const SubtitleRoom& room)
{
    const LayoutPass pass;
    const Line upper(upperRequest, room.width, kUpperFloor);
    const Line lower(lowerRequest, room.width, kLowerFloor);
    if (!upper.shown && !lower.shown)
        return {};
    const double gap = upper.shown && lower.shown ? room.spacing : 0;
    const double padded = std::max(room.paddedHeight, 0.0);
    const double bar = std::max(padded, room.barHeight - 2 * kEdgeMargin);
    const auto height = [&](const DramaSubtitleSizes& sizes) { return sizes.upper.height + sizes.lower.height + gap; };

    // The line whose size leads the shrinking, and the sizes for its size:
    // the other follows, not below `lowest` (its floor unless given).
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

    // The largest sizes at which both show whole in the padded area, down to
    // the smallest sizes a bar gives (the fit only grows as the size falls).
    const int floor = lead.floor;
    const int lowerFloor = lower.floor;
    if (const auto whole = largestFitting(floor, lead.largest, [&](int size) { return wholeWithin(size, padded); }))
        return sizesFor(*whole, 2, 2);

    // Whole at those smallest sizes reaching into the padding: every size
    // that shows all that was said comes before any text is shortened (a
    // line cut to one line is all the student gets of it while its
    // translation is slow or missing). Never larger than a shorter text.
    if (wholeWithin(floor, bar, lowerFloor))
        return sizesFor(floor, 2, 2, lowerFloor);

    // Two lines each at the smallest sizes, or a little below them where
    // those leave no room for two lines: a line keeps its two lines,
    // translated or not, before any is cut to one.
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
    if (const auto twoLines = twoLinesFrom(floor, floor, lowerFloor))
        return *twoLines;
    if (const auto twoLines = twoLinesFrom(lead.twoLineFloor, floor - 1, lower.twoLineFloor))
        return *twoLines;

    // Then the lower line after one line: the words heard keep their two
    // lines longest.
    if (upper.shown && lower.shown) {
        const DramaSubtitleSizes lowerShortened = sizesFor(floor, 2, 1, lowerFloor);
        if (height(lowerShortened) <= bar)
            return lowerShortened;
    }
    const DramaSubtitleSizes bothShortened = sizesFor(floor, 1, 1, lowerFloor);
    if (height(bothShortened) <= bar)
        return bothShortened;

    // A bar lower than one line of each at the smallest sizes: smaller still,
    // as far as they must, stopping where they show whole if they can.
    for (int size = floor - 1; size >= 1; --size) {
        if (wholeWithin(size, bar, 1))
            return sizesFor(size, 2, 2, 1);
        const DramaSubtitleSizes smaller = sizesFor(size, 1, 1, 1);
        if (height(smaller) <= bar || size == 1)
            return smaller;
    }
    return sizesFor(1, 1, 1, 1);
}

DramaSubtitleSizes dramaSubtitlesAtRest(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms, double scale)
{
    const LayoutPass pass;
    if (scale < 1) {
        // Smaller than at the default size by the scale, whatever held them
        // there (the padded area, the bar's width, the smallest sizes).
        const DramaSubtitleSizes atDefault = dramaSubtitlesAtRest(texts, rooms, 1);
        const Line upper({texts.upper, 0, texts.upperWeight}, rooms.resting.width, kUpperFloor);
        const Line lower({texts.lower, 0, texts.lowerWeight}, rooms.resting.width, kLowerFloor);
        const auto smaller = [scale](const SubtitleLineSize& line) { return std::max(1, int(std::lround(line.pixelSize * scale))); };
        return {upper.size(smaller(atDefault.upper), atDefault.upper.maximumLineCount),
                lower.size(smaller(atDefault.lower), atDefault.lower.maximumLineCount)};
    }
    const DramaSubtitleFontSizes sizes = dramaSubtitleFontSizes(rooms.barWidth, scale);
    SubtitleRoom room = rooms.resting;
    room.paddedHeight = dramaSubtitleRoomHeight(rooms, scale);
    return fitDramaSubtitles({texts.upper, sizes.upper, texts.upperWeight}, {texts.lower, sizes.lower, texts.lowerWeight},
                             room);
}

namespace {

DramaSubtitleSizes withControls(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms,
                                const DramaSubtitleSizes& resting)
{
    const SubtitleRoom& room = rooms.controls;
    const Line upper({texts.upper, double(resting.upper.pixelSize), texts.upperWeight}, room.width, kUpperFloor);
    const Line lower({texts.lower, double(resting.lower.pixelSize), texts.lowerWeight}, room.width, kLowerFloor);
    const int upperLines = std::max(1, resting.upper.maximumLineCount);
    const int lowerLines = std::max(1, resting.lower.maximumLineCount);
    const auto fits = [&](const DramaSubtitleSizes& sizes) { return stackHeight(sizes, room.spacing) <= room.barHeight; };
    // Both at the upper line's size, the lower following it, not below `lowest`.
    const auto together = [&](int upperSize, int lowerCount, int lowest = 0) {
        const int lowerSize = upper.shown ? lower.following(upperSize, upper, lowest) : upperSize;
        return DramaSubtitleSizes{upper.size(upperSize, upperLines), lower.size(lowerSize, lowerCount)};
    };
    const Line& lead = upper.shown ? upper : lower;
    // The line that leads shows all its text: the words heard, or the
    // translation where it is alone.
    const auto leadWhole = [&](const DramaSubtitleSizes& sizes) {
        return upper.shown ? sizes.upper.shownText == texts.upper : sizes.lower.shownText == texts.lower;
    };
    // A lower line whole at rest shows whole or gives way, never cut: as
    // cut it would say less than left out until the controls go.
    const bool lowerWholeAtRest = !texts.lower.isEmpty() && resting.lower.shownText == texts.lower;
    const auto lowerKept = [&](const DramaSubtitleSizes& sizes) {
        return !lowerWholeAtRest || sizes.lower.shownText.isEmpty() || sizes.lower.shownText == texts.lower;
    };
    const auto largestTogether = [&](int low, int high, int lowerCount, int lowest = 0,
                                     bool keepWhole = false) -> std::optional<DramaSubtitleSizes> {
        const auto holds = [&](int size) {
            const DramaSubtitleSizes sizes = together(size, lowerCount, lowest);
            return fits(sizes) && (!keepWhole || (leadWhole(sizes) && lowerKept(sizes)));
        };
        if (const auto size = largestFitting(low, high, holds))
            return together(*size, lowerCount, lowest);
        return std::nullopt;
    };
    const auto alone = [&](int upperSize) { return DramaSubtitleSizes{upper.size(upperSize, upperLines), {}}; };
    // The room is narrower than at rest: the leading line shrinks further,
    // down to this share of its size at rest, to show whole.
    const int leadLeast = std::min(lead.twoLineFloor, int(std::ceil(lead.largest * kWholeWithControlsShare)));

    // The steps below first keeping the leading line whole, where any size
    // from the one at rest down to that share holds it whole (the height
    // alone passed a line cut by the narrower width), then as they may.
    for (const bool keepWhole : {true, false}) {
        // As at rest where the room holds them; else both smaller together,
        // down to the smallest sizes a bar gives.
        if (const auto sizes = largestTogether(lead.floor, lead.largest, lowerLines, 0, keepWhole))
            return *sizes;
        if (upper.shown && lower.shown) {
            // Then the lower line gives way first: on one line, then a little
            // below the smallest sizes; the words heard keep their two lines.
            if (const auto sizes = largestTogether(upper.floor, upper.largest, 1, 0, keepWhole))
                return *sizes;
            if (const auto sizes = largestTogether(upper.twoLineFloor, upper.floor - 1, 1, lower.twoLineFloor, keepWhole))
                return *sizes;
            // Where the room holds no more, the lower line gives way
            // altogether until the controls go.
            const int low = keepWhole ? leadLeast : upper.twoLineFloor;
            if (const auto size = largestFitting(low, upper.largest, [&](int size) {
                    const DramaSubtitleSizes sizes = alone(size);
                    return fits(sizes) && (!keepWhole || leadWhole(sizes));
                }))
                return alone(*size);
        } else if (keepWhole) {
            // A line alone shrinks on to show whole.
            if (const auto sizes = largestTogether(leadLeast, lead.floor - 1, lowerLines, 0, true))
                return *sizes;
        }
    }
    // A room too low for that: the fit of any bar, never above the sizes at rest.
    return fitDramaSubtitles({texts.upper, double(resting.upper.pixelSize), texts.upperWeight},
                             {texts.lower, double(resting.lower.pixelSize), texts.lowerWeight},
                             {room.width, room.barHeight, room.barHeight + 2 * kEdgeMargin, room.spacing});
}

} // namespace

DramaSubtitleSizes dramaSubtitlesWithControls(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms, double scale)
{
    const LayoutPass pass;
    return withControls(texts, rooms, dramaSubtitlesAtRest(texts, rooms, scale));
}

bool dramaSubtitleSizeVisiblyChanged(int from, int to)
{
    return std::abs(to - from) >= std::max(kVisibleStepPixels, kVisibleStepShare * std::max(from, to));
}

int dramaSubtitleScaleSteps(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms, double scale, int direction)
{
    const LayoutPass pass;
    const auto stepped = [direction](double at) {
        return direction > 0 ? AppPreferences::steppedUp(at, AppPreferences::maximumDramaSubtitleScale)
                             : AppPreferences::steppedDown(at, AppPreferences::minimumDramaSubtitleScale);
    };
    const DramaSubtitleSizes resting = dramaSubtitlesAtRest(texts, rooms, scale);
    const DramaSubtitleSizes controls = withControls(texts, rooms, resting);
    double at = scale;
    // At most as many steps as the range holds, and one more from a scale stored outside it.
    for (int steps = 1; steps <= 13; ++steps) {
        const double next = stepped(at);
        if (next == at)
            return steps - 1;
        at = next;
        const DramaSubtitleSizes restingThen = dramaSubtitlesAtRest(texts, rooms, at);
        const DramaSubtitleSizes controlsThen = withControls(texts, rooms, restingThen);
        // Where the student sees it now, or once the controls go; neither
        // visibly the other way.
        if ((visiblyThatWay(controls, controlsThen, direction) || visiblyThatWay(resting, restingThen, direction))
            && !visiblyThatWay(controls, controlsThen, -direction) && !visiblyThatWay(resting, restingThen, -direction))
            return steps;
    }
    return 0;
}

void DramaSubtitleFit::update()
{
    const LayoutPass pass;
    const DramaSubtitleTexts texts{m_upperText, m_upperWeight, m_lowerText, m_lowerWeight};
    const DramaSubtitleRooms rooms{m_barWidth,
                                   {m_restingWidth, m_restingPaddedHeight, m_restingBarHeight, m_spacing},
                                   {m_controlsWidth, m_controlsHeight, m_controlsHeight, m_spacing}};
    const DramaSubtitleSizes resting = dramaSubtitlesAtRest(texts, rooms, m_scale);
    const DramaSubtitleSizes sizes = m_controlsShown ? withControls(texts, rooms, resting) : resting;
    int larger = 0;
    int smaller = 0;
    // Only while the buttons show.
    if (m_controlsShown) {
        larger = dramaSubtitleScaleSteps(texts, rooms, m_scale, 1);
        smaller = dramaSubtitleScaleSteps(texts, rooms, m_scale, -1);
    }
    if (sizes == m_sizes && larger == m_largerScaleSteps && smaller == m_smallerScaleSteps)
        return;
    m_sizes = sizes;
    m_largerScaleSteps = larger;
    m_smallerScaleSteps = smaller;
    Q_EMIT sizesChanged();
}
