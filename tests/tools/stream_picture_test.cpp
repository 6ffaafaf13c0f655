// The picture of what the printer prints: text in the printer's fonts and its styles,
// codes that zbarimg reads back, images where they land, and a picture made row by row.
#include "printer_fonts.h"
#include "stream_decode.h"
#include "stream_render.h"

#include "capture.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarn_test::unhex;
using tarn_tools::black;

tarn_tools::picture draw(const std::string &stream, uint32_t paper = 576) {
    const auto d = tarn_tools::decode_stream(stream);
    EXPECT_TRUE(d.ok()) << tarn_tools::format_decoded(d);
    tarn_tools::picture p;
    std::string error;
    tarn_tools::picture_options options;
    options.paper_width = paper;
    EXPECT_TRUE(tarn_tools::render_stream(stream, d, p, error, tarn_tools::max_picture_pixels, options))
        << error;
    return p;
}

std::string times(const std::string &hex, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += hex + " ";
    return out;
}

// The smallest box around the black dots of the paper (in rows y0..y1 of it); empty when
// x0 > x1.
struct box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
box ink_box(const tarn_tools::picture &p, uint32_t from = 0, uint32_t to = UINT32_MAX) {
    box b;
    for (uint32_t y = from; y < p.height && y < to; ++y)
        for (uint32_t x = 0; x < p.paper_width; ++x)
            if (p.at(x, y) == black) {
                b.x0 = std::min(b.x0, int(x));
                b.x1 = std::max(b.x1, int(x));
                b.y0 = std::min(b.y0, int(y));
                b.y1 = std::max(b.y1, int(y));
            }
    return b;
}
size_t black_dots(const tarn_tools::picture &p) {
    return size_t(std::count(p.pixels.begin(), p.pixels.end(), uint8_t(black)));
}

// Where a glyph's dots lie and how many it has: text, its styles, its place on the line.
TEST(StreamPicture, TextInThePrintersFontsAndStyles) {
    const struct {
        const char *what;
        std::string stream;
        uint32_t height;           // of the picture
        int x0, y0, x1, y1;        // the box around the black dots must lie within these
        int min_width, min_height; // and be at least this large
    } cases[] = {
        {"font A, fed by the line spacing", "41 0A", 30, 0, 0, 11, 23, 8, 12},
        {"line spacing 0: a line is fed by its height", "1B 33 00 41 0A 42 0A", 48, 0, 0, 11, 47, 8, 36},
        {"font B", "1B 4D 01 41 0A", 30, 0, 0, 8, 16, 5, 10},
        {"ESC ! double width and height", "1B 21 30 41 0A", 48, 0, 0, 23, 47, 16, 28},
        {"GS ! eight times", "1D 21 77 41 0A", 192, 0, 0, 95, 191, 64, 112},
        {"centred", "1B 61 01 41 0A", 30, 282, 0, 293, 23, 8, 12},
        {"right", "1B 61 32 41 0A", 30, 564, 0, 575, 23, 8, 12},
        {"left margin", "1D 4C 40 00 41 0A", 30, 64, 0, 75, 23, 8, 12},
        {"print area and right alignment", "1D 57 64 00 1B 61 02 41 0A", 30, 88, 0, 99, 23, 8, 12},
        {"absolute position", "1B 24 64 00 41 0A", 30, 100, 0, 111, 23, 8, 12},
        {"right-side spacing", "1B 20 06 41 41 0A", 30, 0, 0, 29, 23, 26, 12},
        {"a tab: eight characters on", "09 41 0A", 30, 96, 0, 107, 23, 8, 12},
        {"90 degree rotation: the cell turned", "1B 56 01 41 0A", 30, 0, 0, 23, 11, 12, 8},
        {"Kanji 24 x 24", "1C 26 D6 D0 0A", 30, 0, 0, 23, 23, 18, 18},
        {"a full line goes on in the next", times("41", 49) + "0A", 60, 0, 0, 575, 53, 570, 36},
        {"underlined 2 dots: the cell's last two rows", "1B 2D 02 41 0A", 30, 0, 0, 11, 23, 12, 12},
        {"reverse: the cell black", "1D 42 01 41 0A", 30, 0, 0, 11, 23, 12, 24},
        {"an empty line is fed by the line spacing", "0A 1B 33 40 0A 41 1B 4A 05", 30 + 64 + 24, 0, 94, 11,
         117, 8, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = draw(unhex(c.stream));
        EXPECT_EQ(p.height, c.height);
        const box b = ink_box(p);
        EXPECT_GE(b.x0, c.x0);
        EXPECT_GE(b.y0, c.y0);
        EXPECT_LE(b.x1, c.x1);
        EXPECT_LE(b.y1, c.y1);
        EXPECT_GE(b.width(), c.min_width);
        EXPECT_GE(b.height(), c.min_height);
    }
}

// The glyphs are the fonts', for the character the code page gives; emphasis doubles each
// dot; upside down turns the line about the print area.
TEST(StreamPicture, GlyphsAndTheirTurns) {
    // П is 8F on PC866: the cell holds Terminus's П, not the box of a missing character.
    const auto p = draw(unhex("1B 74 11 8F 0A"));
    const tarn_tools::glyph g = tarn_tools::find_glyph(tarn_tools::font_face::a, U'П');
    const tarn_tools::glyph missing = tarn_tools::find_glyph(tarn_tools::font_face::a, 0x10FFFF);
    bool same = true, like_missing = true;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 12; ++x) {
            same &= (p.at(uint32_t(x), uint32_t(y)) == black) == g.dot(x, y);
            like_missing &= g.dot(x, y) == missing.dot(x, y);
        }
    EXPECT_TRUE(same);
    EXPECT_FALSE(like_missing);

    const auto plain = draw(unhex("52 0A")), bold = draw(unhex("1B 45 01 52 0A"));
    EXPECT_GT(black_dots(bold), black_dots(plain));
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            if (plain.at(x, y) == black) {
                EXPECT_EQ(bold.at(x, y), black) << x << " " << y;
            }

    const auto turned = draw(unhex("1B 7B 01 52 0A"));
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            EXPECT_EQ(turned.at(575 - x, 23 - y), plain.at(x, y)) << x << " " << y;
}

// zbarimg reads every code back from the picture, as zint drew it at the module width and
// height the commands set.
TEST(StreamPicture, CodesReadBack) {
    const struct {
        const char *what;
        std::string stream;
        const char *read; // as zbarimg gives it; "" when zbarimg reads no such symbol
    } cases[] = {
        {"CODE128 with its code set", "1D 6B 49 07 7B 42 48 65 6C 6C 6F", "CODE-128:Hello"},
        {"CODE128, code set C: pairs of digits as bytes", "1D 6B 49 04 7B 43 0C 22", "CODE-128:1234"},
        {"CODE39, function A", "1D 6B 04 54 41 52 4E 00", "CODE-39:TARN"},
        {"EAN-13, 12 digits", "1D 6B 43 0C 35 39 30 31 32 33 34 31 32 33 34 35", "EAN-13:5901234123457"},
        {"EAN-13 with a wrong check digit: the digit is worked out",
         "1D 6B 02 35 39 30 31 32 33 34 31 32 33 34 35 30 00", "EAN-13:5901234123457"},
        {"EAN-8", "1D 6B 44 07 39 36 33 38 35 30 37", "EAN-8:96385074"},
        {"UPC-A", "1D 6B 41 0B 30 33 36 30 30 30 32 39 31 34 35", "EAN-13:0036000291452"},
        {"UPC-E", "1D 6B 42 08 30 31 32 33 34 35 36 35", "EAN-13:0012345000065"},
        {"ITF", "1D 6B 46 08 31 32 33 34 35 36 37 30", "I2/5:12345670"},
        {"CODABAR", "1D 6B 47 07 41 34 30 31 35 36 42", "Codabar:A40156B"},
        {"CODE93", "1D 6B 48 06 43 4F 44 45 39 33", "CODE-93:CODE93"},
        {"GS1-128", "1D 6B 4A 12 28 30 31 29 30 39 35 30 31 31 30 31 35 33 30 30 30 33",
         "CODE-128:0109501101530003"},
        {"GS1 DataBar omnidirectional", "1D 6B 4B 0D 30 39 35 30 31 31 30 31 35 33 30 30 30",
         "DataBar:0109501101530003"},
        {"GS1 DataBar truncated", "1D 68 40 1D 6B 4C 0D 30 39 35 30 31 31 30 31 35 33 30 30 30",
         "DataBar:0109501101530003"},
        {"GS1 DataBar expanded", "1D 6B 4E 12 28 30 31 29 30 39 35 30 31 31 30 31 35 33 30 30 30 33",
         "DataBar-Exp:0109501101530003"},
        {"Code 128 with automatic code sets", "1D 6B 4F 07 41 55 54 4F 31 32 38", "CODE-128:AUTO128"},
        {"module width 2, height 40, centred, HRI below",
         "1D 77 02 1D 68 28 1D 48 02 1B 61 01 1D 6B 45 04 54 41 52 4E", "CODE-39:TARN"},
        {"QR, module 4, level H",
         "1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 33 1D 28 6B 08 00 31 50 30 54 41 52 4E 51 "
         "1D 28 6B 03 00 31 51 30",
         "QR-Code:TARNQ"},
        {"QR right after a bar code: its quiet zone keeps them apart",
         "1D 6B 04 41 42 43 00 1D 28 6B 07 00 31 50 30 41 42 43 44 1D 28 6B 03 00 31 51 30",
         "QR-Code:ABCD"},
    };
    tarn_test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = draw(unhex(c.stream));
        std::string error;
        ASSERT_TRUE(tarn_tools::write_png(p, dir.file("code.png"), error)) << error;
        const auto r = tarn_test::run_process({"/usr/bin/zbarimg", "-q", "--nodbus", dir.file("code.png")});
        EXPECT_NE(r.out.find(std::string(c.read) + "\n"), std::string::npos) << r.out << r.err;
    }
}

// A symbol as large as its commands say: PDF417 (which zbarimg does not read) its rows of
// row height x module width, a bar code its height and the text of GS H below it.
TEST(StreamPicture, SymbolSizes) {
    const std::string pdf417 = "1D 28 6B 03 00 30 43 02 1D 28 6B 03 00 30 44 04 1D 28 6B 03 00 30 42 06 "
                               "1D 28 6B 07 00 30 50 30 50 44 46 34 1D 28 6B 03 00 30 51 30";
    auto p = draw(unhex(pdf417));
    box b = ink_box(p);
    // 6 rows of 4 x 2 dots, inside the symbol's quiet zone of 2 modules (4 dots).
    EXPECT_EQ(b.height(), 6 * 4 * 2);
    EXPECT_EQ(b.y0, 4);
    EXPECT_EQ(p.height, 6 * 4 * 2 + 8u);
    // Truncated: fewer columns.
    const auto truncated = draw(unhex("1D 28 6B 03 00 30 46 01 " + pdf417));
    EXPECT_LT(ink_box(truncated).width(), b.width());

    p = draw(unhex("1D 68 50 1D 6B 45 04 54 41 52 4E"));
    EXPECT_EQ(ink_box(p).height(), 0x50);
    p = draw(unhex("1D 68 50 1D 48 02 1D 6B 45 04 54 41 52 4E"));
    b = ink_box(p);
    EXPECT_GT(b.height(), 0x50 + 16);
    EXPECT_LE(b.height(), 0x50 + 2 + 24);
    // HRI in font B is smaller.
    p = draw(unhex("1D 68 50 1D 48 02 1D 66 01 1D 6B 45 04 54 41 52 4E"));
    EXPECT_LE(ink_box(p).height(), 0x50 + 2 + 17);
}

// Data a symbology does not take prints nothing, as on the printer (and zint is not asked
// to draw it).
TEST(StreamPicture, BarCodeDataTheSymbologyDoesNotTake) {
    for (const char *stream : {
             "1D 6B 02 2B 30 00",                               // EAN-13 "+0"
             "1D 6B 43 0C 35 39 30 31 32 33 34 31 32 33 34 41", // EAN-13 with a letter
             "1D 6B 43 03 31 32 33",                            // EAN-13 of 3 digits
             "1D 6B 46 03 31 32 33",                            // ITF of an odd length
             "1D 6B 47 04 31 32 33 34",                         // Codabar without start and stop
             "1D 6B 4B 0C 30 39 35 30 31 31 30 31 35 33 30 30", // DataBar of 12 digits
             "1D 6B 4D 0D 32 39 35 30 31 31 30 31 35 33 30 30 30", // DataBar Limited from 2
             "1D 6B 04 61 62 00",                               // CODE39 in lower case
         }) {
        SCOPED_TRACE(stream);
        const auto p = draw(unhex(stream));
        EXPECT_EQ(black_dots(p), 0u);
    }
}

// zint, built with this build's sanitizers and our patches (cmake/zint/patches), draws
// within its bitmap: an EAN or UPC add-on at the picture's bar height of one module, which
// the check above keeps from zint, asked of the picture's helper directly (2.11.1 wrote
// past the bitmap, patch 0001); PDF417 of digits between bytes E9, which a stream hands to
// zint (2.11.1 read past its table of text characters, patch 0002).
TEST(StreamPicture, ZintDrawsWithinItsBitmap) {
    const std::pair<int, const char *> add_ons[] = {
        {BARCODE_EANX, "+0"},
        {BARCODE_EANX, "123456789012+12"},
        {BARCODE_UPCA, "12345678901+12345"},
        {BARCODE_UPCE, "1234567+12"},
    };
    for (const auto &[symbology, data] : add_ons) {
        SCOPED_TRACE(data);
        tarn_tools::symbol s;
        EXPECT_TRUE(tarn_tools::encode_symbol(symbology, DATA_MODE, 0, 0, 0, data, s));
    }
    const auto p = draw(unhex("1D 28 6B 12 00 30 50 30 E9 E9 E9 31 32 33 34 35 36 37 38 39 30 31 E9 "
                              "1D 28 6B 03 00 30 51 30"));
    EXPECT_GT(black_dots(p), 0u);
}

TEST(StreamPicture, ImagesWhereTheyLand) {
    const struct {
        const char *what;
        std::string stream;
        uint32_t height;
        int x0, y0, x1, y1; // the box around the black dots, exactly
    } cases[] = {
        {"GS v 0 centred", "1B 61 01 1D 76 30 00 01 00 02 00 FF FF", 2, 284, 0, 291, 1},
        {"GS v 0 right of a left margin, doubled", "1D 4C 10 00 1B 61 02 1D 76 30 03 01 00 01 00 81", 2,
         560, 0, 575, 1},
        // 8-dot single density: each dot 2 x 3; 24 rows in all, the line fed by its height.
        {"ESC * 8 dots", "1B 2A 00 02 00 80 01 0A", 30, 0, 0, 3, 23},
        {"ESC * bands at line spacing 0: their true height", "1B 33 00 1B 2A 21 01 00 80 00 00 0A "
                                                              "1B 2A 21 01 00 00 00 01 0A",
         48, 0, 0, 0, 47},
        {"ESC * centred", "1B 61 01 1B 2A 21 02 00 FF FF FF FF FF FF 0A", 30, 287, 0, 288, 23},
        {"GS ( L graphics stored, then printed, doubled, centred",
         "1B 61 01 1D 28 4C 0C 00 30 70 30 02 02 31 08 00 02 00 FF 81 1D 28 4C 02 00 30 32", 4, 280, 0,
         295, 3},
        {"GS 8 L", "1D 38 4C 0B 00 00 00 30 70 30 01 01 31 08 00 01 00 F0 1D 28 4C 02 00 30 32", 1, 0, 0,
         3, 0},
        {"column graphics", "1D 28 4C 0C 00 30 71 30 01 01 31 02 00 08 00 80 01 1D 28 4C 02 00 30 32", 8,
         0, 0, 1, 7},
        {"NV graphics defined, then printed",
         "1D 28 4C 0C 00 30 43 30 41 42 01 08 00 01 00 31 FF 1D 28 4C 06 00 30 45 41 42 01 01", 1, 0, 0, 7,
         0},
        {"downloaded graphics, doubled", "1D 28 4C 0C 00 30 53 30 41 42 01 08 00 01 00 31 80 "
                                         "1D 28 4C 06 00 30 55 41 42 02 02",
         2, 0, 0, 1, 1},
        {"NV bit image: 8 x 8, columns", "1C 71 01 01 00 01 00 80 00 00 00 00 00 00 01 1C 70 01 00", 8, 0, 0,
         7, 7},
        {"downloaded bit image, quadruple", "1D 2A 01 01 80 00 00 00 00 00 00 00 1D 2F 03", 16, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = draw(unhex(c.stream));
        EXPECT_EQ(p.height, c.height);
        const box b = ink_box(p);
        EXPECT_EQ(b.x0, c.x0);
        EXPECT_EQ(b.y0, c.y0);
        EXPECT_EQ(b.x1, c.x1);
        EXPECT_EQ(b.y1, c.y1);
    }
    // An image the stream prints from the printer's memory without defining it: a grey box.
    const auto p = draw(unhex("1D 28 4C 06 00 30 45 58 59 01 01"));
    EXPECT_EQ(p.height, 48u);
    EXPECT_EQ(p.at(10, 10), tarn_tools::box_fill);
}

// A picture is made row by row: the rows of an image go to the sink while it is read, and
// the rows held at any time are a few, whatever the picture's height.
TEST(StreamPicture, RowsGoOutAsTheyAreDrawn) {
    const uint32_t rows = 3000;
    std::string stream = unhex("1D 76 30 00 02 00") + char(rows & 0xFF) + char(rows >> 8);
    for (uint32_t i = 0; i < rows; ++i) stream += std::string(1, char(i)) + char(0xFF);
    stream += unhex(times("41 0A", 100));

    tarn_tools::picture_layout layout;
    std::string error;
    {
        tarn_tools::picture_maker sizing;
        tarn_tools::decode_stream(stream, [&](const tarn_tools::record &r, size_t i) { sizing.record(r, i); });
        ASSERT_TRUE(sizing.finish(layout, error)) << error;
    }
    EXPECT_EQ(layout.options.paper_width, 576u);
    EXPECT_EQ(layout.height, rows + 100 * 30);

    uint64_t emitted = 0;
    std::vector<uint64_t> after_each;
    tarn_tools::picture_maker drawing(layout.options, [&](const uint8_t *row, uint32_t width) {
        EXPECT_EQ(width, layout.width);
        if (emitted < rows) {
            EXPECT_EQ(row[15], black) << emitted; // every image row ends in FF
        }
        ++emitted;
    });
    tarn_tools::decode_stream(stream, [&](const tarn_tools::record &r, size_t i) {
        drawing.record(r, i);
        after_each.push_back(emitted);
    });
    // The image's rows are out once its record is; each line once it is fed.
    EXPECT_EQ(after_each.front(), rows);
    EXPECT_EQ(after_each.back(), layout.height);
    tarn_tools::picture_layout drawn;
    ASSERT_TRUE(drawing.finish(drawn, error)) << error;
    EXPECT_EQ(emitted, layout.height);
    EXPECT_EQ(drawn.height, layout.height);
}

} // namespace
