/*
 * Searches and measures a laid-out Qt Quick scene for view tests. The searches recurse through
 * childItems() depth first, testing an item before its children, so a parent comes before its
 * descendants and earlier siblings before later ones. The text helpers work on strings: one lays a
 * text out again to get its lines, the other compares a shown text with its source.
 */
#include "QuickItems.h"

#include <QFont>
#include <QQuickItem>
#include <QTextLayout>

QQuickItem* findItem(QQuickItem* from, const QString& objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

QList<QQuickItem*> findItems(QQuickItem* from, const QString& objectName)
{
    QList<QQuickItem*> found;
    if (!from)
        return found;
    if (from->objectName() == objectName)
        found.push_back(from);
    for (QQuickItem* child : from->childItems())
        found += findItems(child, objectName);
    return found;
}

QQuickItem* findText(QQuickItem* from, const QString& text)
{
    if (!from)
        return nullptr;
    // QQuickText is a private Qt class, hence the match by class name; the whole text must be
    // equal, not a part of it.
    if (from->inherits("QQuickText") && from->property("text").toString() == text)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findText(child, text))
            return found;
    return nullptr;
}

QStringList textLines(const QQuickItem* text)
{
    // QTextLayout breaks a line at U+2028, not at '\n', so the line breaks are exchanged before
    // the layout.
    QTextLayout layout(text->property("text").toString().replace(QLatin1Char('\n'), QChar::LineSeparator),
                       text->property("font").value<QFont>());
    QTextOption option;
    // The wrap mode is fixed here, not read from the item: lines break at words, and inside a word
    // only when it is too wide.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text->width());
        // A line's range can include its separator and the space it wrapped at; neither is part of
        // what is compared.
        lines.push_back(layout.text().mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return lines;
}

bool isWrappingOf(const QString& shown, const QString& text)
{
    // `j` is the next character of `text` still to be matched.
    qsizetype j = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A break that `text` lacks at this point is a wrap. For "ab cd" shown as "ab\ncd", the
        // break skips the space (j goes from 2 to 3); for "abcd", j stays at 2 and 'c' must
        // follow.
        if (shown.at(i) == QLatin1Char('\n') && (j >= text.size() || text.at(j) != QLatin1Char('\n'))) {
            if (j < text.size() && text.at(j) == QLatin1Char(' '))
                ++j;
            continue;
        }
        if (j >= text.size() || shown.at(i) != text.at(j))
            return false;
        ++j;
    }
    // Text left over means `shown` was cut short.
    return j == text.size();
}

QList<BoxSpot> spotsNearEdges(const QQuickItem* box, double inset)
{
    const double w = box->width();
    const double h = box->height();
    // A 200 by 40 box with inset 6 gives (100, 6), (100, 34), (6, 20) and (194, 20).
    return {{"near the top edge", {w / 2, inset}},
            {"near the bottom edge", {w / 2, h - inset}},
            {"near the left edge", {inset, h / 2}},
            {"near the right edge", {w - inset, h / 2}}};
}
