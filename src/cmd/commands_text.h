// Command table of the print, line-spacing, character and position builders, in
// standard and in page mode. One row per command, bytes in wire order; u8(i), u16le(i)
// name the builder's i-th value.
#pragma once

#include "cmd/command.h"

namespace tarn_cmd::table {

// Print and feed, page mode, line spacing.
inline constexpr command_template print_and_line_feed{
    "tarn_cmd_print_and_line_feed", "LF", {0x0A}};
inline constexpr command_template print_and_carriage_return{
    "tarn_cmd_print_and_carriage_return", "CR", {0x0D}};
inline constexpr command_template horizontal_tab{"tarn_cmd_horizontal_tab", "HT", {0x09}};
inline constexpr command_template cancel_print_data_in_page_mode{
    "tarn_cmd_cancel_print_data_in_page_mode", "CAN", {0x18}};
inline constexpr command_template print_data_in_page_mode{
    "tarn_cmd_print_data_in_page_mode", "ESC FF", {0x1B, 0x0C}};
inline constexpr command_template position_next_label{
    "tarn_cmd_position_next_label", "GS FF", {0x1D, 0x0C}};
inline constexpr command_template select_default_line_spacing{
    "tarn_cmd_select_default_line_spacing", "ESC 2", {0x1B, 0x32}};
inline constexpr command_template print_and_reverse_feed{
    "tarn_cmd_print_and_reverse_feed", "ESC K", {0x1B, 0x4B, u8(0)}};
inline constexpr command_template print_and_feed_n_line{
    "tarn_cmd_print_and_feed_n_line", "ESC d", {0x1B, 0x64, u8(0)}};
// One ESC e reverses at most 255 lines; longer reverse feeds are several of them.
inline constexpr command_template print_and_reverse_feed_n_line{
    "tarn_cmd_print_and_reverse_feed_n_line", "ESC e", {0x1B, 0x65, u8(0)}};

// Characters: spacing, print modes, fonts, character sets and sizes.
inline constexpr command_template set_right_side_character_spacing{
    "tarn_cmd_set_right_side_character_spacing", "ESC SP", {0x1B, 0x20, u8(0)}};
inline constexpr command_template select_print_modes{
    "tarn_cmd_select_print_modes", "ESC !", {0x1B, 0x21, u8(0)}};
inline constexpr command_template select_or_cancel_defined_charater_set{
    "tarn_cmd_select_or_cancel_defined_charater_set", "ESC %", {0x1B, 0x25, u8(0)}};
// 03: three bytes (24 dots) a column. The data is the first character's 3 x bytes, then
// for each further code one width byte w and 3 w bytes, so its length is found by
// walking the width bytes.
inline constexpr command_template define_user_defined_characters{
    "tarn_cmd_define_user_defined_characters", "ESC &",
    {0x1B, 0x26, 0x03, u8(0), u8(1), u8(2), data()}, class_escpos, data_length::special()};
inline constexpr command_template turn_underline_mode_on_off{
    "tarn_cmd_turn_underline_mode_on_off", "ESC -", {0x1B, 0x2D, u8(0)}};
inline constexpr command_template cancel_user_defined_characters{
    "tarn_cmd_cancel_user_defined_characters", "ESC ?", {0x1B, 0x3F, u8(0)}};
inline constexpr command_template turn_emphasized_mode_on_off{
    "tarn_cmd_turn_emphasized_mode_on_off", "ESC E", {0x1B, 0x45, u8(0)}};
inline constexpr command_template turn_double_strike_mode_on_off{
    "tarn_cmd_turn_double_strike_mode_on_off", "ESC G", {0x1B, 0x47, u8(0)}};
inline constexpr command_template select_character_font{
    "tarn_cmd_select_character_font", "ESC M", {0x1B, 0x4D, u8(0)}};
inline constexpr command_template select_an_international_character_set{
    "tarn_cmd_select_an_international_character_set", "ESC R", {0x1B, 0x52, u8(0)}};
inline constexpr command_template turn90_clockwise_rotation_mode_on_off{
    "tarn_cmd_turn90_clockwise_rotation_mode_on_off", "ESC V", {0x1B, 0x56, u8(0)}};
inline constexpr command_template turn_upside_down_print_mode_on_off{
    "tarn_cmd_turn_upside_down_print_mode_on_off", "ESC {", {0x1B, 0x7B, u8(0)}};
inline constexpr command_template select_character_size{
    "tarn_cmd_select_character_size", "GS !", {0x1D, 0x21, u8(0)}};
inline constexpr command_template turn_white_black_reverse_print_mode_on_off{
    "tarn_cmd_turn_white_black_reverse_print_mode_on_off", "GS B", {0x1D, 0x42, u8(0)}};
inline constexpr command_template turn_smoothing_mode_on_off{
    "tarn_cmd_turn_smoothing_mode_on_off", "GS b", {0x1D, 0x62, u8(0)}};

// Kanji characters: underline, spacing, font.
inline constexpr command_template turn_kanji_underline_mode_on_off{
    "tarn_cmd_turn_kanji_underline_mode_on_off", "FS -", {0x1C, 0x2D, u8(0)}};
inline constexpr command_template set_kanji_character_spacing{
    "tarn_cmd_set_kanji_character_spacing", "FS S", {0x1C, 0x53, u8(0), u8(1)}};
inline constexpr command_template select_kanji_character_font{
    "tarn_cmd_select_kanji_character_font", "FS ( A", {0x1C, 0x28, 0x41, 0x02, 0x00, 0x30, u8(0)}};

// Character code table: ESC t, or (form 1) a run of four GS ( E user-setting commands:
// enter the user-setting mode ("IN"), set customised value 08 (the code table) to the
// table number, ask for value 08 back (fn 06 takes the one value number), and end the
// session ("OUT").
inline constexpr command_template select_character_code_table{
    "tarn_cmd_select_character_code_table", "ESC t", {0x1B, 0x74, u8(0)}};
inline constexpr command_template code_table_setting_begin{
    "tarn_cmd_select_character_code_table", "GS ( E",
    {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}};
inline constexpr command_template code_table_setting_value{
    "tarn_cmd_select_character_code_table", "GS ( E",
    {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x08, u8(0), 0x00}};
inline constexpr command_template code_table_setting_query{
    "tarn_cmd_select_character_code_table", "GS ( E",
    {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x08}};
inline constexpr command_template code_table_setting_end{
    "tarn_cmd_select_character_code_table", "GS ( E",
    {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}};

// Tab positions, one byte each, ended by NUL.
inline constexpr command_template set_horizontal_tab_positions{
    "tarn_cmd_set_horizontal_tab_positions", "ESC D", {0x1B, 0x44, data(), 0x00},
    class_escpos, data_length::terminated()};

// Print position and print area.
inline constexpr command_template select_print_direction_in_page_mode{
    "tarn_cmd_select_print_direction_in_page_mode", "ESC T", {0x1B, 0x54, u8(0)}};
inline constexpr command_template set_print_position_to_the_beginning_of_print_line{
    "tarn_cmd_set_print_position_to_the_beginning_of_print_line", "GS T",
    {0x1D, 0x54, u8(0)}};
inline constexpr command_template set_absolute_print_position{
    "tarn_cmd_set_absolute_print_position", "ESC $", {0x1B, 0x24, u16le(0)}};
inline constexpr command_template set_relative_print_position{
    "tarn_cmd_set_relative_print_position", "ESC \\", {0x1B, 0x5C, u16le(0)}};
inline constexpr command_template set_absolute_vertical_print_position_in_page_mode{
    "tarn_cmd_set_absolute_vertical_print_position_in_page_mode", "GS $",
    {0x1D, 0x24, u16le(0)}};
inline constexpr command_template set_print_area_width{
    "tarn_cmd_set_print_area_width", "GS W", {0x1D, 0x57, u16le(0)}};
inline constexpr command_template set_relative_vertical_print_position_in_page_mode{
    "tarn_cmd_set_relative_vertical_print_position_in_page_mode", "GS \\",
    {0x1D, 0x5C, u16le(0)}};
inline constexpr command_template set_print_area_in_page_mode{
    "tarn_cmd_set_print_area_in_page_mode", "ESC W",
    {0x1B, 0x57, u16le(0), u16le(1), u16le(2), u16le(3)}};
// The printers of model code padded_print_area_model read one 00 byte before the area.
inline constexpr uint32_t padded_print_area_model = 0x1102;
inline constexpr command_template set_print_area_in_page_mode_padded{
    "tarn_cmd_set_print_area_in_page_mode", "ESC W",
    {0x1B, 0x57, 0x00, u16le(0), u16le(1), u16le(2), u16le(3)}};

// Every row above, for tools that walk the table.
inline constexpr const command_template *text_commands[] = {
    &print_and_line_feed,
    &print_and_carriage_return,
    &horizontal_tab,
    &cancel_print_data_in_page_mode,
    &print_data_in_page_mode,
    &position_next_label,
    &select_default_line_spacing,
    &print_and_reverse_feed,
    &print_and_feed_n_line,
    &print_and_reverse_feed_n_line,
    &set_right_side_character_spacing,
    &select_print_modes,
    &select_or_cancel_defined_charater_set,
    &define_user_defined_characters,
    &turn_underline_mode_on_off,
    &cancel_user_defined_characters,
    &turn_emphasized_mode_on_off,
    &turn_double_strike_mode_on_off,
    &select_character_font,
    &select_an_international_character_set,
    &turn90_clockwise_rotation_mode_on_off,
    &turn_upside_down_print_mode_on_off,
    &select_character_size,
    &turn_white_black_reverse_print_mode_on_off,
    &turn_smoothing_mode_on_off,
    &turn_kanji_underline_mode_on_off,
    &set_kanji_character_spacing,
    &select_kanji_character_font,
    &select_character_code_table,
    &code_table_setting_begin,
    &code_table_setting_value,
    &code_table_setting_query,
    &code_table_setting_end,
    &set_horizontal_tab_positions,
    &select_print_direction_in_page_mode,
    &set_print_position_to_the_beginning_of_print_line,
    &set_absolute_print_position,
    &set_relative_print_position,
    &set_absolute_vertical_print_position_in_page_mode,
    &set_print_area_width,
    &set_relative_vertical_print_position_in_page_mode,
    &set_print_area_in_page_mode,
    &set_print_area_in_page_mode_padded,
};

} // namespace tarn_cmd::table
