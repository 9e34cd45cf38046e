/*
 * Checks the plain logic behind the lecture overlay without a window: whether the feed follows new
 * rows, how footer titles and summary lines are shortened or cleaned, and how the audio sources
 * are listed. The follow tests feed distances to the feed's end into a fresh object and read its
 * state back after each report, so the order of the reports matters. The text tests call stateless
 * functions and compare whole results. Nothing is shared between the tests.
 */
#include "overlay/AudioSourceText.h"
#include "overlay/LectureFeedFollow.h"
#include "overlay/LectureOverlayText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(LectureFeedFollowTest, FollowsUntilTheUserScrollsFarUpAndAgainOnceBackAtTheEnd)
{
    enum Kind { content, programViewport, userViewport, items };
    // One report to the object and the state expected right after it. A negative `remaining` means
    // the content ends above the view's lower edge; an `items` step passes no distance, so its 0
    // is only a filler.
    struct Step {
        Kind kind;
        double remaining = 0;
        bool follow;
        bool near;
        bool scrolls = false; // for `items`: whether the feed scrolls to its end
    };
    // Each case starts from a new object, which already follows. Between the two thresholds the
    // result depends on what came before: 120 keeps following in the second case, yet after 400
    // the same 120 leaves it off.
    const struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the user scrolls up a little: following stays",
         {{userViewport, 100, true, false}, {items, 0, true, false, true}}},
        {"the user scrolls up past 180: following stops, new rows do not scroll",
         {{userViewport, 120, true, false}, {userViewport, 200, false, false}, {items, 0, false, false, false},
          {content, 260, false, false}}},
        {"between 56 and 180 the user keeps what was decided",
         {{userViewport, 400, false, false}, {userViewport, 120, false, false}}},
        {"back within 56: following resumes",
         {{userViewport, 400, false, false}, {userViewport, 56, true, true}, {items, 0, true, true, true}}},
        {"not following but near the end after a content report: new rows scroll and follow",
         {{userViewport, 300, false, false}, {content, 40, false, true}, {items, 0, true, true, true}}},
        {"content growing during the feed's own scroll keeps following",
         {{content, 600, true, false}, {programViewport, 420, true, false}, {content, 900, true, false},
          {programViewport, 200, true, false}, {programViewport, 0, true, true}}},
        {"the feed's own scroll never turns following on either",
         {{userViewport, 300, false, false}, {programViewport, 10, false, true}, {programViewport, 300, false, false}}},
        {"content shorter than the view counts as at the end",
         {{content, -250, true, true}, {userViewport, -250, true, true}}},
    };
    for (const Case& c : cases) {
        LectureFeedFollow follow;
        int step = 0;
        for (const Step& s : c.steps) {
            // Reset for each step, since only `itemsChanged` gives an answer; the other kinds
            // report a distance and ask for no scroll.
            bool scrolled = false;
            switch (s.kind) {
            case content: follow.contentChanged(s.remaining); break;
            case programViewport: follow.viewportChanged(s.remaining, false); break;
            case userViewport: follow.viewportChanged(s.remaining, true); break;
            case items: scrolled = follow.itemsChanged(); break;
            }
            EXPECT_EQ(follow.shouldAutoFollow(), s.follow) << c.name << ", step " << step;
            EXPECT_EQ(follow.isNearBottom(), s.near) << c.name << ", step " << step;
            // The note's expectation is derived, not listed: it shows only when the feed neither
            // follows nor is near its end. After a user scroll to 200 it shows; a content report
            // of 40 hides it although following is still off.
            EXPECT_EQ(follow.showsFollowNote(), !s.follow && !s.near) << c.name << ", step " << step;
            if (s.kind == items) {
                EXPECT_EQ(scrolled, s.scrolls) << c.name << ", step " << step;
            }
            ++step;
        }
    }
}

// A new object already follows and counts as near the end, so distances of 10 and 0 change
// nothing. The jump to 500 turns both off in one call, and still gives a single signal.
TEST(LectureFeedFollowTest, AnnouncesOnlyRealChanges)
{
    LectureFeedFollow follow;
    QSignalSpy changed(&follow, &LectureFeedFollow::stateChanged);
    follow.contentChanged(10);
    follow.viewportChanged(0, true);
    EXPECT_EQ(changed.size(), 0);
    follow.viewportChanged(500, true);
    EXPECT_EQ(changed.size(), 1);
}

TEST(LectureOverlayTextTest, LanguageTitlesCountUserPerceivedCharacters)
{
    // Names are trimmed first. Up to five characters stay whole; from six on, the first four are
    // kept and "..." added, so the seven letters of "Deutsch" become "Deut...".
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("法语"), QStringLiteral("法语")},
        {QStringLiteral("西班牙语"), QStringLiteral("西班牙语")},
        {QStringLiteral("中文（简体）"), QStringLiteral("中文（简...")},
        {QStringLiteral(" Deutsch "), QStringLiteral("Deut...")},
        {QStringLiteral("\n英语\t"), QStringLiteral("英语")},
        // Five letters with combining accents are five characters, not ten units.
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301")},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), QStringLiteral("e\u0301e\u0301e\u0301e\u0301...")},
        // Emoji: a surrogate pair and a family joined by zero-width joiners are one character each.
        {QStringLiteral("😀😀😀😀😀"), QStringLiteral("😀😀😀😀😀")},
        {QStringLiteral("👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"), QStringLiteral("👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧...")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LectureOverlayText::compactFooterLanguageTitle(c.name), c.shown) << c.name.toStdString();
}

TEST(LectureOverlayTextTest, SummaryLinesAreTrimmedAndBlankOnesLeftOut)
{
    // Blankness is judged after trimming, so " \n " goes like the empty string. Order and
    // duplicates are kept: "same" comes out twice.
    EXPECT_EQ(LectureOverlayText::summaryLines({QStringLiteral("  a point  "), QStringLiteral(" \n "), QString(),
                                                QStringLiteral("same"), QStringLiteral("same")}),
              (QStringList{QStringLiteral("a point"), QStringLiteral("same"), QStringLiteral("same")}));
}

TEST(AudioSourceTextTest, EachSourceInItsOrderWithItsRawValueAsItsName)
{
    EXPECT_EQ(AudioSourceText::displayName(AudioInputSource::microphone), QStringLiteral("麦克风"));
    EXPECT_EQ(AudioSourceText::displayName(AudioInputSource::systemAudio), QStringLiteral("系统内录"));
    const QList<MenuOption> sources = AudioSourceText::sources();
    // Stops the test on a wrong size, because the lines below index into the list.
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].value, int(AudioInputSource::systemAudio));
    EXPECT_EQ(sources[0].name, QStringLiteral("systemAudio"));
    EXPECT_EQ(sources[1].displayName, QStringLiteral("麦克风"));
}

} // namespace
