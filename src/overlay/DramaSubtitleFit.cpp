#include "overlay/DramaSubtitleFit.h"

#include "design/AppFonts.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// How far the lines may shrink before they are cut.
constexpr double kMinimumScale = 0.62;
// Kept clear at the bar's edges when the lines reach into its padding: the
// letters' shadow falls a little below them.
constexpr double kEdgeMargin = 4;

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

    Line(const SubtitleLineRequest& request, double width)
        : request(request)
        , width(std::max(width, 1.0))
        , shown(!request.text.isEmpty())
        , largest(std::max(1, int(std::lround(request.fontSize))))
        , smallest(std::clamp(int(std::ceil(request.fontSize * kMinimumScale - 1e-9)), 1, largest))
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
    // this one not below its smallest unless `belowSmallest`.
    int following(int pixelSize, const Line& lead, bool belowSmallest = false) const
    {
        const int scaled = int(std::lround(largest * double(pixelSize) / lead.largest));
        return std::clamp(scaled, belowSmallest ? 1 : smallest, largest);
    }
};

} // namespace

DramaSubtitleSizes fitDramaSubtitles(const SubtitleLineRequest& upperRequest, const SubtitleLineRequest& lowerRequest,
                                     const SubtitleRoom& room)
{
    const Line upper(upperRequest, room.width);
    const Line lower(lowerRequest, room.width);
    if (!upper.shown && !lower.shown)
        return {};
    const double gap = upper.shown && lower.shown ? room.spacing : 0;
    const double padded = std::max(room.paddedHeight, 0.0);
    const double bar = std::max(padded, room.barHeight - 2 * kEdgeMargin);
    const auto height = [&](const DramaSubtitleSizes& sizes) { return sizes.upper.height + sizes.lower.height + gap; };

    // The line whose size leads the shrinking, and the sizes for its size.
    const Line& lead = upper.shown ? upper : lower;
    const auto sizesFor = [&](int leadSize, int upperLines, int lowerLines, bool belowSmallest = false) {
        const int lowerSize = upper.shown ? lower.following(leadSize, upper, belowSmallest) : leadSize;
        return DramaSubtitleSizes{upper.size(leadSize, upperLines), lower.size(lowerSize, lowerLines)};
    };
    // Both whole in two lines each, within the padded area.
    const auto wholeFits = [&](int leadSize) {
        const int lowerSize = upper.shown ? lower.following(leadSize, upper) : leadSize;
        const Block top = upper.at(leadSize, 2);
        const Block bottom = lower.at(lowerSize, 2);
        return !top.cut && !bottom.cut && top.height + bottom.height + gap <= padded;
    };

    // The largest size at which both show whole (the fit only grows as the size falls).
    if (wholeFits(lead.smallest)) {
        int fits = lead.smallest;
        int fails = lead.largest + 1;
        while (fails - fits > 1) {
            const int middle = (fits + fails) / 2;
            (wholeFits(middle) ? fits : fails) = middle;
        }
        return sizesFor(fits, 2, 2);
    }

    // At the smallest sizes: cut after two lines, then the upper line after one.
    const DramaSubtitleSizes cut = sizesFor(lead.smallest, 2, 2);
    if (height(cut) <= padded)
        return cut;
    const DramaSubtitleSizes upperShortened = sizesFor(lead.smallest, 1, 2);
    if (height(upperShortened) <= bar)
        return upperShortened;
    const DramaSubtitleSizes bothShortened = sizesFor(lead.smallest, 1, 1);
    if (height(bothShortened) <= bar)
        return bothShortened;

    // A bar lower than one line of each at the smallest sizes: smaller still.
    DramaSubtitleSizes smaller = bothShortened;
    for (int size = lead.smallest - 1; size >= 1 && height(smaller) > bar; --size)
        smaller = sizesFor(size, 1, 1, true);
    return smaller;
}

void DramaSubtitleFit::update()
{
    const DramaSubtitleSizes sizes
        = fitDramaSubtitles({m_upperText, m_upperFontSize, m_upperWeight}, {m_lowerText, m_lowerFontSize, m_lowerWeight},
                            {m_width, m_paddedHeight, m_barHeight, m_spacing});
    if (sizes == m_sizes)
        return;
    m_sizes = sizes;
    Q_EMIT sizesChanged();
}
