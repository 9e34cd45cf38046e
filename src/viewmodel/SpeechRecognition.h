#pragma once

#include "models/AppMode.h"
#include "models/LiveItems.h"
#include "models/PermissionAudit.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

// A recogniser start that failed: the text the user reads, the sound
// server's or engine's own words behind it (for the log and the marker
// checks), and the reason a retry decides on.
class SpeechStartError : public std::runtime_error {
public:
    explicit SpeechStartError(const QString& description, const QString& cause = {},
                              AudioFailureReason reason = AudioFailureReason::other)
        : std::runtime_error(description.toStdString())
        , m_description(description)
        , m_cause(cause.isEmpty() ? description : cause)
        , m_reason(reason)
    {
    }
    const QString& description() const { return m_description; }
    const QString& cause() const { return m_cause; }
    AudioFailureReason reason() const { return m_reason; }

private:
    QString m_description;
    QString m_cause;
    AudioFailureReason m_reason;
};

// The speech recogniser as the view model uses it. The audit checks the three
// permissions and on-device recognition of a speech locale; it never fails
// and resumes on the main thread. Every call is pure: a wrapper around a
// recogniser must pass each one on, or the end, a pause or a catch-up it
// dropped would silently do nothing.
class SpeechRecognition {
public:
    using EventHandler = std::function<void(const SpeechEvent&)>;

    virtual ~SpeechRecognition() = default;
    virtual QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier) = 0;
    // Stops what runs, then starts capture and recognition; returns once
    // capture runs. Events reach `onEvent` on the main thread until the next
    // stop() or start(). Throws SpeechStartError. A start that stop() or
    // another start supersedes returns quietly.
    virtual QCoro::Task<> start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) = 0;
    // stop() and start(), except that audio captured and not yet recognised
    // is recognised first by the new run when it recognises the same language.
    virtual QCoro::Task<> restart(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) = 0;
    // At once, never waiting for the sound server; safe when nothing runs;
    // sends no event. The audio not yet recognised is dropped.
    virtual void stop() = 0;
    // stop(), as the process ends: what the process's end does anyway (the
    // memory the recogniser held handed back) is left to it.
    virtual void stopAtQuit() = 0;
    // Stops capture at once and finishes what was heard: the audio not yet
    // recognised is recognised and its events sent (its last sentence
    // final); then the recogniser stops as stop() does and `onFinished` runs
    // on the main thread, after those events. A restart under way opens no
    // capture then, and what a failed restart was handed is finished too. A
    // failure on the way arrives as a failure event, and `onFinished` never
    // runs; a stop() or start() meanwhile drops the rest, and `onFinished`
    // never runs either. False when there is nothing to finish.
    virtual bool finishHeard(std::function<void()> onFinished) = 0;
    // While paused, what capture brings is dropped before recognition; what
    // it brought before is still recognised and its events sent, the
    // utterance open where the pause began ending there (final). Holds
    // across restarts until changed.
    virtual void pauseCapture(bool paused) = 0;
    // Seconds of audio captured and not yet recognised (after a failure:
    // what will never be).
    virtual double undecodedAudioSeconds() const = 0;
    // `handler` is called on the main thread when recognition falls behind
    // the audio, and recognises more cheaply to catch up (true), and when it
    // caught up or stopped (false).
    virtual void setBacklogHandler(std::function<void(bool behind)> handler) = 0;
    // Seconds of audio captured since the last start, silence included: it
    // grows while the source delivers sound, and stands still when it stalls.
    virtual double capturedAudioSeconds() const = 0;
    // How far the recogniser has decoded the captured audio, in seconds on
    // the time line of its results; none where it cannot tell. A loaded
    // machine decodes late: a transcript that stands still on the clock
    // while this stands still too is a late decoder, not a silent speaker.
    virtual std::optional<double> decodedAudioSeconds() const = 0;
    // Never fails; the system-audio request is made at most once per launch.
    virtual QCoro::Task<PermissionRequestResult> requestPermission(PermissionKind kind) = 0;
    // Whether a system-audio permission change takes effect only after a
    // relaunch; never on Linux.
    virtual bool permissionChangeNeedsRestart() const = 0;
    // Installs the locale's model package. Throws std::runtime_error whose
    // what() is the text the user reads (UTF-8).
    virtual QCoro::Task<> installSpeechAssets(QString localeIdentifier) = 0;
};
