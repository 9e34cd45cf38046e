/*
 * Checks which pair of lines the source picks as a session goes on: the turn in progress while it
 * is flagged, else the newest turn in the history, else a placeholder. One test walks a single
 * source through these states in order, so each step starts from what the one before left behind.
 */
#include "ViewModelTest.h"

#include "QtPrinters.h"
#include "overlay/DramaSubtitleSource.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class DramaSubtitleSourceTest : public ViewModelTest {
protected:
    // The history model belongs to the started view model, so the source can be attached only
    // after start().
    AppViewModel& drama()
    {
        AppPreferences preferences;
        preferences.mode = AppMode::drama;
        storePreferences(preferences);
        AppViewModel& model = start();
        source.setHistory(model.teacherItemsModel());
        return model;
    }
    static ConversationTurn turn(const QString& heard, const QString& translated)
    {
        return ConversationTurn::make(heard, QString(), translated);
    }
    std::pair<QString, QString> lines() const { return {source.upper(), source.lower()}; }

    DramaSubtitleSource source;
};

TEST_F(DramaSubtitleSourceTest, TheTurnInProgressElseTheNewestVisibleTurnElsePlaceholders)
{
    AppViewModel& model = drama();
    EXPECT_TRUE(source.placeholder());
    EXPECT_EQ(source.upper(), QStringLiteral("等待音频输入"));

    QSignalSpy changes(&source, &DramaSubtitleSource::linesChanged);
    model.setHistory({turn(QStringLiteral("First one."), QStringLiteral("第一句。")),
                      turn(QStringLiteral("It costs 3.5 million. Really"), QStringLiteral("真的"))});
    // The lines are read only after the queued turns have run. "3.5" does not end a sentence, so
    // the upper line is "Really".
    runLaterTurns();
    EXPECT_FALSE(source.placeholder());
    EXPECT_EQ(lines(), std::make_pair(QStringLiteral("Really"), QStringLiteral("真的")));
    EXPECT_GE(changes.size(), 1);

    // Storing the item changes nothing on screen until the flag below is set.
    source.setCurrentItem(TeacherPanelItem{QStringLiteral("live"), QStringLiteral("Now this. And th"), QString(), true});
    EXPECT_EQ(lines(), std::make_pair(QStringLiteral("Really"), QStringLiteral("真的")));
    source.setHasCurrentItem(true);
    // An untranslated live turn leaves the lower line empty; the older translation is not kept
    // under it.
    EXPECT_EQ(lines(), std::make_pair(QStringLiteral("And th"), QString()));

    // The turn in progress ends: the newest visible turn stays on screen.
    source.setHasCurrentItem(false);
    EXPECT_EQ(lines(), std::make_pair(QStringLiteral("Really"), QStringLiteral("真的")));

    model.setHistory({});
    runLaterTurns();
    source.setSessionPaused(true);
    EXPECT_TRUE(source.placeholder());
    EXPECT_EQ(lines(), std::make_pair(QStringLiteral("已暂停"), QStringLiteral("右下角点“继续”后恢复识别与翻译")));
}

} // namespace
