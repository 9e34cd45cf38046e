#pragma once

#include "speech/SpeechEngine.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// Gives an engine that never punctuates the sentences the rest of the app
// reads: a sentence ends at the end of every final utterance and at a pause
// inside it that is long for this speaker (from the word timings), "?" when
// it reads as a question, else "."; sentence starts and a lone "i" are
// capitalised. In a partial result only the sentences a pause has closed get
// their mark; the live tail stays open. Text the engine did punctuate, and
// text that is not written in words separated by spaces (Chinese), passes
// unchanged. Const and thread-safe; the speaker's pace is the caller's state.
class SentenceStage {
public:
    // How fast this speaker talks and how often it pauses: the lengths of
    // the words heard lately and the gaps between them.
    struct Pace {
        std::deque<double> wordSeconds;
        std::deque<double> gapSeconds;
    };

    // What makes a pause a sentence end. A pause counts by how much longer
    // it is than the speaker's own longer gaps between words (so a speaker
    // who often pauses inside sentences needs a longer one), in units of the
    // speaker's typical word length (so a fast speaker's short pause counts
    // as much as a slow speaker's long one), and the words on each side move
    // it: one that opens a question after it, one that carries the sentence
    // on. A sentence that reads unfinished ("what is your greatest", "…of
    // the") never ends at a pause, nor one whose short opening clause ("when
    // the test fails", "in the second stage") is all it has said.
    struct Weights {
        // Tuned on Festival's HTS and kal voices, flite's awb (each also
        // pausing only briefly between sentences) and espeak-ng's American
        // voice at three rates (bench_sentence_ends --tune).
        double threshold = 0.40;          // score at which a pause ends a sentence
        double questionOpener = 0.30;     // the next words open a question
        double sentenceOpener = 0.0;      // the next word typically opens a sentence
        double shortSentence = -0.10;     // fewer than three words so far
        double continuation = -1.00;      // the next word carries the sentence on ("and", "than", "of")
        double minimumSeconds = 0.02;     // shorter gaps never end a sentence
        double certainSeconds = 0.55;     // longer ones always do (unless unfinished or carried on)
        double defaultWordSeconds = 0.28; // until enough words were heard
        double pauseLevel = 0.25;         // share of the speaker's longer gaps a pause must exceed
        double pauseQuantile = 0.80;      // which of its gaps count as its longer ones
        double clauseWords = 4;           // an opening clause is at most this long
        // Score at which a pause ends a sentence whose words have waited long
        // for an end (ProgressiveFinalizer::Config::lateSeconds).
        double lateThreshold = 0.2;
        // Score of the pause alone (in word lengths past the speaker's usual
        // gaps) at which a sentence that has waited longer still
        // (ProgressiveFinalizer::Config::lastChanceSeconds) ends there.
        double lastChanceThreshold = 0.2;
        // Score per unit of the engine's language-model odds that a sentence
        // starts after the pause (SpeechWordTiming::sentenceStartOdds), for
        // an end at once, and for one judged late or at its last chance.
        double languageModel = 0.1;
        double languageModelLate = 0.2;
        // Odds from which a sentence that waited long ends where the speaker
        // made no pause (a voice that runs one sentence into the next).
        double languageModelEnd = 0.5;
    };

    // Follows the speaker's pace.
    SentenceStage();
    explicit SentenceStage(Weights weights);
    // A sentence ends at every pause of at least `pauseSeconds`, whoever speaks.
    static SentenceStage fixedThreshold(double pauseSeconds);

    // The whole result punctuated: its words as one sentence stream.
    SpeechEngineResult apply(const SpeechEngineResult& result, const Pace& pace = {}) const;
    QString punctuated(const QString& text, const std::vector<SpeechWordTiming>& words, bool isFinal,
                       const Pace& pace = {}) const;

    // Where sentences end among `tokens` (the words of one utterance, with
    // their timings `words` when they match): the index after each closed
    // sentence's last word, the last token's too when `isFinal`. `lead` are
    // the words of a sentence begun before the first token (lower case).
    std::vector<qsizetype> sentenceEnds(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                        bool isFinal, const Pace& pace, const QStringList& lead = {}) const;
    // Where a sentence whose end was not found most likely ended among the
    // cuts [1, limit) before the first end it finds: the index after the
    // pause that scores highest, at least `lateThreshold`, among those that
    // stand out from the speaker's gaps and come before a word that
    // typically opens a sentence (an instruction's verb too); 0 when none
    // does. Read with the words after it known, a sentence may end on a
    // demonstrative that stood for its noun ("…those" + "had he…").
    qsizetype likeliestEnd(const QStringList& tokens, const std::vector<SpeechWordTiming>& words, qsizetype limit,
                           const Pace& pace, const QStringList& lead = {}) const;
    // Where such a sentence ends once it has waited longer still: among the
    // same cuts, the pause that stands out most from the speaker's gaps, at
    // least `lastChanceThreshold`, before a word that opens a sentence and
    // does not carry this one on ("and", "to"), even where the words before
    // it read unfinished (a misheard last word: "…two eggs in" for "…to
    // exit"); never after an article or a conjunction, nor closing fewer
    // than three words or an opening clause; 0 when none does.
    qsizetype lastChanceEnd(const QStringList& tokens, const std::vector<SpeechWordTiming>& words, qsizetype limit,
                            const Pace& pace, const QStringList& lead = {}) const;
    // The tokens with their sentences' marks and capitals; a sentence begun
    // in `lead` goes on without a capital.
    static QString punctuate(const QStringList& tokens, const std::vector<qsizetype>& ends,
                             const QStringList& lead = {});
    // Remembers the word lengths of a final utterance.
    void learnPace(const std::vector<SpeechWordTiming>& words, Pace& pace) const;

    // The timings belong to exactly these words.
    static bool timingsMatch(const QStringList& tokens, const std::vector<SpeechWordTiming>& words);
    // Punctuated already, or a script written without spaces between words.
    static bool passesUnchanged(const QString& text);
    // The words (lower case, no marks) open a question: a wh-word, an
    // auxiliary or modal before its subject, or a prompt such as "tell me about".
    static bool readsAsQuestion(const QStringList& words);
    // The words (lower case) cannot end a sentence: the last is an article,
    // possessive, preposition, conjunction or auxiliary, or a superlative
    // after one ("your greatest").
    static bool readsUnfinished(const QStringList& words);
    // Where a run of words without a sentence end reads best cut open: the
    // index of the word after the cut among [1, limit), at the longest gap
    // whose sides read neither unfinished nor carried on; 0 when none does.
    static qsizetype bestOpenCut(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                 qsizetype limit, const QStringList& lead = {});
    // The word `next` (lower case) carries `sentence` on after a pause: a
    // conjunction or preposition ("and", "than", "of"), or the verb its last
    // clause's subject waits for ("i think my greatest strength" + "is").
    static bool carriesOn(const QStringList& sentence, const QString& next);
    // The word `next` (lower case) goes on a list of numbered choices the
    // sentence is saying: "one to …, two to …".
    static bool listGoesOn(const QStringList& sentence, const QString& next);
    // The words (lower case) open with a subordinate clause or a phrase that
    // the sentence proper follows ("when the test fails", "at first").
    static bool opensWithClause(const QStringList& words);

private:
    struct Gap {
        double seconds = 0;       // the silence between the two words
        double wordSeconds = 0;   // the speaker's typical word length
        double pauseLevel = 0;    // the speaker's typical longer gap
        double startOdds = 0;     // the language model's odds that a sentence starts after it
    };
    // How strongly the pause before `next` ends `sentence`: an end from the
    // threshold on; minus infinity where it never can, infinity where it must.
    // `late`: judged once the words after it are known, for a late end.
    double pauseScore(const QStringList& sentence, const QStringList& lower, qsizetype next, const Gap& gap,
                      bool openingClause, bool late) const;
    std::vector<qsizetype> endsAndScores(const QStringList& tokens, const std::vector<SpeechWordTiming>& words,
                                         bool isFinal, const Pace& pace, const QStringList& lead,
                                         std::vector<double>* scores, std::vector<double>* lastChanceScores) const;
    double lastChanceScore(const QStringList& sentence, const QStringList& lower, qsizetype next, const Gap& gap,
                           bool openingClause) const;

    Weights m_weights;
    bool m_fixed = false;
    double m_fixedSeconds = 0;
};
