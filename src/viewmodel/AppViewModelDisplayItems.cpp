// What the overlays and the end of a session read of the conversation:
// projections computed from the observable state on every read.
#include "viewmodel/AppViewModel.h"

#include "translation/TranslationMessages.h"
#include "viewmodel/DramaKeeping.h"
#include "viewmodel/FeedText.h"
#include "viewmodel/TranscriptText.h"

// Turns the live transcript, the live translation, the recorded history and the current question
// turn into what the overlays show. The mode picks the path: modes with an answer panel read the
// question turn, lecture adds the live source text, drama adds the words not yet committed.
// Signals connected in connectDisplayItemModels() reach markDisplayItemsDirty(), which folds a
// burst of changes into one scheduled refreshDisplayItemModels(), and that fills the list model of
// the current mode. The reads are const, yet some fill the shared caches of id texts and language
// names.
bool AppViewModel::shouldLockCurrentQuestionDisplay(const ConversationTurn& turn) const
{
    return m_isAnswerStreaming || !TranscriptText::trimmed(turn.shortAnswer).isEmpty()
        || !TranscriptText::trimmed(turn.answerTranslation).isEmpty();
}

std::optional<ConversationTurn> AppViewModel::lockedCurrentQuestionTurn() const
{
    // The streaming flag belongs to the view model, not to the turn, so a current turn is locked
    // as soon as streaming starts, before any answer text exists.
    if (m_currentConversationTurn && shouldLockCurrentQuestionDisplay(*m_currentConversationTurn))
        return m_currentConversationTurn;
    return std::nullopt;
}

namespace {

QString idText(const QUuid& id)
{
    return canonicalUuidText(id);
}

// Gives another id on each call, so it serves only where there is no turn to take an id from.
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
    // Only the last recorded id is compared, which is enough to avoid a double entry when the
    // current turn has just been recorded. With history A, B and current turn B the list stays A,
    // B; with current turn C it becomes A, B, C.
    if (m_currentConversationTurn && (turns.empty() || turns.back().id != m_currentConversationTurn->id))
        turns.push_back(*m_currentConversationTurn);
    return turns;
}

std::vector<ConversationTurn> AppViewModel::visibleHistory() const
{
    if (!showsAnswerPanel(m_preferences.mode))
        return compiledHistory();
    // Until the question is locked the current turn is withheld here, although compiledHistory()
    // lists it in the same modes.
    if (shouldExposeCurrentConversationTurnInHistory())
        return historyFollowedByCurrentTurn();
    return m_history;
}

std::vector<ConversationTurn> AppViewModel::compiledHistory() const
{
    // Lecture gives the recorded turns alone, without its live text. Drama leaves the switch,
    // because its live subtitle has to be merged with the history first.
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
    // The uncommitted feed is computed from the same trimmed texts that
    // currentDisplayedTurnIfNeeded() used, so the displayed turn and the feed describe the same
    // words.
    return DramaKeeping::withLiveSubtitle(
        m_history, *displayed,
        uncommittedDramaFeed(TranscriptText::trimmed(m_transcript), TranscriptText::trimmed(m_translation)));
}

// The last turn of compiledHistory(), without building the list.
std::optional<ConversationTurn> AppViewModel::currentTurn() const
{
    std::optional<ConversationTurn> last;
    if (!m_history.empty())
        last = m_history.back();
    switch (m_preferences.mode) {
    case AppMode::lecture:
        return last;
    case AppMode::pre:
    case AppMode::interview:
        // The question in progress comes before the last recorded turn; with neither, the result
        // is empty.
        return m_currentConversationTurn ? m_currentConversationTurn : last;
    case AppMode::drama:
        break;
    }
    auto displayed = currentDisplayedTurnIfNeeded();
    if (!displayed)
        return last;
    // Only the last recorded turn is handed over, so the cost does not grow with the history. The
    // back() below needs withLiveSubtitle() to return at least one turn, even when the list given
    // to it is empty.
    const std::vector<ConversationTurn> shown = DramaKeeping::withLiveSubtitle(
        last ? std::vector<ConversationTurn>{*last} : std::vector<ConversationTurn>{}, *displayed,
        uncommittedDramaFeed(TranscriptText::trimmed(m_transcript), TranscriptText::trimmed(m_translation)));
    return shown.back();
}

// Builds a turn from the part of the live texts that is not yet committed, and gives nothing when
// there is no such part. The result is a temporary value: its creation time is the time of the
// read, so two reads of the same words differ.
std::optional<ConversationTurn> AppViewModel::currentDisplayedTurnIfNeeded() const
{
    const QString t = TranscriptText::trimmed(m_transcript);
    const QString l = TranscriptText::trimmed(m_translation);
    // A real translation is required here. currentTeacherPanelItemIfNeeded() is less strict and
    // also shows words that have no translation yet.
    if (t.isEmpty() || placeholderTranscripts().contains(t) || meaningfulTranslationSnapshot(l).isEmpty())
        return std::nullopt;
    const FeedText::FeedDelta uncommitted = uncommittedDramaFeed(t, l);
    const QString q = TranscriptText::trimmed(uncommitted.transcript);
    const QString r = TranscriptText::trimmed(uncommitted.translation);
    if (q.isEmpty() && r.isEmpty())
        return std::nullopt;
    ConversationTurn turn;
    // When only the translation has something new, the whole transcript stands in as the question,
    // so the translation is not shown without a source. If the transcript is fully committed and
    // "x" remains of the translation, the turn pairs the full transcript with "x".
    turn.question = q.isEmpty() ? t : q;
    turn.translation = r;
    turn.shortAnswer = TranscriptText::trimmed(m_shortAnswer);
    turn.answerTranslation = TranscriptText::trimmed(m_answerTranslation);
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    turn.languages = currentTranslationPair();
    return turn;
}

// Tries the sources in order: the transcript's question candidate, the stable candidate, the whole
// readable transcript, and finally the last resolved question. A placeholder transcript counts as
// no text.
QString AppViewModel::currentQuestionDisplayText() const
{
    if (const auto candidate = currentTranscriptQuestionCandidate())
        return candidate->text;
    if (const auto candidate = currentStableQuestionCandidate())
        return candidate->text;
    const QString n = TranscriptText::normalizedReadableText(m_transcript);
    if (n.isEmpty() || placeholderTranscripts().contains(n))
        return lastResolvedQuestionText();
    // The whole transcript is shown only while no part of it is marked as consumed. After that the
    // last resolved question is kept instead of text that includes words already used.
    if (TranscriptText::trimmed(m_state.transcriptPipeline.consumedQuestionTranscriptText).isEmpty())
        return n;
    return lastResolvedQuestionText();
}

// Follows the same idea as currentQuestionDisplayText(), but checks the translation's own consumed
// text. The question and its translation can therefore come from different fallback steps at the
// same moment.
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

// Builds the one live row, or nothing when there is nothing new to show. In modes with an answer
// panel the display texts decide; in the others it is what remains after the committed text.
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
        const bool translated = !meaningfulTranslationSnapshot(l).isEmpty();
        QString q;
        QString r;
        if (m_preferences.mode == AppMode::drama) {
            // Without a real translation an empty string goes in, so that a placeholder is not
            // taken for translated words.
            const FeedText::FeedDelta uncommitted = uncommittedDramaFeed(t, translated ? l : QString());
            q = TranscriptText::trimmed(uncommitted.transcript);
            r = translated ? TranscriptText::trimmed(uncommitted.translation) : QString();
        } else {
            // Transcript and translation are each cut at their own last committed text, as the two
            // can be committed up to different points.
            q = TranscriptText::trimmed(TranscriptText::rawIncrementalSuffix(pipeline.lastCommittedTranscriptText, t));
            r = translated
                ? TranscriptText::trimmed(TranscriptText::rawIncrementalSuffix(pipeline.lastCommittedTranslationText, l))
                : QString();
        }
        if (q.isEmpty() && r.isEmpty())
            return std::nullopt;
        // As in currentDisplayedTurnIfNeeded(), a new translation with no new source words is
        // shown beside the whole transcript.
        primary = q.isEmpty() ? t : q;
        secondary = r;
    }
    // The id is constant, so successive reads name the same row while its text grows.
    return TeacherPanelItem{QStringLiteral("teacher-live"), primary, secondary, true};
}

std::optional<TeacherPanelItem> AppViewModel::currentTeacherItem() const
{
    QString primary;
    QString secondary;
    QString id;
    if (showsAnswerPanel(m_preferences.mode)) {
        // A locked question is read from its turn, so speech that goes on during the answer does
        // not replace the question being answered.
        if (const auto locked = lockedCurrentQuestionTurn()) {
            primary = TranscriptText::trimmed(locked->question);
            secondary = TranscriptText::trimmed(locked->translation);
        } else {
            primary = currentQuestionDisplayText();
            secondary = currentQuestionDisplayTranslationText();
        }
        // The id comes from the current turn, then from the last recorded one, even when the texts
        // above are live. Only with neither does the item get a new id on each read.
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
    // The live flag is worked out separately from the texts: it says whether there is a live row
    // now, also when the texts shown come from a locked or recorded turn.
    return TeacherPanelItem{id, primary, secondary, currentTeacherPanelItemIfNeeded().has_value()};
}

TeacherPanelItem AppViewModel::currentTeacherItemForView() const
{
    // Drama without the pack: the words being said get no translation and
    // show with why, not behind the last line that was translated.
    if (m_preferences.mode == AppMode::drama) {
        if (auto live = currentTeacherPanelItemIfNeeded(); live && live->secondaryText.isEmpty()) {
            // No pair means the current one, which is the pair of the live words. An empty note
            // means that no pack is known to be missing, and the ordinary item below is used.
            if (QString note = missingLanguagePackNote(std::nullopt); !note.isEmpty()) {
                live->secondaryText = std::move(note);
                return *live;
            }
        }
    }
    // The view gets an item in every case; an empty one stands for nothing to show.
    return currentTeacherItem().value_or(TeacherPanelItem());
}

std::vector<TeacherPanelItem> AppViewModel::visibleTeacherItems() const
{
    std::vector<TeacherPanelItem> items;
    for (const ConversationTurn& turn : visibleHistory())
        items.push_back(TeacherPanelItem{turnIdText(turn.id), turn.question, turn.translation, false});
    // The live row goes last, after the turns that came before it.
    if (auto live = currentTeacherPanelItemIfNeeded())
        items.push_back(std::move(*live));
    return items;
}

std::optional<AnswerPanelItem> AppViewModel::currentAnswerItem() const
{
    // The current turn is used even when it has no answer yet, and the result is then empty rather
    // than the previous turn's answer. The pointer refers to a member and is not kept beyond this
    // call.
    const ConversationTurn* source = m_currentConversationTurn ? &*m_currentConversationTurn
        : !m_history.empty()                                   ? &m_history.back()
                                                               : nullptr;
    const QString primary = source ? TranscriptText::trimmed(source->shortAnswer) : QString();
    const QString secondary = source ? TranscriptText::trimmed(source->answerTranslation) : QString();
    if (primary.isEmpty() && secondary.isEmpty())
        return std::nullopt;
    return AnswerPanelItem{source ? idText(source->id) : freshId(), primary, secondary, m_isAnswerStreaming};
}

// Gathers whatever is on screen into an unrecorded turn. One non-empty text out of the four is
// enough, so an answer without a question still gives a draft.
std::optional<ConversationTurn> AppViewModel::currentDraftQATurnIfNeeded() const
{
    ConversationTurn turn;
    // The placeholder is checked here because currentQuestionDisplayText() would fall back to the
    // last resolved question, and an older question would enter the draft.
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
    turn.languages = currentTranslationPair();
    return turn;
}

// Compares the four texts only, ignoring space around them. Id, creation time and languages do not
// count, so two turns with different ids can be the same here.
bool AppViewModel::turnsShareSameVisibleContent(const ConversationTurn& a, const ConversationTurn& b)
{
    using TranscriptText::trimmed;
    return trimmed(a.question) == trimmed(b.question) && trimmed(a.translation) == trimmed(b.translation)
        && trimmed(a.shortAnswer) == trimmed(b.shortAnswer) && trimmed(a.answerTranslation) == trimmed(b.answerTranslation);
}

// Works on the list it is given and reads no view model state, so it makes the id texts directly
// instead of using the cache behind turnIdText().
std::vector<TranscriptFeedItem> AppViewModel::feedItems(const std::vector<ConversationTurn>& turns)
{
    std::vector<TranscriptFeedItem> items;
    items.reserve(turns.size());
    for (const ConversationTurn& turn : turns)
        items.push_back(TranscriptFeedItem{idText(turn.id), turn.question, turn.translation, turn.shortAnswer,
                                           turn.answerTranslation, false, turn.translationLanguageName()});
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
    // The preview of an earlier stage of the same live text stays until its
    // replacement arrives; one of another text never shows.
    const QString& previewed = m_state.translationQueue.lectureLiveTranslationSourceText;
    // The preview must end at a word boundary of the live text: one for "Good" fits "Good
    // morning", where a space follows, but not "Goodbye", where a letter does. at() stays in
    // range, because a live text that starts with the preview and differs in size is longer than
    // it.
    if (!previewed.isEmpty() && live.startsWith(previewed)
        && (live.size() == previewed.size() || !live.at(previewed.size()).isLetterOrNumber()))
        turn.translation = meaningfulTranslationSnapshot(m_translation);
    turn.createdAt = Timestamp::fromDateTime(scheduler().wallNow());
    turn.languages = currentTranslationPair();
    return turn;
}

std::vector<LectureTranscriptItem> AppViewModel::lectureVisibleItems() const
{
    return lectureVisibleItems(0);
}

// Lists the turns from index fromTurn on, then the live text. An index past the end is allowed and
// leaves only the live row.
std::vector<LectureTranscriptItem> AppViewModel::lectureVisibleItems(size_t fromTurn) const
{
    std::vector<LectureTranscriptItem> items;
    // The sizes are unsigned, so std::min keeps the subtraction from wrapping. With 10 turns and
    // fromTurn 8 this reserves 2 + 1 = 3 places; with fromTurn 12 it reserves 1, the place of the
    // live row.
    items.reserve(m_history.size() - std::min(fromTurn, m_history.size()) + 1);
    for (size_t i = fromTurn; i < m_history.size(); ++i) {
        const ConversationTurn& turn = m_history[i];
        QString question = TranscriptText::trimmed(turn.question);
        QString translation = TranscriptText::trimmed(turn.translation);
        // A turn with no text gets no row, so an item's index is not its turn's index. Callers
        // have to match the two by id.
        if (question.isEmpty() && translation.isEmpty())
            continue;
        items.push_back(LectureTranscriptItem{turnIdText(turn.id), std::move(question), std::move(translation), false,
                                              turnSourceLanguageName(turn), turnTargetLanguageName(turn)});
    }
    if (m_preferences.mode == AppMode::lecture) {
        if (const auto live = currentLectureConversationTurnIfNeeded())
            items.push_back(LectureTranscriptItem{QStringLiteral("lecture-live"), live->question, live->translation, true});
    }
    return items;
}

// --- The overlays' list models ---

// Only the list of the current mode's overlay follows every change; the
// others catch up when the mode changes.
void AppViewModel::refreshDisplayItemModels()
{
    // This run covers whatever was scheduled. Without the cancel, a direct call would be followed
    // by a second refresh for the same changes.
    m_displayItemsRefresh.cancel();
    // The live turns of drama get a new id on every read: only the recorded
    // turns' texts are worth keeping, or the cache grows with every refresh.
    if (m_turnIdTexts.size() > 2 * qsizetype(m_history.size()) + 16) {
        // The limit leaves room so that pruning does not happen on every refresh: with 100
        // recorded turns it starts above 216 entries and leaves at most 100.
        QHash<QUuid, QString> kept;
        for (const ConversationTurn& turn : m_history)
            if (const auto found = m_turnIdTexts.constFind(turn.id); found != m_turnIdTexts.cend())
                kept.insert(turn.id, *found);
        m_turnIdTexts = std::move(kept);
    }
    switch (m_preferences.mode) {
    case AppMode::lecture: {
        // Committed turns rarely change once shown: rows that still match
        // their turns are kept without building them again.
        const std::vector<DisplayItemListModel::Row>& shown = m_lectureItemsModel->rows();
        // Shown rows hold the note where a translation is blank. The comparison has to pass each
        // translation through the same function, or those rows would not match and would be
        // rebuilt each time.
        const auto shownTranslation = missingPackNotes();
        // Rows and turns advance separately, because turns without text have no row. With turns A,
        // blank, B, C and rows A, B, live, the loop ends with row 2 and turn 3: two rows are kept,
        // and building resumes at C.
        size_t row = 0;
        size_t turn = 0;
        for (; turn < m_history.size() && row < shown.size() && !shown[row].isLive; ++turn) {
            const ConversationTurn& t = m_history[turn];
            const QString question = TranscriptText::trimmed(t.question);
            const QString translation = TranscriptText::trimmed(t.translation);
            if (question.isEmpty() && translation.isEmpty())
                continue;
            const DisplayItemListModel::Row& r = shown[row];
            // A row's languages change only with its translation.
            if (r.turnID != t.id || !DisplayItemListModel::sameText(r.primaryText, question)
                || !DisplayItemListModel::sameText(r.secondaryText, shownTranslation(translation, t.languages)))
                break;
            ++row;
        }
        std::vector<DisplayItemListModel::Row> rows;
        size_t itemTurn = turn;
        for (LectureTranscriptItem& item : lectureVisibleItems(turn)) {
            // Turns are compared by QUuid, so the item's text is parsed back. The live row has a
            // fixed name instead of an id and gets a null one.
            const QUuid id = item.isLive ? QUuid() : QUuid::fromString(item.id);
            // The items follow the turns they list, in order.
            while (!item.isLive && itemTurn < m_history.size() && m_history[itemTurn].id != id)
                ++itemTurn;
            const bool ofTurn = !item.isLive && itemTurn < m_history.size();
            // A recorded turn is noted for the languages it was spoken under; the live row passes
            // no pair, which means the current one.
            item.targetText = shownTranslation(item.targetText, ofTurn ? m_history[itemTurn].languages : std::nullopt);
            rows.push_back({std::move(item.id), std::move(item.sourceText), std::move(item.targetText), {}, {}, item.isLive, id,
                            {}, std::move(item.sourceLanguageName), std::move(item.targetLanguageName)});
        }
        // The list holds only the rows after the kept ones, and the second argument tells the
        // model where they begin.
        m_lectureItemsModel->apply(std::move(rows), row);
        break;
    }
    case AppMode::drama: {
        // The subtitles as visibleTeacherItems() lists them, each saying why
        // it has no translation where its pack is missing, as lecture rows do.
        const auto shownTranslation = missingPackNotes();
        std::vector<DisplayItemListModel::Row> rows;
        // The translation is trimmed first, since the note replaces only an empty string and a
        // blank one would hide it.
        for (const ConversationTurn& turn : visibleHistory())
            rows.push_back({turnIdText(turn.id), turn.question,
                            shownTranslation(TranscriptText::trimmed(turn.translation), turn.languages), {}, {}, false});
        if (auto live = currentTeacherPanelItemIfNeeded())
            rows.push_back({std::move(live->id), std::move(live->primaryText),
                            shownTranslation(live->secondaryText, std::nullopt), {}, {}, true});
        m_teacherItemsModel->apply(std::move(rows));
        break;
    }
    case AppMode::pre:
    case AppMode::interview: {
        std::vector<DisplayItemListModel::Row> rows;
        // These rows carry the answers, the local creation time and the language names. Their
        // translations go in as they are, without a note about a missing pack.
        for (const ConversationTurn& turn : visibleHistory())
            rows.push_back({turnIdText(turn.id), turn.question, turn.translation, turn.shortAnswer, turn.answerTranslation, false,
                            turn.id, turn.createdAt.toDateTime().toLocalTime(), turnSourceLanguageName(turn),
                            turnTargetLanguageName(turn)});
        m_historyItemsModel->apply(std::move(rows));
        break;
    }
    }
}

// Fills its cache from a const method. The text of an id does not change, so entries are dropped
// only to limit the size. The result is a copy and survives later inserts into the hash.
QString AppViewModel::turnIdText(const QUuid& id) const
{
    auto found = m_turnIdTexts.constFind(id);
    if (found == m_turnIdTexts.cend())
        found = m_turnIdTexts.insert(id, canonicalUuidText(id));
    return *found;
}

namespace {
// The reference points into the hash and holds only until the next insert, so callers must copy it
// at once, as the two below do by returning a QString.
const QString& cachedName(QHash<QString, QString>& names, const SupportedTranslationLanguage& language)
{
    auto found = names.find(language.translationIdentifier());
    if (found == names.end())
        found = names.insert(language.translationIdentifier(), language.displayName());
    return *found;
}
} // namespace

// A turn recorded without languages gives an empty name.
QString AppViewModel::turnSourceLanguageName(const ConversationTurn& turn) const
{
    return turn.languages ? cachedName(m_languageNames, turn.languages->source) : QString();
}

QString AppViewModel::turnTargetLanguageName(const ConversationTurn& turn) const
{
    return turn.languages ? cachedName(m_languageNames, turn.languages->target) : QString();
}

// Speaks of the current pair only. A refusal is stored with the pair generation it belongs to, so
// it stops counting once the generation changes.
bool AppViewModel::translationAwaitsLanguagePack() const
{
    // The check says so, or the engine refused the last text for that reason.
    return translationAvailabilityStatus() == LocalTranslationAvailabilityStatus::needsDownload
        || m_state.translationQueue.missingPackGeneration == currentTranslationPairGeneration();
}

QString AppViewModel::missingLanguagePackText() const
{
    return TranslationMessages::availabilityMessage(TranslationPairStatus::needsDownload, currentTranslationPairLabel());
}

QString AppViewModel::missingLanguagePackNote(const std::optional<TranslationPair>& pair) const
{
    // For the current pair the answer follows the present state, so the note goes away once the
    // pack is no longer awaited.
    if (!pair || translationPairKey(*pair) == translationPairKey(currentTranslationPair()))
        return translationAwaitsLanguagePack() ? missingLanguagePackText() : QString();
    // Any other pair can't be asked about its present state here; what counts is whether it was
    // recorded as left without its pack.
    if (!m_state.translationPair.leftWithoutLanguagePack.contains(translationPairKey(*pair)))
        return {};
    return TranslationMessages::availabilityMessage(TranslationPairStatus::needsDownload, translationPairLabel(*pair));
}

// Without its language pack no text gets a translation, the live one nor
// those that have ended: each row says why instead of leaving a blank under
// its language's name, for the pair it was said under (a later pair's pack
// does not translate it). The note is never kept as a translation.
std::function<QString(const QString&, const std::optional<TranslationPair>&)> AppViewModel::missingPackNotes() const
{
    // The cache is shared, so copies of the returned function use the same notes. The function
    // captures this and the current pair, so it must not outlive the view model and should be made
    // anew for each refresh, or its notes go stale.
    auto notes = std::make_shared<QHash<QString, QString>>();
    const QString current = translationPairKey(currentTranslationPair());
    return [this, notes, current](const QString& translation, const std::optional<TranslationPair>& pair) {
        if (!translation.isEmpty())
            return translation;
        // Asked once per pair however many rows share it.
        const QString key = pair ? translationPairKey(*pair) : current;
        // No pair shares the key of the current pair, which agrees with missingLanguagePackNote(),
        // where both take the same branch.
        auto found = notes->constFind(key);
        if (found == notes->cend())
            found = notes->insert(key, missingLanguagePackNote(pair));
        return *found;
    };
}

// A missing pack takes precedence over the transcript's own state, whether the result is final or
// not.
QString AppViewModel::transcribingStatusText(bool isFinal) const
{
    if (translationAwaitsLanguagePack())
        return QStringLiteral("等待翻译语言包");
    return isFinal ? QStringLiteral("结果已稳定") : QStringLiteral("快速转写中");
}

// The list below must hold each text that transcribingStatusText() can return. One left out would
// stay on screen, because this function would no longer recognise it as its own.
void AppViewModel::refreshTranscribingStatusText()
{
    // Only the line a transcript set: another (paused, a failure) stays.
    static const QStringList transcribing{QStringLiteral("快速转写中"), QStringLiteral("结果已稳定"),
                                          QStringLiteral("等待翻译语言包")};
    if (!m_isSessionRunning || !transcribing.contains(m_runtimeStatusText))
        return;
    // A final result leaves no live segment behind it.
    setRuntimeStatusText(transcribingStatusText(!m_state.transcriptPipeline.analyzerVolatileSegment));
}

void AppViewModel::markDisplayItemsDirty()
{
    // A pending refresh reads the state when it runs, so it also covers changes made after it was
    // scheduled.
    if (m_displayItemsRefresh.isPending())
        return;
    m_displayItemsRefresh = scheduler().later(this, [this] { refreshDisplayItemModels(); });
}

void AppViewModel::connectDisplayItemModels()
{
    // The models must exist before the first refresh, which uses them without checking for null.
    m_lectureItemsModel = std::make_unique<DisplayItemListModel>();
    m_teacherItemsModel = std::make_unique<DisplayItemListModel>();
    m_historyItemsModel = std::make_unique<DisplayItemListModel>();
    // The signals are listed in one braced list, so they must all have the same signature; one
    // with other parameters would not compile here.
    for (auto changed : {&AppViewModel::historyChanged, &AppViewModel::currentConversationTurnChanged,
                         &AppViewModel::transcriptChanged, &AppViewModel::translationChanged,
                         &AppViewModel::shortAnswerChanged, &AppViewModel::answerTranslationChanged,
                         &AppViewModel::isAnswerStreamingChanged, &AppViewModel::preferencesChanged,
                         &AppViewModel::translationAvailabilityStatusChanged, &AppViewModel::translationEngineTextChanged})
        connect(this, changed, this, &AppViewModel::markDisplayItemsDirty);
    connect(this, &AppViewModel::translationAvailabilityStatusChanged, this, &AppViewModel::refreshTranscribingStatusText);
    // Fills the current mode's model at once instead of waiting for the first change.
    refreshDisplayItemModels();
}
