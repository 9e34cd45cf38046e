#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// How the drama bar's two lines fit it. The sizes the bar's width gives,
// times the user's subtitle scale, are the largest; both lines shrink
// together until each shows whole in at most two lines of the room the
// scale gives them: at the default scale the padded area, at larger scales
// more of the padding, up to the whole bar at the largest
// (dramaSubtitleRoomHeight), so that every step shows. Where they do not
// fit even at the smallest sizes a bar gives, they reach into the padding
// at those sizes: every size that shows all of both comes before any text
// is shortened. Only where none does, the text past two lines ends in
// "…", at the size that shows the most of it, then the lower line keeps one
// line, then the upper one too, and last they shrink further still, to
// where they show whole if they can: whatever the bar's size, every line
// drawn lies inside the bar, never cut through its letters. Heights are
// those of the laid-out lines of the font.
//
// While the controls show, the lines keep to the room the controls leave
// them, as at rest where it holds them, never larger: both shrink together
// down to the smallest sizes, then the lower line gives way first (on one
// line, a little smaller, then left out until the controls go), the words
// heard keeping their two lines; a lower line whole at rest shows whole or
// not at all, never cut with "…". The room is narrower than at rest: each
// step first keeps the words heard (or the line alone) whole, shrinking
// them on to 0.62 of their size at rest, the lower line left out, before
// they are cut.

// One line as the view asks for it; an empty text is left out.
struct SubtitleLineRequest {
    QString text;
    double fontSize = 0;
    int weight = QFont::Normal;
};

// The room the bar gives: the lines' width, the height inside the bar's
// padding, the height the lines may reach into (the bar's own) and the
// spacing between the two lines.
struct SubtitleRoom {
    double width = 0;
    double paddedHeight = 0;
    double barHeight = 0;
    double spacing = 0;
};

// How one line is drawn: its font's pixel size, the lines it may take, the
// height of its box and the text it shows: the whole text, or what fits
// those lines ending in "…" (Qt's own elision of wrapped text drops the
// "…" at some widths). All empty for a line left out.
struct SubtitleLineSize {
    int pixelSize = 0;
    int maximumLineCount = 0;
    double height = 0;
    QString shownText;

    friend bool operator==(const SubtitleLineSize&, const SubtitleLineSize&) = default;
};

struct DramaSubtitleSizes {
    SubtitleLineSize upper;
    SubtitleLineSize lower;

    friend bool operator==(const DramaSubtitleSizes&, const DramaSubtitleSizes&) = default;
};

// The sizes a bar `barWidth` wide gives its two lines at the user's scale.
struct DramaSubtitleFontSizes {
    double upper = 0;
    double lower = 0;
};
DramaSubtitleFontSizes dramaSubtitleFontSizes(double barWidth, double scale);

// Needs the application's fonts (a QGuiApplication). Main thread only.
DramaSubtitleSizes fitDramaSubtitles(const SubtitleLineRequest& upper, const SubtitleLineRequest& lower,
                                     const SubtitleRoom& room);

// The two texts with their weights.
struct DramaSubtitleTexts {
    QString upper;
    int upperWeight = QFont::Normal;
    QString lower;
    int lowerWeight = QFont::Normal;
};

// A bar `barWidth` wide: its room at rest, and the room its controls leave
// the lines (the width clear of the top-right pair, the height above the
// bottom row, all of which the lines may fill).
struct DramaSubtitleRooms {
    double barWidth = 0;
    SubtitleRoom resting;
    SubtitleRoom controls;
};

// The height the lines may fill at rest at the user's subtitle scale: at
// the default size the padded height, or all the room the controls leave
// where that is more (the lines keep their size when the controls come
// up); the bar's height less its edges at the largest scale, in between
// alike. Below the default the lines are that much smaller than at it.
double dramaSubtitleRoomHeight(const DramaSubtitleRooms& rooms, double scale);

// The lines at rest at the user's scale, and while the controls show.
DramaSubtitleSizes dramaSubtitlesAtRest(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms, double scale);
DramaSubtitleSizes dramaSubtitlesWithControls(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms,
                                              double scale);

// Whether a line drawn at `from` pixels and then at `to` looks another size:
// by at least 2 pixels and a twentieth of it.
bool dramaSubtitleSizeVisiblyChanged(int from, int to);

// How many of the view model's scale steps up (`direction` 1) or down (-1)
// from `scale` a press of "+" ("-") takes: the fewest that make one line
// visibly larger (smaller) where the student sees it, with the controls up
// or once they go, and neither visibly the other way; where none before the
// range's end does, to its end. 0 only at the end of the range.
int dramaSubtitleScaleSteps(const DramaSubtitleTexts& texts, const DramaSubtitleRooms& rooms, double scale, int direction);

// The same for QML: set the inputs, read the sizes. The scale steps are
// worked out only while the controls show (the size buttons with them).
class DramaSubtitleFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString upperText MEMBER m_upperText WRITE setUpperText NOTIFY inputsChanged)
    Q_PROPERTY(QString lowerText MEMBER m_lowerText WRITE setLowerText NOTIFY inputsChanged)
    Q_PROPERTY(int upperWeight MEMBER m_upperWeight WRITE setUpperWeight NOTIFY inputsChanged)
    Q_PROPERTY(int lowerWeight MEMBER m_lowerWeight WRITE setLowerWeight NOTIFY inputsChanged)
    Q_PROPERTY(double barWidth MEMBER m_barWidth WRITE setBarWidth NOTIFY inputsChanged)
    Q_PROPERTY(double scale MEMBER m_scale WRITE setScale NOTIFY inputsChanged)
    Q_PROPERTY(double spacing MEMBER m_spacing WRITE setSpacing NOTIFY inputsChanged)
    Q_PROPERTY(double restingWidth MEMBER m_restingWidth WRITE setRestingWidth NOTIFY inputsChanged)
    Q_PROPERTY(double restingPaddedHeight MEMBER m_restingPaddedHeight WRITE setRestingPaddedHeight NOTIFY inputsChanged)
    Q_PROPERTY(double restingBarHeight MEMBER m_restingBarHeight WRITE setRestingBarHeight NOTIFY inputsChanged)
    Q_PROPERTY(double controlsWidth MEMBER m_controlsWidth WRITE setControlsWidth NOTIFY inputsChanged)
    Q_PROPERTY(double controlsHeight MEMBER m_controlsHeight WRITE setControlsHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool controlsShown MEMBER m_controlsShown WRITE setControlsShown NOTIFY inputsChanged)

    Q_PROPERTY(QString upperShownText READ upperShownText NOTIFY sizesChanged)
    Q_PROPERTY(int upperPixelSize READ upperPixelSize NOTIFY sizesChanged)
    Q_PROPERTY(int upperLineCount READ upperLineCount NOTIFY sizesChanged)
    Q_PROPERTY(double upperHeight READ upperHeight NOTIFY sizesChanged)
    Q_PROPERTY(QString lowerShownText READ lowerShownText NOTIFY sizesChanged)
    Q_PROPERTY(int lowerPixelSize READ lowerPixelSize NOTIFY sizesChanged)
    Q_PROPERTY(int lowerLineCount READ lowerLineCount NOTIFY sizesChanged)
    Q_PROPERTY(double lowerHeight READ lowerHeight NOTIFY sizesChanged)
    Q_PROPERTY(int largerScaleSteps READ largerScaleSteps NOTIFY sizesChanged)
    Q_PROPERTY(int smallerScaleSteps READ smallerScaleSteps NOTIFY sizesChanged)

public:
    using QObject::QObject;

    void setUpperText(const QString& text) { set(m_upperText, text); }
    void setLowerText(const QString& text) { set(m_lowerText, text); }
    void setUpperWeight(int weight) { set(m_upperWeight, weight); }
    void setLowerWeight(int weight) { set(m_lowerWeight, weight); }
    void setBarWidth(double width) { set(m_barWidth, width); }
    void setScale(double scale) { set(m_scale, scale); }
    void setSpacing(double spacing) { set(m_spacing, spacing); }
    void setRestingWidth(double width) { set(m_restingWidth, width); }
    void setRestingPaddedHeight(double height) { set(m_restingPaddedHeight, height); }
    void setRestingBarHeight(double height) { set(m_restingBarHeight, height); }
    void setControlsWidth(double width) { set(m_controlsWidth, width); }
    void setControlsHeight(double height) { set(m_controlsHeight, height); }
    void setControlsShown(bool shown) { set(m_controlsShown, shown); }

    QString upperShownText() const { return m_sizes.upper.shownText; }
    int upperPixelSize() const { return m_sizes.upper.pixelSize; }
    int upperLineCount() const { return m_sizes.upper.maximumLineCount; }
    double upperHeight() const { return m_sizes.upper.height; }
    QString lowerShownText() const { return m_sizes.lower.shownText; }
    int lowerPixelSize() const { return m_sizes.lower.pixelSize; }
    int lowerLineCount() const { return m_sizes.lower.maximumLineCount; }
    double lowerHeight() const { return m_sizes.lower.height; }
    int largerScaleSteps() const { return m_largerScaleSteps; }
    int smallerScaleSteps() const { return m_smallerScaleSteps; }

Q_SIGNALS:
    void inputsChanged();
    void sizesChanged();

private:
    template <typename T>
    void set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT inputsChanged();
        update();
    }
    void update();

    QString m_upperText;
    QString m_lowerText;
    int m_upperWeight = QFont::Normal;
    int m_lowerWeight = QFont::Normal;
    double m_barWidth = 0;
    double m_scale = 1;
    double m_spacing = 0;
    double m_restingWidth = 0;
    double m_restingPaddedHeight = 0;
    double m_restingBarHeight = 0;
    double m_controlsWidth = 0;
    double m_controlsHeight = 0;
    bool m_controlsShown = false;
    DramaSubtitleSizes m_sizes;
    int m_largerScaleSteps = 0;
    int m_smallerScaleSteps = 0;
};
