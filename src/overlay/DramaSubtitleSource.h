#pragma once

#include "models/LiveItems.h"
#include "overlay/DramaSubtitleText.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The drama view's two lines, kept up to date: from the turn in progress,
// else from the newest row of the subtitle history, in the placeholder
// state while both are empty. Main thread only.
class DramaSubtitleSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The turn in progress, read only while hasCurrentItem.
    Q_PROPERTY(bool hasCurrentItem READ hasCurrentItem WRITE setHasCurrentItem NOTIFY inputsChanged)
    Q_PROPERTY(TeacherPanelItem currentItem READ currentItem WRITE setCurrentItem NOTIFY inputsChanged)
    // The visible turns, the newest last, with the roles `primaryText` and `secondaryText`.
    Q_PROPERTY(QAbstractItemModel* history READ history WRITE setHistory NOTIFY inputsChanged)
    Q_PROPERTY(bool sessionPaused READ sessionPaused WRITE setSessionPaused NOTIFY inputsChanged)
    Q_PROPERTY(QString upper READ upper NOTIFY linesChanged)
    Q_PROPERTY(QString lower READ lower NOTIFY linesChanged)
    Q_PROPERTY(bool placeholder READ placeholder NOTIFY linesChanged)

public:
    using QObject::QObject;

    bool hasCurrentItem() const { return m_hasCurrentItem; }
    void setHasCurrentItem(bool has);
    TeacherPanelItem currentItem() const { return m_currentItem; }
    void setCurrentItem(const TeacherPanelItem& item);
    QAbstractItemModel* history() const { return m_history; }
    void setHistory(QAbstractItemModel* history);
    bool sessionPaused() const { return m_sessionPaused; }
    void setSessionPaused(bool paused);

    QString upper() const { return m_lines.upper; }
    QString lower() const { return m_lines.lower; }
    bool placeholder() const { return m_lines.placeholder; }

Q_SIGNALS:
    void inputsChanged();
    void linesChanged();

private:
    void update();

    bool m_hasCurrentItem = false;
    TeacherPanelItem m_currentItem;
    QPointer<QAbstractItemModel> m_history;
    bool m_sessionPaused = false;
    DramaSubtitleLines m_lines = dramaSubtitleLines({}, {}, false);
};
