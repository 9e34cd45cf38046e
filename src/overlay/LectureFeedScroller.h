#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QAbstractItemModel;
class LectureFeedFollow;

// Keeps the lecture feed's list at its end while it follows. Watches the
// list's model and geometry from here rather than from script handlers,
// which ran on every frame of a scroll and on every row and left garbage the
// script engine collected in a pause every few dozen rows. Reports each
// content and viewport change to the follow decision. A change of the rows
// that should follow runs the feed's scroll animation to the end once the
// rows are laid out: the first change since the last frame on the next turn
// of the event loop, any more before the frame together in this item's
// polish, so the list is laid out for them once. Main thread only; one per
// lecture feed.
class LectureFeedScroller : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The list view (a Flickable) it keeps at its end.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(LectureFeedFollow* follow READ follow WRITE setFollow NOTIFY followChanged)
    // The feed's animation of the list's contentY.
    Q_PROPERTY(QObject* animation READ animation WRITE setAnimation NOTIFY animationChanged)
    // While the user's own input moves the viewport.
    Q_PROPERTY(bool userInput READ userInput WRITE setUserInput NOTIFY userInputChanged)
    // The last scroll went to the end and the user has not moved since:
    // rows laid out or grown later keep the end in view.
    Q_PROPERTY(bool keepsEnd READ keepsEnd WRITE setKeepsEnd NOTIFY keepsEndChanged)
    // How far the end of the content lies below the visible region.
    Q_PROPERTY(double remainingDistance READ remainingDistance NOTIFY remainingDistanceChanged)

public:
    explicit LectureFeedScroller(QQuickItem* parent = nullptr);

    QQuickItem* list() const { return m_list; }
    void setList(QQuickItem* list);
    QAbstractItemModel* model() const { return m_model; }
    void setModel(QAbstractItemModel* model);
    LectureFeedFollow* follow() const { return m_follow; }
    void setFollow(LectureFeedFollow* follow);
    QObject* animation() const { return m_animation; }
    void setAnimation(QObject* animation);
    bool userInput() const { return m_userInput; }
    void setUserInput(bool userInput);
    bool keepsEnd() const { return m_keepsEnd; }
    void setKeepsEnd(bool keepsEnd);
    double remainingDistance() const;

    // Jumps to the end without the animation, on the next turn of the event loop.
    Q_INVOKABLE void jumpToEnd();

Q_SIGNALS:
    void listChanged();
    void modelChanged();
    void followChanged();
    void animationChanged();
    void userInputChanged();
    void keepsEndChanged();
    void remainingDistanceChanged();

protected:
    void updatePolish() override;

private Q_SLOTS:
    void itemsChanged();
    void viewportMoved();
    void viewportResized();
    void contentResized();
    void scrollFinished();

private:
    double listValue(const char* name) const;
    double contentEnd() const;
    double endY() const;
    bool animationRunning() const;
    void askScroll();
    void scrollOnTurn();
    void scrollAtOnce();
    void scrollAnimated();

    QPointer<QQuickItem> m_list;
    QPointer<QAbstractItemModel> m_model;
    QPointer<LectureFeedFollow> m_follow;
    QPointer<QObject> m_animation;
    bool m_userInput = false;
    bool m_keepsEnd = false;
    // A change of the rows asked for the animated scroll, which has not run yet.
    bool m_scrollAsked = false;
    // The scroll ended short of an end that moved meanwhile: it goes on.
    bool m_continueAsked = false;
    // A scroll already ran since the last frame: more wait for its polish.
    bool m_scrolledThisFrame = false;
    bool m_turnQueued = false;
};
