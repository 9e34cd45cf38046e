#include "SpeechTestAudio.h"

#include <gtest/gtest.h>

namespace {

// Each hypothesis word's reference word, "-" where it was inserted.
QStringList matched(const QString& reference, const QString& hypothesis, int* distance)
{
    const QStringList ref = reference.split(QLatin1Char(' '));
    const QStringList hyp = hypothesis.split(QLatin1Char(' '));
    QStringList out;
    for (int at : SpeechTestAudio::alignedWords(ref, hyp, distance, true))
        out.append(at < 0 ? QStringLiteral("-") : ref.at(at));
    return out;
}

} // namespace

// Sentence ends misheard in a room (the bench's held-out talks): at the
// same count of word errors, the sentence's last word goes with the word
// heard for it, not with the next sentence's first, which the bench would
// then time the sentence's end and delivery by.
TEST(SpeechTestAudioTest, AMisheardLastWordAlignsWithTheWordHeardForIt)
{
    struct Case {
        const char* reference;
        const char* hypothesis;
        const char* expected;
        int distance;
    };
    const Case cases[] = {
        {"followed by the pound key please enter a new extension followed",
         "followed by the hand me the centre in unix day engine followed",
         "followed by the pound key please enter a new - extension followed", 8},
        {"and the nine key for z no directory entries match", "and then ninety three c know directory and trees matches",
         "and the nine for z no directory - entries match", 9},
    };
    for (const Case& c : cases) {
        int distance = -1;
        EXPECT_EQ(matched(QString::fromLatin1(c.reference), QString::fromLatin1(c.hypothesis), &distance)
                      .join(QLatin1Char(' '))
                      .toStdString(),
                  c.expected);
        EXPECT_EQ(distance, c.distance) << c.hypothesis;
    }
}
