#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// How one of the five shared button styles draws its label and background.
// A solid fill has equal start and end colours; no stroke is a transparent
// stroke colour with width 0.
struct ButtonStyleMetrics {
    Q_GADGET
    Q_PROPERTY(int fontPixelSize MEMBER fontPixelSize)
    Q_PROPERTY(bool roundedDesign MEMBER roundedDesign)
    Q_PROPERTY(QColor labelColor MEMBER labelColor)
    Q_PROPERTY(bool singleLine MEMBER singleLine)
    Q_PROPERTY(double horizontalPadding MEMBER horizontalPadding)
    Q_PROPERTY(double verticalPadding MEMBER verticalPadding)
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius)
    Q_PROPERTY(QColor fillStart MEMBER fillStart)
    Q_PROPERTY(QColor fillEnd MEMBER fillEnd)
    Q_PROPERTY(QColor strokeColor MEMBER strokeColor)
    Q_PROPERTY(double strokeWidth MEMBER strokeWidth)
    Q_PROPERTY(double pressedBrightness MEMBER pressedBrightness)

public:
    int fontPixelSize = 14;
    // Every label is semibold; the mini style asks for the rounded design.
    bool roundedDesign = false;
    QColor labelColor;
    bool singleLine = false;
    double horizontalPadding = 18;
    double verticalPadding = 12;
    double cornerRadius = 18;
    QColor fillStart;
    QColor fillEnd;
    QColor strokeColor = Qt::transparent;
    double strokeWidth = 0;
    // Added to the background's colour components while the button is held down.
    double pressedBrightness = 0;

    friend bool operator==(const ButtonStyleMetrics&, const ButtonStyleMetrics&) = default;
};

// The five button styles, their metrics and the pressed look, for the QML
// styles of the design module.
class ButtonStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Kind { PrimaryFill, SoftStroke, CompactSoftStroke, MiniSoftStroke, DestructiveFill };
    Q_ENUM(Kind)

    using QObject::QObject;

    static ButtonStyleMetrics metricsFor(Kind kind);
    // A brightness change as the styles apply it: `amount` added to each
    // sRGB component, held to 0..1, opacity unchanged.
    static QColor brightened(const QColor& color, double amount);
    // The background colour as drawn: pressed or not.
    static QColor drawnColor(const QColor& color, Kind kind, bool pressed);

    Q_INVOKABLE ButtonStyleMetrics metrics(Kind kind) const { return metricsFor(kind); }
    Q_INVOKABLE QColor backgroundColor(const QColor& color, Kind kind, bool pressed) const
    {
        return drawnColor(color, kind, pressed);
    }
};
