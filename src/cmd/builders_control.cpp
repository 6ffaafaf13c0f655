// The builders of the mechanism and control commands. Each reads like its row of the
// command table: the tests on its parameters, then the values that fill the template.
// One-byte checks compare the low byte as an unsigned number; the NV memory and buzzer
// builders check whole ints.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_control.h"

using namespace tarn_cmd;

namespace {

constexpr bool in_range(uint32_t v, uint32_t low, uint32_t high) { return v >= low && v <= high; }

// A drawing command: exactly `count` bytes of caller data, copied as given.
int drawing(const command_template &t, uint32_t printer_class, int count, const uint8_t *data,
            int length, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    writer w(printer_class, t, total_bytes{int64_t(t.fixed_size()) + count}, buffer, size, offset);
    w.require(length == count);
    w.require(data != nullptr);
    w.put(t, {count}, data, uint32_t(count));
    return w.finish();
}

} // namespace

int tarn_cmd_initialize_printer(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                uint32_t *offset) {
    return write_one(printer_class, table::initialize_printer, {}, true, buffer, size, offset);
}

int tarn_cmd_select_page_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                              uint32_t *offset) {
    return write_one(printer_class, table::select_page_mode, {}, true, buffer, size, offset);
}

int tarn_cmd_select_standard_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                  uint32_t *offset) {
    return write_one(printer_class, table::select_standard_mode, {}, true, buffer, size, offset);
}

int tarn_cmd_return_home(uint32_t printer_class, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::return_home, {}, true, buffer, size, offset);
}

int tarn_cmd_partial_cut_one_point_left_uncut(uint32_t printer_class, uint8_t *buffer,
                                              uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::partial_cut_one_point_left_uncut, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_partial_cut_three_point_left_uncut(uint32_t printer_class, uint8_t *buffer,
                                                uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::partial_cut_three_point_left_uncut, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_start_macro_definition(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                    uint32_t *offset) {
    return write_one(printer_class, table::start_macro_definition, {}, true, buffer, size, offset);
}

int tarn_cmd_select_kanji_character_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::select_kanji_character_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_cancel_kanji_character_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                         uint32_t *offset) {
    return write_one(printer_class, table::cancel_kanji_character_mode, {}, true, buffer, size,
                     offset);
}

// n times (1 to 9), each t x 50 ms (1 to 9).
int tarn_cmd_beep_buzzer(uint32_t printer_class, int n, int t, uint8_t *buffer, uint32_t size,
                         uint32_t *offset) {
    return write_one(printer_class, table::beep_buzzer, {n, t},
                     low_byte(n) >= 1 && low_byte(n) <= 9 && low_byte(t) >= 1 && low_byte(t) <= 9,
                     buffer, size, offset);
}

// 00/30 JIS, 01/31 Shift JIS, 02/32 Shift JIS-2004.
int tarn_cmd_select_kanji_code_system(uint32_t printer_class, int n, uint8_t *buffer,
                                      uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_kanji_code_system, {n},
                     one_of(low_byte(n), {0x00, 0x01, 0x02, 0x30, 0x31, 0x32}), buffer, size,
                     offset);
}

int tarn_cmd_select_unidirectional_print_mode(uint32_t printer_class, int n, uint8_t *buffer,
                                              uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_unidirectional_print_mode, {n}, true, buffer,
                     size, offset);
}

int tarn_cmd_select_peripheral_device(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                      uint32_t *offset) {
    return write_one(printer_class, table::select_peripheral_device, {n},
                     one_of(low_byte(n), {0x01, 0x02, 0x03}), buffer, size, offset);
}

int tarn_cmd_select_cut_mode_and_cut_paper(uint32_t printer_class, int m, uint8_t *buffer,
                                           uint32_t size, uint32_t *offset) {
    return write_one(printer_class, row_for(table::select_cut_mode_and_cut_paper, low_byte(m)),
                     {m}, one_of(low_byte(m), {0x00, 0x01, 0x30, 0x31}), buffer, size, offset);
}

// m 61 (97) full, 62 (98) partial cut, kept until the paper reaches the cutting position
// plus n; n unchecked.
int tarn_cmd_reserve_paper_cut(uint32_t printer_class, int m, int n, uint8_t *buffer,
                               uint32_t size, uint32_t *offset) {
    return write_one(printer_class, row_for(table::reserve_paper_cut, low_byte(m)), {m, n},
                     one_of(low_byte(m), {0x61, 0x62}), buffer, size, offset);
}

// m 67 (103) full, 68 (104) partial cut after a feed of n, then back to the print
// starting position; n unchecked.
int tarn_cmd_cut_paper_and_return(uint32_t printer_class, int m, int n, uint8_t *buffer,
                                  uint32_t size, uint32_t *offset) {
    return write_one(printer_class, row_for(table::cut_paper_and_return, low_byte(m)), {m, n},
                     one_of(low_byte(m), {0x67, 0x68}), buffer, size, offset);
}

// r is the number of runs (never 0), t the wait between them, m 0 (timed) or 1 (by the
// feed button).
int tarn_cmd_execute_macro(uint32_t printer_class, int r, int t, int m, uint8_t *buffer,
                           uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::execute_macro, {r, t, m},
                     low_byte(r) != 0x00 && one_of(low_byte(m), {0x00, 0x01}), buffer, size,
                     offset);
}

int tarn_cmd_transmit_printer_id(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::transmit_printer_id, {n},
                     one_of(low_byte(n), {0x01, 0x02, 0x03, 0x31, 0x32, 0x33}), buffer, size,
                     offset);
}

int tarn_cmd_set_horizontal_and_vertical_motion_units(uint32_t printer_class, int x, int y,
                                                      uint8_t *buffer, uint32_t size,
                                                      uint32_t *offset) {
    return write_one(printer_class, table::set_horizontal_and_vertical_motion_units, {x, y}, true,
                     buffer, size, offset);
}

int tarn_cmd_execute_test_print(uint32_t printer_class, int n, int m, uint8_t *buffer,
                                uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::execute_test_print, {n, m},
                     (in_range(low_byte(n), 0x00, 0x02) || in_range(low_byte(n), 0x30, 0x32)) &&
                         (in_range(low_byte(m), 0x01, 0x03) || in_range(low_byte(m), 0x31, 0x33)),
                     buffer, size, offset);
}

int tarn_cmd_select_the_print_control_mode(uint32_t printer_class, int n, uint8_t *buffer,
                                           uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_the_print_control_mode, {n},
                     in_range(low_byte(n), 0x00, 0x04) || in_range(low_byte(n), 0x30, 0x34), buffer,
                     size, offset);
}

int tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(uint32_t printer_class,
                                                                        int n, uint8_t *buffer,
                                                                        uint32_t size,
                                                                        uint32_t *offset) {
    return write_one(printer_class,
                     table::select_the_number_of_parts_for_the_thermal_head_energizing, {n},
                     in_range(low_byte(n), 0x00, 0x04) || in_range(low_byte(n), 0x30, 0x34) ||
                         low_byte(n) == 0x80,
                     buffer, size, offset);
}

int tarn_cmd_feed_paper_to_the_label_peeling_position(uint32_t printer_class, int n,
                                                      uint8_t *buffer, uint32_t size,
                                                      uint32_t *offset) {
    return write_one(printer_class, table::feed_paper_to_the_label_peeling_position, {n},
                     one_of(low_byte(n), {0x30, 0x31}), buffer, size, offset);
}

int tarn_cmd_feed_paper_to_the_cutting_position(uint32_t printer_class, int n, uint8_t *buffer,
                                                uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::feed_paper_to_the_cutting_position, {n},
                     one_of(low_byte(n), {0x30, 0x31}), buffer, size, offset);
}

int tarn_cmd_feed_paper_to_the_print_starting_position(uint32_t printer_class, int n,
                                                       uint8_t *buffer, uint32_t size,
                                                       uint32_t *offset) {
    return write_one(printer_class, table::feed_paper_to_the_print_starting_position, {n},
                     one_of(low_byte(n), {0x30, 0x31, 0x32}), buffer, size, offset);
}

// The user NV memory: 1024 bytes; a read returns at most 80 of them.
int tarn_cmd_read_from_nv_user_memory(uint32_t printer_class, int a, int c, uint8_t *buffer,
                                      uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::read_from_nv_user_memory, {a, c},
                     a >= 0 && a <= 1023 && c >= 1 && c <= 80, buffer, size, offset);
}

int tarn_cmd_set_buzzer(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                        uint32_t *offset) {
    return write_one(printer_class, table::set_buzzer, {n}, n == 0 || n == 2, buffer, size, offset);
}

// p (3 or 5) is the command's length byte and counts the function byte and the (a, b)
// pairs after it, so the data must be exactly p - 1 bytes: the printer reads p bytes as
// the command and any further caller bytes as commands of their own (a cut among them,
// say). The pairs themselves are copied as given.
int tarn_cmd_enable_real_time_command(uint32_t printer_class, int p, const uint8_t *data,
                                      int length, uint8_t *buffer, uint32_t size,
                                      uint32_t *offset) {
    const uint32_t count = low_byte(p);
    return write_one(printer_class, table::enable_real_time_command, {int32_t(count)}, data,
                     length, one_of(count, {0x03, 0x05}) && int64_t(length) == count - 1,
                     buffer, size, offset);
}

// The 12 bytes of a line (coordinates, style, colour) are the caller's, copied unchecked.
int tarn_cmd_draw_line(uint32_t printer_class, const uint8_t *data, int length, uint8_t *buffer,
                       uint32_t size, uint32_t *offset) {
    return drawing(table::draw_line, printer_class, 12, data, length, buffer, size, offset);
}

// The 14 bytes of a box, likewise.
int tarn_cmd_draw_rectangle(uint32_t printer_class, const uint8_t *data, int length,
                            uint8_t *buffer, uint32_t size, uint32_t *offset) {
    return drawing(table::draw_rectangle, printer_class, 14, data, length, buffer, size, offset);
}

// Writes c bytes at address a (written as given). The memory takes printable bytes only
// (20 and above). Checks after the room test: the data bytes, then c against the memory
// size and the data length.
int tarn_cmd_write_to_nv_user_memory(uint32_t printer_class, int a, int c, const uint8_t *data,
                                     int length, uint8_t *buffer, uint32_t size, uint32_t *offset) {
    const auto &t = table::write_to_nv_user_memory;
    writer w(printer_class, t, buffer, size, offset, length);
    const uint32_t count = uint32_t(length < 0 ? 0 : length);
    bool printable = data != nullptr || count == 0;
    for (uint32_t i = 0; printable && w.ok() && i < count; ++i) printable = data[i] >= 0x20;
    w.require(printable);
    w.require(c >= 1 && c <= 1024 && c == length);
    w.put(t, {a, c}, data, count);
    return w.finish();
}

// Needs both the ESC/POS and the USB control class bits. Kind 1 and kind 2 are the two
// sequences; any other kind is refused.
int tarn_cmd_usb_ctl(uint32_t printer_class, int kind, uint8_t *buffer, uint32_t size,
                     uint32_t *offset) {
    return write_one(printer_class, kind == 2 ? table::usb_ctl_kind_2 : table::usb_ctl_kind_1,
                     {}, kind == 1 || kind == 2, buffer, size, offset);
}
