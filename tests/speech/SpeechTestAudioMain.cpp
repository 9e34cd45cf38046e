#include "SpeechTestAudio.h"

#include <QCoreApplication>

#include <cstdio>

// Makes the recordings of the sentences given into the build folder's cache,
// once, before the tests that speak them: Festival needs seconds of processor
// time per sentence, a minute and more on a busy machine, which would
// otherwise come out of each test's own time limit.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const QString& sentence : app.arguments().mid(1)) {
        if (SpeechTestAudio::sentenceWav(sentence).isEmpty()) {
            std::fprintf(stderr, "cannot make the recording of \"%s\"\n", qPrintable(sentence));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
