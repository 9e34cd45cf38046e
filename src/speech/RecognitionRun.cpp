#include "speech/RecognitionRun.h"

#include "diagnostics/DebugLog.h"

#include <algorithm>
#include <utility>

#include <malloc.h>
#include <pthread.h>

namespace {

double seconds(const AudioBuffer& buffer)
{
    const double rate = buffer.format().sampleRate;
    return rate > 0 ? double(buffer.frameLength()) / rate : 0;
}

} // namespace

RecognitionRun::RecognitionRun(Config config, std::shared_ptr<SpeechEngine> engine, EventSink sink,
                               ProgressSink progress, BacklogSink backlog)
    : m_config(std::move(config))
    , m_engine(std::move(engine))
    , m_converter(m_config.targetFormat)
    , m_adapter(m_config.style, m_config.timelineOffsetSeconds)
    , m_sink(std::move(sink))
    , m_progress(std::move(progress))
    , m_backlog(std::move(backlog))
    , m_backlogState(m_config.backlog)
    , m_timelineEnd(m_config.timelineOffsetSeconds)
{
    // Both live on the worker thread; the engine ends utterances where the finaliser closed a sentence.
    m_finalizer.setGapRequest([this] { m_engine->endUtteranceAtNextGap(); });
    m_started = !m_config.waitsForStart;
    m_queue = std::move(m_config.carriedAudio);
    m_config.carriedAudio.clear();
    for (const AudioBuffer& buffer : m_queue)
        m_queuedSeconds += seconds(buffer);
    m_utteranceEnds.assign(m_config.carriedUtteranceEnds.begin(), m_config.carriedUtteranceEnds.end());
    m_paused = m_config.paused;
    m_worker = std::thread([this] { workerLoop(); });
}

RecognitionRun::~RecognitionRun()
{
    requestStop();
    join();
}

void RecognitionRun::push(const AudioView& fragment)
{
    if (auto copy = copiedBuffer(fragment))
        enqueue(std::move(*copy));
}

void RecognitionRun::push(const AudioBuffer& buffer)
{
    if (auto copy = copiedBuffer(buffer))
        enqueue(std::move(*copy));
}

void RecognitionRun::enqueue(AudioBuffer buffer)
{
    size_t dropped = 0;
    bool firstSound = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_failed || m_finishedCallback || m_paused)
            return;
        firstSound = !std::exchange(m_soundDelivered, true);
        m_captured.store(m_captured.load() + seconds(buffer)); // only the capture thread writes it
        m_queuedSeconds += seconds(buffer);
        m_queue.push_back(std::move(buffer));
        while (m_queue.size() > 1 && m_queuedSeconds > m_config.queueSeconds + 1e-9) {
            const double oldest = seconds(m_queue.front());
            m_queuedSeconds -= oldest;
            m_queue.pop_front();
            dropped = ++m_dropped;
            // Audio never taken: the pauses after it come that much sooner.
            for (double& end : m_utteranceEnds)
                end = std::max(m_takenSeconds, end - oldest);
        }
    }
    m_wake.notify_one();
    // From here on what is said reaches the recogniser: the log tells a
    // sentence lost before capture delivered from one lost after.
    if (firstSound)
        debugLog(QStringLiteral("asr-capture"), QStringLiteral("capture delivers sound"));
    if (dropped == 1 || (dropped > 0 && dropped % 100 == 0))
        debugLog(QStringLiteral("asr-capture"),
                 QStringLiteral("recognition falls behind, dropped oldest audio buffers=%1").arg(dropped));
}

void RecognitionRun::reportCaptureFailure(const QString& description, const QString& detail, AudioFailureReason reason)
{
    {
        std::lock_guard lock(m_mutex);
        // Finishing, the run was done with its capture, which stops on its
        // own time: its end is no failure of the run.
        if (m_stopping || m_failed || m_finishedCallback)
            return;
    }
    debugLog(QStringLiteral("asr-capture"), QStringLiteral("capture ended error=") + description
                                                 + (detail.isEmpty() ? QString() : QStringLiteral(" detail=") + detail));
    m_sink(SpeechEvent::failure(description, detail, reason));
}

void RecognitionRun::startDecoding()
{
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
    }
    m_wake.notify_all();
}

RecognitionRun::Undecoded RecognitionRun::handOver()
{
    Undecoded out;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        out.buffers = std::exchange(m_queue, {});
        out.seconds = std::exchange(m_queuedSeconds, 0);
        out.startSeconds = m_config.timelineOffsetSeconds + m_takenSeconds;
        for (const double end : std::exchange(m_utteranceEnds, {}))
            out.utteranceEnds.push_back(std::max(0.0, end - m_takenSeconds));
    }
    m_wake.notify_all();
    return out;
}

void RecognitionRun::requestStop()
{
    double dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_utteranceEnds.clear();
        dropped = std::exchange(m_queuedSeconds, 0);
    }
    m_wake.notify_all();
    // Audio captured but not yet decoded goes with the run: said, not silently.
    if (dropped > 0.05)
        debugLog(QStringLiteral("asr-capture"), QStringLiteral("stopped with undecoded audio dropped seconds=%1").arg(dropped, 0, 'f', 2));
}

void RecognitionRun::finishQueued(std::function<void()> finished)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_failed || m_finishedCallback)
            return;
        m_finishedCallback = finished ? std::move(finished) : [] {};
        debugLog(QStringLiteral("asr-capture"),
                 QStringLiteral("finishing with undecoded audio seconds=%1").arg(m_queuedSeconds, 0, 'f', 2));
    }
    m_wake.notify_all();
}

void RecognitionRun::pause(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_paused, paused) == paused)
            return;
        // The resume's first sound is told again.
        if (paused)
            m_soundDelivered = false;
        // Where the pause begins in the audio given: all of it before is heard.
        if (paused && !m_stopping && !m_failed)
            m_utteranceEnds.push_back(m_takenSeconds + m_queuedSeconds);
    }
    m_wake.notify_all();
}

double RecognitionRun::queuedSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedSeconds + m_lostSeconds;
}

bool RecognitionRun::utteranceEndDue() const
{
    return !m_utteranceEnds.empty() && m_utteranceEnds.front() <= m_takenSeconds + 1e-6;
}

void RecognitionRun::join()
{
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void RecognitionRun::fail(const QString& description, const QString& detail)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return; // a stopped run reports nothing
        m_failed = true;
        m_queue.clear();
        m_utteranceEnds.clear();
        m_lostSeconds = std::exchange(m_queuedSeconds, 0);
    }
    const QString prefix = m_config.style == TranscriptAdapter::Style::ranged ? QStringLiteral("analyzer error=")
                                                                              : QStringLiteral("legacy error=");
    debugLog(QStringLiteral("asr-result"), prefix + description + QStringLiteral(" detail=") + detail);
    m_sink(SpeechEvent::failure(description, detail));
}

void RecognitionRun::followBacklog(double queued, double enqueued)
{
    const DecodeBacklog::Change change = m_backlogState.follow(queued, enqueued);
    if (change.cheap)
        m_engine->decodeCheaply(*change.cheap);
    if (change.behind)
        debugLog(QStringLiteral("asr-capture"), (*change.behind ? QStringLiteral("recognition behind seconds=%1")
                                                                : QStringLiteral("recognition caught up seconds=%1"))
                                                    .arg(queued, 0, 'f', 2));
    if (change.cheap)
        debugLog(QStringLiteral("asr-capture"), (*change.cheap ? QStringLiteral("recognition decoding cheaper seconds=%1")
                                                               : QStringLiteral("recognition decoding fully seconds=%1"))
                                                    .arg(queued, 0, 'f', 2));
    if (change.behind && m_backlog)
        m_backlog(*change.behind);
}

bool RecognitionRun::endUtterance(std::vector<SpeechEngineResult>& results, std::vector<SpeechEngineResult>& pieces)
{
    results.clear();
    try {
        m_engine->finish(results);
    } catch (const SpeechEngineError& e) {
        fail(e.description(), e.detail());
        return false;
    } catch (const std::exception& e) {
        // Its words are lost: said, never taken for an end.
        fail(QStringLiteral("本地识别引擎处理音频失败"), QString::fromUtf8(e.what()));
        return false;
    }
    return deliver(results, pieces);
}

bool RecognitionRun::deliver(const std::vector<SpeechEngineResult>& results, std::vector<SpeechEngineResult>& pieces)
{
    pieces.clear();
    m_finalizer.process(results, m_engine->audioSeconds(), pieces);
    for (const auto& result : pieces) {
        if (auto out = m_adapter.adapt(result)) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return false;
            }
            // A range that reaches past the decoded audio still moves the end.
            const auto& update = out->update;
            if (update.rangeStartSeconds && update.rangeDurationSeconds)
                m_timelineEnd.store(std::max(m_timelineEnd.load(), *update.rangeStartSeconds + *update.rangeDurationSeconds));
            debugLog(QStringLiteral("asr-result"), out->logLine);
            m_sink(SpeechEvent::transcript(out->update));
        }
    }
    return true;
}

void RecognitionRun::workerLoop()
{
    // Named so that a profiler (and top -H) tells the decoder from the rest.
    pthread_setname_np(pthread_self(), "speech-decoder");
    std::vector<SpeechEngineResult> results;
    std::vector<SpeechEngineResult> pieces;
    std::function<void()> finished;
    for (;;) {
        AudioBuffer buffer;
        double queued = 0;
        double enqueued = 0;
        bool pauseBegins = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_stopping || m_failed
                    || (m_started && (!m_queue.empty() || m_finishedCallback || utteranceEndDue()));
            });
            if (m_stopping || m_failed)
                break;
            if (utteranceEndDue()) {
                m_utteranceEnds.pop_front();
                pauseBegins = true;
            } else if (m_queue.empty()) {
                finished = m_finishedCallback; // all that was heard is decoded
                break;
            } else {
                buffer = std::move(m_queue.front());
                m_queue.pop_front();
                m_queuedSeconds -= seconds(buffer);
                m_takenSeconds += seconds(buffer);
                queued = m_queuedSeconds;
                enqueued = m_takenSeconds + m_queuedSeconds;
            }
        }
        if (pauseBegins) {
            // What was said up to the pause is final now, however late.
            if (!endUtterance(results, pieces))
                break;
            if (m_progress)
                m_progress(m_timelineEnd.load());
            continue;
        }
        followBacklog(queued, enqueued);
        results.clear();
        QString error;
        QString detail;
        try {
            if (auto converted = m_converter.convert(buffer))
                m_engine->acceptAudio(*converted, results);
        } catch (const SpeechEngineError& e) {
            error = e.description();
            detail = e.detail();
        } catch (const std::exception& e) {
            error = QStringLiteral("本地识别引擎处理音频失败");
            detail = QString::fromUtf8(e.what());
        }
        m_timelineEnd.store(std::max(m_timelineEnd.load(), m_config.timelineOffsetSeconds + m_engine->audioSeconds()));
        // Results that came before an error are delivered first; an error is
        // reported even when it came with nothing to show.
        deliver(results, pieces);
        if (!error.isEmpty()) {
            fail(error, detail);
            break;
        }
        if (m_progress)
            m_progress(m_timelineEnd.load());
    }
    // The open utterance ends as at a stop of the speaker: its words are
    // final. A failure there is reported as one, never as the end.
    if (finished && endUtterance(results, pieces)) {
        if (m_progress)
            m_progress(m_timelineEnd.load());
        finished();
    }
    m_engine.reset(); // the model is released on the thread that used it
    // and its pages go back to the system here, off the main thread: malloc
    // keeps a freed model (over 100 MB) in the arena of the thread that
    // loaded it, and the next run's model, loaded on another thread, does
    // not reuse it.
    if (m_givesMemoryBack.load())
        malloc_trim(0);
    m_finished.store(true);
}
