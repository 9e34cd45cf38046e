#pragma once

#include <QList>
#include <QSet>

// The ids of the requests views started and still wait for. Each id is
// finished exactly once: by its outcome, or by the view model's end.
class QmlRequests {
public:
    int begin()
    {
        const int id = ++m_last;
        m_pending.insert(id);
        return id;
    }
    // True only the first time for a pending id: the caller then reports it.
    bool finish(int id) { return m_pending.remove(id); }
    QList<int> takeAll()
    {
        QList<int> ids = m_pending.values();
        m_pending.clear();
        return ids;
    }

private:
    int m_last = 0;
    QSet<int> m_pending;
};
