#pragma once

#include <QString>

// Types and constants private to the view model's implementation: the
// question pipeline's candidates and boundaries, drama detection phases, the
// timing thresholds, the question word sets and the official endpoints.

// Drama mode's automatic source-language detection.
enum class DramaAutoDetectionPhase { idle, waitingForSpeech, analyzing, locked };

// Which transcript a question candidate was taken from; it picks the pause threshold.
enum class AnswerQuestionCandidateSource { committed, visibleTranscript };

// One question the question pipeline may answer.
struct AnswerQuestionCandidate {
    QString text;
    AnswerQuestionCandidateSource source = AnswerQuestionCandidateSource::visibleTranscript;
    QString transcriptSnapshot;
    QString translationSnapshot;
    QString consumeTranscriptBoundary;
    QString consumeTranslationBoundary;
    // Its last sentence mark, or its end, was guessed from a pause rather than
    // given by the recogniser (see SpeechTranscriptUpdate): the speaker may go on.
    bool endGuessed = false;

    friend bool operator==(const AnswerQuestionCandidate&, const AnswerQuestionCandidate&) = default;
};

// The texts marked as consumed when an answered question is finalised.
struct AnswerConsumptionBoundary {
    QString transcript;
    QString translation;
};

// The unread part of a transcript.
struct UnreadQuestionSlice {
    QString text;
    QString consumeBoundary;
    // The text ends where the source does, inside its guessed tail.
    bool endGuessed = false;

    friend bool operator==(const UnreadQuestionSlice&, const UnreadQuestionSlice&) = default;
};

namespace ViewModelTuning {

// Seconds. The thresholds are 0.58 s and 1.02 s exactly.
inline constexpr double committedAnswerPauseTriggerThreshold = 0.58;
inline constexpr double visibleTranscriptAnswerPauseTriggerThreshold = 1.02;
inline constexpr double answerPauseCheckSlack = 0.08;
inline constexpr double answerFinalizationDelay = 0.75;
inline constexpr double lecturePauseCommitTriggerThreshold = 0.95;
// A not-final candidate is ready by a pause alone with 3 words or 14 characters.
inline constexpr int minimumProvisionalAnswerWordCount = 3;
inline constexpr int minimumProvisionalAnswerCharacterCount = 14;

// Ending waits for the recogniser to recognise the audio it has not yet:
// at most this long, plus this much for each second of that audio (a
// decoder held to a third of a core takes about 1.5 s for a second of speech
// under noise).
inline constexpr double finishHeardBaseSeconds = 5.0;
inline constexpr double finishHeardSecondsPerQueuedSecond = 2.0;
// Never longer than this: the student is told the bound, and what it cuts
// off is said in the end dialog.
inline constexpr double finishHeardMostSeconds = 60.0;

inline constexpr double pauseThreshold(AnswerQuestionCandidateSource source)
{
    return source == AnswerQuestionCandidateSource::committed ? committedAnswerPauseTriggerThreshold
                                                              : visibleTranscriptAnswerPauseTriggerThreshold;
}

} // namespace ViewModelTuning
