// End to end: a private PulseAudio daemon, Festival's voice played into its
// sinks, our capture, conversion and pocketsphinx recognition.
#include "LoopbackServer.h"
#include "PulseTestDaemon.h"
#include "SpeechFakes.h"
#include "SpeechTestAudio.h"

#include "speech/AudioCaptureBackend.h"
#include "speech/LocalSpeechRecognizer.h"
#include "speech/PermissionProvider.h"
#include "speech/PocketSphinxEngine.h"
#include "speech/SpeechCapability.h"

#include <QTest>

#include <mutex>

#include <gtest/gtest.h>

namespace {

// The real engine driven the cumulative way only, as an engine without word
// timings would be.
class CumulativeOnlyProvider final : public SpeechEngineProvider {
public:
    QString engineName() const override { return m_engine.engineName(); }
    bool isPresent() const override { return m_engine.isPresent(); }
    // The one answer that differs from the wrapped provider; the rest is forwarded. Model and
    // engine are thus the same as in the ranged tests, and a change in how text is delivered comes
    // from this flag alone.
    bool deliversTimedSegments() const override { return false; }
    SpeechModelLookup lookup(const QString& locale) const override { return m_engine.lookup(locale); }
    std::unique_ptr<SpeechEngine> create(const SpeechModelLookup& model) override { return m_engine.create(model); }

private:
    PocketSphinxProvider m_engine;
};

// Collects one run's events in order of arrival; the waits poll it while it grows. It has no lock,
// so it relies on the recogniser calling back on the thread that reads it.
struct Events {
    std::vector<SpeechEvent> list;
    // Searches from the back and gives null when no final has come. The pointer leads into the
    // vector, so a later push_back can leave it dangling: read or copy what is needed before more
    // events arrive.
    const SpeechEvent* lastFinal() const
    {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->kind() == SpeechEvent::Kind::transcript && it->update().isFinal)
                return &*it;
        }
        return nullptr;
    }
    int finals() const
    {
        return int(std::count_if(list.begin(), list.end(), [](const SpeechEvent& e) {
            return e.kind() == SpeechEvent::Kind::transcript && e.update().isFinal;
        }));
    }
    // Everything recognised: the ranged finals joined, or the last cumulative final.
    QString finalText() const
    {
        // Ranged finals "Hello." and "How are you?" are joined to "Hello. How are you?". A
        // cumulative final already holds the text before it, so "Hello." followed by "Hello. How
        // are you?" must replace the list; appending would repeat the first sentence.
        QStringList parts;
        for (const auto& e : list) {
            if (e.kind() != SpeechEvent::Kind::transcript || !e.update().isFinal)
                continue;
            if (e.update().deliveryStyle == SpeechTranscriptDeliveryStyle::cumulative)
                parts = QStringList{e.update().text};
            else
                parts << e.update().text;
        }
        return parts.join(QLatin1Char(' '));
    }
    // The last transcript closed its utterance.
    bool settled() const
    {
        // Only the newest transcript counts, other kinds of event are passed over. A final
        // followed by a partial is not settled, since a new utterance has begun; nor is a run
        // without transcripts.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->kind() == SpeechEvent::Kind::transcript)
                return it->update().isFinal;
        }
        return false;
    }
    bool hasFailure() const
    {
        return std::any_of(list.begin(), list.end(), [](const SpeechEvent& e) { return e.kind() == SpeechEvent::Kind::failure; });
    }
};

class SpeechEndToEndTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can take a started
    // daemon for granted.
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.error().toStdString(); }

    // Engines and permissions share one provider, so the audit judges the same models that
    // recognition then loads. Capture is the real PulseAudio backend.
    std::unique_ptr<LocalSpeechRecognizer> makeRecognizer(std::shared_ptr<SpeechEngineProvider> engines)
    {
        LocalSpeechRecognizer::Dependencies deps;
        deps.engines = engines;
        deps.permissions = std::make_shared<SystemPermissionProvider>(engines);
        deps.capture = std::make_shared<PulseCaptureBackend>();
        return std::make_unique<LocalSpeechRecognizer>(deps);
    }

    // Starts capture, waits for the recorder to attach, plays the sentence and
    // waits until the recogniser has closed the last utterance after it.
    void speak(LocalSpeechRecognizer& recognizer, Events& events, AudioInputSource source, const QString& wav,
               const char* sink)
    {
        // The ASSERT macros below return from this helper only, not from the calling test. Callers
        // therefore check that events or a final exist before they read them.
        waitTask(recognizer.start(QStringLiteral("en-US"), source,
                                  [&events](const SpeechEvent& e) { events.list.push_back(e); }));
        // A finished start task does not by itself mean success, so the capture state is checked
        // before waiting for a stream.
        ASSERT_TRUE(recognizer.isCapturing());
        // The stream of a run the start stopped goes too, on its own thread.
        ASSERT_TRUE(spinUntil([&] { return daemon.recordStreamCount() == 1; }));
        // Played only once the recorder is attached; otherwise the first words could go by
        // unrecorded.
        ASSERT_TRUE(daemon.play(wav, QString::fromLatin1(sink)));
        // Shows that the next wait really spans the playback. Had the player ended at once, that
        // wait would pass without any sentence having been heard.
        EXPECT_TRUE(daemon.isPlaying()) << "seconds of sentence and silence to play";
        ASSERT_TRUE(spinUntil([&] { return !daemon.isPlaying(); }));
        // Checked only after playback, because a pause inside the sentence can close an utterance
        // early. A partial after such a final keeps the wait going until its own final comes. A
        // failure ends it too, so the test reports the cause instead of running into the time
        // limit.
        ASSERT_TRUE(spinUntil([&] { return (events.finals() >= 1 && events.settled()) || events.hasFailure(); }));
    }

    // Each test gets its own fixture and so its own daemon, which lets one test stop the server or
    // unplug a device without touching the others. Recognisers are locals of the test body and are
    // gone before the daemon is destroyed.
    PulseTestDaemon daemon;
};

} // namespace

TEST_F(SpeechEndToEndTest, AuditSeesTheDaemonsSourcesAndTheInstalledModel)
{
    auto recognizer = makeRecognizer(std::make_shared<PocketSphinxProvider>());
    const PermissionAudit audit = waitTask(recognizer->currentPermissionAudit(QStringLiteral("en-US")));
    EXPECT_TRUE(audit.speechRecognitionGranted);
    EXPECT_TRUE(audit.microphoneGranted) << "the remapped virtual microphone";
    EXPECT_TRUE(audit.screenCaptureGranted) << "the output sink's monitor";
    EXPECT_TRUE(audit.permissionPromptSupported);
    EXPECT_EQ(audit.localSpeechBackend, LocalSpeechBackend::speechAnalyzer);
    EXPECT_EQ(audit.speechAssetState, SpeechModelAssetState::installed);
    EXPECT_TRUE(audit.hasRequiredAccess(AudioInputSource::systemAudio));
    EXPECT_TRUE(audit.hasRequiredAccess(AudioInputSource::microphone));

    // Same recogniser and same daemon, only the locale differs: the backend and asset state must
    // follow the language asked for, not merely the presence of an engine.
    const PermissionAudit french = waitTask(recognizer->currentPermissionAudit(QStringLiteral("fr-FR")));
    EXPECT_FALSE(french.onDeviceAvailable);
    EXPECT_EQ(french.localSpeechBackend, LocalSpeechBackend::unavailable);
    EXPECT_EQ(french.speechAssetState, SpeechModelAssetState::unsupported);
    EXPECT_EQ(waitTask(recognizer->requestPermission(PermissionKind::screenCapture)), PermissionRequestResult::granted);
}

TEST_F(SpeechEndToEndTest, SystemAudioIsRecognisedAsRangedSegments)
{
    const QString sentence = QStringLiteral("please tell me about your research project");
    const QString wav = SpeechTestAudio::sentenceWav(sentence);
    ASSERT_FALSE(wav.isEmpty());
    auto recognizer = makeRecognizer(std::make_shared<PocketSphinxProvider>());
    Events events;
    speak(*recognizer, events, AudioInputSource::systemAudio, wav, PulseTestDaemon::outputSink);
    recognizer->stop();

    ASSERT_FALSE(events.list.empty());
    EXPECT_EQ(events.list.front().kind(), SpeechEvent::Kind::availabilityChanged);
    EXPECT_TRUE(events.list.front().isAvailable());
    ASSERT_FALSE(events.hasFailure()) << events.list.back().failureMessage().toStdString();
    const SpeechEvent* final = events.lastFinal();
    // Fatal, because the checks below read through the pointer.
    ASSERT_TRUE(final);
    // Word for word, as the sentence stage gives it: capitalised, a prompt ends with "?".
    EXPECT_EQ(events.finalText(), QStringLiteral("Please tell me about your research project?"));
    EXPECT_EQ(final->update().deliveryStyle, SpeechTranscriptDeliveryStyle::rangedVolatile);
    ASSERT_TRUE(final->update().rangeStartSeconds);
    ASSERT_TRUE(final->update().rangeDurationSeconds);
    // Wide bounds, as the exact length depends on where the recogniser cuts. They still catch an
    // empty range or one that covers far more than the sentence.
    EXPECT_GT(*final->update().rangeDurationSeconds, 0.2);
    EXPECT_LT(*final->update().rangeDurationSeconds, 4.0);
    // At least four events: the availability change, the final and two more. A recogniser that
    // stayed silent until the end would give only two.
    EXPECT_GT(events.list.size(), 3u) << "partial segments came while the sentence played";
    EXPECT_EQ(events.list[1].kind(), SpeechEvent::Kind::transcript);
    EXPECT_FALSE(events.list[1].update().isFinal);
}

TEST_F(SpeechEndToEndTest, MicrophoneIsRecognisedAsCumulativeText)
{
    const QString sentence = QStringLiteral("what is your greatest strength");
    const QString wav = SpeechTestAudio::sentenceWav(sentence);
    ASSERT_FALSE(wav.isEmpty());
    auto recognizer = makeRecognizer(std::make_shared<CumulativeOnlyProvider>());
    Events events;
    // Source and sink go together: the microphone hears what is played into its feed sink, system
    // audio what goes to the output sink. With a mismatched pair no sentence would reach the
    // recogniser and the wait for a final would run out.
    speak(*recognizer, events, AudioInputSource::microphone, wav, PulseTestDaemon::microphoneFeedSink);
    recognizer->stop();

    ASSERT_FALSE(events.list.empty());
    EXPECT_TRUE(events.list.front().isAvailable());
    ASSERT_FALSE(events.hasFailure()) << events.list.back().failureMessage().toStdString();
    const SpeechEvent* final = events.lastFinal();
    ASSERT_TRUE(final);
    EXPECT_EQ(events.finalText(), QStringLiteral("What is your greatest strength?"));
    EXPECT_EQ(final->update().deliveryStyle, SpeechTranscriptDeliveryStyle::cumulative);
    // Cumulative text replaces what came before, so it carries no place on the time line.
    EXPECT_FALSE(final->update().rangeStartSeconds);
}

TEST_F(SpeechEndToEndTest, RestartedCaptureContinuesTheTimeLineAndTheOldRunStaysSilent)
{
    const QString first = QStringLiteral("the meeting starts at nine in the morning");
    // A sentence the recogniser hears right wherever its 10 ms frames fall: "your thesis" came out as
    // "their cases" for about one start in twenty-five, at any load, which is not what this test is about.
    const QString second = QStringLiteral("please read the second chapter of the book for next week");
    const QString firstWav = SpeechTestAudio::sentenceWav(first);
    const QString secondWav = SpeechTestAudio::sentenceWav(second);
    ASSERT_FALSE(firstWav.isEmpty());
    ASSERT_FALSE(secondWav.isEmpty());
    auto recognizer = makeRecognizer(std::make_shared<PocketSphinxProvider>());
    Events before;
    speak(*recognizer, before, AudioInputSource::systemAudio, firstWav, PulseTestDaemon::outputSink);
    ASSERT_TRUE(before.lastFinal());
    const auto& firstRange = before.lastFinal()->update();
    // Copied out as a plain number before the second run starts. A last final that starts at 0.5 s
    // and lasts 2.0 s gives 2.5, and no range of the second run may start before that.
    const double firstEnd = *firstRange.rangeStartSeconds + *firstRange.rangeDurationSeconds;
    const size_t beforeCount = before.list.size();

    Events after;
    // There is no stop() in between: start() itself has to end the first run and take over from
    // it.
    speak(*recognizer, after, AudioInputSource::systemAudio, secondWav, PulseTestDaemon::outputSink);
    recognizer->stop();
    // The stream detaches some time after stop() returns, so its absence is waited for, not
    // checked at once.
    EXPECT_TRUE(spinUntil([&] { return daemon.recordStreamCount() == 0; })) << "the stopped stream stays attached";
    EXPECT_EQ(before.list.size(), beforeCount) << "the first run's callback hears nothing after the restart";
    // The second sentence has eleven words: one error gives 1/11, about 0.09, and passes, two give
    // about 0.18 and fail. The tiny addition to the limit absorbs floating point rounding.
    const SpeechEvent* final = after.lastFinal();
    ASSERT_TRUE(final);
    // Allowed: at most one word wrong in this longer sentence (word error rate <= 1/9).
    EXPECT_LE(SpeechTestAudio::wordErrorRate(second, after.finalText()), 1.0 / 9.0 + 1e-9)
        << after.finalText().toStdString();
    // Partials are checked as well as finals, since a partial placed too early would already
    // overlap the first run's text.
    for (const auto& e : after.list) {
        if (e.kind() == SpeechEvent::Kind::transcript && e.update().rangeStartSeconds) {
            EXPECT_GE(*e.update().rangeStartSeconds, firstEnd) << "the second run's ranges come after the first's";
        }
    }
}

TEST_F(SpeechEndToEndTest, CaptureHandsOnWholeFragmentsOf1024Frames)
{
    // The server delivers audio in chunks of its own choosing, often a few
    // hundred frames; the engine's queue bound counts fragments.
    const QString wav = SpeechTestAudio::sentenceWav(QStringLiteral("what is your greatest strength"));
    ASSERT_FALSE(wav.isEmpty());
    // Declared before the stream, so that mutex and vector outlive the handle whose callback
    // refers to them.
    std::mutex mutex;
    std::vector<uint32_t> frames;
    const std::unique_ptr<CaptureHandle> stream = PulseCaptureBackend().open(
        QString::fromLatin1(PulseTestDaemon::outputSink) + QStringLiteral(".monitor"), 48000, 2,
        [&](const AudioView& view) {
            std::lock_guard lock(mutex);
            frames.push_back(view.frames);
        },
        {}, QStringLiteral("Quillorbit.SystemAudioCapture"));
    ASSERT_TRUE(spinUntil([&] { return daemon.hasRecordStream(); }));
    ASSERT_TRUE(daemon.play(wav, QString::fromLatin1(PulseTestDaemon::outputSink)));
    ASSERT_TRUE(spinUntil([&] { return !daemon.isPlaying(); }));
    // Stopped before the lock is taken, so that a callback waiting for the mutex cannot hold up
    // the stop.
    stream->stop();
    std::lock_guard lock(mutex);
    // Fifty fragments of 1024 frames at 48000 Hz are about 1.07 s. Without this floor an empty
    // vector would pass the check below.
    ASSERT_GE(frames.size(), 50u) << "seconds of audio came";
    // The last fragment counts too: a remainder shorter than 1024 frames must not be handed on
    // when the stream stops. The message reads *odd only when the check fails, and then it points
    // at a real element.
    const auto odd = std::find_if(frames.begin(), frames.end(), [](uint32_t n) { return n != 1024; });
    EXPECT_EQ(odd, frames.end()) << "a fragment of " << *odd << " frames";
}

TEST_F(SpeechEndToEndTest, SoundServerGoingAwayIsReportedAsAFailure)
{
    // The remapped microphone's own stream is not ours.
    EXPECT_FALSE(daemon.hasRecordStream());
    auto recognizer = makeRecognizer(std::make_shared<PocketSphinxProvider>());
    Events events;
    waitTask(recognizer->start(QStringLiteral("en-US"), AudioInputSource::systemAudio,
                               [&events](const SpeechEvent& e) { events.list.push_back(e); }));
    // The server is stopped only once our stream is attached, so the failure comes from a running
    // capture breaking off and not from a connection that never came about.
    ASSERT_TRUE(spinUntil([&] { return daemon.hasRecordStream(); }));
    daemon.stop();
    ASSERT_TRUE(spinUntil([&] { return events.hasFailure(); }));
    // The wait above is content with the first failure; the count makes sure that the one loss was
    // not reported twice.
    const auto failures = std::count_if(events.list.begin(), events.list.end(),
                                        [](const SpeechEvent& e) { return e.kind() == SpeechEvent::Kind::failure; });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(events.list.back().failureMessage(), QStringLiteral("音频输入已中断")) << "the user's words";
    EXPECT_EQ(events.list.back().failureReason(), AudioFailureReason::soundServerUnavailable)
        << "what the view model's recovery decides on";
    // The server's own words travel along for the log.
    EXPECT_TRUE(events.list.back().failureCause().contains(QStringLiteral("Connection terminated")))
        << events.list.back().failureCause().toStdString();
    // Stopping after the run has already failed must be harmless and leave the recogniser idle.
    recognizer->stop();
    EXPECT_FALSE(recognizer->isCapturing());
}

TEST_F(SpeechEndToEndTest, MicrophonePluggedBackInMidSessionHearsItsFirstWords)
{
    // The record stream follows the headset out and back in: nothing is
    // restarted, and a sentence said as soon as it is back comes whole.
    const QString sentence = QStringLiteral("please tell me about your research project");
    const QString wav = SpeechTestAudio::sentenceWav(sentence);
    ASSERT_FALSE(wav.isEmpty());
    auto recognizer = makeRecognizer(std::make_shared<PocketSphinxProvider>());
    Events events;
    // Started by hand because speak() would play the sentence as soon as the recorder attaches,
    // with no room to unplug the microphone first.
    waitTask(recognizer->start(QStringLiteral("en-US"), AudioInputSource::microphone,
                               [&events](const SpeechEvent& e) { events.list.push_back(e); }));
    ASSERT_TRUE(spinUntil([&] { return daemon.hasRecordStream(); }));
    ASSERT_EQ(daemon.recordStreamSource(), QStringLiteral("quillorbit_mic"));
    ASSERT_TRUE(daemon.unplugMicrophone());
    // The sound server has moved the stream to what is left to record.
    ASSERT_TRUE(spinUntil([&] {
        // An empty name means no source is known at that moment, which does not count as moved.
        // Only another source's name shows that the stream survived the unplugging.
        const QString source = daemon.recordStreamSource();
        return !source.isEmpty() && source != QStringLiteral("quillorbit_mic");
    }));
    ASSERT_TRUE(daemon.plugMicrophone());
    // Deliberately no wait for the stream to return to the microphone: the opening words are the
    // ones a slow return would lose, and the full text expected below includes them.
    ASSERT_TRUE(daemon.play(wav, QString::fromLatin1(PulseTestDaemon::microphoneFeedSink)));
    ASSERT_TRUE(spinUntil([&] { return !daemon.isPlaying(); }));
    ASSERT_TRUE(spinUntil([&] { return (events.finals() >= 1 && events.settled()) || events.hasFailure(); }));
    recognizer->stop();
    ASSERT_FALSE(events.hasFailure()) << events.list.back().failureMessage().toStdString();
    EXPECT_EQ(events.finalText(), QStringLiteral("Please tell me about your research project?"));
}
