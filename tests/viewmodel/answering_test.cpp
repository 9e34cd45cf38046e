// Transcript stabilisation, readiness, answer streaming and finalisation,
// driven by scripted recogniser results in virtual time against a scripted
// answer service.
#include "QtPrinters.h"
#include "ViewModelTest.h"

#include "core/HttpTransport.h"
#include "viewmodel/QuestionReadiness.h"
#include "viewmodel/TranscriptText.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AnsweringTest : public ViewModelTest {
protected:
    AppViewModel& startAnswering(AppMode mode = AppMode::interview, bool translates = false)
    {
        AppViewModel& model = start([this, translates](Services& services) {
            if (translates)
                services.translationEngine = std::make_shared<FakeTranslationEngine>();
            auto fake = std::make_unique<FakeLexicalTagger>();
            fake->verbs = {QStringLiteral("is"), QStringLiteral("did"), QStringLiteral("choose"),
                           QStringLiteral("are"), QStringLiteral("matter")};
            tagger = fake.get();
            services.lexicalTagger = std::move(fake);
        });
        model.updatePreferences([mode](AppPreferences& p) { p.mode = mode; });
        model.setIsSessionRunning(true);
        model.setIsSessionPaused(false);
        runLaterTurns();
        return model;
    }

    void partial(const QString& text) { vm->handleCumulativeTranscript(text, false); }
    void final(const QString& text) { vm->handleCumulativeTranscript(text, true); }
    void ranged(const QString& text, bool isFinal, std::optional<double> start, std::optional<double> duration = {})
    {
        SpeechTranscriptUpdate update;
        update.text = text;
        update.isFinal = isFinal;
        update.deliveryStyle = SpeechTranscriptDeliveryStyle::rangedVolatile;
        update.rangeStartSeconds = start;
        update.rangeDurationSeconds = duration;
        vm->handleRangedTranscript(text, update);
    }
    void advance(std::chrono::milliseconds by) { scheduler->advance(by); }
    // Virtual time in small steps, with the engine's queued reports delivered.
    void advanceDelivering(std::chrono::milliseconds by)
    {
        for (auto done = 0ms; done < by; done += 50ms) {
            scheduler->advance(std::min(50ms, by - done));
            QCoreApplication::processEvents();
        }
    }

    // The answer stream of the n-th answer (each answer builds its own client).
    FakeAnswerStream& stream(size_t n)
    {
        EXPECT_GT(llmProviders.size(), n);
        EXPECT_EQ(llmProviders.at(n)->streams.size(), 1u);
        return *llmProviders.at(n)->streams.at(0);
    }
    std::vector<QString> askedQuestions() const
    {
        std::vector<QString> asked;
        for (const auto& provider : llmProviders)
            for (const auto& s : provider->streams)
                asked.push_back(s->request.currentQuestion);
        return asked;
    }
    // The same, readable where an assertion fails.
    std::vector<std::string> askedQuestionTexts() const
    {
        std::vector<std::string> asked;
        for (const QString& question : askedQuestions())
            asked.push_back(question.toStdString());
        return asked;
    }
    void answer(FakeAnswerStream& s, const QString& text)
    {
        s.send(LLMAnswerStreamEvent::started());
        s.send(LLMAnswerStreamEvent::delta(text));
        s.send(LLMAnswerStreamEvent::completed(text));
        s.finish();
    }
    // `question` heard live is asked and answered; then the recogniser ends
    // its utterance with `mark` and the answer is recorded.
    void askAnswerAndEnd(const QString& question, const QString& mark)
    {
        partial(question);
        for (int step = 0; step < 30 && llmProviders.empty(); ++step)
            advance(100ms);
        ASSERT_EQ(askedQuestions(), std::vector<QString>{question});
        answer(stream(0), QStringLiteral("Step by step."));
        final(question + mark);
        advance(1500ms);
    }
    TranscriptPipelineState& pipeline() { return vm->state().transcriptPipeline; }
    // Readiness of a candidate whose transcript stood still for `still`.
    std::optional<QuestionReadinessTrigger> readiness(const QString& text, AnswerQuestionCandidateSource source,
                                                      bool isFinal, std::chrono::milliseconds still)
    {
        vm->state().timing.lastStableAdvanceAt = scheduler->monotonicNow() - still;
        vm->state().timing.lastTranscriptAdvanceAt = scheduler->monotonicNow() - still;
        return vm->readinessTrigger(AnswerQuestionCandidate{text, source, {}, {}, {}, {}}, isFinal);
    }

    FakeLexicalTagger* tagger = nullptr;
};

using Source = AnswerQuestionCandidateSource;
using Trigger = QuestionReadinessTrigger;

} // namespace

TEST_F(AnsweringTest, CumulativeResultsSettleIntoStableCommittedAndVolatileText)
{
    AppViewModel& model = startAnswering(AppMode::lecture);
    partial(QStringLiteral("we will talk about"));
    EXPECT_EQ(model.stableTranscriptText(), QString());
    EXPECT_EQ(model.volatileTranscriptText(), QStringLiteral("we will talk about"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("识别中"));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("听课模式不生成回答"));

    advance(100ms);
    partial(QStringLiteral("we will talk about the budget"));
    EXPECT_EQ(model.stableTranscriptText(), QStringLiteral("we will talk"));
    EXPECT_EQ(model.volatileTranscriptText(), QStringLiteral("about the budget"));
    EXPECT_EQ(pipeline().committedModelTranscriptText, QStringLiteral("we will talk"));
    const MonotonicTime committedAt = model.state().timing.lastStableAdvanceAt;
    EXPECT_EQ(committedAt, scheduler->monotonicNow());

    // A revision that differs from its first character keeps what was stable.
    advance(100ms);
    partial(QStringLiteral("We will talk about the budget today"));
    EXPECT_EQ(model.stableTranscriptText(), QStringLiteral("we will talk"));
    EXPECT_EQ(model.state().timing.lastStableAdvanceAt, committedAt);
    EXPECT_EQ(model.state().timing.lastTranscriptAdvanceAt, scheduler->monotonicNow());

    final(QStringLiteral("We will talk about the budget today."));
    EXPECT_EQ(model.stableTranscriptText(), QStringLiteral("We will talk about the budget today."));
    EXPECT_EQ(model.volatileTranscriptText(), QString());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("问题已识别"));

    // A new utterance: shorter and mostly different.
    partial(QStringLiteral("Next point"));
    EXPECT_EQ(model.stableTranscriptText(), QString());
    EXPECT_EQ(pipeline().committedModelTranscriptText, QString());
    EXPECT_EQ(model.volatileTranscriptText(), QStringLiteral("Next point"));
    EXPECT_EQ(model.transcript(), QStringLiteral("Next point"));
}

TEST_F(AnsweringTest, RangedResultsJoinFinalSegmentsAndTheVolatileOne)
{
    AppViewModel& model = startAnswering(AppMode::lecture);
    ranged(QStringLiteral("Good morning"), false, 0.0, 1.0);
    EXPECT_EQ(model.transcript(), QStringLiteral("Good morning"));
    EXPECT_EQ(model.stableTranscriptText(), QString());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("快速转写中"));

    ranged(QStringLiteral("Good morning everyone."), true, 0.0, 1.5);
    ranged(QStringLiteral("Today we"), false, 2.0, 0.5);
    EXPECT_EQ(model.stableTranscriptText(), QStringLiteral("Good morning everyone."));
    EXPECT_EQ(model.volatileTranscriptText(), QStringLiteral("Today we"));
    EXPECT_EQ(model.transcript(), QStringLiteral("Good morning everyone. Today we"));

    // Without a range it goes after the last final segment.
    ranged(QStringLiteral("Today we start."), true, std::nullopt);
    ASSERT_EQ(pipeline().analyzerFinalSegments.size(), 2u);
    EXPECT_DOUBLE_EQ(pipeline().analyzerFinalSegments.back().start, 1.5);
    EXPECT_FALSE(pipeline().analyzerVolatileSegment);
    EXPECT_EQ(model.transcript(), QStringLiteral("Good morning everyone. Today we start."));
    EXPECT_EQ(pipeline().committedModelTranscriptText, model.transcript());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("结果已稳定"));

    // Blank segments leave nothing to join: the incoming text is shown.
    startAnswering(AppMode::lecture);
    ranged(QStringLiteral("   "), true, 1.0, 1.0);
    EXPECT_EQ(vm->transcript(), QStringLiteral("   "));
    EXPECT_EQ(vm->state().timing.lastStableAdvanceAt, distantPast);
}

TEST_F(AnsweringTest, EveryModeKeepsTheRecognisersSentencesAsTheyCome)
{
    // Sentence ends come from the speech layer's sentence stage; the view
    // model adds none of its own, in drama neither.
    for (AppMode mode : {AppMode::drama, AppMode::lecture, AppMode::interview}) {
        AppViewModel& model = startAnswering(mode);
        ranged(QStringLiteral("the meeting starts at nine"), true, 0.0, 1.5);
        ranged(QStringLiteral("Is that right?"), true, 2.0, 1.0);
        ranged(QStringLiteral("Please sit"), false, 3.5, 0.5);
        EXPECT_EQ(model.stableTranscriptText(), QStringLiteral("the meeting starts at nine Is that right?"));
        EXPECT_EQ(model.transcript(), QStringLiteral("the meeting starts at nine Is that right? Please sit"));
    }
}

TEST_F(AnsweringTest, ReadinessNeedsACompleteQuestionAndThenAMarkAPauseOrTheFinalResult)
{
    startAnswering();
    struct Case {
        const char* text;
        Source source;
        bool isFinal;
        std::chrono::milliseconds still;
        std::optional<Trigger> expected;
    } cases[] = {
        {"Why?", Source::committed, true, 5s, std::nullopt},
        {"Seriously?", Source::committed, false, 5s, std::nullopt},
        {"Seriously?", Source::committed, true, 0ms, Trigger::final},
        {"What is your name?", Source::committed, false, 0ms, Trigger::punctuation},
        {"What is your name", Source::committed, false, 579ms, std::nullopt},
        {"What is your name", Source::committed, false, 580ms, Trigger::pause},
        {"What is your name", Source::visibleTranscript, false, 1019ms, std::nullopt},
        {"What is your name", Source::visibleTranscript, false, 1020ms, Trigger::pause},
        {"What is the", Source::committed, false, 60s, std::nullopt},
        {"Tell me about yourself", Source::committed, true, 0ms, Trigger::final},
        {"Hello", Source::committed, true, 5s, std::nullopt},
        {"Why did you choose", Source::committed, false, 5s, std::nullopt},
        {"What your name", Source::committed, false, 5s, std::nullopt}, // "what" without a verb
        {"你为什么选择这个专业？", Source::committed, false, 5s, std::nullopt},
        {"你为什么选择这个专业？", Source::committed, true, 0ms, Trigger::final},
        {"我们今天讨论的话题是关于经济发展", Source::committed, true, 5s, std::nullopt},
        {"Budget numbers for next year", Source::committed, false, 5s, Trigger::pause},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readiness(QString::fromUtf8(c.text), c.source, c.isFinal, c.still), c.expected)
            << c.text << " final=" << c.isFinal << " still=" << c.still.count();
}

TEST_F(AnsweringTest, PauseRecheckWaitsForTheThresholdAndIsNotRescheduledForAnIncompleteQuestion)
{
    AppViewModel& model = startAnswering();
    auto candidate = [](const char* text, Source source) {
        return AnswerQuestionCandidate{QString::fromUtf8(text), source, {}, {}, {}, {}};
    };
    model.state().timing.lastStableAdvanceAt = scheduler->monotonicNow() - 200ms;
    EXPECT_EQ(model.pauseCheckDelay(candidate("What is your name", Source::committed)), 460ms);
    model.state().timing.lastStableAdvanceAt = scheduler->monotonicNow() - 1000ms;
    EXPECT_EQ(model.pauseCheckDelay(candidate("What is your name", Source::committed)), 120ms);
    model.state().timing.lastTranscriptAdvanceAt = scheduler->monotonicNow() - 500ms;
    EXPECT_EQ(model.pauseCheckDelay(candidate("What is your name", Source::visibleTranscript)), 600ms);

    // The first partial has no stable part: the visible transcript is the candidate.
    partial(QStringLiteral("What is your name"));
    EXPECT_TRUE(llmProviders.empty());
    advance(1099ms);
    EXPECT_TRUE(llmProviders.empty());
    advance(1ms);
    ASSERT_EQ(llmProviders.size(), 1u);
    EXPECT_EQ(stream(0).request.currentQuestion, QStringLiteral("What is your name"));

    // An incomplete ending: one re-check, then nothing however long the pause.
    startAnswering();
    partial(QStringLiteral("Tell me, what is the"));
    advance(2s);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    advance(60s);
    EXPECT_TRUE(llmProviders.empty());
}

// A loaded machine decodes late: the transcript stands still on the clock
// while the speaker goes on. Only audio the recogniser has decoded since the
// last words can be a pause.
TEST_F(AnsweringTest, ALateDecoderIsNoPauseThePauseIsInTheDecodedAudio)
{
    startAnswering();
    speech->decoded = 1.0;
    ranged(QStringLiteral("What is your"), false, 0.48, 0.47);
    // Two seconds on the clock, a tenth of a second of audio decoded.
    for (int step = 0; step < 20; ++step) {
        advance(100ms);
        *speech->decoded += 0.005;
    }
    EXPECT_TRUE(llmProviders.empty()) << "asked: " << askedQuestions().front().toStdString();

    *speech->decoded += 1.0;
    ranged(QStringLiteral("What is your greatest strength"), false, 0.48, 1.55);
    // Caught up: silence decoded as it is spoken.
    for (int step = 0; step < 9; ++step) {
        advance(100ms);
        *speech->decoded += 0.1;
    }
    EXPECT_TRUE(llmProviders.empty()) << "not yet a pause";
    for (int step = 0; step < 10 && llmProviders.empty(); ++step) {
        advance(100ms);
        *speech->decoded += 0.1;
    }
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("What is your greatest strength")});
}

// The decoder stood still for two seconds on the clock, then decoded the
// rest of two questions at once: a pause check that comes while its results
// are on their way finds no pause in that audio, and each question is asked
// as the results tell it, once (the partial that held both was answered, and
// the second question stood in two turns).
TEST_F(AnsweringTest, ResultsOnTheirWayToTheModelAreNoPause)
{
    AppViewModel& model = startAnswering();
    model.setIsSessionRunning(false);
    model.setIsSignedIn(true);
    model.setInterviewPreparationState(PreparationStageState::ready);
    startListening(model);
    runLaterTurns();
    const auto send = [this](const char* text, bool isFinal, double start, double duration) {
        speech->send(SpeechEvent::transcript(
            {QString::fromUtf8(text), isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start, duration}));
    };

    speech->decoded = 24.6;
    send("What is your greatest strength who did you work way", false, 21.74, 2.84);
    runLaterTurns();
    // Due with the second pause check, before it: the decoder catches up.
    const auto checkDelay = QuestionReadiness::pauseCheckDelay(Source::visibleTranscript, 0ms);
    scheduler->after(2 * checkDelay, nullptr, [&] {
        send("What is your greatest strength?", true, 21.74, 1.55);
        send("Who did you work with", false, 23.67, 0.96);
        send("Who did you work with?", true, 23.67, 0.96);
        *speech->decoded = 26.5;
    });
    advance(2 * checkDelay);
    runLaterTurns();
    ASSERT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("What is your greatest strength?")});
    answer(stream(0), QStringLiteral("Patience."));
    advance(2s);
    EXPECT_EQ(askedQuestions(), (std::vector<QString>{QStringLiteral("What is your greatest strength?"),
                                                      QStringLiteral("Who did you work with?")}));
}

// A loaded machine's recogniser gives its final result well after the pause
// that answered its partial, and in other words. It is the same question:
// asked again in the final words as one turn, never split into a turn of the
// misheard words and one of the words that changed.
TEST_F(AnsweringTest, AFinalThatRewritesAQuestionAnsweredAtAPauseIsTheSameTurn)
{
    const QString misheard = QStringLiteral("Can you explain the main result of gareth he says");
    const QString heard = QStringLiteral("Can you explain the main result of your thesis?");
    enum class When { streaming, answered, recorded };
    for (const When when : {When::streaming, When::answered, When::recorded}) {
        SCOPED_TRACE(when == When::streaming  ? "final while the answer streams"
                     : when == When::answered ? "final after the answer"
                                              : "final after the answer was recorded as its turn");
        AppViewModel& model = startAnswering(AppMode::interview, true);
        QUuid recordedID;
        ranged(QStringLiteral("What is your greatest strength?"), true, 0.62, 1.8);
        answer(stream(0), QStringLiteral("Patience."));
        advance(750ms);
        ASSERT_EQ(model.history().size(), 1u);

        speech->decoded = 12.5;
        ranged(misheard, false, 9.97, 2.55);
        // Silence decoded while the engine still works out its final result.
        for (int step = 0; step < 30 && llmProviders.size() < 2; ++step) {
            advance(100ms);
            *speech->decoded += 0.1;
        }
        ASSERT_EQ(askedQuestions().back().toStdString(), misheard.toStdString());
        if (when != When::streaming) {
            answer(stream(1), QStringLiteral("Gareth."));
            if (when == When::recorded) {
                // The engine's final result comes well after the pause.
                advance(1500ms);
                ASSERT_EQ(model.history().size(), 2u);
                ASSERT_EQ(model.history()[1].question.toStdString(), misheard.toStdString());
                recordedID = model.history()[1].id;
            }
        } else {
            stream(1).send(LLMAnswerStreamEvent::started());
        }

        ranged(heard, true, 9.97, 2.73);
        runLaterTurns();
        ASSERT_EQ(askedQuestions().back().toStdString(), heard.toStdString());
        if (when == When::streaming) {
            EXPECT_TRUE(stream(1).cancel->isCancelled());
        }
        answer(stream(2), QStringLiteral("A faster solver."));
        advanceDelivering(1000ms);
        EXPECT_EQ(askedQuestions().size(), 3u);
        ASSERT_EQ(model.history().size(), 2u);
        EXPECT_EQ(model.history()[1].question.toStdString(), heard.toStdString());
        EXPECT_EQ(model.history()[1].shortAnswer, QStringLiteral("A faster solver."));
        // Its translations are of its final words only.
        EXPECT_EQ(model.history()[1].translation.toStdString(), ("«" + heard + "»").toStdString());
        EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("«A faster solver.»"));
        if (!recordedID.isNull()) {
            EXPECT_EQ(model.history()[1].id, recordedID);
        }
    }
}

// Under load the answer is asked from the live words at the pause, and the
// recogniser's final result comes a second later, heard a little otherwise.
// Heard again (endings, marks, case, function words) it is the same
// question: its one answer stays and its turn takes the final words, whether
// the answer still streams, is complete, or is recorded. A word that carries
// the question replaced (a noun, a verb, a number, a negation, before/after)
// is another question at the same place: asked, its answer replaces the old
// one in the same turn. A clearly different question is asked too, in a turn
// of its own once the first was recorded.
TEST_F(AnsweringTest, AQuestionHeardAgainInItsFinalWordsKeepsItsAnswer)
{
    const QString folders = QStringLiteral("Which folders shifted this message to you");
    struct Case {
        QString live;
        QString heard;
        bool askedAgain;
        bool ownTurn; // once the first was recorded
    };
    const Case cases[] = {
        {folders, QStringLiteral("Which folder shifted this message to you?"), false, false}, // a word's ending
        {folders, QStringLiteral("Which folders have shifted the message to you?"), false, false}, // function words
        {folders, QStringLiteral("which folders shifted this message to you?"), false, false}, // marks and case
        {QStringLiteral("What is your greatest strength"), QStringLiteral("What is your greatest weakness?"), true, false},
        {QStringLiteral("Why did you leave your last job"), QStringLiteral("Why did you like your last job?"), true, false},
        {QStringLiteral("Why can you travel for work"), QStringLiteral("Why cannot you travel for work?"), true, false},
        {QStringLiteral("What did you do before the exam"), QStringLiteral("What did you do after the exam?"), true, false},
        {QStringLiteral("What happened in chapter 3"), QStringLiteral("What happened in chapter 4?"), true, false},
        // A word of the same stem, or an inflection of the same word.
        {QStringLiteral("How do you define your research question"),
         QStringLiteral("How do you defend your research question?"), true, false},
        {QStringLiteral("What is the committee asking about your method"),
         QStringLiteral("What has the committee asked about your method?"), false, false},
        // Words whose letters differ by an ending's are other words.
        {QStringLiteral("How many planes did your team make last year"),
         QStringLiteral("How many plans did your team make last year?"), true, false},
        {QStringLiteral("What rates do the city tests show"), QStringLiteral("What rats do the city tests show?"), true,
         false},
        // The last word grown into another word.
        {QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the card?"), true, false},
        {QStringLiteral("What happened in chapter seven"), QStringLiteral("What happened in chapter seventy?"), true, false},
        {QStringLiteral("How long have you worked as a part"), QStringLiteral("How long have you worked as a partner?"),
         true, false},
        // Grown into a form of itself.
        {QStringLiteral("Why did you change the plan"), QStringLiteral("Why did you change the plans?"), false, false},
        {folders, QStringLiteral("Why did you choose this university?"), true, true},
    };
    enum class When { streaming, answered, recorded };
    for (const auto& [live, heard, askedAgain, ownTurnWhenRecorded] : cases) {
        for (const When when : {When::streaming, When::answered, When::recorded}) {
            SCOPED_TRACE(heard.toStdString() + (when == When::streaming  ? ", final while the answer streams"
                                                : when == When::answered ? ", final after the answer"
                                                                         : ", final after the turn was recorded"));
            AppViewModel& model = startAnswering(AppMode::interview, true);
            tagger->verbs.unite({QStringLiteral("shifted"), QStringLiteral("sent"), QStringLiteral("learn"),
                                 QStringLiteral("leave"), QStringLiteral("travel"), QStringLiteral("happened"),
                                 QStringLiteral("define"), QStringLiteral("asking"), QStringLiteral("show"),
                                 QStringLiteral("worked"), QStringLiteral("change")});
            QUuid recordedID;
            speech->decoded = 2.9;
            ranged(live, false, 0.4, 2.5);
            for (int step = 0; step < 30 && llmProviders.empty(); ++step) {
                advance(100ms);
                *speech->decoded += 0.1;
            }
            ASSERT_EQ(askedQuestions(), std::vector<QString>{live});
            if (when == When::streaming) {
                stream(0).send(LLMAnswerStreamEvent::started());
            } else {
                answer(stream(0), QStringLiteral("The archive rule."));
                if (when == When::recorded) {
                    advance(1500ms);
                    ASSERT_EQ(model.history().size(), 1u);
                    recordedID = model.history()[0].id;
                }
            }

            ranged(heard, true, 0.4, 2.6);
            runLaterTurns();
            if (askedAgain) {
                ASSERT_EQ(askedQuestions().size(), 2u);
                EXPECT_EQ(askedQuestions().back().toStdString(), heard.toStdString());
                // The other question is not shown with the first one's answer.
                const std::optional<TeacherPanelItem> question = model.currentTeacherItem();
                ASSERT_TRUE(question);
                EXPECT_EQ(question->primaryText.toStdString(), heard.toStdString());
                const std::optional<AnswerPanelItem> shownAnswer = model.currentAnswerItem();
                EXPECT_FALSE(shownAnswer && shownAnswer->primaryText == QStringLiteral("The archive rule."));
                if (when == When::streaming) {
                    EXPECT_TRUE(stream(0).cancel->isCancelled());
                }
                answer(stream(1), QStringLiteral("Its courses."));
            } else {
                EXPECT_EQ(askedQuestions().size(), 1u);
                if (when == When::streaming) {
                    EXPECT_FALSE(stream(0).cancel->isCancelled());
                    answer(stream(0), QStringLiteral("The archive rule."));
                }
            }
            advanceDelivering(1500ms);
            EXPECT_EQ(askedQuestions().size(), askedAgain ? 2u : 1u);
            const bool ownTurn = ownTurnWhenRecorded && when == When::recorded;
            ASSERT_EQ(model.history().size(), ownTurn ? 2u : 1u);
            const ConversationTurn& turn = model.history().back();
            EXPECT_EQ(turn.question.toStdString(), heard.toStdString());
            EXPECT_EQ(turn.shortAnswer, askedAgain ? QStringLiteral("Its courses.") : QStringLiteral("The archive rule."));
            EXPECT_EQ(turn.translation.toStdString(), ("«" + heard + "»").toStdString());
            if (!recordedID.isNull()) {
                EXPECT_EQ(turn.id == recordedID, !ownTurn);
            }

            // The next question is read on its own and answered once.
            ranged(QStringLiteral("What did you learn from it?"), true, 3.4, 1.6);
            runLaterTurns();
            ASSERT_EQ(askedQuestions().size(), askedAgain ? 3u : 2u);
            EXPECT_EQ(askedQuestions().back(), QStringLiteral("What did you learn from it?"));
        }
    }
}

// A question answered at the pause in its live words, then heard in its
// final result with its last word grown or with a word of the same letters
// but another ending: another word is another question, asked in the same
// turn; a form of the same word keeps the answer. Either way the next
// question reaches the backend whole, with none of the old words' letters
// ("d? What did ..."), with ranged results as with cumulative ones.
TEST_F(AnsweringTest, ALastWordThatGrowsIsARewriteAndLeavesNoLettersForTheNextQuestion)
{
    const QString next = QStringLiteral("What did you learn from your manager?");
    struct Case {
        QString live;
        QString heard;
        bool askedAgain;
    };
    const Case cases[] = {
        {QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the card?"), true},
        {QStringLiteral("What happened in chapter seven"), QStringLiteral("What happened in chapter seventy?"), true},
        {QStringLiteral("How long have you worked as a part"), QStringLiteral("How long have you worked as a partner?"),
         true},
        {QStringLiteral("Why did you call the man"), QStringLiteral("Why did you call the manager?"), true},
        {QStringLiteral("What did you learn from the product"), QStringLiteral("What did you learn from the production?"),
         true},
        {QStringLiteral("How many planes did your team make last year"),
         QStringLiteral("How many plans did your team make last year?"), true},
        {QStringLiteral("Why did you change the plan"), QStringLiteral("Why did you change the plans?"), false},
    };
    enum class Results { ranged, cumulative };
    for (const Results results : {Results::ranged, Results::cumulative}) {
        for (const auto& [live, heard, askedAgain] : cases) {
            for (const bool recorded : {false, true}) {
                SCOPED_TRACE(heard.toStdString() + (results == Results::ranged ? ", ranged" : ", cumulative")
                             + (recorded ? ", after the turn was recorded" : ""));
                AppViewModel& model = startAnswering();
                tagger->verbs.unite({QStringLiteral("happened"), QStringLiteral("worked"), QStringLiteral("change")});
                speech->decoded = 2.9;
                if (results == Results::ranged)
                    ranged(live, false, 0.4, 2.5);
                else
                    partial(live);
                for (int step = 0; step < 30 && llmProviders.empty(); ++step) {
                    advance(100ms);
                    *speech->decoded += 0.1;
                }
                ASSERT_EQ(askedQuestionTexts(), std::vector<std::string>{live.toStdString()});
                answer(stream(0), QStringLiteral("The old answer."));
                if (recorded) {
                    advance(1500ms);
                    ASSERT_EQ(model.history().size(), 1u);
                }

                if (results == Results::ranged)
                    ranged(heard, true, 0.4, 2.6);
                else
                    final(heard);
                runLaterTurns();
                std::vector<std::string> expected{live.toStdString()};
                if (askedAgain) {
                    expected.push_back(heard.toStdString());
                    ASSERT_EQ(askedQuestionTexts(), expected);
                    answer(stream(1), QStringLiteral("The new answer."));
                }
                advanceDelivering(1500ms);
                ASSERT_EQ(model.history().size(), 1u);
                EXPECT_EQ(model.history()[0].question.toStdString(), heard.toStdString());
                EXPECT_EQ(model.history()[0].shortAnswer,
                          askedAgain ? QStringLiteral("The new answer.") : QStringLiteral("The old answer."));

                if (results == Results::ranged) {
                    ranged(next, true, 3.4, 1.6);
                } else {
                    partial(heard + QStringLiteral(" ") + next.chopped(1));
                    final(heard + QStringLiteral(" ") + next);
                }
                runLaterTurns();
                for (int step = 0; step < 30 && askedQuestions().size() == expected.size(); ++step) {
                    advance(100ms);
                    *speech->decoded += 0.1;
                }
                expected.push_back(next.toStdString());
                EXPECT_EQ(askedQuestionTexts(), expected);
                answer(*llmProviders.back()->streams.back(), QStringLiteral("Patience."));
                advanceDelivering(1500ms);
                ASSERT_EQ(model.history().size(), 2u);
                EXPECT_EQ(model.history()[1].question.toStdString(), next.toStdString());
            }
        }
    }
}

// The recogniser's text goes on after an utterance's final result: the next
// utterance is a question of its own, however like the last one it reads,
// and is answered, never taken for the last one heard again.
TEST_F(AnsweringTest, ANewUtteranceIsNeverTheLastQuestionHeardAgain)
{
    const QString first = QStringLiteral("Number 1 asks about gradient descent in detail");
    const QString nexts[] = {
        QStringLiteral("Number 2 asks about gradient descent in detail"),
        QStringLiteral("Number 1 asks about gradient descents in detail"),
        QStringLiteral("So number 1 asks about the gradient descent in detail"),
    };
    for (const QString& next : nexts) {
        SCOPED_TRACE(next.toStdString());
        startAnswering();
        tagger->verbs.insert(QStringLiteral("asks"));
        // As the live adapter gives a cumulative recogniser's text: each
        // update all finals so far, then the live words.
        ASSERT_NO_FATAL_FAILURE(askAnswerAndEnd(first, QStringLiteral(".")));

        partial(first + QStringLiteral(". ") + next);
        for (int step = 0; step < 30 && llmProviders.size() < 2; ++step)
            advance(100ms);
        std::vector<std::string> asked;
        for (const QString& question : askedQuestions())
            asked.push_back(question.toStdString());
        EXPECT_EQ(asked, (std::vector<std::string>{first.toStdString(), next.toStdString()}));
    }
}

// The same question word for word in an utterance of its own (an
// interviewer asking again): while its words are live it reads as the
// answered question still going on; once its utterance ends it is asked
// again, and answered again.
TEST_F(AnsweringTest, AQuestionAskedAgainWordForWordIsAnsweredAgainOnceItsUtteranceEnds)
{
    const QString first = QStringLiteral("Number 1 asks about gradient descent in detail");
    startAnswering();
    tagger->verbs.insert(QStringLiteral("asks"));
    ASSERT_NO_FATAL_FAILURE(askAnswerAndEnd(first, QStringLiteral("?")));
    ASSERT_EQ(vm->history().size(), 1u);

    partial(first + QStringLiteral("? ") + first);
    advance(3000ms);
    EXPECT_EQ(askedQuestions().size(), 1u);
    final(first + QStringLiteral("? ") + first + QStringLiteral("?"));
    for (int step = 0; step < 30 && llmProviders.size() < 2; ++step)
        advance(100ms);
    EXPECT_EQ(askedQuestions(), (std::vector<QString>{first, first + QStringLiteral("?")}));
}

// Other words after a question recorded before its final result are no
// rewrite of it, even where a new utterance replaces all of its text: they are
// a question of their own, and the recorded turn stays. Nor are its own words
// with another mark: that question has its answer, and its turn the final words.
TEST_F(AnsweringTest, OnlyChangedWordsOfARecordedQuestionAskItAgain)
{
    struct Case {
        const char* name;
        QString heard;
        QString final;
        std::vector<QString> recorded;
    };
    const Case cases[] = {
        {"another question", QStringLiteral("What is your name"), QStringLiteral("What do you study?"),
         {QStringLiteral("What is your name"), QStringLiteral("What do you study?")}},
        {"the same words with another mark", QStringLiteral("What is your name."), QStringLiteral("What is your name?"),
         {QStringLiteral("What is your name?")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppViewModel& model = startAnswering();
        partial(c.heard);
        for (int step = 0; step < 30 && llmProviders.empty(); ++step)
            advance(100ms);
        ASSERT_EQ(askedQuestions(), (std::vector<QString>{c.heard}));
        answer(stream(0), QStringLiteral("Ada."));
        advance(1500ms);
        ASSERT_EQ(model.history().size(), 1u);

        final(c.final);
        if (c.recorded.size() > 1) {
            ASSERT_EQ(askedQuestions().size(), 2u);
            answer(stream(1), QStringLiteral("Physics."));
        }
        advance(750ms);
        runLaterTurns();
        EXPECT_EQ(askedQuestions().size(), c.recorded.size());
        std::vector<std::string> recorded;
        std::vector<std::string> expected;
        for (const ConversationTurn& turn : model.history())
            recorded.push_back(turn.question.toStdString());
        for (const QString& question : c.recorded)
            expected.push_back(question.toStdString());
        EXPECT_EQ(recorded, expected);
        EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("Ada."));
    }
}

// A question spoken while the word tagger is still starting has no verbs
// yet; it is judged again once the tagger is ready, however long the pause.
TEST_F(AnsweringTest, AQuestionHeardBeforeTheTaggerIsWarmIsAnsweredOnceItIs)
{
    AppViewModel& model = startAnswering();
    tagger->warm = false;
    final(QStringLiteral("What is your name"));
    partial(QStringLiteral("What is your name"));
    advance(5s);
    EXPECT_TRUE(llmProviders.empty());
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("等待问题成型"));
    ASSERT_EQ(tagger->waiters.size(), 1u) << "one wait however often the question was judged";

    tagger->becomeWarm();
    ASSERT_EQ(llmProviders.size(), 1u);
    EXPECT_EQ(stream(0).request.currentQuestion, QStringLiteral("What is your name"));

    // A paused session asks nothing when the tagger gets ready.
    startAnswering();
    tagger->warm = false;
    final(QStringLiteral("What is your name"));
    vm->toggleSessionPause();
    tagger->becomeWarm();
    EXPECT_TRUE(llmProviders.empty());
}

TEST_F(AnsweringTest, StreamedAnswerIsAppliedThenRecordedAfterTheFinalisationDelay)
{
    AppViewModel& model = startAnswering();
    model.setTranslation(QStringLiteral("你叫什么名字？"));
    model.state().translationQueue.shownTranslation = {QStringLiteral("What is your name?"), QStringLiteral("你叫什么名字？")};
    final(QStringLiteral("What is your name?"));
    ASSERT_EQ(llmProviders.size(), 1u);
    FakeAnswerStream& s = stream(0);
    EXPECT_EQ(s.request.mode, AppMode::interview);
    EXPECT_EQ(s.request.answerLength, AnswerLength::balanced);
    EXPECT_TRUE(s.request.recentTurns.empty());
    EXPECT_TRUE(model.isAnswerStreaming());
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::answering);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("问题已成型，正在生成回答"));
    ASSERT_TRUE(model.currentConversationTurn());
    EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("What is your name?"));
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("你叫什么名字？"));

    s.send(LLMAnswerStreamEvent::started());
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("DeepSeek 已连接，等待首个 token"));
    advance(1234ms);
    s.send(LLMAnswerStreamEvent::delta(QStringLiteral(" My name ")));
    s.send(LLMAnswerStreamEvent::delta(QStringLiteral("is Ada. ")));
    EXPECT_EQ(model.shortAnswer(), QStringLiteral(" My name is Ada. "));
    EXPECT_EQ(model.currentConversationTurn()->shortAnswer, QStringLiteral("My name is Ada."));
    EXPECT_EQ(model.latencyText(), QStringLiteral("1234 ms"));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("正在流式生成回答"));

    s.send(LLMAnswerStreamEvent::completed(QStringLiteral("  My name is Ada Lovelace.  ")));
    s.finish();
    EXPECT_EQ(model.shortAnswer(), QStringLiteral("My name is Ada Lovelace."));
    EXPECT_FALSE(model.isAnswerStreaming());
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("回答已就绪"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("本地翻译与回答已更新"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::listening);
    EXPECT_EQ(pipeline().pendingAnswerFinalizationQuestionText, QStringLiteral("What is your name?"));

    advance(749ms);
    EXPECT_TRUE(model.history().empty());
    advance(1ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("What is your name?"));
    EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("My name is Ada Lovelace."));
    EXPECT_FALSE(model.currentConversationTurn());
    EXPECT_EQ(pipeline().consumedQuestionTranscriptText, QStringLiteral("What is your name?"));
    EXPECT_EQ(pipeline().consumedQuestionTranslationText, QStringLiteral("你叫什么名字？"));
    EXPECT_EQ(pipeline().lastGeneratedAssistanceText, QStringLiteral("What is your name?"));

    // Nothing unread: the same text starts nothing; the next question carries the turn before it.
    final(QStringLiteral("What is your name?"));
    EXPECT_EQ(llmProviders.size(), 1u);
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("等待问题成型"));
    final(QStringLiteral("What is your name? Where do you live?"));
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_EQ(stream(1).request.currentQuestion, QStringLiteral("Where do you live?"));
    ASSERT_EQ(stream(1).request.recentTurns.size(), 1u);
    EXPECT_EQ(stream(1).request.recentTurns[0].question, QStringLiteral("What is your name?"));
}

TEST_F(AnsweringTest, RecordedTurnCarriesTheQuestionAndAnswerTranslations)
{
    AppViewModel& model = startAnswering(AppMode::interview, true);
    final(QStringLiteral("What is your name?"));
    advanceDelivering(200ms);
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("«What is your name?»"));
    answer(stream(0), QStringLiteral("My name is Ada."));
    advanceDelivering(1000ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("What is your name?"));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("«What is your name?»"));
    EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("My name is Ada."));
    EXPECT_EQ(model.history()[0].answerTranslation, QStringLiteral("«My name is Ada.»"));
}

// The next question may be spoken while one is answered, before or after
// this one's translation came: its translation is never this turn's.
TEST_F(AnsweringTest, ATurnsTranslationHoldsOnlyItsOwnQuestion)
{
    for (const bool translatedBeforeTheNext : {true, false}) {
        SCOPED_TRACE(translatedBeforeTheNext ? "translated before the next question" : "the next question came first");
        AppViewModel& model = startAnswering(AppMode::interview, true);
        const size_t first = llmProviders.size();
        final(QStringLiteral("What is your name?"));
        ASSERT_EQ(llmProviders.size(), first + 1);
        if (translatedBeforeTheNext)
            advanceDelivering(200ms);
        final(QStringLiteral("What is your name? Where do you live?"));
        advanceDelivering(200ms);
        ASSERT_TRUE(model.currentConversationTurn());
        EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("What is your name?"));
        EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("«What is your name?»"));

        answer(stream(first), QStringLiteral("My name is Ada."));
        advanceDelivering(1000ms);
        ASSERT_EQ(llmProviders.size(), first + 2);
        answer(stream(first + 1), QStringLiteral("In London."));
        advanceDelivering(1000ms);
        ASSERT_EQ(model.history().size(), 2u);
        EXPECT_EQ(model.history()[0].translation, QStringLiteral("«What is your name?»"));
        EXPECT_EQ(model.history()[1].question, QStringLiteral("Where do you live?"));
        EXPECT_EQ(model.history()[1].translation, QStringLiteral("«Where do you live?»"));
    }
}

// The next answer may begin streaming at once when one ends: the finished
// answer is translated all the same, into its own turn.
TEST_F(AnsweringTest, AnAnswerIsTranslatedWhenTheNextBeginsAtOnce)
{
    AppViewModel& model = startAnswering(AppMode::interview, true);
    final(QStringLiteral("What is your name?"));
    final(QStringLiteral("What is your name? Where do you live?"));
    advanceDelivering(200ms);
    answer(stream(0), QStringLiteral("My name is Ada."));
    runLaterTurns();
    ASSERT_EQ(llmProviders.size(), 2u);
    stream(1).send(LLMAnswerStreamEvent::started());
    stream(1).send(LLMAnswerStreamEvent::delta(QStringLiteral("In London, ")));
    advanceDelivering(1000ms);
    stream(1).send(LLMAnswerStreamEvent::completed(QStringLiteral("In London, near the river.")));
    stream(1).finish();
    advanceDelivering(1000ms);

    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[0].answerTranslation, QStringLiteral("«My name is Ada.»"));
    EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("«In London, near the river.»"));
}

TEST_F(AnsweringTest, RunningAnswerContinuesForAGrowingQuestionAndRestartsForADifferentOne)
{
    AppViewModel& model = startAnswering();
    model.triggerLowLatencyAnswer({QStringLiteral("What is your favourite"), Source::committed, {}, {}, {}, {}},
                                  Trigger::pause);
    ASSERT_EQ(llmProviders.size(), 1u);

    model.triggerLowLatencyAnswer(
        {QStringLiteral("What is your favourite programming language"), Source::committed, {}, {}, {}, {}}, Trigger::pause);
    EXPECT_EQ(llmProviders.size(), 1u) << "continued, not restarted";
    EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("What is your favourite programming language"));
    EXPECT_EQ(pipeline().activeAnswerQuestionText, QStringLiteral("What is your favourite"));

    model.triggerLowLatencyAnswer({QStringLiteral("What are your hobbies"), Source::committed, {}, {}, {}, {}},
                                  Trigger::pause);
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_TRUE(stream(0).cancel->isCancelled());
    EXPECT_EQ(pipeline().activeAnswerQuestionText, QStringLiteral("What are your hobbies"));

    // A much shorter question that ends a sentence replaces a running one.
    model.triggerLowLatencyAnswer({QStringLiteral("What are your hobbies? Tell me all of them"), Source::committed,
                                   {}, {}, {}, {}}, Trigger::pause);
    EXPECT_EQ(llmProviders.size(), 2u);
    model.triggerLowLatencyAnswer({QStringLiteral("Tell me about the weather now"), Source::committed, {}, {}, {}, {}},
                                  Trigger::pause);
    EXPECT_EQ(llmProviders.size(), 3u);
}

TEST_F(AnsweringTest, EventsAndFailuresOfACancelledStreamNeverReachTheCurrentAnswer)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    FakeAnswerStream& first = stream(0);
    first.send(LLMAnswerStreamEvent::delta(QStringLiteral("Short")));

    // The same question again, restarted for a new length: a second stream for one question text.
    model.selectAnswerLength(AnswerLength::detailed);
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_TRUE(first.cancel->isCancelled());
    FakeAnswerStream& second = stream(1);
    EXPECT_EQ(second.request.answerLength, AnswerLength::detailed);
    EXPECT_EQ(model.shortAnswer(), QString());

    first.send(LLMAnswerStreamEvent::delta(QStringLiteral(" stale words")));
    first.send(LLMAnswerStreamEvent::completed(QStringLiteral("Short stale words")));
    first.fail(TransportError(TransportError::Kind::cancelled, QStringLiteral("Operation canceled")));
    runLaterTurns();
    EXPECT_EQ(model.shortAnswer(), QString());
    EXPECT_TRUE(model.isAnswerStreaming());
    EXPECT_FALSE(model.errorText());
    EXPECT_EQ(pipeline().pendingAnswerFinalizationQuestionText, QString());
    EXPECT_TRUE(faults.filed.empty());

    second.send(LLMAnswerStreamEvent::delta(QStringLiteral("A detailed answer")));
    EXPECT_EQ(model.shortAnswer(), QStringLiteral("A detailed answer"));

    // A cancelled stream that ends with some other error is no failure either.
    model.selectAnswerLength(AnswerLength::concise);
    second.fail(LLMProviderError::invalidResponse());
    runLaterTurns();
    EXPECT_FALSE(model.errorText());
    EXPECT_TRUE(faults.filed.empty());
}

TEST_F(AnsweringTest, AFailedStreamKeepsItsPartialAnswerAndFilesAFault)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    stream(0).send(LLMAnswerStreamEvent::delta(QStringLiteral("My name is ")));
    stream(0).fail(LLMProviderError::requestFailed(QStringLiteral("HTTP 502")));
    runLaterTurns();
    EXPECT_EQ(model.shortAnswer(), QStringLiteral("My name is"));
    EXPECT_EQ(model.currentConversationTurn()->shortAnswer, QStringLiteral("My name is"));
    EXPECT_EQ(model.answerStatusText(), QStringLiteral("回答生成失败"));
    EXPECT_EQ(model.errorText(), QStringLiteral("服务端请求失败：HTTP 502"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::error);
    EXPECT_FALSE(model.isAnswerStreaming());
    EXPECT_FALSE(pipeline().activeAnswerBoundary);
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].category, QStringLiteral("answer-stream"));
    EXPECT_EQ(faults.filed[0].title, QStringLiteral("回答生成失败"));
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("question_length")), QStringLiteral("18"));
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("mode")), QStringLiteral("interview"));
    // Nothing is finalised; the turn stays current.
    advance(2s);
    EXPECT_TRUE(model.history().empty());
    EXPECT_TRUE(model.currentConversationTurn());
}

// The answer status moves on with the next words heard; the failure stays by
// the cut answer until the next answer starts.
TEST_F(AnsweringTest, AFailedAnswerSaysSoUntilTheNextAnswerStarts)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    ASSERT_EQ(llmProviders.size(), 1u);
    stream(0).send(LLMAnswerStreamEvent::delta(QStringLiteral("My name is ")));
    EXPECT_FALSE(model.answerFailureText());
    stream(0).fail(LLMProviderError::requestFailed(QStringLiteral("HTTP 502")));
    runLaterTurns();
    const QString failure = QStringLiteral("回答生成失败：服务端请求失败：HTTP 502");
    EXPECT_EQ(model.answerFailureText(), failure);

    // The answer status moves on (here by a pause and a resume); the
    // failure stays with the cut answer.
    model.toggleSessionPause();
    model.toggleSessionPause();
    runLaterTurns();
    EXPECT_NE(model.answerStatusText(), QStringLiteral("回答生成失败"));
    EXPECT_EQ(model.answerFailureText(), failure);
    EXPECT_EQ(model.shortAnswer(), QStringLiteral("My name is"));

    // The next question's answer starts: the failure goes.
    final(QStringLiteral("What is your name? Why did you choose this method?"));
    advance(2s);
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_FALSE(model.answerFailureText());

    // Nor does a failure outlive its session.
    stream(1).fail(LLMProviderError::requestFailed(QStringLiteral("HTTP 502")));
    runLaterTurns();
    ASSERT_EQ(model.answerFailureText(), failure);
    model.stopSession();
    runLaterTurns();
    EXPECT_FALSE(model.answerFailureText());
}

// A fast stream supersedes its translation debounce on every piece: the
// superseded timers go at once (each held a copy of the answer), and the one
// that fires translates the whole answer.
TEST_F(AnsweringTest, ManyAnswerPiecesLeaveOneTranslationDebounce)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    FakeAnswerStream& s = stream(0);
    s.send(LLMAnswerStreamEvent::delta(QStringLiteral("My name is")));
    const size_t pending = scheduler->pendingCount();
    QString answer = QStringLiteral("My name is");
    for (int i = 0; i < 2000; ++i) {
        s.send(LLMAnswerStreamEvent::delta(QStringLiteral(" Ada")));
        answer += QStringLiteral(" Ada");
    }
    EXPECT_EQ(scheduler->pendingCount(), pending);
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());
    advance(120ms);
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, answer);
}

TEST_F(AnsweringTest, PauseDuringAStreamForgetsTheQuestionSoResumingAnswersItAgain)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    const QUuid turn = model.currentConversationTurn()->id;
    stream(0).send(LLMAnswerStreamEvent::delta(QStringLiteral("My")));

    model.toggleSessionPause();
    EXPECT_TRUE(stream(0).cancel->isCancelled());
    EXPECT_FALSE(model.isAnswerStreaming());
    EXPECT_EQ(pipeline().activeAnswerQuestionText, QString());
    EXPECT_EQ(pipeline().lastStartedAnswerQuestionText, QString());
    stream(0).fail(TransportError(TransportError::Kind::cancelled, QStringLiteral("Operation canceled")));
    runLaterTurns();
    EXPECT_FALSE(model.errorText());

    model.toggleSessionPause();
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_EQ(stream(1).request.currentQuestion, QStringLiteral("What is your name?"));
    EXPECT_EQ(model.currentConversationTurn()->id, turn);
    answer(stream(1), QStringLiteral("Ada."));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 1u);

    // The next question is answered on its own.
    final(QStringLiteral("What is your name? Where do you live?"));
    ASSERT_EQ(llmProviders.size(), 3u);
    EXPECT_EQ(stream(2).request.currentQuestion, QStringLiteral("Where do you live?"));
}

TEST_F(AnsweringTest, FinalisationRecordsAnEndedQuestionAndIsSkippedForARevisedOne)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("Tell me about your project"));
    answer(stream(0), QStringLiteral("It is a compiler."));
    // A new utterance within the delay: the answered question has ended, and
    // what follows ("and the") is no question yet.
    advance(300ms);
    final(QStringLiteral("Tell me about your project and the"));
    EXPECT_EQ(llmProviders.size(), 1u);
    advance(450ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("It is a compiler."));
    EXPECT_EQ(pipeline().consumedQuestionTranscriptText, QStringLiteral("Tell me about your project"));

    // A question judged incomplete is never recorded by finalisation.
    model.schedulePendingAnswerFinalization(QStringLiteral("Why did you choose"), std::nullopt);
    advance(750ms);
    EXPECT_EQ(model.history().size(), 1u);

    // The recogniser revises a question still being spoken after its answer
    // completed: the grown question is the same one, so its first answer is
    // not recorded, and the grown one is answered afresh.
    AppViewModel& revised = startAnswering();
    ranged(QStringLiteral("What is your"), false, 0.0, 1.0);
    revised.triggerLowLatencyAnswer(*revised.currentAnswerQuestionCandidate(), Trigger::punctuation);
    ASSERT_EQ(llmProviders.size(), 1u);
    answer(stream(0), QStringLiteral("Ada."));
    advance(300ms);
    ranged(QStringLiteral("What is your favourite programming language"), false, 0.0, 3.0);
    advance(450ms);
    EXPECT_TRUE(revised.history().empty());
    EXPECT_EQ(pipeline().consumedQuestionTranscriptText, QString());
    ranged(QStringLiteral("What is your favourite programming language?"), true, 0.0, 3.0);
    ASSERT_EQ(llmProviders.size(), 2u);
    EXPECT_EQ(stream(1).request.currentQuestion, QStringLiteral("What is your favourite programming language?"));

    EXPECT_TRUE(QuestionReadiness::shareSameProgression(QString(82, QLatin1Char('a')) + QString(18, QLatin1Char('b')),
                                                        QString(82, QLatin1Char('a')) + QString(18, QLatin1Char('c'))));
    EXPECT_FALSE(QuestionReadiness::shareSameProgression(QString(81, QLatin1Char('a')) + QString(19, QLatin1Char('b')),
                                                         QString(81, QLatin1Char('a')) + QString(19, QLatin1Char('c'))));
}

// A recogniser that never punctuates: each final result ends the question
// before it, so the next one is asked on its own and both turns are kept.
TEST_F(AnsweringTest, ASecondQuestionWithinTheFinalisationDelayIsAskedOnItsOwn)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("what is your greatest strength"));
    answer(stream(0), QStringLiteral("Patience."));
    advance(300ms);
    final(QStringLiteral("what is your greatest strength who did you work with"));
    ASSERT_EQ(askedQuestions(), (std::vector<QString>{QStringLiteral("what is your greatest strength"),
                                                      QStringLiteral("who did you work with")}));
    answer(stream(1), QStringLiteral("My lab."));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("what is your greatest strength"));
    EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("Patience."));
    EXPECT_EQ(model.history()[1].question, QStringLiteral("who did you work with"));
    EXPECT_EQ(model.history()[1].shortAnswer, QStringLiteral("My lab."));
}

TEST_F(AnsweringTest, TwoQuestionsInOneResultAreAskedOneAfterTheOther)
{
    AppViewModel& model = startAnswering();
    // The sentence stage turned the pause between them into a mark.
    final(QStringLiteral("What is your greatest strength? Who did you work with?"));
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("What is your greatest strength?")});
    answer(stream(0), QStringLiteral("Patience."));
    runLaterTurns();
    ASSERT_EQ(askedQuestions(), (std::vector<QString>{QStringLiteral("What is your greatest strength?"),
                                                      QStringLiteral("Who did you work with?")}));
    ASSERT_EQ(model.history().size(), 1u);
    answer(stream(1), QStringLiteral("My lab."));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[1].question, QStringLiteral("Who did you work with?"));

    // A first sentence that is no question of its own is read with the rest.
    startAnswering();
    final(QStringLiteral("Really? What did you build there?"));
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("Really? What did you build there?")});
}

TEST_F(AnsweringTest, ASecondQuestionDuringTheStreamIsAskedAfterItOnItsOwn)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("what is your greatest strength"));
    stream(0).send(LLMAnswerStreamEvent::started());
    stream(0).send(LLMAnswerStreamEvent::delta(QStringLiteral("Pat")));
    final(QStringLiteral("what is your greatest strength who did you work with"));
    EXPECT_EQ(llmProviders.size(), 1u) << "the running answer is not cut off";
    EXPECT_FALSE(stream(0).cancel->isCancelled());

    stream(0).send(LLMAnswerStreamEvent::completed(QStringLiteral("Patience.")));
    stream(0).finish();
    runLaterTurns();
    ASSERT_EQ(askedQuestions(), (std::vector<QString>{QStringLiteral("what is your greatest strength"),
                                                      QStringLiteral("who did you work with")}));
    ASSERT_EQ(model.history().size(), 1u) << "the first turn is recorded as the second starts";
    EXPECT_EQ(model.history()[0].shortAnswer, QStringLiteral("Patience."));
    answer(stream(1), QStringLiteral("My lab."));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_EQ(model.history()[1].question, QStringLiteral("who did you work with"));
}

TEST_F(AnsweringTest, AFinalQuestionEndingOnAPrepositionIsAnswered)
{
    startAnswering();
    // Still being spoken it may go on: the ending word keeps it waiting.
    partial(QStringLiteral("who did you work with"));
    advance(3s);
    EXPECT_TRUE(llmProviders.empty());
    final(QStringLiteral("who did you work with"));
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("who did you work with")});
}

TEST_F(AnsweringTest, AFinalOnlyQuestionCutOffByAPauseIsAskedAgainOnceAfterResuming)
{
    AppViewModel& model = startAnswering();
    // One word without a pause trigger: only the final result makes it ready.
    const QString first = QStringLiteral("你为什么选择这个专业？");
    final(first);
    stream(0).send(LLMAnswerStreamEvent::delta(QStringLiteral("因为")));
    model.toggleSessionPause();
    advance(5s);
    model.toggleSessionPause();
    ASSERT_EQ(askedQuestions(), (std::vector<QString>{first, first}));
    answer(stream(1), QStringLiteral("兴趣。"));
    model.toggleSessionPause();
    model.toggleSessionPause();
    advance(750ms);
    EXPECT_EQ(llmProviders.size(), 2u) << "asked again once";
    ASSERT_EQ(model.history().size(), 1u);

    // The next question is not read together with it.
    final(first + QStringLiteral("你最大的优点是什么？"));
    EXPECT_EQ(askedQuestions().back(), QStringLiteral("你最大的优点是什么？"));
}

TEST_F(AnsweringTest, LengthChangeAfterRecordingAnswersAgainAsANewTurnWithoutLosingTheBoundary)
{
    AppViewModel& model = startAnswering();
    final(QStringLiteral("What is your name?"));
    answer(stream(0), QStringLiteral("Ada."));
    // Restarted within the finalisation delay: the boundary of the answer it replaces goes on.
    advance(100ms);
    model.selectAnswerLength(AnswerLength::detailed);
    ASSERT_EQ(llmProviders.size(), 2u);
    answer(stream(1), QStringLiteral("My name is Ada."));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(pipeline().consumedQuestionTranscriptText, QStringLiteral("What is your name?"));

    model.selectAnswerLength(AnswerLength::concise);
    ASSERT_EQ(llmProviders.size(), 3u);
    answer(stream(2), QStringLiteral("Ada"));
    advance(750ms);
    ASSERT_EQ(model.history().size(), 2u);
    EXPECT_NE(model.history()[0].id, model.history()[1].id);

    // Paused or in lecture mode the choice is only stored.
    model.setIsSessionPaused(true);
    model.selectAnswerLength(AnswerLength::balanced);
    EXPECT_EQ(llmProviders.size(), 3u);
    EXPECT_EQ(model.preferences().answerLength, AnswerLength::balanced);
}

// A long ranged session: questions a few minutes apart with unfinished talk in
// between. The window of final segments slides far past each answered
// question, which must never be read, nor asked, again.
TEST_F(AnsweringTest, ThirtyMinuteRangedSessionNeverResurfacesAnAnsweredQuestion)
{
    AppViewModel& model = startAnswering();
    constexpr int secondsPerSegment = 3;
    constexpr int segmentsPerQuestion = 50;
    int questions = 0;
    for (int i = 0; i < 30 * 60 / secondsPerSegment; ++i) {
        const bool isQuestion = i % segmentsPerQuestion == segmentsPerQuestion - 1;
        // The talk between questions never reads as a complete question
        // (an open lead without a verb), also as a final result.
        const QString text = isQuestion
            ? QStringLiteral("Question %1 asks how topic %1 works?").arg(++questions)
            : QStringLiteral("what about part %1 of the").arg(i);
        ranged(text, false, i * secondsPerSegment, 2.0);
        ranged(text, true, i * secondsPerSegment, 2.0);
        if (isQuestion) {
            ASSERT_EQ(llmProviders.size(), size_t(questions)) << "question " << questions;
            answer(stream(size_t(questions - 1)), QStringLiteral("Answer %1.").arg(questions));
        }
        advance(std::chrono::seconds(secondsPerSegment));
        ASSERT_LE(pipeline().analyzerFinalSegments.size(), 400u);
        ASSERT_TRUE(pipeline().committedModelTranscriptText.startsWith(pipeline().consumedQuestionTranscriptText))
            << "segment " << i;
    }
    EXPECT_EQ(questions, 12);
    const std::vector<QString> asked = askedQuestions();
    ASSERT_EQ(asked.size(), size_t(questions));
    for (int n = 1; n <= questions; ++n) {
        EXPECT_TRUE(asked[size_t(n - 1)].endsWith(QStringLiteral("topic %1 works?").arg(n))) << asked[size_t(n - 1)].toStdString();
        EXPECT_EQ(asked[size_t(n - 1)].count(QStringLiteral("topic")), 1) << asked[size_t(n - 1)].toStdString();
    }
    EXPECT_EQ(model.history().size(), size_t(questions));
    const double windowStart = pipeline().analyzerFinalSegments.front().start;
    EXPECT_LE(pipeline().analyzerFinalSegments.back().start - windowStart, 180.0);
}

// Scripted sessions: at each time a recogniser result or a user action, then
// what the answer service was asked, what was recorded and consumed, and the status.
TEST_F(AnsweringTest, ScenarioTables)
{
    enum class Kind { partial, final, answer, pause, resume };
    struct Step {
        int atMs;
        Kind kind;
        const char* text;
        size_t requests;
        size_t recorded;
        const char* consumed;
        const char* status;
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"question by pause, answered and recorded",
         {{0, Kind::final, "Tell me about yourself", 1, 0, "", "generating"},
          {200, Kind::answer, "I am Ada.", 1, 0, "", "回答已就绪"},
          {950, Kind::partial, "Tell me about yourself and the", 1, 1, "Tell me about yourself", "回答已就绪"},
          {1000, Kind::final, "Tell me about yourself and the way you work", 2, 1, "Tell me about yourself", "generating"}}},
        {"incomplete question waits, then completes",
         {{0, Kind::partial, "What is the", 0, 0, "", "等待问题成型"},
          {3000, Kind::partial, "What is the capital of France?", 1, 0, "", "generating"},
          {3100, Kind::answer, "Paris.", 1, 0, "", "回答已就绪"},
          {3850, Kind::partial, "What is the capital of France?", 1, 1, "What is the capital of France?", "等待问题成型"}}},
        {"pause during the answer, resume asks again",
         {{0, Kind::final, "Why did you choose this school?", 1, 0, "", "generating"},
          {100, Kind::pause, "", 1, 0, "", "已暂停回答生成"},
          // The recogniser's late word on what was said before the pause.
          {900, Kind::partial, "Why did you choose this school?", 1, 0, "", "已暂停回答生成"},
          {1000, Kind::resume, "", 2, 0, "", "generating"},
          {1100, Kind::answer, "Its teachers.", 2, 0, "", "回答已就绪"},
          {1850, Kind::partial, "Why did you choose this school?", 2, 1, "Why did you choose this school?", "等待问题成型"}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        startAnswering();
        const QString generating = QStringLiteral("正在生成") + vm->currentSourceLanguage().displayName() + QStringLiteral("回答");
        int now = 0;
        for (const Step& step : scenario.steps) {
            advance(std::chrono::milliseconds(step.atMs - now));
            now = step.atMs;
            const QString text = QString::fromUtf8(step.text);
            switch (step.kind) {
            case Kind::partial: vm->handleTranscriptUpdate(SpeechTranscriptUpdate{text, false, SpeechTranscriptDeliveryStyle::cumulative, {}, {}}); break;
            case Kind::final: vm->handleTranscriptUpdate(SpeechTranscriptUpdate{text, true, SpeechTranscriptDeliveryStyle::cumulative, {}, {}}); break;
            case Kind::answer: answer(stream(llmProviders.size() - 1), text); break;
            case Kind::pause:
            case Kind::resume: vm->toggleSessionPause(); break;
            }
            SCOPED_TRACE(testing::Message() << "at " << step.atMs << " ms");
            EXPECT_EQ(llmProviders.size(), step.requests);
            EXPECT_EQ(vm->history().size(), step.recorded);
            EXPECT_EQ(pipeline().consumedQuestionTranscriptText, QString::fromUtf8(step.consumed));
            const QString status = QString::fromUtf8(step.status);
            EXPECT_EQ(vm->answerStatusText(), status == QStringLiteral("generating") ? generating : status);
        }
    }
}

// pocketsphinx never punctuates: our sentence stage guesses marks from pauses
// in its partial results, and cuts finals while its utterance goes on. Such a
// mark may stand inside a statement the speaker is still saying; only the
// engine's own utterance end, or a pause that lasts, ends the question.
TEST_F(AnsweringTest, AGuessedSentenceEndIsNoEndOfTheQuestionUntilTheSpeakerStops)
{
    auto heard = [this](const char* text, bool isFinal, double start, bool guessed) {
        SpeechTranscriptUpdate update{QString::fromUtf8(text), isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile,
                                      start, 1.0, guessed};
        vm->handleTranscriptUpdate(update);
        QCoreApplication::processEvents();
    };
    const QString whole = QStringLiteral("I led a small team that built the payment system. Mostly in Java.");

    // A pause inside the statement read as an end, then three more words.
    startAnswering();
    heard("I led a small team that built the payment system. Mostly in", false, 0.0, true);
    advance(300ms);
    heard("I led a small team that built the payment system. Mostly in Java", false, 0.0, true);
    advance(300ms);
    EXPECT_TRUE(llmProviders.empty()) << "answered while the speaker went on";
    heard("I led a small team that built the payment system. Mostly in Java.", true, 0.0, false);
    EXPECT_EQ(askedQuestions(), std::vector<QString>{whole});

    // The stage cut the first sentence final mid-utterance: it waits for the
    // rest of the utterance, however long the live words take.
    startAnswering();
    heard("I led a small team that built the payment system.", true, 0.0, true);
    heard("Mostly", false, 3.0, true);
    for (const char* live : {"Mostly in", "Mostly in Java"}) {
        advance(400ms);
        heard(live, false, 3.0, true);
    }
    EXPECT_TRUE(llmProviders.empty()) << "answered while the speaker went on";
    heard("Mostly in Java.", true, 3.0, false);
    EXPECT_EQ(askedQuestions(), std::vector<QString>{whole});

    // A guessed end the speaker then stays silent after: ready after the pause.
    startAnswering();
    heard("Tell me about the payment system.", true, 0.0, true);
    advance(570ms);
    EXPECT_TRUE(llmProviders.empty());
    advance(100ms);
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("Tell me about the payment system.")});

    // A recogniser that punctuates itself is taken at its word.
    startAnswering();
    heard("Tell me about the payment system. And", false, 0.0, false);
    EXPECT_EQ(askedQuestions(), std::vector<QString>{QStringLiteral("Tell me about the payment system.")});
}
