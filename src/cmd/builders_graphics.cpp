// The bit-image and graphics builders. Each reads like its row of the command table: the
// tests on its parameters, then the values that fill the template. The image builders
// check the data's length against the image's size; the image bytes themselves are the
// caller's.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_graphics.h"
#include "cmd/data_extent.h"

using namespace tarn_cmd;

namespace {

// Print modes of the stored bit images: 0 to 3 or the digits "0" to "3".
bool scale_mode(uint32_t m) { return m <= 0x03 || (m >= 0x30 && m <= 0x33); }

// True when `length` bytes at `data` are exactly `images` NV bit images, each its header
// xL xH yL yH and then x * y * 8 bytes of dots.
bool images_fill(const uint8_t *data, int64_t length, uint32_t images) {
    if (length < 0 || (data == nullptr && length > 0)) return false;
    const data_extent extent = nv_bit_images_extent(data, uint64_t(length), images);
    return !extent.cut && extent.length == uint64_t(length);
}

// How the dots of an image are laid out in its data: raster rows of ceil(x / 8) bytes,
// or columns of ceil(y / 8) bytes.
enum class layout { raster, column };

// Rounds the packed side up to whole bytes before multiplying, as each row or column starts on a
// fresh byte. An image of 10 by 3 dots is 2 * 3 = 6 bytes as raster but 10 * 1 = 10 bytes as
// columns, so the same data seldom fits both layouts. The 64-bit parameters keep sizes that have
// not passed a range test from overflowing.
int64_t image_bytes(layout order, int64_t x, int64_t y) {
    return order == layout::raster ? (x + 7) / 8 * y : x * ((y + 7) / 8);
}

// The NV and download graphics definitions: key code, width x and height y in dots.
int define_graphics(const count_forms &forms, layout order, uint32_t printer_class, int kc1,
                    int kc2, int x, int y, const uint8_t *data, int length, uint8_t *buffer,
                    uint32_t size, uint32_t *offset) {
    // This count both selects the form of the command and is written as its first value, so it has
    // to exist before the writer does. Adding in 64 bits keeps a length near the top of int from
    // wrapping.
    const int64_t p = bytes_after_field(forms.short_form, 0) + int64_t(length);
    const command_template &t = forms.for_count(p);
    writer w(printer_class, t, buffer, size, offset, length);
    w.require(length >= 1);
    // A key code is a pair, and both halves must pass. The delete and print builders apply the
    // same test, so a key accepted here is not refused there.
    w.require(printable_code(kc1) && printable_code(kc2));
    w.require(x >= 1 && x <= 8192);
    w.require(y >= 1 && y <= 2304);
    // With the limits above, the largest image that can pass is 8192 by 2304 dots, 2359296 bytes
    // in either layout. An accepted length is therefore small enough for the narrowing casts
    // below.
    w.require(length == image_bytes(order, x, y));
    w.put(t, {int32_t(p), kc1, kc2, x, y}, data, uint32_t(length));
    // The function has no early return: the outcome of the tests is held in the writer and reaches
    // the caller through this result.
    return w.finish();
}

// Graphics staged in the print buffer: scale bx by (1 or 2 each), width x and height y in
// dots. The height limit halves at double height.
int stage_graphics(const count_forms &forms, layout order, uint32_t printer_class, int bx,
                   int by, int x, int y, const uint8_t *data, int length, uint8_t *buffer,
                   uint32_t size, uint32_t *offset) {
    const int64_t p = bytes_after_field(forms.short_form, 0) + int64_t(length);
    const command_template &t = forms.for_count(p);
    writer w(printer_class, t, buffer, size, offset, length);
    // The scales are judged by their low byte, so 0x102 counts as 2, and the height limit below is
    // chosen from that same byte.
    const uint32_t scale_x = low_byte(bx), scale_y = low_byte(by);
    // This test and the next each apply to one vertical scale and let every other value through.
    // With by = 3 both hold, and it is the scale range test further down that refuses the command.
    // A height of 900 passes at scale 1 and fails at scale 2.
    w.require(scale_y != 1 || (y >= 1 && y <= 1662));
    w.require(scale_y != 2 || (y >= 1 && y <= 831));
    w.require(length >= 1);
    w.require(scale_x >= 1 && scale_x <= 2);
    w.require(scale_y >= 1 && scale_y <= 2);
    w.require(x >= 1 && x <= 2047);
    // The size is that of the unscaled image: doubling changes the height limit but not the number
    // of data bytes.
    w.require(length == image_bytes(order, x, y));
    w.put(t, {int32_t(p), bx, by, x, y}, data, uint32_t(length));
    return w.finish();
}

} // namespace

// Modes 00 and 01 take one byte a column (8 dots), modes 20 and 21 three (24 dots).
// Without data (a null pointer or a length of 0 or less) the command goes alone and the
// caller sends the columns after it.
int tarn_cmd_select_bit_image_mode(uint32_t printer_class, int m, int n, const uint8_t *data,
                                   int length, uint8_t *buffer, uint32_t size,
                                   uint32_t *offset) {
    // The order matters, since the lookup below computes an index into this list: the 8-dot pair
    // first, then the 24-dot pair, single before double in each.
    const command_template *const modes[] = {
        &table::select_bit_image_mode_8_dot_single, &table::select_bit_image_mode_8_dot_double,
        &table::select_bit_image_mode_24_dot_single, &table::select_bit_image_mode_24_dot_double};
    const uint32_t mode = low_byte(m);
    const bool tall = (mode & 0x20) != 0;
    // The index stays within 0 to 3 for any mode byte, so the template can be picked before the
    // mode is tested. Mode 0x21 gives 2 + 1 = 3. An unknown mode such as 0x22 also lands on an
    // entry, here 2, but the exact test below refuses it.
    const command_template &t = *modes[(tall ? 2 : 0) + (mode & 1)];
    const bool with_data = data != nullptr && length > 0;
    // A negative length must become 0 before it turns unsigned, or -1 would ask for 4294967295
    // bytes.
    const uint32_t data_bytes = with_data ? uint32_t(length) : 0;
    writer w(printer_class, t, buffer, size, offset, data_bytes);
    w.require(one_of(mode, {0x00, 0x01, 0x20, 0x21}));
    w.require(n >= 1 && n <= 2047);
    // For n = 100 the data must be 100 bytes in the 8-dot modes and 300 in the 24-dot ones. The
    // product is taken in 64 bits because this argument is evaluated even when n has just failed
    // its range test, and three times a huge n would overflow an int.
    w.require(!with_data || int64_t(data_bytes) == (tall ? 3 : 1) * int64_t(n));
    // The mode is not among the values, because the chosen template already stands for it.
    w.put(t, {n}, data, data_bytes);
    return w.finish();
}

int tarn_cmd_print_NV_bit_image(uint32_t printer_class, int n, int m, uint8_t *buffer,
                                uint32_t size, uint32_t *offset) {
    // Both tests look at low bytes only, so n = 0x100 is refused as 0 although the int itself is
    // not.
    return write_one(printer_class, table::print_NV_bit_image, {n, m},
                     low_byte(n) != 0 && scale_mode(low_byte(m)), buffer, size, offset);
}

// The n images' headers and dots are the caller's, copied whole, and must be exactly n
// images: a printer reads n of them, so bytes beyond the last would be read as commands
// and a missing image would swallow the commands that follow.
int tarn_cmd_define_nv_bit_image_fmode(uint32_t printer_class, int n, const uint8_t *data,
                                       int length, uint8_t *buffer, uint32_t size,
                                       uint32_t *offset) {
    const auto &t = table::define_nv_bit_image_fmode;
    writer w(printer_class, t, buffer, size, offset, length);
    w.require(low_byte(n) != 0);
    // The walk reads through the caller's pointer, so it runs only if the earlier tests have
    // passed. It takes its image count from the low byte: n = 0x102 calls for two images.
    w.require(w.ok() && images_fill(data, length, low_byte(n)));
    w.put(t, {n}, data, uint32_t(length));
    return w.finish();
}

// x * 8 dots wide, y * 8 dots high, in columns: 8 x y bytes.
int tarn_cmd_define_downloaded_bit_image(uint32_t printer_class, int x, int y,
                                         const uint8_t *data, int length, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    // For x = 2 and y = 3 the length must be exactly 48 bytes. A zero size is refused separately,
    // as it would otherwise match an empty image.
    return write_one(printer_class, table::define_downloaded_bit_image, {x, y}, data, length,
                     low_byte(x) != 0 && low_byte(y) != 0 &&
                         int64_t(length) == 8 * int64_t(low_byte(x)) * int64_t(low_byte(y)),
                     buffer, size, offset);
}

int tarn_cmd_print_downloaded_bit_image(uint32_t printer_class, int m, uint8_t *buffer,
                                        uint32_t size, uint32_t *offset) {
    // Accepts the same modes as the print of a stored NV image, but there is no image number to
    // test here.
    return write_one(printer_class, table::print_downloaded_bit_image, {m},
                     scale_mode(low_byte(m)), buffer, size, offset);
}

// x bytes a row, y rows; the data pointer covers exactly x * y bytes.
int tarn_cmd_print_raster_bit_image(uint32_t printer_class, int m, int x, int y,
                                    const uint8_t *data, uint8_t *buffer, uint32_t size,
                                    uint32_t *offset) {
    const auto &t = table::print_raster_bit_image;
    // The sizes are whole ints that have not been tested yet, so the product needs 64 bits. The
    // writer gets the area before the range tests run, hence the 0 passed for a zero or negative
    // one.
    const int64_t area = int64_t(x) * int64_t(y);
    writer w(printer_class, t, buffer, size, offset, area > 0 ? area : 0);
    // Unlike scale_mode, this compares the whole int, so 0x101 is refused rather than taken as 1.
    w.require((m >= 0 && m <= 3) || (m >= 48 && m <= 51));
    // The width is in bytes, so the limit of 128 means 1024 dots.
    w.require(x >= 1 && x <= 128);
    w.require(y >= 1 && y <= 2303);
    // The area is narrowed only once the ranges hold, when it is at most 128 * 2303 = 294784.
    // Without the check, 65536 by 65536 would be cut to 0 and other sizes to some unrelated count.
    w.put(t, {m, x, y}, data, w.ok() ? uint32_t(area) : 0);
    return w.finish();
}

int tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode(uint32_t printer_class,
                                                            uint8_t *buffer, uint32_t size,
                                                            uint32_t *offset) {
    // With no parameters the value list is empty and the test is simply true, so a refusal can
    // come only from what write_one checks itself. The other builders without parameters follow
    // the same pattern.
    return write_one(printer_class, table::transmit_the_NV_graphics_memory_capacity_gmode, {},
                     true, buffer, size, offset);
}

// d is 32 (180 dpi) or 33 (360 dpi), for both directions.
int tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(uint32_t printer_class, int d,
                                                              uint8_t *buffer, uint32_t size,
                                                              uint32_t *offset) {
    // The two codes are hexadecimal, 50 and 51 in decimal. A caller passing decimal 32, which is
    // 0x20, is refused.
    return write_one(printer_class, table::set_the_reference_dot_density_for_graphics_gmode,
                     {d}, one_of(low_byte(d), {0x32, 0x33}), buffer, size, offset);
}

int tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode(uint32_t printer_class,
                                                               uint8_t *buffer, uint32_t size,
                                                               uint32_t *offset) {
    // Carries no dots of its own: what it prints has to be staged first by one of the store
    // builders at the end of the file.
    return write_one(printer_class, table::print_the_graphics_data_in_the_print_buffer_gmode,
                     {}, true, buffer, size, offset);
}

int tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode(
    uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    // Only the request is built here. The printer's answer has to be read by the caller once the
    // bytes have been sent.
    return write_one(printer_class,
                     table::transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode, {},
                     true, buffer, size, offset);
}

int tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode(
    uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(
        printer_class,
        table::transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode, {}, true,
        buffer, size, offset);
}

int tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode(uint32_t printer_class,
                                                                      uint8_t *buffer,
                                                                      uint32_t size,
                                                                      uint32_t *offset) {
    return write_one(printer_class,
                     table::transmit_the_key_code_list_for_defined_NV_graphics_gmode, {}, true,
                     buffer, size, offset);
}

int tarn_cmd_delete_all_NV_graphics_data_gmode(uint32_t printer_class, uint8_t *buffer,
                                               uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::delete_all_NV_graphics_data_gmode, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_delete_the_specified_NV_graphics_data_gmode(uint32_t printer_class, int kc1,
                                                         int kc2, uint8_t *buffer,
                                                         uint32_t size, uint32_t *offset) {
    // One bad half is enough to refuse the whole key code, so a deletion is not written for a key
    // the define builders would have turned down.
    return write_one(printer_class, table::delete_the_specified_NV_graphics_data_gmode,
                     {kc1, kc2}, printable_code(kc1) && printable_code(kc2), buffer, size,
                     offset);
}

int tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode(
    uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(printer_class,
                     table::transmit_the_key_code_list_for_defined_download_graphics_gmode, {},
                     true, buffer, size, offset);
}

int tarn_cmd_delete_all_memory_graphics_data_gmode(uint32_t printer_class, uint8_t *buffer,
                                                   uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::delete_all_memory_graphics_data_gmode, {}, true,
                     buffer, size, offset);
}

int tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(uint32_t printer_class,
                                                                      int kc1, int kc2,
                                                                      uint8_t *buffer,
                                                                      uint32_t size,
                                                                      uint32_t *offset) {
    return write_one(printer_class,
                     table::delete_the_specified_download_memory_graphics_data_gmode,
                     {kc1, kc2}, printable_code(kc1) && printable_code(kc2), buffer, size,
                     offset);
}

// x and y are the horizontal and vertical scale, written as given.
int tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(uint32_t printer_class,
                                                                int kc1, int kc2, int x, int y,
                                                                uint8_t *buffer, uint32_t size,
                                                                uint32_t *offset) {
    // Only the key code decides whether the command is accepted. The scales are not compared with
    // the 1 and 2 that stage_graphics insists on.
    return write_one(printer_class, table::print_the_specified_downloaded_graphics_data_gmode,
                     {kc1, kc2, x, y}, printable_code(kc1) && printable_code(kc2), buffer,
                     size, offset);
}

int tarn_cmd_define_the_NV_graphics_data_raster_gmode(uint32_t printer_class, int kc1, int kc2,
                                                      int x, int y, const uint8_t *data,
                                                      int length, uint8_t *buffer,
                                                      uint32_t size, uint32_t *offset) {
    // As raster data, an image of 100 by 50 dots needs 13 bytes a row, 650 in all.
    return define_graphics(table::define_the_NV_graphics_data_raster_gmode, layout::raster,
                           printer_class, kc1, kc2, x, y, data, length, buffer, size, offset);
}

int tarn_cmd_define_the_NV_graphics_data_column_gmode(uint32_t printer_class, int kc1, int kc2,
                                                      int x, int y, const uint8_t *data,
                                                      int length, uint8_t *buffer,
                                                      uint32_t size, uint32_t *offset) {
    // In columns, the same 100 by 50 dots need 7 bytes a column, 700 in all, so raster data sent
    // here by mistake fails the length test.
    return define_graphics(table::define_the_NV_graphics_data_column_gmode, layout::column,
                           printer_class, kc1, kc2, x, y, data, length, buffer, size, offset);
}

int tarn_cmd_define_the_downloaded_graphics_data_raster_gmode(uint32_t printer_class, int kc1,
                                                              int kc2, int x, int y,
                                                              const uint8_t *data, int length,
                                                              uint8_t *buffer, uint32_t size,
                                                              uint32_t *offset) {
    // Differs from the NV definition only in the pair of templates handed over, so size limits and
    // key code rules are shared, and a change in define_graphics affects all four define builders.
    return define_graphics(table::define_the_downloaded_graphics_data_raster_gmode,
                           layout::raster, printer_class, kc1, kc2, x, y, data, length, buffer,
                           size, offset);
}

int tarn_cmd_define_the_downloaded_graphics_data_column_gmode(uint32_t printer_class, int kc1,
                                                              int kc2, int x, int y,
                                                              const uint8_t *data, int length,
                                                              uint8_t *buffer, uint32_t size,
                                                              uint32_t *offset) {
    return define_graphics(table::define_the_downloaded_graphics_data_column_gmode,
                           layout::column, printer_class, kc1, kc2, x, y, data, length, buffer,
                           size, offset);
}

int tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(
    uint32_t printer_class, int bx, int by, int x, int y, const uint8_t *data, int length,
    uint8_t *buffer, uint32_t size, uint32_t *offset) {
    // There is no key code here, as the values carry the two scales in its place.
    return stage_graphics(table::store_the_graphics_data_in_the_print_buffer_raster_gmode,
                          layout::raster, printer_class, bx, by, x, y, data, length, buffer,
                          size, offset);
}

int tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(
    uint32_t printer_class, int bx, int by, int x, int y, const uint8_t *data, int length,
    uint8_t *buffer, uint32_t size, uint32_t *offset) {
    // The layout argument must agree with the template named beside it, since the length is tested
    // by the one and the command written from the other.
    return stage_graphics(table::store_the_graphics_data_in_the_print_buffer_column_gmode,
                          layout::column, printer_class, bx, by, x, y, data, length, buffer,
                          size, offset);
}
