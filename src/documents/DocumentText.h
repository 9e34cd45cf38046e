#pragma once

#include "documents/ReadCancellation.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The text side of document reading, free of any file format library: the one
// normalisation every extracted text passes, plain-text decoding, the size
// limits and the reading order of recognised text.
namespace DocumentText {

// Files larger than this are refused before any reader parses them.
inline constexpr qint64 maximumFileBytes = 100LL * 1024 * 1024;
// Extracted text longer than this (UTF-16 units) is refused: some 2,500
// pages, many times a thesis, and what an import holds in memory stays
// within a few times 10 MB.
inline constexpr qsizetype maximumTextLength = 5'000'000;
// No encoding a plain-text file is read in takes more than four bytes for
// one unit of text: a longer file holds more than maximumTextLength.
inline constexpr qint64 maximumPlainTextBytes = 4LL * maximumTextLength;
// A Word document's text part may not unpack to more than this.
inline constexpr qint64 maximumDocxPartBytes = 50LL * 1024 * 1024;
// Elements of a Word document's parts may nest no deeper than this.
inline constexpr int maximumDocxNestingDepth = 256;
// Images with more pixels, or a longer edge, are refused before they are decoded.
inline constexpr qint64 maximumImagePixels = 100'000'000;
inline constexpr qint64 maximumImageEdge = 65'535;
// The memory the image reads under way share, from decoding to the end of
// recognition; larger images wait for each other rather than all decode at once.
inline constexpr qint64 imageMemoryBudgetBytes = 320LL * 1024 * 1024;
// Larger images are decoded scaled to this long edge for recognition: a
// 48-megapixel photo or a 600-dpi scan reads no better at full size.
inline constexpr int maximumOcrImageEdge = 4000;

// Line breaks unified to "\n", tabs and space separators trimmed off every
// line, the whole text trimmed; blank lines inside stay. One pass, into one
// string no longer than `text`.
QString normalizeText(const QString& text);

// Throws extractionFailed for `fileName` when `length` units of text are
// more than maximumTextLength.
void checkTextLength(qsizetype length, const QString& fileName);

// The text of a plain-text file: UTF-8 or UTF-16 behind a byte-order mark;
// else UTF-8 when it is valid; else whichever of UTF-16 (either byte order)
// without a mark, GB18030, EUC-KR, EUC-JP and Windows-1252 reads most like
// text. None when no encoding reads as text (binary data, NUL characters,
// mostly unusual characters).
std::optional<QString> decodePlainText(const QByteArray& bytes);

// The bytes that name `path` on disk. A name that is not valid UTF-8 (a zip
// from a Chinese Windows machine unpacked as GBK) reaches us with U+FFFD in
// place of its bytes: each such part of the path is the one entry of its
// folder whose name reads so. None when no entry, or several, read so.
std::optional<QByteArray> nativePath(const QString& path);

// Reads a whole regular file, counting the bytes actually read. Throws
// extractionFailed for a folder, a FIFO, a device or a socket (without
// waiting on them) and when it holds more than `limit` bytes (before reading
// when its size says so); none with `error` set (in Chinese; the cause goes
// to the log) when it cannot be read. Throws DocumentReadCancelled once
// `cancel` is cancelled.
std::optional<QByteArray> readBoundedFile(const QString& path, const QString& fileName, QString* error = nullptr,
                                          const ReadCancellation& cancel = ReadCancellation::never(),
                                          qint64 limit = maximumFileBytes);

// The same reading and refusals, handing the bytes to `consume` piece by
// piece as they are read (with the size the file system states, at most
// `limit`), so a reader need not hold the whole file. False, with `error`
// set, when it cannot be read.
bool readBoundedFilePieces(const QString& path, const QString& fileName, QString* error,
                           const ReadCancellation& cancel, qint64 limit,
                           const std::function<void(QByteArrayView piece, qint64 statedSize)>& consume);

// One recognised line: its text and box in image coordinates normalised to
// 0..1 with the origin at the lower left (a larger y is higher up).
struct TextObservation {
    QString text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double midY() const { return y + height / 2; }
};

// Reading order: rows top to bottom, each row left to right. A row takes
// every observation whose vertical centre lies within 0.02 of the row's
// first (highest) one, so the order is well defined for any input.
std::vector<TextObservation> inReadingOrder(std::vector<TextObservation> observations);

} // namespace DocumentText
