// Each reader against the raw library call on the same file, side by side;
// then a whole import through the service and the extraction cache lookup.
#include "DocumentFixtures.h"
#include "ImageFixtures.h"
#include "PeakMemory.h"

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

#include "BenchBrief.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libheif/heif.h>
#include <omp.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <zip.h>

#include <QImageReader>

#include <cstring>
#include <map>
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

// Lines of `text` (with their number) on white, in DejaVu Sans of `pixelSize`.
QImage textPage(QSize size, int pixelSize, int lines, const QString& text)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    for (int line = 0; line < lines; ++line)
        painter.drawText(pixelSize + 8, 2 * pixelSize * (line + 1), text.arg(line));
    return image;
}

const QString& imageFile()
{
    static const QString file = [] {
        const QImage image = textPage(QSize(1200, 600), 32, 8, QStringLiteral("Machine learning engineer, line %1 of the scan"));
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

// The raw baseline: the same poppler calls as the reader (its reading-order
// layout), keeping the same text: the pages as UTF-8 without poppler's line
// and form feed at their end, joined by blank lines.
QString rawPdfText(const std::string& name)
{
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(name));
    std::string text;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        size_t size = utf8.size();
        while (size > 0 && (utf8[size - 1] == '\f' || utf8[size - 1] == '\n'))
            --size;
        if (i > 0)
            text += "\n\n";
        text.append(utf8.data(), size);
    }
    return QString::fromStdString(text);
}

void BM_PdfRaw(benchmark::State& state)
{
    const std::string name = QFile::encodeName(pdfFile()).toStdString();
    if (rawPdfText(name) != DocumentReaders::readPDF(pdfFile())) {
        state.SkipWithError("the baseline keeps another text than the reader");
        return;
    }
    for (auto _ : state) {
        const QString text = rawPdfText(name);
        benchmark::DoNotOptimize(text.constData());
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
// of its own, not ours), keeping what the reader keeps of the fixture: the
// runs' text (`w:t`) and tabs, a line feed after each paragraph, handed back
// as a QString. Without resolving namespaces or skipping subtrees: those are
// the reader's own work.
QString rawDocxText(const QByteArray& name)
{
    struct Kept {
        std::string text;
        int inText = 0;
    } kept;
    zip_t* archive = zip_open(name.constData(), ZIP_RDONLY, nullptr);
    zip_file_t* part = zip_fopen(archive, "word/document.xml", 0);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &kept);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* element, const XML_Char**) {
            auto* k = static_cast<Kept*>(data);
            if (std::strcmp(element, "w:t") == 0)
                ++k->inText;
            else if (std::strcmp(element, "w:tab") == 0)
                k->text += '\t';
        },
        [](void* data, const XML_Char* element) {
            auto* k = static_cast<Kept*>(data);
            if (std::strcmp(element, "w:t") == 0)
                --k->inText;
            else if (std::strcmp(element, "w:p") == 0)
                k->text += '\n';
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* characters, int length) {
        auto* k = static_cast<Kept*>(data);
        if (k->inText > 0)
            k->text.append(characters, size_t(length));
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
    return QString::fromStdString(kept.text);
}

void BM_DocxRaw(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(docxFile());
    if (rawDocxText(name) != DocumentReaders::readDOCX(docxFile())) {
        state.SkipWithError("the baseline keeps another text than the reader");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString text = rawDocxText(name);
        bytes += text.size();
        benchmark::DoNotOptimize(text.constData());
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
    const std::string name = QFile::encodeName(pdfFile()).toStdString();
    for (auto _ : state)
        for (int n = 0; n < state.range(0); ++n) {
            const QString text = rawPdfText(name);
            benchmark::DoNotOptimize(text.constData());
        }
    state.counters["pages/s"] =
        benchmark::Counter(double(pdfPages) * double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The hostile and the large images of a batch: a 9999 × 9999 PNG of 16 bits
// a channel (just under the pixel limit), a HEIC declaring 1000 × 1000 whose
// picture is coded at 16000 × 16000, an 8000 × 6000 JPEG photo. Made once,
// three copies each; lines of text on white.
enum class BatchImage { widePng, lyingHeic, photo };

const std::vector<QString>& batchFiles(BatchImage kind)
{
    static std::map<BatchImage, std::vector<QString>> made;
    auto& files = made[kind];
    if (!files.empty())
        return files;
    QString first;
    switch (kind) {
    case BatchImage::widePng: {
        first = path(QStringLiteral("wide-0.png"));
        writeLargePng(first, 9999, 9999, 16, [](int y, std::vector<png_uint_16>& samples) {
            // A dark band of 40 rows every 400, broken into words.
            const bool band = y % 400 >= 200 && y % 400 < 240;
            for (size_t x = 0; x < samples.size() / 3; ++x) {
                const png_uint_16 value = band && (x / 60) % 5 != 4 && x > 300 && x < 9700 ? 0 : 65535;
                samples[3 * x] = samples[3 * x + 1] = samples[3 * x + 2] = value;
            }
        });
        break;
    }
    case BatchImage::lyingHeic: {
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::white);
        first = path(QStringLiteral("liar-0.heic"));
        QFile out(first);
        out.open(QIODevice::WriteOnly);
        out.write(heicCodedAt(heicOf(small), QSize(1000, 1000), 16000, 16000));
        break;
    }
    case BatchImage::photo: {
        first = path(QStringLiteral("photo-0.jpg"));
        textPage(QSize(8000, 6000), 120, 20, QStringLiteral("Line %1 of the robotics thesis defence")).save(first, "JPEG", 90);
        break;
    }
    }
    files.push_back(first);
    // In brief the first file alone.
    for (int i = 1; i < (benchBrief() ? 1 : 3); ++i) {
        const QString copy = QString(first).replace(QStringLiteral("-0."), QStringLiteral("-%1.").arg(i));
        QFile::copy(first, copy);
        files.push_back(copy);
    }
    return files;
}

QCoro::Task<> runImportCatching(DocumentImportService& service, std::vector<QString> paths, bool* done)
{
    try {
        co_await service.importDocuments(std::move(paths), AppMode::pre, std::nullopt);
    } catch (const std::exception&) {
        // The lying HEIC is refused: what it cost until then is the measure.
    }
    *done = true;
}

// The three files read at once by the import service, recognition included
// (the window of three on this machine), against the raw decoders alone
// decoding the same files at full size, one after another. The figure is the
// rise of the peak resident memory above what was resident at the start.
void BM_ImageBatchPeakMemory(benchmark::State& state)
{
    const auto kind = BatchImage(state.range(0));
    const std::vector<QString> files = batchFiles(kind);
    QTemporaryDir data;
    DocumentImportService service(AppPaths::underRoot(data.path()), {});
    double peak = 0;
    for (auto _ : state) {
        QFile::remove(service.extractionCache().filePath());
        peak = std::max(peak, PeakMemory::peakGrowthMegabytes([&] {
            bool done = false;
            auto task = runImportCatching(service, files, &done);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }));
    }
    state.counters["peak_MB"] = peak;
}

void BM_ImageBatchPeakMemoryRaw(benchmark::State& state)
{
    const auto kind = BatchImage(state.range(0));
    const std::vector<QString> files = batchFiles(kind);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    double peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, PeakMemory::peakGrowthMegabytes([&] {
            for (const QString& file : files) {
                if (kind == BatchImage::lyingHeic) {
                    heif_context* context = heif_context_alloc();
                    heif_context_read_from_file(context, QFile::encodeName(file).constData(), nullptr);
                    heif_image_handle* handle = nullptr;
                    heif_context_get_primary_image_handle(context, &handle);
                    heif_image* image = nullptr;
                    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
                    heif_image_release(image);
                    heif_image_handle_release(handle);
                    heif_context_free(context);
                } else {
                    benchmark::DoNotOptimize(QImageReader(file).read());
                }
            }
        }));
    }
    QImageReader::setAllocationLimit(limit);
    state.counters["peak_MB"] = peak;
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
BENCHMARK(BM_OcrReader)->Unit(benchmark::kMillisecond)->Iterations(briefOr(5));
BENCHMARK(BM_OcrRaw)->Unit(benchmark::kMillisecond)->Iterations(briefOr(5));
BENCHMARK(BM_ImportPdfs)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPdfsRaw)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageBatchPeakMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageBatchPeakMemoryRaw)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheLookup)->Arg(10)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

// Painting the fixtures needs fonts, so a GUI application (offscreen).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return runBenchmarks(&argc, argv);
}
