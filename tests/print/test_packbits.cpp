// PackBits compression of raster rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>

#include "capture.h"
#include "print/print.h"
#include "print_fixture.h"

namespace {

using tarn_test::hex;
using tarn_test::unhex;

// Packs the rows into a buffer one byte longer than the limit; the 0xEE in that last byte shows
// whether the encoder wrote past it, and starting length at -1 exposes a call that never sets it.
// A width of 0 gives a row count of 0 instead of a division by zero.
std::string compress(const std::string &rows, uint32_t width) {
    const uint32_t count = width ? uint32_t(rows.size() / width) : 0;
    std::vector<uint8_t> dst(2 * rows.size() + 1, 0xEE);
    int32_t length = -1;
    EXPECT_EQ(tiff_compression(reinterpret_cast<const uint8_t *>(rows.data()), width, count,
                               dst.data(), &length),
              TARN_OK);
    EXPECT_GE(length, 0);
    // Rows of one byte reach this limit: each costs a header and the byte itself, so 3 bytes
    // become 6.
    EXPECT_LE(size_t(length), 2 * rows.size()); // the documented worst case
    EXPECT_EQ(dst[2 * rows.size()], 0xEE);
    return std::string(dst.begin(), dst.begin() + (length > 0 ? length : 0));
}

std::string repeat(char c, size_t n) { return std::string(n, c); }
// Neighbouring bytes differ, even where the value wraps after 255, so the result holds no run.
std::string counting(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(i);
    return s;
}

// In the expected bytes a header below 80 means that header + 1 literal bytes follow; one above 80
// means the next byte is repeated 257 - header times, so FE (254) gives 3 copies. Both kinds stop
// at 128: 129 equal bytes need 81 55 for 128 of them and 00 55 for the last. A pair after a
// literal joins it only at the end of the row.
TEST(PackBits, Rows) {
    struct {
        const char *what;
        std::string row;
        std::string packed;
    } const cases[] = {
        {"run then single", unhex("41414142"), unhex("FE41 0042")},
        {"run of two inside", unhex("41424243"), unhex("0041 FF42 0043")},
        {"run of two at the end joins the literal", unhex("4142434444"), unhex("04 4142434444")},
        {"literal then run of two", unhex("414242"), unhex("02 414242")},
        {"literal then run of three at the end", unhex("4142434343"), unhex("01 4142 FE43")},
        {"run of two alone", unhex("4141"), unhex("FF41")},
        {"two runs of two", unhex("41414242"), unhex("FF41 FF42")},
        {"single byte", unhex("41"), unhex("0041")},
        {"run of 128", repeat('\x55', 128), unhex("8155")},
        {"run of 129", repeat('\x55', 129), unhex("8155 0055")},
        {"run of 130", repeat('\x55', 130), unhex("8155 FF55")},
        {"run of 257", repeat('\0', 257), unhex("8100 8100 0000")},
        {"128 different", counting(128), unhex("7F") + counting(128)},
        {"129 different", counting(129), unhex("7F") + counting(128) + unhex("00") + counting(129).substr(128)},
        {"130 different then two equal",
         counting(130) + unhex("AAAA"), unhex("7F") + counting(128) + unhex("03") + counting(130).substr(128) + unhex("AAAA")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(compress(c.row, uint32_t(c.row.size()))), hex(c.packed));
    }
}

// Rows are encoded one by one: a run never reaches across a row end.
TEST(PackBits, RowsStandAlone) {
    // If the rows were joined, four equal bytes would pack as FD41.
    EXPECT_EQ(hex(compress(unhex("4141 4141"), 2)), hex(unhex("FF41 FF41")));
    EXPECT_EQ(hex(compress(unhex("41 41 41"), 1)), hex(unhex("0041 0041 0041")));
    EXPECT_EQ(hex(compress(unhex("414242 434343"), 3)), hex(unhex("02414242 FE43")));
}

TEST(PackBits, Empty) {
    EXPECT_EQ(compress("", 0), "");
    int32_t length = -1;
    uint8_t dst[4];
    const uint8_t src[4] = {1, 2, 3, 4};
    EXPECT_EQ(tiff_compression(src, 0, 4, dst, &length), TARN_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(tiff_compression(src, 4, 0, dst, &length), TARN_OK);
    EXPECT_EQ(length, 0);
}

// Whatever the rows, decoding gives them back, row by row.
TEST(PackBits, RoundTrip) {
    // The fixed seed makes each run of the test draw the same bitmaps.
    std::mt19937 random(20261218);
    for (int trial = 0; trial < 3000; ++trial) {
        const uint32_t width = random() % 300;
        const uint32_t rows = 1 + random() % 4;
        std::string bitmap;
        // Odd trials draw stretches of up to 200 equal bytes from three values, and these can
        // cross row ends; even trials draw each byte on its own.
        const bool run_heavy = trial % 2;
        for (uint32_t i = 0; i < width * rows;) {
            const char byte = char(run_heavy ? random() % 3 : random() % 256);
            const uint32_t n = run_heavy ? 1 + random() % 200 : 1;
            for (uint32_t k = 0; k < n && i < width * rows; ++k, ++i) bitmap += byte;
        }
        SCOPED_TRACE(testing::Message() << "width " << width << " rows " << rows);
        std::string whole;
        for (uint32_t r = 0; r < rows && width; ++r) {
            const std::string row = bitmap.substr(size_t(r) * width, width);
            const std::string packed = compress(row, width);
            std::string back;
            ASSERT_TRUE(print_test::unpack(packed, back));
            ASSERT_EQ(back, row);
            whole += packed;
        }
        // Packing all rows in one call must equal the separately packed rows joined, which
        // decoding alone would not prove.
        ASSERT_EQ(compress(bitmap, width), whole);
    }
}

} // namespace
