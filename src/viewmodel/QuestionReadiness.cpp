/*
 * Decides when recognised speech has become a question worth answering, and whether a newer
 * question continues or replaces the one being answered. trigger drops text that is too short,
 * asks isLikelyComplete about the wording, then picks final, punctuation or pause as the reason.
 * pauseCheckDelay and awaitsPause serve the pause case and read the same threshold as trigger, so
 * the three agree on when a pause is long enough. continuesAnswer and restartsAnswer compare raw
 * texts, while shareSameProgression compares normalised ones. The code keeps no state: the caller
 * supplies how long the text has been still.
 */
#include "viewmodel/QuestionReadiness.h"

#include "viewmodel/QuestionText.h"
#include "viewmodel/TranscriptStabilisation.h"
#include "viewmodel/TranscriptText.h"

#include <algorithm>
#include <cmath>

namespace QuestionReadiness {

namespace {

constexpr Duration pauseCheckSlack{80};
constexpr Duration minimumPauseCheckDelay{120};
constexpr double sameProgressionRatio = 0.82;
constexpr double restartPrefixRatio = 0.86;
// A question this many characters shorter than the running one, or this many longer, is another one.
constexpr qsizetype continuesWhenShorterBy = 18;
constexpr qsizetype continuesWhenLongerBy = 72;

using TranscriptText::characterCount;
using TranscriptText::growsLastWord;
using TranscriptText::trimmed;

Duration pauseThreshold(AnswerQuestionCandidateSource source)
{
    return Duration(std::lround(ViewModelTuning::pauseThreshold(source) * 1000));
}

// Both measures must fall short: "why" is rejected, while "why now" passes with 7 characters
// because it has two words.
bool tooShortToAsk(qsizetype words, qsizetype length)
{
    return length < 8 && words < 2;
}

bool longEnoughForPause(qsizetype words, qsizetype length)
{
    return words >= ViewModelTuning::minimumProvisionalAnswerWordCount
        || length >= ViewModelTuning::minimumProvisionalAnswerCharacterCount;
}

} // namespace

bool hasStrongBoundary(const QString& text)
{
    const QStringView last = TranscriptText::lastCharacter(trimmed(text));
    // An empty text, or a last character of more than one UTF-16 unit, stops here, before front()
    // is read.
    if (last.size() != 1)
        return false;
    switch (last.front().unicode()) {
    case '?': case '.': case '!': case ':':
    case 0xFF1F: case 0x3002: case 0xFF01:
        return true;
    default:
        return false;
    }
}

bool isLikelyComplete(const QString& text, AnswerQuestionCandidateSource source, bool isFinal, LexicalTagger& tagger)
{
    const QString n = QuestionText::normalizedQuestionCandidate(text);
    if (n.isEmpty())
        return false;
    // A closing mark settles it before the ending and verb checks below, so those judge only
    // unmarked text.
    if (hasStrongBoundary(n))
        return true;
    const QStringList tokens = QuestionText::normalizedQuestionHeuristicTokens(n);
    const qsizetype k = tokens.size();
    // An utterance that ended is the whole question whatever its last word
    // ("who did you work with"); only a partial result may still go on.
    if ((!isFinal || k < 3) && QuestionText::hasIncompleteQuestionEnding(n))
        return false;
    const qsizetype length = characterCount(n);
    if (k < 2 && length < 8)
        return false;
    if (QuestionText::startsWithOpenQuestionLead(tokens)) {
        if (k < 2 || !QuestionText::containsLikelyVerb(n, tagger))
            return false;
        // "Why did you choose": the question stops on its verb.
        if (QuestionText::startsWithReasonQuestionLead(tokens) && QuestionText::lastTokenLooksVerbLike(n, tagger))
            return false;
    }
    if (isFinal)
        return k >= 2 || length >= 12;
    const qsizetype partialLength = source == AnswerQuestionCandidateSource::committed ? 18 : 20;
    // With two tokens and 19 characters, a committed partial passes and one from another source
    // doesn't.
    return k >= 3 || length >= partialLength;
}

std::optional<QuestionReadinessTrigger> trigger(const QString& text, AnswerQuestionCandidateSource source, bool isFinal,
                                                Duration stillFor, LexicalTagger& tagger, bool endGuessed)
{
    QString t = trimmed(text);
    if (endGuessed) {
        // A pause our own stage read as a sentence end is no word from the
        // recogniser that the speaker stopped: the question is judged as
        // still open, and only a pause that lasts makes it ready.
        isFinal = false;
        // chop(1) removes the whole mark, since hasStrongBoundary accepts only a single UTF-16
        // unit.
        if (hasStrongBoundary(t))
            t.chop(1);
    }
    const qsizetype words = TranscriptText::wordCount(t);
    const qsizetype length = characterCount(t);
    if (tooShortToAsk(words, length))
        return std::nullopt;
    if (!isLikelyComplete(t, source, isFinal, tagger))
        return std::nullopt;
    const bool strong = hasStrongBoundary(t);
    // A final text is decided here and never waits for a pause. The bar is higher than in
    // isLikelyComplete: two words of 12 characters without a mark pass there but give no trigger
    // here.
    if (isFinal) {
        if (strong || words >= 3 || length >= 18)
            return QuestionReadinessTrigger::final;
        return std::nullopt;
    }
    // A single word with a mark doesn't qualify and has to meet the pause condition below.
    if (strong && words >= 2)
        return QuestionReadinessTrigger::punctuation;
    if (longEnoughForPause(words, length) && stillFor >= pauseThreshold(source))
        return QuestionReadinessTrigger::pause;
    return std::nullopt;
}

Duration pauseCheckDelay(AnswerQuestionCandidateSource source, Duration stillFor)
{
    const Duration threshold = pauseThreshold(source);
    if (stillFor >= threshold)
        return minimumPauseCheckDelay;
    // The slack puts the check just past the threshold. With a threshold of 900, stillFor 500
    // gives 480, and 880 gives 100, raised to 120.
    return std::max(threshold - stillFor + pauseCheckSlack, minimumPauseCheckDelay);
}

// Checks length and time but not completeness, so true doesn't promise that trigger will fire
// after the pause.
bool awaitsPause(const QString& text, AnswerQuestionCandidateSource source, Duration stillFor)
{
    const QString t = trimmed(text);
    const qsizetype words = TranscriptText::wordCount(t);
    const qsizetype length = characterCount(t);
    if (tooShortToAsk(words, length) || !longEnoughForPause(words, length))
        return false;
    return stillFor < pauseThreshold(source);
}

bool continuesAnswer(const QString& active, const QString& question)
{
    if (active.isEmpty())
        return false;
    if (question == active)
        return true;
    // A last word grown into a longer one ("car" to "card") is that word
    // rewritten, whatever the question it asks.
    if (active.startsWith(question))
        return !growsLastWord(question, active)
               && characterCount(active) - characterCount(question) < continuesWhenShorterBy;
    if (question.startsWith(active))
        return !growsLastWord(active, question)
               && characterCount(question) - characterCount(active) < continuesWhenLongerBy;
    return false;
}

// Never true together with continuesAnswer, but both can be false: a question that extends the
// active one by 72 characters or more neither continues nor restarts it.
bool restartsAnswer(const QString& active, const QString& question)
{
    if (active.isEmpty() || question == active)
        return false;
    if (active.startsWith(question))
        return characterCount(active) - characterCount(question) >= continuesWhenShorterBy && hasStrongBoundary(question);
    if (question.startsWith(active))
        return false;
    return TranscriptStabilisation::sharedPrefixRatio(active, question) < restartPrefixRatio;
}

bool shareSameProgression(const QString& a, const QString& b)
{
    const QString x = QuestionText::normalizedQuestionCandidate(a);
    const QString y = QuestionText::normalizedQuestionCandidate(b);
    // Every string starts with the empty one, so without this an empty candidate would match
    // anything.
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y || x.startsWith(y) || y.startsWith(x))
        return true;
    return TranscriptStabilisation::sharedPrefixRatio(x, y) >= sameProgressionRatio;
}

} // namespace QuestionReadiness
