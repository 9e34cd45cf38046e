#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// How the drama bar's two lines fit it. The sizes the bar's width gives are
// the largest; both lines shrink together, at most to 0.62 of them, until
// each shows whole in at most two lines of the padded area. Where they do
// not, the text past two lines ends in "…", then the upper line keeps one
// line. Where even that is too tall the lines reach into the padding, then
// the lower line keeps one line too, and last they shrink further: whatever
// the bar's size, every line drawn lies inside the bar, never cut through
// its letters. Heights are those of the laid-out lines of the font.

// One line as the view asks for it; an empty text is left out.
struct SubtitleLineRequest {
    QString text;
    double fontSize = 0;
    int weight = QFont::Normal;
};

// The room the bar gives: the lines' width, the height inside the bar's
// padding, the bar's own height and the spacing between the two lines.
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

// Needs the application's fonts (a QGuiApplication). Main thread only.
DramaSubtitleSizes fitDramaSubtitles(const SubtitleLineRequest& upper, const SubtitleLineRequest& lower,
                                     const SubtitleRoom& room);

// The same for QML: set the inputs, read the sizes.
class DramaSubtitleFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString upperText MEMBER m_upperText WRITE setUpperText NOTIFY inputsChanged)
    Q_PROPERTY(QString lowerText MEMBER m_lowerText WRITE setLowerText NOTIFY inputsChanged)
    Q_PROPERTY(double upperFontSize MEMBER m_upperFontSize WRITE setUpperFontSize NOTIFY inputsChanged)
    Q_PROPERTY(double lowerFontSize MEMBER m_lowerFontSize WRITE setLowerFontSize NOTIFY inputsChanged)
    Q_PROPERTY(int upperWeight MEMBER m_upperWeight WRITE setUpperWeight NOTIFY inputsChanged)
    Q_PROPERTY(int lowerWeight MEMBER m_lowerWeight WRITE setLowerWeight NOTIFY inputsChanged)
    Q_PROPERTY(double width MEMBER m_width WRITE setWidth NOTIFY inputsChanged)
    Q_PROPERTY(double paddedHeight MEMBER m_paddedHeight WRITE setPaddedHeight NOTIFY inputsChanged)
    Q_PROPERTY(double barHeight MEMBER m_barHeight WRITE setBarHeight NOTIFY inputsChanged)
    Q_PROPERTY(double spacing MEMBER m_spacing WRITE setSpacing NOTIFY inputsChanged)

    Q_PROPERTY(QString upperShownText READ upperShownText NOTIFY sizesChanged)
    Q_PROPERTY(int upperPixelSize READ upperPixelSize NOTIFY sizesChanged)
    Q_PROPERTY(int upperLineCount READ upperLineCount NOTIFY sizesChanged)
    Q_PROPERTY(double upperHeight READ upperHeight NOTIFY sizesChanged)
    Q_PROPERTY(QString lowerShownText READ lowerShownText NOTIFY sizesChanged)
    Q_PROPERTY(int lowerPixelSize READ lowerPixelSize NOTIFY sizesChanged)
    Q_PROPERTY(int lowerLineCount READ lowerLineCount NOTIFY sizesChanged)
    Q_PROPERTY(double lowerHeight READ lowerHeight NOTIFY sizesChanged)

public:
    using QObject::QObject;

    void setUpperText(const QString& text) { set(m_upperText, text); }
    void setLowerText(const QString& text) { set(m_lowerText, text); }
    void setUpperFontSize(double size) { set(m_upperFontSize, size); }
    void setLowerFontSize(double size) { set(m_lowerFontSize, size); }
    void setUpperWeight(int weight) { set(m_upperWeight, weight); }
    void setLowerWeight(int weight) { set(m_lowerWeight, weight); }
    void setWidth(double width) { set(m_width, width); }
    void setPaddedHeight(double height) { set(m_paddedHeight, height); }
    void setBarHeight(double height) { set(m_barHeight, height); }
    void setSpacing(double spacing) { set(m_spacing, spacing); }

    QString upperShownText() const { return m_sizes.upper.shownText; }
    int upperPixelSize() const { return m_sizes.upper.pixelSize; }
    int upperLineCount() const { return m_sizes.upper.maximumLineCount; }
    double upperHeight() const { return m_sizes.upper.height; }
    QString lowerShownText() const { return m_sizes.lower.shownText; }
    int lowerPixelSize() const { return m_sizes.lower.pixelSize; }
    int lowerLineCount() const { return m_sizes.lower.maximumLineCount; }
    double lowerHeight() const { return m_sizes.lower.height; }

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
    double m_upperFontSize = 0;
    double m_lowerFontSize = 0;
    int m_upperWeight = QFont::Normal;
    int m_lowerWeight = QFont::Normal;
    double m_width = 0;
    double m_paddedHeight = 0;
    double m_barHeight = 0;
    double m_spacing = 0;
    DramaSubtitleSizes m_sizes;
};
