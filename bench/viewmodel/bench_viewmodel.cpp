// The live text's cost per transcript update in lecture mode: the translation
// queue, the lecture commit, the display projections and their list models,
// and the question candidates, as the lecture grows. Reported as p50 and p99
// of one update, and as a ratio against one raw pass over the same text.
#include "BenchFigures.h"
#include "ViewModelFakes.h"
#include "VirtualScheduler.h"

#include "viewmodel/AppViewModel.h"
#include "viewmodel/LexicalTagging.h"
#include "translation/ApertiumTagger.h"
#include "viewmodel/Services.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchBrief.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

class Lecture {
public:
    explicit Lecture(qsizetype characters)
        : m_size(characters)
    {
        Services services = fakeServices(AppPaths::underRoot(m_dir.path()), m_scheduler, m_backend);
        m_vm = std::make_unique<AppViewModel>(std::move(services));
        m_vm->updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
        m_vm->setIsSessionRunning(true);
        rebuild();
    }

    const QString& transcript() const { return m_vm->transcript(); }

    // The recogniser adds a word; a sentence ends every ninth word.
    void update(const std::vector<TranscriptSegment>* segments = nullptr)
    {
        ++m_word;
        m_stable += (m_word % 9 == 0) ? QStringLiteral(" detail.") : QStringLiteral(" word%1").arg(m_word % 7);
        AppViewModel& vm = *m_vm;
        if (segments) { // the ranged recogniser's stable text: its final segments joined
            QStringList texts;
            for (const TranscriptSegment& segment : *segments)
                texts.append(segment.text);
            benchmark::DoNotOptimize(texts.join(QLatin1Char(' ')));
        }
        vm.setStableTranscriptText(m_stable);
        vm.setTranscript(m_stable + QStringLiteral(" and"));
        vm.state().transcriptPipeline.committedModelTranscriptText = m_stable;
        vm.state().timing.lastStableAdvanceAt = m_scheduler->monotonicNow();
        vm.queueTranslation(vm.currentLectureLiveSourceText());
        vm.scheduleLectureCommitIfNeeded(false);
        m_scheduler->advance(std::chrono::milliseconds(300));
        for (int guard = 0; guard < 8 && vm.pendingLocalTranslationRequest(); ++guard) {
            const LocalTranslationRequest request = *vm.pendingLocalTranslationRequest();
            vm.completeLocalTranslation(request.id, QStringLiteral("«") + request.text + QStringLiteral("»"));
        }
        m_scheduler->runDue(); // the list models
        benchmark::DoNotOptimize(vm.currentStableQuestionCandidate());
        benchmark::DoNotOptimize(vm.currentTranscriptQuestionCandidate());
        benchmark::DoNotOptimize(vm.currentTeacherItem());
    }

    bool grewTooMuch() const { return m_stable.size() > m_size + 400; }

    // The lecture so far: sentences committed into translated turns, the
    // question boundary at the last sentence.
    void rebuild()
    {
        AppViewModel& vm = *m_vm;
        vm.setHistory({});
        vm.state().lectureFeed = {};
        vm.state().translationQueue = {};
        vm.setPendingLocalTranslationRequest(std::nullopt);
        std::vector<ConversationTurn> turns;
        m_stable.clear();
        for (int n = 0; m_stable.size() < m_size; ++n) {
            const QString sentence = QStringLiteral("Sentence %1 explains one more step of the algorithm.").arg(n);
            m_stable += (m_stable.isEmpty() ? QString() : QStringLiteral(" ")) + sentence;
            turns.push_back(ConversationTurn::make(sentence, QString(), QStringLiteral("«") + sentence + QStringLiteral("»")));
        }
        vm.setHistory(std::move(turns));
        vm.state().transcriptPipeline.lastCommittedTranscriptText = m_stable;
        vm.state().transcriptPipeline.consumedQuestionTranscriptText = m_stable;
        m_scheduler->advance(std::chrono::seconds(3));
    }

private:
    qsizetype m_size;
    QTemporaryDir m_dir;
    FakeBackend m_backend;
    std::shared_ptr<VirtualScheduler> m_scheduler = std::make_shared<VirtualScheduler>();
    std::unique_ptr<AppViewModel> m_vm;
    QString m_stable;
    int m_word = 0;
};

void run(benchmark::State& state, const std::vector<TranscriptSegment>* segments)
{
    Lecture lecture(state.range(0));
    for (int i = 0; i < 20; ++i)
        lecture.update(segments); // warm
    std::vector<double> micros;
    for (auto _ : state) {
        if (lecture.grewTooMuch()) {
            state.PauseTiming();
            lecture.rebuild();
            state.ResumeTiming();
        }
        const double start = threadCpuMicros();
        lecture.update(segments);
        micros.push_back(threadCpuMicros() - start);
    }
    reportPercentiles(state, micros, rawPassMicros(lecture.transcript()));
}

void BM_LectureUpdate(benchmark::State& state)
{
    run(state, nullptr);
}
BENCHMARK(BM_LectureUpdate)->Arg(500)->Arg(5'000)->Arg(20'000)->Arg(50'000)->Iterations(briefOr(2000))->Unit(benchmark::kMicrosecond);

// The same with the ranged recogniser's 400 final segments joined on every update.
void BM_LectureUpdateRanged(benchmark::State& state)
{
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < 400; ++i)
        segments.push_back(TranscriptSegment{i * 1.5, 1.4, QStringLiteral("segment %1 of the lecture text.").arg(i)});
    run(state, &segments);
}
BENCHMARK(BM_LectureUpdateRanged)->Arg(20'000)->Iterations(briefOr(2000))->Unit(benchmark::kMicrosecond);

// The verb check's main-thread wait on warm Apertium chains (needs the pairs
// that scripts/install-deps installs): a new text each time, and a text seen before.
void BM_VerbCheckWarm(benchmark::State& state)
{
    auto apertium = std::make_shared<ApertiumTagger>();
    for (const QString& language : apertium->languages())
        apertium->warmUp(language, std::chrono::seconds(30));
    ApertiumLexicalTagger tagger(apertium);
    int n = 0;
    const bool fresh = state.range(0) == 1;
    for (auto _ : state) {
        const QString text = fresh ? QStringLiteral("What is the meaning of number %1").arg(n++)
                                   : QStringLiteral("What is the meaning of it");
        benchmark::DoNotOptimize(tagger.tagWords(text));
    }
}
BENCHMARK(BM_VerbCheckWarm)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
