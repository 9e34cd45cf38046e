#include "core/QuestionVocabulary.h"
#include "viewmodel/ViewModelTuning.h"
#include "viewmodel/ViewModelTypes.h"

#include <gtest/gtest.h>

TEST(ViewModelTypes, AlertsBuiltFromTheSameTextsAreDistinct)
{
    const AuthAlertContext a(QStringLiteral("t"), QStringLiteral("m"), true);
    const AuthAlertContext b(QStringLiteral("t"), QStringLiteral("m"), true);
    EXPECT_NE(a, b);
    EXPECT_NE(a.id, b.id);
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
    EXPECT_EQ(reasonQuestionWords(), (QSet<QString>{QStringLiteral("why"), QStringLiteral("pourquoi")}));
    // No question ends where the sentence stage holds a sentence open.
    for (const auto* set : {&articlesAndPossessives(), &conjunctions()})
        for (const QString& word : *set)
            EXPECT_TRUE(unfinishedEndings().contains(word)) << word.toStdString();
}

TEST(CanonicalUuidTextTest, IsTheUpperCaseFormWithoutBraces)
{
    for (int i = 0; i < 50; ++i) {
        const QUuid id = QUuid::createUuid();
        EXPECT_EQ(canonicalUuidText(id), id.toString(QUuid::WithoutBraces).toUpper());
    }
    EXPECT_EQ(canonicalUuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
}
