/*
 * Drives the view model's translation queues with a scheduler moved by hand and with results
 * reported by the tests themselves. A text passes a debounce or is requested directly, becomes the
 * pending request or waits behind it, and completing or failing the pending one by its id promotes
 * the next. The context of a request decides where its result goes: a standard result, a lecture
 * preview or a committed lecture turn. Answer translations run through a second queue of the same
 * shape. The tests cover duplicates, replacement, order, pauses, late reports and the turn each
 * result ends up in.
 */
#include "ViewModelTest.h"

#include <gtest/gtest.h>

namespace {

using Kind = LocalTranslationRequestContext::Kind;

class TranslationQueueTest : public ViewModelTest {
protected:
    AppViewModel& startIn(AppMode mode)
    {
        AppViewModel& model = start();
        model.updatePreferences([mode](AppPreferences& p) { p.mode = mode; });
        return model;
    }
    // A session listening in `mode`, so that pauses go through the session.
    AppViewModel& startListening(AppMode mode)
    {
        // The mode is set first and the session flags last, so the session is marked as running
        // only once its mode and audio source are settled.
        AppViewModel& model = startIn(mode);
        // System audio: a microphone session's watchdog would still sleep when the test ends.
        model.updatePreferences([](AppPreferences& p) { p.lectureAudioInputSource = AudioInputSource::systemAudio; });
        model.setIsSessionRunning(true);
        model.setIsSessionPaused(false);
        return model;
    }
    std::optional<LocalTranslationRequest> pending() const { return vm->pendingLocalTranslationRequest(); }
    std::vector<QString> waitingTexts() const
    {
        std::vector<QString> texts;
        for (const auto& request : vm->state().translationQueue.queuedTranslationRequests)
            texts.push_back(request.text);
        return texts;
    }
    // Completes the pending request with its text in brackets.
    void completePending(const QString& translated = {})
    {
        // A failed assertion here leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(pending());
        // Kept as a copy, since completing the request puts the next waiting one, or none, in its
        // place.
        const auto request = *pending();
        vm->completeLocalTranslation(request.id, translated.isEmpty() ? QStringLiteral("«") + request.text + QStringLiteral("»")
                                                                      : translated);
    }
    LocalTranslationRequestContext turnContext() const
    {
        // Each call makes a new turn id, so two results of this helper never compare equal. A test
        // that asks twice for the same turn has to store the context and reuse it.
        return LocalTranslationRequestContext::lectureCommittedTurn(QUuid::createUuid());
    }
};

} // namespace

// The first text is queued at 0 ms and replaced at 10 ms, which starts the wait again. Nothing is
// pending at 39 ms, although the first text alone would have been submitted at 30, and the second
// one goes out, trimmed, at 40.
TEST_F(TranslationQueueTest, TheDebounceSubmitsOnlyTheLastTextThirtyMillisecondsLater)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.queueTranslation(QStringLiteral("first sentence"));
    scheduler->advance(10ms);
    model.queueTranslation(QStringLiteral("  first sentence grows  "));
    scheduler->advance(29ms);
    EXPECT_FALSE(pending());
    scheduler->advance(1ms);
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->text, QStringLiteral("first sentence grows"));
    EXPECT_EQ(pending()->context.kind(), Kind::standard);
    EXPECT_TRUE(waitingTexts().empty());
}

TEST_F(TranslationQueueTest, TooShortTextsAreNotTranslated)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.queueTranslation(QStringLiteral("a longer text"));
    scheduler->advance(10ms);
    model.queueTranslation(QStringLiteral(" 12345 ")); // 5 characters: the waiting debounce stays
    // The clock stands at 40 ms here, past the 30 ms the longer text needed. Had the short text
    // cancelled or replaced it, nothing would be pending.
    scheduler->advance(30ms);
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->text, QStringLiteral("a longer text"));

    // Lecture mode: a too-short text also blanks the preview.
    AppViewModel& lecture = startIn(AppMode::lecture);
    lecture.setTranslation(QStringLiteral("旧的预览"));
    lecture.state().translationQueue.lectureLiveTranslationSourceText = QStringLiteral("old preview");
    // Five characters are too few and six are enough, counted as characters and not as words. The
    // preview and its source text are blanked at once, without waiting for the debounce, so an old
    // translation does not stay beside a new text.
    lecture.queueTranslation(QStringLiteral("你好你好你"));
    EXPECT_EQ(lecture.translation(), QString());
    EXPECT_EQ(lecture.state().translationQueue.lectureLiveTranslationSourceText, QString());
    lecture.queueTranslation(QStringLiteral("你好你好你好"));
    scheduler->advance(30ms);
    ASSERT_TRUE(pending());
    // A preview's context carries the text it was made from, which lets its result be checked
    // against the live text later.
    EXPECT_EQ(pending()->context, LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("你好你好你好")));
}

TEST_F(TranslationQueueTest, DuplicatesOfThePendingTheLastAndTheWaitingRequestAreIgnored)
{
    AppViewModel& model = startIn(AppMode::drama);
    const auto standard = LocalTranslationRequestContext::standard();
    model.requestLocalTranslation(QStringLiteral("question A"), standard);
    const QUuid first = pending()->id;
    // The same text and context as the pending request: neither a new id nor a waiting entry comes
    // of it.
    model.requestLocalTranslation(QStringLiteral("question A"), standard);
    EXPECT_EQ(pending()->id, first);
    EXPECT_TRUE(waitingTexts().empty());

    // The same text for another purpose waits; twice is once.
    const auto turn = turnContext();
    // The context is part of a request's identity, so this one is no duplicate of the pending
    // standard request, only of its own repetition on the next line.
    model.requestLocalTranslation(QStringLiteral("question A"), turn);
    model.requestLocalTranslation(QStringLiteral("question A"), turn);
    EXPECT_EQ(waitingTexts(), std::vector<QString>{QStringLiteral("question A")});

    completePending(); // promotes the committed-turn request
    // The first completion answered the standard request and promoted the turn's; this one answers
    // the turn's. The queue is then empty, and only the memory of the last request can refuse the
    // repetition that follows.
    completePending();
    EXPECT_FALSE(pending());
    // Taking the log's size first limits the search to lines written after this point.
    const qint64 logSize = runtimeLogSize();
    model.requestLocalTranslation(QStringLiteral("question A"), turn); // the last request made pending
    EXPECT_FALSE(pending());
    EXPECT_TRUE(runtimeLogLinesSince(logSize, QStringLiteral("translation-queue"))
                    .contains(QStringLiteral("ignore same as last requested text=question A")));

    // A failure forgets the last request: the text is translated again.
    model.requestLocalTranslation(QStringLiteral("question B"), standard);
    // Unlike a completion, which leaves the text remembered, a failure must allow another attempt;
    // otherwise a text that failed once would stay untranslated for as long as it was repeated.
    model.failLocalTranslation(pending()->id, QStringLiteral("question B"), QStringLiteral("缺少语言包"));
    model.requestLocalTranslation(QStringLiteral("question B"), standard);
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->text, QStringLiteral("question B"));
}

TEST_F(TranslationQueueTest, WaitingPreviewsAndStandardRequestsAreReplacedTurnsAccumulate)
{
    AppViewModel& model = startIn(AppMode::lecture);
    // Something has to be pending first, so that the requests after it have to wait.
    model.requestLocalTranslation(QStringLiteral("pending one"), turnContext());
    auto preview = [](const char* text) {
        return LocalTranslationRequestContext::lectureLivePreview(QString::fromUtf8(text));
    };
    model.requestLocalTranslation(QStringLiteral("P1"), preview("P1"));
    model.requestLocalTranslation(QStringLiteral("T1"), turnContext());
    model.requestLocalTranslation(QStringLiteral("P2"), preview("P2"));
    model.requestLocalTranslation(QStringLiteral("T2"), turnContext());
    model.requestLocalTranslation(QStringLiteral("S1"), LocalTranslationRequestContext::standard());
    model.requestLocalTranslation(QStringLiteral("S2"), LocalTranslationRequestContext::standard());
    // P2 takes P1 out and joins at the end, behind T1, instead of inheriting its place. S2
    // replaces S1 in the same way, while both turns stay, because each belongs to a different
    // committed sentence.
    EXPECT_EQ(waitingTexts(), (std::vector<QString>{QStringLiteral("T1"), QStringLiteral("P2"), QStringLiteral("T2"),
                                                    QStringLiteral("S2")}));
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("本地翻译排队中"));
}

TEST_F(TranslationQueueTest, PromotionDropsStalePreviewsAndSkipsTheAnsweredRequest)
{
    AppViewModel& model = startIn(AppMode::lecture);
    // The transcript equals the source of the preview requested last, so that preview is still
    // current when its turn comes.
    model.setTranscript(QStringLiteral("the live lecture text"));
    const auto turn = turnContext();
    model.requestLocalTranslation(QStringLiteral("committed sentence"), turn);
    model.requestLocalTranslation(QStringLiteral("stale text"), LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("stale text")));
    model.requestLocalTranslation(QStringLiteral("committed sentence"), turnContext()); // another turn, same text
    // Same request as the pending one cannot wait; a copy queued under another id can:
    model.state().translationQueue.queuedTranslationRequests.insert(
        model.state().translationQueue.queuedTranslationRequests.begin(),
        LocalTranslationRequest::make(QStringLiteral("committed sentence"), turn));
    model.requestLocalTranslation(QStringLiteral("the live lecture text"),
                                  LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("the live lecture text")));

    completePending(QStringLiteral("已提交的句子"));
    // Skipped the copy of the answered request, dropped the stale preview, promoted the next turn.
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->context.kind(), Kind::lectureCommittedTurn);
    // The text is the same as the one just answered and only the turn differs. It still has to be
    // translated, or the second turn would be left without a translation.
    EXPECT_NE(pending()->context, turn);
    completePending();
    ASSERT_TRUE(pending());
    // The preview was behind the turn in the queue and is handed out only now, after the turn is
    // done.
    EXPECT_EQ(pending()->text, QStringLiteral("the live lecture text"));
    EXPECT_TRUE(waitingTexts().empty());
}

// A preview that waited behind a turn's translation when the recogniser fell
// behind (or the end began finishing what was heard) is not handed out, nor
// is a new one asked; the turns behind it are, in their order. Caught up, the
// live text on screen is translated; finished, it is committed and
// translated as a turn.
TEST_F(TranslationQueueTest, WhileTheDecoderComesFirstPreviewsWaitButNotTheTurnsBehindThem)
{
    struct Row {
        const char* name;
        SessionActivity activity;
        std::function<void(AppViewModel&)> begin;
        std::function<void(AppViewModel&)> end;
        Kind liveTextTranslatedAs;
    };
    // Each row gives one way into a state where decoding comes first, the way out of it, and the
    // kind under which the live text is translated afterwards.
    const std::vector<Row> rows{
        {"behind", SessionActivity::behind, [](AppViewModel& m) { m.recognitionBacklogChanged(true); },
         [](AppViewModel& m) { m.recognitionBacklogChanged(false); }, Kind::lectureLivePreview},
        {"finishing what was heard", SessionActivity::finishing,
         [this](AppViewModel& m) {
             // With heard speech still undecoded, the stop request leads to the finishing state
             // asserted below; completeFinish() ends it later. Both values have to be set before
             // the stop is requested.
             speech->finishesHeard = true;
             speech->undecodedSeconds = 5;
             m.requestStopSession();
         },
         [this](AppViewModel&) { speech->completeFinish(); }, Kind::lectureCommittedTurn},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppViewModel& model = startListening(AppMode::lecture);
        const QString live = QStringLiteral("the live lecture text");
        model.setTranscript(live);
        // These three requests set up the order that matters: one turn pending, then a preview,
        // then a second turn behind it. Completing the first must pass over the preview and reach
        // the second.
        model.requestLocalTranslation(QStringLiteral("first committed"), turnContext());
        model.requestLocalTranslation(live, LocalTranslationRequestContext::lectureLivePreview(live));
        const auto second = turnContext();
        model.requestLocalTranslation(QStringLiteral("second committed"), second);

        row.begin(model);
        ASSERT_EQ(model.sessionActivity(), row.activity);
        completePending();
        ASSERT_TRUE(pending());
        EXPECT_EQ(pending()->context, second);
        completePending();
        // Only the preview could be left at this point, and it is not handed out even with nothing
        // else to translate.
        EXPECT_FALSE(pending());
        // The full debounce passes for this text as well, so it is the decoder's state that holds
        // it back and not the delay.
        model.queueTranslation(live);
        scheduler->advance(30ms);
        EXPECT_FALSE(pending()) << "a new preview";

        row.end(model);
        // Leaves room for the debounce, in case the live text is queued again on the way out.
        scheduler->advance(30ms);
        ASSERT_TRUE(pending());
        EXPECT_EQ(pending()->text, live);
        EXPECT_EQ(pending()->context.kind(), row.liveTextTranslatedAs);
    }
}

TEST_F(TranslationQueueTest, APauseKeepsTheInterruptedRequestsAndAResumeHandsThemOutAtOnce)
{
    AppViewModel& model = startListening(AppMode::lecture);
    const auto turn = turnContext();
    model.requestLocalTranslation(QStringLiteral("turn being translated"), turn);
    model.requestLocalTranslation(QStringLiteral("next turn"), turnContext());
    // The shown answer matches the text being translated, so a late report that was wrongly
    // accepted would become visible in answerTranslation().
    model.setShortAnswer(QStringLiteral("an answer in progress"));
    model.requestAnswerTranslation(QStringLiteral("an answer in progress"));
    // Both ids are kept for the late reports below, since the pause removes the pending requests
    // they belong to.
    const QUuid interrupted = pending()->id;
    const QUuid interruptedAnswer = model.pendingAnswerTranslationRequest()->id;

    model.toggleSessionPause();
    ASSERT_TRUE(model.isSessionPaused());
    EXPECT_FALSE(pending());
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());
    // The interrupted turn goes back in front of the one that was already waiting, so the turns
    // are still translated in the order they were spoken.
    EXPECT_EQ(waitingTexts(), (std::vector<QString>{QStringLiteral("turn being translated"), QStringLiteral("next turn")}));
    model.completeLocalTranslation(interrupted, QStringLiteral("太晚了")); // a late report changes nothing
    model.completeAnswerLocalTranslation(interruptedAnswer, QStringLiteral("太晚了"));
    EXPECT_EQ(model.answerTranslation(), QString());

    model.toggleSessionPause();
    ASSERT_FALSE(model.isSessionPaused());
    // No time is advanced after the resume: the interrupted requests do not pass through a
    // debounce again.
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->text, QStringLiteral("turn being translated"));
    // The context survives the pause, so the translation still belongs to the turn it was asked
    // for.
    EXPECT_EQ(pending()->context, turn);
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, QStringLiteral("an answer in progress"));
}

TEST_F(TranslationQueueTest, APreviewOrPlainRequestCutOffByAPauseIsAskedAgainAfterIt)
{
    // Lecture mode produces a preview from the queued text and drama mode a standard request; both
    // have to recover from a pause.
    for (const AppMode mode : {AppMode::lecture, AppMode::drama}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppViewModel& model = startListening(mode);
        const QString text = QStringLiteral("the speaker was saying this");
        model.queueTranslation(text);
        scheduler->advance(30ms);
        ASSERT_TRUE(pending());
        const QUuid interrupted = pending()->id;

        model.toggleSessionPause();
        EXPECT_FALSE(pending());
        model.toggleSessionPause();
        // The driver may report the old request only after the resume. Its id is no longer the
        // pending one, so this must neither finish nor block the new request.
        model.completeLocalTranslation(interrupted, QStringLiteral("太晚了"));
        // The text equals the last one requested, which the duplicate rule would normally ignore.
        // That request was cut off and not answered, so it must not count, or the sentence would
        // stay untranslated.
        model.queueTranslation(text); // the recogniser repeats what it heard before the pause
        scheduler->advance(30ms);
        ASSERT_TRUE(pending());
        EXPECT_NE(pending()->id, interrupted);
        EXPECT_EQ(pending()->text, text);
    }
}

TEST_F(TranslationQueueTest, AnswerTextsAreTranslatedWhenTheStreamPausesAndOnlyTheNewestWaits)
{
    AppViewModel& model = startIn(AppMode::interview);
    QString answer = QStringLiteral("The answer");
    // The texts come 50 ms apart, and each starts the wait again, so 250 ms pass without a request
    // while the answer keeps growing.
    for (int delta = 0; delta < 5; ++delta) {
        answer += QStringLiteral(" grows");
        model.queueAnswerTranslation(answer);
        scheduler->advance(50ms);
        EXPECT_FALSE(model.pendingAnswerTranslationRequest());
    }
    // With the 50 ms at the end of the loop, this makes 120 ms since the last text, and the whole
    // answer is requested once.
    scheduler->advance(70ms);
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, answer);
    const auto first = *model.pendingAnswerTranslationRequest();

    // No owner is given for these three, so they share a single waiting place and each overwrites
    // the one before.
    model.requestAnswerTranslation(QStringLiteral("newer one"));
    model.requestAnswerTranslation(QStringLiteral("newer two"));
    model.requestAnswerTranslation(QStringLiteral("newer three"));
    EXPECT_EQ(model.state().translationQueue.queuedAnswerTranslationText, QStringLiteral("newer three"));
    // The translation is shown only beside the answer it was made from, so the shown answer is set
    // to that text first.
    model.setShortAnswer(first.text);
    model.completeAnswerLocalTranslation(first.id, QStringLiteral("答案"));
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("答案"));
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, QStringLiteral("newer three"));

    // A waiting text equal to the answered one is not requested again.
    const auto second = *model.pendingAnswerTranslationRequest();
    model.requestAnswerTranslation(QStringLiteral("newer four"));
    // Writing to the state directly makes the waiting text differ from the request only in
    // trailing spaces. These must be ignored in the comparison, or the same answer would be
    // translated twice.
    model.state().translationQueue.queuedAnswerTranslationText = second.text + QStringLiteral("  ");
    // A failure also moves the queue on, so the check for an equal waiting text applies here just
    // as after a success.
    model.failAnswerLocalTranslation(second.id, second.text, QStringLiteral("失败"));
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("答案")); // a failure changes nothing visible

    model.queueAnswerTranslation(QStringLiteral("short"));
    // Longer than the 120 ms wait, so it is the length of the text that rules it out: five
    // characters are too few.
    scheduler->advance(200ms);
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());
}

// Answers that end while another's translation is pending wait in order:
// the next answer's texts never take a finished one's place, or its turn
// would keep no answer translation.
TEST_F(TranslationQueueTest, EachAnswersNewestTextWaitsInOrderBehindThePendingOne)
{
    AppViewModel& model = startIn(AppMode::interview);
    // An owner pairs a number with a turn id. Texts of one owner replace each other while they
    // wait, and texts of different owners queue up.
    const AnswerTranslationOwner first{1, QUuid::createUuid()};
    const AnswerTranslationOwner second{2, QUuid::createUuid()};
    const AnswerTranslationOwner third{3, QUuid::createUuid()};
    // Nothing is pending yet, so this text is asked at once and can no longer be replaced by the
    // fuller one that follows; that one waits.
    model.requestAnswerTranslation(QStringLiteral("first answer so far"), first);
    model.requestAnswerTranslation(QStringLiteral("first answer whole"), first);
    model.requestAnswerTranslation(QStringLiteral("second answer whole"), second);
    model.requestAnswerTranslation(QStringLiteral("third answer begins"), third);
    model.requestAnswerTranslation(QStringLiteral("third answer goes on"), third);

    std::vector<QString> asked;
    // Each completion promotes the next waiting text, so the loop empties the queue in the order
    // it is served.
    while (const auto request = model.pendingAnswerTranslationRequest()) {
        asked.push_back(request->text);
        // Only five texts were requested, so the bound stops a queue that keeps handing out the
        // same ones instead of letting the test hang.
        ASSERT_LE(asked.size(), 5u);
        model.completeAnswerLocalTranslation(request->id, QStringLiteral("译文"));
    }
    // Four of the five texts are asked. Only "third answer begins" is lost, replaced while waiting
    // by the later text of the same answer.
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("first answer so far"), QStringLiteral("first answer whole"),
                                           QStringLiteral("second answer whole"), QStringLiteral("third answer goes on")}));
}

TEST_F(TranslationQueueTest, ReportsForAnotherIdChangeNothing)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.requestLocalTranslation(QStringLiteral("bonjour tout le monde"), LocalTranslationRequestContext::standard());
    // A copy, so that the same id can be reported twice below, once while it is pending and once
    // after.
    const auto request = *pending();
    model.requestLocalTranslation(QStringLiteral("merci beaucoup"), LocalTranslationRequestContext::standard());
    const QString before = model.translation();

    const qint64 logSize = runtimeLogSize();
    const QUuid stranger = QUuid::createUuid();
    model.completeLocalTranslation(stranger, QStringLiteral("nope"));
    // The shown translation, the pending request and the waiting one are each checked, since a
    // stray report could disturb any of them.
    EXPECT_EQ(model.translation(), before);
    EXPECT_EQ(pending()->id, request.id);
    EXPECT_EQ(waitingTexts(), std::vector<QString>{QStringLiteral("merci beaucoup")});
    EXPECT_TRUE(runtimeLogLinesSince(logSize, QStringLiteral("translation"))
                    .contains(QStringLiteral("completion ignored requestID=") + stranger.toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(" pending=") + request.id.toString(QUuid::WithoutBraces).toUpper()));

    // Two drivers report the same request: the first counts.
    scheduler->advance(12ms);
    // Time has moved only by the 12 ms above since the request was made, so the latency shown is
    // exact.
    model.completeLocalTranslation(request.id, QStringLiteral("大家好。"));
    EXPECT_EQ(model.latencyText(), QStringLiteral("12 ms"));
    // By now "merci beaucoup" is pending. If the id were not compared, this second report would
    // end up as its translation.
    model.completeLocalTranslation(request.id, QStringLiteral("again"));
    EXPECT_EQ(model.translation(), QStringLiteral("大家好。"));
    EXPECT_EQ(pending()->text, QStringLiteral("merci beaucoup"));
}

TEST_F(TranslationQueueTest, AStandardResultFeedsTheDramaCommitWithItsOwnSourceText)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.requestLocalTranslation(QStringLiteral("Where are you going tonight? I am not sure."),
                                  LocalTranslationRequestContext::standard());
    model.setTranscript(QStringLiteral("Where are you going tonight? I am not sure. Maybe later")); // moved on
    completePending(QStringLiteral("你今晚去哪里？我不确定。"));
    EXPECT_EQ(model.translation(), QStringLiteral("你今晚去哪里？我不确定。"));
    // The history entry pairs the translation with the text it was made from. Taking the
    // transcript instead would record "Maybe later" beside a translation that does not contain it.
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("Where are you going tonight? I am not sure."));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("你今晚去哪里？我不确定。"));
}

TEST_F(TranslationQueueTest, AQuestionTranslationReachesOnlyALockedTurnOrStartsOneForAStream)
{
    AppViewModel& model = startIn(AppMode::interview);
    // No current turn and no stream: nothing is created.
    model.requestLocalTranslation(QStringLiteral("What is your greatest strength?"), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("你最大的优点是什么？"));
    EXPECT_FALSE(model.currentConversationTurn());

    // A stream without a turn: a translation of more than the stream's
    // question starts none; one of the question starts the turn.
    model.setIsAnswerStreaming(true);
    // The spaces around the question show that it is compared trimmed; the turn started from it
    // below holds the trimmed text.
    model.state().transcriptPipeline.activeAnswerQuestionText = QStringLiteral(" What is your greatest strength? ");
    model.setShortAnswer(QStringLiteral("My persistence."));
    // This text begins with the stream's question but says more. Its translation would cover words
    // that are not part of the question, so no turn is started from it.
    model.requestLocalTranslation(QStringLiteral("What is your greatest strength? Tell me."), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("你最大的优点是什么？告诉我。"));
    EXPECT_FALSE(model.currentConversationTurn());
    model.requestLocalTranslation(QStringLiteral("What is your greatest strength?"), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("你最大的优点是什么？"));
    // The turn is put together from the stream's question, the translation just reported and the
    // answer shown so far.
    ASSERT_TRUE(model.currentConversationTurn());
    EXPECT_EQ(model.currentConversationTurn()->question, QStringLiteral("What is your greatest strength?"));
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("你最大的优点是什么？"));
    EXPECT_EQ(model.currentConversationTurn()->shortAnswer, QStringLiteral("My persistence."));

    // A locked turn takes no translation of other words: the next question,
    // or its own with the next one's start.
    for (const char* other : {"And your weakness?", "What is your greatest strength? And weakness?"}) {
        // The second text begins with the turn's own question, so comparing beginnings alone would
        // let a translation of both questions overwrite the right one.
        model.requestLocalTranslation(QString::fromUtf8(other), LocalTranslationRequestContext::standard());
        completePending(QStringLiteral("缺点呢？"));
        EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("你最大的优点是什么？")) << other;
    }

    // An unlocked turn keeps its translation.
    model.setIsAnswerStreaming(false);
    // The stream has ended, and this turn brings a translation of its own, which the result for a
    // different text must leave alone.
    model.setCurrentConversationTurn(ConversationTurn::make(QStringLiteral("Next?"), QString(), QStringLiteral("下一个？")));
    model.requestLocalTranslation(QStringLiteral("Next question please"), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("你最大的优点是什么？请问下一个问题"));
    EXPECT_EQ(model.currentConversationTurn()->translation, QStringLiteral("下一个？"));
}

// A cold chain can take longer than the answer: the question's translation
// then comes after its turn was recorded, and still belongs to that turn.
TEST_F(TranslationQueueTest, AQuestionTranslationThatComesAfterItsTurnWasRecordedCompletesIt)
{
    using namespace std::chrono_literals;
    AppViewModel& model = startListening(AppMode::interview);
    const QString question = QStringLiteral("What is your greatest strength?");
    // The question's translation is requested before the answer starts and stays pending until
    // after the turn has been recorded.
    model.requestLocalTranslation(question, LocalTranslationRequestContext::standard());
    model.startStreamingAnswer(question, QString(), QuestionReadinessTrigger::final, std::nullopt);
    // The newest stream of the newest provider is the one the call above has just opened.
    FakeAnswerStream& stream = *llmProviders.back()->streams.back();
    stream.send(LLMAnswerStreamEvent::delta(QStringLiteral("My persistence.")));
    stream.send(LLMAnswerStreamEvent::completed(QStringLiteral("My persistence.")));
    model.finalizeCurrentConversationTurnIfNeeded();
    ASSERT_EQ(model.history().size(), 1u);
    // The turn is recorded without waiting for its translation, which leaves the gap that the late
    // result fills.
    ASSERT_EQ(model.history()[0].translation, QString());

    completePending(QStringLiteral("¿Cuál es tu mayor fuerza?"));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("¿Cuál es tu mayor fuerza?"));
    // Another question's translation, or a second one, never takes its place.
    model.requestLocalTranslation(QStringLiteral("And your weakness?"), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("¿Y tu debilidad?"));
    // With its trailing space this is still the recorded question. Its turn already has a
    // translation, and the first one stays.
    model.requestLocalTranslation(question + QStringLiteral(" "), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("otra"));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("¿Cuál es tu mayor fuerza?"));
}

// The next question can be answered before the last one's translation comes.
TEST_F(TranslationQueueTest, AQuestionTranslationReachesItsRecordedTurnWhileTheNextIsAnswered)
{
    AppViewModel& model = startListening(AppMode::interview);
    const QString question = QStringLiteral("What is your greatest strength?");
    model.requestLocalTranslation(question, LocalTranslationRequestContext::standard());
    model.startStreamingAnswer(question, QString(), QuestionReadinessTrigger::final, std::nullopt);
    FakeAnswerStream& stream = *llmProviders.back()->streams.back();
    stream.send(LLMAnswerStreamEvent::delta(QStringLiteral("My persistence.")));
    stream.send(LLMAnswerStreamEvent::completed(QStringLiteral("My persistence.")));
    // Starting the next answer records the finished turn by itself; nothing else finalises it
    // here, and the history holds one entry right after.
    model.startStreamingAnswer(QStringLiteral("Why did you choose this company?"), QString(),
                               QuestionReadinessTrigger::final, std::nullopt);
    ASSERT_EQ(model.history().size(), 1u);
    ASSERT_TRUE(model.currentConversationTurn());

    completePending(QStringLiteral("¿Cuál es tu mayor fuerza?"));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("¿Cuál es tu mayor fuerza?"));
    // The current turn belongs to the second question and has to stay untranslated until its own
    // result comes.
    EXPECT_EQ(model.currentConversationTurn()->translation, QString());
}

TEST_F(TranslationQueueTest, LectureResultsGoToTheirPreviewOrTurn)
{
    AppViewModel& model = startIn(AppMode::lecture);
    // The live text already goes further than the first preview requested below, so that result is
    // out of date when it arrives and is not shown.
    model.setTranscript(QStringLiteral("today we talk about graphs and more"));
    model.requestLocalTranslation(QStringLiteral("today we talk about graphs"),
                                  LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("today we talk about graphs")));
    completePending(QStringLiteral("今天我们讨论图"));
    EXPECT_NE(model.translation(), QStringLiteral("今天我们讨论图")); // the live text has moved on

    model.requestLocalTranslation(QStringLiteral("today we talk about graphs and more"),
                                  LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("today we talk about graphs and more")));
    completePending(QStringLiteral("今天我们讨论图等等"));
    EXPECT_EQ(model.translation(), QStringLiteral("今天我们讨论图等等"));
    // The source text is stored together with the shown preview, so the two can be compared with
    // the live text later.
    EXPECT_EQ(model.state().translationQueue.lectureLiveTranslationSourceText, QStringLiteral("today we talk about graphs and more"));

    ConversationTurn turn = ConversationTurn::make(QStringLiteral("A committed sentence."), QString());
    model.setHistory({turn});
    model.requestLocalTranslation(turn.question, LocalTranslationRequestContext::lectureCommittedTurn(turn.id));
    // Three spaces are not an empty string, so completePending() reports them as they are instead
    // of its bracketed default. Trimmed, nothing is left, and the turn stays untranslated.
    completePending(QStringLiteral("   "));
    EXPECT_EQ(model.history()[0].translation, QString());
    // The trailing space sets this text apart from the request before it; the same text for the
    // same turn could be ignored as a repetition of the last one.
    model.requestLocalTranslation(turn.question + QStringLiteral(" "), LocalTranslationRequestContext::lectureCommittedTurn(turn.id));
    completePending(QStringLiteral(" 一个句子。 "));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("一个句子。"));
}

TEST_F(TranslationQueueTest, AnAnswerTranslationLandsOnlyBesideItsOwnAnswer)
{
    AppViewModel& model = startListening(AppMode::interview);
    // No answer streamed yet (turns of an earlier launch): the newest turn whose answer matches takes it.
    ConversationTurn older = ConversationTurn::make(QStringLiteral("Q1"), QStringLiteral("Answer A and more"));
    ConversationTurn blank = ConversationTurn::make(QStringLiteral("Q2"), QString());
    ConversationTurn newer = ConversationTurn::make(QStringLiteral("Q3"), QStringLiteral("Answer A"));
    // The blank turn is the newest but has no answer to match. The oldest only begins with the
    // translated text, so the middle one, whose answer is exactly that text, takes the
    // translation.
    model.setHistory({older, newer, blank});
    model.requestAnswerTranslation(QStringLiteral("Answer A"));
    model.completeAnswerLocalTranslation(model.pendingAnswerTranslationRequest()->id, QStringLiteral("答案 A"));
    EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("答案 A"));
    EXPECT_EQ(model.history()[0].answerTranslation, QString());
    EXPECT_EQ(model.history()[2].answerTranslation, QString());
    // Empties the history so that the sizes and positions checked below count only the turns
    // streamed from here on.
    model.setHistory({});

    // Streams an answer through the answer service and records its turn.
    const auto answerAndRecord = [&](const QString& question, const QString& answer) {
        model.startStreamingAnswer(question, QString(), QuestionReadinessTrigger::final, std::nullopt);
        FakeAnswerStream& stream = *llmProviders.back()->streams.back();
        stream.send(LLMAnswerStreamEvent::delta(answer));
        stream.send(LLMAnswerStreamEvent::completed(answer));
        // The wait runs out before the turn is recorded, so by then the translation of its answer
        // has been requested or is waiting behind another.
        scheduler->advance(120ms); // the answer debounce
        model.finalizeCurrentConversationTurnIfNeeded();
    };

    // Answer B begins with every word of answer A; A's translation is still under way.
    const QString answerA = QStringLiteral("I like its teachers");
    answerAndRecord(QStringLiteral("Why this school?"), answerA);
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    // Stored now, because the next answer starts while this request is still pending.
    const QUuid translationA = model.pendingAnswerTranslationRequest()->id;
    answerAndRecord(QStringLiteral("What about the campus?"), answerA + QStringLiteral(" and its library"));
    ASSERT_EQ(model.history().size(), 2u);

    model.completeAnswerLocalTranslation(translationA, QStringLiteral("我喜欢它的老师"));
    // Answer B begins with all of answer A, so matching by text alone would put A's translation
    // beside B on screen. It goes to A's recorded turn instead.
    EXPECT_EQ(model.answerTranslation(), QString()); // answer B is on screen
    EXPECT_EQ(model.history()[0].answerTranslation, QStringLiteral("我喜欢它的老师"));
    EXPECT_EQ(model.history()[1].answerTranslation, QString());

    // B's own translation follows, for B alone.
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    // B's text waited behind A's and became pending when A's was completed; its turn is already in
    // the history by now.
    model.completeAnswerLocalTranslation(model.pendingAnswerTranslationRequest()->id, QStringLiteral("我喜欢它的老师和图书馆"));
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("我喜欢它的老师和图书馆"));
    EXPECT_EQ(model.history()[0].answerTranslation, QStringLiteral("我喜欢它的老师"));
    EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("我喜欢它的老师和图书馆"));

    // A third answer word for word like B is translated for itself, not taken as done.
    answerAndRecord(QStringLiteral("And the city?"), answerA + QStringLiteral(" and its library"));
    // The text is the same as the one answered last, but it belongs to another turn. Skipping it
    // as a repetition would leave the third turn without an answer translation.
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    model.completeAnswerLocalTranslation(model.pendingAnswerTranslationRequest()->id, QStringLiteral("同上"));
    ASSERT_EQ(model.history().size(), 3u);
    EXPECT_EQ(model.history()[2].answerTranslation, QStringLiteral("同上"));
    EXPECT_EQ(model.history()[1].answerTranslation, QStringLiteral("我喜欢它的老师和图书馆"));

}

TEST_F(TranslationQueueTest, AFailureMessageIsShownButNeverTakenForATranslation)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setTranscript(QStringLiteral("Where are you going tonight?"));
    model.requestLocalTranslation(QStringLiteral("Where are you going tonight?"), LocalTranslationRequestContext::standard());
    const QString message = QStringLiteral("请先在系统设置中下载英语到简体中文的语言包");
    // The message takes the place of a translation on screen, so everything that records
    // translations has to tell the two apart; the checks below go through those paths.
    model.failLocalTranslation(pending()->id, QStringLiteral("Where are you going tonight?"), message);
    EXPECT_EQ(model.translation(), message);
    EXPECT_EQ(model.errorText(), message);
    EXPECT_EQ(model.translationEngineText(), QStringLiteral("等待语言包"));
    // The snapshot turns the message into an empty text. No turn is then displayed, and the commit
    // below adds nothing to the history although a text is showing.
    EXPECT_EQ(model.meaningfulTranslationSnapshot(model.translation()), QString());
    EXPECT_FALSE(model.currentDisplayedTurnIfNeeded());
    model.commitFeedIfPossible(model.transcript(), model.translation());
    EXPECT_TRUE(model.history().empty());

    // The same text can be asked again right away, because the failure has cleared the memory of
    // the last request. The real translation then passes through the snapshot unchanged.
    model.requestLocalTranslation(QStringLiteral("Where are you going tonight?"), LocalTranslationRequestContext::standard());
    completePending(QStringLiteral("你今晚去哪里？"));
    EXPECT_EQ(model.meaningfulTranslationSnapshot(model.translation()), QStringLiteral("你今晚去哪里？"));
}
