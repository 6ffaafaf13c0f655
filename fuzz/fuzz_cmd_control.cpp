// The mechanism and control builders with random printer classes, parameters, caller data,
// buffer sizes and offsets, each call checked against the builder property
// (builder_property.h).
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

// Bound for the drawn builder number and size of both tables below. A new builder needs this count
// raised, a case in run and an entry at the same index in each table; an entry left out at the end
// compiles and silently reads as 0.
constexpr int builders = 32;

// Passed to check_builder as a callback, so the builder is chosen from c alone. The case number is
// also the index into lead and length, so reordering cases means reordering both tables.
int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_initialize_printer(k, b, s, o);
    case 1: return tarn_cmd_select_page_mode(k, b, s, o);
    case 2: return tarn_cmd_select_standard_mode(k, b, s, o);
    case 3: return tarn_cmd_return_home(k, b, s, o);
    case 4: return tarn_cmd_partial_cut_one_point_left_uncut(k, b, s, o);
    case 5: return tarn_cmd_partial_cut_three_point_left_uncut(k, b, s, o);
    case 6: return tarn_cmd_start_macro_definition(k, b, s, o);
    case 7: return tarn_cmd_select_kanji_character_mode(k, b, s, o);
    case 8: return tarn_cmd_cancel_kanji_character_mode(k, b, s, o);
    case 9: return tarn_cmd_select_unidirectional_print_mode(k, p[0], b, s, o);
    case 10: return tarn_cmd_select_peripheral_device(k, p[0], b, s, o);
    case 11: return tarn_cmd_select_cut_mode_and_cut_paper(k, p[0], b, s, o);
    case 12: return tarn_cmd_execute_macro(k, p[0], p[1], p[2], b, s, o);
    case 13: return tarn_cmd_transmit_printer_id(k, p[0], b, s, o);
    case 14: return tarn_cmd_set_horizontal_and_vertical_motion_units(k, p[0], p[1], b, s, o);
    case 15: return tarn_cmd_execute_test_print(k, p[0], p[1], b, s, o);
    case 16: return tarn_cmd_select_the_print_control_mode(k, p[0], b, s, o);
    case 17: return tarn_cmd_select_the_number_of_parts_for_the_thermal_head_energizing(k, p[0], b, s, o);
    case 18: return tarn_cmd_feed_paper_to_the_label_peeling_position(k, p[0], b, s, o);
    case 19: return tarn_cmd_feed_paper_to_the_cutting_position(k, p[0], b, s, o);
    case 20: return tarn_cmd_feed_paper_to_the_print_starting_position(k, p[0], b, s, o);
    case 21: return tarn_cmd_read_from_nv_user_memory(k, p[0], p[1], b, s, o);
    case 22: return tarn_cmd_set_buzzer(k, p[0], b, s, o);
    // Cases 23 to 26 are the ones that also pass the caller's data d and its length n.
    case 23: return tarn_cmd_enable_real_time_command(k, p[0], d, n, b, s, o);
    case 24: return tarn_cmd_draw_line(k, d, n, b, s, o);
    case 25: return tarn_cmd_draw_rectangle(k, d, n, b, s, o);
    case 26: return tarn_cmd_write_to_nv_user_memory(k, p[0], p[1], d, n, b, s, o);
    case 27: return tarn_cmd_usb_ctl(k, p[0], b, s, o);
    case 28: return tarn_cmd_reserve_paper_cut(k, p[0], p[1], b, s, o);
    case 29: return tarn_cmd_cut_paper_and_return(k, p[0], p[1], b, s, o);
    case 30: return tarn_cmd_select_kanji_code_system(k, p[0], b, s, o);
    // Number 31, written as the default so that each path returns a value.
    default: return tarn_cmd_beep_buzzer(k, p[0], p[1], b, s, o);
    }
}

// First byte and length of one successful command.
constexpr uint8_t lead[builders] = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1D, 0x1C, 0x1C, 0x1B,
                                    0x1B, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1C, 0x1C,
                                    0x1C, 0x1C, 0x12, 0x1D, 0x1D, 0x1D, 0x1C, 0x1E,
                                    0x1D, 0x1D, 0x1C, 0x1B};
// Works from the call alone, without running the builder, so the expectation is independent of the
// result.
int64_t expected_length(const builder_call &c) {
    static const int64_t length[builders] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 5, 3,
                                             4, 7, 7, 7, 7, 7, 7, 10, 7, 6, 18, 20, 10, 3,
                                             4, 4, 3, 4};
    // These two grow with the data: with c.p[7] = 4, builder 23 gives 6 + 4 = 10 and builder 26
    // gives 10 + 4 = 14. The drawing commands 24 and 25 stay at 18 and 20 whatever c.p[7] holds.
    if (c.builder == 23 || c.builder == 26) return length[c.builder] + c.p[7];
    return length[c.builder];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    // Often the data sizes the drawing and real-time commands want.
    const int sizes[] = {12, 14, 2, 4};
    const size_t want = fdp.ConsumeBool() ? size_t(sizes[fdp.ConsumeIntegralInRange(0, 3)])
                                          : fdp.ConsumeIntegralInRange<size_t>(0, 1100);
    // ConsumeBytes returns only what is left of the input, so c.data can be shorter than want.
    c.data = fdp.ConsumeBytes<uint8_t>(want);
    // Has to run once c.data is filled and before expected_length reads c.p[7].
    tarn_fuzz::draw_data_length(fdp, c);
    // No case in run passes p[5] to a builder, so its low bit serves as a free coin. Setting 0x20
    // lifts control bytes, such as 0x01 to 0x21.
    if (c.p[5] & 1)
        for (uint8_t &byte : c.data) byte |= 0x20; // printable for the NV memory
    tarn_fuzz::check_builder("control", c, run, expected_length(c), lead[c.builder],
                             c.builder == 27 ? 0x1001u : 0x1u);
    return 0;
}
