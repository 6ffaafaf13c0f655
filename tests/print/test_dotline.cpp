// Dot-line raster printing: banding, trimming, shifted lines, feed models, compression.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>

#include "capture.h"
#include "print/print.h"
#include "print_fixture.h"

namespace {

using print_test::device;
using print_test::run;
using tarn_test::hex;
using tarn_test::unhex;

struct bitmap {
    int width, height;
    std::vector<uint8_t> bytes;
    bitmap(int w, int h) : width(w), height(h), bytes(size_t(w) * size_t(h), 0) {}
    // Marks bytes [from, to) of row r with a pattern that differs per row and column.
    void ink(int r, int from, int to) {
        for (int x = from; x < to; ++x) bytes[size_t(r) * width + x] = uint8_t(0x80 | (r + x));
    }
    void ink_all(int from, int to) {
        for (int r = 0; r < height; ++r) ink(r, from, to);
    }
    // Bytes [from, from + n) of rows [r0, r0 + count), packed.
    std::string cut(int r0, int count, int from, int n) const {
        std::string s;
        for (int r = r0; r < r0 + count; ++r)
            s.append(reinterpret_cast<const char *>(bytes.data()) + size_t(r) * width + from, size_t(n));
        return s;
    }
};

std::string u16(int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// GS v 0 header with mode 00 or 20.
std::string header(int mode, int width, int rows) {
    return unhex("1D7630") + std::string(1, char(mode)) + u16(width) + u16(rows);
}


print_test::sent print(device &d, const bitmap &b) {
    return run(d, [&] { return print_dotline(&d.dev, b.bytes.data(), b.width, b.height); });
}

// Finds `parts` in `text` one after the other.
void expect_in_order(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const auto &p : parts) {
        const size_t found = text.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << p;
        at = found + p.size();
    }
}

TEST(Dotline, NoRowsSendNothing) {
    device d;
    bitmap b(72, 1);
    const auto s = run(d, [&] { return print_dotline(&d.dev, b.bytes.data(), 72, 0); });
    EXPECT_EQ(s.result, TARN_OK);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.trace, "");
}

TEST(Dotline, WholeRowsInBands) {
    device d; // 72 bytes per line, strips of 24, data buffer 72 * 24 + 20
    d.render.lastStripBlanksHeight = 7;
    bitmap b(72, 100);
    b.ink_all(0, 72);
    const auto s = print(d, b);
    EXPECT_EQ(s.result, TARN_OK);
    std::string expected;
    for (int r0 = 0; r0 < 100; r0 += 24) {
        const int n = r0 + 24 <= 100 ? 24 : 4;
        expected += header(0, 72, n) + b.cut(r0, n, 0, 72);
    }
    EXPECT_EQ(hex(s.out), hex(expected));
    EXPECT_EQ(d.render.lastStripBlanksHeight, 0);
    expect_in_order(s.trace, {"+print_dotline(pData:", ",dwWidthBytes:72,dwHeight:100) start.\n",
                              "-print_dotline finished(0) success.\n"});
    EXPECT_EQ(s.trace.find("one section complete"), std::string::npos);
}

// A small data buffer makes the bands smaller than the strip height.
TEST(Dotline, BandFollowsDataBuffer) {
    device d;
    d.resize_data(72 * 10 + 5);
    bitmap b(72, 25);
    b.ink_all(0, 72);
    const auto s = print(d, b);
    EXPECT_EQ(hex(s.out), hex(header(0, 72, 10) + b.cut(0, 10, 0, 72) + header(0, 72, 10) +
                              b.cut(10, 10, 0, 72) + header(0, 72, 5) + b.cut(20, 5, 0, 72)));
}

TEST(Dotline, RightEdgeTrimmed) {
    device d;
    bitmap b(60, 30);
    b.ink(3, 0, 40); // the rightmost ink of the bitmap: byte 40
    b.ink(10, 5, 12);
    b.ink(29, 39, 40);
    const auto s = print(d, b);
    EXPECT_EQ(hex(s.out), hex(header(0, 40, 24) + b.cut(0, 24, 0, 40) +
                              header(0, 40, 6) + b.cut(24, 6, 0, 40)));
    expect_in_order(s.trace, {"\tone section complete.\n", "\tone section complete.\n",
                              "-print_dotline finished(0) success.\n"});
    EXPECT_EQ(s.trace.find("isSupportShiftLine"), std::string::npos);
}

// Without shift-line support a blank band is a raster header of width 0 and no data.
TEST(Dotline, BlankBandWithoutShiftLine) {
    device d;
    bitmap b(72, 3);
    const auto s = print(d, b);
    EXPECT_EQ(hex(s.out), hex(header(0, 0, 3)));
}

// A bitmap wider than the printer is cut at the printer's width.
TEST(Dotline, WiderThanPrinter) {
    device d(48);
    bitmap b(72, 2);
    b.ink(0, 0, 10);
    b.ink(1, 60, 72);
    const auto s = print(d, b);
    EXPECT_EQ(hex(s.out), hex(header(0, 48, 2) + b.cut(0, 2, 0, 48)));
}

TEST(Dotline, ShiftedLines) {
    device d;
    d.options.issupportshiftline = true;
    bitmap b(60, 30);
    // Band 1 (rows 0..23): ink from byte 5 at the least, to byte 50 at the most.
    b.ink(0, 7, 20);
    b.ink(4, 5, 9);
    b.ink(20, 30, 50);
    // Band 2 (rows 24..29): one row from edge to edge; nothing can be trimmed.
    b.ink(25, 0, 60);
    const auto s = print(d, b);
    EXPECT_EQ(hex(s.out), hex(unhex("1D4C 0500") + header(0, 45, 24) + b.cut(0, 24, 5, 45) +
                              header(0, 60, 6) + b.cut(24, 6, 0, 60)));
    expect_in_order(s.trace, {"\tisSupportShiftLine:TRUE", "\tcmd_shift_dotline",
                              "\tone section complete.\n", "\tisSupportShiftLine:TRUE",
                              "-print_dotline finished(0) success.\n"});
    EXPECT_EQ(s.trace.find("cmd_shift_dotline", s.trace.find("one section")), std::string::npos);
}

// Bands with nothing to print on a shift-line printer: all blank, or ink only beyond the
// printer's width. Each goes out as a raster header of width 0 without data.
TEST(Dotline, ShiftedLinesWithNothingPrintable) {
    {
        device d;
        d.options.issupportshiftline = true;
        bitmap b(60, 2);
        const auto s = print(d, b);
        EXPECT_EQ(s.result, TARN_OK);
        EXPECT_EQ(hex(s.out), hex(unhex("1D4C 3C00") + header(0, 0, 2)));
    }
    {
        device d(72);
        d.options.issupportshiftline = true;
        bitmap b(80, 2);
        b.ink_all(75, 80);
        const auto s = print(d, b);
        EXPECT_EQ(hex(s.out), hex(unhex("1D4C 4B00") + header(0, 0, 2)));
    }
}

TEST(Dotline, FeedModels) {
    {   // narrower printer: rows cut at its width, a zero feed after every band
        device d(48);
        d.resize_data(72 * 24);
        d.use_model(0x1955);
        bitmap b(72, 30);
        b.ink(0, 0, 2);
        b.ink(29, 70, 72);
        const auto s = print(d, b);
        EXPECT_EQ(hex(s.out), hex(header(0, 48, 24) + b.cut(0, 24, 0, 48) + unhex("1B4A00") +
                                  header(0, 48, 6) + b.cut(24, 6, 0, 48) + unhex("1B4A00")));
    }
    {   // rows no wider than the printer go out whole, even when blank
        device d(72);
        d.use_model(0x1956);
        bitmap b(40, 3);
        const auto s = print(d, b);
        EXPECT_EQ(hex(s.out), hex(header(0, 40, 3) + b.cut(0, 3, 0, 40) + unhex("1B4A00")));
    }
    {   // rows no wider than the printer go out whole on a shift-line printer too: no
        // left margin, however much could be skipped
        device d(72);
        d.use_model(0x1955);
        d.options.issupportshiftline = true;
        bitmap b(40, 2);
        b.ink_all(5, 30);
        const auto s = print(d, b);
        EXPECT_EQ(hex(s.out), hex(header(0, 40, 2) + b.cut(0, 2, 0, 40) + unhex("1B4A00")));
        EXPECT_EQ(s.trace.find("cmd_shift_dotline"), std::string::npos);
    }
    {   // shifted line on a raster wider than the printer: the copy ends at the row's end
        device d(48);
        d.use_model(0x1955);
        d.options.issupportshiftline = true;
        bitmap b(72, 2);
        b.ink_all(40, 72);
        const auto s = print(d, b);
        EXPECT_EQ(hex(s.out), hex(unhex("1D4C 2800") + header(0, 32, 2) + b.cut(0, 2, 40, 32) +
                                  unhex("1B4A00")));
    }
}

std::string unpack_or_fail(const std::string &packed) {
    std::string out;
    EXPECT_TRUE(print_test::unpack(packed, out));
    return out;
}

TEST(Dotline, Compressed) {
    device d;
    d.options.compression = 1;
    bitmap b(72, 30);
    b.ink_all(0, 72);              // band 1: whole rows
    for (int r = 24; r < 30; ++r)  // band 2: trimmed to 20 bytes
        for (int x = 0; x < 72; ++x) b.bytes[size_t(r) * 72 + x] = x < 10 ? 0xFF : x < 20 ? 0x11 : 0;
    const auto s = print(d, b);
    ASSERT_EQ(s.result, TARN_OK);
    // Header, packed band, header, packed band.
    ASSERT_EQ(s.out.substr(0, 8), header(0x20, 72, 24));
    const size_t second = s.out.find(header(0x20, 20, 6));
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(unpack_or_fail(s.out.substr(8, second - 8)), b.cut(0, 24, 0, 72));
    // Each trimmed row: 10 bytes FF, 10 bytes 11.
    EXPECT_EQ(hex(s.out.substr(second + 8)), hex(unhex("F7FF F711 F7FF F711 F7FF F711 F7FF F711 F7FF F711 F7FF F711")));
}

TEST(Dotline, BadBitmapIsRefused) {
    device d;
    bitmap b(72, 2);
    for (int width : {0, -72}) {
        const auto s = run(d, [&] { return print_dotline(&d.dev, b.bytes.data(), width, 2); });
        EXPECT_EQ(s.result, TARN_ERR_PARAM);
        EXPECT_EQ(s.out, "");
        expect_in_order(s.trace, {"start.\n", "-print_dotline finished(-1) fail!\n"});
    }
    const auto s = run(d, [&] { return print_dotline(&d.dev, nullptr, 72, 2); });
    EXPECT_EQ(s.result, TARN_ERR_PARAM);
    EXPECT_EQ(s.out, "");
}

TEST(DotlineDeathTest, FatalFailures) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bitmap b(72, 4);
    {
        device d;
        d.resize_data(71);
        EXPECT_EXIT(print_dotline(&d.dev, b.bytes.data(), 72, 4), testing::ExitedWithCode(1),
                    "ERROR:Raster\\(prt databufsize is too small!/n,");
        d.resize_data(100);
        d.options.max_render_height = 0;
        EXPECT_EXIT(print_dotline(&d.dev, b.bytes.data(), 72, 4), testing::ExitedWithCode(1),
                    "prt databufsize is too small!/n");
    }
    {
        device d;
        d.options.type = 0x00010000;
        bitmap whole(72, 4);
        whole.ink_all(0, 72);
        EXPECT_EXIT(print_dotline(&d.dev, whole.bytes.data(), 72, 4), testing::ExitedWithCode(1),
                    "ERROR:Raster\\(error\\(-3\\):");
        EXPECT_EXIT(print_dotline(&d.dev, b.bytes.data(), 72, 4), testing::ExitedWithCode(1),
                    "ERROR:Raster\\(Error in print_dotline,");
    }
}

} // namespace
