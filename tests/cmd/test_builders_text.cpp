// The print, line-spacing, character and position builders: bytes written, accepted and
// rejected parameters at their bounds, and the order of the class, room and parameter
// tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using namespace tarn_test;

// Checks the text, spacing and position builders with one large table, then covers two points a
// table row cannot show well: which fault is reported first when a call has several, and how a
// very long reverse feed is split. The table rows go through the shared check; the two later tests
// call the builders directly with buffers and offsets of their own. The pointer d supplies pattern
// data in which each byte used equals its index, so d + 8 with length 3 gives 08 09 0A, and a
// shifted or dropped byte shows up in the hex.
const uint8_t *const d = counting();

// Tab columns: a list with a 00 inside (a printer would end ESC D there and
// read 1D 56 41 as a cut), a column set twice, a column before the one ahead of it.
const uint8_t tabs_with_00[] = {0x08, 0x00, 0x1D, 0x56, 0x41, 0x00};
// The third column equals the second, so a test for "not smaller" would let it through; the rule
// is strictly ascending.
const uint8_t tabs_repeated[] = {0x08, 0x10, 0x10};
// 0C is above the first column but below the one just before it, so each column has to be compared
// with its neighbour and not with the start of the list.
const uint8_t tabs_back[] = {0x08, 0x10, 0x0C};
// The lowest and highest columns that can be set. FF after 01 also shows that columns compare as
// unsigned bytes: as a signed value FF would be -1 and the list would seem to go back.
const uint8_t tabs_01_ff[] = {0x01, 0xFF};

// Two characters: the first 3 x bytes for x = 1, then the second's width 2 and 6 bytes.
const uint8_t two_characters[] = {0xAA, 0xBB, 0xCC, 0x02, 1, 2, 3, 4, 5, 6};

const builder_case cases[] = {
    {"LF", B(tarn_cmd_print_and_line_feed(cls, b, s, o)), TARN_OK, "0A", 1},
    {"CR", B(tarn_cmd_print_and_carriage_return(cls, b, s, o)), TARN_OK, "0D", 1},
    {"HT", B(tarn_cmd_horizontal_tab(cls, b, s, o)), TARN_OK, "09", 1},
    {"CAN", B(tarn_cmd_cancel_print_data_in_page_mode(cls, b, s, o)), TARN_OK, "18", 1},
    {"ESC FF", B(tarn_cmd_print_data_in_page_mode(cls, b, s, o)), TARN_OK, "1B0C", 2},
    {"GS FF", B(tarn_cmd_position_next_label(cls, b, s, o)), TARN_OK, "1D0C", 2},
    {"ESC 2", B(tarn_cmd_select_default_line_spacing(cls, b, s, o)), TARN_OK, "1B32", 2},

    // Any value: the low byte goes on the wire unchecked.
    {"ESC K 0x1FF", B(tarn_cmd_print_and_reverse_feed(cls, 0x1FF, b, s, o)), TARN_OK, "1B4BFF", 3},
    {"ESC d 5", B(tarn_cmd_print_and_feed_n_line(cls, 5, b, s, o)), TARN_OK, "1B6405", 3},
    {"ESC SP -1", B(tarn_cmd_set_right_side_character_spacing(cls, -1, b, s, o)), TARN_OK, "1B20FF", 3},
    {"ESC ! 38", B(tarn_cmd_select_print_modes(cls, 0x38, b, s, o)), TARN_OK, "1B2138", 3},
    {"ESC % 1", B(tarn_cmd_select_or_cancel_defined_charater_set(cls, 1, b, s, o)), TARN_OK, "1B2501", 3},
    {"ESC E 1", B(tarn_cmd_turn_emphasized_mode_on_off(cls, 1, b, s, o)), TARN_OK, "1B4501", 3},
    {"ESC G 0x100", B(tarn_cmd_turn_double_strike_mode_on_off(cls, 0x100, b, s, o)), TARN_OK, "1B4700", 3},
    {"ESC { 1", B(tarn_cmd_turn_upside_down_print_mode_on_off(cls, 1, b, s, o)), TARN_OK, "1B7B01", 3},
    {"GS B 1", B(tarn_cmd_turn_white_black_reverse_print_mode_on_off(cls, 1, b, s, o)), TARN_OK, "1D4201", 3},
    {"GS b 0", B(tarn_cmd_turn_smoothing_mode_on_off(cls, 0, b, s, o)), TARN_OK, "1D6200", 3},

    {"ESC - 0", B(tarn_cmd_turn_underline_mode_on_off(cls, 0, b, s, o)), TARN_OK, "1B2D00", 3},
    {"ESC - 2", B(tarn_cmd_turn_underline_mode_on_off(cls, 2, b, s, o)), TARN_OK, "1B2D02", 3},
    {"ESC - 30", B(tarn_cmd_turn_underline_mode_on_off(cls, 0x30, b, s, o)), TARN_OK, "1B2D30", 3},
    {"ESC - 32", B(tarn_cmd_turn_underline_mode_on_off(cls, 0x32, b, s, o)), TARN_OK, "1B2D32", 3},
    {"ESC - 3", B(tarn_cmd_turn_underline_mode_on_off(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC - 33", B(tarn_cmd_turn_underline_mode_on_off(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC - -1", B(tarn_cmd_turn_underline_mode_on_off(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"FS - 1", B(tarn_cmd_turn_kanji_underline_mode_on_off(cls, 1, b, s, o)), TARN_OK, "1C2D01", 3},
    {"FS - 32", B(tarn_cmd_turn_kanji_underline_mode_on_off(cls, 0x32, b, s, o)), TARN_OK, "1C2D32", 3},
    {"FS - 3", B(tarn_cmd_turn_kanji_underline_mode_on_off(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"FS S 0 2", B(tarn_cmd_set_kanji_character_spacing(cls, 0, 2, b, s, o)), TARN_OK, "1C530002", 4},
    {"FS S takes low bytes", B(tarn_cmd_set_kanji_character_spacing(cls, 0x1FF, -1, b, s, o)), TARN_OK, "1C53FFFF", 4},
    {"FS ( A font B", B(tarn_cmd_select_kanji_character_font(cls, 1, b, s, o)), TARN_OK, "1C28410200 3001", 7},
    {"FS ( A font 31", B(tarn_cmd_select_kanji_character_font(cls, 0x31, b, s, o)), TARN_OK, "1C28410200 3031", 7},
    {"FS ( A font 3", B(tarn_cmd_select_kanji_character_font(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"ESC M 1", B(tarn_cmd_select_character_font(cls, 1, b, s, o)), TARN_OK, "1B4D01", 3},
    {"ESC M 32", B(tarn_cmd_select_character_font(cls, 0x32, b, s, o)), TARN_OK, "1B4D32", 3},
    {"ESC M 3", B(tarn_cmd_select_character_font(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC V 31", B(tarn_cmd_turn90_clockwise_rotation_mode_on_off(cls, 0x31, b, s, o)), TARN_OK, "1B5631", 3},
    {"ESC V 2", B(tarn_cmd_turn90_clockwise_rotation_mode_on_off(cls, 2, b, s, o)), TARN_OK, "1B5602", 3},
    {"ESC V 33", B(tarn_cmd_turn90_clockwise_rotation_mode_on_off(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"ESC ? 20", B(tarn_cmd_cancel_user_defined_characters(cls, 0x20, b, s, o)), TARN_OK, "1B3F20", 3},
    {"ESC ? 7E", B(tarn_cmd_cancel_user_defined_characters(cls, 0x7E, b, s, o)), TARN_OK, "1B3F7E", 3},
    {"ESC ? 0x141 is 41", B(tarn_cmd_cancel_user_defined_characters(cls, 0x141, b, s, o)), TARN_OK, "1B3F41", 3},
    {"ESC ? 1F", B(tarn_cmd_cancel_user_defined_characters(cls, 0x1F, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC ? 7F", B(tarn_cmd_cancel_user_defined_characters(cls, 0x7F, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"ESC R 0", B(tarn_cmd_select_an_international_character_set(cls, 0, b, s, o)), TARN_OK, "1B5200", 3},
    {"ESC R F", B(tarn_cmd_select_an_international_character_set(cls, 0x0F, b, s, o)), TARN_OK, "1B520F", 3},
    {"ESC R 10", B(tarn_cmd_select_an_international_character_set(cls, 0x10, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC R -1", B(tarn_cmd_select_an_international_character_set(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"GS ! 00", B(tarn_cmd_select_character_size(cls, 0, b, s, o)), TARN_OK, "1D2100", 3},
    {"GS ! 77", B(tarn_cmd_select_character_size(cls, 0x77, b, s, o)), TARN_OK, "1D2177", 3},
    {"GS ! 08", B(tarn_cmd_select_character_size(cls, 0x08, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS ! 80", B(tarn_cmd_select_character_size(cls, 0x80, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"ESC T 3", B(tarn_cmd_select_print_direction_in_page_mode(cls, 3, b, s, o)), TARN_OK, "1B5403", 3},
    {"ESC T 30", B(tarn_cmd_select_print_direction_in_page_mode(cls, 0x30, b, s, o)), TARN_OK, "1B5430", 3},
    {"ESC T 33", B(tarn_cmd_select_print_direction_in_page_mode(cls, 0x33, b, s, o)), TARN_OK, "1B5433", 3},
    {"ESC T 4", B(tarn_cmd_select_print_direction_in_page_mode(cls, 4, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC T 2F", B(tarn_cmd_select_print_direction_in_page_mode(cls, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC T 34", B(tarn_cmd_select_print_direction_in_page_mode(cls, 0x34, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS T 1", B(tarn_cmd_set_print_position_to_the_beginning_of_print_line(cls, 1, b, s, o)), TARN_OK, "1D5401", 3},
    {"GS T 30", B(tarn_cmd_set_print_position_to_the_beginning_of_print_line(cls, 0x30, b, s, o)), TARN_OK, "1D5430", 3},
    {"GS T 2", B(tarn_cmd_set_print_position_to_the_beginning_of_print_line(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS T 32", B(tarn_cmd_set_print_position_to_the_beginning_of_print_line(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 3},

    // Two-byte fields, the range checked on the whole int.
    {"ESC $ 0x1234", B(tarn_cmd_set_absolute_print_position(cls, 0x1234, b, s, o)), TARN_OK, "1B243412", 4},
    {"ESC $ 65535", B(tarn_cmd_set_absolute_print_position(cls, 65535, b, s, o)), TARN_OK, "1B24FFFF", 4},
    {"ESC $ 65536", B(tarn_cmd_set_absolute_print_position(cls, 65536, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"ESC $ -1", B(tarn_cmd_set_absolute_print_position(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"ESC \\ -1", B(tarn_cmd_set_relative_print_position(cls, -1, b, s, o)), TARN_OK, "1B5CFFFF", 4},
    {"ESC \\ -32768", B(tarn_cmd_set_relative_print_position(cls, -32768, b, s, o)), TARN_OK, "1B5C0080", 4},
    {"ESC \\ 32767", B(tarn_cmd_set_relative_print_position(cls, 32767, b, s, o)), TARN_OK, "1B5CFF7F", 4},
    {"ESC \\ -32769", B(tarn_cmd_set_relative_print_position(cls, -32769, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"ESC \\ 32768", B(tarn_cmd_set_relative_print_position(cls, 32768, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"GS $ 65535", B(tarn_cmd_set_absolute_vertical_print_position_in_page_mode(cls, 65535, b, s, o)), TARN_OK, "1D24FFFF", 4},
    {"GS $ -1", B(tarn_cmd_set_absolute_vertical_print_position_in_page_mode(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"GS W 0x200", B(tarn_cmd_set_print_area_width(cls, 0x200, b, s, o)), TARN_OK, "1D570002", 4},
    {"GS W 65536", B(tarn_cmd_set_print_area_width(cls, 65536, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"GS \\ -2", B(tarn_cmd_set_relative_vertical_print_position_in_page_mode(cls, -2, b, s, o)), TARN_OK, "1D5CFEFF", 4},
    {"GS \\ 32768", B(tarn_cmd_set_relative_vertical_print_position_in_page_mode(cls, 32768, b, s, o)), TARN_ERR_PARAM, "", 4},

    // Reverse feed: one ESC e per 255 lines; no lines, no bytes.
    {"ESC e 1", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 1, b, s, o)), TARN_OK, "1B6501", 3},
    {"ESC e 255", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 255, b, s, o)), TARN_OK, "1B65FF", 3},
    {"ESC e 256", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 256, b, s, o)), TARN_OK, "1B65FF 1B6501", 6},
    {"ESC e 300", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 300, b, s, o)), TARN_OK, "1B65FF 1B652D", 6},
    {"ESC e 765", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 765, b, s, o)), TARN_OK, "1B65FF 1B65FF 1B65FF", 9},
    {"ESC e 0", B(tarn_cmd_print_and_reverse_feed_n_line(cls, 0, b, s, o)), TARN_OK, "", 0},
    {"ESC e -5", B(tarn_cmd_print_and_reverse_feed_n_line(cls, -5, b, s, o)), TARN_OK, "", 0},

    // User-defined characters: 3 x pattern bytes for one character.
    {"ESC & 41..41, x 12",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x41, 12, d, 36, b, s, o)), TARN_OK,
     "1B2603 41 41 0C 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223", 42},
    {"ESC & one byte short",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x41, 12, d, 35, b, s, o)), TARN_ERR_PARAM, "", 41},
    {"ESC & one byte over",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x41, 12, d, 37, b, s, o)), TARN_ERR_PARAM, "", 43},
    {"ESC & 20..7E, x 0, no data",
     B(tarn_cmd_define_user_defined_characters(cls, 0x20, 0x20, 0, nullptr, 0, b, s, o)), TARN_OK, "1B2603 20 20 00", 6},
    {"ESC & width 0x101 is 1",
     B(tarn_cmd_define_user_defined_characters(cls, 0x7E, 0x7E, 0x101, d, 3, b, s, o)), TARN_OK, "1B2603 7E 7E 01 000102", 9},
    {"ESC & 256 bytes are not 0",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x41, 0, d, 256, b, s, o)), TARN_ERR_PARAM, "", 262},
    {"ESC & c1 > c2", B(tarn_cmd_define_user_defined_characters(cls, 0x42, 0x41, 1, d, 3, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"ESC & code 7F", B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x7F, 1, d, 3, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"ESC & code 1F", B(tarn_cmd_define_user_defined_characters(cls, 0x1F, 0x41, 1, d, 3, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"ESC & null data", B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x41, 1, nullptr, 3, b, s, o)), TARN_ERR_PARAM, "", 9},
    // Each further character brings its own width byte.
    {"ESC & 41..42",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x42, 1, two_characters, 10, b, s, o)), TARN_OK,
     "1B2603 41 42 01 AABBCC 02 010203040506", 16},
    {"ESC & 41..42, second character missing",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x42, 1, two_characters, 3, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"ESC & 41..42, second character short",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x42, 1, two_characters, 9, b, s, o)), TARN_ERR_PARAM, "", 15},
    {"ESC & 41..43, third character missing",
     B(tarn_cmd_define_user_defined_characters(cls, 0x41, 0x43, 1, two_characters, 10, b, s, o)), TARN_ERR_PARAM, "", 16},

    // Tab positions: at most 32, ascending from 01, then the NUL. A printer ends the list
    // at a 00 or at a column not past the one before and prints the rest as data.
    {"ESC D none", B(tarn_cmd_set_horizontal_tab_positions(cls, nullptr, 0, b, s, o)), TARN_OK, "1B44 00", 3},
    {"ESC D 3", B(tarn_cmd_set_horizontal_tab_positions(cls, d + 8, 3, b, s, o)), TARN_OK, "1B44 08090A 00", 6},
    {"ESC D 32", B(tarn_cmd_set_horizontal_tab_positions(cls, d + 1, 32, b, s, o)), TARN_OK,
     "1B44 0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20 00", 35},
    {"ESC D 01 and FF", B(tarn_cmd_set_horizontal_tab_positions(cls, tabs_01_ff, 2, b, s, o)), TARN_OK, "1B44 01FF 00", 5},
    {"ESC D 33", B(tarn_cmd_set_horizontal_tab_positions(cls, d + 1, 33, b, s, o)), TARN_ERR_PARAM, "", 36},
    {"ESC D with a 00 and a cut after it", B(tarn_cmd_set_horizontal_tab_positions(cls, tabs_with_00, 6, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"ESC D starting at 00", B(tarn_cmd_set_horizontal_tab_positions(cls, d, 3, b, s, o)), TARN_ERR_PARAM, "", 6},
    {"ESC D column repeated", B(tarn_cmd_set_horizontal_tab_positions(cls, tabs_repeated, 3, b, s, o)), TARN_ERR_PARAM, "", 6},
    {"ESC D column going back", B(tarn_cmd_set_horizontal_tab_positions(cls, tabs_back, 3, b, s, o)), TARN_ERR_PARAM, "", 6},
    {"ESC D 257 are not 1", B(tarn_cmd_set_horizontal_tab_positions(cls, nullptr, 257, b, s, o)), TARN_ERR_PARAM, "", 260},
    {"ESC D null data", B(tarn_cmd_set_horizontal_tab_positions(cls, nullptr, 2, b, s, o)), TARN_ERR_PARAM, "", 5},

    // Code table: ESC t, or the four GS ( E user-setting commands.
    {"ESC t 11", B(tarn_cmd_select_character_code_table(cls, 0x11, 0, b, s, o)), TARN_OK, "1B7411", 3},
    // Each pL pH counts the bytes after it: IN, value 08 = n, ask for value 08, OUT.
    {"GS ( E run for table 2", B(tarn_cmd_select_character_code_table(cls, 2, 1, b, s, o)), TARN_OK,
     "1D2845030001494E 1D284504000508 02 00 1D28450200 0608 1D28450400024F5554", 33},
    {"GS ( E run, table 0x1FF", B(tarn_cmd_select_character_code_table(cls, 0x1FF, 1, b, s, o)), TARN_OK,
     "1D2845030001494E 1D284504000508 FF 00 1D28450200 0608 1D28450400024F5554", 33},

    // Print area: room for 11 bytes always, 10 written but by model 0x1102.
    {"ESC W", B(tarn_cmd_set_print_area_in_page_mode(cls, 1, 2, 0x100, 0xFFFF, b, s, o)), TARN_OK,
     "1B57 0100 0200 0001 FFFF", 10, 11},
    {"ESC W model 1102",
     B(tarn_cmd_set_print_area_in_page_mode((cls & 0xFFFF) | 0x11020000, 1, 2, 0x100, 0xFFFF, b, s, o)), TARN_OK,
     "1B57 00 0100 0200 0001 FFFF", 11},
    {"ESC W model 1103",
     B(tarn_cmd_set_print_area_in_page_mode((cls & 0xFFFF) | 0x11030000, 0, 0, 0, 0, b, s, o)), TARN_OK,
     "1B57 0000 0000 0000 0000", 10, 11},
    {"ESC W x 65536", B(tarn_cmd_set_print_area_in_page_mode(cls, 65536, 0, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 10, 11},
    {"ESC W y -1", B(tarn_cmd_set_print_area_in_page_mode(cls, 0, -1, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 10, 11},
    {"ESC W dx 65536", B(tarn_cmd_set_print_area_in_page_mode(cls, 0, 0, 65536, 0, b, s, o)), TARN_ERR_PARAM, "", 10, 11},
    {"ESC W dy -1", B(tarn_cmd_set_print_area_in_page_mode(cls, 0, 0, 0, -1, b, s, o)), TARN_ERR_PARAM, "", 10, 11},
};

TEST(TextBuilders, BytesAndCheckOrder) {
    // The rows do not stop the loop by themselves, so one run can report several wrong builders.
    for (const builder_case &c : cases) check(c);
}

// The form decides the room, so it is tested before the room: class, null buffer, form,
// room.
TEST(TextBuilders, CodeTableFormBeforeRoom) {
    // Each row carries more than one fault where it can, so the result shows which test came
    // first. The first row is wrong in class, buffer, form and size, and the class is reported;
    // the second has a good class and a bad form, and the null buffer is reported. This local
    // table hides the larger one of the same name.
    struct {
        const char *what;
        // Either of two class values from the shared helpers, one with the ESC/POS form and one
        // without it.
        uint32_t cls;
        // Kept apart from size, so a null pointer can be paired with a size of 64 and its refusal
        // cannot be put down to missing room.
        bool null_buffer;
        // 0 asks for the 3-byte ESC t and 1 for the 33-byte GS ( E run. Other values have no
        // length, so they must be refused before the room can be worked out.
        int form;
        // The size told to the builder, not that of the real buffer. In a row that succeeds it is
        // also the number of bytes expected, so such a row must give exactly the room its command
        // needs.
        uint32_t size;
        // TARN_ERR_BUFFER stands for both a null buffer and too little room, so the other fields
        // of the row have to tell the two apart.
        int result;
    } const cases[] = {
        {"no ESC/POS", not_escpos, true, 5, 0, TARN_ERR_MODEL_TYPE},
        {"null buffer", escpos, true, 5, 64, TARN_ERR_BUFFER},
        {"form 2 without room", escpos, false, 2, 0, TARN_ERR_PARAM},
        {"form -1", escpos, false, -1, 64, TARN_ERR_PARAM},
        {"form 1 with 32 bytes", escpos, false, 1, 32, TARN_ERR_BUFFER},
        {"form 1 with 33 bytes", escpos, false, 1, 33, TARN_OK},
        {"form 0 with 2 bytes", escpos, false, 0, 2, TARN_ERR_BUFFER},
    };
    for (const auto &c : cases) {
        // Adds the row's label to a failure message, which would otherwise give only a line shared
        // by all rows.
        SCOPED_TRACE(c.what);
        // As large as the largest size in the table, so no row claims more room than really
        // exists. It is made anew for each row, and nothing carries over.
        std::vector<uint8_t> buf(64, 0xA5);
        // Starting at 0 makes the whole of size available, which puts the limit for form 1 exactly
        // between 32 and 33.
        uint32_t offset = 0;
        // The code table is 0, which is valid, so a parameter error here can come only from the
        // form.
        EXPECT_EQ(tarn_cmd_select_character_code_table(c.cls, 0, c.form,
                                                       c.null_buffer ? nullptr : buf.data(),
                                                       c.size, &offset),
                  c.result);
        // The one successful row has size 33 and writes 33 bytes, so size serves as the expected
        // offset. After any refusal the offset must still be 0, or a caller who goes on building
        // would leave a gap in the stream.
        EXPECT_EQ(offset, c.result == TARN_OK ? c.size : 0u);
    }
}

// Reverse feeds of any length fit exactly the room of their commands.
TEST(TextBuilders, LongReverseFeed) {
    // Room for 400 commands where 393 are needed, so the bytes after the last command can be
    // looked at without leaving the buffer.
    std::vector<uint8_t> buf(3 * 400, 0xA5);
    uint32_t offset = 0;
    // 100000 lines are 392 full commands of 255, which make 99960, and one more for the remaining
    // 40: 393 commands of 3 bytes. The size given is exactly that, 1179. This is an ASSERT because
    // the checks after it read the bytes this call should have written.
    ASSERT_EQ(tarn_cmd_print_and_reverse_feed_n_line(escpos, 100000, buf.data(), 3 * 393, &offset),
              TARN_OK);
    EXPECT_EQ(offset, 3u * 393u);
    // The slice takes the last full command, the one with the rest, 0x28 = 40, and the three bytes
    // behind it. Those still hold the fill, so nothing was written past the room given.
    EXPECT_EQ(hex(std::string(buf.begin() + 3 * 391, buf.begin() + 3 * 394)),
              "1b 65 ff 1b 65 28 a5 a5 a5");
    // Without this the next call would start at offset 1179, already past the 1178 bytes it is
    // given, and would no longer test a room that is one byte short.
    offset = 0;
    // One byte less and the whole feed is refused. The offset stays at 0 and does not stop after
    // the 392 commands that would have fitted.
    EXPECT_EQ(tarn_cmd_print_and_reverse_feed_n_line(escpos, 100000, buf.data(), 3 * 393 - 1,
                                                     &offset),
              TARN_ERR_BUFFER);
    EXPECT_EQ(offset, 0u);
    // The largest count needs 8421505 commands, about 25 million bytes, so 1200 cannot hold them.
    // Rounding up with n + 254 in an int would overflow here, and a wrapped count could pass for a
    // short or empty feed.
    EXPECT_EQ(tarn_cmd_print_and_reverse_feed_n_line(escpos, INT32_MAX, buf.data(), 1200, &offset),
              TARN_ERR_BUFFER);
}

} // namespace
