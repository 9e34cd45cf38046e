/*
 * Makes the speech recordings the tests listen to, and scores what a recognizer heard in them.
 * Text goes through a synthesizer program and then sox into a 16-bit WAV in the build folder,
 * named by a hash of what was asked for, so later calls find it there. A new file is built under a
 * unique name and renamed into place, so other test processes can share the folder. Passages are
 * joined from single-sentence files, which are read back to measure where the pauses fall.
 * Failures come back as an empty path or an empty sample list, so callers check for those. The
 * scoring half compares word lists by edit distance.
 */
#include "SpeechTestAudio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace SpeechTestAudio {

namespace {

// True only when the program started, ended by itself and returned 0. A program that is not
// installed fails at waitForStarted, so a missing synthesizer shows up as false here.
bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(-1))
        return false;
    if (!input.isEmpty())
        process.write(input);
    // Signals end of input once the text is written. A program that reads standard input to its
    // end would otherwise never finish, and the unlimited wait below would hang.
    process.closeWriteChannel();
    // Festival needs seconds of processor time per sentence, a minute and
    // more on a busy machine: it is never cut short (the test's own time
    // limit ends a hang).
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Copies the bytes instead of casting the pointer, because a chunk field may lie at an unaligned
// address. The bytes keep their order, so the value is right on a little-endian host. The caller
// makes sure that four bytes are there.
quint32 le32(const char* p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

quint16 le16(const char* p)
{
    quint16 v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

// Lets one process at a time build `target`, through a lock file beside it. Blocks until the lock
// is free; the lock lasts as long as the returned object, so callers keep it in a local until the
// file is in place.
std::unique_ptr<QLockFile> makingLock(const QString& target)
{
    auto lock = std::make_unique<QLockFile>(target + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // a live holder may take minutes
    lock->lock();
    return lock;
}

QString sentenceWav(const QString& sentence, int rate, int channels)
{
    const QString dir = QStringLiteral(QUILLORBIT_BINARY_DIR "/speech-test-audio");
    QDir().mkpath(dir);
    // Only the sentence is hashed; rate and channels stand in the file name themselves, so each
    // combination has its own file. Changes to the voice or the sox options below do not change
    // the name, so files made earlier go on being used.
    const QByteArray key = QCryptographicHash::hash(sentence.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString target = QStringLiteral("%1/%2-%3-%4.wav").arg(dir, QString::fromLatin1(key)).arg(rate).arg(channels);
    if (QFileInfo::exists(target))
        return target;
    const auto lock = makingLock(target);
    // Asked again under the lock: another process may have finished this very file while we waited
    // for it.
    if (QFileInfo::exists(target))
        return target;
    // Built privately, then renamed: a reader never sees half a file.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Both working files lie in the target's own folder, so the final rename stays within one file
    // system.
    const QString voice = QStringLiteral("%1/%2.voice.wav").arg(dir, unique);
    const QString temp = QStringLiteral("%1/%2.wav").arg(dir, unique);
    if (!run(QStringLiteral("text2wave"),
             {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), QStringLiteral("-o"), voice},
             sentence.toUtf8() + '\n'))
        return {};
    // Repeatable: sox dithers with a random seed otherwise, so each build
    // folder would hear slightly different audio.
    const bool converted = run(QStringLiteral("sox"),
                               {QStringLiteral("-R"), voice, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), temp,
                                QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("1.2")});
    QFile::remove(voice);
    if (!converted)
        return {};
    // QFile::rename does not replace an existing file, so the place is cleared first. A failed
    // rename still counts as success when the target exists by then.
    QFile::remove(target);
    if (!QFile::rename(temp, target) && !QFileInfo::exists(target))
        return {};
    QFile::remove(temp);
    return target;
}

QString TestVoice::label() const
{
    const QString name = engine == Engine::festival ? QStringLiteral("festival:")
        : engine == Engine::flite                   ? QStringLiteral("flite:")
                                                    : QStringLiteral("espeak-ng:");
    return name + id + QStringLiteral("@") + QString::number(rate, 'f', 2)
        + (briefSentencePauses ? QStringLiteral("/brief") : QString());
}

namespace {

// `text` spoken by `voice` into `raw`, at the voice's own sample rate.
bool speak(const QString& text, const TestVoice& voice, const QString& raw)
{
    switch (voice.engine) {
    // The voice is chosen before the speed is set: the HTS expression appends to the parameter
    // list as the voice left it. A rate of 1.25 gives "-r" 1.250 for an HTS voice, but a stretch
    // of 1 / 1.25 = 0.800 for a diphone voice, where a smaller number is faster.
    case TestVoice::Engine::festival: {
        // HTS voices take their speed from the engine's "-r"; diphone voices
        // from the duration stretch.
        const QString speed = voice.id.endsWith(QLatin1String("_hts"))
            ? QStringLiteral("(set! hts_engine_params (append hts_engine_params (list (list \"-r\" %1))))")
                  .arg(voice.rate, 0, 'f', 3)
            : QStringLiteral("(Parameter.set 'Duration_Stretch %1)").arg(1.0 / voice.rate, 0, 'f', 3);
        return run(QStringLiteral("text2wave"),
                   {QStringLiteral("-eval"), QStringLiteral("(voice_%1)").arg(voice.id), QStringLiteral("-eval"), speed,
                    QStringLiteral("-o"), raw},
                   text.toUtf8() + '\n');
    }
    // Takes the text as an argument, not from standard input. The speed is a duration stretch here
    // too, hence the reciprocal of the rate.
    case TestVoice::Engine::flite:
        return run(QStringLiteral("flite"),
                   {QStringLiteral("-voice"), voice.id, QStringLiteral("--setf"),
                    QStringLiteral("duration_stretch=%1").arg(1.0 / voice.rate, 0, 'f', 3), QStringLiteral("-t"), text,
                    QStringLiteral("-o"), raw});
    // The speed is in words per minute, with 175 standing for rate 1: a rate of 1.2 asks for 210.
    case TestVoice::Engine::espeak:
        return run(QStringLiteral("espeak-ng"),
                   {QStringLiteral("-v"), voice.id, QStringLiteral("-s"), QString::number(qRound(175 * voice.rate)),
                    QStringLiteral("-w"), raw, QStringLiteral("--stdin")},
                   text.toUtf8() + '\n');
    }
    return false;
}

// `wav` as 16 kHz mono with its own leading and trailing silence cut off and
// `pauseSeconds` of silence after it.
bool trimmed(const QString& wav, const QString& piece, double pauseSeconds)
{
    // The "silence" effect, used this way, trims only the start of a sound. So the sound is
    // trimmed, reversed, trimmed again at what was its end, and turned back. The pause is added
    // last, or it would be trimmed away too.
    return run(QStringLiteral("sox"),
               {QStringLiteral("-R"), wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), piece, QStringLiteral("silence"),
                QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("0.5%"), QStringLiteral("reverse"),
                QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("0.5%"),
                QStringLiteral("reverse"), QStringLiteral("pad"), QStringLiteral("0"), QString::number(pauseSeconds)});
}

} // namespace

// Speaks the text either in one go or, with brief pauses, sentence by sentence, so that the gaps
// are ours and not the engine's. Both ways end in a list of pieces which one sox call joins,
// converts to 16 kHz mono and pads with 0.5 s before and 1.2 s after.
QString voiceWav(const QString& text, const TestVoice& voice)
{
    const QString dir = QStringLiteral(QUILLORBIT_BINARY_DIR "/speech-test-audio");
    QDir().mkpath(dir);
    const QByteArray key =
        QCryptographicHash::hash((voice.label() + QLatin1Char('|') + text).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    const QString target = QStringLiteral("%1/voice-%2.wav").arg(dir, QString::fromLatin1(key));
    if (QFileInfo::exists(target))
        return target;
    const auto lock = makingLock(target);
    if (QFileInfo::exists(target))
        return target;
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString temp = QStringLiteral("%1/%2.wav").arg(dir, unique);
    QStringList pieces;
    // Holds the list by reference, so it also removes pieces added after this point.
    const auto removePieces = [&pieces] {
        for (const QString& piece : pieces)
            QFile::remove(piece);
    };
    if (voice.briefSentencePauses) {
        // Between 0.12 and 0.22 s, varied as a speaker's are.
        static const double kPauses[] = {0.16, 0.12, 0.20, 0.14, 0.22, 0.18};
        // Splits at the white space after a mark and leaves the mark with its sentence, so the
        // engine still hears a question as one: "Ready? Go on." gives "Ready?" and "Go on.".
        const QStringList sentences =
            text.split(QRegularExpression(QStringLiteral("(?<=[.?!])\\s+")), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            const QString raw = QStringLiteral("%1/%2.%3.voice.wav").arg(dir, unique).arg(i);
            const QString piece = QStringLiteral("%1/%2.%3.wav").arg(dir, unique).arg(i);
            // The pauses repeat after six sentences: the first and the seventh are both followed
            // by 0.16 s. The last sentence gets none, since the closing pad follows it.
            const bool made = speak(sentences.at(i), voice, raw)
                && trimmed(raw, piece, i + 1 < sentences.size() ? kPauses[i % std::size(kPauses)] : 0.0);
            QFile::remove(raw);
            // Listed before the result is looked at, so that a half-written piece is removed as
            // well.
            pieces.append(piece);
            if (!made) {
                removePieces();
                return {};
            }
        }
    } else {
        const QString raw = QStringLiteral("%1/%2.voice.wav").arg(dir, unique);
        if (!speak(text, voice, raw))
            return {};
        pieces.append(raw);
    }
    // Given several inputs, sox plays them one after another, which needs them to agree in rate
    // and channels; trimmed() has seen to that. A single raw piece still has the voice's own rate
    // and is converted here.
    const bool converted = run(QStringLiteral("sox"), QStringList{QStringLiteral("-R")} + pieces
                                   + QStringList{QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                 QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), temp,
                                                 QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("1.2")});
    removePieces();
    if (!converted)
        return {};
    if (!QFile::rename(temp, target) && !QFileInfo::exists(target))
        return {};
    QFile::remove(temp);
    return target;
}

// Joins sentences with equal pauses and appends the middle of each pause, in seconds from the
// start of the file, to `pauseMiddles` if given. The pieces are cut and measured even when the
// finished file exists, because the middles are not stored anywhere. After a failure the list may
// be partly filled.
QString passageWav(const QStringList& sentences, double pauseSeconds, std::vector<double>* pauseMiddles)
{
    const QString dir = QStringLiteral(QUILLORBIT_BINARY_DIR "/speech-test-audio");
    const QByteArray key =
        QCryptographicHash::hash((sentences.join(QLatin1Char('|')) + QString::number(pauseSeconds)).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    const QString target = QStringLiteral("%1/passage-%2.wav").arg(dir, QString::fromLatin1(key));
    QStringList pieces;
    // Starts at the half second of silence which the final pad puts before the first sentence.
    double at = 0.5;
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString wav = sentenceWav(sentences.at(i));
        if (wav.isEmpty())
            return {};
        const QString piece = QStringLiteral("%1/%2.%3.wav").arg(dir, unique).arg(i);
        const QString pause = QString::number(i + 1 < sentences.size() ? pauseSeconds : 0.0);
        // Cut the sentence's own leading and trailing silence, then add the pause.
        if (!run(QStringLiteral("sox"), {wav, piece, QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.01"),
                                         QStringLiteral("0.5%"), QStringLiteral("reverse"), QStringLiteral("silence"),
                                         QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("0.5%"),
                                         QStringLiteral("reverse"), QStringLiteral("pad"), QStringLiteral("0"), pause}))
            return {};
        // The piece's length includes its pause. The division holds for 16 kHz mono, which is what
        // sentenceWav has to give when called with the sentence alone.
        const double seconds = double(readWav16(piece).size()) / 16000.0;
        at += seconds;
        // `at` is now the end of the pause, so its middle lies half a pause back. With a piece of
        // 2.4 s that includes a 0.4 s pause, `at` is 0.5 + 2.4 = 2.9 and the middle 2.7.
        if (pauseMiddles && i + 1 < sentences.size())
            pauseMiddles->push_back(at - pauseSeconds / 2);
        pieces.append(piece);
    }
    const auto removePieces = [&pieces] {
        for (const QString& piece : pieces)
            QFile::remove(piece);
    };
    if (QFileInfo::exists(target)) {
        removePieces();
        return target;
    }
    const QString temp = QStringLiteral("%1/%2.wav").arg(dir, unique);
    const bool joined = run(QStringLiteral("sox"), pieces + QStringList{temp, QStringLiteral("pad"), QStringLiteral("0.5"),
                                                                      QStringLiteral("1.2")});
    removePieces();
    if (!joined)
        return {};
    // No lock is taken for passages: two processes may build the same one under their own names,
    // and the one that comes second settles for the file already there.
    if (!QFile::rename(temp, target) && !QFileInfo::exists(target))
        return {};
    QFile::remove(temp);
    return target;
}

// Adds noise whose level lies `db` decibels below `speechRms`; a larger `db` means quieter noise.
// The seed is fixed, so the same input gives the same noisy samples on each run.
void addSteadyNoise(std::vector<int16_t>& samples, double speechRms, double db)
{
    uint32_t seed = 12345;
    std::vector<double> noise(samples.size());
    double low = 0;
    double sum = 0;
    for (double& n : noise) {
        // The unsigned arithmetic wraps at 32 bits, as the generator needs. The upper 24 bits
        // become a number from -0.5 to just under 0.5, and mixing it with the previous value
        // softens the high frequencies.
        seed = seed * 1664525u + 1013904223u;
        low = 0.7 * low + 0.3 * (double(seed >> 8) / double(1u << 24) - 0.5);
        n = low;
        sum += n * n;
    }
    // Divides by the noise's own level and multiplies by the wanted one: for a speech level of
    // 3000 and 20 dB, the noise ends up at 300.
    const double scale = speechRms * std::pow(10.0, -db / 20.0) / std::sqrt(sum / double(std::max<size_t>(1, noise.size())));
    // Clamped before narrowing, since a loud peak plus noise would otherwise wrap round to the
    // opposite sign.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::clamp(std::lround(samples[i] + noise[i] * scale), -32768l, 32767l));
}

// Returns the samples with channels interleaved, or nothing for a file that cannot be opened, is
// not RIFF/WAVE, is not 16-bit or has no data chunk. `rate` and `channels` may be null; they are
// written as soon as the format chunk is met, even if the result is then empty.
std::vector<int16_t> readWav16(const QString& path, int* rate, int* channels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    qsizetype pos = 12;
    int bits = 0;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = le32(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16) {
            if (channels)
                *channels = le16(bytes.constData() + body + 2);
            if (rate)
                *rate = int(le32(bytes.constData() + body + 4));
            bits = le16(bytes.constData() + body + 14);
        } else if (id == "data") {
            // `bits` is still 0 if no format chunk came first, so such a file is refused here too.
            if (bits != 16)
                return {};
            // The header may promise more than the file holds, so the copy stops at the file's
            // end. An odd last byte is dropped by the halving below.
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
            std::vector<int16_t> samples(size_t(available / 2));
            std::memcpy(samples.data(), bytes.constData() + body, samples.size() * 2);
            return samples;
        }
        // RIFF chunks start at even offsets: a chunk of 5 bytes is followed by one filler byte, so
        // the step is 6.
        pos = body + qsizetype(size) + (size & 1);
    }
    return {};
}

namespace {

// Edits between the letters of two words.
int letterEdits(const QString& a, const QString& b)
{
    // One row of the edit table is enough: before round i, row[j] holds the edits between the
    // first i - 1 letters of `a` and the first j of `b`. "key" against "me" gives 2: one letter
    // replaced and one dropped.
    std::vector<int> row(size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the loop has already overwritten by the
        // time it is needed.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

} // namespace

// For each word of `hyp`, gives the index of the `ref` word it stands for, right or misheard, or
// -1 for an extra word. `distance` receives the number of word edits and must not be null.
std::vector<int> alignedWords(const QStringList& ref, const QStringList& hyp, int* distance, bool alike)
{
    // Word edits first; with `alike`, among alignments with as few, the one
    // whose replaced words are spelt most alike, so that a misheard last
    // word ("key" heard "me") is not given the next sentence's first word
    // ("the") at the same count.
    using Cost = std::pair<int, int>; // words, letters
    // A dropped or extra word costs its full length in letters. Without `alike` the letter part
    // stays 0 throughout, so word edits alone decide.
    const auto letters = [alike](const QString& word) { return alike ? int(word.size()) : 0; };
    const size_t n = ref.size();
    const size_t m = hyp.size();
    std::vector<std::vector<Cost>> d(n + 1, std::vector<Cost>(m + 1));
    for (size_t i = 1; i <= n; ++i)
        d[i][0] = {int(i), d[i - 1][0].second + letters(ref[qsizetype(i - 1)])};
    for (size_t j = 1; j <= m; ++j)
        d[0][j] = {int(j), d[0][j - 1].second + letters(hyp[qsizetype(j - 1)])};
    // These three give the cost of reaching a cell by each kind of step. The way back below calls
    // them again to find which step was taken, so both passes have to use the same costs.
    const auto replaced = [&](size_t i, size_t j) {
        const Cost& before = d[i - 1][j - 1];
        const QString& r = ref[qsizetype(i - 1)];
        const QString& h = hyp[qsizetype(j - 1)];
        return r == h ? before : Cost{before.first + 1, before.second + (alike ? letterEdits(r, h) : 0)};
    };
    const auto dropped = [&](size_t i, size_t j) {
        return Cost{d[i - 1][j].first + 1, d[i - 1][j].second + letters(ref[qsizetype(i - 1)])};
    };
    const auto inserted = [&](size_t i, size_t j) {
        return Cost{d[i][j - 1].first + 1, d[i][j - 1].second + letters(hyp[qsizetype(j - 1)])};
    };
    // Pairs compare by words first and by letters only on a tie. For "car red" heard as "cat",
    // both choices cost 2 words; pairing "cat" with "car" costs 1 + 3 letters, with "red" 3 + 3,
    // so "car" wins.
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({replaced(i, j), dropped(i, j), inserted(i, j)});
    *distance = d[n][m].first;
    std::vector<int> out(m, -1);
    size_t i = n;
    size_t j = m;
    // Walks back from the end and takes a replacement first when several steps fit; without
    // `alike`, "cat" in that example therefore goes to "red". It can stop at j = 0, since `ref`
    // words left over were dropped and have no entry in the result.
    while (j > 0) {
        if (i > 0 && d[i][j] == replaced(i, j)) {
            out[j - 1] = int(i - 1);
            --i;
            --j;
        } else if (i > 0 && d[i][j] == dropped(i, j)) {
            --i;
        } else {
            --j;
        }
    }
    return out;
}

// Word edits divided by the number of reference words: "turn the light on" heard as "turn light
// on" gives 1 / 4 = 0.25. Extra words count too, so the rate can exceed 1.
double wordErrorRate(const QString& reference, const QString& hypothesis)
{
    // Sentence marks and capitals are not words.
    const auto words = [](QString text) {
        // Marks are deleted, not turned into spaces, so words joined only by a comma become one
        // word. Apostrophes stay and count as letters.
        text.remove(QRegularExpression(QStringLiteral("[.?!,;]")));
        return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const QStringList ref = words(reference);
    const QStringList hyp = words(hypothesis);
    // Avoids a division by zero: anything heard where nothing was said counts as fully wrong.
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0.0 : 1.0;
    // d[i][j] is the fewest edits between the first i reference words and the first j heard ones;
    // the borders stand for dropping or adding them all.
    std::vector<std::vector<int>> d(size_t(ref.size() + 1), std::vector<int>(size_t(hyp.size() + 1)));
    for (qsizetype i = 0; i <= ref.size(); ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= hyp.size(); ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i)
        for (qsizetype j = 1; j <= hyp.size(); ++j)
            d[size_t(i)][size_t(j)] = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                                d[size_t(i - 1)][size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    return double(d[size_t(ref.size())][size_t(hyp.size())]) / double(ref.size());
}

} // namespace SpeechTestAudio
