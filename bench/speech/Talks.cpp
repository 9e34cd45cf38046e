/*
 * Turns recorded prompts, a LibriVox reading and synthesised lectures into talks whose sentences
 * are known, and scores recognised text against them. Recordings are converted and trimmed once
 * into a cache, then joined with filled pauses; sample buffer, sentence list and pause times grow
 * together so that their indexes agree. Prompts and synthetic texts are split by odd and even
 * position into tuning and held-out halves, so their order matters. Scoring aligns committed
 * pieces and raw engine finals with the same reference words, then derives delivery, sentence
 * marks, row splits and end times from those alignments.
 */
#include "Talks.h"

#include "SpeechTestAudio.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Talks {

namespace {

// The lookbehind leaves the mark with its sentence and consumes only the whitespace: "Is it? Yes."
// gives "Is it?" and "Yes.". Text without a closing mark stays one piece.
const QRegularExpression& sentenceBreak()
{
    static const QRegularExpression re(QStringLiteral("(?<=[.?!])\\s+"));
    return re;
}

const QString kAllison = QStringLiteral("/usr/share/asterisk/sounds/en_US_f_Allison");
const QString kAllisonTexts = QStringLiteral("/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz");
const QString kLibrivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

QString cacheDir()
{
    // The macro must be a string literal, since it is joined to the path at compile time. Creating
    // the directory again on later calls does no harm.
    const QString dir = QStringLiteral(QUILLORBIT_BINARY_DIR "/speech-test-audio/human");
    QDir().mkpath(dir);
    return dir;
}

// A recording at 16 kHz mono with its own silence cut off both ends. G.722
// (wideband) recordings are decoded with ffmpeg first.
std::vector<int16_t> trimmed16k(const QString& recording)
{
    // The "-16k" suffix keeps a G.722 recording and a WAV of the same base name from sharing a
    // cache entry. The key is the base name alone, so after altering the conversion below, the
    // cached files must be cleared for it to take effect.
    const bool g722 = recording.endsWith(QStringLiteral(".g722"));
    const QString out = cacheDir() + QLatin1Char('/') + QFileInfo(recording).completeBaseName()
        + (g722 ? QStringLiteral("-16k.wav") : QStringLiteral(".wav"));
    if (!QFileInfo::exists(out)) {
        const auto lock = SpeechTestAudio::makingLock(out);
        // Asked again under the lock, because another run may have made the file while this one
        // waited.
        if (!QFileInfo::exists(out)) {
            // Made under private names and renamed: a reader never sees half a file.
            const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
            QString wav = recording;
            if (g722) {
                wav = cacheDir() + QLatin1Char('/') + unique + QStringLiteral(".g722.wav");
                QProcess ffmpeg;
                ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("g722"),
                                                        QStringLiteral("-i"), recording, wav});
                ffmpeg.waitForFinished(60000);
            }
            const QString temp = cacheDir() + QLatin1Char('/') + unique + QStringLiteral(".wav");
            QProcess sox;
            // The silence effect cuts only the start, up to where the level passes 1% for 0.05 s.
            // Reversing brings the tail to the front for the same cut, and the second reverse
            // restores the direction.
            sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                                              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), temp,
                                              QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.05"),
                                              QStringLiteral("1%"), QStringLiteral("reverse"), QStringLiteral("silence"),
                                              QStringLiteral("1"), QStringLiteral("0.05"), QStringLiteral("1%"),
                                              QStringLiteral("reverse")});
            sox.waitForFinished(60000);
            if (g722)
                QFile::remove(wav);
            // QFile::rename does not overwrite an existing file, so the remove after it clears a
            // leftover temporary; once the rename has succeeded there is nothing left to remove.
            QFile::rename(temp, out);
            QFile::remove(temp);
        }
    }
    return SpeechTestAudio::readWav16(out);
}

// The room noise of the LibriVox recordings: each one's lead-in and tail, the
// parts trimmed off as silence.
struct RoomNoise {
    std::vector<int16_t> samples;
    double speechRms = 0; // of the reading itself, to set the noise against another voice
};

double rms(const int16_t* samples, size_t count)
{
    // Summed in double, since squares of 16-bit samples soon outgrow an integer sum. Samples 3 and
    // 4 give sqrt(25 / 2), about 3.54; an empty buffer gives 0 instead of dividing by zero.
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return count ? std::sqrt(sum / double(count)) : 0;
}

const QStringList& readingIds()
{
    // The order is relied on: reading() pairs these with its texts by index and drops the pause
    // after the second one.
    static const QStringList ids = {QStringLiteral("0870"), QStringLiteral("0880"), QStringLiteral("0890"),
                                    QStringLiteral("0920"), QStringLiteral("0930")};
    return ids;
}

QString readingFile(const QString& id)
{
    return kLibrivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-") + id + QStringLiteral(".wav");
}

const RoomNoise& roomNoise()
{
    // Built once, on first use; initialisation of a function's static is thread-safe, so parallel
    // callers wait for the same result.
    static const RoomNoise noise = [] {
        RoomNoise out;
        double speech = 0;
        size_t speechSamples = 0;
        for (const QString& id : readingIds()) {
            const std::vector<int16_t> raw = SpeechTestAudio::readWav16(readingFile(id));
            const std::vector<int16_t> speechOnly = trimmed16k(readingFile(id));
            // The search below reads the first 64 trimmed samples, so a shorter recording has to
            // stop here.
            if (raw.empty() || speechOnly.size() < 64) {
                std::fprintf(stderr, "cannot read the reading %s: run scripts/install-deps\n", qPrintable(id));
                std::exit(1);
            }
            // Finds where the trimmed speech begins in the raw recording by its first 64 samples.
            // This needs the trimmed copy to be an unbroken, unchanged run of the raw one; a
            // recording where they are not found adds no noise. With a match at 8000 and 85000
            // trimmed samples out of 100000, the first 8000 and the last 7000 are kept.
            const auto at = std::search(raw.begin(), raw.end(), speechOnly.begin(), speechOnly.begin() + 64);
            if (at == raw.end())
                continue;
            out.samples.insert(out.samples.end(), raw.begin(), at);
            out.samples.insert(out.samples.end(), at + long(speechOnly.size()), raw.end());
            const double r = rms(speechOnly.data(), speechOnly.size());
            // Squaring the level and multiplying by the length gives back the sum of squares, so
            // long recordings weigh more and the final root is the level over all the speech, not
            // a mean of levels.
            speech += r * r * double(speechOnly.size());
            speechSamples += speechOnly.size();
        }
        out.speechRms = std::sqrt(speech / double(std::max<size_t>(1, speechSamples)));
        return out;
    }();
    return noise;
}

// Fills a pause of the talk: silence, or the room's noise taken on from where
// the last pause left it, scaled by `gain`.
struct PauseFiller {
    // Held by reference, so the room must outlive the filler.
    const Room& room;
    double gain = 1;
    // Position in the noise, carried from one pause to the next so that successive pauses do not
    // all begin with the same stretch.
    size_t at = 0;
    void operator()(std::vector<int16_t>& samples, double seconds)
    {
        // Cut down to whole samples: 0.5 s at 16 kHz is 8000.
        const size_t count = size_t(seconds * kRate);
        const std::vector<int16_t>& noise = roomNoise().samples;
        if (!room.noisy || noise.empty()) {
            samples.insert(samples.end(), count, int16_t(0));
            return;
        }
        // The noise repeats from its start when it runs out. A gain above 1 can push a sample past
        // the 16-bit range, so it is clamped before the narrowing cast.
        for (size_t i = 0; i < count; ++i, ++at)
            samples.push_back(int16_t(std::clamp(std::lround(noise[at % noise.size()] * gain), -32768l, 32767l)));
    }
};

// Sentences joined with short pauses (0.15-0.35 s), a pause before and after,
// the pauses holding `room`.
Talk joined(const QString& name, const std::vector<std::pair<QString, QString>>& pieces, const Room& room = {})
{
    Talk talk;
    // Only a room that differs from plain silence is named, so the ordinary talks keep their short
    // names.
    talk.name = room.noisy || room.steadyDb > 0 ? name + QLatin1Char(' ') + room.label() : name;
    std::vector<std::vector<int16_t>> speech;
    double sum = 0;
    size_t count = 0;
    // All pieces are loaded before any is placed, because the level of the whole talk's speech
    // sets the gain of the very first pause.
    for (const auto& [wav, text] : pieces) {
        speech.push_back(trimmed16k(wav));
        const double r = rms(speech.back().data(), speech.back().size());
        sum += r * r * double(speech.back().size());
        count += speech.back().size();
    }
    const double speechRms = std::sqrt(sum / double(std::max<size_t>(1, count)));
    // Scales the noise so that it stands to this voice as it stood to its own reader: speech at
    // 3000 against a reading at 1500 gives a gain of 2. The room noise is loaded here even for a
    // silent room, so every joined talk needs the readings installed.
    PauseFiller pause{room, roomNoise().speechRms > 0 ? speechRms / roomNoise().speechRms : 1.0};
    pause(talk.samples, 0.5);
    int k = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::vector<int16_t>& s = speech[i];
        if (s.empty())
            continue;
        talk.samples.insert(talk.samples.end(), s.begin(), s.end());
        const double pauseStart = double(talk.samples.size()) / kRate;
        // Runs through 0.15, 0.20, 0.25, 0.30 and 0.35 s and starts over. Pieces without samples
        // were skipped above and do not advance the cycle.
        pause(talk.samples, 0.15 + 0.05 * (k++ % 5));
        talk.sentences += pieces[i].second.split(sentenceBreak(), Qt::SkipEmptyParts);
        // Keeps one pause per sentence. Only the end of a piece has a known pause, so a piece of
        // three sentences gets {-1, -1} twice and then the real start and end.
        talk.pauses.resize(size_t(talk.sentences.size()), {-1.0, -1.0});
        talk.pauses.back() = {pauseStart, double(talk.samples.size()) / kRate};
    }
    // Long enough after the talk for its last sentence to be final however it ends.
    pause(talk.samples, room.noisy ? 3.0 : 1.5);
    // Added last, when speech and pauses are both in place, so that it runs under the whole talk
    // and not just the gaps.
    if (room.steadyDb > 0)
        SpeechTestAudio::addSteadyNoise(talk.samples, speechRms, room.steadyDb);
    return talk;
}

// A single digit as it is said.
QString spelledDigits(QString text)
{
    static const char* names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    // The word boundaries spare longer numbers: "press 5" becomes "press five", while "10" stays
    // as it is and is later filtered out for its digits.
    for (int d = 0; d <= 9; ++d)
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(d)), QLatin1String(names[d]));
    return text;
}

// Prompts of whole sentences (no numbers of more than one digit, tones or
// trailing "..."), in their 16 kHz G.722 recordings where installed.
std::vector<std::pair<QString, QString>> allisonPrompts()
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), kAllisonTexts});
    gzip.waitForFinished(30000);
    // Without the texts every prompt would drop out and the human figures
    // would silently cover the reading alone.
    if (gzip.exitStatus() != QProcess::NormalExit || gzip.exitCode() != 0) {
        std::fprintf(stderr, "cannot read the prompts' texts %s: run scripts/install-deps\n",
                     qPrintable(kAllisonTexts));
        std::exit(1);
    }
    std::vector<std::pair<QString, QString>> out;
    // A line counts only as a lower-case recording name, a colon, a space and a text; others, such
    // as headings or names with a slash, are passed over.
    const QRegularExpression line(QStringLiteral("^([a-z0-9-]+): (.+)$"));
    for (const QString& l : QString::fromUtf8(gzip.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto m = line.match(l.trimmed());
        if (!m.hasMatch())
            continue;
        // Digits are spelled before the filter below, which would otherwise reject prompts with a
        // single digit too.
        const QString text = spelledDigits(m.captured(2).simplified().remove(QLatin1Char('"')));
        QString wav = kAllison + QLatin1Char('/') + m.captured(1) + QStringLiteral(".g722");
        // Falls back to the WAV when there is no G.722 recording, or takes it for every prompt
        // when the environment variable is set. Whether that WAV exists is checked with the other
        // conditions.
        if (!QFileInfo::exists(wav) || qEnvironmentVariableIsSet("QUILLORBIT_BENCH_NARROWBAND"))
            wav = kAllison + QLatin1Char('/') + m.captured(1) + QStringLiteral(".wav");
        if (text.contains(QRegularExpression(QStringLiteral("[0-9\\[\\]()#*/]|\\.\\.")))
            || !text.contains(QRegularExpression(QStringLiteral("[.?!]$"))) || text.split(u' ').size() < 4
            || !QFileInfo::exists(wav))
            continue;
        out.emplace_back(wav, text);
    }
    return out;
}

} // namespace

QString Room::label() const
{
    // For example "silence+steady 20 dB" or "room"; joined() appends this to the talk's name.
    QString out = noisy ? QStringLiteral("room") : QStringLiteral("silence");
    if (steadyDb > 0)
        out += QStringLiteral("+steady %1 dB").arg(steadyDb);
    return out;
}

std::vector<Talk> human(bool tuning, const Room& room)
{
    std::vector<Talk> out;
    const auto prompts = allisonPrompts();
    std::vector<std::pair<QString, QString>> mine;
    // Even positions are held out and odd ones are for tuning. humanPrompts() must split the same
    // way, or prompts tuned on would turn up among the held-out ones. Changing the filter in
    // allisonPrompts() shifts positions and so moves prompts between the halves.
    for (size_t i = tuning ? 1 : 0; i < prompts.size(); i += 2)
        mine.push_back(prompts[i]);
    // Talks of about half a minute, a minute and a half and three minutes;
    // held out, the prompts after the first two talks make one talk of over
    // four minutes, the longest a finaliser's delay could grow with.
    std::vector<std::pair<QString, QString>> piece;
    double seconds = 0;
    const std::vector<double> lengths = tuning ? std::vector<double>{45, 90, 180} : std::vector<double>{30, 75};
    size_t next = 0;
    for (const auto& prompt : mine) {
        piece.push_back(prompt);
        // The 0.25 s is the mean of the pauses joined() puts between pieces, so a prompt of 2 s
        // counts as 2.25 s.
        seconds += double(trimmed16k(prompt.first).size()) / kRate + 0.25;
        // A talk closes with the prompt that reaches its length, so it can run somewhat over. Once
        // the lengths are used up, all remaining prompts gather in one last piece.
        if (next < lengths.size() && seconds >= lengths[next]) {
            out.push_back(joined(QStringLiteral("allison %1 s").arg(qRound(seconds)), piece, room));
            piece.clear();
            seconds = 0;
            ++next;
        }
    }
    // A remainder under 20 s is dropped instead of becoming a talk of its own.
    if (seconds >= 20)
        out.push_back(joined(QStringLiteral("allison %1 s").arg(qRound(seconds)), piece, room));
    if (!tuning)
        out.push_back(reading(1, room));
    return out;
}

Talk reading(int times, const Room& room)
{
    // Sentence by sentence (0880 and 0890 are one sentence).
    const QStringList texts = {
        QStringLiteral("And mister john dashwood had then leisure to consider how much there might be prudently in his power to do for them."),
        QStringLiteral("He was not an ill disposed young man"),
        QStringLiteral("unless to be rather cold hearted and rather selfish is to be ill disposed."),
        QStringLiteral("Had he married a more amiable woman he might have been made still more respectable than he was."),
        QStringLiteral("He might even have been made amiable himself.")};
    std::vector<std::pair<QString, QString>> pieces;
    QStringList sentences;
    for (int n = 0; n < times; ++n) {
        // Recordings and texts are matched by index, so both lists must keep the same length and
        // order.
        for (qsizetype i = 0; i < readingIds().size(); ++i)
            pieces.emplace_back(readingFile(readingIds()[i]), texts[i]);
        // Four sentences per pass for five recordings, the second and third texts being joined.
        sentences += {texts[0], texts[1] + QLatin1Char(' ') + texts[2], texts[3], texts[4]};
    }
    Talk t = joined(QStringLiteral("librivox"), pieces, room);
    // Position 8 is just after "librivox", so the duration goes before any room label that
    // joined() appended. It is known only now and includes the pauses.
    t.name.insert(8, QStringLiteral(" %1 s").arg(qRound(double(t.samples.size()) / kRate)));
    t.sentences = sentences;
    // Its second and third recordings are one sentence.
    std::vector<std::pair<double, double>> pauses;
    // Removes the pause inside the joined sentence, at indexes 1, 6, 11 and so on, leaving four
    // per pass to match the sentences. Counting in fives holds because each text is a single
    // sentence and roomNoise(), which joined() calls, ends the process if a reading is unreadable.
    for (size_t i = 0; i < t.pauses.size(); ++i)
        if (i % 5 != 1)
            pauses.push_back(t.pauses[i]);
    t.pauses = pauses;
    return t;
}

std::vector<Prompt> humanPrompts(bool tuning)
{
    std::vector<Prompt> out;
    const auto prompts = allisonPrompts();
    // The same odd and even split as in human(). Each prompt stays on its own here, without added
    // pauses, and one without samples is left out.
    for (size_t i = tuning ? 1 : 0; i < prompts.size(); i += 2) {
        Prompt p{prompts[i].second, trimmed16k(prompts[i].first)};
        if (!p.samples.empty())
            out.push_back(std::move(p));
    }
    return out;
}

QStringList syntheticTexts()
{
    // The position decides the use: first and third are for tuning, second and fourth are held
    // out. Inserting a text before others would swap their halves; appending leaves them as they
    // are.
    static const QStringList texts = {
        QStringLiteral("Today we will study how plants turn sunlight into energy. The light reactions take place in the "
                       "membranes of the leaf. Why does the leaf need water? Water molecules are split, and oxygen is "
                       "released into the air. The energy is stored in small molecules that the cell can use later. In "
                       "the second stage, carbon dioxide is fixed into sugar. Can you name the cycle that does this? It "
                       "was described by scientists many years ago."),
        QStringLiteral("Thank you for coming in today. Please tell me about your research project. What is your greatest "
                       "strength? I think my greatest strength is patience. When a test fails, I look at the data first. "
                       "Who did you work with on your last project? I worked with two engineers and a designer. How would "
                       "you improve the design?"),
        QStringLiteral("The city was founded more than two thousand years ago. At first, it was a small market on the "
                       "river. Traders came from the north and the south to sell grain and salt. Over time, the market "
                       "grew into a busy port. Where did the money come from? Most of it came from taxes on the ships. "
                       "The walls were built to protect the harbour. Next week we will read about the great fire."),
        QStringLiteral("Let us begin. The exam is on Friday morning. It covers the first five chapters. Bring a pencil "
                       "and a calculator. Do you have any questions? If not, we will start with the first problem. The "
                       "answer is twelve. Is that clear?"),
    };
    return texts;
}

std::vector<Talk> synthetic(bool tuning)
{
    using Engine = SpeechTestAudio::TestVoice::Engine;
    struct Voice {
        QString name;
        Engine engine;
        QString id;
    };
    // Tuned on Festival's HTS voice and the voices the sentence stage was
    // tuned on; reported on those it never saw as well.
    std::vector<Voice> voices = {{QStringLiteral("HTS"), Engine::festival, QStringLiteral("cmu_us_slt_arctic_hts")}};
    if (tuning) {
        voices.push_back({QStringLiteral("kal"), Engine::festival, QStringLiteral("kal_diphone")});
        voices.push_back({QStringLiteral("flite awb"), Engine::flite, QStringLiteral("awb")});
    } else {
        voices.push_back({QStringLiteral("ked"), Engine::festival, QStringLiteral("ked_diphone")});
        voices.push_back({QStringLiteral("flite rms"), Engine::flite, QStringLiteral("rms")});
        voices.push_back({QStringLiteral("flite slt"), Engine::flite, QStringLiteral("slt")});
        voices.push_back({QStringLiteral("flite kal16"), Engine::flite, QStringLiteral("kal16")});
    }
    const QStringList texts = syntheticTexts();
    std::vector<Talk> out;
    for (const Voice& v : voices) {
        const SpeechTestAudio::TestVoice voice{v.engine, v.id, 1.0, true};
        // Tuning gives talks 1 and 3 of each voice, held out 2 and 4. The whole text is spoken in
        // one go, so no pause times are recorded for these talks.
        for (qsizetype i = tuning ? 0 : 1; i < texts.size(); i += 2) {
            Talk t;
            t.name = QStringLiteral("%1 talk %2").arg(v.name).arg(i + 1);
            t.sentences = texts[i].split(sentenceBreak(), Qt::SkipEmptyParts);
            t.samples = SpeechTestAudio::readWav16(SpeechTestAudio::voiceWav(texts[i], voice));
            // A voice that is not installed would leave its rows out unseen.
            if (t.samples.empty()) {
                std::fprintf(stderr, "cannot make %s, its voice missing: run scripts/install-deps\n", qPrintable(t.name));
                std::exit(1);
            }
            out.push_back(t);
        }
    }
    return out;
}


// Runs the job once for each index below `count` and returns when all are done. Threads take the
// next index as they become free, so long jobs do not hold up the rest, but the order of
// completion is not fixed. The job must be safe to run concurrently and must not throw, as an
// exception leaving a thread ends the process. With no threads, nothing runs.
void inParallel(size_t count, int threads, const std::function<void(size_t)>& job)
{
    std::mutex mutex;
    size_t next = 0;
    const auto work = [&] {
        for (;;) {
            size_t at = 0;
            {
                // Held only while an index is taken, so that the jobs themselves overlap.
                std::lock_guard lock(mutex);
                if (next >= count)
                    return;
                at = next++;
            }
            job(at);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
}

QStringList words(const QString& text)
{
    // Reference and recognised text both pass through here, so case and these marks never count as
    // errors. Only spaces separate words, and a token of marks alone disappears.
    QString t = text.toLower();
    t.remove(QRegularExpression(QStringLiteral("[.?!,;:]")));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

Score score(const Talk& talk, const QStringList& committed, const std::vector<int>& rowOf, const QStringList& rawFinals,
            const std::vector<SpeechWordTiming>& rawWords)
{
    // `committed` and `rowOf` run in parallel, one row for each piece; `rawWords` must be in
    // spoken order for the end times below.
    Score s;
    QStringList ref;
    std::vector<int> sentenceOf;
    for (qsizetype i = 0; i < talk.sentences.size(); ++i)
        for (const QString& w : words(talk.sentences[i])) {
            ref.append(w);
            sentenceOf.push_back(int(i));
        }
    s.referenceWords = int(ref.size());
    s.sentences = int(talk.sentences.size());

    // Where each sentence's last reference word (or the word standing for
    // it) first lies among `pieces`.
    const auto deliveredBy = [&](const QStringList& pieces, int* errors, std::vector<int>* sentenceOfWord,
                                 std::vector<bool>* marked, std::vector<int>* pieceOfWord) {
        // These three lists grow together, one entry per recognised word, so an index into the
        // alignment also finds the word's piece and its mark.
        QStringList hyp;
        std::vector<int> pieceOf;
        std::vector<bool> marks;
        for (qsizetype p = 0; p < pieces.size(); ++p)
            for (const QString& w : pieces[p].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList plain = words(w);
                if (plain.isEmpty())
                    continue;
                hyp.append(plain.first());
                pieceOf.push_back(int(p));
                // Read from the token as written, since words() has already stripped the mark from
                // `plain`.
                marks.push_back(w.endsWith(QLatin1Char('.')) || w.endsWith(QLatin1Char('?')) || w.endsWith(QLatin1Char('!')));
            }
        // Gives for each recognised word the index of its reference word, or a negative value for
        // an inserted one. This alignment supplies the error count and the sentences; the second
        // one below serves only for delivery, and its count is discarded.
        const std::vector<int> at = SpeechTestAudio::alignedWords(ref, hyp, errors);
        // When each sentence came: a misheard last word goes with the word
        // heard for it, not with the next sentence's first at as many errors.
        int same = 0;
        const std::vector<int> timed = SpeechTestAudio::alignedWords(ref, hyp, &same, true);
        // A sentence stays at -1 when no recognised word reaches its last reference word or
        // beyond.
        std::vector<int> by(size_t(s.sentences), -1);
        for (int i = 0; i < s.sentences; ++i) {
            int firstRef = -1;
            int lastRef = -1;
            for (size_t k = 0; k < sentenceOf.size(); ++k)
                if (sentenceOf[k] == i) {
                    firstRef = firstRef < 0 ? int(k) : firstRef;
                    lastRef = int(k);
                }
            // Takes the first recognised word at or past the sentence's last reference word. With
            // reference words 0 to 4 and matches 0, 1, 2, 3, 5, the fifth word overshoots, so the
            // walk back settles on the piece of the word matched to 3. If nothing of the sentence
            // was heard, the later word's piece stands.
            for (size_t k = 0; k < timed.size() && lastRef >= 0; ++k)
                if (timed[k] >= lastRef) {
                    by[size_t(i)] = pieceOf[k];
                    // Its last word not heard: the sentence is there with
                    // the last word heard of it, not with the next one's first.
                    for (size_t j = k; timed[k] > lastRef && j-- > 0;)
                        if (timed[j] >= firstRef) {
                            by[size_t(i)] = pieceOf[j];
                            break;
                        }
                    break;
                }
        }
        // Only the committed text needs these lists. A caller passing the first pointer must pass
        // the other two as well.
        if (sentenceOfWord) {
            // Each word's sentence: that of the word it matches or replaces;
            // an inserted word goes with the word before it.
            int current = 0;
            for (size_t k = 0; k < at.size(); ++k) {
                if (at[k] >= 0)
                    current = sentenceOf[size_t(at[k])];
                sentenceOfWord->push_back(current);
            }
            *marked = marks;
            *pieceOfWord = pieceOf;
        }
        return by;
    };
    std::vector<int> sentence;
    std::vector<bool> marked;
    std::vector<int> pieceOf;
    s.deliveredBy = deliveredBy(committed, &s.committedErrors, &sentence, &marked, &pieceOf);
    s.rawDeliveredBy = deliveredBy(rawFinals, &s.rawErrors, nullptr, nullptr, nullptr);
    // Judges each gap between neighbouring words: a mark before a change of sentence is right, a
    // mark elsewhere is false, a change without one is missed. Sentences 0, 0, 1 with marks no,
    // yes, yes give one true positive; the last word has no gap after it and is not judged.
    for (size_t k = 0; k + 1 < sentence.size(); ++k) {
        const bool actual = sentence[k + 1] > sentence[k];
        s.truePositive += marked[k] && actual;
        s.falsePositive += marked[k] && !actual;
        s.falseNegative += !marked[k] && actual;
    }
    s.endMarked.assign(size_t(s.sentences), false);
    // Later words overwrite earlier ones, so the last word heard of each sentence decides. This
    // also covers the talk's final sentence, which the gaps above leave out, and a sentence with
    // no words stays unmarked.
    for (size_t k = 0; k < sentence.size(); ++k)
        s.endMarked[size_t(sentence[k])] = marked[k];
    for (int i = 0; i < s.sentences; ++i) {
        int lowest = -1;
        int highest = -1;
        for (size_t k = 0; k < sentence.size(); ++k)
            if (sentence[k] == i) {
                // Goes from word to piece to row, so several pieces in one row do not split a
                // sentence, while rows 3, 3, 4 count as one split. A sentence with no words keeps
                // both bounds at -1 and adds nothing.
                const int row = rowOf[size_t(pieceOf[k])];
                lowest = lowest < 0 ? row : std::min(lowest, row);
                highest = std::max(highest, row);
            }
        s.split += highest > lowest;
    }

    QStringList engineWords;
    // value(0) yields an empty string for a word of marks alone, where first() would fail.
    // Appending it anyway keeps this list index for index with `rawWords`, which the timing lookup
    // needs.
    for (const auto& w : rawWords)
        engineWords.append(words(w.word).value(0));
    int unused = 0;
    const std::vector<int> engineAt = SpeechTestAudio::alignedWords(ref, engineWords, &unused);
    s.endSeconds.assign(size_t(s.sentences), -1);
    // Each aligned word overwrites the one before, leaving the end of the sentence's last aligned
    // word: a start of 4.2 s and a duration of 0.3 s give 4.5. A sentence with none stays at -1.
    for (size_t k = 0; k < engineAt.size(); ++k)
        if (engineAt[k] >= 0)
            s.endSeconds[size_t(sentenceOf[size_t(engineAt[k])])] = rawWords[k].startSeconds + rawWords[k].durationSeconds;
    return s;
}

} // namespace Talks
