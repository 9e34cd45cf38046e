#pragma once

#include <QList>

#include <vector>

// A list of records as a QML property hands it out: QML reads QList as a
// typed sequence, std::vector not at all.
template <class T>
QList<T> qmlList(const std::vector<T>& values)
{
    return QList<T>(values.begin(), values.end());
}
