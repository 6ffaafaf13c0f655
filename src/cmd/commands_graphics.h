// Command table of the bit-image and graphics builders: bit images, raster images, images
// kept in the printer's NV and download memory, and graphics staged in the print buffer.
// One row per command, bytes in wire order; u8(i), u16le(i), u32le(i) name the builder's
// i-th value.
#pragma once

#include "cmd/command.h"

namespace tarn_cmd::table {

// ESC * m nL nH: n columns of dots. One row per mode, since the mode decides the bytes a
// column takes: one (8 dots) for modes 00 and 01, three (24 dots) for 20 and 21.
inline constexpr command_template select_bit_image_mode_8_dot_single{
    "tarn_cmd_select_bit_image_mode", "ESC *", {0x1B, 0x2A, 0x00, u16le(0), data()},
    class_escpos, data_length::field(0)};
inline constexpr command_template select_bit_image_mode_8_dot_double{
    "tarn_cmd_select_bit_image_mode", "ESC *", {0x1B, 0x2A, 0x01, u16le(0), data()},
    class_escpos, data_length::field(0)};
inline constexpr command_template select_bit_image_mode_24_dot_single{
    "tarn_cmd_select_bit_image_mode", "ESC *", {0x1B, 0x2A, 0x20, u16le(0), data()},
    class_escpos, data_length::field(0, 3)};
inline constexpr command_template select_bit_image_mode_24_dot_double{
    "tarn_cmd_select_bit_image_mode", "ESC *", {0x1B, 0x2A, 0x21, u16le(0), data()},
    class_escpos, data_length::field(0, 3)};

inline constexpr command_template print_NV_bit_image{
    "tarn_cmd_print_NV_bit_image", "FS p", {0x1C, 0x70, u8(0), u8(1)}};
// n images follow, each a header xL xH yL yH and then x * y * 8 bytes: the decoder reads
// the headers one after another.
inline constexpr command_template define_nv_bit_image_fmode{
    "tarn_cmd_define_nv_bit_image_fmode", "FS q", {0x1C, 0x71, u8(0), data()}, class_escpos,
    data_length::special()};
// x * 8 columns of y bytes each.
inline constexpr command_template define_downloaded_bit_image{
    "tarn_cmd_define_downloaded_bit_image", "GS *", {0x1D, 0x2A, u8(0), u8(1), data()},
    class_escpos, data_length::product(0, 1, 8)};
inline constexpr command_template print_downloaded_bit_image{
    "tarn_cmd_print_downloaded_bit_image", "GS /", {0x1D, 0x2F, u8(0)}};
// y rows of x bytes; x is at most 128, so its high byte is always 00.
inline constexpr command_template print_raster_bit_image{
    "tarn_cmd_print_raster_bit_image", "GS v 0",
    {0x1D, 0x76, 0x30, u8(0), u8(1), 0x00, u16le(2), data()}, class_escpos,
    data_length::product(1, 2)};

// GS ( L functions without image data.
inline constexpr command_template transmit_the_NV_graphics_memory_capacity_gmode{
    "tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x30}};
// The one density is sent as both the horizontal and the vertical density.
inline constexpr command_template set_the_reference_dot_density_for_graphics_gmode{
    "tarn_cmd_set_the_reference_dot_density_for_graphics_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x31, u8(0), u8(0)}};
inline constexpr command_template print_the_graphics_data_in_the_print_buffer_gmode{
    "tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32}};
inline constexpr command_template transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode{
    "tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x33}};
inline constexpr command_template transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode{
    "tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x34}};
inline constexpr command_template transmit_the_key_code_list_for_defined_NV_graphics_gmode{
    "tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x40, 0x4B, 0x43}};
inline constexpr command_template delete_all_NV_graphics_data_gmode{
    "tarn_cmd_delete_all_NV_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x05, 0x00, 0x30, 0x41, 0x43, 0x4C, 0x52}};
inline constexpr command_template delete_the_specified_NV_graphics_data_gmode{
    "tarn_cmd_delete_the_specified_NV_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x42, u8(0), u8(1)}};
inline constexpr command_template transmit_the_key_code_list_for_defined_download_graphics_gmode{
    "tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x50, 0x4B, 0x43}};
inline constexpr command_template delete_all_memory_graphics_data_gmode{
    "tarn_cmd_delete_all_memory_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x05, 0x00, 0x30, 0x51, 0x43, 0x4C, 0x52}};
inline constexpr command_template delete_the_specified_download_memory_graphics_data_gmode{
    "tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x52, u8(0), u8(1)}};
inline constexpr command_template print_the_specified_downloaded_graphics_data_gmode{
    "tarn_cmd_print_the_specified_downloaded_graphics_data_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x55, u8(0), u8(1), u8(2), u8(3)}};

// Graphics definitions: kc1 kc2 name the image; 01 is the number of colours and 31 the
// colour of the one plane that follows. P counts every byte after itself, data included:
// the short form (GS ( L) carries it in two bytes, the long form (GS 8 L) in four.
inline constexpr command_template define_the_NV_graphics_data_raster_gmode_short{
    "tarn_cmd_define_the_NV_graphics_data_raster_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x43, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_NV_graphics_data_raster_gmode_long{
    "tarn_cmd_define_the_NV_graphics_data_raster_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x43, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_NV_graphics_data_column_gmode_short{
    "tarn_cmd_define_the_NV_graphics_data_column_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x44, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_NV_graphics_data_column_gmode_long{
    "tarn_cmd_define_the_NV_graphics_data_column_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x44, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_downloaded_graphics_data_raster_gmode_short{
    "tarn_cmd_define_the_downloaded_graphics_data_raster_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x53, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_downloaded_graphics_data_raster_gmode_long{
    "tarn_cmd_define_the_downloaded_graphics_data_raster_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x53, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_downloaded_graphics_data_column_gmode_short{
    "tarn_cmd_define_the_downloaded_graphics_data_column_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x54, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template define_the_downloaded_graphics_data_column_gmode_long{
    "tarn_cmd_define_the_downloaded_graphics_data_column_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x54, 0x30, u8(1), u8(2), 0x01,
     u16le(3), u16le(4), 0x31, data()},
    class_escpos, data_length::after_field(0)};

// Graphics staged in the print buffer, bx by the scale factors. Raster data goes with
// function 70, column data with function 71.
inline constexpr command_template store_the_graphics_data_in_the_print_buffer_raster_gmode_short{
    "tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x70, 0x30, u8(1), u8(2), 0x31,
     u16le(3), u16le(4), data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template store_the_graphics_data_in_the_print_buffer_raster_gmode_long{
    "tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x70, 0x30, u8(1), u8(2), 0x31,
     u16le(3), u16le(4), data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template store_the_graphics_data_in_the_print_buffer_column_gmode_short{
    "tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode", "GS ( L",
    {0x1D, 0x28, 0x4C, u16le(0), 0x30, 0x71, 0x30, u8(1), u8(2), 0x31,
     u16le(3), u16le(4), data()},
    class_escpos, data_length::after_field(0)};
inline constexpr command_template store_the_graphics_data_in_the_print_buffer_column_gmode_long{
    "tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode", "GS 8 L",
    {0x1D, 0x38, 0x4C, u32le(0), 0x30, 0x71, 0x30, u8(1), u8(2), 0x31,
     u16le(3), u16le(4), data()},
    class_escpos, data_length::after_field(0)};

// The two forms of each command above.
inline constexpr count_forms define_the_NV_graphics_data_raster_gmode{
    define_the_NV_graphics_data_raster_gmode_short,
    define_the_NV_graphics_data_raster_gmode_long};
inline constexpr count_forms define_the_NV_graphics_data_column_gmode{
    define_the_NV_graphics_data_column_gmode_short,
    define_the_NV_graphics_data_column_gmode_long};
inline constexpr count_forms define_the_downloaded_graphics_data_raster_gmode{
    define_the_downloaded_graphics_data_raster_gmode_short,
    define_the_downloaded_graphics_data_raster_gmode_long};
inline constexpr count_forms define_the_downloaded_graphics_data_column_gmode{
    define_the_downloaded_graphics_data_column_gmode_short,
    define_the_downloaded_graphics_data_column_gmode_long};
inline constexpr count_forms store_the_graphics_data_in_the_print_buffer_raster_gmode{
    store_the_graphics_data_in_the_print_buffer_raster_gmode_short,
    store_the_graphics_data_in_the_print_buffer_raster_gmode_long};
inline constexpr count_forms store_the_graphics_data_in_the_print_buffer_column_gmode{
    store_the_graphics_data_in_the_print_buffer_column_gmode_short,
    store_the_graphics_data_in_the_print_buffer_column_gmode_long};
// P = data + 11 for the definitions, data + 10 for the staged graphics.
static_assert(bytes_after_field(define_the_NV_graphics_data_raster_gmode_short, 0) == 11);
static_assert(bytes_after_field(define_the_NV_graphics_data_raster_gmode_long, 0) == 11);
static_assert(
    bytes_after_field(store_the_graphics_data_in_the_print_buffer_column_gmode_long, 0) == 10);

// Every row above, for tools that walk the table.
inline constexpr const command_template *graphics_commands[] = {
    &select_bit_image_mode_8_dot_single,
    &select_bit_image_mode_8_dot_double,
    &select_bit_image_mode_24_dot_single,
    &select_bit_image_mode_24_dot_double,
    &print_NV_bit_image,
    &define_nv_bit_image_fmode,
    &define_downloaded_bit_image,
    &print_downloaded_bit_image,
    &print_raster_bit_image,
    &transmit_the_NV_graphics_memory_capacity_gmode,
    &set_the_reference_dot_density_for_graphics_gmode,
    &print_the_graphics_data_in_the_print_buffer_gmode,
    &transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode,
    &transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode,
    &transmit_the_key_code_list_for_defined_NV_graphics_gmode,
    &delete_all_NV_graphics_data_gmode,
    &delete_the_specified_NV_graphics_data_gmode,
    &transmit_the_key_code_list_for_defined_download_graphics_gmode,
    &delete_all_memory_graphics_data_gmode,
    &delete_the_specified_download_memory_graphics_data_gmode,
    &print_the_specified_downloaded_graphics_data_gmode,
    &define_the_NV_graphics_data_raster_gmode_short,
    &define_the_NV_graphics_data_raster_gmode_long,
    &define_the_NV_graphics_data_column_gmode_short,
    &define_the_NV_graphics_data_column_gmode_long,
    &define_the_downloaded_graphics_data_raster_gmode_short,
    &define_the_downloaded_graphics_data_raster_gmode_long,
    &define_the_downloaded_graphics_data_column_gmode_short,
    &define_the_downloaded_graphics_data_column_gmode_long,
    &store_the_graphics_data_in_the_print_buffer_raster_gmode_short,
    &store_the_graphics_data_in_the_print_buffer_raster_gmode_long,
    &store_the_graphics_data_in_the_print_buffer_column_gmode_short,
    &store_the_graphics_data_in_the_print_buffer_column_gmode_long,
};

} // namespace tarn_cmd::table
