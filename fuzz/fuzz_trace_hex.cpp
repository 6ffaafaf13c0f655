// The trace hex line on random bytes in every style: the text equals printf's rendering
// of each byte ("0x%x " of the byte, of the byte widened as a signed char, "0x%02x "),
// between the head and the tail, whatever the length and wherever the bytes fall in the
// wide steps the text is built in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/tarn_trace.h"

namespace {

std::string expected(const uint8_t *data, size_t size, hex_style style) {
    std::string text = "[";
    for (size_t i = 0; i < size; ++i) {
        char item[16];
        if (style == hex_style::byte)
            std::snprintf(item, sizeof item, "0x%x ", unsigned(data[i]));
        else if (style == hex_style::signed_char)
            std::snprintf(item, sizeof item, "0x%x ", unsigned(int(static_cast<signed char>(data[i]))));
        else
            std::snprintf(item, sizeof item, "0x%02x ", unsigned(data[i]));
        text += item;
    }
    return text + "]\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const hex_style style = static_cast<hex_style>(data[0] % 3);
    ++data;
    --size;
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    if (!stream) return 0;
    trace_hex(stream, "[", data, size, style, "]\n");
    std::fclose(stream);
    const std::string want = expected(data, size, style);
    if (length != want.size() || std::memcmp(text, want.data(), length) != 0) {
        std::fprintf(stderr, "hex line differs from printf: style %d, %zu bytes\n", int(style), size);
        std::abort();
    }
    std::free(text);
    return 0;
}
