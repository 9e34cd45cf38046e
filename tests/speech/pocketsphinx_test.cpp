#include "SpeechFakes.h"
#include "SpeechTestAudio.h"

#include "speech/SpeechCapability.h"

#include "speech/PocketSphinxEngine.h"
#include "speech/ProgressiveFinalizer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

std::vector<SpeechEngineResult> decode(SpeechEngine& engine, const std::vector<int16_t>& samples, uint32_t chunk)
{
    std::vector<SpeechEngineResult> results;
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    for (size_t offset = 0; offset < samples.size(); offset += chunk) {
        const uint32_t frames = uint32_t(std::min<size_t>(chunk, samples.size() - offset));
        auto buffer = copiedBuffer(AudioView{format, samples.data() + offset, frames});
        engine.acceptAudio(*buffer, results);
    }
    engine.finish(results);
    return results;
}

std::unique_ptr<SpeechEngine> englishEngine()
{
    PocketSphinxProvider provider;
    return provider.create(provider.lookup(QStringLiteral("en-US")));
}

// Feeds the samples as the sound server hands them over, then ends the
// stream; `take` gets each step's results, `before` runs before each step.
void play(SpeechEngine& engine, const std::vector<int16_t>& samples,
          const std::function<void(const std::vector<SpeechEngineResult>&)>& take,
          const std::function<void()>& before = {})
{
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    for (size_t offset = 0; offset < samples.size(); offset += 341) {
        if (before)
            before();
        const uint32_t frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
        std::vector<SpeechEngineResult> results;
        engine.acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
        take(results);
    }
    std::vector<SpeechEngineResult> results;
    engine.finish(results);
    take(results);
}

// The lecture scenario's passage.
const QString kLecturePassage = QStringLiteral("the meeting starts at nine in the morning. "
                                               "please tell me about your research project. "
                                               "can you explain the main idea of this chapter.");

struct Committed {
    QString text;
    std::string seen; // each final of the engine and each piece committed, as a failure shows them
};

// `samples` played to a fresh engine, the finaliser asking for gaps as in a
// lecture and the cheap search asked for once `askAt` seconds have been
// heard (never when negative): the text the finaliser committed.
Committed committedWithCheapSearchAskedAt(const std::vector<int16_t>& samples, double askAt)
{
    auto engine = englishEngine();
    ProgressiveFinalizer finalizer;
    finalizer.setGapRequest([&engine] { engine->endUtteranceAtNextGap(); });
    QStringList committed;
    Committed out;
    bool asked = askAt < 0;
    const auto ask = [&] {
        if (!asked && engine->audioSeconds() >= askAt) {
            asked = true;
            engine->decodeCheaply(true);
        }
    };
    play(*engine, samples, [&](const std::vector<SpeechEngineResult>& results) {
        std::vector<SpeechEngineResult> pieces;
        finalizer.process(results, engine->audioSeconds(), pieces);
        for (const auto& r : results)
            if (r.isFinal)
                out.seen += QStringLiteral("[%1] engine: %2\n").arg(engine->audioSeconds()).arg(r.text).toStdString();
        for (const auto& p : pieces)
            if (p.isFinal && !p.text.isEmpty()) {
                committed << p.text;
                out.seen += QStringLiteral("[%1] committed: %2\n").arg(engine->audioSeconds()).arg(p.text).toStdString();
            }
    }, ask);
    out.text = committed.join(QLatin1Char(' '));
    return out;
}

} // namespace

TEST(PocketSphinxProviderTest, LooksUpModelsByLocaleWithoutLoadingThem)
{
    PocketSphinxProvider provider;
    EXPECT_TRUE(provider.isPresent());
    const SpeechModelLookup us = provider.lookup(QStringLiteral("en-US"));
    EXPECT_TRUE(us.known);
    EXPECT_TRUE(us.installed);
    EXPECT_EQ(us.resolvedLocale, QStringLiteral("en-US"));
    EXPECT_EQ(us.packageName, QStringLiteral("pocketsphinx-en-us"));
    const SpeechModelLookup gb = provider.lookup(QStringLiteral("en_GB"));
    EXPECT_TRUE(gb.installed);
    EXPECT_EQ(gb.resolvedLocale, QStringLiteral("en-US"));
    EXPECT_FALSE(provider.lookup(QStringLiteral("fr-FR")).known);
    EXPECT_FALSE(provider.lookup(QString()).known);
}

TEST(PocketSphinxProviderTest, KnownModelWithMissingFilesIsNotInstalled)
{
    QTemporaryDir root;
    PocketSphinxCatalog catalog = PocketSphinxCatalog::debian();
    catalog.modelRoot = root.path();
    QDir(root.path()).mkpath(QStringLiteral("en-us/en-us"));
    QFile lm(root.filePath(QStringLiteral("en-us/en-us.lm.bin")));
    ASSERT_TRUE(lm.open(QIODevice::WriteOnly));
    PocketSphinxProvider provider(catalog);
    const SpeechModelLookup lookup = provider.lookup(QStringLiteral("en-US"));
    EXPECT_TRUE(lookup.known);
    EXPECT_FALSE(lookup.installed) << "acoustic model and dictionary are missing";
    EXPECT_THROW(provider.create(lookup), SpeechEngineError);
}

TEST(PocketSphinxProviderTest, WithoutTheModelPackageTheAuditOffersItsInstallation)
{
    QTemporaryDir root;
    PocketSphinxCatalog catalog = PocketSphinxCatalog::debian();
    catalog.modelRoot = root.filePath(QStringLiteral("absent")); // the package brings the whole folder
    PocketSphinxProvider provider(catalog);
    EXPECT_TRUE(provider.isPresent());
    FakePermissionProvider permissions;
    permissions.states = {provider.isPresent(), true, true};
    const SpeechCapability capability =
        auditSpeechCapability(provider, permissions, [] { return true; }, QStringLiteral("en-US"));
    const PermissionAudit& audit = capability.audit;
    EXPECT_TRUE(audit.speechRecognitionGranted);
    EXPECT_FALSE(audit.onDeviceAvailable);
    EXPECT_EQ(audit.speechAssetState, SpeechModelAssetState::installRequired);
    EXPECT_TRUE(audit.speechAssetInstallAvailable);
    EXPECT_EQ(audit.speechCapabilityMessage, speechLanguageDisplayName(QStringLiteral("en-US"))
                                                 + QStringLiteral("语音识别资产还没下载，下载完成后才能开始"));
    EXPECT_EQ(capability.speechAnalyzerLocale, QStringLiteral("en-US"));
}

namespace {

// A copy of the installed model (the acoustic files copied, the large
// language model and dictionary linked) and of its package's checksums.
struct ModelCopy {
    QTemporaryDir dir;
    PocketSphinxCatalog catalog = PocketSphinxCatalog::debian();

    explicit ModelCopy(bool withChecksums = true)
    {
        const QString installed = catalog.modelRoot;
        catalog.modelRoot = dir.filePath(QStringLiteral("model"));
        catalog.dpkgInfoDirectory = dir.filePath(QStringLiteral("dpkg"));
        QDir().mkpath(catalog.modelRoot + QStringLiteral("/en-us/en-us"));
        QDir().mkpath(catalog.dpkgInfoDirectory);
        const QDir acoustic(installed + QStringLiteral("/en-us/en-us"));
        for (const QString& name : acoustic.entryList(QDir::Files))
            QFile::copy(acoustic.filePath(name), catalog.modelRoot + QStringLiteral("/en-us/en-us/") + name);
        for (const QString& name : {QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict")})
            QFile::link(installed + QStringLiteral("/en-us/") + name, catalog.modelRoot + QStringLiteral("/en-us/") + name);
        if (withChecksums)
            QFile::copy(QStringLiteral("/var/lib/dpkg/info/pocketsphinx-en-us.md5sums"),
                        catalog.dpkgInfoDirectory + QStringLiteral("/pocketsphinx-en-us.md5sums"));
    }

    // `relative` below the model folder.
    QString file(const QString& relative) const { return catalog.modelRoot + QLatin1Char('/') + relative; }
};

} // namespace

// pocketsphinx ends the process on a model it cannot parse; a damaged model
// must be caught before it gets there and reported by the file. A file gone
// from an installed model is damage too: reinstalling brings it back, while
// waiting (the advice for a model not yet installed) never does.
TEST(PocketSphinxProviderTest, DamagedModelIsNotInstalledAndNamesTheFile)
{
    struct Case {
        const char* label;
        bool withChecksums;
        QString file;
        std::function<void(QFile&)> damage;
    };
    const auto truncate = [](QFile& file) { ASSERT_TRUE(file.resize(0)); };
    const auto garble = [](QFile& file) {
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        file.write(QByteArray(64, 'x'));
    };
    const auto remove = [](QFile& file) { ASSERT_TRUE(file.remove()); };
    const std::vector<Case> cases = {
        {"zero-length mdef", true, QStringLiteral("en-us/en-us/mdef"), truncate},
        {"garbage in the means", true, QStringLiteral("en-us/en-us/means"), garble},
        {"zero-length mdef, no checksums recorded", false, QStringLiteral("en-us/en-us/mdef"), truncate},
        {"dictionary missing", true, QStringLiteral("en-us/cmudict-en-us.dict"), remove},
        {"dictionary missing, no checksums recorded", false, QStringLiteral("en-us/cmudict-en-us.dict"), remove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelCopy copy(c.withChecksums);
        PocketSphinxProvider intact(copy.catalog);
        ASSERT_TRUE(intact.lookup(QStringLiteral("en-US")).installed) << "an unchanged copy passes";

        QFile file(copy.file(c.file));
        c.damage(file);
        file.close();
        PocketSphinxProvider provider(copy.catalog);
        const SpeechModelLookup model = provider.lookup(QStringLiteral("en-US"));
        EXPECT_TRUE(model.known);
        EXPECT_FALSE(model.installed);
        EXPECT_EQ(model.damagedFile, c.file);
        EXPECT_FALSE(provider.canRecognizeOnDevice(QStringLiteral("en-US")));
        EXPECT_THROW(provider.create(model), SpeechEngineError) << "refused before pocketsphinx sees it";

        FakePermissionProvider permissions;
        const SpeechCapability capability =
            auditSpeechCapability(provider, permissions, [] { return true; }, QStringLiteral("en-US"));
        EXPECT_FALSE(capability.audit.onDeviceAvailable);
        EXPECT_EQ(capability.audit.speechAssetState, SpeechModelAssetState::installRequired);
        EXPECT_FALSE(capability.audit.speechAssetInstallAvailable);
        EXPECT_EQ(capability.audit.speechCapabilityMessage,
                  QStringLiteral("本地识别模型文件已损坏（") + c.file + QStringLiteral("），请重新安装 pocketsphinx-en-us"));
    }
}

TEST(PocketSphinxEngineTest, RecognisesSpokenSentenceWithPartialsFinalAndWordTimings)
{
    const QString sentence = QStringLiteral("please tell me about your research project");
    int rate = 0;
    const auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(sentence), &rate);
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(rate, 16000);

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    const auto results = decode(*engine, samples, 341);
    ASSERT_FALSE(results.empty());
    const auto finals = std::count_if(results.begin(), results.end(), [](const auto& r) { return r.isFinal; });
    EXPECT_EQ(finals, 1);
    EXPECT_FALSE(results.front().isFinal) << "partial hypotheses come while the audio streams";
    const SpeechEngineResult& final = results.back();
    ASSERT_TRUE(final.isFinal);
    EXPECT_EQ(final.text, sentence);

    ASSERT_EQ(final.words.size(), 7u);
    double previousEnd = 0;
    for (const auto& word : final.words) {
        EXPECT_GE(word.startSeconds, previousEnd - 1e-9);
        EXPECT_GT(word.durationSeconds, 0);
        previousEnd = word.startSeconds + word.durationSeconds;
    }
    EXPECT_GT(final.words.front().startSeconds, 0.3) << "half a second of silence precedes the speech";
    EXPECT_LE(previousEnd, engine->audioSeconds());

    // Each partial is timed and lies over the final's time range, so the
    // final replaces it.
    const double finalStart = final.words.front().startSeconds;
    for (const auto& partial : results) {
        if (partial.isFinal)
            continue;
        SCOPED_TRACE(partial.text.toStdString());
        ASSERT_FALSE(partial.words.empty());
        const double start = partial.words.front().startSeconds;
        const double end = partial.words.back().startSeconds + partial.words.back().durationSeconds;
        EXPECT_LT(start, previousEnd);
        EXPECT_GT(end, finalStart + 0.02);
    }
}

TEST(PocketSphinxEngineTest, TimingsContinueAcrossUtterancesAndFloatInputIsAccepted)
{
    const auto first = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(QStringLiteral("what is your greatest strength")));
    const auto second = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(QStringLiteral("the meeting starts at nine in the morning")));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::vector<int16_t> both = first;
    both.insert(both.end(), second.begin(), second.end());

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    std::vector<SpeechEngineResult> results;
    const AudioFormat floatFormat = AudioFormat::recognition16kMono();
    for (size_t offset = 0; offset < both.size(); offset += 512) {
        const uint32_t frames = uint32_t(std::min<size_t>(512, both.size() - offset));
        auto buffer = AudioBuffer::make(floatFormat, frames);
        buffer->setFrameLength(frames);
        for (uint32_t i = 0; i < frames; ++i)
            buffer->samples<float>(0)[i] = float(both[offset + i]) / 32768.0f;
        engine->acceptAudio(*buffer, results);
    }
    engine->finish(results);
    std::vector<SpeechEngineResult> finals;
    std::copy_if(results.begin(), results.end(), std::back_inserter(finals), [](const auto& r) { return r.isFinal; });
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].text, QStringLiteral("what is your greatest strength"));
    EXPECT_EQ(finals[1].text, QStringLiteral("the meeting starts at nine in the morning"));
    const double firstLength = double(first.size()) / 16000.0;
    ASSERT_FALSE(finals[1].words.empty());
    EXPECT_GT(finals[1].words.front().startSeconds, firstLength) << "times run on from the first utterance";
}

// The decoder counts frames from the first sample it was given, across
// utterances: the same sentence played three times is timed where each copy
// lies in the stream, not shifted by the utterances before it.
TEST(PocketSphinxEngineTest, EachRepeatIsTimedWhereItLiesInTheStream)
{
    const QString sentence = QStringLiteral("what is your greatest strength");
    const auto once = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(sentence));
    ASSERT_FALSE(once.empty());
    PocketSphinxProvider provider;
    auto single = provider.create(provider.lookup(QStringLiteral("en-US")));
    std::vector<SpeechEngineResult> alone = decode(*single, once, 512);
    std::erase_if(alone, [](const auto& r) { return !r.isFinal; });
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_FALSE(alone[0].words.empty());

    std::vector<int16_t> thrice;
    for (int i = 0; i < 3; ++i)
        thrice.insert(thrice.end(), once.begin(), once.end());
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    std::vector<SpeechEngineResult> finals = decode(*engine, thrice, 512);
    std::erase_if(finals, [](const auto& r) { return !r.isFinal; });
    ASSERT_EQ(finals.size(), 3u);

    const double length = double(once.size()) / 16000.0;
    const double frame = 0.01 + 1e-6; // one frame
    const auto& reference = alone[0].words;
    for (size_t repeat = 0; repeat < finals.size(); ++repeat) {
        SCOPED_TRACE(repeat);
        const auto& words = finals[repeat].words;
        ASSERT_EQ(words.size(), reference.size());
        const double shift = double(repeat) * length;
        // The decoder's live normalisation adapts between utterances, which
        // moves word edges by a few frames; a shift counted twice would move
        // them by seconds.
        EXPECT_NEAR(words.front().startSeconds, shift + reference.front().startSeconds, 5 * frame);
        const double end = words.back().startSeconds + words.back().durationSeconds;
        const double referenceEnd = reference.back().startSeconds + reference.back().durationSeconds;
        EXPECT_NEAR(end, shift + referenceEnd, 10 * frame);
    }
    EXPECT_LE(finals.back().words.back().startSeconds + finals.back().words.back().durationSeconds,
              engine->audioSeconds());
}

// A decoder behind the audio decodes cheaply from its next utterance on, and
// fully again once asked: the words and their places on the time line stay.
TEST(PocketSphinxEngineTest, DecodesCheaplyFromTheNextUtteranceOnWhenAsked)
{
    const QString sentence = QStringLiteral("what is your greatest strength");
    const auto once = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(sentence));
    ASSERT_FALSE(once.empty());
    auto engine = englishEngine();
    std::vector<SpeechEngineResult> finals;
    // Asked between utterances, the decoder starts its next one cheaply at
    // once: the second is decoded cheaply; asked back, the fourth is decoded
    // fully again (the third was open).
    for (const bool cheaply : {true, false, false, false}) {
        std::vector<SpeechEngineResult> results = decode(*engine, once, 512);
        std::copy_if(results.begin(), results.end(), std::back_inserter(finals), [](const auto& r) { return r.isFinal; });
        engine->decodeCheaply(cheaply);
    }
    ASSERT_EQ(finals.size(), 4u);
    const double length = double(once.size()) / 16000.0;
    for (size_t i = 0; i < finals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(finals[i].text, sentence);
        ASSERT_FALSE(finals[i].words.empty());
        EXPECT_NEAR(finals[i].words.front().startSeconds - double(i) * length,
                    finals[0].words.front().startSeconds, 0.06);
    }
}

// Asked while a passage is spoken, the cheap search takes over at once, not
// at the utterance's end: an utterance of some seconds ends at its longest
// pause behind (its final comes with the next audio) and the words after it
// are heard again; one just begun is heard again whole. No word is lost or
// given twice, and each is timed in order. The decoder has heard a sentence
// before (a fresh one waits for the end of its first utterance: below).
TEST(PocketSphinxEngineTest, AskedToDecodeCheaplyMidUtteranceItSwitchesAtOnce)
{
    const QStringList sentences{QStringLiteral("today we look at the history of the city"),
                                QStringLiteral("the results were better than we expected"),
                                QStringLiteral("what is your greatest strength")};
    std::vector<double> pauses;
    auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::passageWav(sentences, 0.2, &pauses));
    const auto before = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(QStringLiteral("please tell me about your research project")));
    ASSERT_FALSE(samples.empty());
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(pauses.size(), 2u);
    samples.insert(samples.begin(), before.begin(), before.end());
    const double passageStart = double(before.size()) / 16000.0;
    for (double& pause : pauses)
        pause += passageStart;
    struct Heard {
        SpeechEngineResult result;
        double at = 0;
    };
    // Asked once `askAt` seconds were given; asked for the next gap just
    // before, as the finaliser does at a sentence's end, with `gapFirst`.
    const auto play = [&](double askAt, bool gapFirst) {
        auto engine = englishEngine();
        std::vector<Heard> finals;
        const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
        bool asked = false;
        for (size_t offset = 0; offset <= samples.size(); offset += 320) {
            if (!asked && gapFirst && engine->audioSeconds() >= askAt - 0.1) {
                engine->endUtteranceAtNextGap();
                gapFirst = false;
            }
            if (!asked && engine->audioSeconds() >= askAt) {
                engine->decodeCheaply(true);
                asked = true;
            }
            std::vector<SpeechEngineResult> results;
            if (offset < samples.size()) {
                const uint32_t frames = uint32_t(std::min<size_t>(320, samples.size() - offset));
                engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
            } else {
                engine->finish(results);
            }
            for (const auto& r : results)
                if (r.isFinal && !r.text.isEmpty() && (r.words.empty() || r.words.front().startSeconds >= passageStart))
                    finals.push_back({r, engine->audioSeconds()});
        }
        return finals;
    };
    const auto joined = [](const std::vector<Heard>& finals) {
        QStringList texts;
        for (const Heard& h : finals)
            texts << h.result.text;
        return texts.join(QLatin1Char(' ')).toStdString();
    };
    struct Case {
        const char* name;
        double askAt;
        bool cutBehind; // else heard again whole
        bool gapFirst = false;
    };
    const std::vector<Case> cases{
        {"before the speech", passageStart + 0.2, false},
        {"early in the first sentence", passageStart + 1.1, false},
        // The gap still ends the utterance heard again: the finaliser asks once.
        {"early in the first sentence, a gap asked for", passageStart + 1.1, false, true},
        {"late in the second sentence", pauses[1] - 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Heard> finals = play(c.askAt, c.gapFirst);
        std::string seen;
        for (const Heard& h : finals)
            seen += QStringLiteral("[%1] %2\n").arg(h.at).arg(h.result.text).toStdString();
        // Heard again whole, the passage is one utterance decoded cheaply (a
        // few words of the second sentence differ); the first stays whole and once.
        const std::string said = sentences.join(QLatin1Char(' ')).toStdString();
        if (c.cutBehind) {
            EXPECT_EQ(joined(finals), said) << seen;
        }
        EXPECT_EQ(joined(finals).rfind(sentences[0].toStdString() + " ", 0), 0u) << seen;
        EXPECT_LE(SpeechTestAudio::wordErrorRate(QString::fromStdString(said), QString::fromStdString(joined(finals))), 0.2)
            << seen;
        for (size_t i = 0; i + 1 < finals.size(); ++i) {
            ASSERT_FALSE(finals[i].result.words.empty());
            ASSERT_FALSE(finals[i + 1].result.words.empty());
            const auto& last = finals[i].result.words.back();
            EXPECT_GE(finals[i + 1].result.words.front().startSeconds, last.startSeconds + last.durationSeconds - 0.03)
                << seen;
        }
        if (c.gapFirst) {
            ASSERT_FALSE(finals.empty());
            EXPECT_LT(finals.front().at, pauses[1]) << seen;
        }
        const auto atOnce = std::find_if(finals.begin(), finals.end(), [&](const Heard& h) {
            return h.at >= c.askAt && h.at <= c.askAt + 0.05;
        });
        if (!c.cutBehind) {
            EXPECT_EQ(atOnce, finals.end()) << seen;
            continue;
        }
        // Up to the pause after the first sentence, rescored by the full search.
        ASSERT_NE(atOnce, finals.end()) << seen;
        EXPECT_EQ(atOnce->result.text.toStdString(), sentences[0].toStdString()) << seen;
        EXPECT_LT(atOnce->result.words.back().startSeconds, pauses[0]) << seen;
    }
}

// A lecturer's first passage, three sentences, the decoder falling behind at
// some point of it, as on a busy machine: the cheap search is asked for there
// and stays asked. The finaliser still commits the passage as its three
// sentences, whenever that comes: before the speech, in the first utterance
// (the decoder not yet adapted to the speaker), early in a later one or late,
// before or after the finaliser asked for a gap.
class PocketSphinxSearchSwitchTest : public ::testing::TestWithParam<double> {};

TEST_P(PocketSphinxSearchSwitchTest, APassageKeepsItsSentencesWheneverTheCheapSearchTakesOver)
{
    const auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(kLecturePassage));
    ASSERT_FALSE(samples.empty());
    const Committed committed = committedWithCheapSearchAskedAt(samples, GetParam());
    EXPECT_EQ(committed.text.count(QRegularExpression(QStringLiteral("[.?]( |$)"))), 3) << committed.seen;
    EXPECT_LE(SpeechTestAudio::wordErrorRate(kLecturePassage, committed.text), 0.15) << committed.seen;
}

// From before the speech to its end, every half second.
INSTANTIATE_TEST_SUITE_P(AskedAt, PocketSphinxSearchSwitchTest,
                         ::testing::Values(0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0));

// The lecture's two sentences as Festival's voice says them: a pause after
// "nine", inside the first sentence, and none between the sentences, the
// "p" of "please" running on from "morning". A sentence end guessed early at
// that pause, the finaliser's late end and the engine's end at a gap for
// the cheap search all ended the first sentence at "nine" ("The meeting
// starts at nine." / "In the morning please tell me…"); the recogniser's
// language model says a sentence goes on there and ends after "morning".
// Decoded fully, and with the cheap search taking over after that pause,
// wherever the speech falls against the engine's 10 ms frames, the passage
// is its two sentences.
struct TwoSentences {
    const char* name;
    size_t shift; // samples of silence before the recording
    double askAt; // when the cheap search is asked for; -1: never
};

class PocketSphinxSentenceWholeTest : public ::testing::TestWithParam<TwoSentences> {};

TEST_P(PocketSphinxSentenceWholeTest, ASentenceHeardWholeIsCommittedWhole)
{
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project.");
    auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(passage));
    ASSERT_GT(samples.size(), 16000u);
    const TwoSentences& c = GetParam();
    samples.insert(samples.begin(), c.shift, int16_t(0));
    const Committed committed = committedWithCheapSearchAskedAt(samples, c.askAt);
    const QStringList sentences = committed.text.split(QRegularExpression(QStringLiteral("(?<=[.?]) ")));
    ASSERT_EQ(sentences.size(), 2) << committed.seen;
    EXPECT_EQ(sentences[0].toStdString(), "The meeting starts at nine in the morning.") << committed.seen;
    EXPECT_TRUE(sentences[1].startsWith(QStringLiteral("Please tell me about"))) << committed.seen;
    EXPECT_LE(SpeechTestAudio::wordErrorRate(passage, committed.text), 0.15) << committed.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketSphinxSentenceWholeTest,
    ::testing::Values(TwoSentences{"fullSearch", 0, -1}, TwoSentences{"fullSearchShifted", 113, -1},
                      TwoSentences{"cheapBeforeTheFirstPause", 0, 1.0},
                      TwoSentences{"cheapJustBeforeTheFirstPause", 0, 1.5},
                      TwoSentences{"cheapAfterTheFirstPause", 0, 3.0},
                      TwoSentences{"cheapInTheSecondSentence", 251, 4.5}),
    [](const ::testing::TestParamInfo<TwoSentences>& info) { return std::string(info.param.name); });

// The engine's words say where its language model expects a sentence to
// start: not at "in" after "at nine", but at "please" after "the morning".
TEST(PocketSphinxEngineTest, WordsCarryTheLanguageModelsOddsOfASentenceStartingThere)
{
    const QString passage = QStringLiteral("the meeting starts at nine in the morning. "
                                           "please tell me about your research project.");
    const auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(passage));
    auto engine = englishEngine();
    const auto results = decode(*engine, samples, 341);
    std::vector<SpeechWordTiming> heard;
    for (const auto& r : results)
        if (r.isFinal)
            heard.insert(heard.end(), r.words.begin(), r.words.end());
    const auto oddsAt = [&](const char* word, const char* after) {
        for (size_t i = 1; i < heard.size(); ++i)
            if (heard[i].word == QLatin1String(word) && heard[i - 1].word == QLatin1String(after))
                return heard[i].sentenceStartOdds;
        ADD_FAILURE() << word << " after " << after << " not heard";
        return 0.0;
    };
    EXPECT_LT(oddsAt("in", "nine"), -0.5);
    EXPECT_GT(oddsAt("please", "morning"), 0.5);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().sentenceStartOdds, 0.0) << "nothing before the stream's first word";
}

// The same passage as a capture hands it over: nothing at all until the sound
// server plays, then the recording's own near-silence, where the detection
// opens an utterance before the first word. That utterance ends without
// speech when the decoder falls behind there (the cheap search asked for ends
// it at its next gap), or when the voice comes later than a stop after it;
// the first sentence is still heard as it is without that quiet ("the meeting
// starts at nine in the morning" came out "what i think i said").
struct QuietBeforeTheVoice {
    const char* name;
    double nearSilence; // seconds of the recording's near-silence before its own
    double askAt;       // when the cheap search is asked for; -1: never
};

class PocketSphinxQuietStartTest : public ::testing::TestWithParam<QuietBeforeTheVoice> {};

TEST_P(PocketSphinxQuietStartTest, TheFirstSentenceIsHeardAfterAnUtteranceOfQuietAlone)
{
    const auto recording = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(kLecturePassage));
    ASSERT_GT(recording.size(), 8000u);
    const QuietBeforeTheVoice& c = GetParam();
    std::vector<int16_t> samples(size_t(0.6 * 16000), 0);
    // The recording's first 0.4 s hold no voice yet.
    for (size_t i = 0; i < size_t(c.nearSilence * 16000); ++i)
        samples.push_back(recording[i % 6400]);
    samples.insert(samples.end(), recording.begin(), recording.end());
    const Committed committed = committedWithCheapSearchAskedAt(samples, c.askAt);
    EXPECT_TRUE(committed.text.startsWith(QStringLiteral("The meeting starts at nine"))) << committed.seen;
    EXPECT_LE(SpeechTestAudio::wordErrorRate(kLecturePassage, committed.text), 0.15) << committed.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketSphinxQuietStartTest,
    ::testing::Values(QuietBeforeTheVoice{"behindInTheQuiet", 0, 0.85}, QuietBeforeTheVoice{"behindLaterInTheQuiet", 0.4, 1.1},
                      QuietBeforeTheVoice{"voiceAfterAStop", 0.6, -1}, QuietBeforeTheVoice{"voiceLongAfterAStop", 1.5, -1},
                      QuietBeforeTheVoice{"behindBeforeTheQuiet", 0, 0.3}),
    [](const ::testing::TestParamInfo<QuietBeforeTheVoice>& info) { return std::string(info.param.name); });

// The dictionary's spellings as the transcript shows them: no pronunciation
// number, and no final dot of a letter or abbreviation, which the rest of the
// app would take for the engine's own sentence end (a talk's "x." stopped its
// utterances from ending at gaps for 35 s).
TEST(PocketSphinxEngineTest, ShowsDictionaryWordsWithoutPronunciationNumbersOrFinalDots)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("read(2)"), QStringLiteral("read")}, {QStringLiteral("x."), QStringLiteral("x")},
        {QStringLiteral("dr.(2)"), QStringLiteral("dr")},    {QStringLiteral("a.m."), QStringLiteral("a.m")},
        {QStringLiteral("cnn.com"), QStringLiteral("cnn.com")}, {QStringLiteral("hello"), QStringLiteral("hello")},
    };
    for (const auto& [spelled, shown] : cases)
        EXPECT_EQ(PocketSphinxEngine::spokenWord(spelled).toStdString(), shown.toStdString()) << spelled.toStdString();
}

// Engines are made on several threads at once (a recogniser starting beside
// the one it replaces): none may close or replace the library's one log
// stream under the others, which another thread may be writing to.
TEST(PocketSphinxEngineTest, MakingAnEngineLeavesTheLibrarysLogStreamAlone)
{
    PocketSphinxProvider provider;
    auto first = provider.create(provider.lookup(QStringLiteral("en-US")));
    FILE* const stream = err_get_logfp();
    auto second = provider.create(provider.lookup(QStringLiteral("en-US")));
    EXPECT_EQ(err_get_logfp(), stream);
}

TEST(PocketSphinxEngineTest, RejectsAudioOfAnotherRate)
{
    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    auto buffer = AudioBuffer::make(AudioFormat{48000.0, 1, CommonAudioFormat::Float32, false}, 10);
    buffer->setFrameLength(10);
    std::vector<SpeechEngineResult> results;
    EXPECT_THROW(engine->acceptAudio(*buffer, results), SpeechEngineError);
}

// Asked to end its utterance at the next gap between words, the engine ends
// it in the pause after the sentence being spoken, not at a stop inside a
// word: the final holds the whole sentence, it comes while the pause lasts,
// and the next utterance (started in the gap's silence) keeps its first word
// and is timed where it lies in the stream. A speaker who stops at such a gap
// ends the turn with one empty final once the silence has lasted. The same
// in digital silence and in a room whose steady noise fills the pauses.
class PocketSphinxGapTest : public ::testing::TestWithParam<int> {};

TEST_P(PocketSphinxGapTest, EndsAnUtteranceAtTheNextGapBetweenWordsWhenAsked)
{
    const QStringList sentences{QStringLiteral("today we look at the history of the city"),
                                QStringLiteral("the results were better than we expected")};
    std::vector<double> pauses;
    auto samples = SpeechTestAudio::readWav16(SpeechTestAudio::passageWav(sentences, 0.3, &pauses));
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(pauses.size(), 1u);
    const double pauseStart = pauses[0] - 0.15;
    const double secondStart = pauses[0] + 0.15;
    // Room noise of this peak amplitude, the same all through.
    const int noise = GetParam();
    uint32_t seed = 7;
    for (auto& sample : samples) {
        seed = seed * 1103515245u + 12345u;
        const int n = noise > 0 ? int((seed >> 16) % uint32_t(2 * noise + 1)) - noise : 0;
        sample = int16_t(std::clamp(int(sample) + n, -32768, 32767));
    }

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    struct Heard {
        SpeechEngineResult result;
        double at = 0; // audio fed when it came
    };
    std::vector<Heard> heard;
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    bool asked = false;
    for (size_t offset = 0; offset < samples.size(); offset += 341) {
        const uint32_t frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
        std::vector<SpeechEngineResult> results;
        engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
        for (const auto& r : results) {
            heard.push_back({r, engine->audioSeconds()});
            // Asked early in each utterance, as the finaliser asks once a sentence closed.
            if (!r.isFinal && !asked) {
                engine->endUtteranceAtNextGap();
                asked = true;
            }
            if (r.isFinal)
                asked = false;
        }
    }
    const size_t beforeFinish = heard.size();
    std::vector<SpeechEngineResult> rest;
    engine->finish(rest);
    EXPECT_TRUE(rest.empty()) << "the turn had ended already";

    std::vector<Heard> finals;
    std::copy_if(heard.begin(), heard.begin() + long(beforeFinish), std::back_inserter(finals),
                 [](const Heard& h) { return h.result.isFinal; });
    std::string seen;
    for (const Heard& h : finals)
        seen += QStringLiteral("[%1%2] %3\n").arg(h.at).arg(h.result.endedAtGap ? " gap" : "").arg(h.result.text).toStdString();
    ASSERT_EQ(finals.size(), 3u) << seen << "pause " << pauseStart << "-" << secondStart;
    // The first sentence whole, ended in the pause after it.
    EXPECT_TRUE(finals[0].result.endedAtGap);
    EXPECT_EQ(finals[0].result.text.toStdString(), sentences[0].toStdString()) << seen;
    EXPECT_GE(finals[0].at, pauseStart + 0.1);
    EXPECT_LT(finals[0].at, secondStart) << "before the next sentence begins";
    // The second from its first word, timed on the stream's time line.
    EXPECT_TRUE(finals[1].result.endedAtGap);
    EXPECT_EQ(finals[1].result.text.toStdString(), sentences[1].toStdString()) << seen;
    ASSERT_FALSE(finals[1].result.words.empty());
    EXPECT_NEAR(finals[1].result.words.front().startSeconds, secondStart, 0.1);
    for (const auto& word : finals[1].result.words)
        EXPECT_LE(word.startSeconds + word.durationSeconds, finals[1].at);
    // Then the silence ends the turn: one empty final, half a second on
    // (counted from where the voice fades, a little before the engine's
    // timing of the last word ends in a noisy room).
    EXPECT_TRUE(finals[2].result.text.isEmpty());
    EXPECT_FALSE(finals[2].result.endedAtGap);
    const auto& last = finals[1].result.words.back();
    EXPECT_GE(finals[2].at, last.startSeconds + last.durationSeconds + 0.4);
    EXPECT_LT(finals[2].at, last.startSeconds + last.durationSeconds + 1.0);
}

// Digital silence, and noise about 60 and 54 dB below full scale.
INSTANTIATE_TEST_SUITE_P(Rooms, PocketSphinxGapTest, ::testing::Values(0, 60, 120));

// A reader in a room whose noise fills every pause: the LibriVox recordings
// one after another, each with its own lead-in and tail of that room, and the
// room going on for 10 s after the reading; alone, and under steady noise (white
// noise through a gentle low-pass) this many dB below the voice.
class PocketSphinxRoomTest : public ::testing::TestWithParam<int> {
protected:
    static std::vector<int16_t> readingInARoom(double* readingEnds)
    {
        const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-");
        std::vector<int16_t> samples;
        std::vector<int16_t> leadIns;
        for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
            const auto recording = SpeechTestAudio::readWav16(folder + QLatin1String(id) + QStringLiteral(".wav"));
            if (recording.size() <= 16000u)
                return {};
            samples.insert(samples.end(), recording.begin(), recording.end());
            leadIns.insert(leadIns.end(), recording.begin(), recording.begin() + 3200); // 0.2 s before the voice
        }
        *readingEnds = double(samples.size()) / 16000.0;
        // The room goes on after the reading for 10 s.
        for (int i = 0; i < 10; ++i)
            samples.insert(samples.end(), leadIns.begin(), leadIns.end());
        const int db = GetParam();
        if (db > 0) {
            double speech = 0;
            for (size_t i = 0; i < size_t(*readingEnds * 16000); ++i)
                speech += double(samples[i]) * samples[i];
            speech = std::sqrt(speech / (*readingEnds * 16000));
            SpeechTestAudio::addSteadyNoise(samples, speech, db);
        }
        return samples;
    }
};

// The finaliser asks for gaps as it does in a lecture; the engine finds them
// in the room's noise, so no utterance (and no rescoring at its end) grows
// with the reading. The last sentence is final soon after the reader stops,
// in audio time, though the room never falls silent, and the room's noise
// after the reading is never taken for words, live or final.
TEST_P(PocketSphinxRoomTest, EndsUtterancesInPausesThatHoldARoomsNoise)
{
    double readingEnds = 0;
    const std::vector<int16_t> samples = readingInARoom(&readingEnds);
    ASSERT_FALSE(samples.empty());

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    ProgressiveFinalizer finalizer;
    finalizer.setGapRequest([&engine] { engine->endUtteranceAtNextGap(); });
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    std::string seen;
    double lastFinal = 0;
    double longest = 0;
    int atGaps = 0;
    double lastWordEnd = 0;
    std::vector<std::string> inTheRoom; // words heard after the reading, live or final
    double turnEnded = -1;
    double lastCommitted = -1;
    const auto take = [&](const std::vector<SpeechEngineResult>& results, const std::vector<SpeechEngineResult>& pieces) {
        const double at = engine->audioSeconds();
        for (const auto& r : results) {
            for (const auto& word : r.words) {
                if (word.startSeconds >= readingEnds)
                    inTheRoom.push_back(QStringLiteral("%1 at %2 s").arg(word.word).arg(word.startSeconds).toStdString());
                else if (r.isFinal)
                    lastWordEnd = std::max(lastWordEnd, word.startSeconds + word.durationSeconds);
            }
            if (!r.isFinal)
                continue;
            seen += QStringLiteral("[%1%2] %3\n").arg(at).arg(r.endedAtGap ? " gap" : "").arg(r.text).toStdString();
            longest = std::max(longest, at - lastFinal);
            lastFinal = at;
            atGaps += r.endedAtGap;
            // The speaker's stop: the engine's own end of the utterance, or the turn's end after a gap.
            if (!r.endedAtGap && turnEnded < 0 && at > readingEnds - 1.5)
                turnEnded = at;
        }
        for (const auto& p : pieces)
            if (p.isFinal && !p.text.trimmed().isEmpty())
                lastCommitted = at;
    };
    for (size_t offset = 0; offset < samples.size(); offset += 341) {
        const uint32_t frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
        std::vector<SpeechEngineResult> results;
        std::vector<SpeechEngineResult> pieces;
        engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
        finalizer.process(results, engine->audioSeconds(), pieces);
        take(results, pieces);
    }
    std::vector<SpeechEngineResult> results;
    std::vector<SpeechEngineResult> pieces;
    engine->finish(results);
    finalizer.process(results, engine->audioSeconds(), pieces);
    take(results, pieces);

    EXPECT_LT(longest, 8.0) << seen;
    EXPECT_GE(atGaps, 2) << seen;
    // The last words lie in the last recording; the room after it holds none.
    EXPECT_GT(lastWordEnd, readingEnds - 1.5) << seen;
    EXPECT_EQ(inTheRoom, std::vector<std::string>{}) << seen;
    // The turn ends, and the last sentence is committed, within 2 s of audio
    // after the last word; nothing is committed later.
    EXPECT_GE(turnEnded, lastWordEnd) << seen;
    EXPECT_LT(turnEnded, lastWordEnd + 2.0) << seen;
    EXPECT_GE(lastCommitted, lastWordEnd) << seen;
    EXPECT_LT(lastCommitted, lastWordEnd + 2.0) << seen;
}

// The room alone, and under steady noise 30 and 20 dB below the voice.
INSTANTIATE_TEST_SUITE_P(Noise, PocketSphinxRoomTest, ::testing::Values(0, 30, 20));

// The reader's sentences, each cut from its recording where the voice starts
// and stops, joined with short pauses (0.15-0.35 s) that hold the room's own
// noise (the recordings' lead-ins and tails, taken on from pause to pause).
// In such a pause the detection may start an utterance on a bump of the room.
class PocketSphinxRoomPauseTest : public ::testing::Test {
protected:
    struct Reading {
        std::vector<int16_t> samples;
        std::vector<std::pair<double, double>> pauses; // between two sentences, in seconds
    };
    static Reading readingWithRoomPauses()
    {
        const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-");
        std::vector<std::vector<int16_t>> voices;
        std::vector<int16_t> room;
        for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
            const auto recording = SpeechTestAudio::readWav16(folder + QLatin1String(id) + QStringLiteral(".wav"));
            // The voice: from the first to the last 20 ms over 1 % of full scale.
            constexpr size_t frame = 320;
            const auto loud = [&](size_t at) {
                double sum = 0;
                for (size_t i = at; i < at + frame; ++i)
                    sum += double(recording[i]) * recording[i];
                return std::sqrt(sum / frame) > 328.0;
            };
            size_t from = 0;
            while (from + frame <= recording.size() && !loud(from))
                from += frame;
            size_t to = recording.size() / frame * frame;
            while (to > from + frame && !loud(to - frame))
                to -= frame;
            if (to <= from + 16000)
                return {};
            voices.emplace_back(recording.begin() + long(from), recording.begin() + long(to));
            room.insert(room.end(), recording.begin(), recording.begin() + long(from));
            room.insert(room.end(), recording.begin() + long(to), recording.end());
        }
        Reading out;
        size_t roomAt = 0;
        const auto pause = [&](double seconds) {
            for (size_t i = 0; i < size_t(seconds * 16000); ++i)
                out.samples.push_back(room[roomAt++ % room.size()]);
        };
        pause(0.5);
        for (size_t k = 0; k < voices.size(); ++k) {
            if (k > 0) {
                const double start = double(out.samples.size()) / 16000.0;
                pause(0.15 + 0.05 * double(k % 5));
                out.pauses.emplace_back(start, double(out.samples.size()) / 16000.0);
            }
            out.samples.insert(out.samples.end(), voices[k].begin(), voices[k].end());
        }
        pause(3.0);
        return out;
    }
    // A final as a failure shows it: when it came, each word where it starts.
    static std::string described(double at, const SpeechEngineResult& final)
    {
        QString out = QStringLiteral("[%1%2]").arg(at).arg(final.endedAtGap ? " gap" : "");
        for (const auto& word : final.words)
            out += QStringLiteral(" %1@%2").arg(word.word).arg(word.startSeconds, 0, 'f', 2);
        return out.toStdString() + "\n";
    }
};

// Asked for gaps early in each utterance, as the finaliser asks once a
// sentence closed, the engine ends each utterance in the pause after its
// sentence, whatever the room's noise starts there: no utterance holds words
// from both sides of a pause, so each sentence is decoded from its own first
// word, and words it took from a bump in a pause come apart from the sentence.
TEST_F(PocketSphinxRoomPauseTest, EndsEveryUtteranceInThePauseAfterItsSentence)
{
    const Reading reading = readingWithRoomPauses();
    ASSERT_FALSE(reading.samples.empty());

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    std::string seen;
    std::vector<SpeechEngineResult> finals;
    bool asked = false;
    const auto take = [&](const std::vector<SpeechEngineResult>& results) {
        for (const auto& r : results) {
            if (!r.isFinal && !asked) {
                engine->endUtteranceAtNextGap();
                asked = true;
            }
            if (!r.isFinal)
                continue;
            asked = false;
            seen += described(engine->audioSeconds(), r);
            finals.push_back(r);
        }
    };
    play(*engine, reading.samples, take);

    std::string pauses;
    for (const auto& [from, to] : reading.pauses)
        pauses += QStringLiteral(" %1-%2").arg(from, 0, 'f', 2).arg(to, 0, 'f', 2).toStdString();
    for (const auto& [from, to] : reading.pauses) {
        for (const auto& final : finals) {
            const bool before = std::any_of(final.words.begin(), final.words.end(), [&](const SpeechWordTiming& w) {
                return w.startSeconds < from - 0.05;
            });
            const bool after = std::any_of(final.words.begin(), final.words.end(), [&](const SpeechWordTiming& w) {
                return w.startSeconds >= to - 0.05;
            });
            EXPECT_FALSE(before && after) << final.text.toStdString() << "\npauses" << pauses << "\n" << seen;
        }
    }
}

// The reading in its room, the finaliser asking for gaps as in a lecture:
// where the engine finds no gap before the bound, it cuts behind (at the
// longest pause, ForcedCut) and the next utterance hears the words after that
// pause again. No word is given twice or lost there, the kept words end
// before the cut and the next ones start after it, and no final comes 8 s
// or more after its first word.
TEST_F(PocketSphinxRoomPauseTest, ACutThatCannotWaitKeepsEveryWordOnceAndTheBound)
{
    const Reading reading = readingWithRoomPauses();
    ASSERT_FALSE(reading.samples.empty());

    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    ProgressiveFinalizer finalizer;
    finalizer.setGapRequest([&engine] { engine->endUtteranceAtNextGap(); });
    struct Final {
        SpeechEngineResult result;
        double at = 0;
    };
    std::vector<Final> finals;
    std::string seen;
    double longest = 0;
    const auto take = [&](const std::vector<SpeechEngineResult>& results) {
        std::vector<SpeechEngineResult> pieces;
        finalizer.process(results, engine->audioSeconds(), pieces);
        for (const auto& r : results) {
            if (!r.isFinal || r.words.empty())
                continue;
            // From its first word: the room before it holds none.
            longest = std::max(longest, engine->audioSeconds() - r.words.front().startSeconds);
            finals.push_back({r, engine->audioSeconds()});
            seen += described(engine->audioSeconds(), r);
        }
    };
    play(*engine, reading.samples, take);

    const auto end = [](const SpeechWordTiming& w) { return w.startSeconds + w.durationSeconds; };
    EXPECT_LT(longest, 8.0) << seen;
    int behind = 0;
    for (size_t i = 0; i + 1 < finals.size(); ++i) {
        const auto& heard = finals[i].result.words;
        const auto& next = finals[i + 1].result.words;
        // Each word once: the next utterance's words come after these (a
        // gap's own silence, heard again, may let its first word start a frame or two early).
        EXPECT_GE(next.front().startSeconds, end(heard.back()) - 0.03) << seen;
        // That silence is at most 0.12 s; a cut behind reaches further back,
        // into a pause after the words kept.
        if (next.front().startSeconds >= finals[i].at - 0.15)
            continue;
        ++behind;
        EXPECT_LT(end(heard.back()), finals[i].at - 0.15) << seen;
        EXPECT_GE(next.front().startSeconds, end(heard.back())) << seen;
    }
    EXPECT_GE(behind, 1) << seen;

    // The same reading decoded without cuts: wherever it heard a word, the
    // finals have one too. Audio lost after a cut takes its words with it
    // (0.3 s dropped there turned "had he married a" into "narrator").
    auto whole = englishEngine();
    std::vector<SpeechWordTiming> uncut;
    play(*whole, reading.samples, [&](const std::vector<SpeechEngineResult>& results) {
        for (const auto& r : results)
            if (r.isFinal)
                uncut.insert(uncut.end(), r.words.begin(), r.words.end());
    });
    ASSERT_FALSE(uncut.empty());
    std::string lost;
    for (const auto& word : uncut) {
        const double middle = word.startSeconds + word.durationSeconds / 2;
        const bool heard = std::any_of(finals.begin(), finals.end(), [&](const Final& f) {
            return std::any_of(f.result.words.begin(), f.result.words.end(), [&](const SpeechWordTiming& w) {
                return w.startSeconds - 0.05 <= middle && middle <= end(w) + 0.05;
            });
        });
        if (!heard)
            lost += QStringLiteral(" %1@%2").arg(word.word).arg(word.startSeconds, 0, 'f', 2).toStdString();
    }
    EXPECT_EQ(lost, "") << seen;
}

