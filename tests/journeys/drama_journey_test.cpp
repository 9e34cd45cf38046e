#include "Journey.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

// Drama: English dialogue from the system audio becomes subtitles in the bar
// at the bottom of the screen, the newest sentence over its translation; the
// target language changes from the bar's own picker, and the bar is unpinned
// and pinned again from its pin button.
class DramaJourney : public Journey {
protected:
    // The bar's controls come up while the pointer is over it.
    void showControls()
    {
        hover(QStringLiteral("dramaSubtitleOverlayView"));
        waitForItem(QStringLiteral("dramaControls"));
    }

    // The subtitle lines once the upper one reads `heard` and the lower one
    // `translated` (words the recogniser and Apertium give for the sentence).
    void waitForSubtitles(const QString& heard, const QString& translated)
    {
        waitForText(QStringLiteral("subtitleUpper"), heard);
        waitForText(QStringLiteral("subtitleLower"), translated);
    }

    QString upperText() { return item(QStringLiteral("subtitleUpper")).value_or(Item()).texts.join(u' '); }
    QString lowerText() { return item(QStringLiteral("subtitleLower")).value_or(Item()).texts.join(u' '); }

    bool overlayKeptAbove(qulonglong window)
    {
        return windowManagerState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
    }
};

TEST_F(DramaJourney, SubtitlesFollowTheDialogueInTheChosenLanguage)
{
    launch();
    signIn();
    click(QStringLiteral("dramaModeCard"));
    chooseLanguages(QStringLiteral("English"), QStringLiteral("Spanish"));
    screenshot(QStringLiteral("drama-english-to-spanish"));

    // Drama listens from the start.
    listenAfter([&] { click(QStringLiteral("startAssistanceButton")); });
    // The bar lies along the bottom of the screen, the full width but its margins.
    const Item bar = waitForItem(QStringLiteral("dramaSubtitleOverlayView"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_GT(bar.rect.top(), screen.height() / 2) << "the bar is not at the bottom";
    EXPECT_GT(bar.rect.width(), screen.width() / 2);
    screenshot(QStringLiteral("bar-waits-for-dialogue"));

    // Sentence by sentence: each replaces the one before, with its translation.
    say(QStringLiteral("please tell me about your research project"), PulseTestDaemon::outputSink);
    waitForSubtitles(QStringLiteral("research project"), QStringLiteral("proyecto"));
    screenshot(QStringLiteral("first-sentence"));
    say(QStringLiteral("the meeting starts at nine in the morning"), PulseTestDaemon::outputSink);
    waitForSubtitles(QStringLiteral("meeting"), QStringLiteral("mañana"));
    EXPECT_FALSE(upperText().contains(QStringLiteral("research"))) << qPrintable(upperText());
    EXPECT_FALSE(lowerText().contains(QStringLiteral("proyecto"))) << qPrintable(lowerText());
    screenshot(QStringLiteral("second-sentence"));

    // The bar's picker: the sentence on screen is translated again, and so is
    // what follows.
    showControls();
    screenshot(QStringLiteral("controls-on-hover"));
    click(QStringLiteral("targetLanguageButton"));
    click(QStringLiteral("targetRow_ca"));
    showControls();
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Catalan"));
    waitForText(QStringLiteral("subtitleLower"), QStringLiteral("matí"));
    screenshot(QStringLiteral("catalan"));
    say(QStringLiteral("can you explain the main result of your thesis"), PulseTestDaemon::outputSink);
    waitForText(QStringLiteral("subtitleUpper"), QStringLiteral("thesis"));
    // Catalan's word, not the start of Spanish "tesis".
    const QRegularExpression catalan(QStringLiteral("\\btesi\\b"));
    waitForItem(QStringLiteral("subtitleLower"), [&](const Item& line) {
        return line.text.contains(catalan) || std::any_of(line.texts.begin(), line.texts.end(), [&](const QString& shown) {
                   return shown.contains(catalan);
               });
    });
    EXPECT_FALSE(lowerText().contains(QStringLiteral("tesis"))) << "still Spanish: " << qPrintable(lowerText());
    screenshot(QStringLiteral("third-sentence-in-catalan"));

    // Pinned from the start: kept above other windows until unpinned.
    const qulonglong window = windowIdOf(QStringLiteral("dramaSubtitleOverlayView"));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(overlayKeptAbove(window)) << qPrintable(windowManagerState(window));
    showControls();
    click(QStringLiteral("pinButton"));
    EXPECT_TRUE(waitFor([&] { return !overlayKeptAbove(window); })) << qPrintable(windowManagerState(window));
    screenshot(QStringLiteral("unpinned"));
    click(QStringLiteral("pinButton"));
    EXPECT_TRUE(waitFor([&] { return overlayKeptAbove(window); })) << qPrintable(windowManagerState(window));
    screenshot(QStringLiteral("pinned-again"));

    // Ending without saving takes the bar away.
    click(QStringLiteral("endButton"));
    waitForText(QStringLiteral("alertButton1"), QStringLiteral("不保存直接结束"));
    screenshot(QStringLiteral("end-dialog"));
    click(QStringLiteral("alertButton1"));
    EXPECT_TRUE(waitForItemGone(QStringLiteral("dramaSubtitleOverlayView")));
    screenshot(QStringLiteral("ended"));
}
