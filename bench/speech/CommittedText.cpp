// bench_sentence_ends --pipeline: the speech layer as lecture mode uses it
// (pocketsphinx, then the progressive finaliser), on recorded human talks and
// synthetic ones (Talks.h), side by side with the bare engine on the same audio:
//   - word errors of the committed (final) text against the engine's own final text;
//   - where the committed text ends sentences: precision and recall;
//   - sentences split across lecture rows (rows cut at sentence marks, or where
//     the committed text stood still for 0.95 s while the speaker went on);
//   - from each sentence's last spoken word to its final text, in audio time
//     plus the decoding time of the step that delivered it; the talk's last
//     sentence apart.
#include "CommittedText.h"

#include "BenchEngine.h"
#include "Talks.h"

#include "speech/AudioFormat.h"
#include "speech/ProgressiveFinalizer.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// The lecture feed's hard row limit in characters (AppViewModelFeed.cpp).
constexpr qsizetype kLectureRowLimit = 200;
using Talks::kRate;
using Talks::Talk;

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
    // The longest stretch of audio between two of the engine's finals, and
    // the slowest step that delivered one: what grows with an utterance.
    double longestUtteranceSeconds = 0;
    double slowestFinalStepMs = 0;
};

using Clock = std::chrono::steady_clock;

Run run(const Talk& talk, bool finaliser, bool gaps)
{
    auto engine = englishBenchEngine();
    ProgressiveFinalizer fin;
    if (gaps)
        fin.setGapRequest([&engine] {
            if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TRACE"))
                std::printf("%7.2f   asked to end at the next gap\n", engine->audioSeconds());
            engine->endUtteranceAtNextGap();
        });
    const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
    Run r;
    double lastFinal = 0;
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
            {
                std::printf("%7.2f engine %s%s %s\n", engine->audioSeconds(), result.isFinal ? "final" : "partial",
                            result.endedAtGap ? "@gap" : "", qPrintable(result.text));
                if (finaliser && qEnvironmentVariable("QUILLORBIT_BENCH_TRACE") == QLatin1String("words")) {
                    for (const auto& w : result.words)
                        std::printf("          %s %.2f+%.2f\n", qPrintable(w.word), w.startSeconds, w.durationSeconds);
                }
            }
            for (const auto& p : pieces)
                std::printf("%7.2f   piece %s %s\n", engine->audioSeconds(), p.isFinal ? "final" : "partial", qPrintable(p.text));
        }
        for (const auto& result : results)
            if (result.isFinal) {
                r.engineWords.insert(r.engineWords.end(), result.words.begin(), result.words.end());
                r.longestUtteranceSeconds = std::max(r.longestUtteranceSeconds, engine->audioSeconds() - lastFinal);
                r.slowestFinalStepMs = std::max(r.slowestFinalStepMs, ms);
                lastFinal = engine->audioSeconds();
            }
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

struct Score {
    int refWords = 0;
    int rawErrors = 0;
    int committedErrors = 0;
    int tp = 0, fp = 0, fn = 0;
    int sentences = 0;
    int split = 0;       // across rows, with the lecture's row limit
    int splitBefore = 0; // with the former limit of 96 characters
    std::vector<double> delays;    // sentences the talk goes on after
    std::vector<double> audioDelays; // their audio-time part alone, which the machine's load does not move
    std::vector<double> rawDelays; // the same sentences from the bare engine
    std::vector<std::pair<QString, double>> last; // each talk's last sentence
    std::vector<std::pair<QString, double>> rawLast;
    // The last sentence's delay in audio time alone, without the decoding.
    std::vector<double> lastAudio;
    // Sentences that waited over 4 s: what they are and what delivered them.
    QStringList slow;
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
        audioDelays.insert(audioDelays.end(), o.audioDelays.begin(), o.audioDelays.end());
        rawDelays.insert(rawDelays.end(), o.rawDelays.begin(), o.rawDelays.end());
        last.insert(last.end(), o.last.begin(), o.last.end());
        rawLast.insert(rawLast.end(), o.rawLast.begin(), o.rawLast.end());
        lastAudio.insert(lastAudio.end(), o.lastAudio.begin(), o.lastAudio.end());
        slow += o.slow;
    }
};

// Lecture rows: a row ends at a sentence mark; where the committed text
// stood still for 0.95 s (the next piece came that much later) while open;
// or, with no mark within `hardLimit` characters, at the last space before.
// The pieces cut where rows end, each with its row and the piece it came from.
struct Rows {
    QStringList pieces;
    std::vector<int> row;
    std::vector<size_t> from;
};

Rows rowsOf(const std::vector<Piece>& finals, qsizetype hardLimit)
{
    Rows rows;
    int current = 0;
    qsizetype length = 0;
    for (size_t p = 0; p < finals.size(); ++p) {
        const QStringList ws = finals[p].text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList segment;
        const auto flush = [&] {
            if (segment.isEmpty())
                return;
            rows.pieces.append(segment.join(QLatin1Char(' ')));
            rows.row.push_back(current);
            rows.from.push_back(p);
            segment.clear();
        };
        for (const QString& w : ws) {
            const bool marked = w.endsWith(QLatin1Char('.')) || w.endsWith(QLatin1Char('?')) || w.endsWith(QLatin1Char('!'));
            if (length > 0 && length + 1 + w.size() > hardLimit && !marked) {
                flush();
                ++current;
                length = 0;
            }
            segment.append(w);
            length += (length ? 1 : 0) + w.size();
            if (marked) {
                flush();
                ++current;
                length = 0;
            }
        }
        flush();
        const bool quiet = p + 1 < finals.size() && finals[p + 1].audioSeconds - finals[p].audioSeconds >= 0.95;
        if (quiet && length > 0) {
            ++current;
            length = 0;
        }
    }
    return rows;
}

Score score(const Talk& talk, const Run& raw, const Run& committed)
{
    QStringList rawFinals;
    for (const Piece& p : raw.finals)
        rawFinals.append(p.text);
    const Rows rows = rowsOf(committed.finals, kLectureRowLimit);
    const Talks::Score t = Talks::score(talk, rows.pieces, rows.row, rawFinals, raw.engineWords);
    const Rows before = rowsOf(committed.finals, 96);
    Score s;
    s.refWords = t.referenceWords;
    s.rawErrors = t.rawErrors;
    s.committedErrors = t.committedErrors;
    s.tp = t.truePositive;
    s.fp = t.falsePositive;
    s.fn = t.falseNegative;
    s.sentences = t.sentences;
    s.split = t.split;
    s.splitBefore = Talks::score(talk, before.pieces, before.row, rawFinals, raw.engineWords).split;
    for (int i = 0; i < s.sentences; ++i) {
        const double end = t.endSeconds[size_t(i)];
        if (end < 0)
            continue;
        const auto delay = [&](const Piece& p) { return (p.audioSeconds - end) * 1000.0 + p.computeMs; };
        const int by = t.deliveredBy[size_t(i)];
        const int rawBy = t.rawDeliveredBy[size_t(i)];
        const double d = by < 0 ? -1 : delay(committed.finals[rows.from[size_t(by)]]);
        const double r = rawBy < 0 ? -1 : delay(raw.finals[size_t(rawBy)]);
        if (d > 4000) {
            const Piece& p = committed.finals[rows.from[size_t(by)]];
            // A marked end waited for the engine's utterance to end; a missed one for the next sentence's end.
            s.slow.append(QStringLiteral("%1: \"%2\" ends at %3 s, waited %4 s (decoding %5 s), its end %6, for \"%7\"")
                              .arg(talk.name)
                              .arg(talk.sentences[i])
                              .arg(end, 0, 'f', 2)
                              .arg(d / 1000.0, 0, 'f', 1)
                              .arg(p.computeMs / 1000.0, 0, 'f', 1)
                              .arg(t.endMarked[size_t(i)] ? QStringLiteral("marked") : QStringLiteral("missed"))
                              .arg(p.text));
            // The words the engine gave around the pause after it (where the
            // sentence ends inside a recording, around its end).
            const bool joinedThere = size_t(i) < talk.pauses.size() && talk.pauses[size_t(i)].first >= 0;
            const auto [from, to] = joinedThere ? talk.pauses[size_t(i)] : std::pair<double, double>{end, end + 0.3};
            QString around = QString::fromLatin1(joinedThere ? "  its pause %1-%2 s:" : "  no pause joined (%1-%2 s):")
                                 .arg(from, 0, 'f', 2)
                                 .arg(to, 0, 'f', 2);
            for (const SpeechWordTiming& w : committed.engineWords)
                if (w.startSeconds + w.durationSeconds > from - 0.8 && w.startSeconds < to + 0.4)
                    around += QStringLiteral(" %1 %2-%3")
                                  .arg(w.word)
                                  .arg(w.startSeconds, 0, 'f', 2)
                                  .arg(w.startSeconds + w.durationSeconds, 0, 'f', 2);
            s.slow.append(around);
        }
        if (i + 1 < s.sentences) {
            if (d >= 0) {
                s.delays.push_back(d);
                s.audioDelays.push_back((committed.finals[rows.from[size_t(by)]].audioSeconds - end) * 1000.0);
                if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TEXT") && s.audioDelays.back() > 3000)
                    std::printf("      slow (%.1f s after its end at %.1f s): %s\n", s.audioDelays.back() / 1000.0, end,
                                qPrintable(talk.sentences[i]));
            }
            if (r >= 0)
                s.rawDelays.push_back(r);
        } else {
            s.last.emplace_back(talk.name, d);
            s.rawLast.emplace_back(talk.name, r);
            if (by >= 0)
                s.lastAudio.push_back((committed.finals[rows.from[size_t(by)]].audioSeconds - end) * 1000.0);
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

double lastAtMost(const std::vector<std::pair<QString, double>>& last)
{
    double out = 0;
    for (const auto& [talk, ms] : last)
        out = std::max(out, ms);
    return out;
}

// Whether every talk was recognised; each one that was not is named, and
// the table left out.
bool report(const QString& title, const std::vector<Talk>& ts)
{
    struct Mode {
        const char* name;
        bool gaps;
    };
    std::vector<Mode> modes = {{"finaliser, utterances ended at gaps", true}};
    // The finaliser on the engine's live words, as it was before utterances ended at gaps.
    if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_BEFORE"))
        modes.insert(modes.begin(), {"finaliser on live words", false});
    const QString only = qEnvironmentVariable("QUILLORBIT_BENCH_ONLY");
    std::vector<const Talk*> chosen;
    for (const Talk& t : ts)
        if (only.isEmpty() || t.name.contains(only))
            chosen.push_back(&t);
    std::printf("\n%s\n", qPrintable(title));
    for (const Mode& mode : modes) {
        // The talks side by side, three at a time: each with the bare engine and the speech layer.
        std::vector<Run> raws(chosen.size());
        std::vector<Run> committeds(chosen.size());
        std::atomic<int> failed{0};
        Talks::inParallel(chosen.size(), qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TRACE") ? 1 : 3, [&](size_t at) {
            try {
                raws[at] = run(*chosen[at], false, false);
                committeds[at] = run(*chosen[at], true, mode.gaps);
            } catch (const SpeechEngineError& error) {
                std::fprintf(stderr, "could not recognise %s: %s\n", qPrintable(chosen[at]->name), error.what());
                ++failed;
            }
        });
        if (failed > 0)
            return false;
        Score all;
        double longest = 0;
        std::printf("  %s\n", mode.name);
        for (size_t i = 0; i < chosen.size(); ++i) {
            const Talk& t = *chosen[i];
            const Run& raw = raws[i];
            const Run& committed = committeds[i];
            const Score s = score(t, raw, committed);
            all.add(s);
            longest = std::max(longest, committed.longestUtteranceSeconds);
            if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TEXT")) {
                QStringList a, b;
                for (const Piece& p : raw.finals)
                    a.append(p.text);
                for (const Piece& p : committed.finals)
                    b.append(QStringLiteral("[%1] ").arg(p.audioSeconds, 0, 'f', 1) + p.text);
                std::printf("      said: %s\n      raw: %s\n      committed: %s\n", qPrintable(t.sentences.join(u' ')),
                            qPrintable(a.join(u' ')), qPrintable(b.join(u' ')));
                for (const QString& line : s.slow)
                    std::printf("      slow: %s\n", qPrintable(line));
            }
            std::printf("    %-18s %5.0f s  WER raw %5.1f%%  committed %5.1f%%  P %.2f R %.2f  split %d/%d (at 96: %d)  "
                        "delay median %5.0f max %5.0f ms (raw %5.0f / %5.0f)  last %5.0f ms (audio %5.0f ms; raw %5.0f, its end step %4.0f ms)  "
                        "longest utterance %4.1f s (raw %5.1f s), slowest final step %4.0f ms (raw %5.0f ms)\n",
                        qPrintable(t.name), double(t.samples.size()) / kRate, 100.0 * s.rawErrors / std::max(1, s.refWords),
                        100.0 * s.committedErrors / std::max(1, s.refWords), double(s.tp) / std::max(1, s.tp + s.fp),
                        double(s.tp) / std::max(1, s.tp + s.fn), s.split, s.sentences, s.splitBefore, median(s.delays),
                        maximum(s.delays), median(s.rawDelays), maximum(s.rawDelays),
                        s.last.empty() ? -1.0 : s.last.front().second, s.lastAudio.empty() ? -1.0 : s.lastAudio.front(),
                        s.rawLast.empty() ? -1.0 : s.rawLast.front().second,
                        raw.lastStepMs, committed.longestUtteranceSeconds, raw.longestUtteranceSeconds,
                        committed.slowestFinalStepMs, raw.slowestFinalStepMs);
        }
        std::printf("    %-18s         WER raw %5.1f%%  committed %5.1f%% (x%.2f)  P %.2f R %.2f  split %d/%d (at 96: %d)  "
                    "delay median %5.0f max %5.0f ms (raw %5.0f / %5.0f; audio time alone %5.0f / %5.0f ms)  "
                    "last at most %5.0f ms (audio %5.0f ms)  longest utterance %4.1f s\n",
                    "all", 100.0 * all.rawErrors / std::max(1, all.refWords),
                    100.0 * all.committedErrors / std::max(1, all.refWords),
                    double(all.committedErrors) / std::max(1, all.rawErrors), double(all.tp) / std::max(1, all.tp + all.fp),
                    double(all.tp) / std::max(1, all.tp + all.fn), all.split, all.sentences, all.splitBefore, median(all.delays),
                    maximum(all.delays), median(all.rawDelays), maximum(all.rawDelays), median(all.audioDelays),
                    maximum(all.audioDelays), lastAtMost(all.last), maximum(all.lastAudio), longest);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int runCommittedText(bool tuning)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at start %s", load.readAll().constData());
    // The sound server hands the speech over at any point of the engine's
    // 10 ms frames: QUILLORBIT_BENCH_SHIFT samples of silence first move it.
    const auto shifted = [](std::vector<Talk> talks) {
        const qsizetype shift = qEnvironmentVariableIntValue("QUILLORBIT_BENCH_SHIFT");
        for (Talk& t : talks)
            t.samples.insert(t.samples.begin(), size_t(std::max<qsizetype>(0, shift)), int16_t(0));
        return talks;
    };
    // The talks joined with digital silence, with a real room's noise, and
    // with steady noise under that room at two levels.
    // QUILLORBIT_BENCH_ROOM: one of them alone ("room", "room+steady 30 dB"),
    // or "synthetic" for the synthetic voices alone.
    const QString onlyRoom = qEnvironmentVariable("QUILLORBIT_BENCH_ROOM");
    const std::vector<Talks::Room> rooms = {{false, 0}, {true, 0}, {true, 30}, {true, 20}};
    bool whole = true;
    for (const Talks::Room& room : rooms)
        if (onlyRoom.isEmpty() || room.label() == onlyRoom)
            whole &= report(QStringLiteral("%1, %2").arg(tuning ? QStringLiteral("human voice (tuning prompts)")
                                                            : QStringLiteral("human voices (held-out prompts and the reading)"),
                                                     room.label()),
                            shifted(Talks::human(tuning, room)));
    // However long the talk, in that room.
    if (!tuning && (onlyRoom.isEmpty() || onlyRoom == QLatin1String("room")))
        whole &= report(QStringLiteral("the reading four times over, room"), shifted({Talks::reading(4, {true, 0})}));
    if (onlyRoom.isEmpty() || onlyRoom == QLatin1String("synthetic"))
        whole &= report(tuning ? QStringLiteral("synthetic voices (tuning talks)")
                               : QStringLiteral("synthetic voices (held-out talks)"),
                        shifted(Talks::synthetic(tuning)));
    return whole ? 0 : 1;
}
