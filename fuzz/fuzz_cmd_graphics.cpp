// The bit-image and graphics builders with random printer classes, parameters, image
// data, buffer sizes and offsets, each call checked against the builder property
// (builder_property.h).
#include "builder_property.h"

namespace {

using tarn_fuzz::builder_call;

// This count sizes lead and fixed and is handed to draw_call as the number of builders. A new
// builder needs its case in run and its entries in the tables under the same index.
constexpr int builders = 24;
constexpr int bit_image = 0, nv_bit_image = 2, downloaded_bit_image = 3, raster_image = 5;
// From 18 to 21 the builders define graphics, 22 and 23 store them in the print buffer.
// expected_length tells the groups apart by these bounds, so the numbering in run must keep them
// contiguous and last.
constexpr int first_definition = 18, first_staging = 22;

// The case numbers are the indices of lead and fixed and the labels in image_bytes, so reordering
// them here alone would check a builder against another's length and first byte.
int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case bit_image: return tarn_cmd_select_bit_image_mode(k, p[0], p[1], d, n, b, s, o);
    case 1: return tarn_cmd_print_NV_bit_image(k, p[0], p[1], b, s, o);
    case nv_bit_image: return tarn_cmd_define_nv_bit_image_fmode(k, p[0], d, n, b, s, o);
    case downloaded_bit_image: return tarn_cmd_define_downloaded_bit_image(k, p[0], p[1], d, n, b, s, o);
    case 4: return tarn_cmd_print_downloaded_bit_image(k, p[0], b, s, o);
    case raster_image: return tarn_cmd_print_raster_bit_image(k, p[0], p[1], p[2], d, b, s, o);
    case 6: return tarn_cmd_transmit_the_NV_graphics_memory_capacity_gmode(k, b, s, o);
    case 7: return tarn_cmd_set_the_reference_dot_density_for_graphics_gmode(k, p[0], b, s, o);
    case 8: return tarn_cmd_print_the_graphics_data_in_the_print_buffer_gmode(k, b, s, o);
    case 9: return tarn_cmd_transmit_the_remaining_capacity_of_the_NV_graphics_memory_gmode(k, b, s, o);
    case 10: return tarn_cmd_transmit_the_remaining_capacity_of_the_download_graphics_memory_gmode(k, b, s, o);
    case 11: return tarn_cmd_transmit_the_key_code_list_for_defined_NV_graphics_gmode(k, b, s, o);
    case 12: return tarn_cmd_delete_all_NV_graphics_data_gmode(k, b, s, o);
    case 13: return tarn_cmd_delete_the_specified_NV_graphics_data_gmode(k, p[0], p[1], b, s, o);
    case 14: return tarn_cmd_transmit_the_key_code_list_for_defined_download_graphics_gmode(k, b, s, o);
    case 15: return tarn_cmd_delete_all_memory_graphics_data_gmode(k, b, s, o);
    case 16: return tarn_cmd_delete_the_specified_download_memory_graphics_data_gmode(k, p[0], p[1], b, s, o);
    case 17: return tarn_cmd_print_the_specified_downloaded_graphics_data_gmode(k, p[0], p[1], p[2], p[3], b, s, o);
    case 18: return tarn_cmd_define_the_NV_graphics_data_raster_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    case 19: return tarn_cmd_define_the_NV_graphics_data_column_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    case 20: return tarn_cmd_define_the_downloaded_graphics_data_raster_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    case 21: return tarn_cmd_define_the_downloaded_graphics_data_column_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    case 22: return tarn_cmd_store_the_graphics_data_in_the_print_buffer_raster_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    default: return tarn_cmd_store_the_graphics_data_in_the_print_buffer_column_gmode(k, p[0], p[1], p[2], p[3], d, n, b, s, o);
    }
}

// Indexed like run: ESC for builder 0, FS for 1 and 2, GS for the others.
constexpr uint8_t lead[builders] = {0x1B, 0x1C, 0x1C, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D,
                                    0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D,
                                    0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D};

// The command's length on success, worked out from the call alone.
int64_t expected_length(const builder_call &c) {
    // Only builders 1, 4 and 6 to 17 read this table. The zeros at 0, 2, 3 and 5 are placeholders,
    // since those have cases of their own, and 18 onwards return before the lookup.
    static const int64_t fixed[builders] = {0, 4, 0, 0, 3, 0, 7, 9, 7, 7, 7, 9, 10, 9, 9, 10, 9, 11};
    const int64_t n = c.p[7];
    switch (c.builder) {
    // The data counts only when p[6] is 0 and n is positive; otherwise the five header bytes are
    // the whole command.
    case bit_image: return 5 + (c.p[6] == 0 && n > 0 ? n : 0);
    case nv_bit_image: return 3 + n;
    case downloaded_bit_image: return 4 + n;
    // Widening before the multiplication keeps two large random parameters from overflowing int.
    case raster_image: return 8 + int64_t(c.p[1]) * c.p[2];
    default:
        // Tested before first_definition, which 22 and 23 would also satisfy. The overhead grows
        // by two bytes once n + 10 passes 65535: n = 65525 gives 65540, n = 65526 gives 65543.
        if (c.builder >= first_staging) return n + (n + 10 <= 65535 ? 15 : 17);
        if (c.builder >= first_definition) return n + (n + 11 <= 65535 ? 16 : 18);
        return fixed[c.builder];
    }
}

// Bytes an image of the call's size takes, where the builder has a rule for it; -1 where
// it has none.
int64_t image_bytes(const builder_call &c) {
    const int64_t x = c.p[2], y = c.p[3];
    switch (c.builder) {
    // Bit 0x20 of the mode means three bytes a column instead of one: mode 0x21 with p[1] = 100
    // gives 300. A negative p[1] gives a negative size, which the caller treats like -1.
    case bit_image: return int64_t(c.p[1]) * ((uint32_t(c.p[0]) & 0x20) ? 3 : 1);
    // Just the low byte of each parameter counts: 258 and 3 give 8 * 2 * 3 = 48.
    case downloaded_bit_image: return 8 * int64_t(uint8_t(c.p[0])) * uint8_t(c.p[1]);
    // Raster data pads each row to whole bytes, column data each column: x = 9, y = 4 takes 2 * 4
    // = 8 bytes here but 9 * 1 = 9 in the column form.
    case 18: case 20: case 22: return (x + 7) / 8 * y;
    case 19: case 21: case 23: return x * ((y + 7) / 8);
    default: return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    if (c.builder == raster_image) {
        // The image is x * y bytes, all there: the builder takes no length.
        const int64_t area = int64_t(c.p[1]) * c.p[2];
        // Outside these ranges c.data stays as draw_call left it; inside them the image is at most
        // 128 * 2303 = 294784 bytes.
        if (c.p[1] >= 1 && c.p[1] <= 128 && c.p[2] >= 1 && c.p[2] <= 2303)
            c.data.assign(size_t(area), 0x77);
        c.p[6] = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
    } else if (c.builder == nv_bit_image && fdp.ConsumeBool()) {
        // n small images, each its header and x * y * 8 bytes; now and then a byte more
        // or less.
        c.p[0] = fdp.ConsumeIntegralInRange<int>(1, 4);
        // The data may hold one image fewer or more than p[0] announces, so anything from none to
        // five.
        const int images = c.p[0] + fdp.ConsumeIntegralInRange<int>(-1, 1);
        for (int i = 0; i < images; ++i) {
            const uint8_t x = fdp.ConsumeIntegralInRange<uint8_t>(0, 3), y = fdp.ConsumeIntegralInRange<uint8_t>(0, 3);
            c.data.insert(c.data.end(), {x, 0x00, y, 0x00});
            // A zero x or y leaves a header with no image bytes; 2 by 3 adds 48.
            c.data.insert(c.data.end(), size_t(8 * x * y), 0x5A);
        }
        tarn_fuzz::draw_data_length(fdp, c);
    } else if (image_bytes(c) >= 0 || c.builder == nv_bit_image) {
        // Data of the image's own size most of the time, else any.
        const int64_t wanted = image_bytes(c);
        // The cap bounds the allocation yet lies above the sizes where expected_length switches to
        // the longer header. For nv_bit_image wanted is -1, so it takes the random bytes.
        if (wanted >= 0 && wanted <= 70000 && fdp.ConsumeBool())
            c.data.assign(size_t(wanted), 0x66);
        else
            c.data = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 300));
        tarn_fuzz::draw_data_length(fdp, c);
    }
    // expected_length must run after the branches above, because they change the parameters it
    // reads.
    tarn_fuzz::check_builder("graphics", c, run, expected_length(c), lead[c.builder]);
    return 0;
}
