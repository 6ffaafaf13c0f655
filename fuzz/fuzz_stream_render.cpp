// The picture of streams made of well-formed commands: the fuzzer picks templates of the
// library's families (their fields mostly small, their data as long as its rule says),
// text in several code pages and Kanji mode, and now and then raw bytes, so that every
// command reaches the picture with the values that move it: images of every kind stored
// and printed, codes of every symbology, styles, positions, feeds. Properties: the picture
// is drawn (or refused for its size) without a crash; the drawing hands on exactly the
// rows its layout counted, each of the layout's width; every image lies inside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/command_families.h"
#include "stream_decode.h"
#include "stream_render.h"

namespace {

using tarn_cmd::command_template;
using tarn_cmd::slot;
using rule = tarn_cmd::data_length::rule;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "stream render property failed: %s\n", what);
    std::abort();
}

const std::vector<const command_template *> &all_templates() {
    static const std::vector<const command_template *> all = [] {
        std::vector<const command_template *> v;
        for (const auto &family : tarn_cmd::table::command_families)
            for (const command_template *t : family.commands) v.push_back(t);
        return v;
    }();
    return all;
}

// A value for a field: mostly small, where sizes and modes lie.
uint32_t field_value(FuzzedDataProvider &fdp, slot kind) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return fdp.ConsumeIntegralInRange<uint32_t>(0, 8);
    case 1: return fdp.ConsumeIntegralInRange<uint32_t>(0, 80);
    case 2: return fdp.ConsumeIntegralInRange<uint32_t>(0x30, 0x34);
    default:
        return kind == slot::u8 ? fdp.ConsumeIntegral<uint8_t>() : fdp.ConsumeIntegralInRange<uint32_t>(0, 700);
    }
}

// One instance of `t`: its fields drawn, its data as long as its rule asks.
void instance(FuzzedDataProvider &fdp, const command_template &t, std::string &out) {
    uint32_t values[16] = {};
    for (uint8_t i = 0; i < t.count; ++i)
        if (t.cells[i].kind != slot::literal && t.cells[i].kind != slot::data && t.cells[i].kind != slot::fixed)
            values[t.cells[i].value & 15] = field_value(fdp, t.cells[i].kind);
    size_t data = 0;
    const tarn_cmd::data_length &len = t.length;
    switch (len.kind) {
    case rule::field: data = size_t(values[len.a & 15]) * len.scale; break;
    case rule::product: data = size_t(values[len.a & 15]) * values[len.b & 15] * len.scale; break;
    case rule::after_field:
        data = fdp.ConsumeIntegralInRange<size_t>(0, 300);
        values[len.a & 15] = uint32_t(tarn_cmd::bytes_after_field(t, len.a) + data);
        break;
    case rule::terminated: data = fdp.ConsumeIntegralInRange<size_t>(0, 20); break;
    case rule::special:
    case rule::none: break;
    }
    // GS v 0 as the raster header starts it: its rows follow (plain ones).
    if (std::string(t.builder) == "tarn_cmd_print_raster_img_cmd_header") {
        values[0] &= 0x03;
        data = size_t(values[1]) * values[2];
    }
    if (data > 20000) data = 0;
    for (uint8_t i = 0; i < t.count; ++i) {
        const tarn_cmd::cell c = t.cells[i];
        const uint32_t v = c.is_literal() ? c.value : values[c.value & 15];
        switch (c.kind) {
        case slot::literal:
        case slot::fixed:
        case slot::u8: out += char(v); break;
        case slot::u16le: out += char(v), out += char(v >> 8); break;
        case slot::u32le:
            for (int s = 0; s < 32; s += 8) out += char(v >> s);
            break;
        case slot::data:
            for (size_t k = 0; k < data; ++k) {
                char b = char(fdp.ConsumeIntegral<uint8_t>());
                if (len.kind == rule::terminated && b == 0) b = '0';
                out += b;
            }
            break;
        }
    }
    if (std::string(t.builder) == "tarn_cmd_print_raster_img_cmd_header")
        for (size_t k = 0; k < data; ++k) out += char(fdp.ConsumeIntegral<uint8_t>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const auto &templates = all_templates();
    std::string stream;
    while (fdp.remaining_bytes() > 0 && stream.size() < 60000) {
        switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: { // text, of any bytes above the control ones
            const size_t n = fdp.ConsumeIntegralInRange<size_t>(1, 60);
            for (size_t i = 0; i < n; ++i) stream += char(fdp.ConsumeIntegralInRange<uint8_t>(0x20, 0xFF));
            break;
        }
        case 1: // raw bytes
            stream += fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<size_t>(1, 8));
            break;
        default:
            instance(fdp, *templates[fdp.ConsumeIntegralInRange<size_t>(0, templates.size() - 1)], stream);
            break;
        }
    }
    const tarn_tools::decoded d = tarn_tools::decode_stream(stream);
    tarn_tools::picture_options options;
    if (fdp.ConsumeBool()) options.paper_width = fdp.ConsumeIntegralInRange<uint32_t>(1, 900);
    tarn_tools::picture picture;
    std::string error;
    if (!tarn_tools::render_stream(stream, d, picture, error, uint64_t(1) << 23, options)) {
        if (error.find("the picture would be") != 0) fail(error.c_str());
        return 0;
    }
    if (picture.pixels.size() != size_t(picture.width) * picture.height)
        fail("picture size differs from its pixels");
    for (const auto &p : picture.placed)
        if (uint64_t(p.x) + p.width > picture.width || uint64_t(p.y) + p.height > picture.height)
            fail("image placed outside the picture");
    return 0;
}
