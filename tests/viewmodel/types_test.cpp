/*
 * Pins down the value behaviour that other code can rely on: when two view model values count as
 * equal, how long the pause thresholds are, and how recognised words are classified and
 * normalised. Each case builds its own values and shares no state with the others, so they can run
 * in any order. Exact texts and numbers are written out here, so changing one in the production
 * code means changing it here too.
 */
#include "core/QuestionVocabulary.h"
#include "viewmodel/ViewModelTuning.h"
#include "viewmodel/ViewModelTypes.h"

#include <gtest/gtest.h>

TEST(ViewModelTypes, AlertsBuiltFromTheSameTextsAreDistinct)
{
    const AuthAlertContext a(QStringLiteral("t"), QStringLiteral("m"), true);
    const AuthAlertContext b(QStringLiteral("t"), QStringLiteral("m"), true);
    // The texts and flag match, so only the id can tell the two apart; showing the same message
    // twice yields two distinct alerts.
    EXPECT_NE(a, b);
    EXPECT_NE(a.id, b.id);
    // Copying keeps the id, so a copy still stands for the same alert.
    const AuthAlertContext copy = a;
    EXPECT_EQ(copy, a);
}

TEST(ViewModelTypes, UpdatePromptsCompareIdAndEveryField)
{
    using Mode = AppUpdatePromptContext::Mode;
    const AppUpdatePromptContext a(Mode::required, 42, QStringLiteral("2.0"), QStringLiteral("https://x/d"),
                                   QStringLiteral("t"), QStringLiteral("m"));
    const AppUpdatePromptContext b(Mode::required, 42, QStringLiteral("2.0"), QStringLiteral("https://x/d"),
                                   QStringLiteral("t"), QStringLiteral("m"));
    EXPECT_NE(a, b);
    EXPECT_EQ(AppUpdatePromptContext(a), a);

    // The copy shares a's id, so the inequality below can only come from the cleared link.
    AppUpdatePromptContext withoutLink = a;
    withoutLink.downloadURL.reset();
    EXPECT_NE(withoutLink, a);
}

TEST(ViewModelTypes, TurnstileStatesCompareCaseAndMessage)
{
    using S = LoginTurnstileClientState;
    EXPECT_NE(S::failed(QStringLiteral("a")), S::failed(QStringLiteral("b")));
    EXPECT_EQ(S::failed(QStringLiteral("a")), S::failed(QStringLiteral("a")));
    EXPECT_NE(S::idle(), S::verified());
    EXPECT_EQ(S(), S::idle());
}

TEST(ViewModelTypes, FeedbackErrorText)
{
    EXPECT_EQ(FeedbackSubmissionError().description(), QStringLiteral("请输入反馈内容"));
    EXPECT_EQ(FeedbackSubmissionError(), FeedbackSubmissionError(FeedbackSubmissionError::Kind::emptyMessage));
}

TEST(ViewModelTuning, PauseThresholdsAreNeverSwapped)
{
    // Committed text needs the shorter pause, 0.58 against 1.02 for text that is merely visible;
    // exchanging the two fails both lines.
    EXPECT_DOUBLE_EQ(ViewModelTuning::pauseThreshold(AnswerQuestionCandidateSource::committed), 0.58);
    EXPECT_DOUBLE_EQ(ViewModelTuning::pauseThreshold(AnswerQuestionCandidateSource::visibleTranscript), 1.02);
    EXPECT_DOUBLE_EQ(ViewModelTuning::answerFinalizationDelay, 0.75);
}

TEST(QuestionVocabulary, OneWordListForTheSentenceStageAndTheQuestionPipeline)
{
    using namespace QuestionVocabulary;
    for (const char* word : {"d", "t-on", "the", "what", "your", "because"})
        EXPECT_TRUE(unfinishedEndings().contains(QString::fromUtf8(word))) << word;
    EXPECT_TRUE(questionWords().contains(QStringLiteral("quest-ce")));
    EXPECT_TRUE(unfinishedPhrases().contains(QStringLiteral("qu'est-ce que")));
    // Compared as a whole set, so an added word fails here, unlike the membership checks above.
    EXPECT_EQ(reasonQuestionWords(), (QSet<QString>{QStringLiteral("why"), QStringLiteral("pourquoi")}));
    // No question ends where the sentence stage holds a sentence open.
    for (const auto* set : {&articlesAndPossessives(), &conjunctions()})
        for (const QString& word : *set)
            EXPECT_TRUE(unfinishedEndings().contains(word)) << word.toStdString();
}

// Words a recogniser writes one way or another, written one way.
TEST(QuestionVocabulary, ContractionsAndNumbersAreSpeltOut)
{
    // Tens absorb a following unit (20 + 5 gives 25), but two units stay apart, as in "5 6", and
    // "and" ends a number, leaving "2000 and 5". The ending 's expands after "what", "it" and
    // "let" but stays on "supervisor's", where it marks possession.
    const struct {
        const char* words;
        const char* spelt;
    } cases[] = {
        {"you don't like it", "you do not like it"},
        {"won't can't cannot shan't let's", "will not can not can not shall not let us"},
        {"they're we've i'll i'm you'd", "they are we have i will i am you would"},
        {"what's it's", "what is it is"},
        {"the supervisor's view", "the supervisor's view"},
        {"five students", "5 students"},
        {"twenty five students", "25 students"},
        {"twenty-five students", "25 students"},
        {"one hundred twenty five", "125"},
        {"two thousand and five", "2000 and 5"},
        {"rooms five six", "rooms 5 6"},
        {"the first year", "the 1st year"},
        {"soixante-dix quatre-vingt-dix quatre-vingts", "70 90 80"},
        {"chapter 7", "chapter 7"},
    };
    for (const auto& c : cases) {
        // Word lists are compared, not strings, so "can't" must become two entries and "twenty
        // five" a single one.
        EXPECT_EQ(QuestionVocabulary::withContractionsAndNumbersSpeltOut(QString::fromUtf8(c.words).split(QLatin1Char(' '))),
                  QString::fromUtf8(c.spelt).split(QLatin1Char(' ')))
            << c.words;
    }
}

TEST(CanonicalUuidTextTest, IsTheUpperCaseFormWithoutBraces)
{
    for (int i = 0; i < 50; ++i) {
        const QUuid id = QUuid::createUuid();
        EXPECT_EQ(canonicalUuidText(id), id.toString(QUuid::WithoutBraces).toUpper());
    }
    // A null id still gives full-length text, not an empty string.
    EXPECT_EQ(canonicalUuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
}
