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
