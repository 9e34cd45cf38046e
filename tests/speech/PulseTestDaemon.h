#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A private PulseAudio daemon for end-to-end capture tests, with its own
// runtime folder, configuration and socket, and two null sinks:
// "quillorbit_output" (the system output; its monitor is what system-audio
// capture records) and "quillorbit_mic_feed", whose monitor is remapped into
// the virtual microphone "quillorbit_mic" (the default source). Works as root.
// The test process is pointed at it through PULSE_SERVER.
class PulseTestDaemon {
public:
    PulseTestDaemon();
    ~PulseTestDaemon(); // stops the daemon

    // Starts it and waits until it answers; false with `error()` otherwise.
    bool start();
    void stop();
    const QString& error() const { return m_error; }
    QString serverAddress() const;

    // Whether our capture's record stream is attached.
    bool hasRecordStream();
    // How many of our capture's record streams are attached (one stopping
    // may linger beside the next); -1 when the server cannot be asked.
    int recordStreamCount();
    // The source our capture's record stream records from; empty without one.
    QString recordStreamSource();
    // Starts playing a WAV file into a sink; false when the server refused it.
    bool play(const QString& wavPath, const QString& sink);
    // Whether the last file given to play() is still playing.
    bool isPlaying();
    // The sink input of that file, as "pactl list sink-inputs" names it.
    QByteArray playingSampleName() const { return m_playing; }
    // Takes the virtual microphone away (only monitors are left to record)
    // and brings it back as the default source, as unplugging and plugging
    // in a headset would.
    bool unplugMicrophone();
    bool plugMicrophone();
    // Suspends the virtual microphone, or lets it go on: while it is
    // suspended, record streams stay attached but receive no sound, as from
    // a microphone that stalled.
    bool stallMicrophone(bool stalled);
    // What a client of this daemon runs with (pactl, paplay).
    QProcessEnvironment environment() const;

    static constexpr const char* outputSink = "quillorbit_output";
    static constexpr const char* microphoneFeedSink = "quillorbit_mic_feed";

private:
    static QStringList microphoneModule();
    bool runPactl(const QStringList& args, QByteArray* output = nullptr);
    // Our capture's record stream, parsed from "pactl list source-outputs":
    // the index of the source it records from; nothing without one.
    std::optional<QByteArray> recordStreamSourceIndex();
    // Those indices of each of our streams, in the server's order.
    std::optional<QList<QByteArray>> recordStreamSourceIndices();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_error;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    int m_samples = 0;
    QByteArray m_playing;
};
