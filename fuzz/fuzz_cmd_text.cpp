// The print, line-spacing, character and position builders with random printer classes,
// parameters, caller data, buffer sizes and offsets, each call checked against the
// builder property (builder_property.h).
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

constexpr int builders = 38;
constexpr int udc = 31, tabs = 32; // the builders that take caller data

int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_print_and_line_feed(k, b, s, o);
    case 1: return tarn_cmd_print_and_carriage_return(k, b, s, o);
    case 2: return tarn_cmd_horizontal_tab(k, b, s, o);
    case 3: return tarn_cmd_cancel_print_data_in_page_mode(k, b, s, o);
    case 4: return tarn_cmd_print_data_in_page_mode(k, b, s, o);
    case 5: return tarn_cmd_position_next_label(k, b, s, o);
    case 6: return tarn_cmd_select_default_line_spacing(k, b, s, o);
    case 7: return tarn_cmd_print_and_reverse_feed(k, p[0], b, s, o);
    case 8: return tarn_cmd_print_and_feed_n_line(k, p[0], b, s, o);
    case 9: return tarn_cmd_set_right_side_character_spacing(k, p[0], b, s, o);
    case 10: return tarn_cmd_select_print_modes(k, p[0], b, s, o);
    case 11: return tarn_cmd_select_or_cancel_defined_charater_set(k, p[0], b, s, o);
    case 12: return tarn_cmd_turn_underline_mode_on_off(k, p[0], b, s, o);
    case 13: return tarn_cmd_cancel_user_defined_characters(k, p[0], b, s, o);
    case 14: return tarn_cmd_turn_emphasized_mode_on_off(k, p[0], b, s, o);
    case 15: return tarn_cmd_turn_double_strike_mode_on_off(k, p[0], b, s, o);
    case 16: return tarn_cmd_select_character_font(k, p[0], b, s, o);
    case 17: return tarn_cmd_select_an_international_character_set(k, p[0], b, s, o);
    case 18: return tarn_cmd_turn90_clockwise_rotation_mode_on_off(k, p[0], b, s, o);
    case 19: return tarn_cmd_turn_upside_down_print_mode_on_off(k, p[0], b, s, o);
    case 20: return tarn_cmd_select_character_size(k, p[0], b, s, o);
    case 21: return tarn_cmd_turn_white_black_reverse_print_mode_on_off(k, p[0], b, s, o);
    case 22: return tarn_cmd_turn_smoothing_mode_on_off(k, p[0], b, s, o);
    case 23: return tarn_cmd_select_print_direction_in_page_mode(k, p[0], b, s, o);
    case 24: return tarn_cmd_set_print_position_to_the_beginning_of_print_line(k, p[0], b, s, o);
    case 25: return tarn_cmd_set_absolute_print_position(k, p[0], b, s, o);
    case 26: return tarn_cmd_set_relative_print_position(k, p[0], b, s, o);
    case 27: return tarn_cmd_set_absolute_vertical_print_position_in_page_mode(k, p[0], b, s, o);
    case 28: return tarn_cmd_set_print_area_width(k, p[0], b, s, o);
    case 29: return tarn_cmd_set_relative_vertical_print_position_in_page_mode(k, p[0], b, s, o);
    case 30: return tarn_cmd_print_and_reverse_feed_n_line(k, p[0], b, s, o);
    case udc: return tarn_cmd_define_user_defined_characters(k, p[0], p[1], p[2], d, n, b, s, o);
    case tabs: return tarn_cmd_set_horizontal_tab_positions(k, d, n, b, s, o);
    case 33: return tarn_cmd_select_character_code_table(k, p[0], p[1], b, s, o);
    case 34: return tarn_cmd_set_print_area_in_page_mode(k, p[0], p[1], p[2], p[3], b, s, o);
    case 35: return tarn_cmd_turn_kanji_underline_mode_on_off(k, p[0], b, s, o);
    case 36: return tarn_cmd_set_kanji_character_spacing(k, p[0], p[1], b, s, o);
    default: return tarn_cmd_select_kanji_character_font(k, p[0], b, s, o);
    }
}

constexpr uint8_t lead[builders] = {
    0x0A, 0x0D, 0x09, 0x18, 0x1B, 0x1D, 0x1B,                         // 0..6
    0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, // 7..17
    0x1B, 0x1B, 0x1D, 0x1D, 0x1D, 0x1B, 0x1D,                         // 18..24
    0x1B, 0x1B, 0x1D, 0x1D, 0x1D,                                     // 25..29
    0x1B, 0x1B, 0x1B, 0x1B, 0x1B,                                     // 30..34
    0x1C, 0x1C, 0x1C};                                                // 35..37

// The command's length on success, worked out from the call alone.
int64_t expected_length(const builder_call &c) {
    static const int64_t fixed[30] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4};
    const int64_t n = c.p[0];
    switch (c.builder) {
    case 30: return n > 0 ? 3 * ((n + 254) / 255) : 0;
    case udc: return 6 + int64_t(c.p[7]);
    case tabs: return 3 + int64_t(c.p[7]);
    case 33: return c.p[1] == 1 ? 33 : 3;
    case 34: return (c.printer_class >> 16) == 0x1102 ? 11 : 10;
    case 35: return 3;
    case 36: return 4;
    case 37: return 7;
    default: return fixed[c.builder];
    }
}

// Character patterns that are often well formed: c1 to c2 a few codes apart, the first
// 3 x bytes, each further character its width byte and 3 w bytes.
void draw_patterns(FuzzedDataProvider &fdp, builder_call &c) {
    const int first = fdp.ConsumeIntegralInRange<int>(0x1E, 0x80);
    c.p[0] = first;
    c.p[1] = first + fdp.ConsumeIntegralInRange<int>(-1, 3);
    c.p[2] = fdp.ConsumeIntegralInRange<int>(0, 13);
    c.data.assign(size_t(3 * c.p[2]), 0x55);
    for (int code = first; code < c.p[1]; ++code) {
        const uint8_t w = fdp.ConsumeIntegralInRange<uint8_t>(0, 13);
        c.data.push_back(w);
        c.data.insert(c.data.end(), size_t(3 * w), 0x66);
    }
}

// Tab columns that mostly ascend from 01, as a printer takes them, up to 34 of them; now
// and then one is dropped to 00 or below the column before it.
void draw_columns(FuzzedDataProvider &fdp, builder_call &c) {
    const size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 34);
    int column = 0;
    for (size_t i = 0; i < n && column < 0xFF; ++i) {
        column += fdp.ConsumeIntegralInRange<int>(1, 16);
        if (column > 0xFF) column = 0xFF;
        c.data.push_back(uint8_t(column));
    }
    if (!c.data.empty() && fdp.ConsumeIntegralInRange<int>(0, 7) == 0)
        c.data[fdp.ConsumeIntegralInRange<size_t>(0, c.data.size() - 1)] = fdp.ConsumeIntegral<uint8_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    // A reverse feed walks its 255-line steps: keep it to a few hundred commands.
    if (c.builder == 30) c.p[0] %= 100000;
    if (c.builder == udc || c.builder == tabs) {
        if (c.builder == udc && fdp.ConsumeBool())
            draw_patterns(fdp, c);
        else if (c.builder == tabs && fdp.ConsumeBool())
            draw_columns(fdp, c);
        else
            c.data = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 300));
        tarn_fuzz::draw_data_length(fdp, c);
    }
    // The code table's form 1 is a run of GS ( E commands.
    const int first = c.builder == 33 && c.p[1] == 1 ? 0x1D : lead[c.builder];
    tarn_fuzz::check_builder("text", c, run, expected_length(c), first);
    return 0;
}
