// The filter's twelve command builders: bytes written, and the order of the class, room
// and parameter tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using namespace tarn_test;

// Checks printer command builders by the exact bytes they append to a caller's buffer at a running
// offset. Most cases are rows of one table: a label, a call wrapped by B, the expected result, the
// expected bytes in hex, and the full length of the command. The first test hands those rows to
// the shared check, while the later tests call builders directly for things a row cannot express,
// such as negative feeds, a huge feed, an offset beyond the buffer and two commands in sequence.
// In those direct calls a failing builder must leave both offset and buffer as they were.
const builder_case cases[] = {
    {"form feed", B(tarn_cmd_print_and_return_standard_mode(cls, b, s, o)), TARN_OK, "0C", 1},

    {"feed 0", B(tarn_cmd_print_and_feed_paper(cls, 0, b, s, o)), TARN_OK, "1B4A00", 3},
    {"feed 1", B(tarn_cmd_print_and_feed_paper(cls, 1, b, s, o)), TARN_OK, "1B4A01", 3},
    {"feed 255", B(tarn_cmd_print_and_feed_paper(cls, 255, b, s, o)), TARN_OK, "1B4AFF", 3},
    {"feed 256", B(tarn_cmd_print_and_feed_paper(cls, 256, b, s, o)), TARN_OK, "1B4AFF 1B4A01", 6},
    {"feed 510", B(tarn_cmd_print_and_feed_paper(cls, 510, b, s, o)), TARN_OK, "1B4AFF 1B4AFF", 6},
    {"feed 511", B(tarn_cmd_print_and_feed_paper(cls, 511, b, s, o)), TARN_OK,
     "1B4AFF 1B4AFF 1B4A01", 9},
    {"feed 1000", B(tarn_cmd_print_and_feed_paper(cls, 1000, b, s, o)), TARN_OK,
     "1B4AFF 1B4AFF 1B4AFF 1B4AEB", 12},

    {"cut 0 -> 41", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0, 5, b, s, o)), TARN_OK, "1D564105", 4},
    {"cut 1 -> 42", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 1, 0x1FF, b, s, o)), TARN_OK, "1D5642FF", 4},
    {"cut 41", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0x41, 0, b, s, o)), TARN_OK, "1D564100", 4},
    {"cut 42", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0x42, 0, b, s, o)), TARN_OK, "1D564200", 4},
    {"cut 0x100 is mode 00", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0x100, 0, b, s, o)), TARN_OK, "1D564100", 4},
    {"cut 2", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 2, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"cut 43", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0x43, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"cut 40", B(tarn_cmd_select_cut_mode_and_feed_paper(cls, 0x40, 0, b, s, o)), TARN_ERR_PARAM, "", 4},

    // The caller's x * y bytes follow the header: a value its field cannot carry would
    // announce another image, and the printer would read the data as commands.
    {"raster header 72x24", B(tarn_cmd_print_raster_img_cmd_header(cls, 0, 72, 24, b, s, o)), TARN_OK,
     "1D7630 00 4800 1800", 8},
    {"raster header at its bounds", B(tarn_cmd_print_raster_img_cmd_header(cls, 0xFF, 65535, 65535, b, s, o)), TARN_OK,
     "1D7630 FF FFFF FFFF", 8},
    {"raster header 0x0", B(tarn_cmd_print_raster_img_cmd_header(cls, 0x20, 0, 0, b, s, o)), TARN_OK,
     "1D7630 20 0000 0000", 8},
    {"raster header y 65536", B(tarn_cmd_print_raster_img_cmd_header(cls, 0x20, 300, 65536, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"raster header x 70000", B(tarn_cmd_print_raster_img_cmd_header(cls, 0, 70000, 24, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"raster header y 65560", B(tarn_cmd_print_raster_img_cmd_header(cls, 0, 72, 65560, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"raster header mode 0x100", B(tarn_cmd_print_raster_img_cmd_header(cls, 0x100, 72, 24, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"raster header negative", B(tarn_cmd_print_raster_img_cmd_header(cls, -1, -1, -2, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"raster header negative height", B(tarn_cmd_print_raster_img_cmd_header(cls, 0, 72, -1, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"left margin 0", B(tarn_cmd_set_left_margin(cls, 0, b, s, o)), TARN_OK, "1D4C0000", 4},
    {"left margin 258", B(tarn_cmd_set_left_margin(cls, 258, b, s, o)), TARN_OK, "1D4C0201", 4},
    {"left margin 65535", B(tarn_cmd_set_left_margin(cls, 65535, b, s, o)), TARN_OK, "1D4CFFFF", 4},
    {"left margin 65536", B(tarn_cmd_set_left_margin(cls, 65536, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"left margin -1", B(tarn_cmd_set_left_margin(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 4},

    {"speed", B(tarn_cmd_select_the_print_speed(cls, 0x102, b, s, o)), TARN_OK, "1D4502", 3},
    {"density", B(tarn_cmd_select_the_print_density(cls, -3, b, s, o)), TARN_OK, "1D284B020031FD", 7},
    {"line spacing", B(tarn_cmd_set_line_spacing(cls, 30, b, s, o)), TARN_OK, "1B331E", 3},

    {"beep 63", B(tarn_cmd_beep_integrated_beeper(cls, 63, 0x1FF, 0x80, b, s, o)), TARN_OK,
     "1B2841050061643FFF80", 10},
    {"beep 0x103 is 3", B(tarn_cmd_beep_integrated_beeper(cls, 0x103, 1, 2, b, s, o)), TARN_OK,
     "1B284105006164030102", 10},
    {"beep 64", B(tarn_cmd_beep_integrated_beeper(cls, 64, 1, 2, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"beep -1", B(tarn_cmd_beep_integrated_beeper(cls, -1, 1, 2, b, s, o)), TARN_ERR_PARAM, "", 10},

    {"pulse off-time raised", B(tarn_cmd_generate_pulse(cls, 0, 0x64, 0x32, b, s, o)), TARN_OK, "1B70006464", 5},
    {"pulse kept", B(tarn_cmd_generate_pulse(cls, 1, 0x32, 0x64, b, s, o)), TARN_OK, "1B70013264", 5},
    {"pulse 30", B(tarn_cmd_generate_pulse(cls, 0x30, 80, 80, b, s, o)), TARN_OK, "1B70305050", 5},
    {"pulse 31, bytes compared unsigned", B(tarn_cmd_generate_pulse(cls, 0x31, 300, -1, b, s, o)), TARN_OK,
     "1B70312CFF", 5},
    {"pulse 2", B(tarn_cmd_generate_pulse(cls, 2, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"pulse 32", B(tarn_cmd_generate_pulse(cls, 0x32, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 5},

    {"NV graphics logo 1",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 48, 48, 1, 1, b, s, o)), TARN_OK,
     "1D284C0600304530300101", 11},
    {"NV graphics bounds",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 0x20, 0x7E, 2, 0x102, b, s, o)), TARN_OK,
     "1D284C06003045207E0202", 11},
    {"NV graphics kc1 1F",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 0x1F, 0x30, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 11},
    {"NV graphics kc1 7F",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 0x7F, 0x30, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 11},
    {"NV graphics kc2 1F",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 0x30, 0x1F, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 11},
    {"NV graphics kc2 7F",
     B(tarn_cmd_print_the_specified_NV_graphics_data_gmode(cls, 0x30, 0x7F, 1, 1, b, s, o)), TARN_ERR_PARAM, "", 11},

    {"justify 0", B(tarn_cmd_select_justification(cls, 0, b, s, o)), TARN_OK, "1B6100", 3},
    {"justify 2", B(tarn_cmd_select_justification(cls, 2, b, s, o)), TARN_OK, "1B6102", 3},
    {"justify 30", B(tarn_cmd_select_justification(cls, 0x30, b, s, o)), TARN_OK, "1B6130", 3},
    {"justify 32", B(tarn_cmd_select_justification(cls, 0x32, b, s, o)), TARN_OK, "1B6132", 3},
    {"justify 3", B(tarn_cmd_select_justification(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"justify 33", B(tarn_cmd_select_justification(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"justify -1", B(tarn_cmd_select_justification(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 3},
};

// Some arguments are cut to their low byte before they are tested or sent: cut mode 0x100 counts
// as 0 and goes out as 41, and beep count 0x103 as 3. Raster sizes and the left margin are tested
// as whole ints instead, so 65536 is refused and not sent as 0000. Two-byte fields go low byte
// first: 258 is 0x0102 and is written 02 01.
TEST(Builders, BytesAndCheckOrder) {
    // The last number of a row is the full command length even where an error is expected, such as
    // 4 for the refused cut mode 2. Long feeds are split into steps of 255 with the rest last:
    // 1000 = 3 * 255 + 235, hence three FF and one EB. The pulse rows compare low bytes: 0x32 is
    // raised to the first time 0x64, while -1 counts as FF and stays above 300, which is 2C.
    for (const builder_case &c : cases) check(c);
}

// Negative feeds write nothing: the length works out to 0 down to -508 and below that
// to a negative length that never fits.
TEST(Builders, NegativeFeed) {
    // The edge at -508 matches rounding up as (n + 254) / 255 with C's truncation toward zero:
    // -508 gives -254 / 255 = 0 commands, -509 gives -255 / 255 = -1. The rows stand on both sides
    // of that edge and at the lowest int.
    struct {
        int n;
        int result;
    } const feeds[] = {{-1, TARN_OK}, {-254, TARN_OK}, {-508, TARN_OK}, {-509, TARN_ERR_BUFFER},
                       {-100000, TARN_ERR_BUFFER}, {INT32_MIN, TARN_ERR_BUFFER}};
    for (const auto &f : feeds) {
        // Names the feed value in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(f.n);
        std::vector<uint8_t> buf(16, 0xA5);
        // Starting at 2 instead of 0 shows that the caller's offset is kept, not reset, when
        // nothing is written.
        uint32_t offset = 2;
        EXPECT_EQ(tarn_cmd_print_and_feed_paper(escpos, f.n, buf.data(), 16, &offset), f.result);
        EXPECT_EQ(offset, 2u);
        // The 0xA5 fill makes a stray write visible, even one of 00, which a zeroed buffer would
        // hide.
        EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xA5));
    }
}

TEST(Builders, LongestFeedFitsExactly) {
    // INT32_MAX units: 8421505 commands, the last one carrying 0x7F.
    const uint32_t n = 3u * 8421505u;
    // About 25 MB, exactly the room needed: 8421504 * 255 = 2147483520, which leaves 127 = 0x7F
    // for one more command of three bytes.
    std::vector<uint8_t> buf(n);
    uint32_t offset = 0;
    // ASSERT stops the test here on failure, because the checks below read the bytes this call
    // wrote.
    ASSERT_EQ(tarn_cmd_print_and_feed_paper(escpos, INT32_MAX, buf.data(), n, &offset), TARN_OK);
    EXPECT_EQ(offset, n);
    // The last two commands show the change from a full step of 255 to the remainder.
    EXPECT_EQ(hex(std::string(buf.end() - 6, buf.end())), "1b 4a ff 1b 4a 7f");
    offset = 0;
    // One byte short must refuse the whole feed; the offset is set back to 0 first so that only
    // the size differs from the call that fits.
    EXPECT_EQ(tarn_cmd_print_and_feed_paper(escpos, INT32_MAX, buf.data(), n - 1, &offset),
              TARN_ERR_BUFFER);
}

// An offset past the size leaves no room (the unsigned difference would wrap around).
TEST(Builders, OffsetBeyondSize) {
    // The vector is twice as long as the size passed below, so a write at offset 33 would land
    // inside it and be seen by the comparison at the end.
    std::vector<uint8_t> buf(64, 0xA5);
    // One past the size: 32 - 33 as uint32_t is 4294967295, which would look like plenty of room.
    uint32_t offset = 33;
    EXPECT_EQ(tarn_cmd_select_justification(escpos, 0, buf.data(), 32, &offset), TARN_ERR_BUFFER);
    // The opposite trap: UINT32_MAX + 1 wraps to 0, so a test of offset plus length against the
    // size would pass for this one-byte command.
    offset = UINT32_MAX;
    EXPECT_EQ(tarn_cmd_print_and_return_standard_mode(escpos, buf.data(), 32, &offset),
              TARN_ERR_BUFFER);
    EXPECT_EQ(offset, UINT32_MAX);
    EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xA5));
    // A null offset is reported as a buffer error, the same result as missing room.
    EXPECT_EQ(tarn_cmd_select_justification(escpos, 0, buf.data(), 32, nullptr), TARN_ERR_BUFFER);
}

TEST(Builders, SeveralCommandsOnOneBuffer) {
    // Exactly 11 bytes for the graphics command and 3 for the justification.
    uint8_t buf[14];
    uint32_t offset = 0;
    ASSERT_EQ(tarn_cmd_print_the_specified_NV_graphics_data_gmode(escpos, 48, 48, 1, 1, buf,
                                                                  sizeof buf, &offset),
              TARN_OK);
    // Uses the offset left by the previous call, so the two commands must end up back to back.
    ASSERT_EQ(tarn_cmd_select_justification(escpos, 0, buf, sizeof buf, &offset), TARN_OK);
    EXPECT_EQ(offset, 14u);
    // Passing the expected text through unhex and hex gives both sides the same spelling, whatever
    // the spaces and letter case in the literal.
    EXPECT_EQ(hex(std::string(buf, buf + 14)), hex(unhex("1D284C0600304530300101 1B6100")));
    // Full now: a further command fails and leaves the earlier ones as they were.
    EXPECT_EQ(tarn_cmd_print_and_return_standard_mode(escpos, buf, sizeof buf, &offset),
              TARN_ERR_BUFFER);
    EXPECT_EQ(offset, 14u);
}

} // namespace
