// The builders of the filter's printer actions: feed, cut, raster header, print settings
// and peripherals. Each reads like its row of the command table: the tests on its
// parameters, then the values that fill the template.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_filter.h"

using namespace tarn_cmd;

int tarn_cmd_print_and_return_standard_mode(uint32_t printer_class, uint8_t *buffer,
                                            uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_and_return_standard_mode, {}, true, buffer,
                     size, offset);
}

// A feed of n units is ceil(n / 255) ESC J commands, each but the last carrying FF and
// the last the rest (01..FF); a feed of 0 is one ESC J 00. A negative feed writes
// nothing: its length, 3 * ((n + 254) / 255), is 0 down to -508 (success) and negative
// below, which never fits (TARN_ERR_BUFFER).
int tarn_cmd_print_and_feed_paper(uint32_t printer_class, int n, uint8_t *buffer,
                                  uint32_t size, uint32_t *offset) {
    const auto &t = table::print_and_feed_paper;
    const int64_t commands = n == 0 ? 1 : (int64_t(n) + 254) / 255;
    writer w(printer_class, t, total_bytes{commands * t.fixed_size()}, buffer, size, offset);
    for (int64_t rest = n; w.ok() && rest >= 0; rest -= 255) {
        if (rest <= 255) {
            w.put(t, {int32_t(rest)});
            break;
        }
        w.put(t, {0xFF});
    }
    return w.finish();
}

// Cut modes 00 and 01 are the same cuts as 41 and 42.
int tarn_cmd_select_cut_mode_and_feed_paper(uint32_t printer_class, int m, int n,
                                            uint8_t *buffer, uint32_t size, uint32_t *offset) {
    uint32_t mode = low_byte(m);
    if (mode == 0x00) mode = 0x41;
    if (mode == 0x01) mode = 0x42;
    return write_one(printer_class,
                     mode == 0x42 ? table::select_cut_mode_and_feed_paper_partial
                                  : table::select_cut_mode_and_feed_paper_full,
                     {int32_t(mode), n}, one_of(mode, {0x41, 0x42}), buffer, size, offset);
}

// Always the GS v 0 header. The 9-byte header of the two feed models (GS W + ESC * b)
// is not offered: the printer actions treat those models themselves. The caller sends the
// x * y bytes after it, so a value its field cannot carry (a mode beyond a byte, a width
// or height beyond 16 bits) is refused: cut to its low bits, it would announce another
// image and the printer would read the caller's data as commands.
int tarn_cmd_print_raster_img_cmd_header(uint32_t printer_class, int m, int x, int y,
                                         uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_raster_img_cmd_header, {m, x, y},
                     in_u8(m) && in_u16(x) && in_u16(y), buffer, size, offset);
}

int tarn_cmd_set_left_margin(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                             uint32_t *offset) {
    return write_one(printer_class, table::set_left_margin, {n}, n >= 0 && n <= 0xFFFF, buffer,
                     size, offset);
}

int tarn_cmd_select_the_print_speed(uint32_t printer_class, int n, uint8_t *buffer,
                                    uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_the_print_speed, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_select_the_print_density(uint32_t printer_class, int n, uint8_t *buffer,
                                      uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_the_print_density, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_line_spacing(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                              uint32_t *offset) {
    return write_one(printer_class, table::set_line_spacing, {n}, true, buffer, size, offset);
}

int tarn_cmd_beep_integrated_beeper(uint32_t printer_class, int r, int d, int i,
                                    uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::beep_integrated_beeper, {r, d, i},
                     low_byte(r) <= 0x3F, buffer, size, offset);
}

// The off-time is never shorter than the on-time.
int tarn_cmd_generate_pulse(uint32_t printer_class, int m, int t1, int t2, uint8_t *buffer,
                            uint32_t size, uint32_t *offset) {
    const uint32_t on = low_byte(t1);
    const uint32_t off = low_byte(t2) < on ? on : low_byte(t2);
    return write_one(printer_class, table::generate_pulse, {m, int32_t(on), int32_t(off)},
                     one_of(low_byte(m), {0x00, 0x01, 0x30, 0x31}), buffer, size, offset);
}

int tarn_cmd_print_the_specified_NV_graphics_data_gmode(uint32_t printer_class, int kc1,
                                                        int kc2, int x, int y, uint8_t *buffer,
                                                        uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_the_specified_NV_graphics_data_gmode,
                     {kc1, kc2, x, y}, printable_code(kc1) && printable_code(kc2), buffer, size,
                     offset);
}

int tarn_cmd_select_justification(uint32_t printer_class, int n, uint8_t *buffer,
                                  uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_justification, {n},
                     one_of(low_byte(n), {0x00, 0x01, 0x02, 0x30, 0x31, 0x32}), buffer, size,
                     offset);
}
