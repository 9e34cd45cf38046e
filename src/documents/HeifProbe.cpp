/*
 * Walks the box tree of a HEIF file held in memory and works out, without decoding, how large its
 * pictures are coded and how much memory decoding would take. HeifProbe::of drives it: boxesIn
 * splits a container, find picks a box, and three readers fill one map of items keyed by id.
 * readItemInfo must run first, because the other two only add to items it has entered. Parsing
 * rests on two cursors, Fields for bytes and Bits for bits, whose failure is sticky, so callers
 * can read several fields and test ok() once. Whenever of() gives up early it returns the probe as
 * constructed, with the verdict unreadable.
 */
#include "documents/HeifProbe.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <vector>

// The boxes are those of ISO/IEC 14496-12 and 23008-12 (HEIF); the parameter
// set is H.265's sequence parameter set, read up to its buffering.

namespace {

// A coded picture may exceed its declared extent by the coding block it is
// padded to, and no more.
constexpr qint64 codingSlack = 64;

// Packs four letters into the number that a big-endian 32-bit read of the same bytes gives, so
// "ispe" becomes 0x69737065. The array of five is the four letters and the closing null, so a
// literal of another length does not compile. Going through quint8 keeps a negative char from
// spreading its sign into the higher bytes.
constexpr quint32 fourcc(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 | quint32(quint8(name[2])) << 8
         | quint32(quint8(name[3]));
}

// Big-endian fields of a view; any read past the end spoils the reader.
class Fields {
public:
    explicit Fields(QByteArrayView data)
        : m_data(data)
    {
    }
    bool ok() const { return m_ok; }
    // Zero once a read has failed, so that later reads of one byte or more fail too, even where
    // bytes are left.
    qsizetype remaining() const { return m_ok ? m_data.size() - m_position : 0; }
    // Zero bytes is a valid request that yields 0 and moves nothing; readGridData relies on it for
    // fields whose declared size is 0. More than 8 bytes cannot fit the result and counts as a
    // failure.
    quint64 read(int bytes)
    {
        if (bytes < 0 || bytes > 8 || remaining() < bytes) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | quint8(m_data[m_position++]);
        return value;
    }
    // The result is a view into the same memory, not a copy, so it is valid only as long as the
    // file's bytes are.
    QByteArrayView take(qint64 bytes)
    {
        if (bytes < 0 || remaining() < bytes) {
            m_ok = false;
            return {};
        }
        const QByteArrayView part = m_data.sliced(m_position, qsizetype(bytes));
        m_position += qsizetype(bytes);
        return part;
    }
    QByteArrayView rest() { return take(remaining()); }

private:
    QByteArrayView m_data;
    qsizetype m_position = 0;
    bool m_ok = true;
};

// Holds a view of the file's bytes and owns nothing.
struct Box {
    quint32 type = 0;
    QByteArrayView payload;
    qint64 offset = 0; // of the payload, in the file
};

// The boxes directly inside `data` (which starts at `offset` in the file);
// none when one overruns its container.
std::optional<std::vector<Box>> boxesIn(QByteArrayView data, qint64 offset)
{
    std::vector<Box> boxes;
    qsizetype position = 0;
    while (position < data.size()) {
        Fields header(data.sliced(position));
        quint64 size = header.read(4);
        const quint32 type = quint32(header.read(4));
        qsizetype headerSize = 8;
        // A size of 1 means that the real size follows as 64 bits, which makes the header 16 bytes
        // long; a size of 0 means that the box runs to the end of its container.
        if (size == 1) {
            size = header.read(8);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(data.size() - position);
        }
        // The size is compared while still unsigned and 64 bits wide, before any narrowing. As it
        // must cover its own header, each pass advances by at least 8 bytes and the loop ends. One
        // to seven stray bytes after the last box fail here as well, since no header fits in them.
        if (!header.ok() || size < quint64(headerSize) || size > quint64(data.size() - position))
            return std::nullopt;
        boxes.push_back({type, data.sliced(position + headerSize, qsizetype(size) - headerSize),
                         offset + position + headerSize});
        position += qsizetype(size);
    }
    return boxes;
}

// The first box of the type wins. The pointer leads into the vector, which must outlive it and
// must not grow meanwhile.
const Box* find(const std::vector<Box>& boxes, quint32 type)
{
    const auto it = std::find_if(boxes.begin(), boxes.end(), [type](const Box& box) { return box.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

// A full box's version and flags.
struct FullBox {
    int version = 0;
    quint32 flags = 0;
};

FullBox fullBox(Fields& fields)
{
    const quint32 word = quint32(fields.read(4));
    return {int(word >> 24), word & 0xFFFFFF};
}

// Signed 64-bit sides hold any 32-bit value from the file and leave room to add codingSlack
// without overflow.
struct Extent {
    qint64 width = 0;
    qint64 height = 0;
};

// One coded picture as its sequence parameter set describes it.
struct Picture {
    Extent coded;
    // Bytes of one decoded picture per luma sample (all planes).
    double bytesPerSample = 1.5;
};

// Exp-Golomb and fixed-width fields of a raw byte sequence payload.
class Bits {
public:
    explicit Bits(QByteArray data)
        : m_data(std::move(data))
    {
    }
    bool ok() const { return m_ok; }
    quint32 read(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_position >= qint64(m_data.size()) * 8) {
                m_ok = false;
                return 0;
            }
            const int bit = (quint8(m_data[qsizetype(m_position / 8)]) >> (7 - m_position % 8)) & 1;
            value = value << 1 | quint32(bit);
            ++m_position;
        }
        return value;
    }
    // Skipping exactly to the end is still fine. Past it, the position stays beyond the data, so
    // later reads fail as well.
    void skip(int count)
    {
        m_position += count;
        if (m_position > qint64(m_data.size()) * 8)
            m_ok = false;
    }
    // Counts the zeros before the first 1, then reads that many bits more. For 00101 there are two
    // zeros, and the last two bits are 01, so the value is 4 - 1 + 1 = 4. More than 31 zeros would
    // not fit 32 bits and fails; running out of data also ends the loop, because read then returns
    // 0 with ok() false.
    quint32 exponentialGolomb()
    {
        int zeros = 0;
        while (read(1) == 0) {
            if (!m_ok || ++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return (quint32(1) << zeros) - 1 + read(zeros);
    }

private:
    QByteArray m_data;
    qint64 m_position = 0;
    bool m_ok = true;
};

std::optional<Picture> sequenceParameterSet(QByteArrayView unit)
{
    constexpr int sequenceParameterSetType = 33;
    // The unit type sits in the six bits below the top bit of the first byte: 0x42 shifted right
    // by one gives 33.
    if (unit.size() < 3 || ((quint8(unit[0]) >> 1) & 0x3F) != sequenceParameterSetType)
        return std::nullopt;
    // Past the two header bytes, without the bytes that prevent start codes.
    QByteArray payload;
    payload.reserve(unit.size());
    int zeros = 0;
    for (qsizetype i = 2; i < unit.size(); ++i) {
        const quint8 byte = quint8(unit[i]);
        // A 3 after two zero bytes is dropped, so 00 00 03 01 becomes 00 00 01. Left in, it would
        // shift every bit field behind it. The count restarts because the dropped byte breaks the
        // run of zeros.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        payload += char(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    Bits bits(std::move(payload));
    bits.read(4); // video parameter set
    const int subLayers = int(bits.read(3));
    bits.read(1);
    bits.skip(96); // the general profile, tier and level
    // The flags of all sub-layers come before the data of any, so they are kept until the skipping
    // loop below needs them.
    std::vector<std::pair<bool, bool>> present(size_t(subLayers), {false, false});
    for (auto& [profile, level] : present) {
        profile = bits.read(1);
        level = bits.read(1);
    }
    // The flags are padded to eight pairs when there are any sub-layers: with two, 4 bits are read
    // above and 12 are skipped here, 16 in all.
    if (subLayers > 0)
        bits.skip(2 * (8 - subLayers));
    for (const auto& [profile, level] : present)
        bits.skip((profile ? 88 : 0) + (level ? 8 : 0));
    bits.exponentialGolomb(); // its own identifier
    const quint32 chroma = bits.exponentialGolomb();
    // Only chroma format 3 carries this extra bit; reading it for another format would misalign
    // the width and height that follow.
    if (chroma == 3)
        bits.read(1);
    Picture picture;
    // Braces evaluate their elements from left to right, which ties the first value read to the
    // width and the second to the height.
    picture.coded = {bits.exponentialGolomb(), bits.exponentialGolomb()};
    // The four cropping offsets are read only to get past them: the coded size is kept uncropped.
    if (bits.read(1)) // a conformance window, cropped after decoding
        for (int i = 0; i < 4; ++i)
            bits.exponentialGolomb();
    const quint32 lumaDepth = bits.exponentialGolomb() + 8;
    const quint32 chromaDepth = bits.exponentialGolomb() + 8;
    bits.exponentialGolomb();
    // The buffering of a sequence: read past, an image is one picture.
    const bool everySubLayer = bits.read(1);
    for (int i = everySubLayer ? 0 : subLayers; i <= subLayers; ++i)
        for (int field = 0; field < 3; ++field)
            bits.exponentialGolomb();
    // One check covers all the reads above, since a failed read leaves ok() false for good. The
    // test of chroma must also stand before it is used as an index below.
    if (!bits.ok() || chroma > 3 || picture.coded.width == 0 || picture.coded.height == 0 || lumaDepth > 16
        || chromaDepth > 16)
        return std::nullopt;
    // Chroma samples per luma sample, by chroma format. Samples deeper than 8 bits take two bytes,
    // so format 1 gives 1 + 0.5 = 1.5 bytes at 8 bits and 2 + 0.5 * 2 = 3 at 10 bits.
    const double chromaShare[] = {0.0, 0.5, 1.0, 2.0};
    picture.bytesPerSample = (lumaDepth > 8 ? 2 : 1) + chromaShare[chroma] * (chromaDepth > 8 ? 2 : 1);
    return picture;
}

// Every sequence parameter set of an HEVC configuration box.
std::optional<std::vector<Picture>> configuredPictures(QByteArrayView configuration)
{
    Fields fields(configuration);
    // The fixed part ahead of the arrays holds nothing needed here. If it is cut short, the array
    // count reads as 0 and the check after the loop returns nullopt.
    fields.take(22);
    const int arrays = int(fields.read(1));
    std::vector<Picture> pictures;
    for (int a = 0; a < arrays && fields.ok(); ++a) {
        fields.read(1);
        const int units = int(fields.read(2));
        for (int u = 0; u < units && fields.ok(); ++u) {
            const QByteArrayView unit = fields.take(qint64(fields.read(2)));
            // Units of other types, such as picture parameter sets, give nullopt and are passed
            // over. A box with no usable set thus yields an empty list rather than nullopt, which
            // of() tests for separately.
            if (auto picture = sequenceParameterSet(unit))
                pictures.push_back(*picture);
        }
    }
    if (!fields.ok())
        return std::nullopt;
    return pictures;
}

// Filled in stages: readItemInfo sets the type, readProperties the extent, pictures and flags, and
// readGridData the data.
struct Item {
    quint32 type = 0;
    std::optional<Extent> extent;
    std::vector<Picture> pictures;
    bool configured = false;
    // Turned, mirrored or cropped after decoding: into a copy.
    bool transformed = false;
    QByteArray data; // the start of a grid's description
};

// The low bit of the second byte selects 32-bit sides over 16-bit ones, so 8 or 12 bytes are
// needed. For 00 00 01 01 02 00 01 80 the output is 512 by 384. Data that is too short, or empty
// because no extent could be read, gives nullopt.
std::optional<Extent> gridOutput(const QByteArray& data)
{
    Fields fields(data);
    fields.read(1);
    const bool wide = fields.read(1) & 1;
    fields.read(2); // rows and columns
    const Extent output{qint64(fields.read(wide ? 4 : 2)), qint64(fields.read(wide ? 4 : 2))};
    if (!fields.ok())
        return std::nullopt;
    return output;
}

// The items' types.
bool readItemInfo(const Box& box, std::map<quint32, Item>& items)
{
    Fields fields(box.payload);
    const FullBox header = fullBox(fields);
    // The entry count is read only to step over it; the entries are walked as boxes until the
    // payload ends.
    fields.read(header.version == 0 ? 2 : 4);
    const auto entries = boxesIn(fields.rest(), 0);
    if (!fields.ok() || !entries)
        return false;
    for (const Box& entry : *entries) {
        if (entry.type != fourcc("infe"))
            continue;
        Fields info(entry.payload);
        const FullBox infoHeader = fullBox(info);
        if (infoHeader.version < 2)
            continue;
        const quint32 id = quint32(info.read(infoHeader.version == 2 ? 2 : 4));
        info.read(2);
        const quint32 type = quint32(info.read(4));
        if (!info.ok())
            return false;
        // A repeated id keeps a single item, with the type of the last entry.
        items[id].type = type;
    }
    return true;
}

// The properties each item has: its extent and its coding configuration.
bool readProperties(const Box& box, std::map<quint32, Item>& items)
{
    const auto children = boxesIn(box.payload, box.offset);
    const Box* container = children ? find(*children, fourcc("ipco")) : nullptr;
    const Box* associations = children ? find(*children, fourcc("ipma")) : nullptr;
    if (!container || !associations)
        return false;
    const auto properties = boxesIn(container->payload, container->offset);
    if (!properties)
        return false;
    Fields fields(associations->payload);
    const FullBox header = fullBox(fields);
    const quint32 entries = quint32(fields.read(4));
    for (quint32 e = 0; e < entries && fields.ok(); ++e) {
        const quint32 id = quint32(fields.read(header.version < 1 ? 2 : 4));
        const int count = int(fields.read(1));
        for (int c = 0; c < count && fields.ok(); ++c) {
            const bool wide = header.flags & 1;
            // The top bit is a flag, not part of the index, and is masked off: 0x83 means property
            // 3, which is element 2 of the vector as indexes start at 1. Index 0 refers to no
            // property, and one past the list is skipped.
            const quint32 index = quint32(fields.read(wide ? 2 : 1)) & (wide ? 0x7FFF : 0x7F);
            if (index == 0 || index > properties->size())
                continue;
            const Box& property = (*properties)[index - 1];
            const auto it = items.find(id);
            if (it == items.end())
                continue;
            Item& item = it->second;
            if (property.type == fourcc("ispe")) {
                Fields extent(property.payload);
                fullBox(extent);
                const Extent size{qint64(extent.read(4)), qint64(extent.read(4))};
                if (!extent.ok())
                    return false;
                item.extent = size;
            } else if (property.type == fourcc("irot") || property.type == fourcc("imir")
                       || property.type == fourcc("clap")) {
                item.transformed = true;
            } else if (property.type == fourcc("hvcC")) {
                auto pictures = configuredPictures(property.payload);
                if (!pictures)
                    return false;
                item.configured = true;
                // Configurations add up when an item has several, whereas a later extent replaces
                // an earlier one.
                item.pictures.insert(item.pictures.end(), pictures->begin(), pictures->end());
            }
        }
    }
    return fields.ok();
}

// The first bytes of every grid item's data, wherever it lies.
bool readGridData(const Box& box, const Box* itemData, QByteArrayView file, std::map<quint32, Item>& items)
{
    Fields fields(box.payload);
    const FullBox header = fullBox(fields);
    // Four-bit field widths, in bytes: 0x4400 means offsets and lengths of 4 bytes and no base. A
    // width of 0 makes the later read return 0, and one above 8 makes it fail, and with it the
    // whole box.
    const quint32 sizes = quint32(fields.read(2));
    const int offsetSize = int(sizes >> 12 & 0xF);
    const int lengthSize = int(sizes >> 8 & 0xF);
    const int baseSize = int(sizes >> 4 & 0xF);
    const int indexSize = header.version >= 1 ? int(sizes & 0xF) : 0;
    const quint32 count = quint32(fields.read(header.version < 2 ? 2 : 4));
    for (quint32 i = 0; i < count && fields.ok(); ++i) {
        const quint32 id = quint32(fields.read(header.version < 2 ? 2 : 4));
        const int method = header.version >= 1 ? int(fields.read(2) & 0xF) : 0;
        fields.read(2);
        const quint64 base = fields.read(baseSize);
        const int extents = int(fields.read(2));
        QByteArray data;
        for (int e = 0; e < extents && fields.ok(); ++e) {
            fields.read(indexSize);
            const quint64 offset = base + fields.read(offsetSize);
            quint64 length = fields.read(lengthSize);
            // Method 0 counts offsets from the start of the file, method 1 from the start of the
            // item data box's payload. With another method, or without that box, the source is
            // empty and the item gets no data.
            const QByteArrayView source = method == 0 ? file : method == 1 && itemData ? itemData->payload : QByteArrayView();
            if (offset > quint64(source.size()))
                continue;
            // A length of 0 stands for the rest of the source, and a longer one than is left is
            // cut to fit. The subtraction cannot wrap, because the offset was checked just above.
            if (length == 0 || length > quint64(source.size()) - offset)
                length = quint64(source.size()) - offset;
            // At most 16 bytes of each extent are copied, enough for the 12 that gridOutput reads
            // at its widest. Extents are joined in order, so a description split between them
            // still reads as one.
            data.append(source.sliced(qsizetype(offset), qsizetype(std::min<quint64>(length, 16))));
        }
        const auto it = items.find(id);
        if (it != items.end() && it->second.type == fourcc("grid"))
            it->second.data = data;
    }
    return fields.ok();
}

// A count of bytes that may lie beyond what a qint64 holds (sizes come
// straight from the file), kept within it.
qint64 saturated(double bytes)
{
    constexpr double ceiling = 9.0e18;
    return qint64(std::clamp(bytes, 0.0, ceiling));
}

// What decoding one coded picture allocates: the picture, and the codec's
// own records of its blocks (about a byte and a half for every sample). An
// image item holds one picture and no sequence, so the reference buffers
// its parameter set declares for a video are never filled: phones declare
// several, and counting them refused their honest photos.
qint64 decodingBytes(const Picture& picture)
{
    // The product is taken in double, because two 32-bit sides multiplied can exceed a qint64. A
    // picture of 4032 by 3024 at 1.5 bytes per sample comes to 12192768 * 3 = 36578304 bytes.
    const double samples = double(picture.coded.width) * double(picture.coded.height);
    return saturated(samples * (picture.bytesPerSample + 1.5));
}

} // namespace

HeifProbe HeifProbe::of(QByteArrayView file)
{
    HeifProbe probe;
    const auto top = boxesIn(file, 0);
    const Box* meta = top ? find(*top, fourcc("meta")) : nullptr;
    if (!meta || meta->payload.size() < 4)
        return probe;
    // The meta box begins with a version and flags, 4 bytes that must be stepped over before its
    // children can be read as boxes.
    const auto boxes = boxesIn(meta->payload.sliced(4), meta->offset + 4);
    if (!boxes)
        return probe;
    const Box* primaryBox = find(*boxes, fourcc("pitm"));
    const Box* infoBox = find(*boxes, fourcc("iinf"));
    const Box* propertiesBox = find(*boxes, fourcc("iprp"));
    const Box* locationBox = find(*boxes, fourcc("iloc"));
    if (!primaryBox || !infoBox || !propertiesBox || !locationBox)
        return probe;
    Fields primaryFields(primaryBox->payload);
    const FullBox primaryHeader = fullBox(primaryFields);
    const quint32 primaryId = quint32(primaryFields.read(primaryHeader.version == 0 ? 2 : 4));
    std::map<quint32, Item> items;
    // The order matters: properties attach only to items already listed, and grid data is kept
    // only where the type is already known to be a grid.
    if (!primaryFields.ok() || !readItemInfo(*infoBox, items) || !readProperties(*propertiesBox, items)
        || !readGridData(*locationBox, find(*boxes, fourcc("idat")), file, items))
        return probe;
    const auto primary = items.find(primaryId);
    if (primary == items.end() || !primary->second.extent
        || (primary->second.type != fourcc("hvc1") && primary->second.type != fourcc("grid")))
        return probe;

    bool misstated = false;
    qint64 largestPicture = 0;
    double widestSample = 1.5;
    // All HEVC and grid items count, thumbnails included, not just those the primary image is
    // built from; other types are ignored. One such item that cannot be judged makes the whole
    // result unreadable, even if an earlier one was already found misstated.
    for (const auto& [id, item] : items) {
        if (item.type == fourcc("hvc1")) {
            if (!item.extent || !item.configured || item.pictures.empty())
                return probe;
            for (const Picture& picture : item.pictures) {
                // With a declared width of 4032, a coded width of 4096 still passes and 4097 does
                // not.
                misstated = misstated || picture.coded.width > item.extent->width + codingSlack
                         || picture.coded.height > item.extent->height + codingSlack;
                largestPicture = std::max(largestPicture, decodingBytes(picture));
                widestSample = std::max(widestSample, picture.bytesPerSample);
            }
        } else if (item.type == fourcc("grid")) {
            const std::optional<Extent> output = gridOutput(item.data);
            if (!item.extent || !output)
                return probe;
            misstated = misstated || output->width > item.extent->width + codingSlack
                     || output->height > item.extent->height + codingSlack;
        }
    }
    const Extent declared = *primary->second.extent;
    probe.verdict = misstated ? Verdict::misstated : Verdict::consistent;
    // Sides are cut to what an int holds for QSize only; the byte estimate below uses them in
    // full.
    probe.size = QSize(int(std::min<qint64>(declared.width, INT_MAX)), int(std::min<qint64>(declared.height, INT_MAX)));
    // The image the pictures make, and its turned copy if it is turned.
    const int images = primary->second.transformed ? 2 : 1;
    // Only the largest coded picture counts, not the sum of them. For a 4032 by 3024 grid of 512
    // by 512 tiles at 1.5 bytes per sample, that is 786432 for a tile plus 18289152 for the image,
    // 19075584 in all; a turned image adds another 18289152.
    probe.decoderBytes =
        saturated(double(largestPicture) + images * widestSample * double(declared.width) * double(declared.height));
    return probe;
}
