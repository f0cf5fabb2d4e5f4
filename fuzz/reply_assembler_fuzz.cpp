// Input: byte 0 picks the link kind, byte 1 seeds the chunk lengths, the
// rest is what arrives. The same bytes are fed once whole and once in
// chunks; both assemblers must report exactly the same.
#include "protocol/ReplyAssembler.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Trace {
    std::vector<QString> logs;
    std::vector<QByteArray> clock;
    ExchangeState exchange;
};

void Attach(ReplyAssembler& assembler, Trace& trace)
{
    assembler.SetClockHook([&trace](const QByteArray& payload) {
        if (payload.size() < 7)
            abort();
        trace.clock.push_back(payload);
    });
}

bool Same(const Trace& a, const Trace& b)
{
    return a.logs == b.logs && a.clock == b.clock && a.exchange.replyReceived == b.exchange.replyReceived
        && a.exchange.crcFailed == b.exchange.crcFailed && a.exchange.nakReceived == b.exchange.nakReceived
        && a.exchange.exchangeText == b.exchange.exchangeText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // 3 stands for a link kind outside the known ones.
    const uint8_t kind = data[0] % 4;
    uint32_t rng = 0x9E3779B9u ^ data[1];
    const uint8_t* bytes = data + 2;
    const size_t count = size - 2;

    Trace whole;
    Trace split;
    ReplyAssembler a(whole.exchange, [&whole](const QString& text, int colour) {
        if (colour != 0)
            abort();
        whole.logs.push_back(text);
    });
    ReplyAssembler b(split.exchange, [&split](const QString& text, int colour) {
        if (colour != 0)
            abort();
        split.logs.push_back(text);
    });
    Attach(a, whole);
    Attach(b, split);

    a.FeedReplyBytes(kind, bytes, count);
    size_t at = 0;
    while (at < count) {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        // Mostly short chunks, now and then a long one, empty ones too.
        size_t n = (rng & 0x100) ? (rng >> 20) % 2048 : (rng & 0x0F);
        if (n > count - at)
            n = count - at;
        b.FeedReplyBytes(kind, bytes + at, n);
        at += n;
    }
    if (!Same(whole, split))
        abort();
    return 0;
}
