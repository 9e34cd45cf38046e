#pragma once

#include "documents/ReadCancellation.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <condition_variable>
#include <mutex>
#include <optional>

// Decoding an image file for text recognition with a bounded allocation: the
// image comes out in grey (what the recogniser reads), its long edge at most
// maximumOcrImageEdge, and no decoder ever holds the full-size picture of a
// PNG or a JPEG (they are shrunk row by row) nor decodes a HEIF picture whose
// coded size differs from the size its file declares. Part of the reader
// module (DocumentReaderModule.h).
namespace ImageDecoding {

enum class Failure { undecodable, tooLarge };

// What a file's headers say, read before any pixel is decoded.
struct Plan {
    enum class Format { png, jpeg, heif, other };
    Format format = Format::other;
    QSize size;
    // What decoding will allocate at most, beyond the file's bytes and the result.
    qint64 decoderBytes = 0;
};

struct Probed {
    std::optional<Plan> plan;
    Failure failure = Failure::undecodable;
};

// The size recognition reads an image of `size` at.
QSize recognitionSize(QSize size);

Probed probe(const QByteArray& bytes);

struct Decoded {
    // Format_Grayscale8, transparent pixels made white.
    QImage grey;
    std::optional<Failure> failure;
};

// Decodes as `plan` says; checks `cancel` between bands of rows.
Decoded decode(const QByteArray& bytes, const Plan& plan, const ReadCancellation& cancel);

// Memory that the image reads under way share: each holds its share from
// decoding to the end of recognition, and a read whose share is not free
// waits, so a batch of large images is read one after the other instead of
// all at once.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 totalBytes);
    static MemoryBudget& shared();

    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();

    private:
        friend class MemoryBudget;
        Share(MemoryBudget* budget, qint64 bytes);
        MemoryBudget* m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits until `bytes` are free; none when they exceed the whole budget.
    // Throws DocumentReadCancelled when cancelled while waiting.
    std::optional<Share> acquire(qint64 bytes, const ReadCancellation& cancel);
    qint64 totalBytes() const { return m_total; }

private:
    void release(qint64 bytes);
    const qint64 m_total;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_used = 0;
};

} // namespace ImageDecoding
