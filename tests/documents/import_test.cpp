/*
 * Drives the import service with fake readers and a fake file picker, so that order, concurrency,
 * cancellation, errors and caching can be watched without real documents. A test creates small
 * files, sets what the readers do for a given name and starts importDocuments. The reads run on
 * other threads and record themselves under one mutex, while the test thread spins until a
 * condition holds or awaits the result. Holds, texts and failures are set before the import
 * starts, so that no read can slip past them.
 */
#include "documents/DocumentImportError.h"
#include "documents/DocumentImportService.h"
#include "documents/DocumentPicker.h"
#include "documents/DocumentTextReaders.h"

#include "TempAppPaths.h"
#include "TestAwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <future>
#include <set>
#include <thread>

namespace {

// Readers that return "<kind>:<file name>" (or what a test set for the file),
// can hold a file until the test releases it (as a reader stuck in a library
// call, deaf to cancellation) or until the read is cancelled, and record what
// they read.
class FakeReaders final : public DocumentTextReaders {
public:
    // Each override passes a different label, so the recorded calls show which reader the service
    // chose for an extension.
    QString readPDF(const QString& path, const ReadCancellation& cancel) const override { return read("pdf", path, cancel); }
    QString readDOCX(const QString& path, const ReadCancellation& cancel) const override { return read("docx", path, cancel); }
    QString readNotebook(const QString& path, const ReadCancellation& cancel) const override
    {
        return read("notebook", path, cancel);
    }
    QString readImageText(const QString& path, const ReadCancellation& cancel) const override
    {
        return read("image", path, cancel);
    }
    QString readPlainText(const QString& path, const ReadCancellation& cancel) const override
    {
        return read("plain", path, cancel);
    }

    // Has an effect only on reads that have not yet passed the wait, so it belongs before the
    // import.
    void hold(const QString& name) { std::lock_guard lock(m_mutex); m_held.insert(name); }
    void holdUntilCancelled(const QString& name) { std::lock_guard lock(m_mutex); m_cancellable.insert(name); }
    void release(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(name);
        // Wakes all waiting reads, since several files can be held on the one condition variable;
        // each tests its own name and goes back to sleep if it is still held.
        m_changed.notify_all();
    }
    void setText(const QString& name, const QString& text) { std::lock_guard lock(m_mutex); m_texts[name] = text; }
    void failWith(const QString& name, const QString& reason) { std::lock_guard lock(m_mutex); m_failures[name] = reason; }

    std::vector<QString> started() const { std::lock_guard lock(m_mutex); return m_started; }
    std::vector<QString> calls() const { std::lock_guard lock(m_mutex); return m_calls; }
    int peak() const { std::lock_guard lock(m_mutex); return m_peak; }

private:
    QString read(const char* kind, const QString& path, const ReadCancellation& cancel) const
    {
        const QString name = QFileInfo(path).fileName();
        std::unique_lock lock(m_mutex);
        // Recorded before any wait, so a test can see that a held read has begun.
        m_started.push_back(name);
        m_calls.push_back(QLatin1String(kind) + QLatin1Char(':') + name);
        // Counts this read in before taking the maximum. Held reads stay counted, which is how
        // peak() shows how many ran at the same time.
        m_peak = std::max(m_peak, ++m_active);
        // Gives up the mutex while it waits, so other reads can enter and release() can get
        // through. Cancellation is not looked at here, unlike in the loop below.
        m_changed.wait(lock, [&] { return !m_held.contains(name); });
        // A reader checks now and then; this one every few milliseconds.
        while (m_cancellable.contains(name) && !cancel.isCancelled())
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        // Taken back before anything below can throw; otherwise a failed or cancelled read would
        // stay counted and inflate later peaks.
        --m_active;
        // Comes before the failure and text lookups, so cancellation wins over both.
        cancel.check();
        if (auto failure = m_failures.find(name); failure != m_failures.end())
            throw DocumentImportError::extractionFailed(name, failure->second);
        if (auto text = m_texts.find(name); text != m_texts.end())
            return text->second;
        return QLatin1String(kind) + QLatin1Char(':') + name;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::set<QString> m_held;
    std::set<QString> m_cancellable;
    std::map<QString, QString> m_texts;
    std::map<QString, QString> m_failures;
    mutable std::vector<QString> m_started;
    mutable std::vector<QString> m_calls;
    mutable int m_active = 0;
    mutable int m_peak = 0;
};

class FakePicker final : public DocumentPicker {
public:
    // Returned unchanged for each request; left empty, it acts as a picker closed without a
    // choice.
    QStringList answer;
    std::vector<DocumentPickerRequest> requests;
    QStringList chooseFiles(const DocumentPickerRequest& request) override
    {
        requests.push_back(request);
        return answer;
    }
};

std::vector<QString> sorted(std::vector<QString> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// Takes the task by value so that it lives in the coroutine's frame for as long as the import
// runs. The optional behind out must outlive that, and its filling tells the test that the import
// is over. A failure is not stored.
QCoro::Task<> collect(QCoro::Task<std::vector<UploadedDocument>> import, std::optional<std::vector<UploadedDocument>>* out)
{
    *out = co_await std::move(import);
}

// What an import ended with: "cancelled", "failed" or "imported".
QCoro::Task<> outcome(QCoro::Task<std::vector<UploadedDocument>> import, std::optional<QString>* out)
{
    try {
        co_await std::move(import);
        *out = QStringLiteral("imported");
    } catch (const DocumentReadCancelled&) {
        *out = QStringLiteral("cancelled");
    } catch (...) {
        *out = QStringLiteral("failed");
    }
}

class ImportTest : public TempAppPathsTest {
protected:
    // Shared with the service, so a read that outlasts the service still has its readers, and the
    // test can go on releasing and inspecting them.
    std::shared_ptr<FakeReaders> readers = std::make_shared<FakeReaders>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();

    // The core count sets how many files are read at once: 8 gives three, 4 gives two and 1 gives
    // one.
    std::unique_ptr<DocumentImportService> service(int cores = 8)
    {
        return std::make_unique<DocumentImportService>(paths(), DocumentImportService::Dependencies{picker, readers, cores});
    }
    // The default contents are one byte, which is the size the cache lookup in the failure test
    // asks for.
    QString file(const QString& name, const QByteArray& contents = "x")
    {
        return writeFile(QStringLiteral("files/") + name, contents);
    }
    std::vector<QString> files(const QStringList& names)
    {
        std::vector<QString> result;
        for (const QString& name : names)
            result.push_back(file(name));
        return result;
    }
    static std::vector<QString> names(const std::vector<UploadedDocument>& documents)
    {
        std::vector<QString> result;
        for (const auto& document : documents)
            result.push_back(document.fileName);
        return result;
    }
};

} // namespace

TEST(DocumentImportWindow, HalfTheCoresAtMostThree)
{
    // Half the cores, rounded down and kept between 1 and 3: 5 gives 2, 3 gives 1, and 0 is raised
    // to 1, since a window of zero would let no read start.
    const std::pair<int, int> table[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {8, 3}, {64, 3}};
    for (const auto& [cores, window] : table)
        EXPECT_EQ(DocumentImportService::concurrencyWindow(cores), window) << cores << " cores";
}

TEST_F(ImportTest, ReadsThreeAtOnceAndKeepsInputOrder)
{
    auto importer = service(8);
    const QStringList chosen{"a.pdf", "b.docx", "c.ipynb", "d.png", "e.txt"};
    for (const QString& name : chosen)
        readers->hold(name);
    std::optional<std::vector<UploadedDocument>> result;
    auto running = collect(importer->importDocuments(files(chosen), AppMode::pre, std::nullopt), &result);
    // All five files are held, so the count stops at the size of the window and waits there.
    ASSERT_TRUE(spinUntil([&] { return readers->started().size() == 3; }));
    // The first three, in whatever order their threads reach the reader.
    EXPECT_EQ(sorted(readers->started()), (std::vector<QString>{"a.pdf", "b.docx", "c.ipynb"}));
    // The third file finishes first; the next one starts in its place.
    readers->release("c.ipynb");
    ASSERT_TRUE(spinUntil([&] { return readers->started().size() == 4; }));
    EXPECT_EQ(readers->started().back(), QStringLiteral("d.png"));
    readers->release("d.png");
    ASSERT_TRUE(spinUntil([&] { return readers->started().size() == 5; }));
    // The remaining three can now finish in any order, and c and d are already done, so the result
    // below is in input order only because the service puts it so.
    readers->release("e.txt");
    readers->release("b.docx");
    readers->release("a.pdf");
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(names(*result), (std::vector<QString>{"a.pdf", "b.docx", "c.ipynb", "d.png", "e.txt"}));
    EXPECT_EQ(readers->peak(), 3);
    EXPECT_EQ(sorted(readers->calls()),
              (std::vector<QString>{"docx:b.docx", "image:d.png", "notebook:c.ipynb", "pdf:a.pdf", "plain:e.txt"}));
    for (const auto& document : *result)
        EXPECT_FALSE(document.localStructuredDigest); // defence material
}

// Cancelling a batch stops the reads under way and starts no other.
TEST_F(ImportTest, CancellingABatchStopsItsReads)
{
    // Four cores allow two reads, so c.txt is still waiting when the batch is cancelled.
    auto importer = service(4);
    const QStringList chosen{"a.pdf", "b.docx", "c.txt"};
    readers->holdUntilCancelled(QStringLiteral("a.pdf"));
    readers->holdUntilCancelled(QStringLiteral("b.docx"));
    CancelToken cancel;
    std::optional<QString> ended;
    auto running = outcome(importer->importDocuments(files(chosen), AppMode::pre, std::nullopt, cancel), &ended);
    ASSERT_TRUE(spinUntil([&] { return readers->started().size() == 2; }));
    cancel.cancel();
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, QStringLiteral("cancelled"));
    EXPECT_EQ(readers->started().size(), 2u);
}

// Quitting destroys the service while a reader is stuck inside a library
// call that never looks at its cancellation: the service does not wait for
// it, and the reader finishes later without touching what is gone.
TEST_F(ImportTest, DestroyingTheServiceDoesNotWaitForAStuckReader)
{
    auto importer = service(4);
    readers->hold(QStringLiteral("stuck.docx"));
    std::optional<QString> ended;
    auto running = outcome(importer->importDocuments(files({"stuck.docx"}), AppMode::pre, std::nullopt), &ended);
    ASSERT_TRUE(spinUntil([&] { return readers->started().size() == 1; }));
    // Should the service wait after all, the reader lets go in the end.
    std::promise<void> finished;
    // Holds its own shared pointer to the readers. If reset() below blocked, the file would be
    // released after 20 seconds and the test would fail on the time limit instead of hanging.
    std::thread watchdog([stuck = readers, finished = finished.get_future()] {
        if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
            stuck->release(QStringLiteral("stuck.docx"));
    });
    QElapsedTimer destruction;
    destruction.start();
    importer.reset();
    // Well under the watchdog's 20 seconds, so a service that waits for the reader is sure to fail
    // here.
    EXPECT_LT(destruction.elapsed(), 5000);
    readers->release(QStringLiteral("stuck.docx"));
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, QStringLiteral("cancelled"));
    // Ends the watchdog's wait at once; without it join() would last until the 20 seconds were
    // over.
    finished.set_value();
    watchdog.join();
}

TEST_F(ImportTest, OneCoreReadsOneAtATime)
{
    auto importer = service(1);
    const auto documents = awaitTask(importer->importDocuments(files({"a.md", "b.md", "c.md"}), AppMode::pre, std::nullopt));
    EXPECT_EQ(documents.size(), 3u);
    EXPECT_EQ(readers->peak(), 1);
}

TEST_F(ImportTest, FirstFailureFailsTheBatchAndStartsNothingMore)
{
    // One read at a time fixes the order: a.pdf is finished before b.pdf fails, and c.pdf has not
    // begun.
    auto importer = service(1);
    readers->failWith("b.pdf", "PDF 无法打开");
    const auto paths = files({"a.pdf", "b.pdf", "c.pdf"});
    try {
        awaitTask(importer->importDocuments(paths, AppMode::pre, std::nullopt));
        FAIL() << "the batch succeeded";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("读取 b.pdf 失败：PDF 无法打开"));
    }
    EXPECT_EQ(readers->started(), (std::vector<QString>{"a.pdf", "b.pdf"}));
    // What finished before the failure stays cached.
    EXPECT_TRUE(importer->extractionCache().cachedText(paths[0], "a.pdf", "pdf", 1,
                                                       QFileInfo(paths[0]).lastModified().toMSecsSinceEpoch() / 1000.0));
}

TEST_F(ImportTest, EmptyTextFailsWithTheFileName)
{
    auto importer = service();
    // Only white space, which counts as no text at all. The message must name this file and not
    // the one that was read well.
    readers->setText("blank.png", " \n\t\r\n ");
    try {
        awaitTask(importer->importDocuments(files({"ok.txt", "blank.png"}), AppMode::interview, InterviewDocumentRole::resume));
        FAIL() << "an empty extraction was accepted";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("文件读取后没有提取到文本：blank.png"));
    }
}

TEST_F(ImportTest, ExtensionRulesPerMode)
{
    auto importer = service();
    try {
        awaitTask(importer->importDocuments(files({"grades.xlsx"}), AppMode::interview, InterviewDocumentRole::resume));
        FAIL() << "a spreadsheet was accepted as a résumé";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("不支持读取文件：grades.xlsx"));
    }
    // The extension is refused before any reader is called.
    EXPECT_TRUE(readers->calls().empty());
    // The defence import reads anything; an unknown extension as plain text.
    auto documents = awaitTask(importer->importDocuments(files({"grades.xlsx", "NOTES.MD"}), AppMode::pre, std::nullopt));
    EXPECT_EQ(sorted(readers->calls()), (std::vector<QString>{"plain:NOTES.MD", "plain:grades.xlsx"}));
    EXPECT_EQ(documents[1].fileName, QStringLiteral("NOTES.MD"));
    // The extension is lower-cased while the file name keeps its spelling.
    EXPECT_EQ(documents[1].fileExtension, QStringLiteral("md"));
    EXPECT_EQ(documents[1].sourcePath, file("NOTES.MD"));
}

TEST_F(ImportTest, EmptyBatch)
{
    auto importer = service();
    EXPECT_TRUE(awaitTask(importer->importDocuments({}, AppMode::pre, std::nullopt)).empty());
}

TEST_F(ImportTest, UnchangedFileComesFromBothCaches)
{
    auto importer = service();
    // The outer spaces and the carriage return must be gone from the extracted text, which leaves
    // 9 + 1 + 9 + 1 + 6 = 26 characters.
    readers->setText("cv.pdf", "  Zhang Wei\r\nEDUCATION\nMaster  ");
    const std::vector<QString> paths{file("cv.pdf", "pdf bytes")};
    const auto first = awaitTask(importer->importDocuments(paths, AppMode::interview, InterviewDocumentRole::resume));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].extractedText, QStringLiteral("Zhang Wei\nEDUCATION\nMaster"));
    ASSERT_TRUE(first[0].localStructuredDigest);
    EXPECT_TRUE(first[0].localStructuredDigest->startsWith(QStringLiteral("Local structured guide for the resume:")));

    // A digest known for this fingerprint is taken from the cache, not recomputed.
    importer->interviewDigestCache().save("cached digest", first[0].sourceFingerprint, InterviewDocumentRole::resume);
    // The entry just saved replaced the computed digest with a text the analyzer would not
    // produce, so finding it proves that the cache was used.
    const auto second = awaitTask(importer->importDocuments(paths, AppMode::interview, InterviewDocumentRole::resume));
    EXPECT_EQ(readers->calls().size(), 1u);
    EXPECT_EQ(second[0].extractedText, first[0].extractedText);
    EXPECT_EQ(second[0].sourceFingerprint, first[0].sourceFingerprint);
    EXPECT_EQ(second[0].localStructuredDigest, QStringLiteral("cached digest"));
    // A cached import still makes a new document with an id of its own.
    EXPECT_NE(second[0].id, first[0].id);
    EXPECT_EQ(second[0].characterCount, 26);

    // Moved by 0.3 s: the text still comes from the cache, but the fingerprint
    // differs, so the digest is computed afresh.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(paths[0]).constData(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    // 0.3 s lies within the half second that the text cache tolerates, but the fingerprint takes
    // in the exact time.
    times[1].tv_nsec += 300'000'000;
    // utimensat rejects nanoseconds of a full second or more, so the excess is carried:
    // 800,000,000 plus 300,000,000 becomes one second and 100,000,000.
    if (times[1].tv_nsec >= 1'000'000'000) {
        times[1].tv_nsec -= 1'000'000'000;
        ++times[1].tv_sec;
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(paths[0]).constData(), times, 0), 0);
    const auto third = awaitTask(importer->importDocuments(paths, AppMode::interview, InterviewDocumentRole::resume));
    EXPECT_EQ(readers->calls().size(), 1u);
    EXPECT_NE(third[0].sourceFingerprint, first[0].sourceFingerprint);
    // Equal to the computed digest and not to "cached digest", which belongs to the old
    // fingerprint.
    EXPECT_EQ(third[0].localStructuredDigest, first[0].localStructuredDigest);
}

TEST_F(ImportTest, MissingFileUsesSizeZeroAndTheDistantPast)
{
    auto importer = service();
    // The fake reader returns a text without opening the path, so the import goes on and the
    // fallback size and time show in the fingerprint.
    const QString missing = root() + QStringLiteral("/gone.txt");
    const auto documents = awaitTask(importer->importDocuments({missing}, AppMode::pre, std::nullopt));
    EXPECT_EQ(documents[0].sourceFingerprint,
              PreparationFingerprint::documentFingerprint("gone.txt", "txt", missing, 0, -62135769600.0, "plain:gone.txt"));
}

TEST_F(ImportTest, PickerArgumentsAndLimits)
{
    auto importer = service();
    // Three new files on top of the eight already chosen make 11, one over the limit of 10.
    picker->answer = {"/a.pdf", "/b.pdf", "/c.pdf"};
    try {
        importer->pickDocumentURLs(AppMode::pre, 8);
        FAIL() << "11 files were accepted";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("最多只能上传 10 个文件"));
    }
    // Refers into the vector of requests, so it is good only until the next pick appends to it.
    const DocumentPickerRequest& defence = picker->requests.back();
    EXPECT_EQ(defence.prompt, QStringLiteral("导入文件"));
    EXPECT_EQ(defence.message, QStringLiteral("选择项目资料文件"));
    EXPECT_TRUE(defence.allowsMultipleSelection);
    EXPECT_EQ(defence.nameFilters.size(), 50);
    EXPECT_TRUE(defence.nameFilters.contains("*.ipynb") && defence.nameFilters.contains("*.IPYNB"));

    picker->answer = {"/a.pdf", "/b.pdf"};
    // Eight and two make exactly 10, which is allowed.
    EXPECT_EQ(importer->pickDocumentURLs(AppMode::pre, 8), (std::vector<QString>{"/a.pdf", "/b.pdf"}));
    try {
        // The last argument replaces the limit of 10 with 1, so two files are too many although
        // none was chosen before.
        importer->pickDocumentURLs(AppMode::interview, 0, QStringLiteral("选择动机信文件"), true, 1);
        FAIL() << "two files were accepted with limit 1";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("最多只能上传 1 个文件"));
    }
    EXPECT_EQ(picker->requests.back().message, QStringLiteral("选择动机信文件"));

    picker->answer = {};
    EXPECT_TRUE(importer->pickDocumentURLs(AppMode::interview, 0).empty());
    const DocumentPickerRequest& interview = picker->requests.back();
    EXPECT_EQ(interview.message, QStringLiteral("选择简历文件"));
    EXPECT_FALSE(interview.allowsMultipleSelection);
    EXPECT_EQ(interview.nameFilters.size(), 20);
    EXPECT_FALSE(interview.nameFilters.contains("*.py"));
    EXPECT_TRUE(DocumentImportService::nameFilters(AppMode::lecture).isEmpty());
}
