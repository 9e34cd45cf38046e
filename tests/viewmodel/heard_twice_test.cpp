// A line said twice and a line heard twice: two utterances are two rows on
// screen, in the recent history and in the exported file, whatever their
// words; the same audio delivered again by the recogniser stays one row.
#include "QtPrinters.h"
#include "ViewModelTest.h"

#include "storage/RecentHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Language = SupportedTranslationLanguage;

const QString shortLine = QStringLiteral("Before the police arrived here.");
const QString longLine = QStringLiteral(
    "We have to leave the city tonight, before the police arrive here and take everything we were ever given.");
const QString email = QStringLiteral("me@example.com");

using Rows = std::vector<std::string>;

// A session of drama or lecture over the real recent-history store and
// export folder, fed through the recogniser's callback in virtual time;
// each translation is done as soon as it is asked for.
class HeardTwiceTest : public ViewModelTest {
protected:
    AppViewModel& listening(AppMode mode)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = email;
        preferences.historySaveFolderPath = exportFolder();
        preferences.dramaTranslationPair = TranslationPair{Language::english(), Language::spanish()};
        preferences.lectureTranslationPair = TranslationPair{Language::english(), Language::spanish()};
        preferences.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
        storePreferences(preferences);
        AppViewModel& model = start();
        windows->setPrimaryWindow(&window);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        model.setIsSignedIn(true);
        startListening(model);
        return model;
    }
    // Word for word, so the translation of a text that grows grows with it.
    static QString translated(const QString& text)
    {
        QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString& word : words)
            word.prepend(QStringLiteral("es-"));
        return words.join(QLatin1Char(' '));
    }
    // The commit delays, then every translation asked for.
    void translateWhatIsAsked()
    {
        settle();
        while (const std::optional<LocalTranslationRequest> request = vm->pendingLocalTranslationRequest())
            vm->completeLocalTranslation(request->id, translated(request->text));
        scheduler->advance(300ms);
    }
    // One result of a recogniser that delivers timed stretches.
    void ranged(const QString& text, bool isFinal, double start, bool translate = true)
    {
        SpeechTranscriptUpdate update{text, isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start, 2.5};
        update.sentenceEndGuessed = !isFinal;
        speech->send(SpeechEvent::transcript(update));
        if (translate)
            translateWhatIsAsked();
        else
            settle();
    }
    // One result of a recogniser that delivers all it heard since it started.
    void cumulative(const QString& text, bool isFinal, bool translate = true)
    {
        speech->send(SpeechEvent::transcript({text, isFinal, SpeechTranscriptDeliveryStyle::cumulative, {}, {}}));
        if (translate)
            translateWhatIsAsked();
        else
            settle();
    }
    Rows snapshotRows() const
    {
        Rows rows;
        for (const ConversationTurn& turn : vm->currentSessionHistorySnapshot())
            rows.push_back(turn.question.toStdString());
        return rows;
    }
    // Past the commit delays, no translation done.
    void settle()
    {
        scheduler->advance(300ms);
        QCoreApplication::processEvents();
    }
    static QString firstWords(const QString& line) { return line.section(QLatin1Char(' '), 0, 2); }

    // The rows the overlay lists now.
    Rows shownRows() const
    {
        Rows rows;
        if (vm->preferences().mode == AppMode::lecture) {
            for (const LectureTranscriptItem& item : vm->lectureVisibleItems())
                rows.push_back(item.sourceText.toStdString());
        } else {
            for (const ConversationTurn& turn : vm->visibleHistory())
                rows.push_back(turn.question.toStdString());
        }
        return rows;
    }
    // 保存历史后结束, then what the recent history and the exported file hold.
    void endSavingHistory()
    {
        vm->requestStopSession();
        vm->finishStopSession(true);
        ASSERT_FALSE(vm->isSessionRunning());
    }
    Rows keptRows() const
    {
        Rows rows;
        const std::vector<RecentHistorySession> sessions = RecentHistoryStore(paths()).load(email);
        for (const RecentHistorySession& session : sessions)
            for (const ConversationTurn& turn : session.turns)
                rows.push_back(turn.question.toStdString());
        return rows;
    }
    QString exportedText() const
    {
        QString text;
        for (const QString& name : QDir(exportFolder()).entryList(QDir::Files)) {
            QFile file(QDir(exportFolder()).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    QString exportFolder() const { return root() + QStringLiteral("/exports"); }

    FakeWindow window;
};

struct SaidTwice {
    const char* name;
    AppMode mode;
    QString line;
    bool cumulativeRecogniser;
};

void PrintTo(const SaidTwice& c, std::ostream* os)
{
    *os << c.name;
}

class LineSaidTwiceTest : public HeardTwiceTest, public testing::WithParamInterface<SaidTwice> {};

} // namespace

// The speaker says the line, and says it again: two utterances, one after
// the other, each heard live and then final.
TEST_P(LineSaidTwiceTest, IsTwoRowsOnScreenInTheHistoryAndInTheExport)
{
    const SaidTwice& c = GetParam();
    listening(c.mode);
    const Rows twice{c.line.toStdString(), c.line.toStdString()};
    // The second time, shown and kept before its translation comes too.
    if (c.cumulativeRecogniser) {
        cumulative(firstWords(c.line), false);
        cumulative(c.line, true);
        cumulative(c.line + QLatin1Char(' ') + firstWords(c.line), false);
        cumulative(c.line + QLatin1Char(' ') + c.line, true, false);
    } else {
        ranged(firstWords(c.line), false, 1.0);
        ranged(c.line, true, 1.0);
        ranged(firstWords(c.line), false, 5.0);
        ranged(c.line, true, 5.0, false);
    }
    EXPECT_EQ(shownRows(), twice) << "before its translation";
    EXPECT_EQ(snapshotRows(), twice) << "before its translation";
    translateWhatIsAsked();
    EXPECT_EQ(shownRows(), twice);
    endSavingHistory();
    EXPECT_EQ(keptRows(), twice);
    const QString exported = exportedText();
    EXPECT_EQ(exported.count(c.line + QLatin1Char('\n') + translated(c.line)), 2) << exported.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSaidTwiceTest,
    testing::Values(SaidTwice{"DramaShortLine", AppMode::drama, shortLine, false},
                    SaidTwice{"DramaLongLine", AppMode::drama, longLine, false},
                    SaidTwice{"DramaCumulativeRecogniser", AppMode::drama, shortLine, true},
                    SaidTwice{"LectureShortLine", AppMode::lecture, shortLine, false},
                    SaidTwice{"LectureLongLine", AppMode::lecture, longLine, false},
                    SaidTwice{"LectureCumulativeRecogniser", AppMode::lecture, longLine, true}),
    [](const testing::TestParamInfo<SaidTwice>& info) { return std::string(info.param.name); });

// The same audio delivered again, each way a recogniser does it: one row,
// as the words were last heard.
TEST_F(HeardTwiceTest, TheSameAudioHeardAgainStaysOneRow)
{
    const struct {
        const char* name;
        AppMode mode;
        std::function<void()> hear;
        Rows rows;
    } cases[] = {
        {"drama: the final stretch delivered again", AppMode::drama,
         [this] {
             ranged(shortLine, true, 1.0);
             ranged(shortLine, true, 1.0);
         },
         {shortLine.toStdString()}},
        {"drama: the live words rewritten by the final ones", AppMode::drama,
         [this] {
             ranged(QStringLiteral("Before the police are here."), false, 1.0);
             ranged(shortLine, true, 1.0);
         },
         {shortLine.toStdString()}},
        {"drama: a restarted recogniser delivering the stretch the old one showed", AppMode::drama,
         [this] {
             ranged(shortLine, false, 1.0);
             restartCapture(*vm, AppMode::drama);
             ranged(shortLine, true, 1.0);
         },
         {shortLine.toStdString()}},
        {"lecture: the final stretch delivered again", AppMode::lecture,
         [this] {
             ranged(longLine, true, 1.0);
             ranged(longLine, true, 1.0);
         },
         {longLine.toStdString()}},
        {"lecture: a restart hands the live sentence over as a turn", AppMode::lecture,
         [this] {
             ranged(longLine, false, 1.0);
             restartCapture(*vm, AppMode::lecture);
             ranged(longLine, true, 1.0);
         },
         {longLine.toStdString()}},
        {"lecture: a hypothesis that took its words back and grew again", AppMode::lecture,
         [this] {
             cumulative(longLine.chopped(1), false);
             cumulative(firstWords(longLine), false);
             cumulative(longLine, true);
         },
         {longLine.toStdString()}},
        {"lecture: a short rest joins the open turn before it", AppMode::lecture,
         [this] {
             ranged(QStringLiteral("so we now turn to the proof"), true, 1.0);
             ranged(QStringLiteral("of it"), true, 3.6);
         },
         {"so we now turn to the proof of it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listening(c.mode);
        c.hear();
        EXPECT_EQ(shownRows(), c.rows);
        endSavingHistory();
        EXPECT_EQ(keptRows(), c.rows);
        QDir(exportFolder()).removeRecursively();
        RecentHistoryStore(paths()).clear(email);
    }
}
