// PackBits and banded raster printing over a 576-dot receipt page: mostly blank rows,
// with bands of text-like ink. The printer stream goes to /dev/null; tracing is off.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

#include "devmode/devmode.h"
#include "print/print.h"
#include "util/printer_stream.h"

namespace {

constexpr int width = 72; // bytes per row: 576 dots
constexpr int height = 1200;

// Lines of text 24 rows high, 16 blank rows between them, ink from 2 to 2 + length bytes
// in a glyph-like pattern; every fourth line is short (a total, say).
std::vector<uint8_t> receipt_page() {
    std::vector<uint8_t> page(size_t(width) * height, 0);
    uint32_t seed = 12345;
    for (int top = 40, line = 0; top + 24 <= height; top += 40, ++line) {
        const int length = line % 4 == 3 ? 20 : 60;
        for (int r = top; r < top + 24; ++r)
            for (int x = 2; x < 2 + length; ++x) {
                seed = seed * 1103515245u + 12345u;
                if (r - top > 2 && r - top < 21 && x % 3 != 0) page[size_t(r) * width + x] = uint8_t(seed >> 24);
            }
    }
    return page;
}

// Sends standard output to /dev/null for its lifetime, keeping the benchmark report.
class quiet_stdout {
public:
    quiet_stdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    quiet_stdout(const quiet_stdout &) = delete;
    quiet_stdout &operator=(const quiet_stdout &) = delete;

private:
    int saved_;
};

void BM_tiff_compression(benchmark::State &state) {
    const auto page = receipt_page();
    std::vector<uint8_t> packed(2 * page.size());
    for (auto _ : state) {
        int32_t length = 0;
        tiff_compression(page.data(), width, height, packed.data(), &length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_tiff_compression);

// Argument: the compression setting (0 off, 1 PackBits).
void BM_print_dotline(benchmark::State &state) {
    const auto page = receipt_page();
    dev_options options{};
    options.type = 0x00010001;
    options.model = 1;
    options.printer_width = width;
    options.max_render_height = 24;
    options.compression = int32_t(state.range(0));
    render_state render{};
    std::vector<uint8_t> data(size_t(width) * 24 + 20);
    printer_stream out;
    tarn_printer_dev dev{&options, &render, data.data(), int32_t(data.size()), &out, nullptr};
    quiet_stdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(print_dotline(&dev, page.data(), width, height));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_print_dotline)->Arg(0)->Arg(1);

} // namespace
