#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <libheif/heif.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// Image files made at run time, for the readers' tests and benchmarks: HEIC
// through libheif's encoder, HEIC whose coded size differs from what it
// declares, and large PNG files written row by row.

// HEIC bytes of an image, or empty when libheif has no HEVC encoder here.
inline QByteArray heicOf(const QImage& source)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return {};
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    QByteArray bytes;
    heif_context_write(context, &writer, &bytes);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

namespace ImageFixtureDetail {

inline quint32 word(const QByteArray& bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
         | quint8(bytes[at + 3]);
}

inline void setWord(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// The first box of `type` inside [begin, end): its start, or -1.
inline qsizetype findBox(const QByteArray& bytes, qsizetype begin, qsizetype end, const char* type)
{
    for (qsizetype at = begin; at + 8 <= end;) {
        const quint32 size = word(bytes, at);
        if (bytes.mid(at + 4, 4) == type)
            return at;
        if (size < 8)
            return -1;
        at += size;
    }
    return -1;
}

class BitWriter {
public:
    void bit(int value)
    {
        if (m_bits % 8 == 0)
            m_bytes.append('\0');
        if (value)
            m_bytes[m_bytes.size() - 1] = char(quint8(m_bytes.back()) | (0x80 >> (m_bits % 8)));
        ++m_bits;
    }
    void exponentialGolomb(quint32 value)
    {
        const quint64 coded = quint64(value) + 1;
        int length = 0;
        while ((coded >> (length + 1)) != 0)
            ++length;
        for (int i = 0; i < length; ++i)
            bit(0);
        for (int i = length; i >= 0; --i)
            bit(int(coded >> i & 1));
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qint64 m_bits = 0;
};

inline int bitAt(const QByteArray& bytes, qint64 position)
{
    return quint8(bytes[qsizetype(position / 8)]) >> (7 - position % 8) & 1;
}

inline quint32 readExponentialGolomb(const QByteArray& bytes, qint64& position)
{
    int zeros = 0;
    while (bitAt(bytes, position++) == 0)
        ++zeros;
    quint32 value = 1;
    for (int i = 0; i < zeros; ++i)
        value = value << 1 | quint32(bitAt(bytes, position++));
    return value - 1;
}

// The sequence parameter set `unit` with another coded picture size and,
// when given, another count of reference pictures a decoder should keep.
inline QByteArray resizedParameterSet(const QByteArray& unit, quint32 width, quint32 height, int buffers = 0)
{
    QByteArray payload;
    int zeros = 0;
    for (qsizetype i = 2; i < unit.size(); ++i) {
        const quint8 byte = quint8(unit[i]);
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        payload += char(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    // Up to the size: layers, profile (a single layer, as x265 writes it), identifier, chroma.
    qint64 position = 4 + 3 + 1 + 96;
    readExponentialGolomb(payload, position);
    const quint32 chroma = readExponentialGolomb(payload, position);
    if (chroma == 3)
        ++position;
    const qint64 sizeStart = position;
    readExponentialGolomb(payload, position);
    readExponentialGolomb(payload, position);
    const qint64 sizeEnd = position;
    // On to the first sub-layer's buffering (x265 writes one sub-layer).
    if (bitAt(payload, position++)) // a conformance window
        for (int i = 0; i < 4; ++i)
            readExponentialGolomb(payload, position);
    for (int i = 0; i < 3; ++i) // bit depths, picture order count bits
        readExponentialGolomb(payload, position);
    ++position; // buffering given for every sub-layer, or the last
    const qint64 buffersStart = position;
    readExponentialGolomb(payload, position);
    const qint64 buffersEnd = position;
    qint64 last = qint64(payload.size()) * 8 - 1;
    while (bitAt(payload, last) == 0)
        --last; // the stop bit
    BitWriter out;
    for (qint64 p = 0; p < sizeStart; ++p)
        out.bit(bitAt(payload, p));
    out.exponentialGolomb(width);
    out.exponentialGolomb(height);
    for (qint64 p = sizeEnd; p < (buffers > 0 ? buffersStart : last); ++p)
        out.bit(bitAt(payload, p));
    if (buffers > 0) {
        out.exponentialGolomb(quint32(buffers - 1));
        for (qint64 p = buffersEnd; p < last; ++p)
            out.bit(bitAt(payload, p));
    }
    out.bit(1);
    const QByteArray rewritten = out.bytes();
    QByteArray result = unit.left(2);
    zeros = 0;
    for (const char byte : rewritten) {
        if (zeros >= 2 && quint8(byte) <= 3) {
            result += char(3);
            zeros = 0;
        }
        result += byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return result;
}

} // namespace ImageFixtureDetail

// `heic` (one image as libheif writes it) declaring `declared` as its size
// while its picture is coded at `codedWidth` × `codedHeight`: the decoder
// allocates the coded size, whatever the file declares. With `buffers`, its
// parameter set declares that many reference pictures, as phones' do.
inline QByteArray heicCodedAt(QByteArray heic, QSize declared, quint32 codedWidth, quint32 codedHeight,
                              int buffers = 0)
{
    using namespace ImageFixtureDetail;
    const qsizetype meta = findBox(heic, 0, heic.size(), "meta");
    const qsizetype metaEnd = meta + word(heic, meta);
    const qsizetype iprp = findBox(heic, meta + 12, metaEnd, "iprp");
    const qsizetype ipco = findBox(heic, iprp + 8, iprp + word(heic, iprp), "ipco");
    const qsizetype ipcoEnd = ipco + word(heic, ipco);
    for (qsizetype ispe = findBox(heic, ipco + 8, ipcoEnd, "ispe"); ispe >= 0;
         ispe = findBox(heic, ispe + word(heic, ispe), ipcoEnd, "ispe")) {
        setWord(heic, ispe + 12, quint32(declared.width()));
        setWord(heic, ispe + 16, quint32(declared.height()));
    }
    const qsizetype hvcc = findBox(heic, ipco + 8, ipcoEnd, "hvcC");
    // The parameter set arrays follow 22 bytes of configuration.
    qsizetype at = hvcc + 8 + 22;
    const int arrays = quint8(heic[at++]);
    qsizetype unitAt = -1;
    for (int a = 0; a < arrays && unitAt < 0; ++a) {
        const int type = quint8(heic[at]) & 0x3F;
        const int count = quint8(heic[at + 1]) << 8 | quint8(heic[at + 2]);
        at += 3;
        for (int u = 0; u < count; ++u) {
            const int length = quint8(heic[at]) << 8 | quint8(heic[at + 1]);
            if (type == 33 && unitAt < 0)
                unitAt = at;
            at += 2 + length;
        }
    }
    const int oldLength = quint8(heic[unitAt]) << 8 | quint8(heic[unitAt + 1]);
    const QByteArray unit = resizedParameterSet(heic.mid(unitAt + 2, oldLength), codedWidth, codedHeight, buffers);
    const int delta = int(unit.size()) - oldLength;
    // Everything the item locations point at lies after the metadata: it moves by the growth.
    const qsizetype iloc = findBox(heic, meta + 12, metaEnd, "iloc");
    {
        qsizetype p = iloc + 8;
        const int version = quint8(heic[p]);
        p += 4;
        const int offsetSize = quint8(heic[p]) >> 4;
        const int lengthSize = quint8(heic[p]) & 0xF;
        const int baseSize = quint8(heic[p + 1]) >> 4;
        const int indexSize = version >= 1 ? quint8(heic[p + 1]) & 0xF : 0;
        p += 2;
        const auto field = [&](qsizetype where, int size) {
            quint64 value = 0;
            for (int i = 0; i < size; ++i)
                value = value << 8 | quint8(heic[where + i]);
            return value;
        };
        const auto setField = [&](qsizetype where, int size, quint64 value) {
            for (int i = 0; i < size; ++i)
                heic[where + i] = char(value >> (8 * (size - 1 - i)));
        };
        const int itemCount = int(field(p, version < 2 ? 2 : 4));
        p += version < 2 ? 2 : 4;
        for (int i = 0; i < itemCount; ++i) {
            p += version < 2 ? 2 : 4;
            const int method = version >= 1 ? int(field(p, 2) & 0xF) : 0;
            if (version >= 1)
                p += 2;
            p += 2;
            const qsizetype baseAt = p;
            const quint64 base = field(p, baseSize);
            p += baseSize;
            const int extents = int(field(p, 2));
            p += 2;
            if (method == 0 && baseSize > 0 && base > quint64(hvcc))
                setField(baseAt, baseSize, base + quint64(delta));
            for (int e = 0; e < extents; ++e) {
                p += indexSize;
                if (method == 0 && baseSize == 0 && field(p, offsetSize) > quint64(hvcc))
                    setField(p, offsetSize, field(p, offsetSize) + quint64(delta));
                p += offsetSize + lengthSize;
            }
        }
    }
    heic[unitAt] = char(unit.size() >> 8);
    heic[unitAt + 1] = char(unit.size());
    heic.replace(unitAt + 2, oldLength, unit);
    for (const qsizetype box : {meta, iprp, ipco, hvcc})
        setWord(heic, box, word(heic, box) + quint32(delta));
    return heic;
}

// Writes a PNG of `width` × `height` at `depth` bits a channel, RGB, row by
// row (so even a huge one is never held whole): `row` fills one row of
// 16-bit (or 8-bit) samples.
inline bool writeLargePng(const QString& path, int width, int height, int depth,
                          const std::function<void(int y, std::vector<png_uint_16>& samples)>& row, bool interlaced = false)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (depth == 16)
        png_set_swap(png);
    std::vector<png_uint_16> samples(size_t(width) * 3);
    std::vector<png_byte> narrow(size_t(width) * 3);
    // Interlaced, libpng takes every row once for each of its passes.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            row(y, samples);
            if (depth == 16) {
                png_write_row(png, reinterpret_cast<png_const_bytep>(samples.data()));
            } else {
                for (size_t i = 0; i < samples.size(); ++i)
                    narrow[i] = png_byte(samples[i]);
                png_write_row(png, narrow.data());
            }
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}
