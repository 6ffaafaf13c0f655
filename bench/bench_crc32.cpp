// Throughput of the packet CRC, the one per-byte cost of a page besides the trace.
#include <benchmark/benchmark.h>

#include <vector>

#include "filter/packet.h"

static void crc32_bitmap(benchmark::State &state) {
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(PACKET_CRC_SEED, data.data(), uint32_t(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// 72 x 100 (a small receipt page), and 72 bytes x 8000 rows (a long one).
BENCHMARK(crc32_bitmap)->Arg(7200)->Arg(576000);
