/*
 * Turns reported distances into two flags that change only through set(), which signals just when
 * one differs. Between the two thresholds a user's scroll leaves following as it was, so it does
 * not flicker.
 */
#include "overlay/LectureFeedFollow.h"

void LectureFeedFollow::contentChanged(double remainingDistance)
{
    set(m_shouldAutoFollow, remainingDistance <= resumeDistance);
}

void LectureFeedFollow::viewportChanged(double remainingDistance, bool byUser)
{
    const bool near = remainingDistance <= resumeDistance;
    bool follow = m_shouldAutoFollow;
    // At 100 left, following stays on or off as before.
    if (byUser) {
        if (near)
            follow = true;
        else if (remainingDistance >= stopDistance)
            follow = false;
    }
    set(follow, near);
}

bool LectureFeedFollow::itemsChanged()
{
    if (!m_shouldAutoFollow && !m_isNearBottom)
        return false;
    set(true, m_isNearBottom);
    return true;
}

void LectureFeedFollow::set(bool shouldAutoFollow, bool isNearBottom)
{
    if (shouldAutoFollow == m_shouldAutoFollow && isNearBottom == m_isNearBottom)
        return;
    m_shouldAutoFollow = shouldAutoFollow;
    m_isNearBottom = isNearBottom;
    Q_EMIT stateChanged();
}
