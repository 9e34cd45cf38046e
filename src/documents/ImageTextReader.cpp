#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <libheif/heif.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

// Text recognition of image files: the image is decoded with QImageReader
// (HEIC and HEIF through libheif, which Qt has no plugin for here), its size
// checked before decoding and its long edge scaled down to a bound, flattened
// onto white and read by tesseract line by line in English, Simplified Chinese and
// French, whichever of their language data is installed.

namespace {

DocumentImportError ocrFailure(const QString& fileName, const QString& detail)
{
    return DocumentImportError::extractionFailed(fileName, QStringLiteral("图片 OCR 失败：") + detail);
}

// Why an image could not be decoded.
enum class DecodeFailure { undecodable, tooLarge };

struct Decoded {
    QImage image;
    std::optional<DecodeFailure> failure;
};

Decoded failed(DecodeFailure failure)
{
    return Decoded{QImage(), failure};
}

bool isTooLarge(qint64 width, qint64 height)
{
    return width * height > DocumentText::maximumImagePixels;
}

// The size the recogniser gets: the long edge at most maximumOcrImageEdge.
QSize recognitionSize(const QSize& size)
{
    const int longEdge = std::max(size.width(), size.height());
    if (longEdge <= DocumentText::maximumOcrImageEdge)
        return size;
    return size.scaled(DocumentText::maximumOcrImageEdge, DocumentText::maximumOcrImageEdge, Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

Decoded decodeHeif(const QByteArray& bytes)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return failed(DecodeFailure::undecodable);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return failed(DecodeFailure::undecodable);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return failed(DecodeFailure::undecodable);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    // The container states the size; decoding a huge one is what must not start.
    if (isTooLarge(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()))
        || isTooLarge(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get())))
        return failed(DecodeFailure::tooLarge);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
        != heif_error_Ok)
        return failed(DecodeFailure::undecodable);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    const QSize size(heif_image_get_primary_width(image.get()), heif_image_get_primary_height(image.get()));
    if (size.isEmpty())
        return failed(DecodeFailure::undecodable);
    if (isTooLarge(size.width(), size.height()))
        return failed(DecodeFailure::tooLarge);
    const QSize target = recognitionSize(size);
    if (target != size) {
        heif_image* rawScaled = nullptr;
        if (heif_image_scale_image(image.get(), &rawScaled, target.width(), target.height(), nullptr).code != heif_error_Ok)
            return failed(DecodeFailure::undecodable);
        image.reset(rawScaled);
    }
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return failed(DecodeFailure::undecodable);
    return Decoded{QImage(plane, target.width(), target.height(), stride, QImage::Format_RGB888).copy(), std::nullopt};
}

// Qt refuses to allocate more than a fixed amount for one decode (128 MB, a
// 32-megapixel colour image); the pixel bound checked before every decode is
// the bound here, so the allocation limit is raised to what it allows at
// 64 bits a pixel (16-bit PNG). The limit is the process's: set once.
void allowBoundedImageAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const qint64 megabytes = DocumentText::maximumImagePixels * 8 / (1024 * 1024) + 1;
        QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), int(megabytes)));
    });
}

Decoded decodeImage(const QByteArray& bytes)
{
    const int probe = int(std::min<qsizetype>(bytes.size(), 64));
    if (heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), probe) == heif_filetype_yes_supported)
        return decodeHeif(bytes);
    allowBoundedImageAllocations();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size, read before any pixel is decoded. A format that
    // does not tell it is decoded within Qt's allocation limit and checked after.
    const QSize size = reader.size();
    if (size.isValid() && isTooLarge(size.width(), size.height()))
        return failed(DecodeFailure::tooLarge);
    // JPEG decodes straight at the smaller size; other formats are scaled after.
    if (size.isValid() && recognitionSize(size) != size)
        reader.setScaledSize(recognitionSize(size));
    QImage image = reader.read();
    if (image.isNull())
        return failed(DecodeFailure::undecodable);
    if (isTooLarge(image.width(), image.height()))
        return failed(DecodeFailure::tooLarge);
    if (const QSize target = recognitionSize(image.size()); target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Decoded{std::move(image), std::nullopt};
}

// Transparent pixels become white, so dark text on a clear background stays readable.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage flat(source.size(), QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = flat.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            const auto blend = [alpha](int channel) { return uchar((channel * alpha + 255 * (255 - alpha)) / 255); };
            out[3 * x] = blend(qRed(in[x]));
            out[3 * x + 1] = blend(qGreen(in[x]));
            out[3 * x + 2] = blend(qBlue(in[x]));
        }
    }
    return flat;
}

// tesseract asks OpenMP for up to ten threads per layer; several readers at
// once on a busy machine then spin against each other and a page takes tens
// of seconds instead of a fraction of one. The import already reads files in
// parallel, so OpenMP's own regions run serially (this process has no other
// use for them).
void serialiseOpenMp()
{
    static std::once_flag once;
    std::call_once(once, [] { omp_set_max_active_levels(0); });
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

QString DocumentReaders::readImageText(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    QString readError;
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &readError);
    if (!bytes)
        throw ocrFailure(fileName, readError);
    Decoded decoded = decodeImage(*bytes);
    if (decoded.failure == DecodeFailure::tooLarge)
        throw ocrFailure(fileName, QStringLiteral("图片尺寸过大"));
    if (decoded.failure)
        throw ocrFailure(fileName, QStringLiteral("无法解码图片"));
    const QImage image = onWhite(decoded.image);
    decoded.image = QImage();

    const QString directory = tessdataDirectory();
    const QString languages = installedLanguages(directory);
    if (languages.isEmpty())
        throw ocrFailure(fileName, QStringLiteral("没有安装文字识别语言数据"));
    serialiseOpenMp();
    tesseract::TessBaseAPI api;
    if (api.Init(directory.toLocal8Bit().constData(), languages.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw ocrFailure(fileName, QStringLiteral("文字识别引擎无法启动"));
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
    // The resolution stored in screenshots and photos says nothing about the
    // size of their text, and a wrong one misleads the line finder.
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0)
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
