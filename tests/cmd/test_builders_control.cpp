// Mechanism and control builders: bytes written, parameter bounds, and the order of the
// class, room and parameter tests; the USB control sequences with their second class bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using tarn_test::builder_case;
using tarn_test::check;
using tarn_test::hex;
using tarn_test::unhex;

// Data for the NV write rows. Its three bytes make those commands 13 long: a 10-byte head with the
// address and count, then the data.
const uint8_t abc[] = {0x41, 0x42, 0x43};
// A line takes exactly 12 data bytes. They all differ, so a swapped or dropped byte shows in the
// output. Rows that claim 13 or 268 bytes reuse this array, so the length has to be refused before
// the data is read.
const uint8_t twelve[12] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xFF};
// A rectangle takes exactly 14 data bytes. None of them occurs in the line's data, so mixing up
// the two arrays would show.
const uint8_t fourteen[14] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                              0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0xFE};
const uint8_t pairs[4] = {0x01, 0x02, 0x03, 0x04};
// 0x1F is one below the lowest byte an NV write accepts. It sits between two valid bytes, where a
// test of the first or last byte alone would miss it.
const uint8_t with_1f[3] = {0x41, 0x1F, 0x43};
const uint8_t with_20[3] = {0x20, 0x7F, 0xFF};

const builder_case cases[] = {
    {"initialize", B(tarn_cmd_initialize_printer(cls, b, s, o)), TARN_OK, "1B40", 2},
    {"page mode", B(tarn_cmd_select_page_mode(cls, b, s, o)), TARN_OK, "1B4C", 2},
    {"standard mode", B(tarn_cmd_select_standard_mode(cls, b, s, o)), TARN_OK, "1B53", 2},
    {"return home", B(tarn_cmd_return_home(cls, b, s, o)), TARN_OK, "1B3C", 2},
    {"partial cut one point", B(tarn_cmd_partial_cut_one_point_left_uncut(cls, b, s, o)), TARN_OK, "1B69", 2},
    {"partial cut three points", B(tarn_cmd_partial_cut_three_point_left_uncut(cls, b, s, o)), TARN_OK, "1B6D", 2},
    {"macro definition", B(tarn_cmd_start_macro_definition(cls, b, s, o)), TARN_OK, "1D3A", 2},
    {"kanji on", B(tarn_cmd_select_kanji_character_mode(cls, b, s, o)), TARN_OK, "1C26", 2},
    {"kanji off", B(tarn_cmd_cancel_kanji_character_mode(cls, b, s, o)), TARN_OK, "1C2E", 2},
    {"buzzer 3 times", B(tarn_cmd_beep_buzzer(cls, 3, 2, b, s, o)), TARN_OK, "1B420302", 4},
    {"buzzer 9 x 9", B(tarn_cmd_beep_buzzer(cls, 9, 9, b, s, o)), TARN_OK, "1B420909", 4},
    {"buzzer 0 times", B(tarn_cmd_beep_buzzer(cls, 0, 2, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"buzzer for 10", B(tarn_cmd_beep_buzzer(cls, 1, 10, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"kanji JIS", B(tarn_cmd_select_kanji_code_system(cls, 0, b, s, o)), TARN_OK, "1C4300", 3},
    {"kanji Shift JIS-2004", B(tarn_cmd_select_kanji_code_system(cls, 0x32, b, s, o)), TARN_OK, "1C4332", 3},
    {"kanji code system 3", B(tarn_cmd_select_kanji_code_system(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"kanji code system 33", B(tarn_cmd_select_kanji_code_system(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"unidirectional", B(tarn_cmd_select_unidirectional_print_mode(cls, 0x1FF, b, s, o)), TARN_OK, "1B55FF", 3},

    {"peripheral 1", B(tarn_cmd_select_peripheral_device(cls, 1, b, s, o)), TARN_OK, "1B3D01", 3},
    {"peripheral 3", B(tarn_cmd_select_peripheral_device(cls, 3, b, s, o)), TARN_OK, "1B3D03", 3},
    {"peripheral 0", B(tarn_cmd_select_peripheral_device(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"peripheral 4", B(tarn_cmd_select_peripheral_device(cls, 4, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"cut 00", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0, b, s, o)), TARN_OK, "1D5600", 3},
    {"cut 01", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 1, b, s, o)), TARN_OK, "1D5601", 3},
    {"cut 30", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0x30, b, s, o)), TARN_OK, "1D5630", 3},
    {"cut 31", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0x31, b, s, o)), TARN_OK, "1D5631", 3},
    {"cut 02", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"cut 32", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"cut 41", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0x41, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"cut 0x130 is mode 30", B(tarn_cmd_select_cut_mode_and_cut_paper(cls, 0x130, b, s, o)), TARN_OK, "1D5630", 3},
    {"reserved full cut", B(tarn_cmd_reserve_paper_cut(cls, 0x61, 0x20, b, s, o)), TARN_OK, "1D566120", 4},
    {"reserved partial cut", B(tarn_cmd_reserve_paper_cut(cls, 0x62, 0x1FF, b, s, o)), TARN_OK, "1D5662FF", 4},
    {"reserved cut 41", B(tarn_cmd_reserve_paper_cut(cls, 0x41, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"reserved cut 63", B(tarn_cmd_reserve_paper_cut(cls, 0x63, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"cut and return full", B(tarn_cmd_cut_paper_and_return(cls, 0x67, 0, b, s, o)), TARN_OK, "1D566700", 4},
    {"cut and return partial", B(tarn_cmd_cut_paper_and_return(cls, 0x68, 10, b, s, o)), TARN_OK, "1D56680A", 4},
    {"cut and return 62", B(tarn_cmd_cut_paper_and_return(cls, 0x62, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"cut and return 69", B(tarn_cmd_cut_paper_and_return(cls, 0x69, 0, b, s, o)), TARN_ERR_PARAM, "", 4},

    {"macro 1 0 0", B(tarn_cmd_execute_macro(cls, 1, 0, 0, b, s, o)), TARN_OK, "1D5E010000", 5},
    {"macro FF FF 1", B(tarn_cmd_execute_macro(cls, 0xFF, -1, 1, b, s, o)), TARN_OK, "1D5EFFFF01", 5},
    {"macro r 0", B(tarn_cmd_execute_macro(cls, 0, 5, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"macro r 0x100", B(tarn_cmd_execute_macro(cls, 0x100, 5, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"macro m 2", B(tarn_cmd_execute_macro(cls, 1, 5, 2, b, s, o)), TARN_ERR_PARAM, "", 5},

    {"printer id 1", B(tarn_cmd_transmit_printer_id(cls, 1, b, s, o)), TARN_OK, "1D4901", 3},
    {"printer id 3", B(tarn_cmd_transmit_printer_id(cls, 3, b, s, o)), TARN_OK, "1D4903", 3},
    {"printer id 31", B(tarn_cmd_transmit_printer_id(cls, 0x31, b, s, o)), TARN_OK, "1D4931", 3},
    {"printer id 33", B(tarn_cmd_transmit_printer_id(cls, 0x33, b, s, o)), TARN_OK, "1D4933", 3},
    {"printer id 0", B(tarn_cmd_transmit_printer_id(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"printer id 4", B(tarn_cmd_transmit_printer_id(cls, 4, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"printer id 30", B(tarn_cmd_transmit_printer_id(cls, 0x30, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"printer id 34", B(tarn_cmd_transmit_printer_id(cls, 0x34, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"motion units", B(tarn_cmd_set_horizontal_and_vertical_motion_units(cls, 0xCB, 0x1FF, b, s, o)), TARN_OK, "1D50CBFF", 4},

    {"test print 02 03", B(tarn_cmd_execute_test_print(cls, 2, 3, b, s, o)), TARN_OK, "1D284102000203", 7},
    {"test print 00 01", B(tarn_cmd_execute_test_print(cls, 0, 1, b, s, o)), TARN_OK, "1D284102000001", 7},
    {"test print 30 31", B(tarn_cmd_execute_test_print(cls, 0x30, 0x31, b, s, o)), TARN_OK, "1D284102003031", 7},
    {"test print 32 33", B(tarn_cmd_execute_test_print(cls, 0x32, 0x33, b, s, o)), TARN_OK, "1D284102003233", 7},
    {"test print 03 01", B(tarn_cmd_execute_test_print(cls, 3, 1, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"test print 33 01", B(tarn_cmd_execute_test_print(cls, 0x33, 1, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"test print 00 00", B(tarn_cmd_execute_test_print(cls, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"test print 00 30", B(tarn_cmd_execute_test_print(cls, 0, 0x30, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"test print 00 34", B(tarn_cmd_execute_test_print(cls, 0, 0x34, b, s, o)), TARN_ERR_PARAM, "", 7},

    {"print control 04", B(tarn_cmd_select_the_print_control_mode(cls, 4, b, s, o)), TARN_OK, "1D284B02003004", 7},
    {"print control 30", B(tarn_cmd_select_the_print_control_mode(cls, 0x30, b, s, o)), TARN_OK, "1D284B02003030", 7},
    {"print control 34", B(tarn_cmd_select_the_print_control_mode(cls, 0x34, b, s, o)), TARN_OK, "1D284B02003034", 7},
    {"print control 05", B(tarn_cmd_select_the_print_control_mode(cls, 5, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"print control 35", B(tarn_cmd_select_the_print_control_mode(cls, 0x35, b, s, o)), TARN_ERR_PARAM, "", 7},

    {"energizing 00", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 0, b, s, o)), TARN_OK, "1D284B02006100", 7},
    {"energizing 34", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 0x34, b, s, o)), TARN_OK, "1D284B02006134", 7},
    {"energizing 80", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 0x80, b, s, o)), TARN_OK, "1D284B02006180", 7},
    {"energizing 81", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 0x81, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"energizing 05", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 5, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"energizing 2F", B(tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(cls, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 7},

    {"peeling 30", B(tarn_cmd_feed_paper_to_the_label_peeling_position(cls, 0x30, b, s, o)), TARN_OK, "1C284C02004130", 7},
    {"peeling 31", B(tarn_cmd_feed_paper_to_the_label_peeling_position(cls, 0x31, b, s, o)), TARN_OK, "1C284C02004131", 7},
    {"peeling 32", B(tarn_cmd_feed_paper_to_the_label_peeling_position(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"cutting 31", B(tarn_cmd_feed_paper_to_the_cutting_position(cls, 0x31, b, s, o)), TARN_OK, "1C284C02004231", 7},
    {"cutting 2F", B(tarn_cmd_feed_paper_to_the_cutting_position(cls, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"cutting 32", B(tarn_cmd_feed_paper_to_the_cutting_position(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"starting 30", B(tarn_cmd_feed_paper_to_the_print_starting_position(cls, 0x30, b, s, o)), TARN_OK, "1C284C02004330", 7},
    {"starting 32", B(tarn_cmd_feed_paper_to_the_print_starting_position(cls, 0x32, b, s, o)), TARN_OK, "1C284C02004332", 7},
    {"starting 33", B(tarn_cmd_feed_paper_to_the_print_starting_position(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 7},

    {"NV read 0 1", B(tarn_cmd_read_from_nv_user_memory(cls, 0, 1, b, s, o)), TARN_OK, "1C673200 00000000 0100", 10},
    {"NV read 1023 80", B(tarn_cmd_read_from_nv_user_memory(cls, 1023, 80, b, s, o)), TARN_OK, "1C673200 FF030000 5000", 10},
    {"NV read address 1024", B(tarn_cmd_read_from_nv_user_memory(cls, 1024, 1, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"NV read address -1", B(tarn_cmd_read_from_nv_user_memory(cls, -1, 1, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"NV read count 0", B(tarn_cmd_read_from_nv_user_memory(cls, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"NV read count 81", B(tarn_cmd_read_from_nv_user_memory(cls, 0, 81, b, s, o)), TARN_ERR_PARAM, "", 10},

    {"buzzer 0", B(tarn_cmd_set_buzzer(cls, 0, b, s, o)), TARN_OK, "1227771000 0D0A", 7},
    {"buzzer 2", B(tarn_cmd_set_buzzer(cls, 2, b, s, o)), TARN_OK, "1227771002 0D0A", 7},
    {"buzzer 1", B(tarn_cmd_set_buzzer(cls, 1, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"buzzer 0x100 (whole int)", B(tarn_cmd_set_buzzer(cls, 0x100, b, s, o)), TARN_ERR_PARAM, "", 7},

    {"real-time 3", B(tarn_cmd_enable_real_time_command(cls, 3, pairs, 2, b, s, o)), TARN_OK, "1D284403001401 02", 8},
    {"real-time 5", B(tarn_cmd_enable_real_time_command(cls, 5, pairs, 4, b, s, o)), TARN_OK, "1D2844050014 01020304", 10},
    {"real-time 0x103 is 3", B(tarn_cmd_enable_real_time_command(cls, 0x103, pairs, 2, b, s, o)), TARN_OK, "1D2844030014 0102", 8},
    // p counts the function byte and the data: p - 1 data bytes, no more, no fewer.
    {"real-time 3 without pairs", B(tarn_cmd_enable_real_time_command(cls, 3, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 6},
    {"real-time 3 with one byte", B(tarn_cmd_enable_real_time_command(cls, 3, pairs, 1, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"real-time 3 with four bytes", B(tarn_cmd_enable_real_time_command(cls, 3, pairs, 4, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"real-time 5 with two bytes", B(tarn_cmd_enable_real_time_command(cls, 5, pairs, 2, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"real-time 4", B(tarn_cmd_enable_real_time_command(cls, 4, pairs, 2, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"real-time null data", B(tarn_cmd_enable_real_time_command(cls, 3, nullptr, 2, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"line", B(tarn_cmd_draw_line(cls, twelve, 12, b, s, o)), TARN_OK, "1D28510C0030 000102030405060708090AFF", 18},
    {"line 11", B(tarn_cmd_draw_line(cls, twelve, 11, b, s, o)), TARN_ERR_PARAM, "", 18},
    {"line 13", B(tarn_cmd_draw_line(cls, twelve, 13, b, s, o)), TARN_ERR_PARAM, "", 18},
    {"line 268 (not its low byte)", B(tarn_cmd_draw_line(cls, twelve, 268, b, s, o)), TARN_ERR_PARAM, "", 18},
    {"line null data", B(tarn_cmd_draw_line(cls, nullptr, 12, b, s, o)), TARN_ERR_PARAM, "", 18},
    {"box", B(tarn_cmd_draw_rectangle(cls, fourteen, 14, b, s, o)), TARN_OK, "1D28510E0031 101112131415161718191A1B1CFE", 20},
    {"box 13", B(tarn_cmd_draw_rectangle(cls, fourteen, 13, b, s, o)), TARN_ERR_PARAM, "", 20},
    {"box 15", B(tarn_cmd_draw_rectangle(cls, fourteen, 15, b, s, o)), TARN_ERR_PARAM, "", 20},

    {"NV write 70000", B(tarn_cmd_write_to_nv_user_memory(cls, 70000, 3, abc, 3, b, s, o)), TARN_OK,
     "1C673100 70110100 0300 414243", 13},
    {"NV write bytes 20 and up", B(tarn_cmd_write_to_nv_user_memory(cls, -1, 3, with_20, 3, b, s, o)), TARN_OK,
     "1C673100 FFFFFFFF 0300 207FFF", 13},
    {"NV write byte 1F", B(tarn_cmd_write_to_nv_user_memory(cls, 0, 3, with_1f, 3, b, s, o)), TARN_ERR_PARAM, "", 13},
    {"NV write count 2 for 3 bytes", B(tarn_cmd_write_to_nv_user_memory(cls, 0, 2, abc, 3, b, s, o)), TARN_ERR_PARAM, "", 13},
    {"NV write count 0", B(tarn_cmd_write_to_nv_user_memory(cls, 0, 0, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 10},
    {"NV write null data", B(tarn_cmd_write_to_nv_user_memory(cls, 0, 3, nullptr, 3, b, s, o)), TARN_ERR_PARAM, "", 13},
};

// The table also fixes how wide values are treated. A unidirectional mode of 0x1FF is sent as its
// low byte FF, and a real-time count of 0x103 is taken as 3. A buzzer value of 0x100 is tested as
// a whole int and refused, although its low byte 0 would be valid.
TEST(ControlBuilders, BytesAndCheckOrder) {
    // In a new row, write multi-byte fields low byte first: NV address 70000 is 0x00011170 and is
    // sent as 70 11 01 00.
    for (const builder_case &c : cases) check(c);
}

// The memory holds 1024 bytes: a write of all of them is one command; one more is refused.
TEST(ControlBuilders, NvWriteOfTheWholeMemory) {
    // One byte more than the memory holds, so that the refused call below still points at as many
    // bytes as it claims. 0x7E is valid NV data and differs from the buffer's 0xA5, which tells
    // copied bytes from untouched ones.
    std::vector<uint8_t> data(1025, 0x7E);
    // Larger than both commands, 1034 and 1035 bytes with their 10-byte heads, so the second call
    // cannot fail for want of room.
    std::vector<uint8_t> buf(1100, 0xA5);
    uint32_t offset = 0;
    // The room given is exactly 1034 although the buffer is larger, so a builder that asked for
    // one byte too many would fail here. ASSERT ends the test then, since the next checks read
    // what this call wrote.
    ASSERT_EQ(tarn_cmd_write_to_nv_user_memory(1, 0, 1024, data.data(), 1024, buf.data(), 1034, &offset), TARN_OK);
    EXPECT_EQ(offset, 1034u);
    EXPECT_EQ(hex(std::string(buf.begin(), buf.begin() + 11)), hex(unhex("1C673100 00000000 0004 7E")));
    // Index 1033 is the last data byte and 1034 the first byte after the command: the copy must
    // reach the one and stop before the other.
    EXPECT_EQ(buf[1033], 0x7E);
    EXPECT_EQ(buf[1034], 0xA5);
    // The accepted call left offset at 1034; from 0 the second command has the whole buffer again.
    offset = 0;
    EXPECT_EQ(tarn_cmd_write_to_nv_user_memory(1, 0, 1025, data.data(), 1025, buf.data(), 1100, &offset),
              TARN_ERR_PARAM);
    EXPECT_EQ(offset, 0u);
}

// Caller data lengths: negative ones are refused whatever the room, the room counts the
// whole data, and a real-time command with more data than its count is refused rather
// than cut short.
TEST(ControlBuilders, DataLengths) {
    std::vector<uint8_t> data(300, 0x41);
    std::vector<uint8_t> buf(401, 0xA5); // one guard byte past the largest size
    // Several lengths are chosen for their low byte. -244 has the low byte 12, which is what a
    // line needs, so it would pass if cut to 8 bits. 256 has the low byte 0: cut down, the
    // real-time command would seem to fit in its 6-byte head, yet room for 6 must give
    // TARN_ERR_BUFFER because 262 bytes are needed.
    struct {
        const char *what;
        // The lambdas capture data by reference, which a plain function pointer could not hold.
        std::function<int(uint8_t *, uint32_t, uint32_t *)> build;
        // Room offered to the builder. To reach the parameter test it must cover the whole
        // command, as 6 + 10 = 16 does; 309 is one short for an NV write of 10 + 300 bytes. It
        // must not exceed 400, or buf[size] falls outside the buffer.
        uint32_t size;
        int result;
    } const cases[] = {
        {"real-time -1", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_real_time_command(1, 3, data.data(), -1, b, s, o); }, 400, TARN_ERR_PARAM},
        {"real-time 3 with 10 bytes", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_real_time_command(1, 3, data.data(), 10, b, s, o); }, 16, TARN_ERR_PARAM},
        {"real-time 255 bytes", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_real_time_command(1, 3, data.data(), 255, b, s, o); }, 261, TARN_ERR_PARAM},
        {"real-time 256 bytes", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_real_time_command(1, 3, data.data(), 256, b, s, o); }, 400, TARN_ERR_PARAM},
        {"real-time 256 bytes, room for 6", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_enable_real_time_command(1, 3, data.data(), 256, b, s, o); }, 6, TARN_ERR_BUFFER},
        {"line -244", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_draw_line(1, data.data(), -244, b, s, o); }, 400, TARN_ERR_PARAM},
        {"NV write -1", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_write_to_nv_user_memory(1, 0, -1, data.data(), -1, b, s, o); }, 400, TARN_ERR_PARAM},
        {"NV write 300, room for 309", [&](uint8_t *b, uint32_t s, uint32_t *o) { return tarn_cmd_write_to_nv_user_memory(1, 0, 300, data.data(), 300, b, s, o); }, 309, TARN_ERR_BUFFER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is shared by the rows, so without a refill the bytes of one row could be
        // blamed on the next.
        std::fill(buf.begin(), buf.end(), 0xA5);
        uint32_t offset = 0;
        const int result = c.build(buf.data(), c.size, &offset);
        EXPECT_EQ(result, c.result);
        // Branches on the actual result, not the expected one, so the buffer is compared with what
        // that outcome should leave even when the result itself is wrong.
        if (result == TARN_OK) {
            EXPECT_EQ(offset, c.size);
            EXPECT_EQ(buf[c.size], 0xA5);
        } else {
            EXPECT_EQ(offset, 0u);
            // The whole buffer is compared, guard byte included: a refused command must not leave
            // even its head behind.
            EXPECT_EQ(buf, std::vector<uint8_t>(401, 0xA5));
        }
    }
}

// The USB control sequences need class bits 0x1 and 0x1000 both.
TEST(ControlBuilders, UsbControl) {
    struct {
        const char *what;
        uint32_t cls;
        int kind;
        uint32_t size;
        int result;
        const char *bytes;
    } const cases[] = {
        {"kind 1", 0x00011001, 1, 3, TARN_OK, "1E1E1E"},
        {"kind 2", 0xFFFFFFFF, 2, 3, TARN_OK, "1E1004"},
        {"kind 3", 0x00011001, 3, 3, TARN_ERR_PARAM, ""},
        {"kind 0", 0x00011001, 0, 3, TARN_ERR_PARAM, ""},
        {"kind 3, no room", 0x00011001, 3, 2, TARN_ERR_BUFFER, ""},
        {"kind 1, no room", 0x00011001, 1, 2, TARN_ERR_BUFFER, ""},
        {"0x1 without 0x1000", 0x00010001, 1, 3, TARN_ERR_MODEL_TYPE, ""},
        {"0x1000 without 0x1", 0x00011000, 1, 3, TARN_ERR_MODEL_TYPE, ""},
        {"0x1000 without 0x1, bad kind", 0x00011000, 3, 0, TARN_ERR_MODEL_TYPE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buf(8, 0xA5);
        uint32_t offset = 2;
        EXPECT_EQ(tarn_cmd_usb_ctl(c.cls, c.kind, buf.data(), 2 + c.size, &offset), c.result);
        const std::string bytes = unhex(c.bytes);
        std::string expected(8, '\xA5');
        expected.replace(2, bytes.size(), bytes);
        EXPECT_EQ(hex(std::string(buf.begin(), buf.end())), hex(expected));
        EXPECT_EQ(offset, 2 + bytes.size());
    }
    uint32_t offset = 0;
    EXPECT_EQ(tarn_cmd_usb_ctl(0x1001, 1, nullptr, 100, &offset), TARN_ERR_BUFFER);
}

} // namespace
