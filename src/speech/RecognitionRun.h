#pragma once

#include "models/LiveItems.h"
#include "speech/AudioConverter.h"
#include "speech/DecodeBacklog.h"
#include "speech/ProgressiveFinalizer.h"
#include "speech/TranscriptAdapter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One recognition run: a worker thread that owns the engine and the
// converter, fed through a bounded queue by the capture thread. Capture only
// copies each fragment into the queue; conversion and decoding happen on the
// worker, so nothing of the run is touched by two threads at once. When the
// engine falls behind by more than the queue holds, the queue drops its
// oldest audio (with a log line) instead of growing.
class RecognitionRun {
public:
    // Audio the capture gave a run that its engine had not taken yet, in
    // capture order, and where it begins on that run's time line.
    struct Undecoded {
        std::deque<AudioBuffer> buffers;
        double startSeconds = 0;
        double seconds = 0;
        // Where a pause began within it (seconds from its start): the
        // utterance going on there ends there.
        std::vector<double> utteranceEnds;
    };

public:
    // Called on the worker or capture thread; must be thread-safe.
    using EventSink = std::function<void(SpeechEvent)>;
    // Called on the worker thread after each buffer's events went to the
    // event sink: where the time line ends with them.
    using ProgressSink = std::function<void(double timelineEnd)>;
    // Called on the worker thread when the run falls behind the audio (true)
    // and when it has caught up again (false).
    using BacklogSink = std::function<void(bool behind)>;

    struct Config {
        TranscriptAdapter::Style style = TranscriptAdapter::Style::ranged;
        // What the engine is given; none passes buffers on as they come.
        std::optional<AudioFormat> targetFormat;
        double timelineOffsetSeconds = 0;
        // Audio that may wait for the engine. A loaded machine can starve the
        // decoder to a third of real time or less for minutes: what it has not
        // decoded yet waits (35 MB a channel at 48 kHz) to come late, not
        // to be lost.
        double queueSeconds = 180.0;
        // Decoded before anything the capture brings (the time line offset
        // must be where it begins), with the pauses within it.
        std::deque<AudioBuffer> carriedAudio;
        std::vector<double> carriedUtteranceEnds;
        // Starts paused (see pause()).
        bool paused = false;
        // The worker takes nothing before startDecoding(): whoever starts the
        // run takes its own steps before the run's first event.
        bool waitsForStart = false;
        // When the engine counts as behind, and decodes cheaper.
        DecodeBacklog::Levels backlog;
    };

    RecognitionRun(Config config, std::shared_ptr<SpeechEngine> engine, EventSink sink, ProgressSink progress = {},
                   BacklogSink backlog = {});
    ~RecognitionRun(); // stops and joins the worker
    RecognitionRun(const RecognitionRun&) = delete;
    RecognitionRun& operator=(const RecognitionRun&) = delete;

    // Capture thread: copies the fragment into the queue.
    void push(const AudioView& fragment);
    void push(const AudioBuffer& buffer);
    // Capture thread: the capture ended by itself. The user reads
    // `description`; `detail` goes to the log; `reason` decides the recovery.
    // Ignored once the run stops or finishes.
    void reportCaptureFailure(const QString& description, const QString& detail = {},
                              AudioFailureReason reason = AudioFailureReason::other);
    // Any thread, once waitsForStart was set: the worker begins.
    void startDecoding();
    // Any thread; the worker drops what is queued and ends.
    void requestStop();
    // Any thread: as it ends, the worker leaves the memory its engine freed
    // to the process's end instead of handing it back to the system.
    void leaveFreedMemory() { m_givesMemoryBack.store(false); }
    // Any thread: the run takes no more audio; the worker decodes what is
    // queued, ends the open utterance, sends their events and then calls
    // `finished` (on the worker thread), and ends. A stop meanwhile drops
    // the rest, and `finished` is not called.
    void finishQueued(std::function<void()> finished);
    // Any thread: while paused the run drops what capture brings; what came
    // before is still decoded, and the utterance open where the pause began
    // ends there, so its last words come final.
    void pause(bool paused);
    // Any thread: audio given to the run that the engine has not taken yet
    // (after a failure: what it will never take).
    double queuedSeconds() const;
    // Any thread: stops as requestStop() does, but hands over what is queued
    // instead of dropping it. A buffer the worker holds already is not in it.
    Undecoded handOver();
    // Waits for the worker to end.
    void join();
    bool isFinished() const { return m_finished.load(); }

    // Where this run's time line ends so far (offset + audio decoded).
    double timelineEnd() const { return m_timelineEnd.load(); }
    size_t droppedBuffers() const { return m_dropped.load(); }
    // Any thread: the audio capture has pushed so far, dropped buffers included.
    double capturedSeconds() const { return m_captured.load(); }

private:
    void enqueue(AudioBuffer buffer);
    void workerLoop();
    void fail(const QString& description, const QString& detail);
    // Worker thread: the engine's results through the finaliser to the sink;
    // false once the run was stopped.
    bool deliver(const std::vector<SpeechEngineResult>& results, std::vector<SpeechEngineResult>& pieces);
    void followBacklog(double queued, double enqueued);
    // Worker thread: the open utterance ends; false once the run was stopped
    // or failed.
    bool endUtterance(std::vector<SpeechEngineResult>& results, std::vector<SpeechEngineResult>& pieces);
    bool utteranceEndDue() const; // under the lock

    Config m_config;
    std::shared_ptr<SpeechEngine> m_engine; // worker thread only; the run holds the one reference
    BufferConverter m_converter;            // worker thread only
    ProgressiveFinalizer m_finalizer;      // worker thread only
    TranscriptAdapter m_adapter;            // worker thread only
    EventSink m_sink;
    ProgressSink m_progress;
    BacklogSink m_backlog;
    DecodeBacklog m_backlogState; // worker thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<AudioBuffer> m_queue;
    double m_queuedSeconds = 0;
    double m_lostSeconds = 0; // queued when the run failed
    double m_takenSeconds = 0; // audio the worker took from the queue
    // Where pauses began, in audio given to the run, oldest first.
    std::deque<double> m_utteranceEnds;
    bool m_paused = false;
    bool m_soundDelivered = false; // since the start or the last resume
    bool m_started = true;
    bool m_stopping = false;
    bool m_failed = false;
    std::function<void()> m_finishedCallback; // set: the run is finishing

    std::atomic<double> m_timelineEnd;
    std::atomic<size_t> m_dropped{0};
    std::atomic<double> m_captured{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_givesMemoryBack{true};
    std::thread m_worker;
};
