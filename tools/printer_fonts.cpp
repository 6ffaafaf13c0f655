/*
 * Finds a character's dots by binary search in a font's ascending code list, falling back to the
 * entry for U+FFFD, and inflates a deflated font on first use, keeping the result for the life of
 * the program.
 */
#include "printer_fonts.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tarn_tools {
namespace {

// The glyphs of a font, inflated on first use when they were written deflated.
const unsigned char *glyphs_of(const fonts::font_data &f) {
    if (f.deflated_size == 0) return f.bits;
    // One buffer serves every call, so at most one font may be deflated; the generator deflates
    // the Kanji font alone.
    static std::once_flag once;
    static std::unique_ptr<unsigned char[]> inflated;
    std::call_once(once, [&] {
        const size_t size = f.count * size_t(f.height) * size_t((f.width + 7) / 8);
        auto out = std::make_unique<unsigned char[]>(size);
        uLongf length = uLongf(size);
        if (uncompress(out.get(), &length, f.bits, uLong(f.deflated_size)) == Z_OK && length == size)
            inflated = std::move(out);
    });
    return inflated.get();
}

} // namespace

glyph find_glyph(font_face face, char32_t c) {
    const fonts::font_data &f = face == font_face::a   ? fonts::font_a
                                : face == font_face::b ? fonts::font_b
                                                       : fonts::kanji;
    const unsigned char *bits = glyphs_of(f);
    const char32_t *end = f.codes + f.count;
    const char32_t *at = std::lower_bound(f.codes, end, c);
    if (bits == nullptr || at == end || *at != c) at = std::lower_bound(f.codes, end, char32_t(0xFFFD));
    glyph g;
    g.width = f.width;
    g.height = f.height;
    g.row_bytes = (f.width + 7) / 8;
    if (bits == nullptr || at == end) return g; // no glyphs at all: nothing is drawn
    // A character's index in codes is also its glyph's index: a 24 x 24 glyph takes 24 * 3 = 72
    // bytes, so the third one starts at byte 144.
    g.bits = bits + size_t(at - f.codes) * size_t(g.height) * size_t(g.row_bytes);
    return g;
}

} // namespace tarn_tools
