// The HTTP/1.1 reader on any bytes a server (or anything in its path) may
// send, fed in pieces whose sizes the input chooses: it may refuse them, never
// crash, hand out more body than it was asked for, or keep more than its
// bounds allow.
#include "core/Http1ResponseReader.h"
#include "core/HttpTransport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Three bytes steer: the request method and the largest piece fed at once;
    // the most body bytes taken at once; how many times the rest is sent in a
    // row, so that small inputs reach past the reader's bounds too.
    const QByteArray method = (data[0] & 1) ? "HEAD" : "GET";
    const qsizetype maxPiece = 1 + (data[0] >> 1);
    const qsizetype maxTake = 1 + data[1];
    const int repeats = 1 + (data[2] & 63);
    const QByteArray wire = QByteArray(reinterpret_cast<const char*>(data) + 3, qsizetype(size) - 3).repeated(repeats);

    Http1ResponseReader reader(method);
    bool head = false;
    qsizetype fed = 0;
    try {
        for (qsizetype at = 0; at < wire.size();) {
            // Piece sizes vary with the bytes themselves, so every split is reachable.
            const qsizetype piece = std::min(wire.size() - at, 1 + qsizetype(quint8(wire[at])) % maxPiece);
            reader.feed(wire.sliced(at, piece));
            at += piece;
            fed += piece;
            if (!head)
                head = reader.readHead();
            // Whatever came before the body stays within its bound.
            check(head || fed <= Http1ResponseReader::kMaxHeadBytes);
            if (head) {
                check(reader.status() >= 200 && reader.status() <= 999);
                for (;;) {
                    const QByteArray body = reader.takeBody(maxTake);
                    check(body.size() <= maxTake);
                    if (body.isEmpty())
                        break;
                }
            }
        }
        if (head)
            while (!reader.takeBody(maxTake).isEmpty()) {
            }
        reader.finishInput();
        check(head);
        check(reader.isComplete());
    } catch (const TransportError&) {
    }
    return 0;
}
