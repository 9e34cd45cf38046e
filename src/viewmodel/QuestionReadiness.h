#pragma once

#include "models/LiveItems.h"
#include "viewmodel/ViewModelTuning.h"

#include <QString>

#include <chrono>
#include <optional>

class LexicalTagger;

// When a question candidate has been asked far enough to answer, and how a
// newer candidate relates to the answer already running. Pure rules: the
// caller passes how long the transcript has stood still and the word tagger.
namespace QuestionReadiness {

using Duration = std::chrono::milliseconds;

// Ends with a sentence mark (Latin or full-width).
bool hasStrongBoundary(const QString& text);
// A whole question rather than the start of one; `isFinal` when the utterance has ended.
bool isLikelyComplete(const QString& text, AnswerQuestionCandidateSource source, bool isFinal, LexicalTagger& tagger);
// What makes the candidate ready now, if anything: the utterance's end, its
// mark, or (long enough) a pause of the source's threshold. With `endGuessed`
// (the candidate's end, or its last mark, was guessed from a pause, not given
// by the recogniser) only the pause counts.
std::optional<QuestionReadinessTrigger> trigger(const QString& text, AnswerQuestionCandidateSource source, bool isFinal,
                                                Duration stillFor, LexicalTagger& tagger, bool endGuessed = false);
// When to look again for a pause: just past the threshold, never sooner than 120 ms.
Duration pauseCheckDelay(AnswerQuestionCandidateSource source, Duration stillFor);
// A candidate long enough for a pause whose pause has not yet lasted.
bool awaitsPause(const QString& text, AnswerQuestionCandidateSource source, Duration stillFor);
// The running answer's question grown a little or cut a little short: still
// the same question; never where its last word grew into a longer one.
bool continuesAnswer(const QString& active, const QString& question);
// A clearly different question, or a much shorter one that has ended.
bool restartsAnswer(const QString& active, const QString& question);
// Two questions that read as one growing (one begins the other, or they mostly agree).
bool shareSameProgression(const QString& a, const QString& b);

} // namespace QuestionReadiness
