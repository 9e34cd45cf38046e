#include "speech/DecodeBacklog.h"

#include <algorithm>
#include <utility>

DecodeBacklog::Change DecodeBacklog::follow(double queued, double enqueued)
{
    Change change;
    const bool behind = m_behind ? queued > m_levels.caughtUpSeconds : queued > m_levels.behindSeconds;
    if (behind != m_behind)
        change.behind = m_behind = behind;
    // A backlog the run was handed at its start (audio carried over from the
    // run before, and what came while the model loaded) says nothing of the
    // processor: catching up from it is not a fall to come back from.
    if (m_firstTake && m_behind)
        m_handedBacklog = true;
    m_firstTake = false;

    bool cheap = m_cheap;
    if (!m_cheap) {
        // Behind again soon after full decoding came back: the processor is
        // still short, not a passing burst.
        const bool relapse = m_resumedAt && enqueued - *m_resumedAt < m_levels.relapseSeconds;
        cheap = m_behind || (relapse && m_hold > 0 && queued > m_levels.earlyCheapSeconds);
        if (cheap)
            m_hold = relapse ? std::clamp(2 * m_hold, m_levels.holdSeconds, m_levels.longestHoldSeconds) : 0;
    } else if (m_behind || queued > m_levels.caughtUpSeconds) {
        m_drainedSince.reset();
    } else {
        if (!m_drainedSince)
            m_drainedSince = enqueued;
        if (enqueued - *m_drainedSince >= m_hold) {
            cheap = false;
            m_drainedSince.reset();
            if (!std::exchange(m_handedBacklog, false))
                m_resumedAt = enqueued;
        }
    }
    if (cheap != m_cheap)
        change.cheap = m_cheap = cheap;
    return change;
}
