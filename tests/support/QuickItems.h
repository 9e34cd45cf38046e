#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QQuickItem;

// Items found in a laid-out scene. Items a Repeater or Loader makes are not
// QObject children of their window: these walk the item tree.

// The item named `objectName` at or below `from`.
QQuickItem* findItem(QQuickItem* from, const QString& objectName);
// Every item named `objectName` at or below `from`, in tree order.
QList<QQuickItem*> findItems(QQuickItem* from, const QString& objectName);
// The first text item at or below `from` that shows `text`.
QQuickItem* findText(QQuickItem* from, const QString& text);
// The lines a wrapping Text item shows, as it lays its text out at its
// width (a line break in its text ends a line).
QStringList textLines(const QQuickItem* text);
// Whether `shown` is `text` as a wrapping Text shows it: the same but for
// line breaks put in where it wraps, each in place of a space or between
// two characters.
bool isWrappingOf(const QString& shown, const QString& text);

// Where a person presses an input's box away from its text: `inset` points
// inside each of its four edges, at the middle of that edge, in the box's
// own coordinates.
struct BoxSpot {
    const char* where;
    QPointF at;
};
QList<BoxSpot> spotsNearEdges(const QQuickItem* box, double inset = 6);
