#pragma once

#include <QByteArrayView>
#include <QSize>

// What a HEIF file's boxes say about the pictures a decoder would make for
// its primary image, read without decoding: the HEVC parameter sets give the
// size every picture is coded at, which is what the decoder allocates, and
// which the size the file declares (its image extents, a grid's output) may
// misstate. Part of the reader module.
struct HeifProbe {
    enum class Verdict {
        // Only HEVC pictures, each coded within its declared size.
        consistent,
        // A picture coded larger than its file says, or a grid larger than declared.
        misstated,
        // Boxes that cannot be read, or a primary image that is no HEVC picture or grid.
        unreadable,
    };
    Verdict verdict = Verdict::unreadable;
    // The primary image's declared size.
    QSize size;
    // What decoding the primary image allocates at most, roughly: its
    // largest coded picture with the codec's records, and the image the
    // pictures make.
    qint64 decoderBytes = 0;

    static HeifProbe of(QByteArrayView file);
};
