#include "store/RtfText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any file may sit under a slot text file's name; reading it must neither
// crash nor hang, and whatever text comes out must survive a write/read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = ReadRtf(in);
    const QString again = ReadRtf(WriteRtf(text));
    if (again != text) {
        std::fprintf(stderr, "round trip changed the text:\n%s\n--\n%s\n", text.toUtf8().constData(),
                     again.toUtf8().constData());
        std::abort();
    }
    return 0;
}
