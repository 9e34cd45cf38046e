/*
 * Reads PNG, JPEG, HEIF and whatever else Qt can open into one 8-bit grey picture small enough for
 * text recognition. Work goes in two steps: probe looks at the leading bytes and headers and gives
 * a Plan with size and expected memory, then decode uses that Plan on the same bytes to pick the
 * codec. Between the two a caller takes a Share of the MemoryBudget, so that what the Plan
 * announced is accounted for before pixels are decoded. PNG, JPEG and HEIF rows pass through
 * RowShrinker, except those of interlaced PNGs, which are sampled straight into the target. The C
 * codecs report errors by longjmp, so their state lives in structs and buffers owned by the
 * calling function, which frees them afterwards.
 */
#include "documents/ImageDecoding.h"

#include "documents/DocumentText.h"
#include "documents/HeifProbe.h"

#include <QBuffer>
#include <QImageReader>

#include <libheif/heif.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace ImageDecoding {

namespace {

// The product is only reached when both edges are within the edge limit, so the 64-bit
// multiplication works on bounded values.
bool isTooLarge(qint64 width, qint64 height)
{
    return width > DocumentText::maximumImageEdge || height > DocumentText::maximumImageEdge
        || width * height > DocumentText::maximumImagePixels;
}

Probed failed(Failure failure)
{
    return Probed{std::nullopt, failure};
}

Decoded undecodable()
{
    return Decoded{QImage(), Failure::undecodable};
}

// Grey of a colour, as the recogniser would compute it.
inline int luma(int red, int green, int blue)
{
    // The weights add up to 256, so the shift keeps the result in 0 to 255: white gives 255, and
    // pure red gives 255 * 77 >> 8 = 76.
    return (red * 77 + green * 150 + blue * 29) >> 8;
}

// Transparent pixels become white, so dark text on a clear background stays readable.
inline int onWhite(int grey, int alpha)
{
    // Alpha 0 gives 255 and alpha 255 gives the grey unchanged. Between them the two mix: grey 100
    // at alpha 128 is (12800 + 32385) / 255 = 177.
    return (grey * alpha + 255 * (255 - alpha)) / 255;
}

// Rows of grey, top to bottom, shrunk into the target as they come: each
// target pixel is the mean of the source pixels that fall into it, and only
// one row of sums is held.
class RowShrinker {
public:
    // The target column of each source column is worked out once here, so add needs no division
    // per pixel. With 4000 columns shrunk to 2000, column 3999 goes to 1999.
    RowShrinker(QSize source, QSize target)
        : m_source(source)
        , m_image(target, QImage::Format_Grayscale8)
        , m_sums(size_t(target.width()), 0)
        , m_counts(size_t(target.width()), 0)
        , m_column(size_t(source.width()))
    {
        for (int x = 0; x < source.width(); ++x)
            m_column[size_t(x)] = int(qint64(x) * target.width() / source.width());
    }

    // Qt leaves the image null when its pixels cannot be allocated.
    bool isNull() const { return m_image.isNull(); }

    // Rows must come with y never decreasing: a change of target row writes the sums out and
    // clears them, so going back would overwrite a finished row. Shrinking 3000 rows to 2000,
    // source rows 0 and 1 share target row 0, row 2 fills row 1, and rows 3 and 4 share row 2.
    void add(int y, const uchar* grey)
    {
        const int row = int(qint64(y) * m_image.height() / m_source.height());
        if (row != m_row)
            flush();
        m_row = row;
        for (int x = 0; x < m_source.width(); ++x) {
            const size_t column = size_t(m_column[size_t(x)]);
            m_sums[column] += grey[x];
            ++m_counts[column];
        }
    }

    // The last target row has no successor to trigger its flush, so it is written here. The image
    // is moved out, so this ends the use of the object.
    QImage finish()
    {
        flush();
        return std::move(m_image);
    }

private:
    void flush()
    {
        // Before the first row there is nothing to write; add relies on this when it moves from -1
        // to row 0.
        if (m_row < 0)
            return;
        uchar* out = m_image.scanLine(m_row);
        for (size_t x = 0; x < m_sums.size(); ++x) {
            // Half the count is added so that the mean rounds to nearest: a sum of 301 over 2
            // pixels gives 302 / 2 = 151. A target no wider than its source gets at least one
            // pixel in each column; the white stands in for a column without any and avoids a
            // division by zero.
            out[x] = m_counts[x] ? uchar((m_sums[x] + m_counts[x] / 2) / m_counts[x]) : 255;
            m_sums[x] = 0;
            m_counts[x] = 0;
        }
    }

    QSize m_source;
    QImage m_image;
    std::vector<quint32> m_sums;
    std::vector<quint32> m_counts;
    std::vector<int> m_column;
    int m_row = -1;
};

// Rows checked for cancellation at a time.
constexpr int cancellationBand = 64;

// --- PNG, through libpng, row by row ---

struct PngHeader {
    QSize size;
    bool interlaced = false;
};

// Works on the raw bytes without libpng, so probing a PNG allocates no codec state. The 33 bytes
// are the 8 of the signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4 checksum.
std::optional<PngHeader> pngHeader(const QByteArray& bytes)
{
    // The signature, then IHDR: length, type, width, height, depth, colour, compression, filter, interlace.
    if (bytes.size() < 33 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0
        || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // The top byte is widened before the shift, so a value of 2^31 or more stays positive instead
    // of turning into a negative int.
    const auto word = [data](int at) { return qint64(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]; };
    const qint64 width = word(16);
    const qint64 height = word(20);
    // Without a result here, probe goes on to try the bytes as the other formats.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // Capped because QSize holds ints: a stated width of 4294967295 becomes INT_MAX rather than
    // wrapping to -1.
    return PngHeader{QSize(int(std::min<qint64>(width, INT_MAX)), int(std::min<qint64>(height, INT_MAX))), data[28] == 1};
}

struct PngSource {
    // Borrowed, not owned: the array must outlive the reading.
    const QByteArray* bytes;
    qsizetype position = 0;
};

// libpng's read callback. It must deliver exactly `length` bytes or not return; png_error jumps
// back to the setjmp in readPngRows, so the copy below is not reached on short input. The position
// never passes the end, which keeps the subtraction from going negative.
void readPngBytes(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > size_t(source->bytes->size() - source->position))
        png_error(png, "truncated");
    std::memcpy(out, source->bytes->constData() + source->position, length);
    source->position += qsizetype(length);
}

// What libpng works with while it reads: everything here is plain data, so a
// longjmp out of libpng skips no destructor.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool cancelled = false;
};

// Decodes into `shrinker` (in-order rows) or, for an interlaced image, by
// nearest sample into `sparse`. False when libpng fails.
bool readPngRows(PngRead& read, PngSource& source, const PngHeader& header, RowShrinker* shrinker, QImage* sparse,
                 std::vector<uchar>* rowBuffer, std::vector<uchar>* greyBuffer, std::vector<bool>* placed,
                 const ReadCancellation& cancel)
{
    // libpng returns here a second time, with a non-zero value, on any error in the calls below.
    // The vectors and images are passed in by pointer so that they belong to decodePng, which
    // still destroys them normally after such a jump.
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_set_read_fn(read.png, &source, readPngBytes);
    // Chunks libpng does not know are no help to recognition.
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(read.png, read.info);
    // The transformations must be requested after png_read_info and before png_read_update_info.
    // Expanding turns palettes into RGB, small grey depths into 8 bits and a transparency chunk
    // into alpha; 16-bit samples are scaled to 8 and colour is reduced to grey. What remains is
    // one grey channel, or grey followed by alpha.
    png_set_expand(read.png);
    png_set_scale_16(read.png);
    if (png_get_color_type(read.png, read.info) & PNG_COLOR_MASK_COLOR
        || png_get_color_type(read.png, read.info) == PNG_COLOR_TYPE_PALETTE)
        png_set_rgb_to_gray_fixed(read.png, 1, -1, -1);
    png_read_update_info(read.png, read.info);
    // Asked only after the update, so that the channel count and row size describe the transformed
    // rows and not those stored in the file.
    const int channels = png_get_channels(read.png, read.info);
    const int width = header.size.width();
    const int height = header.size.height();
    // Sized for a full-width row, which is also enough for the narrower rows of an interlaced
    // pass.
    rowBuffer->resize(png_get_rowbytes(read.png, read.info));
    greyBuffer->resize(size_t(width));
    const auto toGrey = [&](int pixels) {
        const uchar* in = rowBuffer->data();
        uchar* out = greyBuffer->data();
        for (int x = 0; x < pixels; ++x)
            out[x] = channels == 2 ? uchar(onWhite(in[2 * x], in[2 * x + 1])) : in[x];
    };
    if (!header.interlaced) {
        for (int y = 0; y < height; ++y) {
            // A cancelled read also returns true, with the picture incomplete, so the caller has
            // to look at `cancelled` before using the result.
            if (y % cancellationBand == 0 && cancel.isCancelled()) {
                read.cancelled = true;
                return true;
            }
            png_read_row(read.png, rowBuffer->data(), nullptr);
            toGrey(width);
            shrinker->add(y, greyBuffer->data());
        }
        return true;
    }
    // Each of the seven passes is an image of its own; its pixels go to their
    // places, the first to land on a target pixel standing for it.
    const int targetWidth = sparse->width();
    const int targetHeight = sparse->height();
    for (int pass = 0; pass < 7; ++pass) {
        const int rows = int(PNG_PASS_ROWS(png_uint_32(height), pass));
        const int columns = int(PNG_PASS_COLS(png_uint_32(width), pass));
        // Small images leave some passes empty: an image one pixel wide has no column in the
        // second pass, which starts at column 4. libpng skips such passes too, so asking for their
        // rows would put the loop out of step with the data.
        if (rows == 0 || columns == 0)
            continue;
        for (int r = 0; r < rows; ++r) {
            if (r % cancellationBand == 0 && cancel.isCancelled()) {
                read.cancelled = true;
                return true;
            }
            png_read_row(read.png, rowBuffer->data(), nullptr);
            toGrey(columns);
            // Converts the row within the pass to its row in the full image. In the first pass row
            // 3 is image row 24, which lands on target row 12 when 4000 rows shrink to 2000.
            const qint64 y = PNG_ROW_FROM_PASS_ROW(png_uint_32(r), pass);
            uchar* out = sparse->scanLine(int(y * targetHeight / height));
            const size_t rowStart = size_t(y * targetHeight / height) * size_t(targetWidth);
            for (int c = 0; c < columns; ++c) {
                const qint64 x = PNG_COL_FROM_PASS_COL(png_uint_32(c), pass);
                const int tx = int(x * targetWidth / width);
                // When the size is halved, target pixel (0, 0) covers four source pixels; it takes
                // source pixel (0, 0) from the first pass, and the other three, arriving in later
                // passes, are dropped.
                if (!(*placed)[rowStart + size_t(tx)]) {
                    (*placed)[rowStart + size_t(tx)] = true;
                    out[tx] = (*greyBuffer)[size_t(c)];
                }
            }
        }
    }
    return true;
}

// The Plan must come from probing the same bytes: the target size is taken from it, while the row
// count and interlacing are read again from the header.
Decoded decodePng(const QByteArray& bytes, const Plan& plan, const ReadCancellation& cancel)
{
    const std::optional<PngHeader> header = pngHeader(bytes);
    if (!header)
        return undecodable();
    const QSize target = recognitionSize(plan.size);
    PngRead read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!read.png)
        return undecodable();
    read.info = png_create_info_struct(read.png);
    // Frees libpng's structs on each way out from here on, including the early returns and the
    // cancellation throw. The struct itself is on the stack, so the deleter only releases what it
    // points to.
    const auto destroy = std::unique_ptr<PngRead, void (*)(PngRead*)>(&read, [](PngRead* r) {
        png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    });
    if (!read.info)
        return undecodable();
    PngSource source{&bytes};
    std::optional<RowShrinker> shrinker;
    QImage sparse;
    std::vector<bool> placed;
    // Interlaced rows come pass by pass and not top to bottom, which RowShrinker cannot take, so
    // these images get a full target picture and a mark per pixel instead.
    if (header->interlaced) {
        sparse = QImage(target, QImage::Format_Grayscale8);
        if (sparse.isNull())
            return undecodable();
        sparse.fill(255);
        placed.assign(size_t(target.width()) * size_t(target.height()), false);
    } else {
        shrinker.emplace(header->size, target);
        if (shrinker->isNull())
            return undecodable();
    }
    std::vector<uchar> rowBuffer;
    std::vector<uchar> greyBuffer;
    const bool ok = readPngRows(read, source, *header, shrinker ? &*shrinker : nullptr, &sparse, &rowBuffer, &greyBuffer,
                                &placed, cancel);
    // Tested before `ok`, because a cancelled read reports success. Throwing is left until here,
    // once readPngRows has returned.
    if (read.cancelled)
        throw DocumentReadCancelled();
    if (!ok)
        return undecodable();
    return Decoded{shrinker ? shrinker->finish() : std::move(sparse), std::nullopt};
}

// --- JPEG, through libjpeg, decoded smaller by the codec itself ---

struct JpegError {
    // Must stay the first member: jpegFailed is given a pointer to the manager and casts it to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that this does not return, and its default handler ends the process. The jump
// lands at the setjmp in runJpeg, which then returns false.
void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces libjpeg's own message output: warnings about damaged data are dropped and decoding goes
// on with what can be read.
void jpegWarning(j_common_ptr, int) {}

// The scale (in eighths) that brings the long edge within the recognition size.
int jpegEighths(QSize size)
{
    // Rounding down keeps the result within the bound: with a bound of 4000, an edge of 10000
    // gives 32000 / 10000 = 3, so 3/8 and 3750 pixels. Above eight times the bound even 1/8 is too
    // large, and RowShrinker does the rest. The long edge must not be 0; libjpeg already fails on
    // an empty image while reading its header.
    const int longEdge = std::max(size.width(), size.height());
    return std::clamp(int(qint64(8) * DocumentText::maximumOcrImageEdge / longEdge), 1, 8);
}

// libjpeg keeps every coefficient of an image in several scans (progressive
// ones) until its last scan.
qint64 jpegCoefficientBytes(jpeg_decompress_struct& info)
{
    // Needs the header to have been read. A block is 64 coefficients of two bytes, so a component
    // of 500 × 500 blocks takes 32,000,000 bytes.
    if (!jpeg_has_multiple_scans(&info))
        return 0;
    qint64 bytes = 0;
    for (int c = 0; c < info.num_components; ++c)
        bytes += qint64(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks * DCTSIZE2
               * qint64(sizeof(JCOEF));
    return bytes;
}

struct JpegRead {
    jpeg_decompress_struct info {};
    JpegError error {};
    // Set once jpeg_create_decompress has returned, so that destroyJpeg leaves a struct alone
    // whose creation failed.
    bool created = false;
    bool cancelled = false;
    QSize size;
    qint64 coefficientBytes = 0;
};

// Reads the header, and the pixels when `shrinker` is given. False on failure.
bool runJpeg(JpegRead& read, const QByteArray& bytes, qint64 memoryLimit, std::optional<RowShrinker>* shrinker,
             std::vector<uchar>* rowBuffer, const ReadCancellation* cancel)
{
    // The error manager has to be in place, and the jump target set, before
    // jpeg_create_decompress, since creation itself can fail through error_exit.
    read.info.err = jpeg_std_error(&read.error.manager);
    read.error.manager.error_exit = jpegFailed;
    read.error.manager.emit_message = jpegWarning;
    if (setjmp(read.error.jump))
        return false;
    jpeg_create_decompress(&read.info);
    read.created = true;
    // Beyond this the codec fails instead of allocating.
    read.info.mem->max_memory_to_use = long(memoryLimit);
    // The source reads from the array in place, so `bytes` must stay alive and unchanged until the
    // decompressor is finished with.
    jpeg_mem_src(&read.info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    if (jpeg_read_header(&read.info, TRUE) != JPEG_HEADER_OK)
        return false;
    read.size = QSize(int(read.info.image_width), int(read.info.image_height));
    read.coefficientBytes = jpegCoefficientBytes(read.info);
    // Probing ends here, which is why it may pass null for the row buffer and the cancellation.
    if (!shrinker)
        return true;
    // libjpeg has no conversion from the four-channel colour spaces to grey, so those are
    // requested as CMYK and reduced in the loop below. For the others libjpeg delivers the grey
    // itself.
    const bool cmyk = read.info.jpeg_color_space == JCS_CMYK || read.info.jpeg_color_space == JCS_YCCK;
    read.info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    // Colour space and scale must be set before jpeg_start_decompress, which fixes the output
    // size. The shrinker is therefore built from the output size and not from the size in the
    // header.
    read.info.scale_num = unsigned(jpegEighths(read.size));
    read.info.scale_denom = 8;
    jpeg_start_decompress(&read.info);
    const QSize output(int(read.info.output_width), int(read.info.output_height));
    shrinker->emplace(output, recognitionSize(output));
    rowBuffer->resize(size_t(output.width()) * size_t(read.info.output_components));
    std::vector<uchar>& row = *rowBuffer;
    while (read.info.output_scanline < read.info.output_height) {
        if (read.info.output_scanline % cancellationBand == 0 && cancel->isCancelled()) {
            read.cancelled = true;
            return true;
        }
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = int(read.info.output_scanline);
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&read.info, rows, 1);
        if (cmyk) {
            // Adobe's inverted CMYK: each channel times K gives the colour.
            for (int x = 0; x < output.width(); ++x) {
                // Converts in place: pixel x is written at index x and read from 4 * x onwards, so
                // no sample is overwritten before it is used.
                const uchar* p = &row[size_t(4 * x)];
                row[size_t(x)] = uchar(luma(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255));
            }
        }
        (*shrinker)->add(y, row.data());
    }
    // Valid only once all rows are read. A failed or cancelled read skips it and is released by
    // destroyJpeg alone.
    jpeg_finish_decompress(&read.info);
    return true;
}

// JpegRead has no destructor, so each runJpeg must be followed by this call, before any throw.
void destroyJpeg(JpegRead& read)
{
    if (read.created)
        jpeg_destroy_decompress(&read.info);
}

Probed probeJpeg(const QByteArray& bytes)
{
    JpegRead read;
    const bool ok = runJpeg(read, bytes, 0, nullptr, nullptr, nullptr);
    destroyJpeg(read);
    if (!ok || read.size.isEmpty())
        return failed(Failure::undecodable);
    if (isTooLarge(read.size.width(), read.size.height()))
        return failed(Failure::tooLarge);
    // The codec's buffers: the coefficients of a progressive image, a band of rows.
    const qint64 rows = 16 * qint64(read.size.width()) * 4;
    // For a 4000 × 3000 image in a single scan this is 0 + 256,000 + 4,194,304 = 4,450,304 bytes.
    // decodeJpeg hands the same figure to the codec as its memory limit, so an estimate that is
    // too low makes decoding fail.
    return Probed{Plan{Plan::Format::jpeg, read.size, read.coefficientBytes + rows + (4 << 20)}, {}};
}

Decoded decodeJpeg(const QByteArray& bytes, const Plan& plan, const ReadCancellation& cancel)
{
    JpegRead read;
    std::optional<RowShrinker> shrinker;
    std::vector<uchar> row;
    const bool ok = runJpeg(read, bytes, plan.decoderBytes, &shrinker, &row, &cancel);
    destroyJpeg(read);
    if (read.cancelled)
        throw DocumentReadCancelled();
    if (!ok || !shrinker)
        return undecodable();
    return Decoded{shrinker->finish(), std::nullopt};
}

// --- HEIF, through libheif and libde265 ---

Probed probeHeif(const QByteArray& bytes)
{
    const HeifProbe probe = HeifProbe::of(bytes);
    switch (probe.verdict) {
    case HeifProbe::Verdict::unreadable:
        return failed(Failure::undecodable);
    case HeifProbe::Verdict::misstated:
        // Coded larger than declared: what a decoder would allocate is not
        // what the file says, so it is not decoded at all.
        return failed(Failure::tooLarge);
    case HeifProbe::Verdict::consistent:
        break;
    }
    if (probe.size.isEmpty())
        return failed(Failure::undecodable);
    if (isTooLarge(probe.size.width(), probe.size.height()))
        return failed(Failure::tooLarge);
    return Probed{Plan{Plan::Format::heif, probe.size, probe.decoderBytes}, {}};
}

// One plane of a decoded HEIF image: 8 bits a sample, or 16 (little-endian)
// holding `bits` of them.
struct HeifPlane {
    const uint8_t* data = nullptr;
    int stride = 0;
    int shift = 0;
    bool wide = false;

    HeifPlane(const heif_image* image, heif_channel channel)
    {
        // libheif gives a null pointer for a channel the image does not have, and the plane then
        // tests false; `at` may only be called on one that tests true.
        data = heif_image_get_plane_readonly(image, channel, &stride);
        const int bits = heif_image_get_bits_per_pixel_range(image, channel);
        wide = bits > 8;
        shift = wide ? bits - 8 : 0;
    }
    explicit operator bool() const { return data != nullptr; }
    int at(int x, int y) const
    {
        const uint8_t* row = data + qsizetype(y) * stride;
        // Scales wide samples to 8 bits: a 10-bit sample has shift 2, so the bytes FF 03 make
        // 1023, and 1023 >> 2 = 255. The row pointer counts in bytes, hence the doubled x.
        return wide ? (row[2 * x] | row[2 * x + 1] << 8) >> shift : row[x];
    }
};

// The grey of a decoded image, shrunk into the target.
Decoded shrinkHeif(const heif_image* image, const ReadCancellation& cancel)
{
    const QSize size(heif_image_get_primary_width(image), heif_image_get_primary_height(image));
    if (size.isEmpty())
        return undecodable();
    const heif_colorspace space = heif_image_get_colorspace(image);
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    // In these colour spaces the Y plane already is the grey, so neither the chroma planes nor
    // luma are needed.
    const bool planarGrey = space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome;
    const HeifPlane grey(image, heif_channel_Y);
    const HeifPlane red(image, heif_channel_R);
    const HeifPlane green(image, heif_channel_G);
    const HeifPlane blue(image, heif_channel_B);
    const HeifPlane alpha(image, heif_channel_Alpha);
    int stride = 0;
    const uint8_t* interleaved = chroma == heif_chroma_interleaved_RGB || chroma == heif_chroma_interleaved_RGBA
                                   ? heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride)
                                   : nullptr;
    // One of three layouts is enough: a Y plane, three separate colour planes, or interleaved RGB
    // with or without alpha.
    if (!(planarGrey && grey) && !(red && green && blue) && !interleaved)
        return undecodable();
    RowShrinker shrinker(size, recognitionSize(size));
    if (shrinker.isNull())
        return undecodable();
    std::vector<uchar> row(size_t(size.width()));
    const int pixelBytes = chroma == heif_chroma_interleaved_RGBA ? 4 : 3;
    for (int y = 0; y < size.height(); ++y) {
        if (y % cancellationBand == 0)
            cancel.check();
        for (int x = 0; x < size.width(); ++x) {
            int value;
            if (planarGrey && grey) {
                value = grey.at(x, y);
            } else if (interleaved) {
                const uint8_t* p = interleaved + qsizetype(y) * stride + qsizetype(x) * pixelBytes;
                value = luma(p[0], p[1], p[2]);
                if (pixelBytes == 4)
                    value = onWhite(value, p[3]);
            } else {
                value = luma(red.at(x, y), green.at(x, y), blue.at(x, y));
            }
            if (alpha)
                value = onWhite(value, alpha.at(x, y));
            // Keeps the cast from wrapping when a sample holds more bits than its plane declares.
            row[size_t(x)] = uchar(std::clamp(value, 0, 255));
        }
        shrinker.add(y, row.data());
    }
    return Decoded{shrinker.finish(), std::nullopt};
}

Decoded decodeHeif(const QByteArray& bytes, const ReadCancellation& cancel)
{
    // Declared first so that it is released last, after the image and the handle obtained from it.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return undecodable();
    // The context reads from `bytes` in place, so the array must outlive it.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return undecodable();
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return undecodable();
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                     heif_decoding_options_free);
    if (!options)
        return undecodable();
    // Eight bits a sample are all recognition needs; and only the HEVC
    // decoder, whose pictures the probe has measured.
    options->convert_hdr_to_8bit = 1;
    options->decoder_id = "libde265";
    heif_image* rawImage = nullptr;
    // The coded colour planes as they are: only their grey is used.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_undefined, heif_chroma_undefined, options.get()).code
        != heif_error_Ok)
        return undecodable();
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    // The decoding call above is not given the cancellation, so this is the first chance to stop
    // after it.
    cancel.check();
    return shrinkHeif(image.get(), cancel);
}

// --- Every other format, through Qt's image plugins ---

// Qt allocates one decoded image at most this large: beyond it a plugin fails
// instead. The limit is the process's: set once.
void boundQtAllocations()
{
    // Readers may get here from several threads, and call_once lets one of them set the limit
    // while the others wait. Qt takes whole megabytes, hence the shift; a budget below 1 MiB would
    // come out as 0, which Qt understands as no limit.
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(int(MemoryBudget::shared().totalBytes() >> 20));
    });
}

Probed probeOther(const QByteArray& bytes)
{
    boundQtAllocations();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!reader.canRead())
        return failed(Failure::undecodable);
    // The reader can decode the data but does not state its size. The invalid size stays in the
    // Plan, and decodeOther then checks the dimensions after decoding. Half of the budget is
    // charged, because readImageText adds more to this figure and acquire refuses anything above
    // the total.
    if (!size.isValid())
        // Qt's allocation limit bounds what it decodes; the whole budget stands for it.
        return Probed{Plan{Plan::Format::other, size, MemoryBudget::shared().totalBytes() / 2}, {}};
    if (isTooLarge(size.width(), size.height()))
        return failed(Failure::tooLarge);
    // The image in up to eight bytes a pixel, the codec's own copy, the scaled one.
    return Probed{Plan{Plan::Format::other, size, qint64(size.width()) * size.height() * 12}, {}};
}

Decoded decodeOther(const QByteArray& bytes, const Plan& plan)
{
    boundQtAllocations();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only shrinking is requested; an unknown or already small size is read as it is.
    if (plan.size.isValid() && recognitionSize(plan.size) != plan.size)
        reader.setScaledSize(recognitionSize(plan.size));
    QImage image = reader.read();
    if (image.isNull())
        return undecodable();
    // Checked again on the real picture, since the Plan may hold no size at all.
    if (isTooLarge(image.width(), image.height()))
        return Decoded{QImage(), Failure::tooLarge};
    if (const QSize target = recognitionSize(image.size()); target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A plain conversion to grey would drop the alpha, so such images are laid on white by hand.
    // ARGB32 is not premultiplied, which is what onWhite expects.
    if (image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        QImage grey(image.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uchar* out = grey.scanLine(y);
            for (int x = 0; x < image.width(); ++x)
                out[x] = uchar(onWhite(luma(qRed(in[x]), qGreen(in[x]), qBlue(in[x])), qAlpha(in[x])));
        }
        return Decoded{std::move(grey), std::nullopt};
    }
    return Decoded{image.convertToFormat(QImage::Format_Grayscale8), std::nullopt};
}

} // namespace

// Only shrinks: smaller sizes, and the invalid size probeOther may pass on, come back unchanged.
QSize recognitionSize(QSize size)
{
    const int longEdge = std::max(size.width(), size.height());
    if (longEdge <= DocumentText::maximumOcrImageEdge)
        return size;
    // Very thin images would lose an edge to rounding: with a bound of 4000, 1 × 10000 scales to 0
    // × 4000 and is raised to 1 × 4000.
    return size.scaled(DocumentText::maximumOcrImageEdge, DocumentText::maximumOcrImageEdge, Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

// The format is chosen from the content alone. Bytes that match no earlier test end up with Qt,
// whose plugins have the last word on whether they can be read.
Probed probe(const QByteArray& bytes)
{
    if (const std::optional<PngHeader> header = pngHeader(bytes)) {
        if (isTooLarge(header->size.width(), header->size.height()))
            return failed(Failure::tooLarge);
        const QSize target = recognitionSize(header->size);
        // Rows of libpng and ours, the sums of a target row, and for an
        // interlaced image a mark for every target pixel.
        const qint64 rows = 6 * 8 * qint64(header->size.width());
        // std::vector<bool> packs eight marks into a byte, so a 2000 × 2000 target needs 500,000
        // bytes.
        const qint64 marks = header->interlaced ? qint64(target.width()) * target.height() / 8 : 0;
        return Probed{Plan{Plan::Format::png, header->size, rows + marks + (4 << 20)}, {}};
    }
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return probeJpeg(bytes);
    // The file type stands at the very start, so a short head is enough; the minimum keeps the
    // check inside shorter files.
    const int head = int(std::min<qsizetype>(bytes.size(), 64));
    if (heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), head) == heif_filetype_yes_supported)
        return probeHeif(bytes);
    return probeOther(bytes);
}

// `plan` must be the one probe returned for these same bytes. Cancellation leaves as a
// DocumentReadCancelled exception, other failures come back in the result; the Qt branch takes no
// cancellation and runs to its end.
Decoded decode(const QByteArray& bytes, const Plan& plan, const ReadCancellation& cancel)
{
    switch (plan.format) {
    case Plan::Format::png:
        return decodePng(bytes, plan, cancel);
    case Plan::Format::jpeg:
        return decodeJpeg(bytes, plan, cancel);
    case Plan::Format::heif:
        return decodeHeif(bytes, cancel);
    case Plan::Format::other:
        return decodeOther(bytes, plan);
    }
    return undecodable();
}

MemoryBudget::MemoryBudget(qint64 totalBytes)
    : m_total(totalBytes)
{
}

MemoryBudget& MemoryBudget::shared()
{
    // Built on first use, which C++ makes thread-safe, and shared by the whole process, so that
    // all reads count against one total.
    static MemoryBudget budget(DocumentText::imageMemoryBudgetBytes);
    return budget;
}

// Only records the bytes; acquire has already added them to m_used. The budget must outlive its
// shares.
MemoryBudget::Share::Share(MemoryBudget* budget, qint64 bytes)
    : m_budget(budget)
    , m_bytes(bytes)
{
}

// The source is left without a budget, so its destructor gives nothing back and the bytes are
// released exactly once.
MemoryBudget::Share::Share(Share&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

MemoryBudget::Share& MemoryBudget::Share::operator=(Share&& other) noexcept
{
    // The share held so far is returned before the new one is taken over. Without the test, moving
    // a share onto itself would release bytes that are still in use.
    if (this != &other) {
        if (m_budget)
            m_budget->release(m_bytes);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

MemoryBudget::Share::~Share()
{
    if (m_budget)
        m_budget->release(m_bytes);
}

std::optional<MemoryBudget::Share> MemoryBudget::acquire(qint64 bytes, const ReadCancellation& cancel)
{
    // Refused at once, since no release could ever make room for it. With a total of 1000 and 700
    // in use, a request for 300 is granted, one for 400 waits, and one for 1001 gets nothing.
    if (bytes > m_total)
        return std::nullopt;
    std::unique_lock lock(m_mutex);
    // The cancellation has no way to wake a waiting read: it is asked now and then.
    while (m_used + bytes > m_total) {
        if (cancel.isCancelled())
            throw DocumentReadCancelled();
        // wait_for gives up the mutex while it sleeps, so other reads can release their shares.
        // The loop then tests the room again, as another waiter may have taken it first; waiters
        // are not served in order.
        m_freed.wait_for(lock, std::chrono::milliseconds(50));
    }
    m_used += bytes;
    return Share(this, bytes);
}

void MemoryBudget::release(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    // All waiters are woken because they ask for different amounts, and a single one woken might
    // still not fit. The mutex is already free by now, so they do not block on this thread.
    m_freed.notify_all();
}

} // namespace ImageDecoding
