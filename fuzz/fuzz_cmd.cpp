// The command builders with random printer classes, parameters, buffer sizes and offsets
// (offsets beyond the size included). Each call runs twice, over a buffer filled with two
// different patterns and framed by guard bytes:
//   failure  the buffer, the guards and the offset are exactly as they were;
//   success  the offset moved by the command's length, only the bytes in between differ
//            from the fill, and they are the same in both runs (a builder never reads the
//            buffer), beginning with the command's own first byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

namespace {

constexpr size_t guard = 32;

struct call {
    int builder;
    uint32_t printer_class;
    int p[4];
    uint32_t size;
    uint32_t offset;
    bool null_buffer;
    bool null_offset;
};

int run(const call &c, uint8_t *buffer, uint32_t *offset) {
    uint8_t *b = c.null_buffer ? nullptr : buffer;
    uint32_t *o = c.null_offset ? nullptr : offset;
    const uint32_t k = c.printer_class, s = c.size;
    const int *p = c.p;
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
uint8_t lead_byte(int builder) {
    static const uint8_t lead[12] = {0x0C, 0x1B, 0x1D, 0x1D, 0x1D, 0x1D,
                                     0x1D, 0x1B, 0x1B, 0x1B, 0x1D, 0x1B};
    return lead[builder];
}
int64_t expected_length(const call &c) {
    static const int64_t length[12] = {1, 3, 4, 8, 4, 3, 7, 3, 10, 5, 11, 3};
    if (c.builder == 1) {
        const int64_t n = c.p[0];
        if (n < 0) return 0; // a negative feed, when it succeeds, writes nothing
        return n == 0 ? 3 : 3 * ((n + 254) / 255);
    }
    return length[c.builder];
}

// True when all n bytes at p are v (each byte equal to the next, the first to v).
bool all_equal(const uint8_t *p, size_t n, uint8_t v) {
    return n == 0 || (p[0] == v && std::memcmp(p, p + 1, n - 1) == 0);
}

[[noreturn]] void fail(const char *what, const call &c, int result) {
    std::fprintf(stderr,
                 "builder property failed: %s (builder %d, class %08x, params %d %d %d %d, "
                 "size %u, offset %u, null buffer %d, null offset %d, result %d)\n",
                 what, c.builder, c.printer_class, c.p[0], c.p[1], c.p[2], c.p[3], c.size,
                 c.offset, c.null_buffer, c.null_offset, result);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    call c{};
    c.builder = fdp.ConsumeIntegralInRange<int>(0, 11);
    c.printer_class = fdp.ConsumeIntegral<uint32_t>();
    for (int &v : c.p) v = fdp.ConsumeIntegral<int>();
    // A feed walks its 255-unit steps even when it fails, which for a feed near 2^31 takes
    // millions of steps per call (and the fuzzer, having learnt the way there, keeps
    // going back): feeds stay below 100000 units, a few hundred commands.
    if (c.builder == 1) c.p[0] %= 100000;
    c.size = fdp.ConsumeIntegralInRange<uint32_t>(0, 4096);
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: c.offset = fdp.ConsumeIntegralInRange<uint32_t>(0, c.size); break;
    case 1: c.offset = c.size + fdp.ConsumeIntegralInRange<uint32_t>(0, 64); break;
    case 2: c.offset = fdp.ConsumeIntegral<uint32_t>(); break;
    default: c.offset = c.size - fdp.ConsumeIntegralInRange<uint32_t>(0, 16); break;
    }
    const uint8_t flags = fdp.ConsumeIntegral<uint8_t>();
    c.null_buffer = (flags & 0x0F) == 0x0F;
    c.null_offset = (flags & 0xF0) == 0xF0;

    const size_t area = guard + c.size + guard;
    std::vector<uint8_t> first(area), second(area);
    const uint8_t fill[2] = {0xA5, 0x5A};
    std::vector<uint8_t> *runs[2] = {&first, &second};
    int results[2];
    uint32_t offsets[2];
    for (int i = 0; i < 2; ++i) {
        std::memset(runs[i]->data(), fill[i], area);
        offsets[i] = c.offset;
        results[i] = run(c, runs[i]->data() + guard, &offsets[i]);
    }
    const int result = results[0];
    if (results[1] != result || offsets[1] != offsets[0]) fail("two runs differ", c, result);
    if (result != TARN_OK) {
        if (result != TARN_ERR_PARAM && result != TARN_ERR_BUFFER && result != TARN_ERR_MODEL_TYPE)
            fail("unexpected failure code", c, result);
        if (offsets[0] != c.offset) fail("offset moved on failure", c, result);
        for (int i = 0; i < 2; ++i)
            if (!all_equal(runs[i]->data(), area, fill[i])) fail("byte changed on failure", c, result);
        return 0;
    }
    if (c.null_buffer || c.null_offset) fail("success without a buffer or offset", c, result);
    if ((c.printer_class & 1u) == 0) fail("success for a class without ESC/POS", c, result);
    if (offsets[0] < c.offset || offsets[0] > c.size) fail("offset outside the buffer", c, result);
    const uint32_t advance = offsets[0] - c.offset;
    if (int64_t(advance) != expected_length(c)) fail("offset advance is not the command length", c, result);
    const size_t begin = guard + c.offset, end = begin + advance;
    for (int i = 0; i < 2; ++i)
        if (!all_equal(runs[i]->data(), begin, fill[i]) ||
            !all_equal(runs[i]->data() + end, area - end, fill[i]))
            fail("byte changed outside the command", c, result);
    if (std::memcmp(first.data() + begin, second.data() + begin, advance) != 0)
        fail("command bytes depend on the buffer's old content", c, result);
    if (advance > 0 && first[begin] != lead_byte(c.builder)) fail("wrong first byte", c, result);
    return 0;
}
