// Throughput of the packet CRC, the one per-byte cost of a page besides the trace: the
// filter's crc32() against the byte-at-a-time table it replaced, zlib and libdeflate.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <vector>

#include "crc32_reference.h"
#include "job/packet.h"

namespace {

std::vector<uint8_t> make_data(int64_t size) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    return data;
}

template <class Crc> void run(benchmark::State &state, Crc crc) {
    const auto data = make_data(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void crc32_packet(benchmark::State &state) {
    run(state, [](const uint8_t *p, size_t n) { return crc32(PACKET_CRC_SEED, p, uint32_t(n)); });
}

void crc32_table(benchmark::State &state) {
    run(state, [](const uint8_t *p, size_t n) { return tarn_test::crc32_bytewise(PACKET_CRC_SEED, p, uint32_t(n)); });
}

void crc32_zlib(benchmark::State &state) {
    run(state, [](const uint8_t *p, size_t n) { return ::crc32_z(PACKET_CRC_SEED, p, n); });
}

void crc32_libdeflate(benchmark::State &state) {
    run(state, [](const uint8_t *p, size_t n) { return libdeflate_crc32(PACKET_CRC_SEED, p, n); });
}

} // namespace

// A small receipt page (72 x 100), a receipt page of the benchmark job (72 x 2400) and a
// long one (72 x 8000).
BENCHMARK(crc32_packet)->Arg(7200)->Arg(172800)->Arg(576000);
BENCHMARK(crc32_table)->Arg(7200)->Arg(172800)->Arg(576000);
BENCHMARK(crc32_zlib)->Arg(7200)->Arg(172800)->Arg(576000);
BENCHMARK(crc32_libdeflate)->Arg(7200)->Arg(172800)->Arg(576000);
