// Each reader against the raw library call on the same file, side by side;
// then a whole import through the service and the extraction cache lookup.
#include "DocumentFixtures.h"

#include "documents/DocumentExtractionCacheStore.h"
#include "documents/DocumentImportService.h"
#include "documents/DocumentTextReaders.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <omp.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <zip.h>

#include <memory>

namespace {

constexpr int pdfPages = 20;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString path(const QString& name)
{
    return folder().filePath(name);
}

const QString& pdfFile()
{
    static const QString file = [] {
        const QString p = path(QStringLiteral("bench.pdf"));
        QPdfWriter writer(p);
        QPainter painter(&writer);
        for (int page = 0; page < pdfPages; ++page) {
            if (page > 0)
                writer.newPage();
            for (int line = 0; line < 40; ++line)
                painter.drawText(300, 300 + line * 300,
                                 QStringLiteral("Page %1 line %2: the robot arm follows the planned trajectory.").arg(page).arg(line));
        }
        return p;
    }();
    return file;
}

// About 4 MB of text in 40,000 paragraphs.
const QString& docxFile()
{
    static const QString file = [] {
        QByteArray body;
        for (int i = 0; i < 40000; ++i)
            body += "<w:p><w:r><w:t>Paragraph " + QByteArray::number(i)
                  + " of the thesis, about the planned trajectory of the arm.</w:t></w:r><w:r><w:tab/><w:t>x</w:t></w:r></w:p>";
        const QString p = path(QStringLiteral("bench.docx"));
        QFile out(p);
        out.open(QIODevice::WriteOnly);
        out.write(docx(body));
        return p;
    }();
    return file;
}

const QString& imageFile()
{
    static const QString file = [] {
        QImage image(1200, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(32);
        painter.setFont(font);
        for (int line = 0; line < 8; ++line)
            painter.drawText(40, 60 + line * 64, QStringLiteral("Machine learning engineer, line %1 of the scan").arg(line));
        painter.end();
        const QString p = path(QStringLiteral("bench.png"));
        image.save(p);
        return p;
    }();
    return file;
}

void BM_PdfReader(benchmark::State& state)
{
    const QString file = pdfFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentReaders::readPDF(file));
    state.counters["pages/s"] = benchmark::Counter(double(pdfPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PdfRaw(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(pdfFile());
    for (auto _ : state) {
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(name.toStdString()));
        for (int i = 0; i < document->pages(); ++i) {
            std::unique_ptr<poppler::page> page(document->create_page(i));
            benchmark::DoNotOptimize(page->text().to_utf8());
        }
    }
    state.counters["pages/s"] = benchmark::Counter(double(pdfPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DocxReader(benchmark::State& state)
{
    const QString file = docxFile();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString text = DocumentReaders::readDOCX(file);
        bytes += text.size();
    }
    state.SetBytesProcessed(bytes);
}

// The raw baseline: libzip unpacking the part straight into expat (a parser
// of its own, not ours), the text's bytes counted and nothing kept.
void BM_DocxRaw(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(docxFile());
    qint64 bytes = 0;
    for (auto _ : state) {
        zip_t* archive = zip_open(name.constData(), ZIP_RDONLY, nullptr);
        zip_file_t* part = zip_fopen(archive, "word/document.xml", 0);
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &bytes);
        XML_SetCharacterDataHandler(parser, [](void* counted, const XML_Char*, int length) {
            *static_cast<qint64*>(counted) += length;
        });
        for (;;) {
            void* buffer = XML_GetBuffer(parser, 1 << 16);
            const zip_int64_t got = zip_fread(part, buffer, 1 << 16);
            XML_ParseBuffer(parser, int(got), got <= 0);
            if (got <= 0)
                break;
        }
        XML_ParserFree(parser);
        zip_fclose(part);
        zip_discard(archive);
    }
    state.SetBytesProcessed(bytes);
}

void BM_OcrReader(benchmark::State& state)
{
    const QString file = imageFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentReaders::readImageText(file));
}

// The same languages, image and settings straight through tesseract.
void BM_OcrRaw(benchmark::State& state)
{
    omp_set_max_active_levels(0);
    const QImage image = QImage(imageFile()).convertToFormat(QImage::Format_RGB888);
    for (auto _ : state) {
        tesseract::TessBaseAPI api;
        api.Init("/usr/share/tesseract-ocr/5/tessdata", "chi_sim+eng+fra", tesseract::OEM_LSTM_ONLY);
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
        api.SetSourceResolution(300);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        benchmark::DoNotOptimize(text.get());
    }
}

QCoro::Task<> runImport(DocumentImportService& service, std::vector<QString> paths, bool* done)
{
    co_await service.importDocuments(std::move(paths), AppMode::pre, std::nullopt);
    *done = true;
}

// The service reading N copies of the PDF (cache cleared each time), against
// N raw reads one after another.
void BM_ImportPdfs(benchmark::State& state)
{
    QTemporaryDir data;
    const AppPaths paths = AppPaths::underRoot(data.path());
    DocumentImportService service(paths, {});
    std::vector<QString> files;
    for (int i = 0; i < state.range(0); ++i) {
        const QString copy = path(QStringLiteral("import-%1.pdf").arg(i));
        QFile::copy(pdfFile(), copy);
        files.push_back(copy);
    }
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(service.extractionCache().filePath());
        state.ResumeTiming();
        bool done = false;
        auto task = runImport(service, files, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(pdfPages) * double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImportPdfsRaw(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(pdfFile());
    for (auto _ : state)
        for (int n = 0; n < state.range(0); ++n) {
            std::unique_ptr<poppler::document> document(poppler::document::load_from_file(name.toStdString()));
            for (int i = 0; i < document->pages(); ++i)
                benchmark::DoNotOptimize(std::unique_ptr<poppler::page>(document->create_page(i))->text().to_utf8());
        }
    state.counters["pages/s"] =
        benchmark::Counter(double(pdfPages) * double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// A lookup that misses (the worst case: every entry is compared) in a cache
// of N entries of about 10,000 characters each.
void BM_CacheLookup(benchmark::State& state)
{
    QTemporaryDir data;
    DocumentExtractionCacheStore cache(AppPaths::underRoot(data.path()));
    const QString text(10000, QLatin1Char('x'));
    for (int i = 0; i < state.range(0); ++i)
        cache.save(QStringLiteral("/docs/%1.pdf").arg(i), QStringLiteral("%1.pdf").arg(i), QStringLiteral("pdf"), 10, 1000.0, text);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedText(QStringLiteral("/docs/missing.pdf"), QStringLiteral("missing.pdf"),
                                                  QStringLiteral("pdf"), 10, 1000.0));
}

} // namespace

BENCHMARK(BM_PdfReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrReader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OcrRaw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportPdfs)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPdfsRaw)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheLookup)->Arg(10)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

// Painting the fixtures needs fonts, so a GUI application (offscreen).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
