// What the overlays and the end of a session read of the conversation:
// projections computed from the observable state on every read.
#include "viewmodel/AppViewModel.h"

#include "viewmodel/TranscriptText.h"

bool AppViewModel::shouldLockCurrentQuestionDisplay(const ConversationTurn& turn) const
{
    return m_isAnswerStreaming || !TranscriptText::trimmed(turn.shortAnswer).isEmpty()
        || !TranscriptText::trimmed(turn.answerTranslation).isEmpty();
}

std::optional<ConversationTurn> AppViewModel::lockedCurrentQuestionTurn() const
{
    if (m_currentConversationTurn && shouldLockCurrentQuestionDisplay(*m_currentConversationTurn))
        return m_currentConversationTurn;
    return std::nullopt;
}

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString freshId()
{
    return idText(QUuid::createUuid());
}

} // namespace

bool AppViewModel::shouldExposeCurrentConversationTurnInHistory() const
{
    return lockedCurrentQuestionTurn().has_value();
}

std::vector<ConversationTurn> AppViewModel::historyFollowedByCurrentTurn() const
{
    std::vector<ConversationTurn> turns = m_history;
    if (m_currentConversationTurn && (turns.empty() || turns.back().id != m_currentConversationTurn->id))
        turns.push_back(*m_currentConversationTurn);
    return turns;
}

std::vector<ConversationTurn> AppViewModel::visibleHistory() const
{
    if (!showsAnswerPanel(m_preferences.mode))
        return compiledHistory();
    if (shouldExposeCurrentConversationTurnInHistory())
        return historyFollowedByCurrentTurn();
    return m_history;
}

std::vector<ConversationTurn> AppViewModel::compiledHistory() const
{
    switch (m_preferences.mode) {
    case AppMode::lecture:
        return m_history;
    case AppMode::pre:
    case AppMode::interview:
        return historyFollowedByCurrentTurn();
    case AppMode::drama:
        break;
    }
    const auto displayed = currentDisplayedTurnIfNeeded();
    if (!displayed)
        return m_history;
    std::vector<ConversationTurn> turns = m_history;
    if (!turns.empty() && turns.back().question == displayed->question && turns.back().shortAnswer == displayed->shortAnswer) {
        if (turns.back().translation != displayed->translation)
            turns.back() = *displayed;
        return turns;
    }
    turns.push_back(*displayed);
    return turns;
}

std::optional<ConversationTurn> AppViewModel::currentTurn() const
{
    const auto turns = compiledHistory();
    if (turns.empty())
        return std::nullopt;
    return turns.back();
}

std::optional<ConversationTurn> AppViewModel::currentDisplayedTurnIfNeeded() const
{
    const QString t = TranscriptText::trimmed(m_transcript);
    const QString l = TranscriptText::trimmed(m_translation);
    if (t.isEmpty() || placeholderTranscripts().contains(t) || meaningfulTranslationSnapshot(l).isEmpty())
        return std::nullopt;
    const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    const QString q = TranscriptText::incrementalSuffix(pipeline.lastCommittedTranscriptText, t);
    const QString r = TranscriptText::incrementalSuffix(pipeline.lastCommittedTranslationText, l);
    if (q.isEmpty() && r.isEmpty())
        return std::nullopt;
    ConversationTurn turn;
    turn.question = q.isEmpty() ? t : q;
    turn.translation = r;
    turn.shortAnswer = TranscriptText::trimmed(m_shortAnswer);
    turn.answerTranslation = TranscriptText::trimmed(m_answerTranslation);
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    return turn;
}

QString AppViewModel::currentQuestionDisplayText() const
{
    if (const auto candidate = currentTranscriptQuestionCandidate())
        return candidate->text;
    if (const auto candidate = currentStableQuestionCandidate())
        return candidate->text;
    const QString n = TranscriptText::normalizedReadableText(m_transcript);
    if (n.isEmpty() || placeholderTranscripts().contains(n))
        return lastResolvedQuestionText();
    if (TranscriptText::trimmed(m_state.transcriptPipeline.consumedQuestionTranscriptText).isEmpty())
        return n;
    return lastResolvedQuestionText();
}

QString AppViewModel::currentQuestionDisplayTranslationText() const
{
    const QString m = meaningfulTranslationSnapshot(m_translation);
    if (m.isEmpty())
        return lastResolvedQuestionTranslationText();
    const QString u = unreadQuestionTranslationText(m);
    if (!u.isEmpty())
        return u;
    if (TranscriptText::trimmed(m_state.transcriptPipeline.consumedQuestionTranslationText).isEmpty())
        return TranscriptText::normalizedReadableText(m);
    return lastResolvedQuestionTranslationText();
}

std::optional<TeacherPanelItem> AppViewModel::currentTeacherPanelItemIfNeeded() const
{
    QString primary;
    QString secondary;
    if (showsAnswerPanel(m_preferences.mode)) {
        primary = currentQuestionDisplayText();
        secondary = currentQuestionDisplayTranslationText();
        if (primary.isEmpty() && secondary.isEmpty())
            return std::nullopt;
    } else {
        const QString t = TranscriptText::trimmed(m_transcript);
        const QString l = TranscriptText::trimmed(m_translation);
        if (t.isEmpty() || placeholderTranscripts().contains(t))
            return std::nullopt;
        const TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
        const QString q = TranscriptText::trimmed(TranscriptText::rawIncrementalSuffix(pipeline.lastCommittedTranscriptText, t));
        const QString r = meaningfulTranslationSnapshot(l).isEmpty()
            ? QString()
            : TranscriptText::trimmed(TranscriptText::rawIncrementalSuffix(pipeline.lastCommittedTranslationText, l));
        if (q.isEmpty() && r.isEmpty())
            return std::nullopt;
        primary = q.isEmpty() ? t : q;
        secondary = r;
    }
    return TeacherPanelItem{QStringLiteral("teacher-live"), primary, secondary, true};
}

std::optional<TeacherPanelItem> AppViewModel::currentTeacherItem() const
{
    QString primary;
    QString secondary;
    QString id;
    if (showsAnswerPanel(m_preferences.mode)) {
        if (const auto locked = lockedCurrentQuestionTurn()) {
            primary = TranscriptText::trimmed(locked->question);
            secondary = TranscriptText::trimmed(locked->translation);
        } else {
            primary = currentQuestionDisplayText();
            secondary = currentQuestionDisplayTranslationText();
        }
        id = m_currentConversationTurn ? idText(m_currentConversationTurn->id)
            : !m_history.empty()       ? idText(m_history.back().id)
                                       : freshId();
    } else {
        const auto turn = currentTurn();
        if (!turn)
            return std::nullopt;
        primary = TranscriptText::trimmed(turn->question);
        secondary = TranscriptText::trimmed(turn->translation);
        id = idText(turn->id);
    }
    if (primary.isEmpty() && secondary.isEmpty())
        return std::nullopt;
    return TeacherPanelItem{id, primary, secondary, currentTeacherPanelItemIfNeeded().has_value()};
}

std::vector<TeacherPanelItem> AppViewModel::visibleTeacherItems() const
{
    std::vector<TeacherPanelItem> items;
    for (const ConversationTurn& turn : visibleHistory())
        items.push_back(TeacherPanelItem{idText(turn.id), turn.question, turn.translation, false});
    if (auto live = currentTeacherPanelItemIfNeeded())
        items.push_back(std::move(*live));
    return items;
}

std::optional<AnswerPanelItem> AppViewModel::currentAnswerItem() const
{
    const ConversationTurn* source = m_currentConversationTurn ? &*m_currentConversationTurn
        : !m_history.empty()                                   ? &m_history.back()
                                                               : nullptr;
    const QString primary = source ? TranscriptText::trimmed(source->shortAnswer) : QString();
    const QString secondary = source ? TranscriptText::trimmed(source->answerTranslation) : QString();
    if (primary.isEmpty() && secondary.isEmpty())
        return std::nullopt;
    return AnswerPanelItem{source ? idText(source->id) : freshId(), primary, secondary, m_isAnswerStreaming};
}

std::optional<ConversationTurn> AppViewModel::currentDraftQATurnIfNeeded() const
{
    ConversationTurn turn;
    turn.question = placeholderTranscripts().contains(TranscriptText::trimmed(m_transcript)) ? QString()
                                                                                              : currentQuestionDisplayText();
    turn.translation = placeholderTranslations().contains(TranscriptText::trimmed(m_translation))
        ? QString()
        : currentQuestionDisplayTranslationText();
    turn.shortAnswer = TranscriptText::trimmed(m_shortAnswer);
    turn.answerTranslation = TranscriptText::trimmed(m_answerTranslation);
    if (turn.question.isEmpty() && turn.translation.isEmpty() && turn.shortAnswer.isEmpty() && turn.answerTranslation.isEmpty())
        return std::nullopt;
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    return turn;
}

bool AppViewModel::turnsShareSameVisibleContent(const ConversationTurn& a, const ConversationTurn& b)
{
    using TranscriptText::trimmed;
    return trimmed(a.question) == trimmed(b.question) && trimmed(a.translation) == trimmed(b.translation)
        && trimmed(a.shortAnswer) == trimmed(b.shortAnswer) && trimmed(a.answerTranslation) == trimmed(b.answerTranslation);
}

std::vector<TranscriptFeedItem> AppViewModel::feedItems(const std::vector<ConversationTurn>& turns)
{
    std::vector<TranscriptFeedItem> items;
    items.reserve(turns.size());
    for (const ConversationTurn& turn : turns)
        items.push_back(TranscriptFeedItem{idText(turn.id), turn.question, turn.translation, turn.shortAnswer,
                                           turn.answerTranslation, false});
    return items;
}

// --- Lecture items ---

std::optional<ConversationTurn> AppViewModel::currentLectureConversationTurnIfNeeded() const
{
    const QString live = TranscriptText::normalizedReadableText(currentLectureLiveSourceText());
    if (live.isEmpty() || placeholderTranscripts().contains(live))
        return std::nullopt;
    ConversationTurn turn;
    turn.question = live;
    if (m_state.translationQueue.lectureLiveTranslationSourceText == live)
        turn.translation = meaningfulTranslationSnapshot(m_translation);
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    return turn;
}

std::vector<LectureTranscriptItem> AppViewModel::lectureVisibleItems() const
{
    std::vector<LectureTranscriptItem> items;
    items.reserve(m_history.size() + 1);
    for (const ConversationTurn& turn : m_history) {
        const QString question = TranscriptText::trimmed(turn.question);
        const QString translation = TranscriptText::trimmed(turn.translation);
        if (question.isEmpty() && translation.isEmpty())
            continue;
        items.push_back(LectureTranscriptItem{idText(turn.id), question, translation, false});
    }
    if (m_preferences.mode == AppMode::lecture) {
        if (const auto live = currentLectureConversationTurnIfNeeded())
            items.push_back(LectureTranscriptItem{QStringLiteral("lecture-live"), live->question, live->translation, true});
    }
    return items;
}

// --- The overlays' list models ---

void AppViewModel::refreshDisplayItemModels()
{
    std::vector<DisplayItemListModel::Row> lecture;
    for (LectureTranscriptItem& item : lectureVisibleItems())
        lecture.push_back({std::move(item.id), std::move(item.sourceText), std::move(item.targetText), {}, {}, item.isLive});
    m_lectureItemsModel->apply(std::move(lecture));

    std::vector<DisplayItemListModel::Row> teacher;
    for (TeacherPanelItem& item : visibleTeacherItems())
        teacher.push_back({std::move(item.id), std::move(item.primaryText), std::move(item.secondaryText), {}, {}, item.isLive});
    m_teacherItemsModel->apply(std::move(teacher));

    std::vector<DisplayItemListModel::Row> history;
    for (const ConversationTurn& turn : visibleHistory())
        history.push_back({idText(turn.id), turn.question, turn.translation, turn.shortAnswer, turn.answerTranslation, false});
    m_historyItemsModel->apply(std::move(history));
}

void AppViewModel::markDisplayItemsDirty()
{
    if (m_displayItemsRefresh.isPending())
        return;
    m_displayItemsRefresh = scheduler().later(this, [this] { refreshDisplayItemModels(); });
}

void AppViewModel::connectDisplayItemModels()
{
    m_lectureItemsModel = std::make_unique<DisplayItemListModel>();
    m_teacherItemsModel = std::make_unique<DisplayItemListModel>();
    m_historyItemsModel = std::make_unique<DisplayItemListModel>();
    for (auto changed : {&AppViewModel::historyChanged, &AppViewModel::currentConversationTurnChanged,
                         &AppViewModel::transcriptChanged, &AppViewModel::translationChanged,
                         &AppViewModel::shortAnswerChanged, &AppViewModel::answerTranslationChanged,
                         &AppViewModel::isAnswerStreamingChanged, &AppViewModel::preferencesChanged})
        connect(this, changed, this, &AppViewModel::markDisplayItemsDirty);
    refreshDisplayItemModels();
}
