#pragma once

#include <QList>
#include <QString>

class QQuickItem;

// Items found in a laid-out scene. Items a Repeater or Loader makes are not
// QObject children of their window: these walk the item tree.

// The item named `objectName` at or below `from`.
QQuickItem* findItem(QQuickItem* from, const QString& objectName);
// Every item named `objectName` at or below `from`, in tree order.
QList<QQuickItem*> findItems(QQuickItem* from, const QString& objectName);
// The first text item at or below `from` that shows `text`.
QQuickItem* findText(QQuickItem* from, const QString& text);
