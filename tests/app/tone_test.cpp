// Grey pages made black and white: a threshold that keeps every edge where it is, and
// error diffusion that keeps the tone; which one each print-content-optimize gets.
#include "app/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The table fixes the precedence: bi-level output gets the threshold even for a photo, and text or
// graphics get it even from a JPEG. With automatic content the format and quality count: JPEG is
// diffused and PNG is not at normal quality, and a PWG raster is diffused at high quality.
TEST(Tone, EachContentGetsItsMethod) {
    using enum tone_method;
    struct {
        pappl_content_t content;
        ipp_quality_t quality;
        pappl_color_mode_t color;
        const char *format;
        tone_method method;
    } const cases[] = {
        {PAPPL_CONTENT_TEXT, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, "image/png", threshold},
        {PAPPL_CONTENT_GRAPHIC, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, "image/png", threshold},
        {PAPPL_CONTENT_TEXT_AND_GRAPHIC, IPP_QUALITY_HIGH, PAPPL_COLOR_MODE_MONOCHROME, "image/jpeg", threshold},
        {PAPPL_CONTENT_PHOTO, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, "image/png", diffusion},
        {PAPPL_CONTENT_PHOTO, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_BI_LEVEL, "image/jpeg", threshold},
        {PAPPL_CONTENT_AUTO, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, "image/jpeg", diffusion},
        {PAPPL_CONTENT_AUTO, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, "image/png", threshold},
        {PAPPL_CONTENT_AUTO, IPP_QUALITY_HIGH, PAPPL_COLOR_MODE_MONOCHROME, "image/pwg-raster", diffusion},
        {PAPPL_CONTENT_AUTO, IPP_QUALITY_NORMAL, PAPPL_COLOR_MODE_MONOCHROME, nullptr, threshold},
    };
    for (const auto &c : cases) {
        // A null format is a case of its own, and a std::string can't be made from a null pointer,
        // so the trace shows a dash.
        SCOPED_TRACE(std::to_string(c.content) + " " + std::to_string(c.quality) + " " + (c.format ? c.format : "-"));
        EXPECT_EQ(tone_for(c.content, c.quality, c.color, c.format), c.method);
    }
}

// The black dots of `rows` rows of `width` pixels of one grey.
size_t black_dots(tone_method method, unsigned width, unsigned rows, uint8_t grey, std::string *first_row = nullptr) {
    // One converter serves all the rows in order, so that the error which diffusion carries from
    // one row to the next isn't lost between calls.
    tone_rows tone(method, width);
    const std::vector<uint8_t> line(width, grey);
    // Rounded up to whole bytes: 100 pixels take 13 bytes, the last with 4 bits of padding.
    std::vector<uint8_t> bits((width + 7) / 8);
    size_t black = 0;
    for (unsigned r = 0; r < rows; ++r) {
        tone.convert(line.data(), bits.data());
        // The leftmost pixel is the highest bit and a set bit is black: pixel 0 is bit 7 of byte
        // 0, pixel 8 is bit 7 of byte 1. Stopping at the width leaves padding out of the count.
        for (unsigned x = 0; x < width; ++x) black += (bits[x / 8] >> (7 - x % 8)) & 1;
        if (r == 0 && first_row)
            for (const uint8_t b : bits) *first_row += std::bitset<8>(b).to_string();
    }
    return black;
}

TEST(Tone, AThresholdAtHalfGreyAndDiffusionThatKeepsTheTone) {
    struct {
        tone_method method;
        uint8_t grey;
        // For diffusion this is near the share of darkness, (255 - grey) / 255: grey 0x80 gives
        // 127 / 255, about 4980 dots, and 0x40 gives 191 / 255, about 7490.
        size_t black_of_10000; // of 100 x 100 dots
        size_t give_or_take;
    } const cases[] = {
        {tone_method::threshold, 0x00, 10000, 0},  {tone_method::threshold, 0x7F, 10000, 0},
        {tone_method::threshold, 0x80, 0, 0},      {tone_method::threshold, 0xFF, 0, 0},
        {tone_method::diffusion, 0x00, 10000, 0},  {tone_method::diffusion, 0xFF, 0, 0},
        {tone_method::diffusion, 0x80, 4980, 100}, {tone_method::diffusion, 0xC0, 2490, 100},
        {tone_method::diffusion, 0x40, 7490, 100}, {tone_method::diffusion, 0xF0, 590, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.method)) + " grey " + std::to_string(c.grey));
        const size_t black = black_dots(c.method, 100, 100, c.grey);
        EXPECT_LE(black, c.black_of_10000 + c.give_or_take);
        // The tolerance is added to the count instead of taken from the expectation, since an
        // unsigned difference would wrap below zero.
        EXPECT_GE(black + c.give_or_take, c.black_of_10000);
    }
    // The last pixel of a row, 9 pixels wide (its byte's padding stays white).
    std::string row;
    // Nine pixels are the fewest that reach a second byte. The returned count would miss a black
    // padding bit, so the bits themselves are compared.
    black_dots(tone_method::threshold, 9, 1, 0x00, &row);
    EXPECT_EQ(row, "1111111110000000");
}

// Floyd and Steinberg as the textbook writes it, one row after another: what the
// application's conversion must give dot for dot (its bytes go to the printer).
class textbook_diffusion {
public:
    explicit textbook_diffusion(unsigned width) : width_(width), error_(width + 2, 0), next_(width + 2, 0) {}
    std::vector<uint8_t> row(const std::vector<uint8_t> &grey) {
        std::vector<uint8_t> bits((width_ + 7) / 8, 0);
        std::fill(next_.begin(), next_.end(), 0);
        for (unsigned x = 0; x < width_; ++x) {
            const int want = (255 - grey[x]) + error_[x + 1] / 16;
            const int got = want >= 128 ? 255 : 0;
            if (got) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
            const int error = want - got;
            error_[x + 2] += error * 7;
            next_[x] += error * 3;
            next_[x + 1] += error * 5;
            next_[x + 2] += error;
        }
        error_.swap(next_);
        return bits;
    }

private:
    unsigned width_;
    std::vector<int> error_, next_;
};

TEST(Tone, DiffusionIsFloydAndSteinbergDotForDot) {
    // Rows of every kind, one page after another: white paper before any ink, tones,
    // edges, paper with a few dots (white runs that are and are not carried into), white
    // rows right after ink (they carry its error), then white again.
    const auto page = [](unsigned width, unsigned seed) {
        std::vector<std::vector<uint8_t>> rows;
        uint32_t state = seed;
        const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
        for (int r = 0; r < 3; ++r) rows.emplace_back(width, 255);
        for (int r = 0; r < 40; ++r) {
            std::vector<uint8_t> row(width);
            for (unsigned x = 0; x < width; ++x)
                row[x] = r % 5 == 0 ? uint8_t(next()) : r % 5 == 1 ? uint8_t(x * 255 / width)
                         : r % 5 == 2 ? uint8_t((x / 3) % 2 ? 0 : 255) : r % 5 == 3 ? uint8_t(250 + next() % 6)
                         : uint8_t(next() % 23 ? 255 : next() % 256); // white paper, a dot here and there
            rows.push_back(row);
        }
        for (int r = 0; r < 30; ++r) rows.emplace_back(width, 255);
        rows.emplace_back(width, 0);
        for (int r = 0; r < 30; ++r) rows.emplace_back(width, 255);
        return rows;
    };
    for (const unsigned width : {1u, 7u, 8u, 9u, 13u, 576u, 639u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        tone_rows tone(tone_method::diffusion, width);
        textbook_diffusion reference(width);
        int r = 0;
        for (const auto &grey : page(width, width)) {
            std::vector<uint8_t> bits((width + 7) / 8, 0xA5);
            tone.convert(grey.data(), bits.data());
            ASSERT_EQ(bits, reference.row(grey)) << "row " << r;
            ++r;
        }
    }
}

// White paper right after a pixel whose error is nothing, two after one whose error is 1:
// the 1 still reaches the row below (1/16 of it, under the pixel between), where it tips
// a pixel of exactly half grey plus what it is carried to black.
TEST(Tone, AnErrorTwoPixelsBackReachesTheRowBelowAcrossWhitePaper) {
    std::vector<uint8_t> first(16, 255), second(16, 255), bits(2);
    first[6] = 254; // darkness 1: white, an error of 1
    first[7] = 0;   // black with nothing carried on
    second[6] = 246; // darkness 9, an error of 9 to the right
    second[7] = 131; // darkness 124: with 1 + 7 x 9 carried in (4 x 16), 128: black
    tone_rows tone(tone_method::diffusion, 16);
    tone.convert(first.data(), bits.data());
    EXPECT_EQ(bits, (std::vector<uint8_t>{0x01, 0x00}));
    tone.convert(second.data(), bits.data());
    EXPECT_EQ(bits, (std::vector<uint8_t>{0x01, 0x00}));
}

TEST(Tone, TheThresholdOfEveryDotAndThePaddingWhite) {
    for (const unsigned width : {1u, 7u, 8u, 9u, 639u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<uint8_t> grey(width);
        for (unsigned x = 0; x < width; ++x) grey[x] = uint8_t((x * 37 + 11) % 256);
        std::vector<uint8_t> bits((width + 7) / 8, 0xA5), want((width + 7) / 8, 0);
        for (unsigned x = 0; x < width; ++x)
            if (grey[x] < 128) want[x / 8] |= uint8_t(0x80 >> (x % 8));
        tone_rows(tone_method::threshold, width).convert(grey.data(), bits.data());
        EXPECT_EQ(bits, want);
    }
}

} // namespace
