// The plain-text decoding of imported files: whatever the bytes, a text that
// holds no character a text never holds, or none; normalising it never
// makes it longer.
#include "documents/DocumentText.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// The decoding names the encoding it chose in the log; nothing is logged here.
void debugLog(const QString&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = DocumentText::decodePlainText(bytes);
    if (!text)
        return 0;
    for (const QChar c : *text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0B && u != 0x0C && u != 0x0D && u != 0x1A && u != 0x1B)
            std::abort();
    }
    if (DocumentText::normalizeText(*text).size() > text->size())
        std::abort();
    return 0;
}
