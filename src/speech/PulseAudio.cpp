/*
 * Talks to the PulseAudio server in two ways: a one-off blocking query of its defaults and
 * sources, and a record stream that cuts incoming audio into equal fragments for a handler. Both
 * rest on one connection class, whose loop thread runs the server callbacks while the caller
 * sleeps in a wait until a callback signals. State shared between the two threads is guarded by
 * the loop lock: connecting returns with it held, and the caller releases it once its setup or
 * query is over. A single deadline, armed on connecting, covers that whole stretch and is disarmed
 * before the lock is let go. Failures leave as exceptions, or through the failure handler once a
 * stream is running.
 */
#include "speech/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Sets both the size of the fragments handed on and the fragment size asked of the server.
constexpr size_t kFragmentFrames = 1024;

// What the user reads; the server's own words go to the log with them.
QString unreachableText()
{
    return QStringLiteral("无法连接系统声音服务");
}
QString noAnswerText()
{
    return QStringLiteral("系统声音服务没有响应");
}
QString streamFailedText()
{
    return QStringLiteral("无法打开音频输入");
}

// The context keeps only its latest error, so read it before further calls on that context. With a
// null context the text is that of an unknown error.
QString paError(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

constexpr AudioFailureReason kServerUnavailable = AudioFailureReason::soundServerUnavailable;

// A connection that failed or ended means the server went away (or never
// answered); anything else it refused is another failure.
AudioFailureReason reasonOf(pa_context* context, bool timedOut)
{
    // The state is tested before the error code: on a dead connection the code no longer says
    // anything about the device. Failed, terminated and never connected all count as not good.
    if (timedOut || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        return kServerUnavailable;
    return pa_context_errno(context) == PA_ERR_BUSY ? AudioFailureReason::deviceBusy : AudioFailureReason::other;
}

// A context on a threaded main loop, connected without autospawn. Every
// wait has a deadline, so a stuck server cannot hang the caller.
class Connection {
public:
    // Sets up the loop and context without starting the thread or contacting the server; connect()
    // does both. A null thread name leaves the library's default.
    explicit Connection(const char* threadName)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            throw AudioSystemError(unreachableText(), QStringLiteral("PulseAudio main loop could not be created"),
                                   kServerUnavailable);
        if (threadName)
            pa_threaded_mainloop_set_name(m_loop, threadName);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quillorbit");
        if (!m_context) {
            // The destructor does not run for an object whose constructor throws, so the loop is
            // freed here by hand.
            pa_threaded_mainloop_free(m_loop);
            throw AudioSystemError(unreachableText(), QStringLiteral("PulseAudio context could not be created"),
                                   kServerUnavailable);
        }
        pa_context_set_state_callback(m_context, &Connection::onContextState, this);
    }

    ~Connection() { close(); }

    // Leaves both pointers null, so a second call returns at once. Call it with the loop unlocked
    // and from another thread than the loop's, because stopping joins that thread.
    void close()
    {
        if (!m_loop)
            return;
        // If connect() never got the thread running, there is nothing to disconnect or join, and
        // the two objects are just released.
        if (m_started) {
            pa_threaded_mainloop_lock(m_loop);
            disarmDeadline();
            pa_context_disconnect(m_context);
            // The lock must be free before the stop: the loop thread needs it to finish its
            // iteration, and joining while holding it would deadlock.
            pa_threaded_mainloop_unlock(m_loop);
            pa_threaded_mainloop_stop(m_loop);
        }
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_context = nullptr;
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    // Called with the loop unlocked; returns with it locked.
    void connect(int timeoutMs)
    {
        // Holding the lock from before the thread starts means no state change can slip by between
        // a check and the wait that follows it.
        pa_threaded_mainloop_lock(m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const QString error = paError(m_context);
            pa_threaded_mainloop_unlock(m_loop);
            throw AudioSystemError(unreachableText(), QStringLiteral("PulseAudio connection failed: ") + error,
                                   kServerUnavailable);
        }
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            throw AudioSystemError(unreachableText(), QStringLiteral("PulseAudio main loop could not start"),
                                   kServerUnavailable);
        }
        m_started = true;
        armDeadline(timeoutMs);
        // The wait releases the lock while it sleeps and takes it again on waking. A wake-up only
        // says that something happened, so state and deadline are looked at afresh on each round.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state) || m_timedOut) {
                // Flag and error text are copied while the lock is held; after the unlock the loop
                // thread may change them.
                const bool timedOut = m_timedOut;
                const QString error = timedOut ? QStringLiteral("timed out") : paError(m_context);
                pa_threaded_mainloop_unlock(m_loop);
                throw AudioSystemError(timedOut ? noAnswerText() : unreachableText(),
                                       QStringLiteral("PulseAudio connection failed: ") + error, kServerUnavailable);
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Waits (loop locked) until `op` is done; false on timeout.
    bool await(pa_operation* op)
    {
        if (!op)
            return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !m_timedOut
               && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_threaded_mainloop_wait(m_loop);
        // The loop also ends on a timeout, a lost connection or a cancelled operation, so only the
        // done state counts as success.
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    // Written on the loop thread, so read it with the loop locked. It stays true until the
    // deadline is armed again, which makes later waits give up at once.
    bool timedOut() const { return m_timedOut; }

    // Call with the loop locked. It replaces a deadline still pending and clears the timeout flag,
    // so the time counts from this call.
    void armDeadline(int timeoutMs)
    {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        if (m_deadline)
            api->time_free(m_deadline);
        m_timedOut = false;
        struct timeval tv;
        // Time events take an absolute wall-clock time, hence now plus the timeout: 3000 ms
        // becomes 3,000,000 µs added to the current time.
        pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
        m_deadline = api->time_new(api, &tv, &Connection::onDeadline, this);
    }

    // Call with the loop locked. The flag is left as it is, so a timeout that already happened can
    // still be read afterwards.
    void disarmDeadline()
    {
        if (m_deadline) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_deadline);
            m_deadline = nullptr;
        }
    }

private:
    static void onContextState(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<Connection*>(self)->m_loop, 0);
    }
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        auto* connection = static_cast<Connection*>(self);
        // The flag is set before the signal, so the woken waiter finds the reason when it checks
        // again.
        connection->m_timedOut = true;
        pa_threaded_mainloop_signal(connection->m_loop, 0);
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_deadline = nullptr;
    bool m_started = false;
    bool m_timedOut = false;
};

// Handed to the query callbacks as their user data: where to write the answers, and whose loop to
// signal.
struct QueryState {
    Connection* connection = nullptr;
    PulseServerSnapshot snapshot;
};

} // namespace

// The timeout covers connecting and all the queries together, not each one. The answers are
// written on the loop thread while this one waits.
PulseServerSnapshot queryPulseServer(int timeoutMs)
{
    Connection connection(nullptr);
    connection.connect(timeoutMs);
    QueryState state;
    state.connection = &connection;

    auto serverInfo = [](pa_context*, const pa_server_info* info, void* data) {
        auto* s = static_cast<QueryState*>(data);
        // A failed query calls back with null info. It still signals, so that the waiter looks at
        // the operation again.
        if (info) {
            s->snapshot.defaultSourceName = QString::fromUtf8(info->default_source_name);
            s->snapshot.defaultSinkName = QString::fromUtf8(info->default_sink_name);
        }
        pa_threaded_mainloop_signal(s->connection->loop(), 0);
    };
    auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* s = static_cast<QueryState*>(data);
        // The library calls this once per source with `eol` 0, then a last time with a non-zero
        // `eol` and no source, which marks the end of the list or an error.
        if (info && eol == 0) {
            PulseSourceInfo source;
            source.name = QString::fromUtf8(info->name);
            // A source that monitors no sink, such as a microphone, carries the invalid index
            // here.
            source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            source.sampleRate = info->sample_spec.rate;
            source.channelCount = info->sample_spec.channels;
            s->snapshot.sources.push_back(source);
        }
        pa_threaded_mainloop_signal(s->connection->loop(), 0);
    };
    auto sinkInfo = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* s = static_cast<QueryState*>(data);
        if (info && eol == 0)
            s->snapshot.defaultSinkMonitorName = QString::fromUtf8(info->monitor_source_name);
        pa_threaded_mainloop_signal(s->connection->loop(), 0);
    };

    // One request after the other: the second is not sent if the first fails, and the sink lookup
    // below needs the sink name from the first.
    bool ok = connection.await(pa_context_get_server_info(connection.context(), serverInfo, &state))
        && connection.await(pa_context_get_source_info_list(connection.context(), sourceInfo, &state));
    if (ok && !state.snapshot.defaultSinkName.isEmpty()) {
        const QByteArray sink = state.snapshot.defaultSinkName.toUtf8();
        // A default sink name may outlive its sink; then there is no monitor.
        connection.await(pa_context_get_sink_info_by_name(connection.context(), sink.constData(), sinkInfo, &state));
    }
    // The flag and the failure reason are taken before the unlock, while the loop thread cannot
    // change them.
    const bool timedOut = connection.timedOut();
    const AudioFailureReason reason = reasonOf(connection.context(), timedOut);
    connection.disarmDeadline();
    pa_threaded_mainloop_unlock(connection.loop());
    // The sink lookup does not count towards `ok`: if it fails or runs out of time, the snapshot
    // is still returned, with an empty monitor name.
    if (!ok)
        throw AudioSystemError(timedOut ? noAnswerText() : QStringLiteral("无法读取系统声音服务的音频设备"),
                               timedOut ? QStringLiteral("PulseAudio did not answer in time")
                                        : QStringLiteral("PulseAudio query failed: ") + paError(connection.context()),
                               reason);
    return state.snapshot;
}

// `lifecycle` serialises the public methods; the loop lock guards what the callbacks share with
// them. A non-null `connection` is what marks the stream as running.
struct PulseCaptureStream::State {
    std::mutex lifecycle; // start/stop from different threads
    std::unique_ptr<Connection> connection;
    pa_stream* stream = nullptr;
    AudioFormat format;
    FragmentHandler onFragment;
    FailureHandler onFailure;
    bool ready = false;
    bool stopping = false; // loop locked
    bool failureReported = false;
    // Audio is handed on in whole 1024-frame fragments, however the server
    // happens to chunk it; the loop thread alone touches these.
    std::vector<char> fragment;
    size_t filled = 0;

    static void onStreamState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<State*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Before `ready`, start() sees the failure itself and throws, so the handler is left out.
        // While stopping, the end is wanted. The last flag keeps a second state change from
        // reporting again.
        if (self->ready && !self->stopping && !self->failureReported
            && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            self->failureReported = true;
            pa_context* context = pa_stream_get_context(stream);
            if (self->onFailure)
                self->onFailure(AudioSystemError(QStringLiteral("音频输入已中断"),
                                                 QStringLiteral("PulseAudio stream ended: ") + paError(context),
                                                 reasonOf(context, false)));
        }
        // Wakes start(), which waits for the stream to become ready or fail.
        pa_threaded_mainloop_signal(self->connection->loop(), 0);
    }

    // Fills the fragment and hands it on each time it is full. With 8192-byte fragments and 5000
    // bytes already held, 10000 new bytes complete one with 3192 and leave 6808 for the next call.
    void collect(const char* bytes, size_t length)
    {
        while (length > 0) {
            const size_t take = std::min(length, fragment.size() - filled);
            std::memcpy(fragment.data() + filled, bytes, take);
            filled += take;
            bytes += take;
            length -= take;
            if (filled < fragment.size())
                return;
            filled = 0;
            AudioView view;
            view.format = format;
            // The view points into the buffer that the next bytes overwrite, so a handler that
            // keeps the audio must copy it.
            view.data = fragment.data();
            view.frames = uint32_t(fragment.size() / size_t(format.bytesPerFrame()));
            onFragment(view);
        }
    }

    static void onRead(pa_stream* stream, size_t, void* data)
    {
        auto* self = static_cast<State*>(data);
        const void* bytes = nullptr;
        size_t length = 0;
        // Drains all that is readable, since one callback may stand for several server chunks.
        while (pa_stream_readable_size(stream) > 0) {
            // With a length of 0 the buffer is empty and there is nothing to drop, so this returns
            // before the drop below.
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
                return;
            // A hole (bytes == nullptr) carries no audio; it is skipped.
            if (bytes && !self->stopping && self->onFragment)
                self->collect(static_cast<const char*>(bytes), length);
            // Holes are dropped too; otherwise the next peek would return the same chunk and the
            // loop would not end.
            pa_stream_drop(stream);
        }
    }
};

PulseCaptureStream::PulseCaptureStream()
    : m_state(std::make_shared<State>())
{
}

PulseCaptureStream::~PulseCaptureStream()
{
    stop();
}

void PulseCaptureStream::start(const QString& device, double sampleRate, int channels, FragmentHandler onFragment,
                               FailureHandler onFailure, const QString& threadName)
{
    // Held for the whole blocking start, so a stop() or isRunning() from another thread waits
    // until it has succeeded or failed.
    std::lock_guard guard(m_state->lifecycle);
    if (m_state->connection)
        throw AudioSystemError(streamFailedText(), QStringLiteral("capture stream already running"));
    State& s = *m_state;
    const QByteArray name = threadName.toUtf8();
    s.connection = std::make_unique<Connection>(name.constData());
    s.format = AudioFormat{sampleRate, channels, CommonAudioFormat::Float32, true};
    s.onFragment = std::move(onFragment);
    s.onFailure = std::move(onFailure);
    // A stream can be started again after stop(), so what the last run left is reset here, before
    // a loop thread exists that could read it.
    s.ready = false;
    s.stopping = false;
    s.failureReported = false;
    s.fragment.assign(kFragmentFrames * size_t(s.format.bytesPerFrame()), 0);
    s.filled = 0;

    // For failures after connecting: expects the loop locked and does not return. The reason is
    // read first, while the connection still exists, and the lock is released before the
    // connection is destroyed, because that joins the loop thread.
    auto fail = [&](const QString& description, const QString& error) {
        const AudioFailureReason reason = reasonOf(s.connection->context(), s.connection->timedOut());
        if (s.stream) {
            pa_stream_disconnect(s.stream);
            pa_stream_unref(s.stream);
            s.stream = nullptr;
        }
        s.connection->disarmDeadline();
        pa_threaded_mainloop_unlock(s.connection->loop());
        s.connection.reset();
        throw AudioSystemError(description, error, reason);
    };

    try {
        s.connection->connect(5000);
    } catch (...) {
        // connect() throws with the loop already unlocked, so the connection can be destroyed
        // directly. Left in place, it would make the stream look as if it were running.
        s.connection.reset();
        throw;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    if (!pa_sample_spec_valid(&spec))
        fail(streamFailedText(), QStringLiteral("invalid capture format"));
    s.stream = pa_stream_new(s.connection->context(), "Quillorbit capture", &spec, nullptr);
    if (!s.stream)
        fail(streamFailedText(), QStringLiteral("PulseAudio stream could not be created: ") + paError(s.connection->context()));
    // Both callbacks are set before connecting, so the first state change and the first audio
    // reach them.
    pa_stream_set_state_callback(s.stream, &State::onStreamState, &s);
    pa_stream_set_read_callback(s.stream, &State::onRead, &s);

    // 1024-frame fragments, about 20 ms at 48 kHz.
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Only `fragsize` matters for recording: at 8 bytes
    // per frame it is 8192.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(kFragmentFrames * size_t(s.format.bytesPerFrame()));
    const QByteArray deviceName = device.toUtf8();
    // An empty device name is passed as null, which lets the server choose its default source.
    if (pa_stream_connect_record(s.stream, deviceName.isEmpty() ? nullptr : deviceName.constData(), &attr,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        fail(streamFailedText(), QStringLiteral("PulseAudio record stream failed: ") + paError(s.connection->context()));
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(s.stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || s.connection->timedOut())
            fail(s.connection->timedOut() ? noAnswerText() : streamFailedText(),
                 QStringLiteral("PulseAudio record stream failed: ")
                     + (s.connection->timedOut() ? QStringLiteral("timed out") : paError(s.connection->context())));
        pa_threaded_mainloop_wait(s.connection->loop());
    }
    // Connecting and opening the stream share the 5000 ms. The deadline is removed here so that it
    // does not go off during the recording.
    s.connection->disarmDeadline();
    // Set under the loop lock: from here on a failing stream is reported through the handler
    // instead of thrown.
    s.ready = true;
    pa_threaded_mainloop_unlock(s.connection->loop());
}

void PulseCaptureStream::stop()
{
    std::lock_guard guard(m_state->lifecycle);
    State& s = *m_state;
    if (!s.connection)
        return;
    // Taking the lock waits for a callback in progress to return, so no fragment is being
    // delivered while the stream is taken down.
    pa_threaded_mainloop_lock(s.connection->loop());
    s.stopping = true;
    if (s.stream) {
        // The callbacks are detached before the disconnect, so the stream's own ending does not
        // call back into this state.
        pa_stream_set_read_callback(s.stream, nullptr, nullptr);
        pa_stream_set_state_callback(s.stream, nullptr, nullptr);
        pa_stream_disconnect(s.stream);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
    }
    pa_threaded_mainloop_unlock(s.connection->loop());
    s.connection.reset(); // joins the loop thread
    // The handlers are released only after the loop thread has been joined, since it may call them
    // until then.
    s.onFragment = nullptr;
    s.onFailure = nullptr;
    s.ready = false;
}

bool PulseCaptureStream::isRunning() const
{
    // May block for as long as a start() or stop() on another thread takes.
    std::lock_guard guard(m_state->lifecycle);
    return m_state->connection != nullptr;
}

AudioFormat PulseCaptureStream::format() const
{
    std::lock_guard guard(m_state->lifecycle);
    // Keeps the format of the last start, even after stop() or a start that failed later on.
    return m_state->format;
}
