// The bar code, PDF417 and QR builders: bytes written, the order of the class, room and
// parameter tests, and the limits of the data the commands can carry.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

namespace {

using tarn_test::builder_case;
using tarn_test::escpos;
using tarn_test::hex;
using tarn_test::not_escpos;
using tarn_test::unhex;

// ASCII 1 to 8. Cases that need less data pass a smaller count, so a count of 2 sends 31 32; none
// may ask for more than 8.
const uint8_t digits[8] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
// The NUL stands in the middle, so data cut short at it would lose the 32 behind it. Commands that
// carry a count accept it (m 73 and 79), and the one that ends its data with a NUL refuses it (m
// 4).
const uint8_t with_nul[3] = {0x31, 0x00, 0x32};
// Thirteen digits make the count byte 0D, a value that could be mistaken for a carriage return.
const uint8_t gtin[13] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x31, 0x32, 0x33};
// One byte more than a one-byte count can express, for the extended bar code that must be refused.
const uint8_t long_data[256] = {};
// ASCII A to E, easy to spot behind a command's head. DataLengthsOutOfRange also passes this array
// with lengths far beyond 5, which works only because the builders refuse before they read any
// data.
const uint8_t five[5] = {0x41, 0x42, 0x43, 0x44, 0x45};
// The longest data that function B's one-byte count can describe.
const std::vector<uint8_t> bytes_255(255, 0x30);
// One byte past that limit. The bytes must not be 00, since the same data is also sent through
// function A, which refuses a NUL.
const std::vector<uint8_t> bytes_256(256, 0x30);

// The last number is the room for the whole command. Function A with 8 bytes needs 3 + 8 + 1 for
// the closing NUL = 12; function B needs 3 + 1 for the count + 8 = 12. A symbol store has a head
// of 8, so 5 bytes of data need 13, and its length field reads 0800, low byte first, for 5 + 3.
// Refused rows give the full room too, because check() expects the parameter error with that room
// and TARN_ERR_BUFFER with one byte less. Room 0 marks calls that succeed without writing; check()
// stops after the first call there.
const builder_case cases[] = {
    {"HRI position 0", B(tarn_cmd_select_print_position_HRI_characters(cls, 0, b, s, o)), TARN_OK, "1D4800", 3},
    {"HRI position 3", B(tarn_cmd_select_print_position_HRI_characters(cls, 3, b, s, o)), TARN_OK, "1D4803", 3},
    {"HRI position 48", B(tarn_cmd_select_print_position_HRI_characters(cls, 48, b, s, o)), TARN_OK, "1D4830", 3},
    {"HRI position 51", B(tarn_cmd_select_print_position_HRI_characters(cls, 51, b, s, o)), TARN_OK, "1D4833", 3},
    {"HRI position 4", B(tarn_cmd_select_print_position_HRI_characters(cls, 4, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"HRI position 47", B(tarn_cmd_select_print_position_HRI_characters(cls, 47, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"HRI position 52", B(tarn_cmd_select_print_position_HRI_characters(cls, 52, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"HRI position -1", B(tarn_cmd_select_print_position_HRI_characters(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"HRI position 0x100, a whole int",
     B(tarn_cmd_select_print_position_HRI_characters(cls, 0x100, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"HRI font 0", B(tarn_cmd_select_font_HRI_characters(cls, 0, b, s, o)), TARN_OK, "1D6600", 3},
    {"HRI font 1", B(tarn_cmd_select_font_HRI_characters(cls, 1, b, s, o)), TARN_OK, "1D6601", 3},
    {"HRI font 30", B(tarn_cmd_select_font_HRI_characters(cls, 0x30, b, s, o)), TARN_OK, "1D6630", 3},
    {"HRI font 0x131 is 31", B(tarn_cmd_select_font_HRI_characters(cls, 0x131, b, s, o)), TARN_OK, "1D6631", 3},
    {"HRI font 2", B(tarn_cmd_select_font_HRI_characters(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"HRI font 32", B(tarn_cmd_select_font_HRI_characters(cls, 0x32, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"height 1", B(tarn_cmd_set_bar_code_height(cls, 1, b, s, o)), TARN_OK, "1D6801", 3},
    {"height 255", B(tarn_cmd_set_bar_code_height(cls, 255, b, s, o)), TARN_OK, "1D68FF", 3},
    {"height 0", B(tarn_cmd_set_bar_code_height(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"height 0x100 is 0", B(tarn_cmd_set_bar_code_height(cls, 0x100, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"width 1", B(tarn_cmd_set_bar_code_width(cls, 1, b, s, o)), TARN_OK, "1D7701", 3},
    {"width 6", B(tarn_cmd_set_bar_code_width(cls, 6, b, s, o)), TARN_OK, "1D7706", 3},
    {"width 0", B(tarn_cmd_set_bar_code_width(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"width 7", B(tarn_cmd_set_bar_code_width(cls, 7, b, s, o)), TARN_ERR_PARAM, "", 3},

    {"bar code A m 4", B(tarn_cmd_print_bar_code(cls, 4, digits, 8, b, s, o)), TARN_OK,
     "1D6B04 3132333435363738 00", 12},
    {"bar code A m 0", B(tarn_cmd_print_bar_code(cls, 0, digits, 1, b, s, o)), TARN_OK, "1D6B00 31 00", 5},
    {"bar code A m 6", B(tarn_cmd_print_bar_code(cls, 6, digits, 2, b, s, o)), TARN_OK, "1D6B06 3132 00", 6},
    {"bar code B m 69", B(tarn_cmd_print_bar_code(cls, 69, digits, 8, b, s, o)), TARN_OK,
     "1D6B45 08 3132333435363738", 12},
    {"bar code B m 65", B(tarn_cmd_print_bar_code(cls, 65, digits, 1, b, s, o)), TARN_OK, "1D6B41 01 31", 5},
    {"bar code B m 73", B(tarn_cmd_print_bar_code(cls, 73, digits, 3, b, s, o)), TARN_OK, "1D6B49 03 313233", 7},
    {"bar code B may hold a NUL", B(tarn_cmd_print_bar_code(cls, 73, with_nul, 3, b, s, o)), TARN_OK,
     "1D6B49 03 310032", 7},
    {"bar code m 7", B(tarn_cmd_print_bar_code(cls, 7, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"bar code m 64", B(tarn_cmd_print_bar_code(cls, 64, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"bar code m 74", B(tarn_cmd_print_bar_code(cls, 74, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"bar code m -1", B(tarn_cmd_print_bar_code(cls, -1, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"bar code m INT_MIN", B(tarn_cmd_print_bar_code(cls, INT32_MIN, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"bar code m 0x104, a whole int", B(tarn_cmd_print_bar_code(cls, 0x104, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    // A NUL would end function A's data early and the rest would be read as commands.
    {"bar code A with a NUL", B(tarn_cmd_print_bar_code(cls, 4, with_nul, 3, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"bar code no data", B(tarn_cmd_print_bar_code(cls, 4, digits, 0, b, s, o)), TARN_OK, "", 0},
    {"GS Z QR", B(tarn_cmd_select_2d_code_type(cls, 2, b, s, o)), TARN_OK, "1D5A02", 3},
    {"GS Z 3", B(tarn_cmd_select_2d_code_type(cls, 3, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"ESC Z, QR version 5, level M, module 6", B(tarn_cmd_print_2d_code(cls, 5, 0x4D, 6, five, 5, b, s, o)),
     TARN_OK, "1B5A054D060500 4142434445", 12},
    {"ESC Z without data", B(tarn_cmd_print_2d_code(cls, 0, 0x4C, 3, five, 0, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"ESC Z null data", B(tarn_cmd_print_2d_code(cls, 0, 0x4C, 3, nullptr, 5, b, s, o)), TARN_ERR_PARAM, "", 12},
    // The extended bar codes: m 74..79, the length in one byte (0D here, which is no CR).
    {"GS1-128", B(tarn_cmd_print_extended_bar_code(cls, 74, digits, 2, b, s, o)), TARN_OK, "1D6B4A 02 3132", 6},
    {"DataBar omnidirectional, 13 digits", B(tarn_cmd_print_extended_bar_code(cls, 75, gtin, 13, b, s, o)),
     TARN_OK, "1D6B4B 0D 31323334353637383930313233", 17},
    {"Code 128 automatic", B(tarn_cmd_print_extended_bar_code(cls, 79, with_nul, 3, b, s, o)), TARN_OK,
     "1D6B4F 03 310032", 7},
    {"extended m 73", B(tarn_cmd_print_extended_bar_code(cls, 73, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"extended m 80", B(tarn_cmd_print_extended_bar_code(cls, 80, digits, 8, b, s, o)), TARN_ERR_PARAM, "", 12},
    {"extended m 0x14A, a whole int", B(tarn_cmd_print_extended_bar_code(cls, 0x14A, digits, 8, b, s, o)),
     TARN_ERR_PARAM, "", 12},
    {"extended no data", B(tarn_cmd_print_extended_bar_code(cls, 75, digits, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"extended null data", B(tarn_cmd_print_extended_bar_code(cls, 75, nullptr, 3, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"extended 256 bytes", B(tarn_cmd_print_extended_bar_code(cls, 78, long_data, 256, b, s, o)), TARN_ERR_PARAM,
     "", 260},
    {"bar code null data", B(tarn_cmd_print_bar_code(cls, 4, nullptr, 8, b, s, o)), TARN_OK, "", 0},

    {"PDF417 columns 0", B(tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(cls, 0, b, s, o)), TARN_OK,
     "1D286B03003041 00", 8},
    {"PDF417 columns 30", B(tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(cls, 30, b, s, o)), TARN_OK,
     "1D286B03003041 1E", 8},
    {"PDF417 columns 31", B(tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(cls, 31, b, s, o)),
     TARN_ERR_PARAM, "", 8},
    {"PDF417 columns -1", B(tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(cls, -1, b, s, o)),
     TARN_ERR_PARAM, "", 8},

    {"PDF417 rows 0", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 0, b, s, o)), TARN_OK, "1D286B03003042 00", 8},
    {"PDF417 rows 3", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 3, b, s, o)), TARN_OK, "1D286B03003042 03", 8},
    {"PDF417 rows 90", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 90, b, s, o)), TARN_OK, "1D286B03003042 5A", 8},
    {"PDF417 rows 1", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 1, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"PDF417 rows 2", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"PDF417 rows 91", B(tarn_cmd_pdf417_set_the_number_of_rows(cls, 91, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"PDF417 module width 2", B(tarn_cmd_pdf417_set_the_width_of_the_module(cls, 2, b, s, o)), TARN_OK,
     "1D286B03003043 02", 8},
    {"PDF417 module width 8", B(tarn_cmd_pdf417_set_the_width_of_the_module(cls, 8, b, s, o)), TARN_OK,
     "1D286B03003043 08", 8},
    {"PDF417 module width 1", B(tarn_cmd_pdf417_set_the_width_of_the_module(cls, 1, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"PDF417 module width 9", B(tarn_cmd_pdf417_set_the_width_of_the_module(cls, 9, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"PDF417 row height 2", B(tarn_cmd_pdf417_set_the_row_height(cls, 2, b, s, o)), TARN_OK, "1D286B03003044 02", 8},
    {"PDF417 row height 8", B(tarn_cmd_pdf417_set_the_row_height(cls, 8, b, s, o)), TARN_OK, "1D286B03003044 08", 8},
    {"PDF417 row height 1", B(tarn_cmd_pdf417_set_the_row_height(cls, 1, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"PDF417 row height 9", B(tarn_cmd_pdf417_set_the_row_height(cls, 9, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"PDF417 ECC 30 30", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x30, 0x30, b, s, o)), TARN_OK,
     "1D286B04003045 3030", 9},
    {"PDF417 ECC 30 38", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x30, 0x38, b, s, o)), TARN_OK,
     "1D286B04003045 3038", 9},
    {"PDF417 ECC 31 01", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x31, 0x01, b, s, o)), TARN_OK,
     "1D286B04003045 3101", 9},
    {"PDF417 ECC 31 28", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x31, 0x28, b, s, o)), TARN_OK,
     "1D286B04003045 3128", 9},
    {"PDF417 ECC 30 2F", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x30, 0x2F, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"PDF417 ECC 30 39", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x30, 0x39, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"PDF417 ECC 31 00", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x31, 0x00, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"PDF417 ECC 31 29", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x31, 0x29, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"PDF417 ECC 32 30", B(tarn_cmd_pdf417_set_the_error_correction_level(cls, 0x32, 0x30, b, s, o)),
     TARN_ERR_PARAM, "", 9},

    {"PDF417 options 0", B(tarn_cmd_pdf417_select_the_options(cls, 0, b, s, o)), TARN_OK, "1D286B03003046 00", 8},
    {"PDF417 options 1", B(tarn_cmd_pdf417_select_the_options(cls, 1, b, s, o)), TARN_OK, "1D286B03003046 01", 8},
    {"PDF417 options 2", B(tarn_cmd_pdf417_select_the_options(cls, 2, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"PDF417 store 5", B(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(cls, five, 5, b, s, o)),
     TARN_OK, "1D286B 0800 305030 4142434445", 13},
    {"PDF417 store 1", B(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(cls, five, 1, b, s, o)),
     TARN_OK, "1D286B 0400 305030 41", 9},
    {"PDF417 store 0", B(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(cls, five, 0, b, s, o)),
     TARN_ERR_PARAM, "", 8},
    {"PDF417 store null data", B(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(cls, nullptr, 5, b, s, o)),
     TARN_ERR_PARAM, "", 13},
    {"PDF417 print", B(tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area(cls, b, s, o)), TARN_OK,
     "1D286B03003051 30", 8},
    {"PDF417 size",
     B(tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(cls, b, s, o)),
     TARN_OK, "1D286B03003052 30", 8},

    {"QR model 31", B(tarn_cmd_qr_select_the_model(cls, 0x31, b, s, o)), TARN_OK, "1D286B04003141 3100", 9},
    {"QR model 32", B(tarn_cmd_qr_select_the_model(cls, 0x32, b, s, o)), TARN_OK, "1D286B04003141 3200", 9},
    {"QR model 30", B(tarn_cmd_qr_select_the_model(cls, 0x30, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"QR model 33", B(tarn_cmd_qr_select_the_model(cls, 0x33, b, s, o)), TARN_ERR_PARAM, "", 9},

    {"QR module 1", B(tarn_cmd_qr_set_the_size_of_module(cls, 1, b, s, o)), TARN_OK, "1D286B03003143 01", 8},
    {"QR module 16", B(tarn_cmd_qr_set_the_size_of_module(cls, 16, b, s, o)), TARN_OK, "1D286B03003143 10", 8},
    {"QR module 0", B(tarn_cmd_qr_set_the_size_of_module(cls, 0, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"QR module 17", B(tarn_cmd_qr_set_the_size_of_module(cls, 17, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"QR ECC 30", B(tarn_cmd_qr_select_the_error_correction_level(cls, 0x30, b, s, o)), TARN_OK,
     "1D286B03003145 30", 8},
    {"QR ECC 33", B(tarn_cmd_qr_select_the_error_correction_level(cls, 0x33, b, s, o)), TARN_OK,
     "1D286B03003145 33", 8},
    {"QR ECC 2F", B(tarn_cmd_qr_select_the_error_correction_level(cls, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"QR ECC 34", B(tarn_cmd_qr_select_the_error_correction_level(cls, 0x34, b, s, o)), TARN_ERR_PARAM, "", 8},

    {"QR store 5", B(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(cls, five, 5, b, s, o)), TARN_OK,
     "1D286B 0800 315030 4142434445", 13},
    {"QR store 0", B(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(cls, five, 0, b, s, o)), TARN_OK,
     "1D286B 0300 315030", 8},
    {"QR store null data", B(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(cls, nullptr, 0, b, s, o)),
     TARN_ERR_PARAM, "", 8},
    {"QR print", B(tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area(cls, b, s, o)), TARN_OK,
     "1D286B03003151 30", 8},
    {"QR size",
     B(tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(cls, b, s, o)),
     TARN_OK, "1D286B03003152 30", 8},
};

// A row with room gets five calls from check(): exact room, one byte too few, a null buffer, and
// two with the wrong class. Failures are not fatal and carry the row's text, so one run lists all
// failing rows.
TEST(BarcodeBuilders, BytesAndCheckOrder) {
    for (const builder_case &c : cases) tarn_test::check(c);
}

// No data prints nothing before any other test: not even the class or the buffer count.
TEST(BarcodeBuilders, BarCodeWithoutDataIsNoCommand) {
    uint32_t offset = 7;
    // Wrong class, null data, null buffer and no room at once: each would be an error for a real
    // command. The table cannot hold this call, since check() passes a fixed class and buffer.
    EXPECT_EQ(tarn_cmd_print_bar_code(not_escpos, 4, nullptr, 0, nullptr, 0, &offset), TARN_OK);
    // Here the data pointer is good and only the count is 0, so either one is enough to mean no
    // data. The offset pointer is null as well, so the builder has to return before it reads the
    // offset.
    EXPECT_EQ(tarn_cmd_print_bar_code(0, 99, digits, 0, nullptr, 0, nullptr), TARN_OK);
    EXPECT_EQ(offset, 7u);
}

// Function B counts its data in one byte: 255 bytes fit, 256 cannot be told and are
// refused rather than sent with a count of 00.
TEST(BarcodeBuilders, FunctionBDataLimit) {
    // 300 bytes leave room for each command below, the longest being 260, so a refusal at this
    // size is about the count and not the buffer.
    std::vector<uint8_t> buf(300, 0xA5);
    uint32_t offset = 0;
    // Fatal, because the offset and head checked next mean nothing if the command was not built.
    ASSERT_EQ(tarn_cmd_print_bar_code(escpos, 73, bytes_255.data(), 255, buf.data(), 300, &offset),
              TARN_OK);
    // 3 bytes of head, 1 count byte and 255 of data make 259.
    EXPECT_EQ(offset, 259u);
    // 49 is m 73, ff the count of 255 and 30 the first data byte.
    EXPECT_EQ(hex(std::string(buf.begin(), buf.begin() + 5)), "1d 6b 49 ff 30");
    // A new buffer, still holding only its fill, so that the refused call can be shown to have
    // written nothing.
    std::vector<uint8_t> fresh(300, 0xA5);
    offset = 0;
    // It would need 3 + 1 + 256 = 260 bytes and has 300. m 65 is the lower end of function B's
    // range, where the call above used the upper end, 73.
    EXPECT_EQ(tarn_cmd_print_bar_code(escpos, 65, bytes_256.data(), 256, fresh.data(), 300, &offset),
              TARN_ERR_PARAM);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(fresh, std::vector<uint8_t>(300, 0xA5));
    // Function A has no count: 256 bytes are fine.
    EXPECT_EQ(tarn_cmd_print_bar_code(escpos, 4, bytes_256.data(), 256, fresh.data(), 300, &offset),
              TARN_OK);
    // The refused call left the offset at 0, so this is the command's own length: 3 + 256 + 1 for
    // the closing NUL.
    EXPECT_EQ(offset, 260u);
    // The last byte written. The buffer was filled with A5, so a zero here can only come from the
    // builder.
    EXPECT_EQ(fresh[259], 0x00);
    // Room is tested first: too little room for 256 bytes is a buffer fault.
    offset = 0;
    // The size passed is 259, one less than the 260 needed, although the vector itself is longer.
    // The count of 256 is bad as well, so the result shows which test comes first. The offset had
    // to go back to 0 above, as function A had moved it to 260.
    EXPECT_EQ(tarn_cmd_print_bar_code(escpos, 65, bytes_256.data(), 256, fresh.data(), 259, &offset),
              TARN_ERR_BUFFER);
}

// Negative lengths are refused whatever the room; the largest ones never fit.
TEST(BarcodeBuilders, DataLengthsOutOfRange) {
    // Left without a fill, since no call in this test is expected to write and nothing reads it
    // back.
    uint8_t buf[64];
    uint32_t offset = 0;
    // The total has to be computed in a type that can hold it: 2147483647 + 8 overflows a signed
    // int, but as uint32_t it is 2147483655 and is plainly more than 64. The length is also above
    // the 65532 limit, yet room is tested first. The array holds only 5 bytes, so the refusal must
    // come before any copying.
    EXPECT_EQ(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(escpos, five, INT32_MAX, buf, 64, &offset),
              TARN_ERR_BUFFER);
    EXPECT_EQ(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(escpos, five, INT32_MAX, buf, 64, &offset),
              TARN_ERR_BUFFER);
    // Function B adds 4 and not 8, and the length is also too large for its one-byte count; the
    // room test still answers first.
    EXPECT_EQ(tarn_cmd_print_bar_code(escpos, 65, five, INT32_MAX, buf, 64, &offset), TARN_ERR_BUFFER);
    // A negative length is an error, unlike a length of 0, which succeeds as no command. It has to
    // be caught while still signed: as uint32_t, -1 plus the 4 bytes of head and NUL wraps around
    // to 3, which would fit in 64.
    EXPECT_EQ(tarn_cmd_print_bar_code(escpos, 4, digits, -1, buf, 64, &offset), TARN_ERR_PARAM);
    // The same wrap with a head of 8 would give 7, which fits as well.
    EXPECT_EQ(tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(escpos, five, -1, buf, 64, &offset),
              TARN_ERR_PARAM);
    // INT32_MIN taken as unsigned is 2147483648, which would not fit and would give
    // TARN_ERR_BUFFER. TARN_ERR_PARAM therefore shows that the sign is tested before the room.
    EXPECT_EQ(tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(escpos, five, INT32_MIN, buf, 64, &offset),
              TARN_ERR_PARAM);
    // One offset is shared by the six calls, so this single check covers them all.
    EXPECT_EQ(offset, 0u);
}

// The stores' length field counts data and three bytes: 65532 bytes of data at most.
TEST(BarcodeBuilders, LongestSymbolData) {
    // One byte more than a store may carry; the accepted call uses the first 65532 of them.
    const std::vector<uint8_t> data(65533, 0x5A);
    // Both stores have the same signature and the same limit, so one loop can run them. They
    // differ in the head only, 30 for PDF417 and 31 for QR.
    struct {
        const char *what;
        int (*store)(uint32_t, const uint8_t *, int, uint8_t *, uint32_t, uint32_t *);
        // The first nine bytes expected: the head of 8 and one data byte. The length field ff ff
        // is 65532 + 3 = 65535, the largest value its two bytes can hold.
        const char *head;
    } const stores[] = {
        {"PDF417", tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area, "1d 28 6b ff ff 30 50 30 5a"},
        {"QR", tarn_cmd_qr_store_the_data_in_the_symbol_storage_area, "1d 28 6b ff ff 31 50 30 5a"},
    };
    for (const auto &s : stores) {
        SCOPED_TRACE(s.what);
        // Exactly full: 1 byte in front, 8 of head and 65532 of data make 65541.
        std::vector<uint8_t> buf(65541, 0xA5);
        // Starting at 1 shows that the size argument is the length of the whole buffer and not the
        // room left behind the offset. If it were the room left, the call would still pass, but
        // the next check ties the final offset to the buffer's end.
        uint32_t offset = 1;
        // Fatal, because the head is compared next. A failure ends the whole test, so the QR store
        // is not tried once PDF417 has failed here.
        ASSERT_EQ(s.store(escpos, data.data(), 65532, buf.data(), 65541, &offset), TARN_OK);
        EXPECT_EQ(offset, 65541u);
        EXPECT_EQ(hex(std::string(buf.begin() + 1, buf.begin() + 10)), s.head);
        // The byte in front of the starting offset belongs to the caller and must keep its fill.
        EXPECT_EQ(buf[0], 0xA5);
        // 65533 bytes of data would need 65541 with the head, so 65542 leaves one byte spare and
        // room cannot be the reason for the refusal.
        std::vector<uint8_t> fresh(65542, 0xA5);
        offset = 0;
        // 65533 + 3 is 65536, hex 10000, which does not fit the two-byte length field. Cut to two
        // bytes it would read 0000, and the printer would not take the data as part of the
        // command.
        EXPECT_EQ(s.store(escpos, data.data(), 65533, fresh.data(), 65542, &offset), TARN_ERR_PARAM);
        EXPECT_EQ(offset, 0u);
        // The refusal has to come before the head is written, not only before the data: a head
        // left in the buffer would show up here.
        EXPECT_EQ(fresh, std::vector<uint8_t>(65542, 0xA5));
    }
}

} // namespace
