// Throughput of the CRC and of the reply assembler, on noise and on a
// stream of well-formed replies.
#include "protocol/FrameCodec.h"
#include "protocol/ReplyAssembler.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <algorithm>
#include <random>

namespace {

constexpr int kBlock = 64 * 1024;

QByteArray RandomBytes(int size)
{
    std::mt19937 rng(12345);
    QByteArray out(size, '\0');
    for (char& c : out) {
        c = char(rng());
        // A 0x44 seen while idle parks the assembler until the next
        // transaction; with it the rest of the block would cost nothing.
        if (c == 0x44)
            c = 0x45;
    }
    return out;
}

// Back-to-back replies of the given link, payload sizes cycling 1 to 64,
// as much as fits into about one block.
QByteArray ReplyStream(bool serial)
{
    std::mt19937 rng(777);
    QByteArray out;
    for (int n = 1; out.size() < kBlock; n = n % 64 + 1) {
        QByteArray payload(n, '\0');
        for (char& c : payload)
            c = char(rng());
        payload[0] = 0x06;
        out += *frame::EncodeFrame(0x01, 0x41, payload, serial, false);
    }
    return out;
}

void BM_Crc16(benchmark::State& state)
{
    const QByteArray data = RandomBytes(kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(frame::Crc16(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_Crc16);

// Arg: chunk size handed to FeedReplyBytes at a time.
void FeedBenchmark(benchmark::State& state, const QByteArray& data, uint8_t kind)
{
    ExchangeState exchange;
    int64_t frames = 0;
    ReplyAssembler assembler(exchange, [&](const QString&, int) {
        ++frames;
        exchange.exchangeText.clear();
    });
    const auto chunk = static_cast<size_t>(state.range(0));
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const auto size = static_cast<size_t>(data.size());
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += chunk)
            assembler.FeedReplyBytes(kind, bytes + at, std::min(chunk, size - at));
        benchmark::DoNotOptimize(exchange.replyReceived);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_FeedRandom(benchmark::State& state)
{
    FeedBenchmark(state, RandomBytes(kBlock), 0);
}
BENCHMARK(BM_FeedRandom)->Arg(kBlock)->Arg(64);

void BM_FeedSerialReplies(benchmark::State& state)
{
    FeedBenchmark(state, ReplyStream(true), 0);
}
BENCHMARK(BM_FeedSerialReplies)->Arg(kBlock)->Arg(64);

void BM_FeedTcpReplies(benchmark::State& state)
{
    FeedBenchmark(state, ReplyStream(false), 1);
}
BENCHMARK(BM_FeedTcpReplies)->Arg(kBlock);

}  // namespace

BENCHMARK_MAIN();
