// The builders of the filter's printer actions with random printer classes, parameters,
// buffer sizes and offsets (offsets beyond the size included), each call checked against
// the builder property (builder_property.h).
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

constexpr int builders = 12;

int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_print_and_return_standard_mode(k, b, s, o);
    case 1: return tarn_cmd_print_and_feed_paper(k, p[0], b, s, o);
    case 2: return tarn_cmd_select_cut_mode_and_feed_paper(k, p[0], p[1], b, s, o);
    case 3: return tarn_cmd_print_raster_img_cmd_header(k, p[0], p[1], p[2], b, s, o);
    case 4: return tarn_cmd_set_left_margin(k, p[0], b, s, o);
    case 5: return tarn_cmd_select_the_print_speed(k, p[0], b, s, o);
    case 6: return tarn_cmd_select_the_print_density(k, p[0], b, s, o);
    case 7: return tarn_cmd_set_line_spacing(k, p[0], b, s, o);
    case 8: return tarn_cmd_beep_integrated_beeper(k, p[0], p[1], p[2], b, s, o);
    case 9: return tarn_cmd_generate_pulse(k, p[0], p[1], p[2], b, s, o);
    case 10: return tarn_cmd_print_the_specified_NV_graphics_data_gmode(k, p[0], p[1], p[2], p[3], b, s, o);
    default: return tarn_cmd_select_justification(k, p[0], b, s, o);
    }
}

// First byte and length of one successful command; the feed is a run of ESC J commands.
constexpr uint8_t lead[builders] = {0x0C, 0x1B, 0x1D, 0x1D, 0x1D, 0x1D,
                              0x1D, 0x1B, 0x1B, 0x1B, 0x1D, 0x1B};
int64_t expected_length(const builder_call &c) {
    static const int64_t length[builders] = {1, 3, 4, 8, 4, 3, 7, 3, 10, 5, 11, 3};
    if (c.builder == 1) {
        const int64_t n = c.p[0];
        if (n < 0) return 0; // a negative feed, when it succeeds, writes nothing
        return n == 0 ? 3 : 3 * ((n + 254) / 255);
    }
    return length[c.builder];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    // A feed walks its 255-unit steps even when it fails, which for a feed near 2^31 takes
    // millions of steps per call (and the fuzzer, having learnt the way there, keeps
    // going back): feeds stay below 100000 units, a few hundred commands.
    if (c.builder == 1) c.p[0] %= 100000;
    tarn_fuzz::check_builder("filter", c, run, expected_length(c), lead[c.builder]);
    return 0;
}
