// Live session control: what the core needs of it so far.
#include "viewmodel/AppViewModel.h"

#include <algorithm>

bool TranscriptSegment::overlaps(const TranscriptSegment& other) const
{
    constexpr double minimumDuration = 0.02;
    const double end = start + std::max(duration, minimumDuration);
    const double otherEnd = other.start + std::max(other.duration, minimumDuration);
    return start < otherEnd && other.start < end;
}

AudioInputSource AppViewModel::currentAudioInputSource() const
{
    switch (m_preferences.mode) {
    case AppMode::pre:
        return m_state.session.preSessionAudioInputSource;
    case AppMode::interview:
        return m_state.session.interviewSessionAudioInputSource;
    case AppMode::lecture:
        return m_preferences.lectureAudioInputSource;
    case AppMode::drama:
        return preferredAudioSource(AppMode::drama);
    }
    return AudioInputSource::systemAudio;
}
