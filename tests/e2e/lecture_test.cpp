// Lecture, English to Spanish, on the microphone: a spoken passage of
// several sentences becomes committed bilingual turns, then a summary with
// to-dos from the stand-in.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "speech/SpeechEngine.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/Services.h"
#include "viewmodel/SpeechAdapters.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

// The decoder of a machine so loaded that it takes no audio for a while:
// every engine made through it waits at its first buffer until the test
// opens the gate. The engines themselves are the real ones.
class DecoderGate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Held at the gate from its first buffer or, given `holdAfterSound`, once
// it has decoded that many seconds of the played recording (from its first
// sample that is not the digital silence of a sound server playing nothing).
class GatedEngine final : public SpeechEngine {
public:
    GatedEngine(std::unique_ptr<SpeechEngine> engine, std::shared_ptr<DecoderGate> gate, double holdAfterSound)
        : m_engine(std::move(engine)), m_gate(std::move(gate)), m_holdAfterSound(holdAfterSound)
    {
    }
    std::optional<AudioFormat> bestFormat(const AudioFormat& input) const override { return m_engine->bestFormat(input); }
    void acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results) override
    {
        if (heldNow(buffer))
            m_gate->pass();
        m_engine->acceptAudio(buffer, results);
    }
    void finish(std::vector<SpeechEngineResult>& results) override { m_engine->finish(results); }
    void endUtteranceAtNextGap() override { m_engine->endUtteranceAtNextGap(); }
    void decodeCheaply(bool cheaply) override { m_engine->decodeCheaply(cheaply); }
    double audioSeconds() const override { return m_engine->audioSeconds(); }

private:
    bool heldNow(const AudioBuffer& buffer)
    {
        if (m_holdAfterSound < 0)
            return true;
        const double rate = buffer.format().sampleRate;
        if (m_soundFrom < 0 && buffer.format().commonFormat == CommonAudioFormat::Int16) {
            const int16_t* samples = buffer.samples<int16_t>(0);
            const auto sound = std::find_if(samples, samples + buffer.frameLength() * buffer.format().channelCount,
                                            [](int16_t sample) { return sample != 0; });
            if (sound != samples + buffer.frameLength() * buffer.format().channelCount)
                m_soundFrom = m_decoded + double(sound - samples) / buffer.format().channelCount / rate;
        }
        m_decoded += double(buffer.frameLength()) / rate;
        return m_soundFrom >= 0 && m_decoded - m_soundFrom >= m_holdAfterSound;
    }

    std::unique_ptr<SpeechEngine> m_engine;
    std::shared_ptr<DecoderGate> m_gate;
    double m_holdAfterSound = -1;
    double m_decoded = 0;
    double m_soundFrom = -1;
};

class GatedEngines final : public SpeechEngineProvider {
public:
    GatedEngines(std::shared_ptr<SpeechEngineProvider> engines, std::shared_ptr<DecoderGate> gate, double holdAfterSound)
        : m_engines(std::move(engines)), m_gate(std::move(gate)), m_holdAfterSound(holdAfterSound)
    {
    }
    QString engineName() const override { return m_engines->engineName(); }
    bool isPresent() const override { return m_engines->isPresent(); }
    bool deliversTimedSegments() const override { return m_engines->deliversTimedSegments(); }
    SpeechModelLookup lookup(const QString& locale) const override { return m_engines->lookup(locale); }
    bool canRecognizeOnDevice(const QString& locale) const override { return m_engines->canRecognizeOnDevice(locale); }
    std::unique_ptr<SpeechEngine> create(const SpeechModelLookup& model) override
    {
        return std::make_unique<GatedEngine>(m_engines->create(model), m_gate, m_holdAfterSound);
    }

private:
    std::shared_ptr<SpeechEngineProvider> m_engines;
    std::shared_ptr<DecoderGate> m_gate;
    double m_holdAfterSound = -1;
};

// The production recogniser, its engines decoding through `gate` (held as GatedEngine says).
std::function<void(Services&)> decodingThrough(std::shared_ptr<DecoderGate> gate, double holdAfterSound = -1)
{
    return [gate = std::move(gate), holdAfterSound](Services& services) {
        LocalSpeechRecognizer::Dependencies speech = LocalSpeechRecognizer::Dependencies::system();
        speech.engines = std::make_shared<GatedEngines>(speech.engines, gate, holdAfterSound);
        services.speechRecognizer = std::make_unique<LocalSpeechRecognition>(std::move(speech));
    };
}

// Waits until `passage` is committed as translated turns (two or more), at
// most 15 % of its words wrong.
::testing::AssertionResult waitForCommittedPassage(LiveHarness& live, const QString& passage, const char* what)
{
    const QString spoken = plainWords(passage);
    const AppViewModel& vm = live.vm();
    return live.waitFor(
        [&] {
            const auto& turns = vm.history();
            return turns.size() >= 2 && Scenario::allTranslated(turns)
                && SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(turns)) <= 0.15;
        },
        what);
}

} // namespace

TEST(LectureScenario, SpokenPassageBecomesCommittedBilingualTurns)
{
    // The last sentence is one the recogniser hears alike at every alignment
    // of the played audio to its frames; "can you explain the main result of
    // your thesis" came out "… of gareth he says" at some of them.
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project. "
                                           "can you explain the main idea of this chapter.");
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("lecture")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());
    EXPECT_EQ(vm.currentAudioInputSource(), AudioInputSource::microphone);

    ASSERT_TRUE(live.say(passage));
    // The last sentence commits after the pause that follows it.
    ASSERT_TRUE(waitForCommittedPassage(live, passage, "the passage to be committed as translated turns"))
        << Scenario::committedText(vm.history()).toStdString();

    const std::vector<ConversationTurn> turns = vm.history();
    for (const ConversationTurn& turn : turns) {
        EXPECT_LE(turn.question.size(), 200 + 32) << "sentence-sized: " << turn.question.toStdString();
        EXPECT_NE(plainWords(turn.translation), plainWords(turn.question)) << turn.translation.toStdString();
        EXPECT_TRUE(turn.shortAnswer.isEmpty()) << "lecture mode answers nothing";
    }
    EXPECT_TRUE(live.server().requests(QStringLiteral("/v1/llm/answer/stream")).empty());
    EXPECT_FALSE(vm.errorText());

    // "整理": the summary with its to-dos comes back from the stand-in.
    vm.generateLectureSummaryAndTodo();
    EXPECT_TRUE(vm.isLectureSummaryGenerating());
    EXPECT_EQ(vm.lectureSummaryStatusText(), QStringLiteral("正在整理最近这段课堂内容"));
    ASSERT_TRUE(live.waitFor([&] { return !vm.isLectureSummaryGenerating(); }, "the lecture summary"));
    EXPECT_EQ(vm.lectureSummaryStatusText(), QStringLiteral("课堂整理已更新"));
    ASSERT_TRUE(vm.lectureSummaryResult());
    const LectureSummaryResult& summary = *vm.lectureSummaryResult();
    EXPECT_FALSE(summary.topic.isEmpty());
    EXPECT_FALSE(summary.keyPoints.isEmpty());
    ASSERT_EQ(summary.todos.size(), 3u);
    EXPECT_EQ(summary.todos[0].category, LectureTodoCategory::review);
    EXPECT_EQ(summary.todos[1].category, LectureTodoCategory::research);
    EXPECT_EQ(summary.todos[2].category, LectureTodoCategory::practice);

    const auto requests = live.server().requests(QStringLiteral("/v1/llm/lecture-summary"));
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject body = requests[0].json();
    EXPECT_EQ(plainWords(body.value("transcript_excerpt").toString()), Scenario::committedText(turns));
    EXPECT_FALSE(body.value("translation_excerpt").toString().trimmed().isEmpty());
}

// Ended as the last word is played and saved at once, the recogniser still
// on the last sentence (a busy machine holds its decoder back there until the
// end is asked for): the end waits for that sentence to be recognised,
// committed and translated before it asks, so the file holds every sentence
// with its translation.
TEST(LectureScenario, EndedRightAfterTheLastWordSavesEverySentenceTranslated)
{
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project.");
    int rate = 0;
    const std::vector<int16_t> recording = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(passage), &rate);
    ASSERT_GT(rate, 0);
    // In the last words: "research project" is left to decode.
    const double heldAt = double(recording.size()) / rate - 1.2;
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    const auto gate = std::make_shared<DecoderGate>();
    const std::unique_ptr<DecoderGate, void (*)(DecoderGate*)> opensAtTheEnd(gate.get(), [](DecoderGate* g) { g->open(); });
    ASSERT_TRUE(live.start(decodingThrough(gate, heldAt)));
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("lecture-end")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());
    ASSERT_TRUE(live.say(passage));

    vm.requestStopSession();
    gate->open();
    ASSERT_TRUE(live.waitFor([&] { return vm.showsHistorySaveConfirmation() || !vm.isSessionRunning(); },
                             "the end to ask"));
    ASSERT_TRUE(vm.showsHistorySaveConfirmation());
    // Asked with every sentence on screen committed and translated.
    const std::vector<ConversationTurn> turns = vm.history();
    EXPECT_LE(SpeechTestAudio::wordErrorRate(plainWords(passage), Scenario::committedText(turns)), 0.2)
        << Scenario::committedText(turns).toStdString();
    EXPECT_TRUE(Scenario::allTranslated(turns));
    vm.finishStopSession(true);
    const QStringList files = live.historyFiles();
    ASSERT_EQ(files.size(), 1);
    const QString text = Scenario::readText(files[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("research")) || text.contains(QStringLiteral("project"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("未生成翻译"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("翻译未及完成"))) << text.toStdString();
}

// The room is quiet for a while before the lecturer speaks, and the first
// words come just as the microphone watchdog takes its first look, 7 s after
// listening began. The microphone still sends sound (silence), so nothing
// restarts capture under those words.
TEST(LectureScenario, FirstWordsAfterAQuietStartAreKept)
{
    const QString sentence = QStringLiteral("for next week please read the second chapter of the book.");
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("quiet-start")));
    AppViewModel& vm = live.vm();
    QStringList runtimeStatuses;
    QObject listening; // goes before the list it fills, so the harness's teardown cannot reach it
    QObject::connect(&vm, &AppViewModel::runtimeStatusTextChanged, &listening,
                     [&] { runtimeStatuses.append(vm.runtimeStatusText()); });
    ASSERT_TRUE(live.startListening());
    ASSERT_EQ(vm.currentAudioInputSource(), AudioInputSource::microphone);

    // The quiet start is part of the scene, not a wait for the program.
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(live.waitFor([&] { return quiet.elapsed() >= 6000; }, "a quiet start"));
    ASSERT_TRUE(live.say(sentence));
    const QString spoken = plainWords(sentence);
    ASSERT_TRUE(live.waitFor(
        [&] { return SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(vm.history())) <= 0.2; },
        "the whole sentence to be committed"))
        << Scenario::committedText(vm.history()).toStdString();
    EXPECT_FALSE(runtimeStatuses.contains(QStringLiteral("检测到麦克风长时间无识别，正在重连")))
        << runtimeStatuses.join(u'|').toStdString();
}

// A loaded machine starves the decoder while the lecturer speaks, and then
// the microphone stalls: the watchdog reconnects it. The sentence was
// captured before the stall; the reconnect hands it to the next run instead
// of dropping it with the old one.
TEST(LectureScenario, SpeechQueuedWhenTheMicrophoneStallsOutlivesTheReconnect)
{
    const QString sentence = QStringLiteral("for next week please read the second chapter of the book.");
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    const auto gate = std::make_shared<DecoderGate>();
    // A test that ends early opens it too, or the blocked decoder would hold up the harness's teardown.
    const std::unique_ptr<DecoderGate, void (*)(DecoderGate*)> opensAtTheEnd(gate.get(), [](DecoderGate* g) { g->open(); });
    ASSERT_TRUE(live.start(decodingThrough(gate)));
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("stalled-microphone")));
    AppViewModel& vm = live.vm();
    QStringList runtimeStatuses;
    QObject listening; // goes before the list it fills, so the harness's teardown cannot reach it
    QObject::connect(&vm, &AppViewModel::runtimeStatusTextChanged, &listening,
                     [&] { runtimeStatuses.append(vm.runtimeStatusText()); });
    ASSERT_TRUE(live.startListening());
    ASSERT_EQ(vm.currentAudioInputSource(), AudioInputSource::microphone);

    ASSERT_TRUE(live.say(sentence));
    ASSERT_TRUE(live.daemon().stallMicrophone(true));
    const auto reconnected = [&] {
        return runtimeStatuses.contains(QStringLiteral("检测到麦克风长时间无识别，正在重连"))
            && vm.runtimeStatusText() == QStringLiteral("已切换到麦克风");
    };
    ASSERT_TRUE(live.waitFor(reconnected, "the watchdog to reconnect the stalled microphone", 60000))
        << runtimeStatuses.join(u'|').toStdString();
    ASSERT_TRUE(live.daemon().stallMicrophone(false));
    gate->open();

    const QString spoken = plainWords(sentence);
    ASSERT_TRUE(live.waitFor(
        [&] { return SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(vm.history())) <= 0.2; },
        "the whole sentence to be committed"))
        << Scenario::committedText(vm.history()).toStdString();
}

// The sound server goes away while the decoder is far behind the lecturer,
// and comes back a moment later: the starts that fail while it is away keep
// what the stopped run had not decoded, and the start that succeeds decodes
// it, so both sentences are committed.
TEST(LectureScenario, SpeechQueuedWhenTheSoundServerRestartsOutlivesTheFailedStarts)
{
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project.");
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    const auto gate = std::make_shared<DecoderGate>();
    const std::unique_ptr<DecoderGate, void (*)(DecoderGate*)> opensAtTheEnd(gate.get(), [](DecoderGate* g) { g->open(); });
    ASSERT_TRUE(live.start(decodingThrough(gate)));
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("server-restart-behind")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());
    ASSERT_TRUE(live.say(passage));

    live.daemon().stop();
    ASSERT_TRUE(live.waitFor([&] { return vm.overlayAlertMessage() == QStringLiteral("系统声音服务不可用，正在重连"); },
                             "the overlay to say the server is gone"));
    ASSERT_TRUE(live.daemon().start()) << live.daemon().error().toStdString();
    ASSERT_TRUE(live.waitFor([&] { return vm.runtimeStatusText() == QStringLiteral("已切换到麦克风"); },
                             "capture to reconnect by itself"));
    ASSERT_TRUE(live.waitFor([&] { return live.daemon().hasRecordStream(); }, "the capture stream to attach"));
    gate->open();

    const QString spoken = plainWords(passage);
    ASSERT_TRUE(live.waitFor(
        [&] { return SpeechTestAudio::wordErrorRate(spoken, Scenario::committedText(vm.history())) <= 0.2; },
        "both sentences to be committed"))
        << Scenario::committedText(vm.history()).toStdString();
}

// A machine so busy that the decoder falls behind in the quiet before the
// lecturer's first word: it is held once it has heard the recording's first
// 0.35 s (its near-silence, in which the detection opens an utterance; the
// voice starts at 0.5 s) until the whole passage has been played, so it is
// far behind there and takes the cheaper search. The first sentence is still
// committed ("What I?" came out for it when that utterance of quiet ended).
TEST(LectureScenario, FirstSentenceCommittedWhenTheDecoderFallsBehindBeforeTheFirstWord)
{
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project.");
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    const auto gate = std::make_shared<DecoderGate>();
    const std::unique_ptr<DecoderGate, void (*)(DecoderGate*)> opensAtTheEnd(gate.get(), [](DecoderGate* g) { g->open(); });
    ASSERT_TRUE(live.start(decodingThrough(gate, 0.35)));
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("behind-before-the-first-word")));
    AppViewModel& vm = live.vm();
    ASSERT_TRUE(live.startListening());
    ASSERT_TRUE(live.say(passage));
    gate->open();

    ASSERT_TRUE(waitForCommittedPassage(live, passage, "both sentences to be committed"))
        << Scenario::committedText(vm.history()).toStdString();
    EXPECT_TRUE(Scenario::committedText(vm.history()).startsWith(QStringLiteral("the meeting starts at nine")))
        << Scenario::committedText(vm.history()).toStdString();
    // So far behind, the recogniser decodes cheaper, and a wrong word says so.
    EXPECT_GE(live.cheaperSearchTurns(), 1) << live.searchNote();
}
