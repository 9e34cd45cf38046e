// bench_sentence_ends --pipeline: the speech layer as lecture mode uses it
// (pocketsphinx, then the progressive finaliser), on recorded human talks and
// synthetic ones, side by side with the bare engine on the same audio:
//   - word errors of the committed (final) text against the engine's own final text;
//   - where the committed text ends sentences: precision and recall;
//   - sentences split across lecture rows (rows cut at sentence marks, or where
//     the committed text stood still for 0.95 s while the speaker went on);
//   - from each sentence's last spoken word to its final text, in audio time
//     plus the decoding time of the step that delivered it; the talk's last
//     sentence apart.
// Human voices: Allison Smith's prompts (asterisk-core-sounds-en-wav, CC BY-SA
// 3.0) joined into talks with short pauses, odd prompts to tune on and even
// ones to report on, and a LibriVox reading (pocketsphinx-testdata, public
// domain). Synthetic: Festival's HTS voice pausing briefly between sentences.
#include "CommittedText.h"

#include "SpeechTestAudio.h"

#include "speech/AudioFormat.h"
#include "speech/PocketSphinxEngine.h"
#include "speech/ProgressiveFinalizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr int kRate = 16000;
// The lecture feed's hard row limit in characters (AppViewModelFeed.cpp).
constexpr qsizetype kLectureRowLimit = 200;
const QString kAllison = QStringLiteral("/usr/share/asterisk/sounds/en_US_f_Allison");
const QString kAllisonTexts = QStringLiteral("/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz");
const QString kLibrivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

struct Talk {
    QString name;
    QStringList sentences;         // with their marks
    std::vector<int16_t> samples;  // 16 kHz mono
};

QString cacheDir()
{
    const QString dir = QStringLiteral(QUILLORBIT_BINARY_DIR "/speech-test-audio/human");
    QDir().mkpath(dir);
    return dir;
}

// A recording at 16 kHz mono with its own silence cut off both ends.
std::vector<int16_t> trimmed16k(const QString& wav)
{
    const QString out = cacheDir() + QLatin1Char('/') + QFileInfo(wav).completeBaseName() + QStringLiteral(".wav");
    if (!QFileInfo::exists(out)) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                                          QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), out,
                                          QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.05"),
                                          QStringLiteral("1%"), QStringLiteral("reverse"), QStringLiteral("silence"),
                                          QStringLiteral("1"), QStringLiteral("0.05"), QStringLiteral("1%"),
                                          QStringLiteral("reverse")});
        sox.waitForFinished(60000);
    }
    return SpeechTestAudio::readWav16(out);
}

void appendSilence(std::vector<int16_t>& samples, double seconds)
{
    samples.insert(samples.end(), size_t(seconds * kRate), int16_t(0));
}

// Sentences joined with short pauses (0.15-0.35 s), silence before and after.
Talk joined(const QString& name, const std::vector<std::pair<QString, QString>>& pieces)
{
    Talk talk;
    talk.name = name;
    appendSilence(talk.samples, 0.5);
    int k = 0;
    for (const auto& [wav, text] : pieces) {
        const std::vector<int16_t> s = trimmed16k(wav);
        if (s.empty())
            continue;
        talk.samples.insert(talk.samples.end(), s.begin(), s.end());
        appendSilence(talk.samples, 0.15 + 0.05 * (k++ % 5));
        talk.sentences += text.split(QRegularExpression(QStringLiteral("(?<=[.?!])\\s+")), Qt::SkipEmptyParts);
    }
    appendSilence(talk.samples, 1.5);
    return talk;
}

// Prompts of whole sentences in words (no digits, tones or trailing "...").
std::vector<std::pair<QString, QString>> allisonPrompts()
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), kAllisonTexts});
    gzip.waitForFinished(30000);
    std::vector<std::pair<QString, QString>> out;
    const QRegularExpression line(QStringLiteral("^([a-z0-9-]+): (.+)$"));
    for (const QString& l : QString::fromUtf8(gzip.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto m = line.match(l.trimmed());
        if (!m.hasMatch())
            continue;
        const QString text = m.captured(2).simplified();
        const QString wav = kAllison + QLatin1Char('/') + m.captured(1) + QStringLiteral(".wav");
        if (text.contains(QRegularExpression(QStringLiteral("[0-9\\[\\]()#*\"/]|\\.\\.")))
            || !text.contains(QRegularExpression(QStringLiteral("[.?!]$"))) || text.split(u' ').size() < 4
            || !QFileInfo::exists(wav))
            continue;
        out.emplace_back(wav, text);
    }
    return out;
}

std::vector<Talk> talks(bool tuning)
{
    std::vector<Talk> out;
    const auto prompts = allisonPrompts();
    std::vector<std::pair<QString, QString>> mine;
    for (size_t i = tuning ? 1 : 0; i < prompts.size(); i += 2)
        mine.push_back(prompts[i]);
    // Talks of about 25 s, 90 s and 4 minutes.
    std::vector<std::pair<QString, QString>> piece;
    double seconds = 0;
    const std::vector<double> lengths = tuning ? std::vector<double>{60} : std::vector<double>{25, 90, 240};
    size_t next = 0;
    for (const auto& prompt : mine) {
        piece.push_back(prompt);
        seconds += double(trimmed16k(prompt.first).size()) / kRate + 0.25;
        if (next < lengths.size() && seconds >= lengths[next]) {
            out.push_back(joined(QStringLiteral("allison %1 s").arg(qRound(seconds)), piece));
            piece.clear();
            seconds = 0;
            ++next;
        }
    }
    if (!tuning) {
        // The reading: sentence by sentence (0880 and 0890 are one sentence).
        const QStringList ids = {QStringLiteral("0870"), QStringLiteral("0880"), QStringLiteral("0890"),
                                 QStringLiteral("0920"), QStringLiteral("0930")};
        const QStringList texts = {
            QStringLiteral("And mister john dashwood had then leisure to consider how much there might be prudently in his power to do for them."),
            QStringLiteral("He was not an ill disposed young man"),
            QStringLiteral("unless to be rather cold hearted and rather selfish is to be ill disposed."),
            QStringLiteral("Had he married a more amiable woman he might have been made still more respectable than he was."),
            QStringLiteral("He might even have been made amiable himself.")};
        std::vector<std::pair<QString, QString>> reading;
        for (qsizetype i = 0; i < ids.size(); ++i)
            reading.emplace_back(kLibrivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-") + ids[i]
                                     + QStringLiteral(".wav"),
                                 texts[i]);
        Talk t = joined(QStringLiteral("librivox 25 s"), reading);
        t.sentences = {texts[0], texts[1] + QLatin1Char(' ') + texts[2], texts[3], texts[4]};
        out.push_back(t);
    }
    return out;
}

std::vector<Talk> syntheticTalks(const QStringList& texts, bool tuning)
{
    std::vector<Talk> out;
    const SpeechTestAudio::TestVoice voice{SpeechTestAudio::TestVoice::Engine::festival,
                                           QStringLiteral("cmu_us_slt_arctic_hts"), 1.0, true};
    for (qsizetype i = tuning ? 0 : 1; i < texts.size(); i += 2) {
        Talk t;
        t.name = QStringLiteral("HTS talk %1").arg(i + 1);
        t.sentences = texts[i].split(QRegularExpression(QStringLiteral("(?<=[.?!])\\s+")), Qt::SkipEmptyParts);
        t.samples = SpeechTestAudio::readWav16(SpeechTestAudio::voiceWav(texts[i], voice));
        if (!t.samples.empty())
            out.push_back(t);
    }
    return out;
}

// ---- Runs ---------------------------------------------------------------------

struct Piece {
    QString text;
    double audioSeconds = 0; // where the engine was when it came
    double computeMs = 0;    // the decoding step that delivered it
};

struct Run {
    std::vector<Piece> finals;
    std::vector<SpeechWordTiming> engineWords; // the bare engine's, for where sentences end
    double lastStepMs = 0;                    // the step that ended the talk's last utterance
};

using Clock = std::chrono::steady_clock;

Run run(const Talk& talk, bool finaliser, bool gaps)
{
    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    ProgressiveFinalizer fin;
    if (gaps)
        fin.setGapRequest([&engine] { engine->endUtteranceAtNextGap(); });
    const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
    Run r;
    const auto step = [&](size_t offset, size_t frames) {
        std::vector<SpeechEngineResult> results;
        std::vector<SpeechEngineResult> pieces;
        const auto before = Clock::now();
        if (frames > 0)
            engine->acceptAudio(*copiedBuffer(AudioView{format, talk.samples.data() + offset, uint32_t(frames)}), results);
        else
            engine->finish(results);
        if (finaliser)
            fin.process(results, engine->audioSeconds(), pieces);
        else
            pieces = results;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TRACE")) {
            for (const auto& result : results)
                std::printf("%7.2f engine %s%s %s\n", engine->audioSeconds(), result.isFinal ? "final" : "partial",
                            result.endedAtGap ? "@gap" : "", qPrintable(result.text));
            for (const auto& p : pieces)
                std::printf("%7.2f   piece %s %s\n", engine->audioSeconds(), p.isFinal ? "final" : "partial", qPrintable(p.text));
        }
        for (const auto& result : results)
            if (result.isFinal)
                r.engineWords.insert(r.engineWords.end(), result.words.begin(), result.words.end());
        for (const auto& p : pieces)
            if (p.isFinal && !p.text.trimmed().isEmpty()) {
                r.finals.push_back({p.text, engine->audioSeconds(), ms});
                r.lastStepMs = ms;
            }
    };
    for (size_t offset = 0; offset < talk.samples.size(); offset += 341)
        step(offset, std::min<size_t>(341, talk.samples.size() - offset));
    step(0, 0);
    return r;
}

// ---- Scoring ------------------------------------------------------------------

QStringList plain(const QString& text)
{
    QString t = text.toLower();
    t.remove(QRegularExpression(QStringLiteral("[.?!,;:]")));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct Score {
    int refWords = 0;
    int rawErrors = 0;
    int committedErrors = 0;
    int tp = 0, fp = 0, fn = 0;
    int sentences = 0;
    int split = 0;       // across rows, with the lecture's row limit
    int splitBefore = 0; // with the former limit of 96 characters
    std::vector<double> delays;    // sentences the talk goes on after
    std::vector<double> rawDelays; // the same sentences from the bare engine
    std::vector<std::pair<QString, double>> last; // each talk's last sentence
    std::vector<std::pair<QString, double>> rawLast;
    void add(const Score& o)
    {
        refWords += o.refWords;
        rawErrors += o.rawErrors;
        committedErrors += o.committedErrors;
        tp += o.tp;
        fp += o.fp;
        fn += o.fn;
        sentences += o.sentences;
        split += o.split;
        splitBefore += o.splitBefore;
        delays.insert(delays.end(), o.delays.begin(), o.delays.end());
        rawDelays.insert(rawDelays.end(), o.rawDelays.begin(), o.rawDelays.end());
        last.insert(last.end(), o.last.begin(), o.last.end());
        rawLast.insert(rawLast.end(), o.rawLast.begin(), o.rawLast.end());
    }
};

struct Word {
    QString text;
    bool marked = false; // ends with a sentence mark
    size_t piece = 0;
};

std::vector<Word> wordsOf(const std::vector<Piece>& finals)
{
    std::vector<Word> out;
    for (size_t p = 0; p < finals.size(); ++p)
        for (const QString& w : finals[p].text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList pl = plain(w);
            if (pl.isEmpty())
                continue;
            out.push_back({pl.first(), w.endsWith(QLatin1Char('.')) || w.endsWith(QLatin1Char('?'))
                                           || w.endsWith(QLatin1Char('!')), p});
        }
    return out;
}

// Lecture rows: a row ends at a sentence mark; where the committed text
// stood still for 0.95 s (the next piece came that much later) while open;
// or, with no mark within `hardLimit` characters, at the last space before.
std::vector<int> rowsOf(const std::vector<Word>& words, const std::vector<Piece>& finals, qsizetype hardLimit)
{
    std::vector<int> row(words.size());
    int current = 0;
    qsizetype length = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        const qsizetype next = length + (length ? 1 : 0) + words[k].text.size() + (words[k].marked ? 1 : 0);
        if (length > 0 && next > hardLimit && !words[k].marked) {
            ++current;
            length = 0;
        }
        row[k] = current;
        length += (length ? 1 : 0) + words[k].text.size() + 1;
        const bool lastOfPiece = k + 1 == words.size() || words[k + 1].piece != words[k].piece;
        const bool quiet = lastOfPiece && k + 1 < words.size()
            && finals[words[k + 1].piece].audioSeconds - finals[words[k].piece].audioSeconds >= 0.95;
        if (words[k].marked || quiet) {
            ++current;
            length = 0;
        }
    }
    return row;
}

Score score(const Talk& talk, const Run& raw, const Run& committed)
{
    Score s;
    QStringList ref;
    std::vector<int> sentenceOf;
    for (qsizetype i = 0; i < talk.sentences.size(); ++i)
        for (const QString& w : plain(talk.sentences[i])) {
            ref.append(w);
            sentenceOf.push_back(int(i));
        }
    s.refWords = int(ref.size());
    s.sentences = int(talk.sentences.size());

    QStringList rawWords;
    for (const Piece& p : raw.finals)
        rawWords += plain(p.text);
    SpeechTestAudio::alignedWords(ref, rawWords, &s.rawErrors);
    const std::vector<Word> words = wordsOf(committed.finals);
    QStringList hyp;
    for (const Word& w : words)
        hyp.append(w.text);
    const std::vector<int> at = SpeechTestAudio::alignedWords(ref, hyp, &s.committedErrors);

    // Each committed word's sentence: that of the word it matches or
    // replaces; an inserted word goes with the word before it.
    std::vector<int> sentence(words.size(), 0);
    int current = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        if (at[k] >= 0)
            current = sentenceOf[size_t(at[k])];
        sentence[k] = current;
    }
    for (size_t k = 0; k + 1 < words.size(); ++k) {
        const bool actual = sentence[k + 1] > sentence[k];
        s.tp += words[k].marked && actual;
        s.fp += words[k].marked && !actual;
        s.fn += !words[k].marked && actual;
    }
    const auto splitSentences = [&](qsizetype hardLimit) {
        const std::vector<int> rows = rowsOf(words, committed.finals, hardLimit);
        int n = 0;
        for (int i = 0; i < s.sentences; ++i) {
            std::vector<int> in;
            for (size_t k = 0; k < words.size(); ++k)
                if (sentence[k] == i)
                    in.push_back(rows[k]);
            if (!in.empty() && *std::max_element(in.begin(), in.end()) > *std::min_element(in.begin(), in.end()))
                ++n;
        }
        return n;
    };
    s.split = splitSentences(kLectureRowLimit);
    s.splitBefore = splitSentences(96);

    // Where each sentence's last word ends, from the bare engine's timings.
    QStringList engineWords;
    for (const auto& w : raw.engineWords)
        engineWords.append(plain(w.word).value(0));
    int unused = 0;
    const std::vector<int> engineAt = SpeechTestAudio::alignedWords(ref, engineWords, &unused);
    std::vector<double> endOf(size_t(s.sentences), -1);
    for (size_t k = 0; k < engineWords.size(); ++k)
        if (engineAt[k] >= 0) {
            const auto& w = raw.engineWords[k];
            endOf[size_t(sentenceOf[size_t(engineAt[k])])] = w.startSeconds + w.durationSeconds;
        }
    // When a run first holds a sentence's last reference word (or the word standing for it).
    const auto delivered = [&](const std::vector<Piece>& finals, int i) -> double {
        const std::vector<Word> ws = wordsOf(finals);
        QStringList h;
        for (const Word& w : ws)
            h.append(w.text);
        int d = 0;
        const std::vector<int> a = SpeechTestAudio::alignedWords(ref, h, &d);
        int lastRef = -1;
        for (size_t k = 0; k < ref.size(); ++k)
            if (sentenceOf[k] == i)
                lastRef = int(k);
        for (size_t k = 0; k < ws.size(); ++k)
            if (a[k] >= lastRef && lastRef >= 0) {
                const Piece& p = finals[ws[k].piece];
                return (p.audioSeconds - endOf[size_t(i)]) * 1000.0 + p.computeMs;
            }
        return -1;
    };
    for (int i = 0; i < s.sentences; ++i) {
        if (endOf[size_t(i)] < 0)
            continue;
        const double d = delivered(committed.finals, i);
        const double r = delivered(raw.finals, i);
        if (i + 1 < s.sentences) {
            if (d >= 0)
                s.delays.push_back(d);
            if (r >= 0)
                s.rawDelays.push_back(r);
        } else {
            s.last.emplace_back(talk.name, d);
            s.rawLast.emplace_back(talk.name, r);
        }
    }
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maximum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void report(const char* title, const std::vector<Talk>& ts)
{
    struct Mode {
        const char* name;
        bool gaps;
    };
    const Mode modes[] = {{"finaliser on live words", false}, {"finaliser, utterances ended at gaps", true}};
    std::printf("\n%s\n", title);
    for (const Mode& mode : modes) {
        Score all;
        std::printf("  %s\n", mode.name);
        for (const Talk& t : ts) {
            const QString only = qEnvironmentVariable("QUILLORBIT_BENCH_ONLY");
            if (!only.isEmpty() && !t.name.contains(only))
                continue;
            const Run raw = run(t, false, false);
            const Run committed = run(t, true, mode.gaps);
            const Score s = score(t, raw, committed);
            all.add(s);
            if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TEXT")) {
                QStringList a, b;
                for (const Piece& p : raw.finals)
                    a.append(p.text);
                for (const Piece& p : committed.finals)
                    b.append(QStringLiteral("[%1] ").arg(p.audioSeconds, 0, 'f', 1) + p.text);
                std::printf("      raw: %s\n      committed: %s\n", qPrintable(a.join(u' ')), qPrintable(b.join(u' ')));
            }
            std::printf("    %-16s %5.0f s  WER raw %5.1f%%  committed %5.1f%%  P %.2f R %.2f  split %d/%d (at 96: %d)  "
                        "delay median %5.0f max %5.0f ms (raw %5.0f / %5.0f)  last %5.0f ms (raw %5.0f, its end step %4.0f ms)\n",
                        qPrintable(t.name), double(t.samples.size()) / kRate, 100.0 * s.rawErrors / std::max(1, s.refWords),
                        100.0 * s.committedErrors / std::max(1, s.refWords), double(s.tp) / std::max(1, s.tp + s.fp),
                        double(s.tp) / std::max(1, s.tp + s.fn), s.split, s.sentences, s.splitBefore, median(s.delays),
                        maximum(s.delays), median(s.rawDelays), maximum(s.rawDelays),
                        s.last.empty() ? -1.0 : s.last.front().second, s.rawLast.empty() ? -1.0 : s.rawLast.front().second,
                        raw.lastStepMs);
        }
        std::printf("    %-16s         WER raw %5.1f%%  committed %5.1f%% (x%.2f)  P %.2f R %.2f  split %d/%d (at 96: %d)  "
                    "delay median %5.0f max %5.0f ms (raw %5.0f / %5.0f)\n",
                    "all", 100.0 * all.rawErrors / std::max(1, all.refWords),
                    100.0 * all.committedErrors / std::max(1, all.refWords),
                    double(all.committedErrors) / std::max(1, all.rawErrors), double(all.tp) / std::max(1, all.tp + all.fp),
                    double(all.tp) / std::max(1, all.tp + all.fn), all.split, all.sentences, all.splitBefore, median(all.delays),
                    maximum(all.delays), median(all.rawDelays), maximum(all.rawDelays));
    }
}

} // namespace

int runCommittedText(const QStringList& syntheticTexts, bool tuning)
{
    const std::vector<Talk> human = talks(tuning);
    report(tuning ? "human voice (tuning prompts)" : "human voices (held-out prompts and the reading)", human);
    report(tuning ? "synthetic voice (tuning talks)" : "synthetic voice (held-out talks)",
           syntheticTalks(syntheticTexts, tuning));
    return 0;
}
