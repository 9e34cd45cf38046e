#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whether the lecture feed keeps its newest line in view. The feed reports
// how far the end of its content lies below the bottom of the visible region
// after every change of its content and of its viewport; only a viewport
// change that follows the user's own input (wheel, scroll bar, keys) may turn
// following on or off, so the feed's own scrolls never stop it. Main thread
// only; one per lecture view.
class LectureFeedFollow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shouldAutoFollow READ shouldAutoFollow NOTIFY stateChanged)
    Q_PROPERTY(bool isNearBottom READ isNearBottom NOTIFY stateChanged)
    // The last row says that new content was appended below.
    Q_PROPERTY(bool showsFollowNote READ showsFollowNote NOTIFY stateChanged)

public:
    // Within this distance of the end the feed counts as at the bottom, and
    // the user's scroll that ends there turns following back on.
    static constexpr double resumeDistance = 56;
    // The user's scroll that leaves at least this much below turns it off.
    static constexpr double stopDistance = 180;

    using QObject::QObject;

    bool shouldAutoFollow() const { return m_shouldAutoFollow; }
    bool isNearBottom() const { return m_isNearBottom; }
    bool showsFollowNote() const { return !m_shouldAutoFollow && !m_isNearBottom; }

    // The content changed size; never changes following.
    Q_INVOKABLE void contentChanged(double remainingDistance);
    // The visible region moved or changed size; `byUser` when the user's
    // input moved it.
    Q_INVOKABLE void viewportChanged(double remainingDistance, bool byUser);
    // The items changed: true when the feed should scroll to its end
    // (animated), which also turns following on.
    Q_INVOKABLE bool itemsChanged();

Q_SIGNALS:
    void stateChanged();

private:
    void set(bool shouldAutoFollow, bool isNearBottom);

    bool m_shouldAutoFollow = true;
    bool m_isNearBottom = true;
};
