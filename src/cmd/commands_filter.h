// Command table of the builders the filter's printer actions use: feed, cut, raster
// header, print settings and peripherals. One row per command, bytes in wire order;
// u8(i), u16le(i) name the builder's i-th value.
#pragma once

#include "cmd/command.h"

namespace tarn_cmd::table {

inline constexpr command_template print_and_return_standard_mode{
    "tarn_cmd_print_and_return_standard_mode", "FF", {0x0C}};
// One ESC J feeds at most 255 motion units; longer feeds are several of them.
inline constexpr command_template print_and_feed_paper{
    "tarn_cmd_print_and_feed_paper", "ESC J", {0x1B, 0x4A, u8(0)}};
// GS V, function B: the mode m (41 full, 42 partial cut) decides that a feed byte follows,
// so each mode has a row of its own.
inline constexpr command_template select_cut_mode_and_feed_paper_full{
    "tarn_cmd_select_cut_mode_and_feed_paper", "GS V", {0x1D, 0x56, fixed(0, 0x41), u8(1)}};
inline constexpr command_template select_cut_mode_and_feed_paper_partial{
    "tarn_cmd_select_cut_mode_and_feed_paper", "GS V", {0x1D, 0x56, fixed(0, 0x42), u8(1)}};
// Header only: x bytes per row and y rows of raster data follow it.
inline constexpr command_template print_raster_img_cmd_header{
    "tarn_cmd_print_raster_img_cmd_header", "GS v 0",
    {0x1D, 0x76, 0x30, u8(0), u16le(1), u16le(2)}};
inline constexpr command_template set_left_margin{
    "tarn_cmd_set_left_margin", "GS L", {0x1D, 0x4C, u16le(0)}};
inline constexpr command_template select_the_print_speed{
    "tarn_cmd_select_the_print_speed", "GS E", {0x1D, 0x45, u8(0)}};
inline constexpr command_template select_the_print_density{
    "tarn_cmd_select_the_print_density", "GS ( K",
    {0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, u8(0)}};
inline constexpr command_template set_line_spacing{
    "tarn_cmd_set_line_spacing", "ESC 3", {0x1B, 0x33, u8(0)}};
inline constexpr command_template beep_integrated_beeper{
    "tarn_cmd_beep_integrated_beeper", "ESC ( A",
    {0x1B, 0x28, 0x41, 0x05, 0x00, 0x61, 0x64, u8(0), u8(1), u8(2)}};
inline constexpr command_template generate_pulse{
    "tarn_cmd_generate_pulse", "ESC p", {0x1B, 0x70, u8(0), u8(1), u8(2)}};
inline constexpr command_template print_the_specified_NV_graphics_data_gmode{
    "tarn_cmd_print_the_specified_NV_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, u8(0), u8(1), u8(2), u8(3)}};
inline constexpr command_template select_justification{
    "tarn_cmd_select_justification", "ESC a", {0x1B, 0x61, u8(0)}};

// Every row above, for tools that walk the table.
inline constexpr const command_template *filter_commands[] = {
    &print_and_return_standard_mode,
    &print_and_feed_paper,
    &select_cut_mode_and_feed_paper_full,
    &select_cut_mode_and_feed_paper_partial,
    &print_raster_img_cmd_header,
    &set_left_margin,
    &select_the_print_speed,
    &select_the_print_density,
    &set_line_spacing,
    &beep_integrated_beeper,
    &generate_pulse,
    &print_the_specified_NV_graphics_data_gmode,
    &select_justification,
};

} // namespace tarn_cmd::table
