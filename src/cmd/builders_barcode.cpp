// The builders of the one-dimensional bar codes and of the PDF417 and QR symbols. Each
// reads like its row of the command table: the tests on its parameters, then the values
// that fill the template.

#include <cstring>

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_barcode.h"

using namespace tarn_cmd;

namespace {

// Most symbol data a GS ( k store carries: its pL pH count the data and three bytes more.
constexpr int max_symbol_data = 0xFFFF - 3;

// A GS ( k store: pL pH = length + 3, then the data.
int store_symbol_data(const command_template &t, uint32_t printer_class, const uint8_t *data,
                      int length, int min_length, uint8_t *buffer, uint32_t size,
                      uint32_t *offset) {
    // In 64 bits: a refused length near INT_MAX must not overflow on the way.
    return write_one(printer_class, t, {int32_t(int64_t(length) + 3)}, data, length,
                     data != nullptr && length >= min_length && length <= max_symbol_data,
                     buffer, size, offset);
}

} // namespace

// n is checked as a whole int.
int tarn_cmd_select_print_position_HRI_characters(uint32_t printer_class, int n,
                                                  uint8_t *buffer, uint32_t size,
                                                  uint32_t *offset) {
    return write_one(printer_class, table::select_print_position_HRI_characters, {n},
                     (n >= 0 && n <= 3) || (n >= 48 && n <= 51), buffer, size, offset);
}

int tarn_cmd_select_font_HRI_characters(uint32_t printer_class, int n, uint8_t *buffer,
                                        uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_font_HRI_characters, {n},
                     one_of(low_byte(n), {0x00, 0x01, 0x30, 0x31}), buffer, size, offset);
}

int tarn_cmd_set_bar_code_height(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::set_bar_code_height, {n}, low_byte(n) != 0,
                     buffer, size, offset);
}

int tarn_cmd_set_bar_code_width(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                uint32_t *offset) {
    return write_one(printer_class, table::set_bar_code_width, {n},
                     low_byte(n) >= 1 && low_byte(n) <= 6, buffer, size, offset);
}

// No data (a null pointer or a length of 0) prints nothing and succeeds, whatever the
// class and the buffer. Otherwise the symbology m (a whole int) picks the shape:
// function A (0..6) ends the data with a NUL, so the data may hold none; function B
// (65..73) counts it in one byte, so it holds at most 255 bytes. Either takes length + 4
// bytes.
int tarn_cmd_print_bar_code(uint32_t printer_class, int m, const uint8_t *data, int length,
                            uint8_t *buffer, uint32_t size, uint32_t *offset) {
    if (data == nullptr || length == 0) return TARN_OK;
    const bool function_a = m >= 0 && m <= 6;
    const bool function_b = m >= 65 && m <= 73;
    // The rows differ only in m, so any row serves the class and room tests of a bad m.
    const command_template &t = function_b ? row_for(table::print_bar_code_b, uint32_t(m))
                                : function_a ? row_for(table::print_bar_code_a, uint32_t(m))
                                             : table::print_bar_code_a[0];
    writer w(printer_class, t, buffer, size, offset, length);
    w.require(function_a || function_b);
    if (w.ok() && function_a) w.require(std::memchr(data, 0x00, size_t(length)) == nullptr);
    if (function_b) w.require(length <= 0xFF);
    w.put(t, {m, length}, data, uint32_t(length));
    return w.finish();
}

// m 74..79 (a whole int), 1 to 255 data bytes counted in one byte n.
int tarn_cmd_print_extended_bar_code(uint32_t printer_class, int m, const uint8_t *data,
                                     int length, uint8_t *buffer, uint32_t size,
                                     uint32_t *offset) {
    const bool known = m >= 74 && m <= 79;
    return write_one(printer_class,
                     row_for(table::print_extended_bar_code, known ? uint32_t(m) : 0), {m, length},
                     data, length, known && data != nullptr && length >= 1 && length <= 0xFF,
                     buffer, size, offset);
}

int tarn_cmd_select_2d_code_type(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::select_2d_code_type, {n},
                     one_of(low_byte(n), {0x00, 0x01, 0x02}), buffer, size, offset);
}

// m, n and k as the symbol GS Z chose takes them (unchecked here); 1 to 65535 data bytes,
// counted in dL dH.
int tarn_cmd_print_2d_code(uint32_t printer_class, int m, int n, int k, const uint8_t *data,
                           int length, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_2d_code, {m, n, k, length}, data, length,
                     data != nullptr && length >= 1 && length <= 0xFFFF, buffer, size, offset);
}

int tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(uint32_t printer_class, int n,
                                                                 uint8_t *buffer, uint32_t size,
                                                                 uint32_t *offset) {
    return write_one(printer_class, table::pdf417_set_the_number_of_columns_in_the_data_region,
                     {n}, low_byte(n) <= 0x1E, buffer, size, offset);
}

int tarn_cmd_pdf417_set_the_number_of_rows(uint32_t printer_class, int n, uint8_t *buffer,
                                           uint32_t size, uint32_t *offset) {
    const uint32_t rows = low_byte(n);
    return write_one(printer_class, table::pdf417_set_the_number_of_rows, {n},
                     rows == 0 || (rows >= 0x03 && rows <= 0x5A), buffer, size, offset);
}

int tarn_cmd_pdf417_set_the_width_of_the_module(uint32_t printer_class, int n, uint8_t *buffer,
                                                uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::pdf417_set_the_width_of_the_module, {n},
                     low_byte(n) >= 0x02 && low_byte(n) <= 0x08, buffer, size, offset);
}

int tarn_cmd_pdf417_set_the_row_height(uint32_t printer_class, int n, uint8_t *buffer,
                                       uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::pdf417_set_the_row_height, {n},
                     low_byte(n) >= 0x02 && low_byte(n) <= 0x08, buffer, size, offset);
}

// m 30 gives the level itself (n 30..38), m 31 a share of the symbol (n 1..40).
int tarn_cmd_pdf417_set_the_error_correction_level(uint32_t printer_class, int m, int n,
                                                   uint8_t *buffer, uint32_t size,
                                                   uint32_t *offset) {
    const uint32_t how = low_byte(m), level = low_byte(n);
    const bool ok = (how == 0x30 && level >= 0x30 && level <= 0x38) ||
                    (how == 0x31 && level >= 0x01 && level <= 0x28);
    return write_one(printer_class, table::pdf417_set_the_error_correction_level, {m, n}, ok,
                     buffer, size, offset);
}

int tarn_cmd_pdf417_select_the_options(uint32_t printer_class, int n, uint8_t *buffer,
                                       uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::pdf417_select_the_options, {n},
                     one_of(low_byte(n), {0x00, 0x01}), buffer, size, offset);
}

// 1 to 65532 bytes of data.
int tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(uint32_t printer_class,
                                                              const uint8_t *data, int length,
                                                              uint8_t *buffer, uint32_t size,
                                                              uint32_t *offset) {
    return store_symbol_data(table::pdf417_store_the_data_in_the_symbol_storage_area,
                             printer_class, data, length, 1, buffer, size, offset);
}

int tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class,
                                                                     uint8_t *buffer,
                                                                     uint32_t size,
                                                                     uint32_t *offset) {
    return write_one(printer_class,
                     table::pdf417_print_the_symbol_data_in_the_symbol_storage_area, {}, true,
                     buffer, size, offset);
}

int tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(
    uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(
        printer_class,
        table::pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area,
        {}, true, buffer, size, offset);
}

int tarn_cmd_qr_select_the_model(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::qr_select_the_model, {n},
                     one_of(low_byte(n), {0x31, 0x32}), buffer, size, offset);
}

int tarn_cmd_qr_set_the_size_of_module(uint32_t printer_class, int n, uint8_t *buffer,
                                       uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::qr_set_the_size_of_module, {n},
                     low_byte(n) >= 0x01 && low_byte(n) <= 0x10, buffer, size, offset);
}

int tarn_cmd_qr_select_the_error_correction_level(uint32_t printer_class, int n,
                                                  uint8_t *buffer, uint32_t size,
                                                  uint32_t *offset) {
    return write_one(printer_class, table::qr_select_the_error_correction_level, {n},
                     low_byte(n) >= 0x30 && low_byte(n) <= 0x33, buffer, size, offset);
}

// 0 to 65532 bytes of data; the pointer must not be null even for none.
int tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(uint32_t printer_class,
                                                          const uint8_t *data, int length,
                                                          uint8_t *buffer, uint32_t size,
                                                          uint32_t *offset) {
    return store_symbol_data(table::qr_store_the_data_in_the_symbol_storage_area, printer_class,
                             data, length, 0, buffer, size, offset);
}

int tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area(uint32_t printer_class,
                                                                 uint8_t *buffer, uint32_t size,
                                                                 uint32_t *offset) {
    return write_one(printer_class,
                     table::qr_print_the_symbol_data_in_the_symbol_storage_area, {}, true,
                     buffer, size, offset);
}

int tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(
    uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(
        printer_class,
        table::qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area,
        {}, true, buffer, size, offset);
}
