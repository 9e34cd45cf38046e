// The drama feed as a dialogue goes on: every subtitle keeps its own
// translation whatever the target's length, and the end of the session
// saves each subtitle once.
#include "HeardDrama.h"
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

namespace {

using namespace std::chrono_literals;

// A drama session fed as the recogniser feeds it.
class DramaLineHeardTest : public ViewModelTest {
protected:
    AppViewModel& listening()
    {
        AppViewModel& model = start();
        model.updatePreferences([](AppPreferences& p) {
            p.mode = AppMode::drama;
            p.dramaTranslationPair = TranslationPair{Language::english(), Language::spanish()};
            p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
        });
        model.setIsSessionRunning(true);
        model.setIsSessionPaused(false);
        heard = std::make_unique<HeardDrama>(model, *scheduler);
        return model;
    }
    QString translated(const QString& text) const { return heard->translated(text); }
    void translateWhatIsAsked() { heard->translateWhatIsAsked(); }
    void hear(const QString& text, bool isFinal, double start) { heard->hear(text, isFinal, start); }
    // The bar's two lines.
    std::pair<QString, QString> shown() const
    {
        const std::optional<TeacherPanelItem> item = vm->currentTeacherItem();
        return item ? std::pair(item->primaryText, item->secondaryText) : std::pair<QString, QString>();
    }
    std::vector<std::string> questions(const std::vector<ConversationTurn>& turns) const
    {
        std::vector<std::string> texts;
        for (const ConversationTurn& turn : turns)
            texts.push_back(turn.question.toStdString());
        return texts;
    }

    std::unique_ptr<HeardDrama> heard;
};

} // namespace

// The recogniser's live words for a line ended with a guessed mark, and its
// final words for the same audio, rewritten from the middle of the line: the
// bar shows the final line whole, and it replaces the first words, in the
// first hearing and in the second after the target changed ("rived here."
// was shown for "Before the police arrived here.").
TEST_F(DramaLineHeardTest, ALineHeardAgainShowsWholeAfterTheRecogniserRewroteIt)
{
    const struct {
        QString live;
        QString final;
    } lines[] = {
        {QStringLiteral("Before the police are here."), QStringLiteral("Before the police arrived here.")},
        {QStringLiteral("We have to leave the said she. If"),
         QStringLiteral("We have to leave the city before the police arrived here.")},
    };
    for (const auto& [live, final] : lines) {
        SCOPED_TRACE(final.toStdString());
        AppViewModel& model = listening();
        double at = 1.0;
        for (const bool targetChanged : {false, true}) {
            SCOPED_TRACE(targetChanged ? "heard again after the target changed" : "heard first");
            if (targetChanged) {
                model.selectCurrentModeTargetLanguage(Language::german());
                translateWhatIsAsked();
            }
            hear(live, false, at);
            const QString liveLine = live.left(live.lastIndexOf(QLatin1Char('.')) + 1);
            ASSERT_EQ(model.history().back().question, liveLine);
            hear(final, true, at);
            EXPECT_EQ(shown(), std::pair(final, translated(final)));
            // Every subtitle is the line as finally heard: no first words, no tail.
            for (const std::string& question : questions(model.history()))
                EXPECT_EQ(question, final.toStdString());
            for (const std::string& question : questions(model.currentSessionHistorySnapshot()))
                EXPECT_EQ(question, final.toStdString());
            at += 5;
        }
    }
}

// A line said again is shown again, a short one too, right after itself or
// after another line, alone or twice in one utterance.
TEST_F(DramaLineHeardTest, ALineSaidAgainShowsWhole)
{
    AppViewModel& model = listening();
    const QString lines[] = {QStringLiteral("Wait for me."), QStringLiteral("No."), QStringLiteral("No."),
                             QStringLiteral("Wait for me."), QStringLiteral("No. No.")};
    double at = 1.0;
    for (const QString& line : lines) {
        hear(line, false, at);
        EXPECT_EQ(shown().first, line);
        hear(line, true, at);
        EXPECT_EQ(shown(), std::pair(line, translated(line)));
        at += 3;
    }
    // Every line said is a subtitle of its own, at once after itself too.
    EXPECT_EQ(questions(model.history()),
              (std::vector<std::string>{"Wait for me.", "No.", "No.", "Wait for me.", "No. No."}));
}

// One utterance that grows is shown as its new words only, each sentence
// committed once; where a guessed mark goes as the speaker goes on, the
// sentence it cut is shown and committed whole.
TEST_F(DramaLineHeardTest, AGrowingLineShowsItsNewWordsAndCommitsEachSentenceOnce)
{
    AppViewModel& model = listening();
    hear(QStringLiteral("I never wanted this."), false, 1.0);
    EXPECT_EQ(shown().first, QStringLiteral("I never wanted this."));
    hear(QStringLiteral("I never wanted this. You did"), false, 1.0);
    EXPECT_EQ(shown(), std::pair(QStringLiteral("You did"), translated(QStringLiteral("You did"))));
    hear(QStringLiteral("I never wanted this. You did not tell me."), true, 1.0);
    EXPECT_EQ(shown().first, QStringLiteral("You did not tell me."));
    EXPECT_EQ(questions(model.history()), (std::vector<std::string>{"I never wanted this.", "You did not tell me."}));

    // The guessed mark after "wanted this" goes: that sentence again, whole.
    const QString before = QStringLiteral("I never wanted this. You did not tell me. ");
    hear(QStringLiteral("I never wanted this."), false, 5.0);
    hear(QStringLiteral("I never wanted this to happen"), false, 5.0);
    EXPECT_EQ(shown(), std::pair(QStringLiteral("I never wanted this to happen"),
                                 translated(QStringLiteral("I never wanted this to happen"))));
    EXPECT_EQ(questions(model.currentSessionHistorySnapshot()),
              (std::vector<std::string>{"I never wanted this.", "You did not tell me.", "I never wanted this to happen"}));
    hear(QStringLiteral("I never wanted this to happen to us."), true, 5.0);
    EXPECT_EQ(shown(), std::pair(QStringLiteral("I never wanted this to happen to us."),
                                 translated(QStringLiteral("I never wanted this to happen to us."))));
    EXPECT_EQ(questions(model.history()),
              (std::vector<std::string>{"I never wanted this.", "You did not tell me.", "I never wanted this to happen to us."}));
    EXPECT_EQ(model.state().transcriptPipeline.lastCommittedTranscriptText,
              before + QStringLiteral("I never wanted this to happen to us."));
}

// A restarted recogniser's text begins anew: its first line shows whole,
// however like the old text it begins, and takes no earlier subtitle's place.
// A translation of the old text that comes late still commits its own words.
TEST_F(DramaLineHeardTest, ARestartedRecognisersFirstLineShowsWholeBesideTheEarlierOnes)
{
    AppViewModel& model = listening();
    heard->hearAll(QStringLiteral("Before the police arrived here."), true);
    heard->hearAll(QStringLiteral("Before the police arrived here. Run now"), false);
    // Asked for, not yet translated when capture restarts.
    model.handleTranscriptUpdate(SpeechTranscriptUpdate{QStringLiteral("Before the police arrived here. Run now!"), true,
                                                        SpeechTranscriptDeliveryStyle::cumulative, {}, {}});
    scheduler->advance(30ms);
    const std::optional<LocalTranslationRequest> late = model.pendingLocalTranslationRequest();
    ASSERT_TRUE(late);

    restartCapture(model, AppMode::drama);
    ASSERT_FALSE(HasFatalFailure());

    model.handleTranscriptUpdate(SpeechTranscriptUpdate{QStringLiteral("Before the police are"), false,
                                                        SpeechTranscriptDeliveryStyle::cumulative, {}, {}});
    model.completeLocalTranslation(late->id, translated(late->text));
    translateWhatIsAsked();
    EXPECT_EQ(shown(), std::pair(QStringLiteral("Before the police are"), translated(QStringLiteral("Before the police are"))));
    heard->hearAll(QStringLiteral("Before the police are here."), true);
    EXPECT_EQ(shown().first, QStringLiteral("Before the police are here."));
    heard->hearAll(QStringLiteral("Before the police are here. Go"), false);
    EXPECT_EQ(shown().first, QStringLiteral("Go"));
    EXPECT_EQ(questions(model.history()),
              (std::vector<std::string>{"Before the police arrived here.", "Run now!", "Before the police are here."}));
}

// What is left to commit: the rest while the text goes on from the boundary
// (a new utterance whole, however it begins), the whole sentence where the
// recogniser rewrote committed words, nothing where it only took words back.
TEST(DramaFeedDeltaTest, TheRestOrTheRewrittenSentenceWhole)
{
    const struct {
        const char* name;
        QString committed;
        QString current;
        QString text;
        QString rewritten;
    } cases[] = {
        {"goes on", QStringLiteral("Before the police arrived here."),
         QStringLiteral("Before the police arrived here. Before the police ar"), QStringLiteral(" Before the police ar"), {}},
        {"nothing committed", {}, QStringLiteral("Before the police ar"), QStringLiteral("Before the police ar"), {}},
        {"rewritten in the line", QStringLiteral("Before the police are here."),
         QStringLiteral("Before the police arrived here."), QStringLiteral("Before the police arrived here."),
         QStringLiteral("Before the police are here.")},
        {"rewritten in the second line", QStringLiteral("Wait for me. We have to leave the said she."),
         QStringLiteral("Wait for me. We have to leave the city now."), QStringLiteral(" We have to leave the city now."),
         QStringLiteral(" We have to leave the said she.")},
        {"words taken back", QStringLiteral("Before the police arrived here."), QStringLiteral("Before the police"), {}, {}},
        {"another text", QStringLiteral("Before the police arrived here."), QStringLiteral("No. No."),
         QStringLiteral("No. No."), {}},
        {"the text moved on", QStringLiteral("First line is gone now. Second line stays here."),
         QStringLiteral("Second line stays here. Third one"), QStringLiteral(" Third one"), {}},
    };
    for (const auto& c : cases) {
        const FeedText::UncommittedText left = FeedText::uncommittedText(c.committed, c.current);
        EXPECT_EQ(left.text, c.text) << c.name;
        EXPECT_EQ(left.rewritten, c.rewritten) << c.name;
    }

    // The subtitles holding the rewritten words give way, and their part of
    // a translation that went on as it was is taken again.
    const std::vector<ConversationTurn> turns{ConversationTurn::make(QStringLiteral("Wait for me."), QString(), QStringLiteral("Espérame.")),
                                              ConversationTurn::make(QStringLiteral("We have to leave."), QString(), QStringLiteral("Nos vamos."))};
    const FeedText::FeedDelta delta =
        FeedText::uncommittedFeed(QStringLiteral("Wait for me. We have to leave."), QStringLiteral("Espérame. Nos vamos."),
                                  QStringLiteral("Wait for me. We have to leave the city."),
                                  QStringLiteral("Espérame. Nos vamos. De la ciudad."), turns);
    EXPECT_EQ(delta.transcript, QStringLiteral(" We have to leave the city."));
    EXPECT_EQ(delta.translation, QStringLiteral("Nos vamos. De la ciudad."));
    EXPECT_EQ(delta.rewrittenTurns, 1u);
    EXPECT_FALSE(delta.newSpeech);
    const FeedText::FeedDelta goesOn =
        FeedText::uncommittedFeed(QStringLiteral("Wait for me."), QStringLiteral("Espérame."),
                                  QStringLiteral("Wait for me. Wait for me."), QStringLiteral("Espérame. Espérame."), turns);
    EXPECT_EQ(goesOn.transcript, QStringLiteral(" Wait for me."));
    EXPECT_EQ(goesOn.translation, QStringLiteral(" Espérame."));
    EXPECT_EQ(goesOn.rewrittenTurns, 0u);
    EXPECT_TRUE(goesOn.newSpeech);
}

// Whether what is left to commit is speech no subtitle holds, by where it
// lies in the recogniser's text, never by its words.
TEST(DramaFeedDeltaTest, NewSpeechIsWhatLiesAfterTheBoundary)
{
    const QString line = QStringLiteral("Before the police arrived here.");
    const std::vector<ConversationTurn> turns{ConversationTurn::make(line, QString(), QStringLiteral("Antes."))};
    const struct {
        const char* name;
        QString committed;
        QString current;
        bool boundaryTextEnded;
        bool newSpeech;
    } cases[] = {
        {"said again after itself", line, line + QLatin1Char(' ') + line, false, true},
        {"the window moved on, the boundary found in it",
         QStringLiteral("First line is gone now. ") + line, line + QStringLiteral(" ") + line, false, true},
        {"a restarted recogniser's text", line, line, true, true},
        {"rewritten by the recogniser", QStringLiteral("Before the police are here."), line, false, false},
        {"the boundary not to be found", QStringLiteral("A line that has gone from the text. No."),
         QStringLiteral("No. ") + line, false, false},
    };
    for (const auto& c : cases) {
        const FeedText::FeedDelta delta =
            FeedText::uncommittedFeed(c.committed, QString(), c.current, QString(), turns, c.boundaryTextEnded);
        EXPECT_EQ(delta.newSpeech, c.newSpeech) << c.name;
    }
}

// A text in which the committed boundary cannot be found (the window moved
// on to the last few words of it) may hold a subtitle's audio again: that
// subtitle takes it in, as it ever did. Found after the boundary, the same
// words are a subtitle of their own.
TEST_F(DramaFeedTest, WordsThatMayBeHeardAgainGoIntoTheSubtitleTheyRepeat)
{
    const QString first = QStringLiteral("This first line is quite a bit longer than fifty-six characters.");
    const QString translatedFirst = QStringLiteral("Esta primera línea es bastante más larga que cincuenta y seis.");
    for (const bool found : {false, true}) {
        SCOPED_TRACE(found ? "found after the boundary" : "not to be found");
        AppViewModel& model = startDrama(Language::spanish());
        model.commitFeedIfPossible(first + QStringLiteral(" No."), translatedFirst + QStringLiteral(" No."));
        ASSERT_EQ(model.history().size(), 2u);
        const QString next = QStringLiteral("No. Something new is said here.");
        const QString translatedNext = QStringLiteral("No. Algo nuevo se dice aquí.");
        if (found)
            model.commitFeedIfPossible(first + QStringLiteral(" No. ") + next,
                                       translatedFirst + QStringLiteral(" No. ") + translatedNext);
        else
            model.commitFeedIfPossible(next, translatedNext);
        std::vector<QString> rows;
        for (const ConversationTurn& turn : model.history())
            rows.push_back(turn.question);
        EXPECT_EQ(rows, found ? (std::vector<QString>{first, QStringLiteral("No."), next})
                              : (std::vector<QString>{first, next}));
    }
}
