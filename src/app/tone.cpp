#include "app/tone.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Earlier tests win: bi-level colour overrides photo content, and format and quality count only
// when the content says nothing.
tone_method tone_for(pappl_content_t content, ipp_quality_t quality, pappl_color_mode_t color, const char *format) {
    if (color == PAPPL_COLOR_MODE_BI_LEVEL) return tone_method::threshold;
    if (content & PAPPL_CONTENT_PHOTO) return tone_method::diffusion;
    if (content & (PAPPL_CONTENT_TEXT | PAPPL_CONTENT_GRAPHIC | PAPPL_CONTENT_TEXT_AND_GRAPHIC)) return tone_method::threshold;
    const bool photograph = format && std::strcmp(format, "image/jpeg") == 0;
    return photograph || quality == IPP_QUALITY_HIGH ? tone_method::diffusion : tone_method::threshold;
}

namespace {

// True when all `count` pixels are white (255), eight at a time.
bool all_white(const uint8_t *grey, unsigned count) {
    unsigned x = 0;
    for (; x + 8 <= count; x += 8) {
        uint64_t word;
        std::memcpy(&word, grey + x, sizeof word);
        if (word != ~uint64_t(0)) return false;
    }
    for (; x < count; ++x)
        if (grey[x] != 255) return false;
    return true;
}

} // namespace

void tone_rows::convert(const uint8_t *grey, uint8_t *bits) {
    if (method_ == tone_method::diffusion) return diffuse(grey, bits);
    // White paper, as most of a receipt's page is (and all of it below a picture that
    // ends before the page does), is only looked at.
    if (all_white(grey, width_)) {
        std::memset(bits, 0, (width_ + 7) / 8);
        return;
    }
    // Eight pixels to a byte, the first in its top bit. A pixel below 128 has its top bit
    // clear: read as one little-endian word, those bits, moved to the bottom of each
    // byte, are gathered into the top byte by one multiplication (pixel i's bit lands on
    // bit 63 - i, and no two products meet or carry there).
    const unsigned width = width_; // not read again after each byte written
    unsigned x = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; x + 8 <= width; x += 8) {
            uint64_t word;
            std::memcpy(&word, grey + x, sizeof word);
            const uint64_t dark = (~word >> 7) & 0x0101010101010101u;
            bits[x / 8] = uint8_t((dark * 0x8040201008040201u) >> 56);
        }
    for (; x + 8 <= width; x += 8) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) byte = (byte << 1) | unsigned(grey[x + i] < 128);
        bits[x / 8] = uint8_t(byte);
    }
    if (x < width) {
        unsigned byte = 0;
        for (unsigned i = x; i < width; ++i) byte |= unsigned(grey[i] < 128) << (7 - (i - x));
        bits[x / 8] = uint8_t(byte);
    }
}

// Floyd and Steinberg: 7/16 of a pixel's error to the right, 3/16, 5/16 and 1/16 to the
// row below (left, under, right). Darkness 255 is black; error_[x + 1] is what the row
// above left for pixel x, and the error of the pixel to the left is carried along in
// registers; each entry of next_ is written once, when its last share is known.
void tone_rows::diffuse(const uint8_t *grey, uint8_t *bits) {
    const unsigned bytes = (width_ + 7) / 8;
    // A white row that nothing was carried into stays white and carries nothing on:
    // the paper around a picture costs no more than a look at it.
    if (no_error_ && all_white(grey, width_)) {
        std::memset(bits, 0, bytes);
        return;
    }
    int *next = next_.data();
    const int *above = error_.data();
    int left = 0, left2 = 0; // the errors of the pixels one and two to the left
    int any = 0;             // an error was left for the next row
    // One pixel: its dot into `byte`; then pixel x - 1 of the next row gets its share from
    // above-left (this pixel), from above (the one to the left) and from above-right (two
    // to the left).
    const auto pixel = [&](unsigned x, unsigned &byte) {
        const int dark = 255 - grey[x];
        // What the pixel wants is its darkness and t / 16 of what is carried into it
        // (rounded toward zero), black from 128 on. t alone tells whether it gets there,
        // and each pixel's bound is known before the one to its left is done: with
        // k = 128 - dark, t / 16 >= k where t >= 16k for k > 0, t > 16(k - 1) otherwise.
        // So the wait for the left neighbour is only t, its sixteenth and one sum.
        const int k = 128 - dark;
        const int from = k > 0 ? 16 * k : 16 * k - 15;
        const int t = above[x + 1] + left * 7;
        const int black = t >= from;
        byte = (byte << 1) | unsigned(black);
        const int error = (black ? dark - 255 : dark) + t / 16;
        next[x] = error * 3 + left * 5 + left2;
        any |= next[x];
        left2 = left;
        left = error;
    };
    unsigned x = 0;
    for (; x + 8 <= width_; x += 8) {
        // Eight white pixels that nothing is carried into, from above or from the left,
        // stay white and carry nothing on.
        if ((left | left2) == 0) {
            uint64_t word;
            std::memcpy(&word, grey + x, sizeof word);
            int carried = 0;
            for (unsigned i = 1; i <= 8; ++i) carried |= above[x + i];
            if (word == ~uint64_t(0) && carried == 0) {
                bits[x / 8] = 0;
                for (unsigned i = 0; i < 8; ++i) next[x + i] = 0;
                continue;
            }
        }
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) pixel(x + i, byte);
        bits[x / 8] = uint8_t(byte);
    }
    if (x < width_) {
        unsigned byte = 0;
        for (unsigned i = x; i < width_; ++i) pixel(i, byte);
        bits[x / 8] = uint8_t(byte << (8 - (width_ - x)));
    }
    next[width_] = left * 5 + left2;
    next[width_ + 1] = left;
    any |= next[width_];
    error_.swap(next_);
    no_error_ = any == 0;
}
