// Where sentences end, per speaker: precision and recall of the sentence
// stage's boundaries on talks spoken by several synthetic voices at several
// rates, recognised by pocketsphinx, against the fixed 0.25 s pause threshold
// run side by side on the same recognised words.
//
//   bench_sentence_ends            the table: tuning voices, then held-out ones
//   bench_sentence_ends --gaps     the gaps and word lengths of each voice
//   bench_sentence_ends --show V   every pause inside an utterance of voice V, in its words
//   bench_sentence_ends --tune     a search of the stage's weights on the tuning voices
//
// Each talk is synthesised whole, so the voice chooses its own pauses; what
// pocketsphinx recognised is kept beside the audio (build/speech-test-audio),
// so a second run decodes nothing.
#include "BenchBrief.h"
#include "BenchEngine.h"
#include "CommittedText.h"
#include "SpeechTestAudio.h"
#include "Talks.h"

#include "speech/AudioFormat.h"
#include "speech/ProgressiveFinalizer.h"
#include "speech/TranscriptAdapter.h"
#include "speech/SentenceStage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

using SpeechTestAudio::TestVoice;

const QStringList kTalks = Talks::syntheticTexts();

const std::vector<double> kRates = {0.85, 1.0, 1.2};

struct VoiceSet {
    QString name;
    std::vector<TestVoice> voices; // one per rate
};

VoiceSet voice(TestVoice::Engine engine, const QString& id, bool brief = false)
{
    const QString engineName = engine == TestVoice::Engine::festival ? QStringLiteral("festival ")
        : engine == TestVoice::Engine::flite                         ? QStringLiteral("flite ")
                                                                     : QStringLiteral("espeak-ng ");
    VoiceSet set{engineName + id + (brief ? QStringLiteral(", brief") : QString()), {}};
    for (double rate : kRates)
        set.voices.push_back({engine, id, rate, brief});
    return set;
}

// The weights are tuned on these voices (Festival's HTS voice, whose short
// pauses the fixed threshold was once chosen for, a diphone voice, one of
// flite's, each also pausing briefly, and espeak-ng's American voice) and
// reported on the others.
std::vector<VoiceSet> tuningVoices()
{
    return {voice(TestVoice::Engine::festival, QStringLiteral("cmu_us_slt_arctic_hts")),
            voice(TestVoice::Engine::festival, QStringLiteral("cmu_us_slt_arctic_hts"), true),
            voice(TestVoice::Engine::festival, QStringLiteral("kal_diphone")),
            voice(TestVoice::Engine::festival, QStringLiteral("kal_diphone"), true),
            voice(TestVoice::Engine::flite, QStringLiteral("awb")),
            voice(TestVoice::Engine::flite, QStringLiteral("awb"), true),
            voice(TestVoice::Engine::espeak, QStringLiteral("en-us"))};
}

std::vector<VoiceSet> heldOutVoices()
{
    return {voice(TestVoice::Engine::festival, QStringLiteral("ked_diphone")),
            voice(TestVoice::Engine::festival, QStringLiteral("ked_diphone"), true),
            voice(TestVoice::Engine::flite, QStringLiteral("rms")),
            voice(TestVoice::Engine::flite, QStringLiteral("rms"), true),
            voice(TestVoice::Engine::flite, QStringLiteral("slt")),
            voice(TestVoice::Engine::flite, QStringLiteral("slt"), true),
            voice(TestVoice::Engine::flite, QStringLiteral("kal16")),
            voice(TestVoice::Engine::flite, QStringLiteral("kal16"), true),
            voice(TestVoice::Engine::flite, QStringLiteral("kal")),
            voice(TestVoice::Engine::flite, QStringLiteral("kal"), true),
            voice(TestVoice::Engine::espeak, QStringLiteral("en-gb-x-rp")),
            voice(TestVoice::Engine::espeak, QStringLiteral("en-us+f3")),
            voice(TestVoice::Engine::espeak, QStringLiteral("en-gb-scotland+m3"))};
}

// ---- Recognition, kept beside the audio -------------------------------------

using Utterance = std::vector<SpeechWordTiming>;

std::vector<Utterance> decode(const QString& wav)
{
    auto engine = englishBenchEngine();
    const std::vector<int16_t> samples = SpeechTestAudio::readWav16(wav);
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    std::vector<SpeechEngineResult> results;
    for (size_t offset = 0; offset < samples.size(); offset += 341) {
        const auto frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
        engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
    }
    engine->finish(results);
    std::vector<Utterance> out;
    for (const auto& result : results)
        if (result.isFinal && !result.words.empty())
            out.push_back(result.words);
    return out;
}

std::vector<Utterance> recognised(const QString& wav)
{
    const QString cache = wav + QStringLiteral(".words.json");
    // One process decodes a recording; others started beside it wait and read its result.
    const auto lock = SpeechTestAudio::makingLock(cache);
    QFile in(cache);
    if (in.open(QIODevice::ReadOnly)) {
        std::vector<Utterance> out;
        for (const QJsonValue& u : QJsonDocument::fromJson(in.readAll()).array()) {
            Utterance words;
            for (const QJsonValue& w : u.toArray()) {
                const QJsonArray a = w.toArray();
                words.push_back({a[0].toString(), a[1].toDouble(), a[2].toDouble()});
            }
            out.push_back(words);
        }
        return out;
    }
    const std::vector<Utterance> out = decode(wav);
    QJsonArray all;
    for (const Utterance& u : out) {
        QJsonArray words;
        for (const auto& w : u)
            words.append(QJsonArray{w.word, w.startSeconds, w.durationSeconds});
        all.append(words);
    }
    QSaveFile file(cache);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
        file.commit();
    }
    return out;
}

// ---- Where the sentences really end -----------------------------------------

struct Word {
    QString text;
    double start = 0;
    double duration = 0;
    int utterance = 0;
    bool endsSentence = false; // a reference sentence ends after it (and the talk goes on)
};

struct Recording {
    QString voice; // the set's name
    double rate = 1;
    bool recognised = true; // else the engine did not load
    std::vector<Utterance> utterances;
    std::vector<Word> words;
    double wordErrorRate = 0;
};

QStringList referenceWords(const QString& sentence)
{
    QString text = sentence.toLower();
    text.remove(QRegularExpression(QStringLiteral("[.?!,;]")));
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Aligns the recognised words with the talk's (edit distance) and marks a
// recognised word as ending a sentence when the next recognised word lies in
// a later sentence of the talk.
void markSentenceEnds(const QString& talk, std::vector<Word>& words, double* wer)
{
    QStringList ref;
    std::vector<int> sentenceOf;
    int sentence = 0;
    for (const QString& s : talk.split(QRegularExpression(QStringLiteral("(?<=[.?!])\\s+")), Qt::SkipEmptyParts)) {
        for (const QString& w : referenceWords(s)) {
            ref.append(w);
            sentenceOf.push_back(sentence);
        }
        ++sentence;
    }
    QStringList heard;
    for (const Word& w : words)
        heard.append(w.text.toLower());
    int distance = 0;
    const std::vector<int> lastRef = SpeechTestAudio::alignedWords(ref, heard, &distance);
    *wer = ref.isEmpty() ? 0 : double(distance) / double(ref.size());
    // Each recognised word's sentence: that of the word it matches or
    // replaces; an inserted word belongs with the word before it.
    const size_t m = words.size();
    std::vector<int> sentenceOfWord(m, 0);
    int current = 0;
    for (size_t k = 0; k < m; ++k) {
        if (lastRef[k] >= 0)
            current = sentenceOf[size_t(lastRef[k])];
        sentenceOfWord[k] = current;
    }
    for (size_t k = 0; k + 1 < m; ++k)
        words[k].endsSentence = sentenceOfWord[k + 1] > sentenceOfWord[k];
}

std::vector<Recording> recordings(const std::vector<VoiceSet>& sets)
{
    struct Job {
        QString voice;
        TestVoice v;
        QString talk;
    };
    std::vector<Job> jobs;
    // In brief one voice of each set says one talk.
    const QStringList talks = benchBrief() ? kTalks.mid(0, 1) : kTalks;
    for (const VoiceSet& set : sets)
        for (const TestVoice& v : set.voices) {
            for (const QString& talk : talks)
                jobs.push_back({set.name, v, talk});
            if (benchBrief())
                break;
        }
    std::vector<Recording> out(jobs.size());
    Talks::inParallel(jobs.size(), 3, [&](size_t at) {
        const Job& job = jobs[at];
        const QString wav = SpeechTestAudio::voiceWav(job.talk, job.v);
        Recording& r = out[at];
        r.voice = job.voice;
        r.rate = job.v.rate;
        if (wav.isEmpty()) {
            std::fprintf(stderr, "could not synthesise with %s\n", qPrintable(job.v.label()));
            return;
        }
        try {
            r.utterances = recognised(wav);
        } catch (const SpeechEngineError& error) {
            std::fprintf(stderr, "could not recognise %s: %s\n", qPrintable(job.v.label()), error.what());
            r.recognised = false;
            return;
        }
        for (size_t u = 0; u < r.utterances.size(); ++u)
            for (const auto& w : r.utterances[u])
                r.words.push_back({w.word, w.startSeconds, w.durationSeconds, int(u), false});
        markSentenceEnds(job.talk, r.words, &r.wordErrorRate);
    });
    return out;
}

// ---- Scoring ------------------------------------------------------------------

struct Counts {
    int truePositive = 0;
    int falsePositive = 0;
    int falseNegative = 0;
    // Only the decisions taken inside an utterance (the engine's own
    // utterance ends are sentence ends for both).
    int insideTruePositive = 0;
    int insideFalsePositive = 0;
    int insideFalseNegative = 0;
    void add(bool predicted, bool actual, bool inside)
    {
        truePositive += predicted && actual;
        falsePositive += predicted && !actual;
        falseNegative += !predicted && actual;
        if (inside) {
            insideTruePositive += predicted && actual;
            insideFalsePositive += predicted && !actual;
            insideFalseNegative += !predicted && actual;
        }
    }
    // Not defined where nothing was counted: a method that found no boundary
    // has no precision, not a perfect one.
    static std::optional<double> ratio(int a, int b)
    {
        return a + b ? std::optional<double>(double(a) / double(a + b)) : std::nullopt;
    }
    std::optional<double> precision() const { return ratio(truePositive, falsePositive); }
    std::optional<double> recall() const { return ratio(truePositive, falseNegative); }
    std::optional<double> f1() const { return ratio(2 * truePositive, falsePositive + falseNegative); }
};

// The stage's boundaries on every final utterance of a recording, as the
// recogniser hands them over one after another.
Counts score(const SentenceStage& stage, const Recording& r)
{
    Counts counts;
    SentenceStage::Pace pace;
    size_t k = 0;
    for (const Utterance& u : r.utterances) {
        QStringList tokens;
        for (const auto& w : u)
            tokens.append(w.word);
        const std::vector<qsizetype> ends = stage.sentenceEnds(tokens, u, true, pace);
        stage.learnPace(u, pace);
        for (qsizetype i = 0; i < tokens.size(); ++i, ++k) {
            if (k + 1 >= r.words.size())
                break; // the talk's last word ends it for everyone
            const bool predicted = std::find(ends.begin(), ends.end(), i + 1) != ends.end();
            counts.add(predicted, r.words[k].endsSentence, i + 1 < tokens.size());
        }
    }
    return counts;
}

Counts scoreAll(const SentenceStage& stage, const std::vector<Recording>& rs, const QString& voice = {})
{
    Counts total;
    for (const Recording& r : rs) {
        if (!voice.isEmpty() && r.voice != voice)
            continue;
        const Counts c = score(stage, r);
        total.truePositive += c.truePositive;
        total.falsePositive += c.falsePositive;
        total.falseNegative += c.falseNegative;
        total.insideTruePositive += c.insideTruePositive;
        total.insideFalsePositive += c.insideFalsePositive;
        total.insideFalseNegative += c.insideFalseNegative;
    }
    return total;
}

// The mean F1 over the voices, so that no voice counts more for having more
// words; of those where it is defined.
std::optional<double> meanF1(const SentenceStage& stage, const std::vector<VoiceSet>& sets, const std::vector<Recording>& rs)
{
    double sum = 0;
    int defined = 0;
    for (const VoiceSet& set : sets)
        if (const std::optional<double> f1 = scoreAll(stage, rs, set.name).f1()) {
            sum += *f1;
            ++defined;
        }
    return defined ? std::optional<double>(sum / defined) : std::nullopt;
}

// A figure as printed, four columns wide; "n/a" where it is not defined.
QByteArray shown(const std::optional<double>& value)
{
    return value ? QByteArray::number(*value, 'f', 2).rightJustified(4) : QByteArrayLiteral(" n/a");
}

struct Method {
    const char* name;
    SentenceStage stage;
};

void printTable(const char* title, const std::vector<VoiceSet>& sets, const std::vector<Recording>& rs,
                const std::vector<Method>& methods)
{
    std::printf("\n%s\n%-38s %5s %5s", title, "voice (rates 0.85, 1.0, 1.2)", "WER", "ends");
    for (const Method& m : methods)
        std::printf(" | %-22s", m.name);
    std::printf("\n");
    const auto row = [&](const QString& name, const QString& voice, double wer) {
        const Counts first = scoreAll(methods.front().stage, rs, voice);
        std::printf("%-38s %4.0f%% %5d", qPrintable(name), 100 * wer, first.truePositive + first.falseNegative);
        for (const Method& m : methods) {
            const Counts c = scoreAll(m.stage, rs, voice);
            std::printf(" | %s / %s  F1 %s", shown(c.precision()).constData(), shown(c.recall()).constData(),
                        shown(c.f1()).constData());
        }
        std::printf("\n");
    };
    double allWer = 0;
    for (const VoiceSet& set : sets) {
        double wer = 0;
        int n = 0;
        for (const Recording& r : rs)
            if (r.voice == set.name) {
                wer += r.wordErrorRate;
                ++n;
            }
        allWer += n ? wer / n : 0;
        row(set.name, set.name, n ? wer / n : 0);
    }
    row(QStringLiteral("all"), {}, allWer / double(sets.size()));
    std::printf("%-50s", "mean of the voices' F1");
    for (const Method& m : methods)
        std::printf(" | %-22s", shown(meanF1(m.stage, sets, rs)).constData());
    std::printf("\n");
}

// The gaps each voice leaves inside sentences and between them (inside one
// utterance), and its words' lengths.
void printGaps(const std::vector<VoiceSet>& sets, const std::vector<Recording>& rs)
{
    const auto quantile = [](std::vector<double> v, double q) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1) + 0.5)];
    };
    std::printf("%-30s %5s | %-32s | %-32s | %s\n", "voice", "rate", "gaps inside sentences p50/p95/max",
                "gaps at sentence ends min/p50", "word length p50");
    for (const VoiceSet& set : sets)
        for (double rate : kRates) {
            std::vector<double> inside;
            std::vector<double> ends;
            std::vector<double> lengths;
            for (const Recording& r : rs) {
                if (r.voice != set.name || r.rate != rate)
                    continue;
                for (size_t k = 0; k + 1 < r.words.size(); ++k) {
                    lengths.push_back(r.words[k].duration);
                    if (r.words[k].utterance != r.words[k + 1].utterance)
                        continue;
                    const double gap = r.words[k + 1].start - (r.words[k].start + r.words[k].duration);
                    (r.words[k].endsSentence ? ends : inside).push_back(gap);
                }
            }
            std::printf("%-30s %5.2f | %9.2f %9.2f %9.2f    | %9.2f %9.2f (%3zu)      | %5.2f\n",
                        qPrintable(set.name), rate, quantile(inside, 0.5), quantile(inside, 0.95),
                        quantile(inside, 1.0), quantile(ends, 0.0), quantile(ends, 0.5), ends.size(),
                        quantile(lengths, 0.5));
        }
}

// The synthetic voices never hesitate, so weights tuned on them alone may end
// a sentence at any short gap before a word that often opens one. These keep
// a short gap inside a sentence, as the stage's tests do: 0.12 s between
// words of 0.3 s, 0.15 s between words of 0.4 s, but not 0.15 s between
// words of 0.2 s, nor 0.26 s between words of 0.3 s. And only a long pause
// ends a sentence whatever the words (a speaker may hesitate 0.3 s).
bool keepsShortGapsInside(const SentenceStage& stage)
{
    QStringList tokens = QStringLiteral("the data is clear we stop here").split(u' ');
    const auto splits = [&](double wordSeconds, double gap, bool heardBefore) {
        std::vector<SpeechWordTiming> words;
        double at = 0.5;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            at += i == 4 ? gap : 0.02;
            words.push_back({tokens.at(i), at, wordSeconds});
            at += wordSeconds;
        }
        SentenceStage::Pace pace;
        if (heardBefore)
            stage.learnPace(std::vector<SpeechWordTiming>(20, {QStringLiteral("w"), 0, wordSeconds}), pace);
        return stage.sentenceEnds(tokens, words, true, pace).size() > 1;
    };
    for (bool heardBefore : {false, true})
        if (splits(0.3, 0.12, heardBefore) || splits(0.4, 0.15, heardBefore) || !splits(0.2, 0.15, heardBefore)
            || !splits(0.3, 0.26, heardBefore))
            return false;
    // Nor 0.3 s before a word that carries the sentence on.
    tokens = QStringLiteral("the data is clear and we stop here").split(u' ');
    return !splits(0.3, 0.3, false) && !splits(0.3, 0.3, true);
}

// The weights used before the speaker's own gaps and an opening phrase's
// length counted.
SentenceStage::Weights wordLengthOnly()
{
    SentenceStage::Weights w;
    w.threshold = 0.6;
    w.questionOpener = 0.25;
    w.sentenceOpener = 0;
    w.shortSentence = -0.1;
    w.continuation = -0.6;
    w.pauseLevel = 0;
    w.clauseWords = 100;
    return w;
}

// A coordinate search over the weights on the tuning voices only.
SentenceStage::Weights tune(const std::vector<VoiceSet>& sets, const std::vector<Recording>& rs)
{
    SentenceStage::Weights best = wordLengthOnly();
    double bestF1 = meanF1(SentenceStage(best), sets, rs).value_or(0);
    // The pause measure's own weights together first: they trade against each other.
    for (double level : {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0})
        for (double q : {0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95})
            for (double threshold : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0})
                for (double opener : {0.0, 0.1, 0.2, 0.3, 0.4}) {
                    SentenceStage::Weights w = best;
                    w.pauseLevel = level;
                    w.pauseQuantile = q;
                    w.threshold = threshold;
                    w.sentenceOpener = opener;
                    const double f1 = meanF1(SentenceStage(w), sets, rs).value_or(0);
                    if (f1 > bestF1 + 1e-9 && keepsShortGapsInside(SentenceStage(w))) {
                        bestF1 = f1;
                        best = w;
                    }
                }
    struct Axis {
        double SentenceStage::Weights::*field;
        std::vector<double> values;
    };
    const std::vector<Axis> axes = {
        {&SentenceStage::Weights::threshold, {0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.8, 0.9, 1.0}},
        {&SentenceStage::Weights::questionOpener, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.7}},
        {&SentenceStage::Weights::sentenceOpener, {0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5}},
        {&SentenceStage::Weights::shortSentence, {-0.6, -0.4, -0.25, -0.1, 0}},
        {&SentenceStage::Weights::continuation, {-2, -1, -0.6, -0.4, -0.2, 0}},
        {&SentenceStage::Weights::minimumSeconds, {0.02, 0.04, 0.06, 0.08, 0.1, 0.12}},
        {&SentenceStage::Weights::certainSeconds, {0.45, 0.5, 0.55, 0.6, 0.7}},
        {&SentenceStage::Weights::pauseLevel, {0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3}},
        {&SentenceStage::Weights::pauseQuantile, {0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95}},
        {&SentenceStage::Weights::clauseWords, {3, 4, 5, 6, 7, 8, 10, 100}},
    };
    for (int round = 0; round < 3; ++round)
        for (const Axis& axis : axes)
            for (double value : axis.values) {
                SentenceStage::Weights w = best;
                w.*axis.field = value;
                const double f1 = meanF1(SentenceStage(w), sets, rs).value_or(0);
                if (f1 > bestF1 + 1e-9 && keepsShortGapsInside(SentenceStage(w))) {
                    bestF1 = f1;
                    best = w;
                }
            }
    std::printf("tuned: threshold %.2f questionOpener %.2f sentenceOpener %.2f shortSentence %.2f continuation %.2f "
                "minimum %.2f s certain %.2f s pauseLevel %.2f pauseQuantile %.2f clauseWords %.0f: "
                "mean F1 %.3f\n",
                best.threshold, best.questionOpener, best.sentenceOpener, best.shortSentence, best.continuation,
                best.minimumSeconds, best.certainSeconds, best.pauseLevel, best.pauseQuantile,
                best.clauseWords, bestF1);
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--pipeline")))
        return runCommittedText(args.contains(QStringLiteral("--tune")));
    std::vector<VoiceSet> tuning = tuningVoices();
    std::vector<VoiceSet> heldOut = heldOutVoices();
    if (benchBrief()) {
        tuning.resize(1);
        heldOut.resize(1);
    }
    const std::vector<Recording> tuned = recordings(tuning);
    const std::vector<Recording> held = recordings(heldOut);
    // A table without some recordings would score their voices on nothing.
    for (const auto* rs : {&tuned, &held})
        if (std::any_of(rs->begin(), rs->end(), [](const Recording& r) { return !r.recognised; }))
            return 1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--trace")); at >= 0) {
        // A WAV file through the engine, the finaliser and the ranged adapter.
        std::unique_ptr<SpeechEngine> engine;
        try {
            engine = englishBenchEngine();
        } catch (const SpeechEngineError& error) {
            std::fprintf(stderr, "could not trace %s: %s\n", qPrintable(args.value(at + 1)), error.what());
            return 1;
        }
        ProgressiveFinalizer finalizer;
        TranscriptAdapter adapter(TranscriptAdapter::Style::ranged, 0);
        const std::vector<int16_t> samples = SpeechTestAudio::readWav16(args.value(at + 1));
        const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
        for (size_t offset = 0; offset < samples.size(); offset += 341) {
            const auto frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
            std::vector<SpeechEngineResult> results;
            std::vector<SpeechEngineResult> pieces;
            engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
            finalizer.process(results, engine->audioSeconds(), pieces);
            for (const auto& piece : pieces)
                if (auto out = adapter.adapt(piece))
                    std::printf("%6.2f %s\n", engine->audioSeconds(), qPrintable(out->logLine));
        }
        return 0;
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--show")); at >= 0) {
        // Every gap of 0.1 s or more inside an utterance of one voice, in its words.
        const QString name = args.value(at + 1);
        for (const auto* rs : {&tuned, &held})
            for (const Recording& r : *rs) {
                if (!r.voice.contains(name))
                    continue;
                for (size_t k = 0; k + 1 < r.words.size(); ++k) {
                    const double gap = r.words[k + 1].start - (r.words[k].start + r.words[k].duration);
                    if (r.words[k].utterance != r.words[k + 1].utterance || gap < 0.1)
                        continue;
                    QStringList before, after;
                    for (size_t b = k >= 4 ? k - 4 : 0; b <= k; ++b)
                        before.append(r.words[b].text);
                    for (size_t a = k + 1; a < std::min(r.words.size(), k + 4); ++a)
                        after.append(r.words[a].text);
                    std::printf("%.2f %s %.2f  %s | %s\n", r.rate, r.words[k].endsSentence ? "END " : "    ", gap,
                                qPrintable(before.join(u' ')), qPrintable(after.join(u' ')));
                }
            }
        return 0;
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--misses")); at >= 0) {
        // The stage's wrong decisions on one voice: "MISS" a sentence end it
        // kept open, "FALSE" one it found inside a sentence.
        const QString name = args.value(at + 1);
        const SentenceStage stage;
        for (const auto* rs : {&tuned, &held})
            for (const Recording& r : *rs) {
                if (!r.voice.contains(name))
                    continue;
                SentenceStage::Pace pace;
                size_t k = 0;
                for (const Utterance& u : r.utterances) {
                    QStringList tokens;
                    for (const auto& w : u)
                        tokens.append(w.word);
                    const std::vector<qsizetype> ends = stage.sentenceEnds(tokens, u, true, pace);
                    stage.learnPace(u, pace);
                    qsizetype from = 0;
                    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
                        const bool predicted = std::find(ends.begin(), ends.end(), i + 1) != ends.end();
                        const bool actual = k + size_t(i) + 1 < r.words.size() && r.words[k + size_t(i)].endsSentence;
                        if (predicted)
                            from = i + 1;
                        if (predicted == actual)
                            continue;
                        const double gap = u[size_t(i + 1)].startSeconds
                            - (u[size_t(i)].startSeconds + u[size_t(i)].durationSeconds);
                        std::printf("%.2f %s %.2f %.2f  %s | %s\n", r.rate, actual ? "MISS " : "FALSE", gap,
                                    u[size_t(i)].durationSeconds,
                                    qPrintable(tokens.mid(from, i + 1 - from).join(u' ')),
                                    qPrintable(tokens.mid(i + 1, 3).join(u' ')));
                    }
                    k += size_t(tokens.size());
                }
            }
        return 0;
    }
    if (args.contains(QStringLiteral("--gaps"))) {
        printGaps(tuning, tuned);
        printGaps(heldOut, held);
        return 0;
    }
    const SentenceStage adaptive = args.contains(QStringLiteral("--tune")) ? SentenceStage(tune(tuning, tuned))
                                                                           : SentenceStage();
    // The fairer baseline: the one threshold that does best on the tuning voices.
    double bestSeconds = 0.25;
    double bestF1 = -1;
    for (int ms = 60; ms <= 400; ms += 10) {
        const double f1 = meanF1(SentenceStage::fixedThreshold(ms / 1000.0), tuning, tuned).value_or(0);
        if (f1 > bestF1 + 1e-9) {
            bestF1 = f1;
            bestSeconds = ms / 1000.0;
        }
    }
    const std::optional<double> ownPace = meanF1(adaptive, tuning, tuned);
    std::printf("best fixed threshold on the tuning voices: %.2f s (mean F1 %.3f); own pace: mean F1 %s\n",
                bestSeconds, bestF1, ownPace ? QByteArray::number(*ownPace, 'f', 3).constData() : "n/a");
    char fixedName[40];
    std::snprintf(fixedName, sizeof fixedName, "fixed %.2f s  P / R", bestSeconds);
    const std::vector<Method> methods = {{"fixed 0.25 s  P / R", SentenceStage::fixedThreshold(0.25)},
                                         {fixedName, SentenceStage::fixedThreshold(bestSeconds)},
                                         {"word length only P / R", SentenceStage(wordLengthOnly())},
                                         {"own pace  P / R", adaptive}};
    printTable("Tuning voices", tuning, tuned, methods);
    printTable("Held-out voices", heldOut, held, methods);
    return 0;
}
