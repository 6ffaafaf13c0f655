// Command table of the mechanism and control commands: initialisation and mode switches,
// cutter, label and paper positioning, macros, test print, head energizing and print
// control, line and box drawing, user NV memory, peripheral selection, the buzzer and the
// USB control sequences. One row per command, bytes in wire order; u8(i), u16le(i),
// u32le(i) name the builder's i-th value.
#pragma once

#include "cmd/command.h"

namespace tarn_cmd::table {

// Class bit of printers that take the USB control sequences (with class_escpos).
inline constexpr uint32_t class_usb_control = 0x1000;

inline constexpr command_template initialize_printer{
    "tarn_cmd_initialize_printer", "ESC @", {0x1B, 0x40}};
inline constexpr command_template select_page_mode{
    "tarn_cmd_select_page_mode", "ESC L", {0x1B, 0x4C}};
inline constexpr command_template select_standard_mode{
    "tarn_cmd_select_standard_mode", "ESC S", {0x1B, 0x53}};
inline constexpr command_template return_home{
    "tarn_cmd_return_home", "ESC <", {0x1B, 0x3C}};
inline constexpr command_template partial_cut_one_point_left_uncut{
    "tarn_cmd_partial_cut_one_point_left_uncut", "ESC i", {0x1B, 0x69}};
inline constexpr command_template partial_cut_three_point_left_uncut{
    "tarn_cmd_partial_cut_three_point_left_uncut", "ESC m", {0x1B, 0x6D}};
inline constexpr command_template start_macro_definition{
    "tarn_cmd_start_macro_definition", "GS :", {0x1D, 0x3A}};
inline constexpr command_template select_kanji_character_mode{
    "tarn_cmd_select_kanji_character_mode", "FS &", {0x1C, 0x26}};
inline constexpr command_template cancel_kanji_character_mode{
    "tarn_cmd_cancel_kanji_character_mode", "FS .", {0x1C, 0x2E}};

inline constexpr command_template select_kanji_code_system{
    "tarn_cmd_select_kanji_code_system", "FS C", {0x1C, 0x43, u8(0)}};
inline constexpr command_template select_unidirectional_print_mode{
    "tarn_cmd_select_unidirectional_print_mode", "ESC U", {0x1B, 0x55, u8(0)}};
inline constexpr command_template select_peripheral_device{
    "tarn_cmd_select_peripheral_device", "ESC =", {0x1B, 0x3D, u8(0)}};
// GS V: the mode byte m decides what follows it, so each mode has a row of its own.
// Function A, m 00, 01, 30, 31: the cut alone.
constexpr command_template select_cut_mode_and_cut_paper_row(uint8_t m) {
    return {"tarn_cmd_select_cut_mode_and_cut_paper", "GS V", {0x1D, 0x56, fixed(0, m)}};
}
inline constexpr command_template select_cut_mode_and_cut_paper[] = {
    select_cut_mode_and_cut_paper_row(0x00), select_cut_mode_and_cut_paper_row(0x01),
    select_cut_mode_and_cut_paper_row(0x30), select_cut_mode_and_cut_paper_row(0x31)};
// Function C, m 61 (full) and 62 (partial): the cut is kept until the paper has been fed
// to the cutting position plus n, after what is printed next.
constexpr command_template reserve_paper_cut_row(uint8_t m) {
    return {"tarn_cmd_reserve_paper_cut", "GS V", {0x1D, 0x56, fixed(0, m), u8(1)}};
}
inline constexpr command_template reserve_paper_cut[] = {reserve_paper_cut_row(0x61),
                                                         reserve_paper_cut_row(0x62)};
// Function D, m 67 (full) and 68 (partial): feed to the cutting position plus n, cut, then
// feed back to the print starting position.
constexpr command_template cut_paper_and_return_row(uint8_t m) {
    return {"tarn_cmd_cut_paper_and_return", "GS V", {0x1D, 0x56, fixed(0, m), u8(1)}};
}
inline constexpr command_template cut_paper_and_return[] = {cut_paper_and_return_row(0x67),
                                                            cut_paper_and_return_row(0x68)};
inline constexpr command_template execute_macro{
    "tarn_cmd_execute_macro", "GS ^", {0x1D, 0x5E, u8(0), u8(1), u8(2)}};
inline constexpr command_template transmit_printer_id{
    "tarn_cmd_transmit_printer_id", "GS I", {0x1D, 0x49, u8(0)}};
inline constexpr command_template set_horizontal_and_vertical_motion_units{
    "tarn_cmd_set_horizontal_and_vertical_motion_units", "GS P", {0x1D, 0x50, u8(0), u8(1)}};
inline constexpr command_template execute_test_print{
    "tarn_cmd_execute_test_print", "GS ( A", {0x1D, 0x28, 0x41, 0x02, 0x00, u8(0), u8(1)}};
inline constexpr command_template select_the_print_control_mode{
    "tarn_cmd_select_the_print_control_mode", "GS ( K",
    {0x1D, 0x28, 0x4B, 0x02, 0x00, 0x30, u8(0)}};
inline constexpr command_template select_the_number_of_parts_for_the_thermal_head_energizing{
    "tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing", "GS ( K",
    {0x1D, 0x28, 0x4B, 0x02, 0x00, 0x61, u8(0)}};
inline constexpr command_template feed_paper_to_the_label_peeling_position{
    "tarn_cmd_feed_paper_to_the_label_peeling_position", "FS ( L",
    {0x1C, 0x28, 0x4C, 0x02, 0x00, 0x41, u8(0)}};
inline constexpr command_template feed_paper_to_the_cutting_position{
    "tarn_cmd_feed_paper_to_the_cutting_position", "FS ( L",
    {0x1C, 0x28, 0x4C, 0x02, 0x00, 0x42, u8(0)}};
inline constexpr command_template feed_paper_to_the_print_starting_position{
    "tarn_cmd_feed_paper_to_the_print_starting_position", "FS ( L",
    {0x1C, 0x28, 0x4C, 0x02, 0x00, 0x43, u8(0)}};
// Address (four bytes, lowest first), then the count of bytes to read.
inline constexpr command_template read_from_nv_user_memory{
    "tarn_cmd_read_from_nv_user_memory", "FS g 2",
    {0x1C, 0x67, 0x32, 0x00, u32le(0), u16le(1)}};
// ESC B n t: the buzzer n times for t x 50 ms, as most receipt printers sound it.
inline constexpr command_template beep_buzzer{
    "tarn_cmd_beep_buzzer", "ESC B", {0x1B, 0x42, u8(0), u8(1)}};
inline constexpr command_template set_buzzer{
    "tarn_cmd_set_buzzer", "buzzer", {0x12, 0x27, 0x77, 0x10, u8(0), 0x0D, 0x0A}};

// pL pH count the function byte 14 and the (a, b) pairs after it.
inline constexpr command_template enable_real_time_command{
    "tarn_cmd_enable_real_time_command", "GS ( D",
    {0x1D, 0x28, 0x44, u16le(0), 0x14, data()}, class_escpos, data_length::after_field(0)};
// pL pH (0C 00 for a line, 0E 00 for a box) is the count of the drawing data that follows
// the function byte.
inline constexpr command_template draw_line{
    "tarn_cmd_draw_line", "GS ( Q", {0x1D, 0x28, 0x51, u16le(0), 0x30, data()}, class_escpos,
    data_length::field(0)};
inline constexpr command_template draw_rectangle{
    "tarn_cmd_draw_rectangle", "GS ( Q", {0x1D, 0x28, 0x51, u16le(0), 0x31, data()},
    class_escpos, data_length::field(0)};
// Address (four bytes, lowest first), the count of bytes, then those bytes.
inline constexpr command_template write_to_nv_user_memory{
    "tarn_cmd_write_to_nv_user_memory", "FS g 1",
    {0x1C, 0x67, 0x31, 0x00, u32le(0), u16le(1), data()}, class_escpos, data_length::field(1)};

inline constexpr command_template usb_ctl_kind_1{
    "tarn_cmd_usb_ctl", "USB control 1", {0x1E, 0x1E, 0x1E}, class_escpos | class_usb_control};
inline constexpr command_template usb_ctl_kind_2{
    "tarn_cmd_usb_ctl", "USB control 2", {0x1E, 0x10, 0x04}, class_escpos | class_usb_control};

// Every row above, for tools that walk the table.
inline constexpr const command_template *control_commands[] = {
    &initialize_printer,
    &select_page_mode,
    &select_standard_mode,
    &return_home,
    &partial_cut_one_point_left_uncut,
    &partial_cut_three_point_left_uncut,
    &start_macro_definition,
    &select_kanji_character_mode,
    &cancel_kanji_character_mode,
    &select_kanji_code_system,
    &select_unidirectional_print_mode,
    &select_peripheral_device,
    &select_cut_mode_and_cut_paper[0],
    &select_cut_mode_and_cut_paper[1],
    &select_cut_mode_and_cut_paper[2],
    &select_cut_mode_and_cut_paper[3],
    &reserve_paper_cut[0],
    &reserve_paper_cut[1],
    &cut_paper_and_return[0],
    &cut_paper_and_return[1],
    &execute_macro,
    &transmit_printer_id,
    &set_horizontal_and_vertical_motion_units,
    &execute_test_print,
    &select_the_print_control_mode,
    &select_the_number_of_parts_for_the_thermal_head_energizing,
    &feed_paper_to_the_label_peeling_position,
    &feed_paper_to_the_cutting_position,
    &feed_paper_to_the_print_starting_position,
    &read_from_nv_user_memory,
    &set_buzzer,
    &beep_buzzer,
    &enable_real_time_command,
    &draw_line,
    &draw_rectangle,
    &write_to_nv_user_memory,
    &usb_ctl_kind_1,
    &usb_ctl_kind_2,
};

} // namespace tarn_cmd::table
