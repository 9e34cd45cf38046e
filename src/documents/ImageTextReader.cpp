#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"
#include "documents/ImageDecoding.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

// Text recognition of image files: the image is decoded in grey with its
// long edge scaled down to a bound (ImageDecoding.h), within its share of the
// memory image reads may hold at once, and read by tesseract line by line in
// English, Simplified Chinese and French, whichever of their language data is
// installed.

namespace {

DocumentImportError ocrFailure(const QString& fileName, const QString& detail)
{
    return DocumentImportError::extractionFailed(fileName, QStringLiteral("图片 OCR 失败：") + detail);
}

// What recognition holds for a page of `pixels`: the three languages'
// models (some 80 MB), and its binary and layout copies of the page (measured:
// 118 MB for a 4000 × 4000 page, 89 MB for 2000 × 2000).
qint64 recognitionBytes(qint64 pixels)
{
    return (80LL << 20) + 3 * pixels;
}

// tesseract asks OpenMP for up to ten threads per layer; several readers at
// once on a busy machine then spin against each other and a page takes tens
// of seconds instead of a fraction of one. The import already reads files in
// parallel, so OpenMP's own regions run serially. OpenMP keeps these settings
// per thread: every reading thread makes them, each time (it is cheap).
void serialiseOpenMp()
{
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

QString tessdataDirectory()
{
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : QString::fromLocal8Bit(prefix);
}

QString installedLanguages(const QString& directory)
{
    QStringList languages;
    // Chinese first: it reads Latin script well too, the other way round it does not.
    for (const char* language : {"chi_sim", "eng", "fra"})
        if (QFileInfo::exists(QDir(directory).filePath(QLatin1String(language) + QStringLiteral(".traineddata"))))
            languages.append(QLatin1String(language));
    return languages.join(QLatin1Char('+'));
}

bool isCjk(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// tesseract puts a space between Chinese characters; a reader of the text would not.
QString withoutSpacesBetweenCjk(const QString& line)
{
    const QList<uint> codes = line.toUcs4();
    QString result;
    result.reserve(line.size());
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (codes[i] == ' ') {
            qsizetype before = i - 1;
            qsizetype after = i + 1;
            while (after < codes.size() && codes[after] == ' ')
                ++after;
            if (before >= 0 && after < codes.size() && isCjk(codes[before]) && isCjk(codes[after])) {
                i = after - 1;
                continue;
            }
        }
        const char32_t code = codes[i];
        result.append(QString::fromUcs4(&code, 1));
    }
    return result;
}

} // namespace

QString DocumentReaders::readImageText(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = QFileInfo(path).fileName();
    QString readError;
    std::optional<QByteArray> bytes = DocumentText::readBoundedFile(path, fileName, &readError, cancel);
    if (!bytes)
        throw ocrFailure(fileName, readError);
    const ImageDecoding::Probed probed = ImageDecoding::probe(*bytes);
    if (!probed.plan)
        throw ocrFailure(fileName, probed.failure == ImageDecoding::Failure::tooLarge ? QStringLiteral("图片尺寸过大")
                                                                                      : QStringLiteral("无法解码图片"));
    // The file, its decoding and its recognition, held from here to the end.
    const QSize target = ImageDecoding::recognitionSize(probed.plan->size);
    const qint64 targetPixels = qint64(target.width()) * target.height();
    const std::optional<ImageDecoding::MemoryBudget::Share> share = ImageDecoding::MemoryBudget::shared().acquire(
        bytes->size() + probed.plan->decoderBytes + targetPixels + recognitionBytes(targetPixels), cancel);
    if (!share)
        throw ocrFailure(fileName, QStringLiteral("图片尺寸过大"));
    ImageDecoding::Decoded decoded = ImageDecoding::decode(*bytes, *probed.plan, cancel);
    bytes.reset();
    if (decoded.failure == ImageDecoding::Failure::tooLarge)
        throw ocrFailure(fileName, QStringLiteral("图片尺寸过大"));
    if (decoded.failure || decoded.grey.isNull())
        throw ocrFailure(fileName, QStringLiteral("无法解码图片"));
    const QImage image = std::move(decoded.grey);

    const QString directory = tessdataDirectory();
    const QString languages = installedLanguages(directory);
    if (languages.isEmpty())
        throw ocrFailure(fileName, QStringLiteral("没有安装文字识别语言数据"));
    serialiseOpenMp();
    cancel.check();
    tesseract::TessBaseAPI api;
    if (api.Init(directory.toLocal8Bit().constData(), languages.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw ocrFailure(fileName, QStringLiteral("文字识别引擎无法启动"));
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    // The resolution stored in screenshots and photos says nothing about the
    // size of their text, and a wrong one misleads the line finder.
    api.SetSourceResolution(300);
    // tesseract asks between words whether to go on.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* read, int) { return static_cast<const ReadCancellation*>(read)->isCancelled(); };
    monitor.cancel_this = const_cast<ReadCancellation*>(&cancel);
    cancel.check();
    const int recognised = api.Recognize(&monitor);
    cancel.check();
    if (recognised != 0)
        throw ocrFailure(fileName, QStringLiteral("识别失败"));

    std::vector<DocumentText::TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
    const double width = image.width();
    const double height = image.height();
    if (lines) {
        do {
            std::unique_ptr<char[]> raw(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!raw || !lines->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            QString text = QString::fromUtf8(raw.get());
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            if (text.trimmed().isEmpty())
                continue;
            observations.push_back({withoutSpacesBetweenCjk(text), left / width, 1.0 - bottom / height,
                                    (right - left) / width, (bottom - top) / height});
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    QStringList texts;
    for (const auto& observation : DocumentText::inReadingOrder(std::move(observations)))
        texts.append(observation.text);
    return texts.join(QLatin1Char('\n'));
}
