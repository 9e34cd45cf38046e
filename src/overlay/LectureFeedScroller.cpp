#include "overlay/LectureFeedScroller.h"

#include "overlay/LectureFeedFollow.h"

#include <QAbstractItemModel>

#include <cmath>

LectureFeedScroller::LectureFeedScroller(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void LectureFeedScroller::setList(QQuickItem* list)
{
    if (list == m_list)
        return;
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list) {
        connect(list, SIGNAL(contentYChanged()), this, SLOT(viewportMoved()));
        connect(list, SIGNAL(heightChanged()), this, SLOT(viewportResized()));
        connect(list, SIGNAL(contentHeightChanged()), this, SLOT(contentResized()));
        connect(list, SIGNAL(originYChanged()), this, SLOT(contentResized()));
    }
    Q_EMIT listChanged();
    Q_EMIT remainingDistanceChanged();
}

void LectureFeedScroller::setModel(QAbstractItemModel* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &LectureFeedScroller::itemsChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &LectureFeedScroller::itemsChanged);
        connect(model, &QAbstractItemModel::dataChanged, this, &LectureFeedScroller::itemsChanged);
        connect(model, &QAbstractItemModel::modelReset, this, &LectureFeedScroller::itemsChanged);
    }
    Q_EMIT modelChanged();
}

void LectureFeedScroller::setFollow(LectureFeedFollow* follow)
{
    if (follow == m_follow)
        return;
    m_follow = follow;
    Q_EMIT followChanged();
}

void LectureFeedScroller::setAnimation(QObject* animation)
{
    if (animation == m_animation)
        return;
    if (m_animation)
        disconnect(m_animation, nullptr, this, nullptr);
    m_animation = animation;
    if (animation)
        connect(animation, SIGNAL(finished()), this, SLOT(scrollFinished()));
    Q_EMIT animationChanged();
}

void LectureFeedScroller::setUserInput(bool userInput)
{
    if (userInput == m_userInput)
        return;
    m_userInput = userInput;
    Q_EMIT userInputChanged();
}

void LectureFeedScroller::setKeepsEnd(bool keepsEnd)
{
    if (keepsEnd == m_keepsEnd)
        return;
    m_keepsEnd = keepsEnd;
    Q_EMIT keepsEndChanged();
}

double LectureFeedScroller::listValue(const char* name) const
{
    return m_list ? m_list->property(name).toDouble() : 0.0;
}

double LectureFeedScroller::remainingDistance() const
{
    if (!m_list)
        return 0;
    return contentEnd() - (listValue("contentY") + m_list->height());
}

// The end of the rows and the room the list leaves under them.
double LectureFeedScroller::contentEnd() const
{
    return listValue("originY") + listValue("contentHeight") + listValue("bottomMargin");
}

double LectureFeedScroller::endY() const
{
    return std::max(listValue("originY"), contentEnd() - (m_list ? m_list->height() : 0.0));
}

bool LectureFeedScroller::animationRunning() const
{
    return m_animation && m_animation->property("running").toBool();
}

void LectureFeedScroller::jumpToEnd()
{
    QMetaObject::invokeMethod(
        this, [this] { if (m_list) scrollAtOnce(); }, Qt::QueuedConnection);
}

void LectureFeedScroller::askScroll()
{
    polish();
    if (m_scrolledThisFrame || m_turnQueued)
        return;
    m_turnQueued = true;
    QMetaObject::invokeMethod(this, &LectureFeedScroller::scrollOnTurn, Qt::QueuedConnection);
}

void LectureFeedScroller::scrollOnTurn()
{
    m_turnQueued = false;
    if (!m_list || (!m_scrollAsked && !m_continueAsked))
        return;
    m_scrolledThisFrame = true;
    m_continueAsked = false;
    scrollAnimated();
}

void LectureFeedScroller::itemsChanged()
{
    if (!m_follow)
        return;
    // Asked before following turns on: the rows it lays out anew (the
    // follow note goes) must not jump to the end ahead of the scroll.
    m_scrollAsked = true;
    if (m_follow->itemsChanged())
        askScroll();
    else
        m_scrollAsked = false;
}

void LectureFeedScroller::viewportMoved()
{
    if (m_userInput)
        setKeepsEnd(false);
    if (m_follow)
        m_follow->viewportChanged(remainingDistance(), m_userInput);
    Q_EMIT remainingDistanceChanged();
}

void LectureFeedScroller::viewportResized()
{
    if (m_follow)
        m_follow->viewportChanged(remainingDistance(), false);
    Q_EMIT remainingDistanceChanged();
}

// The content's size changed after a scroll to the end: the end stays in
// view. A change of the rows scrolls there itself (animated).
void LectureFeedScroller::contentResized()
{
    const double remaining = remainingDistance();
    if (m_follow)
        m_follow->contentChanged(remaining);
    Q_EMIT remainingDistanceChanged();
    if (!m_keepsEnd || !m_follow || !m_follow->shouldAutoFollow() || std::abs(remaining) < 0.5 || animationRunning()
        || m_scrollAsked)
        return;
    m_list->setProperty("contentY", endY());
}

// Content that grew during the scroll: the scroll still ends at the end.
void LectureFeedScroller::scrollFinished()
{
    if (m_follow && m_follow->shouldAutoFollow() && std::abs(remainingDistance()) > 0.5) {
        m_continueAsked = true;
        askScroll();
    }
}

void LectureFeedScroller::updatePolish()
{
    m_scrolledThisFrame = false;
    if (m_list && (m_scrollAsked || m_continueAsked)) {
        m_continueAsked = false;
        scrollAnimated();
    }
}

void LectureFeedScroller::scrollAtOnce()
{
    if (m_animation)
        QMetaObject::invokeMethod(m_animation, "stop");
    setKeepsEnd(true);
    m_list->setProperty("contentY", endY());
}

// Only when the end moved, and never restarted while it runs: a change that
// left the end in place draws one frame, not the scroll's many (the live row
// changes several times a second). A scroll that ends short of an end that
// moved meanwhile goes on from there.
void LectureFeedScroller::scrollAnimated()
{
    setKeepsEnd(true);
    // The list lays out changed rows once a frame, maybe after this item;
    // the end is where they take it.
    QMetaObject::invokeMethod(m_list, "forceLayout");
    m_scrollAsked = false;
    const double end = endY();
    if (!m_animation || animationRunning() || std::abs(listValue("contentY") - end) < 0.5)
        return;
    m_animation->setProperty("to", end);
    QMetaObject::invokeMethod(m_animation, "start");
}
