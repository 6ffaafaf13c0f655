/*
 * Chooses how grey becomes black and white for a job, and converts it row by row, carrying the
 * diffusion error from each row to the next.
 */
#include "app/tone.h"

#include <algorithm>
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

void tone_rows::convert(const uint8_t *grey, uint8_t *bits) {
    std::fill(bits, bits + (width_ + 7) / 8, 0);
    if (method_ == tone_method::threshold) {
        for (unsigned x = 0; x < width_; ++x)
            if (grey[x] < 128) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
        return;
    }
    // Floyd and Steinberg: 7/16 of a pixel's error to the right, 3/16, 5/16 and 1/16 to
    // the row below (left, under, right). Darkness 255 is black; error_[x + 1] is pixel x.
    std::fill(next_.begin(), next_.end(), 0);
    for (unsigned x = 0; x < width_; ++x) {
        // Errors are stored in sixteenths. Grey 200 wants 55 and prints white, so its right
        // neighbour gets 55 * 7 / 16 = 24.
        const int want = (255 - grey[x]) + error_[x + 1] / 16;
        const int got = want >= 128 ? 255 : 0;
        if (got) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
        const int error = want - got;
        // Reaches index width_ + 1, so both error rows need width_ + 2 entries.
        error_[x + 2] += error * 7;
        next_[x] += error * 3;
        next_[x + 1] += error * 5;
        next_[x + 2] += error;
    }
    error_.swap(next_);
}
