// The trace hex line: the text of a printer block of one receipt page, in each style,
// written to /dev/null so that the formatting alone is measured.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/tarn_trace.h"

namespace {

// A receipt page's bitmap: mostly blank rows, text rows of sparse strokes.
std::vector<unsigned char> make_page(size_t size) {
    std::vector<unsigned char> page(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        page[i] = (i / 72) % 40 < 24 ? (unsigned char)((state >> 24) & (state >> 16)) : 0;
    }
    return page;
}

void trace_hex_line(benchmark::State &state, hex_style style) {
    const auto page = make_page(size_t(state.range(0)));
    FILE *null = std::fopen("/dev/null", "wb");
    if (!null) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) trace_hex(null, "", page.data(), page.size(), style, "\n");
    std::fclose(null);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void trace_hex_byte(benchmark::State &state) { trace_hex_line(state, hex_style::byte); }
void trace_hex_signed_char(benchmark::State &state) { trace_hex_line(state, hex_style::signed_char); }
void trace_hex_two_digits(benchmark::State &state) { trace_hex_line(state, hex_style::two_digits); }

} // namespace

// One receipt page of the benchmark job: 72 bytes x 2400 rows.
BENCHMARK(trace_hex_byte)->Arg(172800);
BENCHMARK(trace_hex_signed_char)->Arg(172800);
BENCHMARK(trace_hex_two_digits)->Arg(172800);
