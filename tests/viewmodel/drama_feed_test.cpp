// The drama feed as a dialogue goes on: every subtitle keeps its own
// translation whatever the target's length, and the end of the session
// saves each subtitle once.
#include "ViewModelTest.h"

#include "viewmodel/FeedText.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Language = SupportedTranslationLanguage;

struct Line {
    QString heard;
    QString translated;
};

// Spanish runs longer than the English it translates, as Apertium's
// European targets do.
const std::vector<Line>& dialogue()
{
    static const std::vector<Line> lines{
        {QStringLiteral("I never wanted any of this to happen to our family."),
         QStringLiteral("Nunca quise que nada de esto le pasara a nuestra querida familia.")},
        {QStringLiteral("You did not even tell your own mother."),
         QStringLiteral("Ni siquiera se lo dijiste a tu propia madre de verdad.")},
        {QStringLiteral("Please listen to me."), QStringLiteral("Por favor, escúchame a mí.")},
        {QStringLiteral("We have to leave the city before the sun goes down."),
         QStringLiteral("Tenemos que dejar la ciudad antes de que se ponga el sol.")},
        {QStringLiteral("Where did you put the keys?"), QStringLiteral("¿Dónde pusiste las llaves del coche?")},
        {QStringLiteral("I will wait for you at the station."),
         QStringLiteral("Te esperaré en la estación de tren, no llegues tarde.")},
    };
    return lines;
}

QString firstWords(const QString& text, int count)
{
    return text.split(QLatin1Char(' ')).mid(0, count).join(QLatin1Char(' '));
}

class DramaFeedTest : public ViewModelTest {
protected:
    AppViewModel& startDrama(const Language& target)
    {
        AppViewModel& model = start();
        model.updatePreferences([&](AppPreferences& p) {
            p.mode = AppMode::drama;
            p.dramaTranslationPair = TranslationPair{Language::english(), target};
        });
        return model;
    }
    // One translation of what the recogniser shows now completes: the last
    // three lines, the newest perhaps only begun.
    void translate(size_t newest, int wordsOfNewest = 0)
    {
        QStringList heard;
        QStringList translated;
        for (size_t i = newest >= 2 ? newest - 2 : 0; i <= newest; ++i) {
            const Line& line = dialogue()[i];
            const bool partial = i == newest && wordsOfNewest > 0;
            heard.append(partial ? firstWords(line.heard, wordsOfNewest) : line.heard);
            translated.append(partial ? firstWords(line.translated, wordsOfNewest) : line.translated);
        }
        vm->setTranscript(heard.join(QLatin1Char(' ')));
        vm->setTranslation(translated.join(QLatin1Char(' ')));
        vm->commitFeedIfPossible(vm->transcript(), vm->translation());
    }
};

} // namespace

TEST_F(DramaFeedTest, EverySubtitleKeepsTheTranslationOfItsOwnLines)
{
    AppViewModel& model = startDrama(Language::spanish());
    // Translations complete when they do: after one line, after two, or while
    // a line is still being spoken.
    const std::pair<size_t, int> completions[] = {{0, 3}, {1, 0}, {2, 2}, {3, 0}, {4, 0}, {5, 4}, {5, 0}};
    for (const auto& [newest, words] : completions) {
        translate(newest, words);
        if (words > 0)
            continue;
        // What the bar shows now: the newest subtitle over its own translation.
        const std::optional<TeacherPanelItem> shown = model.currentTeacherItem();
        ASSERT_TRUE(shown) << newest;
        EXPECT_TRUE(shown->primaryText.endsWith(dialogue()[newest].heard)) << newest << shown->primaryText.toStdString();
        EXPECT_TRUE(shown->secondaryText.endsWith(dialogue()[newest].translated))
            << newest << shown->secondaryText.toStdString();
    }

    // Each row holds whole lines, each line once, in order, with exactly their translations.
    size_t next = 0;
    for (const ConversationTurn& turn : model.history()) {
        QStringList heard;
        QStringList translated;
        while (next < dialogue().size() && heard.join(QLatin1Char(' ')) != turn.question) {
            heard.append(dialogue()[next].heard);
            translated.append(dialogue()[next].translated);
            ++next;
        }
        ASSERT_EQ(heard.join(QLatin1Char(' ')), turn.question);
        EXPECT_EQ(turn.translation.toStdString(), translated.join(QLatin1Char(' ')).toStdString());
    }
    EXPECT_EQ(next, dialogue().size());

    // Ending saves those rows and nothing else.
    const std::vector<ConversationTurn> saved = model.currentSessionHistorySnapshot();
    ASSERT_EQ(saved.size(), model.history().size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(saved[i].question, model.history()[i].question) << i;
        EXPECT_EQ(saved[i].translation, model.history()[i].translation) << i;
    }
}

// A cut that falls inside a sentence takes the same share of its translation,
// at a space, and the rest follows with the next chunk.
TEST(DramaFeedAlignmentTest, ATranslationIsCutWhereItsSourceWasCut)
{
    using FeedText::alignedTranslationPrefix;
    const QString source = QStringLiteral("Please listen to me. We have to leave the city before the sun goes down.");
    const QString translation = QStringLiteral("Por favor, escúchame a mí. Tenemos que dejar la ciudad antes de que se ponga el sol.");
    EXPECT_EQ(alignedTranslationPrefix(source, QString(), translation), QString());
    EXPECT_EQ(alignedTranslationPrefix(source, source, translation), translation);
    EXPECT_EQ(alignedTranslationPrefix(source, QStringLiteral("Please listen to me."), translation),
              QStringLiteral("Por favor, escúchame a mí."));
    EXPECT_EQ(alignedTranslationPrefix(source, QStringLiteral("Please listen to me. We have to leave the city"), translation),
              QStringLiteral("Por favor, escúchame a mí. Tenemos que dejar la ciudad"));
    EXPECT_EQ(FeedText::sentenceEnds(QStringLiteral("It costs 3.5 euros. Fine?! 好。行")), (std::vector<qsizetype>{19, 26, 29}));
    // Sentences the translation ran together: the chunk's share of the whole, at a space.
    const QString joined = QStringLiteral("Por favor escúchame a mí y tenemos que dejar la ciudad antes de que se ponga el sol.");
    const QString cut = alignedTranslationPrefix(source, QStringLiteral("Please listen to me."), joined);
    EXPECT_TRUE(joined.startsWith(cut));
    EXPECT_TRUE(joined.at(cut.size()).isSpace());
    EXPECT_GT(cut.size(), 10);
    EXPECT_LT(cut.size(), joined.size() / 2);
}

// Chinese keeps its own chunk sizes; a tail of its translation that no commit
// took yet is saved with the last subtitle, not as a row repeating them all.
TEST_F(DramaFeedTest, ATranslationTailIsSavedWithTheLastSubtitleNotAsARowOfItsOwn)
{
    AppViewModel& model = startDrama(Language::simplifiedChinese());
    const QString heard = QStringLiteral("Where are you going now? I am going home to see my mother. She has been ill for a week.");
    const QString translated = QStringLiteral("你现在要去哪里？我要回家去看看我的母亲，她一直在等我回去看她，"
                                              "我已经很久没有回去了。她已经病了整整一个星期了，医生说她需要好好休息，"
                                              "我们全家人都很担心她的身体会不会好起来。");
    model.setTranscript(heard);
    model.setTranslation(translated);
    model.commitFeedIfPossible(heard, translated);
    ASSERT_FALSE(model.history().empty());
    ASSERT_EQ(model.state().transcriptPipeline.lastCommittedTranscriptText, heard);
    ASSERT_NE(model.state().transcriptPipeline.lastCommittedTranslationText, translated);

    const std::vector<ConversationTurn> saved = model.currentSessionHistorySnapshot();
    ASSERT_EQ(saved.size(), model.history().size());
    QStringList questions;
    QStringList translations;
    for (const ConversationTurn& turn : saved) {
        questions.append(turn.question);
        translations.append(turn.translation);
    }
    EXPECT_EQ(questions.join(QLatin1Char(' ')), heard);
    EXPECT_EQ(translations.join(QString()).remove(QLatin1Char(' ')), translated);
}
