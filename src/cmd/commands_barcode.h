// Command table of the one-dimensional bar codes (HRI position and font, height, width,
// GS k) and of the two-dimensional PDF417 and QR symbols (GS ( k, whose mnemonic carries
// the function number: cn 30 is PDF417, cn 31 QR). One row per command, bytes in wire
// order; u8(i), u16le(i) name the builder's i-th value.
#pragma once

#include <cstdint>

#include "cmd/command.h"

namespace tarn_cmd::table {

inline constexpr command_template select_print_position_HRI_characters{
    "tarn_cmd_select_print_position_HRI_characters", "GS H", {0x1D, 0x48, u8(0)}};
inline constexpr command_template select_font_HRI_characters{
    "tarn_cmd_select_font_HRI_characters", "GS f", {0x1D, 0x66, u8(0)}};
inline constexpr command_template set_bar_code_height{
    "tarn_cmd_set_bar_code_height", "GS h", {0x1D, 0x68, u8(0)}};
inline constexpr command_template set_bar_code_width{
    "tarn_cmd_set_bar_code_width", "GS w", {0x1D, 0x77, u8(0)}};

// GS k comes in two shapes told apart only by the symbology byte m: function A (m 0..6)
// ends its data with a NUL, function B (m 65..79) counts it in one byte n before it. One
// row per symbology, so that a decoder knows the shape from m; m is field 0 and n field 1.
// m 74..79 (GS1-128, the GS1 DataBar family, Code 128 with automatic code sets) are the
// extended bar codes, a builder of their own.
constexpr command_template print_bar_code_function_a(uint8_t m) {
    return {"tarn_cmd_print_bar_code", "GS k A", {0x1D, 0x6B, fixed(0, m), data(), 0x00},
            class_escpos, data_length::terminated()};
}
constexpr command_template print_bar_code_function_b(uint8_t m,
                                                     const char *builder = "tarn_cmd_print_bar_code") {
    return {builder, "GS k B", {0x1D, 0x6B, fixed(0, m), u8(1), data()}, class_escpos,
            data_length::field(1)};
}
constexpr command_template print_extended_bar_code_row(uint8_t m) {
    return print_bar_code_function_b(m, "tarn_cmd_print_extended_bar_code");
}
inline constexpr command_template print_bar_code_a[] = {
    print_bar_code_function_a(0), print_bar_code_function_a(1), print_bar_code_function_a(2),
    print_bar_code_function_a(3), print_bar_code_function_a(4), print_bar_code_function_a(5),
    print_bar_code_function_a(6),
};
inline constexpr command_template print_bar_code_b[] = {
    print_bar_code_function_b(65), print_bar_code_function_b(66), print_bar_code_function_b(67),
    print_bar_code_function_b(68), print_bar_code_function_b(69), print_bar_code_function_b(70),
    print_bar_code_function_b(71), print_bar_code_function_b(72), print_bar_code_function_b(73),
};
inline constexpr command_template print_extended_bar_code[] = {
    print_extended_bar_code_row(74), print_extended_bar_code_row(75),
    print_extended_bar_code_row(76), print_extended_bar_code_row(77),
    print_extended_bar_code_row(78), print_extended_bar_code_row(79),
};

inline constexpr command_template pdf417_set_the_number_of_columns_in_the_data_region{
    "tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region", "GS ( k 065",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, u8(0)}};
inline constexpr command_template pdf417_set_the_number_of_rows{
    "tarn_cmd_pdf417_set_the_number_of_rows", "GS ( k 066",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x42, u8(0)}};
inline constexpr command_template pdf417_set_the_width_of_the_module{
    "tarn_cmd_pdf417_set_the_width_of_the_module", "GS ( k 067",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x43, u8(0)}};
inline constexpr command_template pdf417_set_the_row_height{
    "tarn_cmd_pdf417_set_the_row_height", "GS ( k 068",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x44, u8(0)}};
inline constexpr command_template pdf417_set_the_error_correction_level{
    "tarn_cmd_pdf417_set_the_error_correction_level", "GS ( k 069",
    {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x45, u8(0), u8(1)}};
inline constexpr command_template pdf417_select_the_options{
    "tarn_cmd_pdf417_select_the_options", "GS ( k 070",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x46, u8(0)}};
// pL pH count the three bytes 30 50 30 and the data.
inline constexpr command_template pdf417_store_the_data_in_the_symbol_storage_area{
    "tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area", "GS ( k 080",
    {0x1D, 0x28, 0x6B, u16le(0), 0x30, 0x50, 0x30, data()}, class_escpos,
    data_length::after_field(0)};
inline constexpr command_template pdf417_print_the_symbol_data_in_the_symbol_storage_area{
    "tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area", "GS ( k 081",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30}};
inline constexpr command_template
    pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area{
        "tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_"
        "storage_area",
        "GS ( k 082", {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x52, 0x30}};

inline constexpr command_template qr_select_the_model{
    "tarn_cmd_qr_select_the_model", "GS ( k 165",
    {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, u8(0), 0x00}};
inline constexpr command_template qr_set_the_size_of_module{
    "tarn_cmd_qr_set_the_size_of_module", "GS ( k 167",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, u8(0)}};
inline constexpr command_template qr_select_the_error_correction_level{
    "tarn_cmd_qr_select_the_error_correction_level", "GS ( k 169",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, u8(0)}};
// pL pH count the three bytes 31 50 30 and the data.
inline constexpr command_template qr_store_the_data_in_the_symbol_storage_area{
    "tarn_cmd_qr_store_the_data_in_the_symbol_storage_area", "GS ( k 180",
    {0x1D, 0x28, 0x6B, u16le(0), 0x31, 0x50, 0x30, data()}, class_escpos,
    data_length::after_field(0)};
inline constexpr command_template qr_print_the_symbol_data_in_the_symbol_storage_area{
    "tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area", "GS ( k 181",
    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30}};
inline constexpr command_template
    qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area{
        "tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_"
        "storage_area",
        "GS ( k 182", {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x52, 0x30}};

// The older two-dimensional code commands: GS Z n selects the symbol (00 PDF417, 01 Data
// Matrix, 02 QR), ESC Z prints it at once from the data that follows, its fields by
// symbol: for QR the version (0 for the least that holds the data), the error correction
// level (4C, 4D, 51, 48: L, M, Q, H) and the module size in dots.
inline constexpr command_template select_2d_code_type{
    "tarn_cmd_select_2d_code_type", "GS Z", {0x1D, 0x5A, u8(0)}};
inline constexpr command_template print_2d_code{
    "tarn_cmd_print_2d_code", "ESC Z", {0x1B, 0x5A, u8(0), u8(1), u8(2), u16le(3), data()},
    class_escpos, data_length::field(3)};

// Every row above, for tools that walk the table.
inline constexpr const command_template *barcode_commands[] = {
    &select_print_position_HRI_characters,
    &select_font_HRI_characters,
    &set_bar_code_height,
    &set_bar_code_width,
    &print_bar_code_a[0], &print_bar_code_a[1], &print_bar_code_a[2], &print_bar_code_a[3],
    &print_bar_code_a[4], &print_bar_code_a[5], &print_bar_code_a[6],
    &print_bar_code_b[0], &print_bar_code_b[1], &print_bar_code_b[2], &print_bar_code_b[3],
    &print_bar_code_b[4], &print_bar_code_b[5], &print_bar_code_b[6], &print_bar_code_b[7],
    &print_bar_code_b[8],
    &print_extended_bar_code[0], &print_extended_bar_code[1], &print_extended_bar_code[2],
    &print_extended_bar_code[3], &print_extended_bar_code[4], &print_extended_bar_code[5],
    &pdf417_set_the_number_of_columns_in_the_data_region,
    &pdf417_set_the_number_of_rows,
    &pdf417_set_the_width_of_the_module,
    &pdf417_set_the_row_height,
    &pdf417_set_the_error_correction_level,
    &pdf417_select_the_options,
    &pdf417_store_the_data_in_the_symbol_storage_area,
    &pdf417_print_the_symbol_data_in_the_symbol_storage_area,
    &pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area,
    &qr_select_the_model,
    &qr_set_the_size_of_module,
    &qr_select_the_error_correction_level,
    &qr_store_the_data_in_the_symbol_storage_area,
    &qr_print_the_symbol_data_in_the_symbol_storage_area,
    &qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area,
    &select_2d_code_type,
    &print_2d_code,
};

} // namespace tarn_cmd::table
