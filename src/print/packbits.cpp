// PackBits, the run-length compression of TIFF (compression 32773), row by row: what
// print_dotline sends of a band when BitmapCompression is on.

#include <cstring>

#include <tarn/tarn_error.h>

#include "print/print.h"

namespace {

// PackBits (TIFF compression 32773). A packet header n, read as a signed byte, is
// followed by n + 1 literal bytes (0..127) or by one byte repeated 1 - n times
// (-1..-127). -128 is never written.
uint8_t *put_literal(uint8_t *out, const uint8_t *bytes, uint32_t count) {
    while (count > 0) {
        const uint32_t n = count < 128 ? count : 128;
        *out++ = uint8_t(n - 1);
        std::memcpy(out, bytes, n);
        out += n;
        bytes += n;
        count -= n;
    }
    return out;
}

uint8_t *put_run(uint8_t *out, uint8_t value, uint32_t count) {
    while (count > 0) {
        const uint32_t n = count < 128 ? count : 128;
        *out++ = uint8_t(1u - n); // 1 - n as a signed byte; 00 (a literal of one) for n = 1
        *out++ = value;
        count -= n;
    }
    return out;
}

// One row: runs are the longest stretches of two or more equal bytes, literals what lies
// between them. A run of exactly two that ends the row right after a literal joins that
// literal (one packet instead of two, same length).
uint8_t *encode_row(uint8_t *out, const uint8_t *row, uint32_t width) {
    uint32_t i = 0;
    while (i < width) {
        uint32_t j = i + 1;
        while (j < width && row[j] == row[i]) ++j;
        if (j - i >= 2) {
            out = put_run(out, row[i], j - i);
            i = j;
            continue;
        }
        uint32_t end = i; // the literal is row[i, end)
        while (end < width && !(end + 1 < width && row[end] == row[end + 1])) ++end;
        if (end + 2 == width) end = width;
        out = put_literal(out, row + i, end - i);
        i = end;
    }
    return out;
}

} // namespace

int packbits_compress(const uint8_t *src, uint32_t width, uint32_t rows, uint8_t *dst, int32_t *dst_len) {
    if (!dst_len) return TARN_ERR_PARAM;
    *dst_len = 0;
    if (width == 0 || rows == 0) return TARN_OK;
    if (!src || !dst) return TARN_ERR_PARAM;
    uint8_t *out = dst;
    for (uint32_t r = 0; r < rows; ++r) out = encode_row(out, src + size_t(r) * width, width);
    *dst_len = int32_t(out - dst);
    return TARN_OK;
}
