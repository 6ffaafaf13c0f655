// The print, line-spacing, character and position builders. Each reads like its row of
// the command table: the tests on its parameters, then the values that fill the template.

#include <tarn/tarn_printer_helper_cmd.h>

#include "cmd/command.h"
#include "cmd/commands_text.h"
#include "cmd/data_extent.h"

using namespace tarn_cmd;

namespace {

// The mode switches that take 0/1/2 or the digits "0"/"1"/"2".
bool mode_0_to_2(int n) { return one_of(low_byte(n), {0x00, 0x01, 0x02, 0x30, 0x31, 0x32}); }

bool in_s16(int n) { return n >= -0x8000 && n <= 0x7FFF; }

// True when `length` bytes at `data` are exactly the patterns of 1 + `further`
// characters: the first 3 x bytes, each further one its width byte w and then 3 w bytes.
bool patterns_fill(const uint8_t *data, int64_t length, uint32_t x, uint32_t further) {
    if (length < 0 || (data == nullptr && length > 0)) return false;
    const data_extent extent = character_patterns_extent(data, uint64_t(length), x, further);
    return !extent.cut && extent.length == uint64_t(length);
}

// True when the `length` tab columns at `data` ascend strictly, the first above 00.
bool columns_ascend(const uint8_t *data, int length) {
    if (length < 0 || (data == nullptr && length > 0)) return false;
    uint8_t before = 0;
    for (int i = 0; i < length; ++i) {
        if (data[i] <= before) return false;
        before = data[i];
    }
    return true;
}

} // namespace

int tarn_cmd_print_and_line_feed(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::print_and_line_feed, {}, true, buffer, size, offset);
}

int tarn_cmd_print_and_carriage_return(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                       uint32_t *offset) {
    return write_one(printer_class, table::print_and_carriage_return, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_horizontal_tab(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                            uint32_t *offset) {
    return write_one(printer_class, table::horizontal_tab, {}, true, buffer, size, offset);
}

int tarn_cmd_cancel_print_data_in_page_mode(uint32_t printer_class, uint8_t *buffer,
                                            uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::cancel_print_data_in_page_mode, {}, true, buffer,
                     size, offset);
}

int tarn_cmd_print_data_in_page_mode(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                     uint32_t *offset) {
    return write_one(printer_class, table::print_data_in_page_mode, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_position_next_label(uint32_t printer_class, uint8_t *buffer, uint32_t size,
                                 uint32_t *offset) {
    return write_one(printer_class, table::position_next_label, {}, true, buffer, size, offset);
}

int tarn_cmd_select_default_line_spacing(uint32_t printer_class, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_default_line_spacing, {}, true, buffer, size,
                     offset);
}

int tarn_cmd_print_and_reverse_feed(uint32_t printer_class, int n, uint8_t *buffer,
                                    uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_and_reverse_feed, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_print_and_feed_n_line(uint32_t printer_class, int n, uint8_t *buffer,
                                   uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::print_and_feed_n_line, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_set_right_side_character_spacing(uint32_t printer_class, int n, uint8_t *buffer,
                                              uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::set_right_side_character_spacing, {n}, true, buffer,
                     size, offset);
}

int tarn_cmd_select_print_modes(uint32_t printer_class, int n, uint8_t *buffer, uint32_t size,
                                uint32_t *offset) {
    return write_one(printer_class, table::select_print_modes, {n}, true, buffer, size, offset);
}

int tarn_cmd_select_or_cancel_defined_charater_set(uint32_t printer_class, int n,
                                                   uint8_t *buffer, uint32_t size,
                                                   uint32_t *offset) {
    return write_one(printer_class, table::select_or_cancel_defined_charater_set, {n}, true,
                     buffer, size, offset);
}

int tarn_cmd_turn_underline_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer,
                                        uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::turn_underline_mode_on_off, {n}, mode_0_to_2(n),
                     buffer, size, offset);
}

int tarn_cmd_cancel_user_defined_characters(uint32_t printer_class, int n, uint8_t *buffer,
                                            uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::cancel_user_defined_characters, {n},
                     printable_code(n), buffer, size, offset);
}

int tarn_cmd_turn_emphasized_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::turn_emphasized_mode_on_off, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_turn_double_strike_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer,
                                            uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::turn_double_strike_mode_on_off, {n}, true, buffer,
                     size, offset);
}

int tarn_cmd_select_character_font(uint32_t printer_class, int n, uint8_t *buffer,
                                   uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_character_font, {n}, mode_0_to_2(n), buffer,
                     size, offset);
}

int tarn_cmd_select_an_international_character_set(uint32_t printer_class, int n,
                                                   uint8_t *buffer, uint32_t size,
                                                   uint32_t *offset) {
    return write_one(printer_class, table::select_an_international_character_set, {n},
                     low_byte(n) <= 0x0F, buffer, size, offset);
}

int tarn_cmd_turn90_clockwise_rotation_mode_on_off(uint32_t printer_class, int n,
                                                   uint8_t *buffer, uint32_t size,
                                                   uint32_t *offset) {
    return write_one(printer_class, table::turn90_clockwise_rotation_mode_on_off, {n},
                     mode_0_to_2(n), buffer, size, offset);
}

int tarn_cmd_turn_upside_down_print_mode_on_off(uint32_t printer_class, int n,
                                                uint8_t *buffer, uint32_t size,
                                                uint32_t *offset) {
    return write_one(printer_class, table::turn_upside_down_print_mode_on_off, {n}, true,
                     buffer, size, offset);
}

// Width factor in the high nibble, height factor in the low one, each 0 to 7.
int tarn_cmd_select_character_size(uint32_t printer_class, int n, uint8_t *buffer,
                                   uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_character_size, {n},
                     (low_byte(n) & 0x88) == 0, buffer, size, offset);
}

int tarn_cmd_turn_white_black_reverse_print_mode_on_off(uint32_t printer_class, int n,
                                                        uint8_t *buffer, uint32_t size,
                                                        uint32_t *offset) {
    return write_one(printer_class, table::turn_white_black_reverse_print_mode_on_off, {n},
                     true, buffer, size, offset);
}

int tarn_cmd_turn_smoothing_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer,
                                        uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::turn_smoothing_mode_on_off, {n}, true, buffer, size,
                     offset);
}

int tarn_cmd_select_print_direction_in_page_mode(uint32_t printer_class, int n,
                                                 uint8_t *buffer, uint32_t size,
                                                 uint32_t *offset) {
    const uint32_t d = low_byte(n);
    return write_one(printer_class, table::select_print_direction_in_page_mode, {n},
                     d <= 0x03 || (d >= 0x30 && d <= 0x33), buffer, size, offset);
}

int tarn_cmd_set_print_position_to_the_beginning_of_print_line(uint32_t printer_class, int n,
                                                               uint8_t *buffer, uint32_t size,
                                                               uint32_t *offset) {
    return write_one(printer_class, table::set_print_position_to_the_beginning_of_print_line,
                     {n}, one_of(low_byte(n), {0x00, 0x01, 0x30, 0x31}), buffer, size, offset);
}

int tarn_cmd_set_absolute_print_position(uint32_t printer_class, int n, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::set_absolute_print_position, {n}, in_u16(n), buffer,
                     size, offset);
}

// Relative moves go on the wire as 16-bit two's complement.
int tarn_cmd_set_relative_print_position(uint32_t printer_class, int n, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::set_relative_print_position, {n}, in_s16(n), buffer,
                     size, offset);
}

int tarn_cmd_set_absolute_vertical_print_position_in_page_mode(uint32_t printer_class, int n,
                                                               uint8_t *buffer, uint32_t size,
                                                               uint32_t *offset) {
    return write_one(printer_class, table::set_absolute_vertical_print_position_in_page_mode,
                     {n}, in_u16(n), buffer, size, offset);
}

int tarn_cmd_set_print_area_width(uint32_t printer_class, int n, uint8_t *buffer,
                                  uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::set_print_area_width, {n}, in_u16(n), buffer, size,
                     offset);
}

int tarn_cmd_set_relative_vertical_print_position_in_page_mode(uint32_t printer_class, int n,
                                                               uint8_t *buffer, uint32_t size,
                                                               uint32_t *offset) {
    return write_one(printer_class, table::set_relative_vertical_print_position_in_page_mode,
                     {n}, in_s16(n), buffer, size, offset);
}

// A reverse feed of n lines is ceil(n / 255) ESC e commands, each but the last carrying
// FF and the last the rest (01..FF). Unlike the paper feed, n <= 0 writes nothing at all.
int tarn_cmd_print_and_reverse_feed_n_line(uint32_t printer_class, int n, uint8_t *buffer,
                                           uint32_t size, uint32_t *offset) {
    const auto &t = table::print_and_reverse_feed_n_line;
    const int64_t commands = n > 0 ? (int64_t(n) + 254) / 255 : 0;
    writer w(printer_class, t, total_bytes{commands * t.fixed_size()}, buffer, size, offset);
    for (int64_t rest = n; w.ok() && rest > 0; rest -= 255)
        w.put(t, {int32_t(rest < 255 ? rest : 255)});
    return w.finish();
}

// Characters c1 to c2, 24 dots high. The command's width byte x belongs to c1, whose
// pattern is the first 3 x data bytes; every further character brings its own width
// byte and pattern in the data. The whole length must be exactly that.
int tarn_cmd_define_user_defined_characters(uint32_t printer_class, int c1, int c2, int x,
                                            const uint8_t *data, int length, uint8_t *buffer,
                                            uint32_t size, uint32_t *offset) {
    const auto &t = table::define_user_defined_characters;
    writer w(printer_class, t, buffer, size, offset, length);
    const uint32_t first = low_byte(c1), last = low_byte(c2);
    w.require(printable_code(c1) && printable_code(c2) && first <= last);
    w.require(w.ok() && patterns_fill(data, length, low_byte(x), last - first));
    w.put(t, {c1, c2, x}, data, uint32_t(length));
    return w.finish();
}

// At most 32 tab columns; none clears every tab. A printer ends the list at the first
// column that is 00 or not past the one before it and reads the bytes after it as print
// data (a 00 inside the list would make its NUL and the rest a cut, say), so the columns
// must ascend from 01.
int tarn_cmd_set_horizontal_tab_positions(uint32_t printer_class, const uint8_t *data,
                                          int length, uint8_t *buffer, uint32_t size,
                                          uint32_t *offset) {
    const auto &t = table::set_horizontal_tab_positions;
    writer w(printer_class, t, buffer, size, offset, length);
    w.require(length <= 32);
    w.require(w.ok() && columns_ascend(data, length));
    w.put(t, {}, data, uint32_t(length));
    return w.finish();
}

// Form 0 is ESC t n; form 1 the four GS ( E user-setting commands. Since the room
// depends on the form, the form is tested first: an unknown form has nothing to make
// room for, so it passes the room test (not the class or null-buffer tests) and fails
// its own.
int tarn_cmd_turn_kanji_underline_mode_on_off(uint32_t printer_class, int n, uint8_t *buffer,
                                              uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::turn_kanji_underline_mode_on_off, {n}, mode_0_to_2(n),
                     buffer, size, offset);
}

// n1 dots left of each Kanji character, n2 right of it; neither checked.
int tarn_cmd_set_kanji_character_spacing(uint32_t printer_class, int n1, int n2, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::set_kanji_character_spacing, {n1, n2}, true, buffer,
                     size, offset);
}

int tarn_cmd_select_kanji_character_font(uint32_t printer_class, int m, uint8_t *buffer,
                                         uint32_t size, uint32_t *offset) {
    return write_one(printer_class, table::select_kanji_character_font, {m}, mode_0_to_2(m),
                     buffer, size, offset);
}

int tarn_cmd_select_character_code_table(uint32_t printer_class, int n, int form,
                                         uint8_t *buffer, uint32_t size, uint32_t *offset) {
    const auto &esc_t = table::select_character_code_table;
    const command_template *const session[] = {
        &table::code_table_setting_begin, &table::code_table_setting_value,
        &table::code_table_setting_query, &table::code_table_setting_end};
    int64_t n_bytes = 0;
    if (form == 0) n_bytes = esc_t.fixed_size();
    if (form == 1)
        for (const command_template *t : session) n_bytes += t->fixed_size();
    writer w(printer_class, form == 1 ? *session[0] : esc_t, total_bytes{n_bytes}, buffer,
             size, offset);
    w.require(form == 0 || form == 1);
    if (form == 1)
        for (const command_template *t : session) w.put(*t, {n});
    else
        w.put(esc_t, {n});
    return w.finish();
}

// The room test always asks for the 11 bytes of the padded form, so that whether a
// buffer is big enough does not depend on the model.
int tarn_cmd_set_print_area_in_page_mode(uint32_t printer_class, int x, int y, int dx, int dy,
                                         uint8_t *buffer, uint32_t size, uint32_t *offset) {
    const auto &padded = table::set_print_area_in_page_mode_padded;
    const auto &t = (printer_class >> 16) == table::padded_print_area_model
                        ? padded
                        : table::set_print_area_in_page_mode;
    writer w(printer_class, t, total_bytes{padded.fixed_size()}, buffer, size, offset);
    w.require(in_u16(x) && in_u16(y) && in_u16(dx) && in_u16(dy));
    w.put(t, {x, y, dx, dy});
    return w.finish();
}
