// The HEIF probe that reads an image's boxes and HEVC parameter sets before
// anything is decoded: whatever the bytes, a verdict, and for a consistent
// file a size and a count of bytes that are not negative.
#include "documents/HeifProbe.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HeifProbe probe = HeifProbe::of(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (probe.decoderBytes < 0)
        std::abort();
    if (probe.verdict == HeifProbe::Verdict::consistent && (probe.size.width() < 0 || probe.size.height() < 0))
        std::abort();
    return 0;
}
