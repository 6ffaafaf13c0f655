// The bar code, PDF417 and QR builders with random printer classes, parameters, data,
// buffer sizes and offsets, each call checked against the builder property
// (builder_property.h). A bar code whose data the command cannot carry (a NUL in
// function A, more than 255 bytes in function B) must never be written.
#include "builder_property.h"

#include <cstring>

namespace {

using tarn_fuzz::builder_call;

constexpr int builders = 23;
constexpr int bar_code = 4, pdf417_store = 11, qr_store = 17, extended_bar_code = 20, code_2d = 22;

bool takes_data(int builder) {
    return builder == bar_code || builder == pdf417_store || builder == qr_store ||
           builder == extended_bar_code || builder == code_2d;
}

using tarn_fuzz::data_of;

int run(const builder_call &c, uint8_t *b, uint32_t *o) {
    const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);
    switch (c.builder) {
    case 0: return tarn_cmd_select_print_position_HRI_characters(k, p[0], b, s, o);
    case 1: return tarn_cmd_select_font_HRI_characters(k, p[0], b, s, o);
    case 2: return tarn_cmd_set_bar_code_height(k, p[0], b, s, o);
    case 3: return tarn_cmd_set_bar_code_width(k, p[0], b, s, o);
    case bar_code: return tarn_cmd_print_bar_code(k, p[0], d, n, b, s, o);
    case 5: return tarn_cmd_pdf417_set_the_number_of_columns_in_the_data_region(k, p[0], b, s, o);
    case 6: return tarn_cmd_pdf417_set_the_number_of_rows(k, p[0], b, s, o);
    case 7: return tarn_cmd_pdf417_set_the_width_of_the_module(k, p[0], b, s, o);
    case 8: return tarn_cmd_pdf417_set_the_row_height(k, p[0], b, s, o);
    case 9: return tarn_cmd_pdf417_set_the_error_correction_level(k, p[0], p[1], b, s, o);
    case 10: return tarn_cmd_pdf417_select_the_options(k, p[0], b, s, o);
    case pdf417_store: return tarn_cmd_pdf417_store_the_data_in_the_symbol_storage_area(k, d, n, b, s, o);
    case 12: return tarn_cmd_pdf417_print_the_symbol_data_in_the_symbol_storage_area(k, b, s, o);
    case 13:
        return tarn_cmd_pdf417_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(k, b, s, o);
    case 14: return tarn_cmd_qr_select_the_model(k, p[0], b, s, o);
    case 15: return tarn_cmd_qr_set_the_size_of_module(k, p[0], b, s, o);
    case 16: return tarn_cmd_qr_select_the_error_correction_level(k, p[0], b, s, o);
    case qr_store: return tarn_cmd_qr_store_the_data_in_the_symbol_storage_area(k, d, n, b, s, o);
    case 18: return tarn_cmd_qr_print_the_symbol_data_in_the_symbol_storage_area(k, b, s, o);
    case 19:
        return tarn_cmd_qr_transmit_the_size_information_of_the_symbol_data_in_the_symbol_storage_area(k, b, s, o);
    case extended_bar_code: return tarn_cmd_print_extended_bar_code(k, p[0], d, n, b, s, o);
    case 21: return tarn_cmd_select_2d_code_type(k, p[0], b, s, o);
    default: return tarn_cmd_print_2d_code(k, p[0], p[1], p[2], d, n, b, s, o);
    }
}

int64_t expected_length(const builder_call &c) {
    static const int64_t length[builders] = {3, 3, 3, 3, 4, 8, 8, 8, 8, 9,
                                             8, 8, 8, 8, 9, 8, 8, 8, 8, 8, 4, 3, 7};
    // The three data commands: their fixed bytes and the data.
    return length[c.builder] + (takes_data(c.builder) ? c.p[7] : 0);
}

// The data for the builders that take some, and the length passed with it, now and then a
// count beyond any buffer drawn (the call must fail its room test before it reads the
// data); bar codes mostly get one of the symbologies or their neighbours.
void draw_data(FuzzedDataProvider &fdp, builder_call &c) {
    c.data = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 600));
    tarn_fuzz::draw_data_length(fdp, c);
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0)
        c.p[7] = fdp.ConsumeIntegralInRange<int>(8192, INT32_MAX);
    if ((c.builder == bar_code || c.builder == extended_bar_code) && fdp.ConsumeBool())
        c.p[0] = fdp.ConsumeIntegralInRange<int>(-1, 81);
}

[[noreturn]] void must_not_write(const builder_call &c, const char *what) {
    tarn_fuzz::fail("barcode", what, c, TARN_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    builder_call c = tarn_fuzz::draw_call(fdp, builders);
    if (takes_data(c.builder)) draw_data(fdp, c);

    if (c.builder == bar_code && (data_of(c) == nullptr || c.p[7] == 0)) {
        // No data: nothing to print, a success whatever the class and the buffer.
        std::vector<uint8_t> buffer(c.size, 0xA5);
        uint32_t offset = c.offset;
        const int result = run(c, c.null_buffer ? nullptr : buffer.data(),
                               c.null_offset ? nullptr : &offset);
        if (result != TARN_OK || offset != c.offset ||
            !tarn_fuzz::all_equal(buffer.data(), buffer.size(), 0xA5))
            tarn_fuzz::fail("barcode", "a bar code without data wrote or failed", c, result);
        return 0;
    }
    const auto checked = [](const builder_call &call, uint8_t *b, uint32_t *o) {
        const int result = run(call, b, o);
        if (result == TARN_OK && call.builder == bar_code) {
            const int m = call.p[0], n = call.p[7];
            if (m >= 65 && m <= 73 && n > 255) must_not_write(call, "function B with more than 255 bytes");
            if (m >= 0 && m <= 6 && std::memchr(call.data.data(), 0, size_t(n)) != nullptr)
                must_not_write(call, "function A data holding a NUL");
        }
        if (result == TARN_OK && call.builder == extended_bar_code &&
            (call.p[0] < 74 || call.p[0] > 79 || call.p[7] < 1 || call.p[7] > 255))
            must_not_write(call, "an extended bar code other than m 74..79 with 1..255 bytes");
        return result;
    };
    tarn_fuzz::check_builder("barcode", c, checked, expected_length(c), c.builder == code_2d ? 0x1B : 0x1D);
    return 0;
}
