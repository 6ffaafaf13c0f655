// The property every command builder keeps, checked on one random call. The call runs
// twice, over a buffer filled with two different patterns and framed by guard bytes:
//   failure  the buffer, the guards and the offset are exactly as they were, and the
//            code is one of the builder codes;
//   success  the offset moved by the command's length, only the bytes in between differ
//            from the fill, and they are the same in both runs (a builder never reads the
//            buffer), beginning with the command's own first byte, and the stream
//            decoder reads them as whole commands, no byte of them left unknown.
// Each family's fuzzer draws a builder and its parameters, then calls check_builder.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <tarn/tarn_printer_helper_cmd.h>

#include "stream_decode.h"

namespace tarn_fuzz {

struct builder_call {
    int builder = 0;
    uint32_t printer_class = 0;
    int p[8] = {};
    std::vector<uint8_t> data; // caller data for the builders that take some
    uint32_t size = 0;
    uint32_t offset = 0;
    bool null_buffer = false;
    bool null_offset = false;
};

// Draws class, parameters, buffer size, offset (within, just past, anywhere, just before
// the end) and the null-pointer flags. Data, if the family wants any, comes after.
inline void draw_frame(FuzzedDataProvider &fdp, builder_call &c) {
    c.printer_class = fdp.ConsumeIntegral<uint32_t>();
    for (int &v : c.p) {
        // Mostly small values, where the parameter checks' boundaries are.
        v = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int>(-2, 300) : fdp.ConsumeIntegral<int>();
    }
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
}

// The first draw of every family's fuzzer: one of its `builders` builders, then the frame.
inline builder_call draw_call(FuzzedDataProvider &fdp, int builders) {
    builder_call c;
    c.builder = fdp.ConsumeIntegralInRange<int>(0, builders - 1);
    draw_frame(fdp, c);
    return c;
}

// Caller data, for the builders that take some: the family's fuzzer fills c.data, then
// draws the length passed with it into p[7]: the whole data most of the time, else one
// byte short, or 0 or less; never more than the data holds, which is the caller's duty.
// p[6] set means that the call passes a null data pointer.
inline void draw_data_length(FuzzedDataProvider &fdp, builder_call &c) {
    const int held = int(c.data.size());
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: c.p[7] = held > 0 ? held - 1 : 0; break;
    case 1: c.p[7] = fdp.ConsumeIntegralInRange<int>(INT32_MIN, 0); break;
    default: c.p[7] = held; break;
    }
    c.p[6] = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
}

// The data pointer of the call: null when p[6] says so.
inline const uint8_t *data_of(const builder_call &c) { return c.p[6] ? nullptr : c.data.data(); }

// What a family's `run` passes its builder, by the names the builders' own parameters
// have: class k, buffer size s, parameters p, caller data d (data_of) and its length n
// (p[7], never more than the data holds). A run takes them as `const auto [k, s, p, d, n] = tarn_fuzz::args_of(c);`.
struct call_args {
    uint32_t k;
    uint32_t s;
    const int *p;
    const uint8_t *d;
    int n;
};
inline call_args args_of(const builder_call &c) {
    return {c.printer_class, c.size, c.p, data_of(c), c.p[7]};
}

[[noreturn]] inline void fail(const char *family, const char *what, const builder_call &c,
                              int result) {
    std::fprintf(stderr,
                 "builder property failed: %s (%s builder %d, class %08x, params %d %d %d %d "
                 "%d %d %d %d, data %zu bytes, size %u, offset %u, null buffer %d, null "
                 "offset %d, result %d)\n",
                 what, family, c.builder, c.printer_class, c.p[0], c.p[1], c.p[2], c.p[3],
                 c.p[4], c.p[5], c.p[6], c.p[7], c.data.size(), c.size, c.offset,
                 c.null_buffer, c.null_offset, result);
    std::abort();
}

// True when all n bytes at p are v.
inline bool all_equal(const uint8_t *p, size_t n, uint8_t v) {
    return n == 0 || (p[0] == v && std::memcmp(p, p + 1, n - 1) == 0);
}

// Runs `run(c, buffer, offset)` twice and checks the property. `expected_length` is the
// command's length on success (the caller computes it from the call, independently of
// the builder); `lead` its first byte, or -1 where it has none to check; `class_bits` the
// bits a class needs for the builder to succeed (0 where the builder picks its command by
// the class, and the caller checks that itself).
template <typename Run>
void check_builder(const char *family, const builder_call &c, Run run, int64_t expected_length,
                   int lead, uint32_t class_bits = 1u) {
    constexpr size_t guard = 32;
    const size_t area = guard + c.size + guard;
    std::vector<uint8_t> first(area), second(area);
    const uint8_t fill[2] = {0xA5, 0x5A};
    std::vector<uint8_t> *runs[2] = {&first, &second};
    int results[2];
    uint32_t offsets[2];
    for (int i = 0; i < 2; ++i) {
        std::memset(runs[i]->data(), fill[i], area);
        offsets[i] = c.offset;
        uint8_t *b = c.null_buffer ? nullptr : runs[i]->data() + guard;
        uint32_t *o = c.null_offset ? nullptr : &offsets[i];
        results[i] = run(c, b, o);
    }
    const int result = results[0];
    if (results[1] != result || offsets[1] != offsets[0]) fail(family, "two runs differ", c, result);
    if (result != TARN_OK) {
        if (result != TARN_ERR_PARAM && result != TARN_ERR_BUFFER && result != TARN_ERR_MODEL_TYPE)
            fail(family, "unexpected failure code", c, result);
        if (offsets[0] != c.offset) fail(family, "offset moved on failure", c, result);
        for (int i = 0; i < 2; ++i)
            if (!all_equal(runs[i]->data(), area, fill[i]))
                fail(family, "byte changed on failure", c, result);
        return;
    }
    if (c.null_buffer || c.null_offset) fail(family, "success without a buffer or offset", c, result);
    if ((c.printer_class & class_bits) != class_bits)
        fail(family, "success for a class without the builder's class bits", c, result);
    if (offsets[0] < c.offset || offsets[0] > c.size) fail(family, "offset outside the buffer", c, result);
    const uint32_t advance = offsets[0] - c.offset;
    if (int64_t(advance) != expected_length)
        fail(family, "offset advance is not the command length", c, result);
    const size_t begin = guard + c.offset, end = begin + advance;
    for (int i = 0; i < 2; ++i)
        if (!all_equal(runs[i]->data(), begin, fill[i]) ||
            !all_equal(runs[i]->data() + end, area - end, fill[i]))
            fail(family, "byte changed outside the command", c, result);
    if (std::memcmp(first.data() + begin, second.data() + begin, advance) != 0)
        fail(family, "command bytes depend on the buffer's old content", c, result);
    if (lead >= 0 && advance > 0 && first[begin] != uint8_t(lead))
        fail(family, "wrong first byte", c, result);
    // The printer reads the command the builder reports: decoded alone, the bytes written
    // are commands to the last byte, none left over as unknown bytes (a 00 among tab
    // columns, say, ends ESC D early and turns the rest into other commands and a stray
    // byte; caller data longer than its count does the same).
    const std::string_view written(reinterpret_cast<const char *>(first.data() + begin), advance);
    if (tarn_tools::decode_stream(written).unknown_bytes != 0)
        fail(family, "the bytes written do not read as whole commands", c, result);
}

} // namespace tarn_fuzz
