#pragma once

#include <optional>

// Whether a recognition run has fallen behind its audio, and whether its
// engine should decode cheaply, from what waits each time a buffer is taken.
// Time is audio time: seconds enqueued so far, which a live capture brings in
// real time. One thread only.
class DecodeBacklog {
public:
    struct Levels {
        // Past `behindSeconds` waiting the engine is behind; it decodes
        // cheaper until no more than `caughtUpSeconds` wait.
        double behindSeconds = 2.0;
        double caughtUpSeconds = 0.5;
        // Behind again within `relapseSeconds` of full decoding coming back,
        // the processor is still short: after it caught up the run stays
        // cheap for a while (`holdSeconds` of audio with the queue drained,
        // doubled each time again up to `longestHoldSeconds`), and from then
        // on goes cheap as soon as more than `earlyCheapSeconds` wait. A first
        // fall is left to the level: cheap decoding costs words, and a
        // sentence or two on a busy machine only comes a little late.
        double relapseSeconds = 20.0;
        double holdSeconds = 5.0;
        double longestHoldSeconds = 60.0;
        double earlyCheapSeconds = 1.0;
    };

    struct Change {
        std::optional<bool> behind; // set: the run fell behind (true) or caught up
        std::optional<bool> cheap;  // set: the engine is to decode cheaply, or fully
    };

    explicit DecodeBacklog(Levels levels) : m_levels(levels) {}

    // `queued` waits after the buffer just taken; `enqueued` is all audio
    // given to the run by then.
    Change follow(double queued, double enqueued);

    bool behind() const { return m_behind; }
    bool cheap() const { return m_cheap; }

private:
    Levels m_levels;
    bool m_behind = false;
    bool m_cheap = false;
    std::optional<double> m_drainedSince; // cheap and caught up: when the queue drained
    std::optional<double> m_resumedAt;    // when full decoding came back
    double m_hold = 0;
    bool m_firstTake = true;
    bool m_handedBacklog = false; // behind from the first take on
};
