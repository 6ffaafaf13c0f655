// Draws the printer's fonts at build time, as the dots of each character, from free fonts
// that Debian packages:
//   font A  12 x 24  Terminus Bold 12x24 (fonts-terminus-otb): a thermal head prints
//                    strokes two dots wide
//   font B   9 x 17  Terminus Bold 8x16, in the top left of its cell
//   Kanji   24 x 24  WenQuanYi Zen Hei at 24 pixels (fonts-wqy-zenhei)
// A character a font has not comes from GNU Unifont (xfonts-unifont, 8x16 and 16x16),
// scaled by 1.5 for font A and Kanji; one Unifont has not either is the box of a missing
// character. Fonts A and B hold every character the code pages of code_pages.h give, the
// Kanji font every two-byte character of GBK.
//
//   tarn_gen_printer_fonts TERMINUS.otb UNIFONT.pcf.gz ZENHEI.ttc OUTPUT.cpp
//
// The Kanji glyphs are written deflated (zlib), the others as they are.
#include "code_pages.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using tarn_tools::code_page_table;

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "tarn_gen_printer_fonts: %s\n", what.c_str());
    std::exit(1);
}

// One glyph: w x h dots, row by row.
struct bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> dots; // 0 or 1
    bitmap(int width, int height) : w(width), h(height), dots(size_t(width) * height) {}
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) dots[size_t(y) * w + x] = 1;
    }
    bool at(int x, int y) const { return dots[size_t(y) * w + x] != 0; }
};

class face {
public:
    face(FT_Library library, const char *path, int index = 0) {
        if (FT_New_Face(library, path, index, &face_)) die(std::string("cannot open ") + path);
    }
    ~face() { FT_Done_Face(face_); }
    face(const face &) = delete;
    face &operator=(const face &) = delete;

    // A fixed size of the font, by its cell; false when it has none of that size.
    bool select_strike(int width, int height) {
        for (int i = 0; i < face_->num_fixed_sizes; ++i)
            if (face_->available_sizes[i].width == width && face_->available_sizes[i].height == height)
                return FT_Select_Size(face_, i) == 0;
        return false;
    }
    void pixel_size(int pixels) {
        if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels))) die("cannot size the outline font");
    }
    int ascender() const { return int(face_->size->metrics.ascender >> 6); }

    // The dots of `c`, its baseline at row `baseline` of a w x h cell and its origin at
    // column `left`; false when the font has no such character.
    bool draw(char32_t c, int w, int h, int baseline, int left, bitmap &out) {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (index == 0) return false;
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return false;
        const FT_GlyphSlot g = face_->glyph;
        if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
        out = bitmap(w, h);
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const unsigned char *line = g->bitmap.buffer + int(row) * g->bitmap.pitch;
                if (line[col >> 3] & (0x80 >> (col & 7)))
                    out.set(left + g->bitmap_left + int(col), baseline - g->bitmap_top + int(row));
            }
        return true;
    }
    // Glyph width in the fixed size selected, in dots.
    int advance(char32_t c) {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT)) return 0;
        return int(face_->glyph->advance.x >> 6);
    }

private:
    FT_Face face_ = nullptr;
};

// The box drawn for a character no font has: its cell's frame, a dot in from the edges.
bitmap missing_box(int w, int h) {
    bitmap b(w, h);
    for (int x = 1; x < w - 1; ++x) b.set(x, 2), b.set(x, h - 3);
    for (int y = 2; y < h - 2; ++y) b.set(1, y), b.set(w - 2, y);
    return b;
}

// `in` scaled by 3/2 (nearest dot) into a w x h cell.
bitmap scaled(const bitmap &in, int w, int h) {
    bitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x * 2 / 3, sy = y * 2 / 3;
            if (sx < in.w && sy < in.h && in.at(sx, sy)) out.set(x, y);
        }
    return out;
}

struct font_out {
    std::string name;
    int w, h;
    std::vector<char32_t> codes;
    std::vector<uint8_t> bits; // glyphs one after another, rows of ceil(w / 8) bytes
    size_t fallbacks = 0, missing = 0;

    void add(char32_t c, const bitmap &b) {
        codes.push_back(c);
        const int row_bytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y)
            for (int byte = 0; byte < row_bytes; ++byte) {
                uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    if (x < w && b.at(x, y)) v |= uint8_t(0x80 >> bit);
                }
                bits.push_back(v);
            }
    }
};

void write_array(FILE *out, const char *type, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::fprintf(out, "const %s %s[] = {", type, name.c_str());
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u", i == 0 ? "\n" : i % 24 ? "," : ",\n", bytes[i]);
    std::fprintf(out, "};\n");
}

void write_font(FILE *out, const font_out &f, bool deflated) {
    std::fprintf(out, "const char32_t %s_codes[] = {", f.name.c_str());
    for (size_t i = 0; i < f.codes.size(); ++i)
        std::fprintf(out, "%s%u", i == 0 ? "\n" : i % 12 ? "," : ",\n", unsigned(f.codes[i]));
    std::fprintf(out, "};\n");
    if (!deflated) {
        write_array(out, "unsigned char", f.name + "_bits", f.bits);
        std::fprintf(out, "const font_data %s{%d, %d, %zu, %s_codes, %s_bits, 0};\n", f.name.c_str(), f.w,
                     f.h, f.codes.size(), f.name.c_str(), f.name.c_str());
        return;
    }
    uLongf size = compressBound(uLong(f.bits.size()));
    std::vector<uint8_t> z(size);
    if (compress2(z.data(), &size, f.bits.data(), uLong(f.bits.size()), 9) != Z_OK) die("deflate failed");
    z.resize(size);
    write_array(out, "unsigned char", f.name + "_deflated", z);
    std::fprintf(out, "const font_data %s{%d, %d, %zu, %s_codes, %s_deflated, %zu};\n", f.name.c_str(), f.w,
                 f.h, f.codes.size(), f.name.c_str(), f.name.c_str(), z.size());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) die("usage: tarn_gen_printer_fonts TERMINUS.otb UNIFONT.pcf.gz ZENHEI.ttc OUTPUT.cpp");
    FT_Library library;
    if (FT_Init_FreeType(&library)) die("cannot start FreeType");
    {
        face terminus_a(library, argv[1]), terminus_b(library, argv[1]), unifont(library, argv[2]),
            zenhei(library, argv[3]);
        if (!terminus_a.select_strike(12, 24) || !terminus_b.select_strike(8, 16))
            die(std::string(argv[1]) + " has no 12x24 or 8x16 size");
        if (!unifont.select_strike(8, 16)) die(std::string(argv[2]) + " has no 8x16 size");
        zenhei.pixel_size(24);

        // Every character a single byte can give: ASCII, the code pages, the international sets.
        std::set<char32_t> single;
        for (char32_t c = 0x20; c < 0x7F; ++c) single.insert(c);
        for (const auto &page : tarn_tools::code_pages) {
            const code_page_table &t = code_page_table::of(page.number);
            for (unsigned b = 0x20; b < 0x100; ++b) single.insert(t[uint8_t(b)]);
        }
        for (const auto &set : tarn_tools::international_sets)
            for (char32_t c : set.at) single.insert(c);
        single.insert(0xFFFD);
        // Every two-byte character of GBK.
        std::set<char32_t> wide;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const unsigned char bytes[2] = {uint8_t(lead), uint8_t(trail)};
                char32_t c;
                // (GBK's user-defined areas map to the private use area: no glyph.)
                if (tarn_tools::decode_kanji(bytes, 2, c) == 2 && c != 0xFFFD &&
                    (c < 0xE000 || c > 0xF8FF))
                    wide.insert(c);
            }
        wide.insert(0xFFFD);

        const int unifont_ascent = unifont.ascender();
        font_out a{"font_a", 12, 24, {}, {}}, b{"font_b", 9, 17, {}, {}}, k{"kanji", 24, 24, {}, {}};
        for (char32_t c : single) {
            bitmap g(12, 24), u(8, 16);
            const bool from_unifont = unifont.draw(c, 8, 16, unifont_ascent, 0, u) &&
                                      unifont.advance(c) <= 8;
            if (c != 0xFFFD && terminus_a.draw(c, 12, 24, terminus_a.ascender(), 0, g)) {
                a.add(c, g);
            } else if (c != 0xFFFD && from_unifont) {
                a.add(c, scaled(u, 12, 24));
                ++a.fallbacks;
            } else {
                a.add(c, missing_box(12, 24));
                ++a.missing;
            }
            bitmap gb(9, 17);
            if (c != 0xFFFD && terminus_b.draw(c, 9, 17, terminus_b.ascender(), 0, gb)) {
                b.add(c, gb);
            } else if (c != 0xFFFD && from_unifont) {
                bitmap in_cell(9, 17);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 8; ++x)
                        if (u.at(x, y)) in_cell.set(x, y);
                b.add(c, in_cell);
                ++b.fallbacks;
            } else {
                b.add(c, missing_box(9, 17));
                ++b.missing;
            }
        }
        // Zen Hei's ideographs fill the 24-dot square; its baseline leaves room below.
        const int kanji_baseline = 21;
        for (char32_t c : wide) {
            bitmap g(24, 24), u(16, 16);
            if (c != 0xFFFD && zenhei.draw(c, 24, 24, kanji_baseline, 0, g)) {
                k.add(c, g);
            } else if (c != 0xFFFD && unifont.draw(c, 16, 16, unifont_ascent, 0, u)) {
                k.add(c, scaled(u, 24, 24));
                ++k.fallbacks;
            } else {
                k.add(c, missing_box(24, 24));
                ++k.missing;
            }
        }

        FILE *out = std::fopen(argv[4], "w");
        if (out == nullptr) die(std::string("cannot write ") + argv[4]);
        std::fprintf(out, "// Generated by tarn_gen_printer_fonts from %s, %s and %s.\n"
                          "#include \"printer_fonts.h\"\n\nnamespace tarn_tools::fonts {\n",
                     argv[1], argv[2], argv[3]);
        write_font(out, a, false);
        write_font(out, b, false);
        write_font(out, k, true);
        std::fprintf(out, "} // namespace tarn_tools::fonts\n");
        if (std::fclose(out) != 0) die(std::string("cannot write ") + argv[4]);
        for (const font_out *f : {&a, &b, &k})
            std::printf("%s: %zu characters, %zu from Unifont, %zu missing\n", f->name.c_str(),
                        f->codes.size(), f->fallbacks, f->missing);
    }
    FT_Done_FreeType(library);
    return 0;
}
