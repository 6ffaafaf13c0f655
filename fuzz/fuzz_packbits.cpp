// PackBits rows (packbits_compress): the output decodes, row by row, back to exactly the
// input rows, never holds the reserved -128 header, and never exceeds two bytes per input
// byte (the size print_dotline allocates).
//
// Input: width (2 bytes), row count (1 byte), then the bitmap; a short bitmap is
// repeated to fill width x rows so that wide rows with long runs are reachable.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tarn/tarn_error.h>

#include "print/print.h"

namespace {

[[noreturn]] void fail(const char *what, uint32_t width, uint32_t rows) {
    std::fprintf(stderr, "packbits property failed: %s (width %u, rows %u)\n", what, width, rows);
    std::abort();
}

// An independent PackBits decoder: one row of `width` bytes from `in` at `*at`. A packet
// must end exactly at the row's end. Not instrumented: the coverage that guides the fuzzer
// is the encoder's, and the comparison hooks would cost more than the encoder itself.
__attribute__((no_sanitize("coverage"))) bool decode_row(const std::vector<uint8_t> &in, size_t *at, uint32_t width,
                std::vector<uint8_t> &out) {
    uint32_t produced = 0;
    while (produced < width) {
        if (*at >= in.size()) return false;
        const int8_t header = int8_t(in[(*at)++]);
        if (header == -128) return false;
        if (header >= 0) {
            const uint32_t n = uint32_t(header) + 1;
            if (produced + n > width || in.size() - *at < n) return false;
            out.insert(out.end(), in.begin() + long(*at), in.begin() + long(*at + n));
            *at += n;
            produced += n;
        } else {
            const uint32_t n = uint32_t(1 - header);
            if (produced + n > width || *at >= in.size()) return false;
            out.insert(out.end(), n, in[(*at)++]);
            produced += n;
        }
    }
    return true;
}

} // namespace

extern "C" __attribute__((no_sanitize("coverage"))) int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const uint32_t width = fdp.ConsumeIntegralInRange<uint32_t>(0, 1024);
    const uint32_t rows = fdp.ConsumeIntegralInRange<uint32_t>(0, 8);
    const std::vector<uint8_t> seed = fdp.ConsumeRemainingBytes<uint8_t>();
    const size_t total = size_t(width) * rows;
    std::vector<uint8_t> bitmap(total);
    for (size_t at = 0; at < total && !seed.empty(); at += seed.size())
        std::memcpy(bitmap.data() + at, seed.data(), std::min(seed.size(), total - at));

    // Exactly the documented worst case: ASan reports any byte written beyond it.
    std::vector<uint8_t> packed(2 * total);
    int32_t length = -1;
    // A vector of size 0 may hand out a null pointer; give the encoder a real one.
    uint8_t empty_out = 0;
    const uint8_t empty_in = 0;
    const int result = packbits_compress(total ? bitmap.data() : &empty_in, width, rows,
                                        total ? packed.data() : &empty_out, &length);
    if (result != TARN_OK) fail("result is not TARN_OK", width, rows);
    if (length < 0 || size_t(length) > 2 * total) fail("length beyond 2 x rows x width", width, rows);
    packed.resize(size_t(length));

    std::vector<uint8_t> back;
    size_t at = 0;
    for (uint32_t r = 0; r < rows && width > 0; ++r)
        if (!decode_row(packed, &at, width, back)) fail("output does not decode row by row", width, rows);
    if (at != packed.size()) fail("bytes left over after the last row", width, rows);
    if (back != bitmap) fail("decoded rows differ from the input", width, rows);
    return 0;
}
