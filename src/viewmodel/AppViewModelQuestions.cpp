// Question candidates, unread slices and the translation-side slices, and the
// view model's side of the transcript vocabulary (placeholders, live text).
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/QuestionReadiness.h"
#include "viewmodel/QuestionText.h"
#include "viewmodel/TranscriptText.h"

#include <algorithm>
#include <functional>

namespace {

// A tagger with no data: no word is a verb.
class NoLexicalTagger final : public LexicalTagger {
public:
    std::vector<LexicalWord> tagWords(const QString&) override { return {}; }
};

// Two questions heard in one go (a pause the recogniser turned into a mark):
// the first, whole and ending with its question mark, is asked first and on
// its own; the rest is read after it. The source up to where to read.
QString firstUnreadQuestion(const QString& source, const QString& read, qsizetype guessedTail,
                            const std::function<bool(const QString&)>& isQuestion)
{
    const QString unread = QuestionText::unreadTextFromWordStart(TranscriptText::trimmed(read), source);
    const qsizetype start = source.size() - unread.size();
    // Only a mark the recogniser vouches for ends a question the speaker may be going on with.
    for (qsizetype i = 0; i + 1 < unread.size() - std::max<qsizetype>(guessedTail, 0); ++i) {
        if (unread.at(i) != QLatin1Char('?') && unread.at(i) != QChar(0xFF1F))
            continue;
        if (TranscriptText::trimmed(unread.mid(i + 1)).isEmpty())
            break;
        const QString first = TranscriptText::trimmed(unread.left(i + 1));
        if (TranscriptText::wordCount(first) >= 3 && isQuestion(first))
            return source.left(start + i + 1);
    }
    return source;
}

} // namespace

QSet<QString> AppViewModel::placeholderTranscripts() const
{
    const AppMode mode = m_preferences.mode;
    return {QStringLiteral("等待内容开始"), QStringLiteral("等待老师开始提问"), QStringLiteral("正在本地监听老师讲话"),
            waitingQuestionPlaceholder(mode), listeningQuestionPlaceholder(mode)};
}

QSet<QString> AppViewModel::placeholderTranslations() const
{
    // The display name comes from ICU; it is asked once per language.
    const SupportedTranslationLanguage target = currentTargetLanguage();
    if (m_placeholderTranslationsLanguage != target.translationIdentifier()) {
        m_placeholderTranslationsLanguage = target.translationIdentifier();
        m_placeholderTranslationsName = target.displayName();
    }
    const QString& name = m_placeholderTranslationsName;
    return {QStringLiteral("翻译理解会出现在这里"), name + QStringLiteral("理解会出现在这里"),
            name + QStringLiteral("理解生成中")};
}

QString AppViewModel::meaningfulTranslationSnapshot(const QString& text) const
{
    const QString t = TranscriptText::trimmed(text);
    if (t.isEmpty() || placeholderTranslations().contains(t) || t == m_state.translationQueue.shownTranslationFailure)
        return {};
    return t;
}

QString AppViewModel::currentLectureLiveSourceText() const
{
    const QString t = TranscriptText::trimmed(m_transcript);
    if (t.isEmpty() || placeholderTranscripts().contains(t))
        return {};
    return TranscriptText::normalizedReadableText(
        TranscriptText::rawIncrementalSuffix(m_state.transcriptPipeline.lastCommittedTranscriptText, t));
}

LexicalTagger& AppViewModel::lexicalTagger() const
{
    static NoLexicalTagger none;
    return m_services.lexicalTagger ? *m_services.lexicalTagger : none;
}

bool AppViewModel::containsLikelyVerb(const QString& text) const
{
    return QuestionText::containsLikelyVerb(text, lexicalTagger());
}

bool AppViewModel::lastTokenLooksVerbLike(const QString& text) const
{
    return QuestionText::lastTokenLooksVerbLike(text, lexicalTagger());
}

void AppViewModel::recheckQuestionWhenTaggerIsWarm()
{
    // Without verbs an open question never reads as complete; once spoken
    // nothing else would look at it again.
    bool& awaiting = m_state.answerStreams.questionRecheckAwaitsTagger;
    if (awaiting || lexicalTagger().isWarm())
        return;
    awaiting = true;
    lexicalTagger().whenWarm(this, [this] {
        m_state.answerStreams.questionRecheckAwaitsTagger = false;
        if (m_isSessionRunning && !m_isSessionPaused && showsAnswerPanel(m_preferences.mode)) {
            debugLog(QStringLiteral("answer"), QStringLiteral("question judged again with the word tagger ready"));
            evaluateQuestionPipeline(false);
        }
    });
}

std::optional<UnreadQuestionSlice> AppViewModel::unreadQuestionSlice(const QString& source,
                                                                     const QString& consumedBoundary) const
{
    return QuestionText::unreadQuestionSlice(source, consumedBoundary, placeholderTranscripts());
}

QString AppViewModel::unreadQuestionText(const QString& source, const QString& consumedBoundary) const
{
    const auto slice = unreadQuestionSlice(source, consumedBoundary);
    return slice ? slice->text : QString();
}

std::optional<AnswerQuestionCandidate> AppViewModel::questionCandidate(const QString& source,
                                                                       AnswerQuestionCandidateSource kind) const
{
    const QString s = TranscriptText::trimmed(source);
    // Past an answered question that has ended, only what follows it is unread.
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    QString read = pipeline.consumedQuestionTranscriptText;
    if (const auto before = revisedRecordedQuestionStart(s)) {
        // Recorded already: it is read again from where it started.
        read = *before;
    } else if (const auto& closed = pipeline.closedQuestionBoundary) {
        // A question answered before the recogniser rewrote its words is
        // read again whole, not as the words that changed.
        const auto before = revisedAnsweredQuestionStart(s);
        read = QuestionText::advancedConsumedBoundary(read, before ? *before : closed->transcript);
    }
    const auto isQuestion = [this, kind](const QString& text) {
        return QuestionReadiness::isLikelyComplete(text, kind, true, lexicalTagger());
    };
    const qsizetype guessedTail = guessedSentenceEndTail(s, kind);
    const QString first = firstUnreadQuestion(s, read, guessedTail, isQuestion);
    const auto slice = QuestionText::unreadQuestionSlice(first, read, placeholderTranscripts(),
                                                         guessedTail - (s.size() - first.size()));
    if (!slice)
        return std::nullopt;
    const QString snapshot = meaningfulTranslationSnapshot(m_translation);
    return AnswerQuestionCandidate{slice->text, kind, s, snapshot, slice->consumeBoundary,
                                   unreadQuestionTranslationText(snapshot), slice->endGuessed};
}

std::optional<QString> AppViewModel::revisedAnsweredQuestionStart(const QString& source) const
{
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    if (!pipeline.closedQuestionBoundary || !pipeline.activeAnswerBoundary)
        return revisedRecordedQuestionStart(source);
    return QuestionText::textBeforeRevisedQuestion(source, pipeline.closedQuestionBoundary->transcript,
                                                   pipeline.activeAnswerQuestionText);
}

std::optional<QString> AppViewModel::revisedRecordedQuestionStart(const QString& source) const
{
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const auto& recorded = pipeline.recordedQuestion;
    if (!recorded || pipeline.activeAnswerBoundary)
        return std::nullopt;
    const QString s = TranscriptText::trimmed(source);
    const auto before = QuestionText::textBeforeRevisedQuestion(s, recorded->transcript, recorded->question);
    if (!before)
        return std::nullopt;
    // A rewrite keeps how the question opens and changes some of its words,
    // changes one word, or is the question heard again: other words are
    // speech of their own (a new utterance of another question, or one that
    // goes on after the question's words).
    const QString rest = s.mid(before->size());
    if (QuestionText::isReheardQuestion(recorded->question, rest, lexicalTagger())
        || QuestionText::differsByOneWord(recorded->question, rest, lexicalTagger()))
        return before;
    const qsizetype shared = QuestionText::sharedLeadingWords(rest, recorded->question);
    const qsizetype words = QuestionText::normalizedQuestionHeuristicTokens(recorded->question).size();
    if (shared < 2 || 2 * shared < words || shared == words)
        return std::nullopt;
    return before;
}

bool AppViewModel::isReheardAnsweredQuestion(const AnswerQuestionCandidate& candidate, const QString& question) const
{
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const QString& active = pipeline.activeAnswerQuestionText;
    if (active.isEmpty())
        return false;
    // Heard again already, while its answer still streams under the words it was asked in.
    if (m_isAnswerStreaming && question == pipeline.lastStartedAnswerQuestionText && question != active)
        return true;
    if (pipeline.recordedQuestion && !pipeline.activeAnswerBoundary)
        return revisedRecordedQuestionStart(candidate.transcriptSnapshot)
            && QuestionText::isReheardQuestion(pipeline.recordedQuestion->question, question, lexicalTagger());
    if (!pipeline.activeAnswerBoundary)
        return false;
    const AnswerConsumptionBoundary& asked =
        pipeline.closedQuestionBoundary ? *pipeline.closedQuestionBoundary : *pipeline.activeAnswerBoundary;
    return QuestionText::textBeforeRevisedQuestion(candidate.transcriptSnapshot, asked.transcript, active)
        && QuestionText::isReheardQuestion(active, question, lexicalTagger());
}

void AppViewModel::keepAnswerForReheardQuestion(const AnswerQuestionCandidate& candidate, const QString& question,
                                                QuestionReadinessTrigger trigger)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const AnswerConsumptionBoundary boundary{TranscriptText::trimmed(candidate.consumeTranscriptBoundary),
                                             TranscriptText::trimmed(candidate.consumeTranslationBoundary)};
    const QString old = pipeline.recordedQuestion && !pipeline.activeAnswerBoundary ? pipeline.recordedQuestion->question
                                                                                    : pipeline.activeAnswerQuestionText;
    if (old != question)
        debugLog(QStringLiteral("answer"), QStringLiteral("answered question heard again old=") + TranscriptText::excerpt(old, 120)
                                               + QStringLiteral(" new=") + TranscriptText::excerpt(question, 140));
    pipeline.lastStartedAnswerQuestionText = question;
    if (trigger == QuestionReadinessTrigger::final)
        pipeline.activeAnswerTrigger = trigger;
    if (pipeline.recordedQuestion && !pipeline.activeAnswerBoundary) {
        // Recorded already: the turn takes the words, which are read.
        const QUuid turnID = std::exchange(pipeline.recordedQuestion, std::nullopt)->turnID;
        pipeline.activeAnswerQuestionText = question;
        pipeline.consumedQuestionTranscriptText = boundary.transcript;
        pipeline.consumedQuestionTranslationText = boundary.translation;
        std::optional<ConversationTurn> turn;
        updateHistory([&](std::vector<ConversationTurn>& history) {
            for (ConversationTurn& recorded : history)
                if (recorded.id == turnID) {
                    recorded.question = question;
                    turn = recorded;
                }
        });
        if (turn)
            requestQuestionTurnTranslation(*turn);
        return;
    }
    pipeline.activeAnswerBoundary = boundary;
    if (pipeline.closedQuestionBoundary || trigger == QuestionReadinessTrigger::final
        || trigger == QuestionReadinessTrigger::pause)
        pipeline.closedQuestionBoundary = boundary;
    // A running stream's events are matched to the words it was asked in;
    // once complete, the answer takes its turn's question.
    if (!m_isAnswerStreaming) {
        pipeline.activeAnswerQuestionText = question;
        setAnswerSourceQuestionText(question);
        if (!pipeline.pendingAnswerFinalizationQuestionText.isEmpty())
            schedulePendingAnswerFinalization(question, boundary);
    }
    if (!m_currentConversationTurn || m_currentConversationTurn->question == question)
        return;
    updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) { turn->question = question; });
    requestQuestionTurnTranslation(*m_currentConversationTurn);
}

void AppViewModel::rememberRecordedQuestion()
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    pipeline.recordedQuestion.reset();
    const auto& boundary = pipeline.pendingAnswerFinalizationBoundary;
    if (!m_currentConversationTurn || !boundary || pipeline.activeAnswerTrigger == QuestionReadinessTrigger::final)
        return;
    pipeline.recordedQuestion = TranscriptPipelineState::RecordedQuestion{
        m_currentConversationTurn->id, pipeline.activeAnswerQuestionText, boundary->transcript,
        pipeline.consumedQuestionTranslationText};
}

void AppViewModel::reopenRevisedRecordedQuestion(const QString& source, const QString& question)
{
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const auto before = revisedRecordedQuestionStart(source);
    if (!before)
        return;
    const auto recorded = *std::exchange(pipeline.recordedQuestion, std::nullopt);
    pipeline.consumedQuestionTranscriptText = *before;
    pipeline.consumedQuestionTranslationText = recorded.readTranslation;
    const auto found = std::find_if(m_history.begin(), m_history.end(),
                                    [&](const ConversationTurn& turn) { return turn.id == recorded.turnID; });
    if (found == m_history.end())
        return;
    // Recorded in misheard words: the same turn, without them or their translation.
    ConversationTurn turn = *found;
    updateHistory([&](std::vector<ConversationTurn>& history) {
        std::erase_if(history, [&](const ConversationTurn& t) { return t.id == recorded.turnID; });
    });
    debugLog(QStringLiteral("answer"), QStringLiteral("recorded question rewritten old=")
                                           + TranscriptText::excerpt(turn.question, 120));
    turn.question = question;
    turn.translation.clear();
    turn.shortAnswer.clear();
    turn.answerTranslation.clear();
    setCurrentConversationTurn(turn);
}

qsizetype AppViewModel::guessedSentenceEndTail(const QString& source, AnswerQuestionCandidateSource kind) const
{
    // The committed text's last mark, when a final result was cut while the
    // utterance went on, and the live text's marks, when they came from a
    // partial result of an engine that does not punctuate.
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const QString live = TranscriptText::trimmed(m_volatileTranscriptText);
    qsizetype tail = 0;
    if (kind == AnswerQuestionCandidateSource::visibleTranscript && pipeline.liveSentenceEndsGuessed && !live.isEmpty()
        && source.endsWith(live))
        tail = live.size();
    if (pipeline.committedEndGuessed) {
        const bool liveShown = kind == AnswerQuestionCandidateSource::visibleTranscript && !live.isEmpty();
        tail = liveShown ? std::max(tail, live.size() + 2) : std::max<qsizetype>(tail, 1);
    }
    return std::min(tail, source.size());
}

std::optional<AnswerQuestionCandidate> AppViewModel::currentStableQuestionCandidate() const
{
    return questionCandidate(m_state.transcriptPipeline.committedModelTranscriptText,
                             AnswerQuestionCandidateSource::committed);
}

std::optional<AnswerQuestionCandidate> AppViewModel::currentTranscriptQuestionCandidate() const
{
    const QString s = TranscriptText::trimmed(m_transcript);
    if (s.isEmpty() || placeholderTranscripts().contains(s))
        return std::nullopt;
    return questionCandidate(s, AnswerQuestionCandidateSource::visibleTranscript);
}

bool AppViewModel::shouldPreferTranscriptQuestionCandidate(const AnswerQuestionCandidate& visible,
                                                           const AnswerQuestionCandidate& committed,
                                                           const CandidateReadiness& isReady) const
{
    const QString v = QuestionText::normalizedQuestionCandidate(visible.text);
    const QString c = QuestionText::normalizedQuestionCandidate(committed.text);
    if (c.isEmpty() || v.isEmpty() || c == v || !v.startsWith(c))
        return false;
    const qsizetype cLength = TranscriptText::characterCount(c);
    const qsizetype vLength = TranscriptText::characterCount(v);
    if (isReady(committed) && cLength >= 8)
        return false;
    if (!(isReady(visible) && vLength >= 8))
        return false;
    if (TranscriptText::wordCount(v) <= TranscriptText::wordCount(c) && vLength < cLength + 4)
        return false;
    debugLog(QStringLiteral("answer"), QStringLiteral("prefer transcript candidate stable=") + TranscriptText::excerpt(c, 120)
                                           + QStringLiteral(" transcript=") + TranscriptText::excerpt(v, 140));
    return true;
}

std::optional<AnswerQuestionCandidate> AppViewModel::currentAnswerQuestionCandidate(const CandidateReadiness& isReady) const
{
    auto committed = currentStableQuestionCandidate();
    auto visible = currentTranscriptQuestionCandidate();
    if (!committed)
        return visible;
    if (visible && shouldPreferTranscriptQuestionCandidate(*visible, *committed, isReady))
        return visible;
    return committed;
}

QString AppViewModel::unreadQuestionTranslationText(const QString& translation) const
{
    const QString t = meaningfulTranslationSnapshot(translation);
    if (t.isEmpty())
        return {};
    const QString consumed = TranscriptText::trimmed(m_state.transcriptPipeline.consumedQuestionTranslationText);
    if (consumed.isEmpty())
        return TranscriptText::normalizedReadableText(t);
    // Only a translation that goes on from the consumed one loses it; one of
    // the unread slice alone is kept whole, however much a similar question's
    // translation starts like the last.
    if (t.startsWith(consumed)) {
        const QString rest = TranscriptText::normalizedReadableText(t.mid(consumed.size()));
        // The mark a translation gains once its question closes is nothing
        // new to read: taken as text it would stand for the whole
        // translation and make the turn on screen a second one.
        const bool hasWords = std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetterOrNumber(); });
        return hasWords ? rest : QString();
    }
    return TranscriptText::normalizedReadableText(t);
}

const ConversationTurn* AppViewModel::lastResolvedTurn() const
{
    // A locked turn is always the current one, so the current turn decides first.
    if (m_currentConversationTurn)
        return &*m_currentConversationTurn;
    if (!m_history.empty())
        return &m_history.back();
    return nullptr;
}

QString AppViewModel::lastResolvedQuestionText() const
{
    const ConversationTurn* turn = lastResolvedTurn();
    return turn ? TranscriptText::trimmed(turn->question) : QString();
}

QString AppViewModel::lastResolvedQuestionTranslationText() const
{
    const ConversationTurn* turn = lastResolvedTurn();
    return turn ? TranscriptText::trimmed(turn->translation) : QString();
}

void AppViewModel::absorbOngoingQuestionProgress(const AnswerQuestionCandidate& candidate)
{
    const QString q = QuestionText::normalizedQuestionCandidate(candidate.text);
    const QString qt = shownTranslationOfQuestion(candidate);
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    if (pipeline.activeAnswerBoundary) {
        pipeline.activeAnswerBoundary = AnswerConsumptionBoundary{
            QuestionText::advancedConsumedBoundary(pipeline.activeAnswerBoundary->transcript,
                                                   candidate.consumeTranscriptBoundary),
            QuestionText::advancedConsumedBoundary(pipeline.activeAnswerBoundary->translation,
                                                   candidate.consumeTranslationBoundary)};
    }
    if (!m_currentConversationTurn)
        return;
    bool grew = false;
    updateCurrentConversationTurn([&](std::optional<ConversationTurn>& turn) {
        const QString existing = TranscriptText::trimmed(turn->question);
        if (!q.isEmpty() && TranscriptText::characterCount(q) >= TranscriptText::characterCount(existing)
            && (existing.isEmpty() || q.startsWith(existing))) {
            grew = q != existing;
            turn->question = q;
        }
        // Only a translation of the turn's own question is the turn's.
        if (!qt.isEmpty() && turn->question == q) {
            turn->translation = TranscriptText::trimmed(qt);
            markTranslatedInCurrentTarget(*turn);
        } else {
            turn->translation = TranscriptText::trimmed(turn->translation);
        }
    });
    if (grew && qt.isEmpty())
        requestQuestionTurnTranslation(*m_currentConversationTurn);
}
