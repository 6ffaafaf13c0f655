// The bit-image and graphics builders: bytes written, accepted and rejected parameters at
// their bounds, data lengths 0, exact and one short, the short and the long form of the
// graphics commands, and the order of the class, room and parameter tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "builder_check.h"
#include "capture.h"

// C linkage makes this link by its plain name, so the definition can live in a C source. The
// offset goes both ways: the caller sets where writing starts and finds it after the last byte
// written.
extern "C" int c_abi_build_text_graphics(uint8_t *buffer, uint32_t size, uint32_t *offset);

namespace {

using namespace tarn_test;

// Bytes that count up from 00, so expected data can be written down from its length alone. The
// long-form test reads 65536 bytes from the same source, so it must supply at least that many.
const uint8_t *const d = counting();

// Two NV bit images: 1 x 1 (8 bytes of dots), then 2 x 1 (16 bytes).
const uint8_t nv_images[] = {0x01, 0x00, 0x01, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                             0xA7, 0x02, 0x00, 0x01, 0x00, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5,
                             0xB6, 0xB7, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
// A bare header whose 65535 x 65535 claims 65535 * 65535 * 8 = 34358689800 bytes of dots, more
// than 32 bits can hold. It has to be refused on the four bytes present, without reading on and
// without a wrapped product passing for a match.
const uint8_t huge_nv_image[] = {0xFF, 0xFF, 0xFF, 0xFF};

// The last number is the length the command needs, given for refused rows too so that they get
// past the room test. It is mostly the head plus the data length passed, with a head of 5 for ESC
// *, 3 for FS q, 4 for GS *, 16 for a graphics definition and 15 for staged graphics. GS v 0 takes
// no data length, so its 8-byte head is followed by x * y: 129 x 1 needs 137 and 1 x 2304 needs
// 2312.
const builder_case cases[] = {
    // ESC *: one byte a column in the 8-dot modes, three in the 24-dot modes.
    {"ESC * 00", B(tarn_cmd_select_bit_image_mode(cls, 0x00, 3, d, 3, b, s, o)), TARN_OK, "1B2A00 0300 000102", 8},
    {"ESC * 01", B(tarn_cmd_select_bit_image_mode(cls, 0x01, 2, d, 2, b, s, o)), TARN_OK, "1B2A01 0200 0001", 7},
    {"ESC * 20", B(tarn_cmd_select_bit_image_mode(cls, 0x20, 1, d, 3, b, s, o)), TARN_OK, "1B2A20 0100 000102", 8},
    {"ESC * 21", B(tarn_cmd_select_bit_image_mode(cls, 0x21, 2, d, 6, b, s, o)), TARN_OK,
     "1B2A21 0200 000102030405", 11},
    {"ESC * 01 with two bytes a column", B(tarn_cmd_select_bit_image_mode(cls, 0x01, 2, d, 4, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"ESC * 21 with six bytes a column", B(tarn_cmd_select_bit_image_mode(cls, 0x21, 2, d, 12, b, s, o)),
     TARN_ERR_PARAM, "", 17},
    {"ESC * 20 one byte short", B(tarn_cmd_select_bit_image_mode(cls, 0x20, 1, d, 2, b, s, o)),
     TARN_ERR_PARAM, "", 7},
    {"ESC * without data", B(tarn_cmd_select_bit_image_mode(cls, 0x21, 2047, nullptr, 6141, b, s, o)),
     TARN_OK, "1B2A21 FF07", 5},
    {"ESC * data of length 0", B(tarn_cmd_select_bit_image_mode(cls, 0x00, 1, d, 0, b, s, o)), TARN_OK,
     "1B2A00 0100", 5},
    {"ESC * data of length -1", B(tarn_cmd_select_bit_image_mode(cls, 0x00, 1, d, -1, b, s, o)), TARN_OK,
     "1B2A00 0100", 5},
    {"ESC * mode 02", B(tarn_cmd_select_bit_image_mode(cls, 0x02, 1, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"ESC * mode 10", B(tarn_cmd_select_bit_image_mode(cls, 0x10, 1, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"ESC * n 0", B(tarn_cmd_select_bit_image_mode(cls, 0x00, 0, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"ESC * n 2048", B(tarn_cmd_select_bit_image_mode(cls, 0x00, 2048, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 5},

    {"FS p 1 0", B(tarn_cmd_print_NV_bit_image(cls, 1, 0, b, s, o)), TARN_OK, "1C700100", 4},
    {"FS p FF 33", B(tarn_cmd_print_NV_bit_image(cls, 0xFF, 0x33, b, s, o)), TARN_OK, "1C70FF33", 4},
    {"FS p 2 30", B(tarn_cmd_print_NV_bit_image(cls, 2, 0x30, b, s, o)), TARN_OK, "1C700230", 4},
    {"FS p n 0", B(tarn_cmd_print_NV_bit_image(cls, 0, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"FS p n 0x100", B(tarn_cmd_print_NV_bit_image(cls, 0x100, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"FS p m 4", B(tarn_cmd_print_NV_bit_image(cls, 1, 4, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"FS p m 2F", B(tarn_cmd_print_NV_bit_image(cls, 1, 0x2F, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"FS p m 34", B(tarn_cmd_print_NV_bit_image(cls, 1, 0x34, b, s, o)), TARN_ERR_PARAM, "", 4},

    // FS q n: exactly n images, each xL xH yL yH and x * y * 8 bytes.
    {"FS q one image", B(tarn_cmd_define_nv_bit_image_fmode(cls, 1, nv_images, 12, b, s, o)), TARN_OK,
     "1C7101 01000100 A0A1A2A3A4A5A6A7", 15},
    {"FS q two images", B(tarn_cmd_define_nv_bit_image_fmode(cls, 2, nv_images, 32, b, s, o)), TARN_OK,
     "1C7102 01000100 A0A1A2A3A4A5A6A7 02000100 B0B1B2B3B4B5B6B7C0C1C2C3C4C5C6C7", 35},
    {"FS q 2 with the data of one", B(tarn_cmd_define_nv_bit_image_fmode(cls, 2, nv_images, 12, b, s, o)), TARN_ERR_PARAM, "", 15},
    {"FS q 1 with the data of two", B(tarn_cmd_define_nv_bit_image_fmode(cls, 1, nv_images, 32, b, s, o)), TARN_ERR_PARAM, "", 35},
    {"FS q one byte short", B(tarn_cmd_define_nv_bit_image_fmode(cls, 2, nv_images, 31, b, s, o)), TARN_ERR_PARAM, "", 34},
    {"FS q header cut short", B(tarn_cmd_define_nv_bit_image_fmode(cls, 2, nv_images, 14, b, s, o)), TARN_ERR_PARAM, "", 17},
    {"FS q without data", B(tarn_cmd_define_nv_bit_image_fmode(cls, 1, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"FS q header of 65535 x 65535", B(tarn_cmd_define_nv_bit_image_fmode(cls, 1, huge_nv_image, 4, b, s, o)), TARN_ERR_PARAM, "", 7},
    {"FS q n 0", B(tarn_cmd_define_nv_bit_image_fmode(cls, 0, d, 2, b, s, o)), TARN_ERR_PARAM, "", 5},
    {"FS q null data", B(tarn_cmd_define_nv_bit_image_fmode(cls, 1, nullptr, 2, b, s, o)), TARN_ERR_PARAM, "", 5},

    // GS *: 8 x y bytes.
    {"GS * 1 1", B(tarn_cmd_define_downloaded_bit_image(cls, 1, 1, d, 8, b, s, o)), TARN_OK,
     "1D2A0101 0001020304050607", 12},
    {"GS * 2 3", B(tarn_cmd_define_downloaded_bit_image(cls, 2, 3, d, 48, b, s, o)), TARN_OK,
     "1D2A0203 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
     "202122232425262728292A2B2C2D2E2F", 52},
    {"GS * 2 3 one byte short", B(tarn_cmd_define_downloaded_bit_image(cls, 2, 3, d, 47, b, s, o)),
     TARN_ERR_PARAM, "", 51},
    {"GS * 2 3 one byte over", B(tarn_cmd_define_downloaded_bit_image(cls, 2, 3, d, 49, b, s, o)),
     TARN_ERR_PARAM, "", 53},
    {"GS * x 0", B(tarn_cmd_define_downloaded_bit_image(cls, 0, 1, nullptr, 0, b, s, o)), TARN_ERR_PARAM, "", 4},
    {"GS * y 0x100", B(tarn_cmd_define_downloaded_bit_image(cls, 1, 0x100, nullptr, 0, b, s, o)),
     TARN_ERR_PARAM, "", 4},

    {"GS / 0", B(tarn_cmd_print_downloaded_bit_image(cls, 0, b, s, o)), TARN_OK, "1D2F00", 3},
    {"GS / 3", B(tarn_cmd_print_downloaded_bit_image(cls, 3, b, s, o)), TARN_OK, "1D2F03", 3},
    {"GS / 30", B(tarn_cmd_print_downloaded_bit_image(cls, 0x30, b, s, o)), TARN_OK, "1D2F30", 3},
    {"GS / 33", B(tarn_cmd_print_downloaded_bit_image(cls, 0x33, b, s, o)), TARN_OK, "1D2F33", 3},
    {"GS / 4", B(tarn_cmd_print_downloaded_bit_image(cls, 4, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS / 34", B(tarn_cmd_print_downloaded_bit_image(cls, 0x34, b, s, o)), TARN_ERR_PARAM, "", 3},
    {"GS / -1", B(tarn_cmd_print_downloaded_bit_image(cls, -1, b, s, o)), TARN_ERR_PARAM, "", 3},

    // GS v 0: x bytes a row, y rows.
    {"GS v 0 2x3", B(tarn_cmd_print_raster_bit_image(cls, 0, 2, 3, d, b, s, o)), TARN_OK,
     "1D7630 00 0200 0300 000102030405", 14},
    {"GS v 0 mode 51", B(tarn_cmd_print_raster_bit_image(cls, 51, 1, 1, d, b, s, o)), TARN_OK,
     "1D7630 33 0100 0100 00", 9},
    {"GS v 0 mode 4", B(tarn_cmd_print_raster_bit_image(cls, 4, 1, 1, d, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"GS v 0 mode 47", B(tarn_cmd_print_raster_bit_image(cls, 47, 1, 1, d, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"GS v 0 mode 52", B(tarn_cmd_print_raster_bit_image(cls, 52, 1, 1, d, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"GS v 0 mode 0x130", B(tarn_cmd_print_raster_bit_image(cls, 0x130, 1, 1, d, b, s, o)), TARN_ERR_PARAM, "", 9},
    {"GS v 0 x 129", B(tarn_cmd_print_raster_bit_image(cls, 0, 129, 1, d, b, s, o)), TARN_ERR_PARAM, "", 137},
    {"GS v 0 x 0", B(tarn_cmd_print_raster_bit_image(cls, 0, 0, 1, d, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"GS v 0 y 2304", B(tarn_cmd_print_raster_bit_image(cls, 0, 1, 2304, d, b, s, o)), TARN_ERR_PARAM, "", 2312},
    {"GS v 0 y 0", B(tarn_cmd_print_raster_bit_image(cls, 0, 1, 0, d, b, s, o)), TARN_ERR_PARAM, "", 8},
    {"GS v 0 null data", B(tarn_cmd_print_raster_bit_image(cls, 0, 2, 3, nullptr, b, s, o)), TARN_ERR_PARAM, "", 14},

    // GS ( L without image data.
    {"GS ( L 48", B(tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0200 3030", 7},
    {"GS ( L 49 density 33", B(tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(cls, 0x33, b, s, o)),
     TARN_OK, "1D284C 0400 3031 3333", 9},
    {"GS ( L 49 density 32", B(tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(cls, 0x32, b, s, o)),
     TARN_OK, "1D284C 0400 3031 3232", 9},
    {"GS ( L 49 density 34", B(tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(cls, 0x34, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 49 density 31", B(tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(cls, 0x31, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 50", B(tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0200 3032", 7},
    {"GS ( L 51", B(tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode(cls, b, s, o)),
     TARN_OK, "1D284C 0200 3033", 7},
    {"GS ( L 52",
     B(tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0200 3034", 7},
    {"GS ( L 64", B(tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0400 3040 4B43", 9},
    {"GS ( L 65", B(tarn_cmd_delete_all_NV_graphics_data_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0500 3041 434C52", 10},
    {"GS ( L 66", B(tarn_cmd_delete_the_specified_NV_graphics_data_gmode(cls, 0x20, 0x7E, b, s, o)), TARN_OK,
     "1D284C 0400 3042 207E", 9},
    {"GS ( L 66 kc1 1F", B(tarn_cmd_delete_the_specified_NV_graphics_data_gmode(cls, 0x1F, 0x41, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 66 kc2 7F", B(tarn_cmd_delete_the_specified_NV_graphics_data_gmode(cls, 0x41, 0x7F, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 80", B(tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode(cls, b, s, o)),
     TARN_OK, "1D284C 0400 3050 4B43", 9},
    {"GS ( L 81", B(tarn_cmd_delete_all_memory_graphics_data_gmode(cls, b, s, o)), TARN_OK,
     "1D284C 0500 3051 434C52", 10},
    {"GS ( L 82", B(tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(cls, 0x41, 0x42, b, s, o)),
     TARN_OK, "1D284C 0400 3052 4142", 9},
    {"GS ( L 82 kc1 7F",
     B(tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(cls, 0x7F, 0x42, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 82 kc2 1F",
     B(tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(cls, 0x41, 0x1F, b, s, o)),
     TARN_ERR_PARAM, "", 9},
    {"GS ( L 85",
     B(tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(cls, 0x30, 0x31, 2, 0x102, b, s, o)),
     TARN_OK, "1D284C 0600 3055 3031 02 02", 11},
    {"GS ( L 85 kc1 1F",
     B(tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(cls, 0x1F, 0x31, 1, 1, b, s, o)),
     TARN_ERR_PARAM, "", 11},
    {"GS ( L 85 kc2 7F",
     B(tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(cls, 0x30, 0x7F, 1, 1, b, s, o)),
     TARN_ERR_PARAM, "", 11},

    // Graphics definitions, short form: P = data + 11.
    {"NV raster 8x1",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8, 1, d, 1, b, s, o)), TARN_OK,
     "1D284C 0C00 30 43 30 4141 01 0800 0100 31 00", 17},
    {"NV column 1x9",
     B(tarn_cmd_define_the_NV_graphics_data_column_gmode(cls, 0x41, 0x42, 1, 9, d, 2, b, s, o)), TARN_OK,
     "1D284C 0D00 30 44 30 4142 01 0100 0900 31 0001", 18},
    {"download raster 9x2",
     B(tarn_cmd_define_the_downloaded_graphics_data_raster_gmode(cls, 0x20, 0x7E, 9, 2, d, 4, b, s, o)),
     TARN_OK, "1D284C 0F00 30 53 30 207E 01 0900 0200 31 00010203", 20},
    {"download column 2x8",
     B(tarn_cmd_define_the_downloaded_graphics_data_column_gmode(cls, 0x7E, 0x20, 2, 8, d, 2, b, s, o)),
     TARN_OK, "1D284C 0D00 30 54 30 7E20 01 0200 0800 31 0001", 18},
    {"NV raster width 8193",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8193, 1, d, 1025, b, s, o)),
     TARN_ERR_PARAM, "", 1041},
    {"NV raster height 2305",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8, 2305, d, 2305, b, s, o)),
     TARN_ERR_PARAM, "", 2321},
    {"NV raster height 0",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8, 0, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 17},
    {"NV raster width 0",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 0, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 17},
    {"NV raster kc1 1F",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x1F, 0x41, 8, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 17},
    {"NV column kc2 7F",
     B(tarn_cmd_define_the_NV_graphics_data_column_gmode(cls, 0x41, 0x7F, 1, 9, d, 2, b, s, o)),
     TARN_ERR_PARAM, "", 18},
    {"download raster one byte short",
     B(tarn_cmd_define_the_downloaded_graphics_data_raster_gmode(cls, 0x41, 0x41, 9, 2, d, 3, b, s, o)),
     TARN_ERR_PARAM, "", 19},
    {"download column one byte short",
     B(tarn_cmd_define_the_downloaded_graphics_data_column_gmode(cls, 0x41, 0x41, 2, 9, d, 3, b, s, o)),
     TARN_ERR_PARAM, "", 19},
    {"NV raster without data",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8, 1, nullptr, 0, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"NV raster null data",
     B(tarn_cmd_define_the_NV_graphics_data_raster_gmode(cls, 0x41, 0x41, 8, 1, nullptr, 1, b, s, o)),
     TARN_ERR_PARAM, "", 17},

    // Graphics staged in the print buffer, short form: P = data + 10.
    {"stage raster 8x1",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 8, 1, d, 1, b, s, o)),
     TARN_OK, "1D284C 0B00 30 70 30 01 01 31 0800 0100 00", 16},
    {"stage column 2x9, scale 2",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(cls, 2, 2, 2, 9, d, 4, b, s, o)),
     TARN_OK, "1D284C 0E00 30 71 30 02 02 31 0200 0900 00010203", 19},
    {"stage bx 3",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 3, 1, 8, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"stage bx 0",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 0, 1, 8, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"stage by 3",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 3, 8, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"stage by 2, height 832",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(cls, 1, 2, 1, 832, d, 104, b, s, o)),
     TARN_ERR_PARAM, "", 119},
    {"stage by 1, height 1663",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(cls, 1, 1, 1, 1663, d, 208, b, s, o)),
     TARN_ERR_PARAM, "", 223},
    {"stage height 0",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 8, 0, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"stage width 2048",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 2048, 1, d, 256, b, s, o)),
     TARN_ERR_PARAM, "", 271},
    {"stage width 0",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 0, 1, d, 1, b, s, o)),
     TARN_ERR_PARAM, "", 16},
    {"stage raster one byte short",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 9, 2, d, 3, b, s, o)),
     TARN_ERR_PARAM, "", 18},
    {"stage column one byte short",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(cls, 1, 1, 2, 9, d, 3, b, s, o)),
     TARN_ERR_PARAM, "", 18},
    {"stage without data",
     B(tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(cls, 1, 1, 8, 1, nullptr, 0, b, s, o)),
     TARN_ERR_PARAM, "", 15},
};

// Missing data is treated in two ways. ESC * writes its head alone when the pointer is null or the
// length is 0 or less: 2047 columns in mode 21 with a null pointer claim 6141 bytes, yet the
// command is 5 long. FS q, GS v 0 and the graphics commands refuse a null pointer instead.
TEST(GraphicsBuilders, BytesAndCheckOrder) {
    // FS q has to find exactly n images in its data. In nv_images they take 4 + 1 * 1 * 8 = 12 and
    // 4 + 2 * 1 * 8 = 20 bytes, 32 together. With n = 2, lengths 12, 14 and 31 end too early, 14
    // inside the second header; with n = 1, length 32 leaves bytes over.
    for (const builder_case &c : cases) check(c);
}

// Commands too long for a literal table: the command's head, its length, its data copied
// whole, and exactly its length of room.
TEST(GraphicsBuilders, LargeImagesAndTheLongForm) {
    using call = int (*)(uint32_t size, uint8_t *buffer, uint32_t *offset);
    // Raster data rounds the width up to whole bytes, so 2047 dots take 256 bytes a row; column
    // data rounds the height, so 831 dots take 104 bytes a column. P counts what follows the
    // length field: data + 11 for a definition, data + 10 for staging. While it fits 16 bits it is
    // sent in two bytes after 1D 28 4C, otherwise in four after 1D 38 4C, low byte first.
    struct {
        const char *what;
        // A plain function pointer is enough, as the lambdas capture nothing. The size comes first
        // in this signature, while the builders take buffer, size and offset; each lambda puts
        // them back in that order.
        call build;
        // The command up to its first data byte, with the length field spelled out, so a wrong P
        // fails here.
        const char *head;
        uint32_t data_bytes;
    } const cases[] = {
        {"raster image 128 bytes wide",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // 128 bytes a row is the widest accepted; the table refuses 129. The command is 8 +
             // 128 = 136 bytes long.
             return tarn_cmd_print_raster_bit_image(escpos, 0, 128, 1, counting(), b, s, o);
         },
         "1D7630 00 8000 0100", 128},
        {"stage by 2, height 831",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // With by at 2 the height may reach 831, and the table refuses 832. 831 / 8 rounds up
             // to 104 bytes, and P = 104 + 10 = 114 is sent as 72 00.
             return tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(
                 escpos, 1, 2, 1, 831, counting(), 104, b, s, o);
         },
         "1D284C 7200 30 71 30 01 02 31 0100 3F03", 104},
        {"stage by 1, height 1662",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // With by at 1 the limit doubles to 1662, which is 0x067E and goes out as 7E 06. The
             // data is 208 bytes, so P is 218, sent as DA 00.
             return tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(
                 escpos, 1, 1, 1, 1662, counting(), 208, b, s, o);
         },
         "1D284C DA00 30 71 30 01 01 31 0100 7E06", 208},
        {"NV raster 8192 wide",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // The widest definition: 8192 / 8 = 1024 bytes for its single row. P = 1024 + 11 =
             // 1035 is 0x040B, so both bytes of the length field are in use and a swap would show.
             return tarn_cmd_define_the_NV_graphics_data_raster_gmode(escpos, 0x41, 0x42, 8192, 1,
                                                                     counting(), 1024, b, s, o);
         },
         "1D284C 0B04 30 43 30 4142 01 0020 0100 31", 1024},
        {"stage, P 65290: short form",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // Near the top of the short form: 256 bytes * 255 rows = 65280, and P = 65290 =
             // 0xFF0A still fits in two bytes. One more row would make it 65546 and need the long
             // form.
             return tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(
                 escpos, 1, 1, 2047, 255, counting(), 65280, b, s, o);
         },
         "1D284C 0AFF 30 70 30 01 01 31 FF07 FF00", 65280},
        {"stage, P 65536: long form",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // Sized to make P exactly 65536, the first value two bytes cannot hold: 1304 / 8 =
             // 163 bytes * 402 rows = 65526, plus 10. The form must be chosen by P and not by the
             // data length, since 65526 alone would still fit.
             return tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(
                 escpos, 2, 1, 1304, 402, counting(), 65526, b, s, o);
         },
         "1D384C 00000100 30 70 30 02 01 31 1805 9201", 65526},
        {"NV raster 8192 x 64: long form",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // Definitions change form by the same rule: 1024 * 64 = 65536 bytes, and P = 65547 =
             // 0x0001000B is sent as 0B 00 01 00.
             return tarn_cmd_define_the_NV_graphics_data_raster_gmode(escpos, 0x41, 0x42, 8192, 64,
                                                                     counting(), 65536, b, s, o);
         },
         "1D384C 0B000100 30 43 30 4142 01 0020 4000 31", 65536},
        {"download column 16 x 2304, the tallest",
         [](uint32_t s, uint8_t *b, uint32_t *o) {
             // At 2304 dots a column takes 288 bytes, so 16 columns give 4608 bytes and P = 4619 =
             // 0x120B. The table refuses a height of 2305 for a raster definition.
             return tarn_cmd_define_the_downloaded_graphics_data_column_gmode(
                 escpos, 0x41, 0x42, 16, 2304, counting(), 16 * 288, b, s, o);
         },
         "1D284C 0B12 30 54 30 4142 01 1000 0009 31", 16 * 288},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = unhex(c.head);
        // The head is measured from the row's own text, so the two extra length bytes of the long
        // form are counted without a special case.
        const uint32_t n = uint32_t(head.size()) + c.data_bytes;
        // One guard byte past the command; it must still be 0xA5 after the accepted call.
        std::vector<uint8_t> buf(n + 1, 0xA5);
        uint32_t offset = 0;
        // The call with one byte too few comes first. It must leave offset at 0, so the accepted
        // call can start from there without a reset; in the other order the second call would
        // start at n.
        EXPECT_EQ(c.build(n - 1, buf.data(), &offset), TARN_ERR_BUFFER);
        EXPECT_EQ(offset, 0u);
        // A failure here ends the test, later rows included, because the buffer would hold nothing
        // worth comparing.
        ASSERT_EQ(c.build(n, buf.data(), &offset), TARN_OK);
        EXPECT_EQ(offset, n);
        // A wrong head is printed as readable hex, while the data below, up to 65536 bytes, is
        // only reported as equal or not.
        EXPECT_EQ(hex(std::string(buf.begin(), buf.begin() + head.size())), hex(head));
        // Stops one byte before the end to leave out the guard. A match proves that the data
        // starts right after the head and was copied whole and in order.
        EXPECT_TRUE(std::equal(buf.begin() + head.size(), buf.end() - 1, counting()));
        EXPECT_EQ(buf.back(), 0xA5);
    }
}

// An error result and written bytes are expected together: TARN_ERR_PARAM is returned, yet offset
// has moved, so complete commands already in the buffer stay there.
TEST(GraphicsBuilders, FromC) {
    // Leaves 12 bytes to spare after the 20 expected, so both commands fit whole.
    uint8_t buf[32] = {};
    uint32_t offset = 0;
    EXPECT_EQ(c_abi_build_text_graphics(buf, sizeof buf, &offset), TARN_ERR_PARAM);
    // 3 bytes of the first command plus 17 of the second.
    EXPECT_EQ(offset, 20u);
    // The second command has the shape of the table's 8 x 1 NV raster: P = 1 + 11 = 12 is sent as
    // 0C 00, the key codes are 30 31, then come width 8 and height 1, and 81 is the single data
    // byte.
    EXPECT_EQ(hex(std::string(buf, buf + offset)),
              hex(unhex("1D2111 1D284C 0C00 30 43 30 3031 01 0800 0100 31 81")));
}

} // namespace
