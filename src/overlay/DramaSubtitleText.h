#pragma once

#include <QObject>
#include <QString>

// The newest sentence of a text: line feeds become spaces, doubled spaces
// are halved, and the text is cut after each sentence mark (?？!！.。;；),
// the mark staying with its sentence; an unfinished tail counts as the
// newest sentence. A full stop between two digits is a decimal point, not a
// sentence end ("3.5 million" stays whole). Empty for a blank text.
QString latestSubtitleChunk(const QString& text);

// The two lines of the drama subtitles: the newest sentence of the
// recognised text over the newest sentence of its translation; two
// placeholder lines when both are empty. A line may be empty outside the
// placeholder state; it is then left out.
struct DramaSubtitleLines {
    Q_GADGET
    Q_PROPERTY(QString upper MEMBER upper)
    Q_PROPERTY(QString lower MEMBER lower)
    Q_PROPERTY(bool placeholder MEMBER placeholder)

public:
    QString upper;
    QString lower;
    bool placeholder = false;

    friend bool operator==(const DramaSubtitleLines&, const DramaSubtitleLines&) = default;
};

// `recognised` and `translated` are the texts of the turn in progress, else
// of the newest visible turn, else empty.
DramaSubtitleLines dramaSubtitleLines(const QString& recognised, const QString& translated, bool sessionPaused);
