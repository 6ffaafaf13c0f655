// The printer's fonts, as the dots of each character: font A (12 x 24), font B (9 x 17)
// and the Kanji font (24 x 24), drawn at build time by tarn_gen_printer_fonts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn_tools {

namespace fonts {

// One font as the generator writes it: `count` characters in ascending order and their
// glyphs, each `height` rows of (width + 7) / 8 bytes, most significant bit leftmost;
// deflated (zlib) when `deflated_size` is not 0.
struct font_data {
    int width, height;
    size_t count;
    const char32_t *codes;
    const unsigned char *bits;
    size_t deflated_size;
};

extern const font_data font_a, font_b, kanji;

} // namespace fonts

enum class font_face { a, b, kanji };

struct glyph {
    const unsigned char *bits = nullptr; // height rows of row_bytes bytes
    int width = 0, height = 0, row_bytes = 0;
    bool dot(int x, int y) const { return bits[y * row_bytes + x / 8] & (0x80 >> (x % 8)); }
};

// The glyph of `c` in `face`: the box of a missing character when the font has none.
glyph find_glyph(font_face face, char32_t c);

} // namespace tarn_tools
