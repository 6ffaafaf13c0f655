// Error messages and the text helpers on random arguments, every buffer framed by guard
// bytes and filled with a pattern:
//   tarn_format_error_ansi / _wchar  nothing is written outside [offset, size) (for the
//       wide form: outside the whole wide characters of that room); on status 0 the
//       message is NUL-terminated inside a room that is not empty;
//   a2w / w2a   nothing is written past the capacity; on success the text ends with its
//       terminator at *length, within the capacity; on failure nothing is written;
//   get_item    items stay inside the text, positions only move forward and end on the
//       terminator, nothing is written outside the text, and the walk ends.
#include <fuzzer/FuzzedDataProvider.h>

#include "guarded.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>
#include <tarn/tarn_string.h>

#include "common/tarn_error_catalogue.h"

using namespace tarn_guard;

namespace {

[[noreturn]] void fail(const char *what, int a, int b, int c) {
    std::fprintf(stderr, "text property failed: %s (%d, %d, %d)\n", what, a, b, c);
    std::abort();
}

int pick_code(FuzzedDataProvider &fdp) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return tarn_messages::codes[fdp.ConsumeIntegralInRange<int>(0, tarn_messages::row_count - 1)];
    case 1: return fdp.ConsumeIntegralInRange<int>(-1300, 200); // errno numbers too
    default: return fdp.ConsumeIntegral<int>();
    }
}

int pick_language(FuzzedDataProvider &fdp) {
    const int choice = fdp.ConsumeIntegralInRange<int>(0, 2);
    return choice == 0 ? TARN_LANG_ENGLISH : choice == 1 ? TARN_LANG_CHINESE : fdp.ConsumeIntegral<int>();
}

void format_ansi(FuzzedDataProvider &fdp) {
    const int code = pick_code(fdp), language = pick_language(fdp);
    const int size = fdp.ConsumeIntegralInRange<int>(0, 600);
    const int offset = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int>(-8, size + 8) : fdp.ConsumeIntegral<int>();
    // glibc's strerror_r leaves a room of 0 bytes as it was and returns it for a number
    // without a text; the library then reports EINVAL without reading it, but ASan's
    // strerror_r interceptor takes the room for a string and reads on past its end.
    if (code > 0 && offset == size) return;
    guarded g{size_t(size)};
    const int status = tarn_format_error_ansi(code, language, reinterpret_cast<char *>(g.area()), offset, size);
    if (offset < 0 || offset > size) {
        if (status == 0) fail("ansi: success with an offset outside the buffer", code, offset, size);
        if (!g.untouched_outside(0, 0)) fail("ansi: bad offset wrote bytes", code, offset, size);
        return;
    }
    if (!g.untouched_outside(size_t(offset), size_t(size))) fail("ansi: write outside [offset, size)", code, offset, size);
    // An empty room (offset == size) takes nothing, not even a terminator, and still
    // reports 0, like any catalogue text longer than its room.
    if (status == 0 && offset < size && std::memchr(g.area() + offset, 0, size_t(size - offset)) == nullptr)
        fail("ansi: status 0 without a terminator in the room", code, offset, size);
}

void format_wchar(FuzzedDataProvider &fdp) {
    const int code = pick_code(fdp), language = pick_language(fdp);
    const int size = fdp.ConsumeIntegralInRange<int>(0, 1400);
    const int offset = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int>(-8, size + 8) : fdp.ConsumeIntegral<int>();
    guarded g{size_t(size)};
    const int status = tarn_format_error_wchar(code, language, g.area(), offset, size);
    if (offset < 0 || offset > size) {
        if (status == 0) fail("wchar: success with an offset outside the buffer", code, offset, size);
        if (!g.untouched_outside(0, 0)) fail("wchar: bad offset wrote bytes", code, offset, size);
        return;
    }
    const size_t characters = size_t(size - offset) / sizeof(wchar_t);
    const size_t end = size_t(offset) + characters * sizeof(wchar_t);
    if (!g.untouched_outside(size_t(offset), end)) fail("wchar: write outside the wide room", code, offset, size);
    if (status != 0) return;
    for (size_t i = 0; i < characters; ++i) {
        wchar_t w;
        std::memcpy(&w, g.area() + offset + i * sizeof(wchar_t), sizeof w);
        if (w == 0) return;
    }
    fail("wchar: status 0 without a wide terminator in the room", code, offset, size);
}

void convert_a2w(FuzzedDataProvider &fdp) {
    const int language = pick_language(fdp);
    const int capacity = fdp.ConsumeIntegralInRange<int>(-2, 300);
    const bool want_length = fdp.ConsumeBool();
    const std::string source = fdp.ConsumeRandomLengthString(400);
    const size_t room = capacity > 0 ? size_t(capacity) : 0;
    guarded g{room * sizeof(wchar_t)};
    auto *destination = reinterpret_cast<wchar_t *>(g.area());
    int length = -7;
    // The source without a terminator, in a heap block of its own size: the conversion
    // must stop at the length it is given.
    const std::vector<char> bytes(source.begin(), source.end());
    const int status = a2w(destination, capacity, bytes.empty() ? "" : bytes.data(), int(bytes.size()),
                           language, want_length ? &length : nullptr);
    if (status != TARN_OK) {
        if (!g.untouched_outside(0, 0)) fail("a2w: failure wrote bytes", status, capacity, int(source.size()));
        return;
    }
    if (!g.untouched_outside(0, room * sizeof(wchar_t))) fail("a2w: write past the capacity", status, capacity, int(source.size()));
    if (!want_length) return;
    if (length < 0 || size_t(length) >= room) fail("a2w: length outside the capacity", length, capacity, int(source.size()));
    wchar_t last;
    std::memcpy(&last, g.area() + size_t(length) * sizeof(wchar_t), sizeof last);
    if (last != 0) fail("a2w: no terminator at length", length, capacity, int(source.size()));
    if (size_t(length) > std::strlen(source.c_str())) fail("a2w: more characters than bytes", length, capacity, int(source.size()));
}

void convert_w2a(FuzzedDataProvider &fdp) {
    const int language = pick_language(fdp);
    const int capacity = fdp.ConsumeIntegralInRange<int>(-2, 1200);
    const bool want_length = fdp.ConsumeBool();
    std::vector<wchar_t> source;
    const size_t count = fdp.ConsumeIntegralInRange<size_t>(0, 100);
    for (size_t i = 0; i < count && fdp.remaining_bytes() > 0; ++i) {
        // Mostly characters that exist; now and then any 32-bit value.
        const uint32_t v = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(1, 0x2FFFF) : fdp.ConsumeIntegral<uint32_t>();
        if (v != 0) source.push_back(wchar_t(v));
    }
    // No terminator: the conversion must stop at the length it is given.
    const size_t room = capacity > 0 ? size_t(capacity) : 0;
    guarded g{room};
    auto *destination = reinterpret_cast<char *>(g.area());
    int length = -7;
    const int status = w2a(destination, capacity, source.empty() ? L"" : source.data(), int(source.size()),
                           language, want_length ? &length : nullptr);
    if (status != TARN_OK) {
        if (!g.untouched_outside(0, 0)) fail("w2a: failure wrote bytes", status, capacity, int(source.size()));
        return;
    }
    if (!g.untouched_outside(0, room)) fail("w2a: write past the capacity", status, capacity, int(source.size()));
    if (!want_length) return;
    if (length < 0 || size_t(length) >= room) fail("w2a: length outside the capacity", length, capacity, int(source.size()));
    if (destination[length] != '\0') fail("w2a: no terminator at length", length, capacity, int(source.size()));
}

void split_items(FuzzedDataProvider &fdp) {
    const char delimiter = fdp.ConsumeIntegral<char>();
    const int flags = fdp.ConsumeIntegralInRange<int>(0, 3);
    const int start = fdp.ConsumeIntegralInRange<int>(-2, 64);
    std::string text = fdp.ConsumeRemainingBytesAsString();
    text = text.c_str(); // up to the first NUL
    const int text_length = int(text.size());
    guarded g{text.size() + 1};
    std::memcpy(g.area(), text.c_str(), text.size() + 1);
    char *buffer = reinterpret_cast<char *>(g.area());
    int position = start > text_length ? text_length : start;
    int steps = 0;
    int previous = position;
    while (char *item = get_item(buffer, &position, delimiter, flags)) {
        if (position <= previous) fail("get_item: position did not move on", position, previous, steps);
        previous = position;
        if (item < buffer || item > buffer + text_length) fail("get_item: item outside the text", position, text_length, steps);
        if (std::memchr(item, 0, size_t(buffer + text_length - item) + 1) == nullptr)
            fail("get_item: item without a terminator in the text", position, text_length, steps);
        if (position < 0 || position > text_length) fail("get_item: position outside the text", position, text_length, steps);
        if (++steps > text_length + 1) fail("get_item: the walk does not end", position, text_length, steps);
    }
    if (start >= 0 && position != text_length) fail("get_item: the walk ends before the terminator", position, text_length, steps);
    if (!g.untouched_outside(0, text.size() + 1)) fail("get_item: write outside the text", position, text_length, steps);
    if (buffer[text_length] != '\0') fail("get_item: the text's terminator changed", position, text_length, steps);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: format_ansi(fdp); break;
    case 1: format_wchar(fdp); break;
    case 2: convert_a2w(fdp); break;
    case 3: convert_w2a(fdp); break;
    default: split_items(fdp); break;
    }
    return 0;
}
