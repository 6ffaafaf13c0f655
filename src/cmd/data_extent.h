// The caller data of the commands whose data tells its own length (rule special in
// command.h), walked in one place: the builders take exactly that much, and the stream
// decoder steps over it.
#pragma once

#include <cstdint>

namespace tarn_cmd {

// How far a command's data reaches from its first byte, as far as the `available` bytes
// there tell.
struct data_extent {
    uint64_t length = 0; // the data's bytes; they may reach past `available`
    bool cut = false;    // the length of item `item` (from 0) lies past `available`
    uint32_t item = 0;
};

// ESC & c1 c2 x: the pattern of c1, 3 x bytes, then for each of the `further` characters
// up to c2 its width byte w and 3 w bytes.
inline data_extent character_patterns_extent(const uint8_t *data, uint64_t available, uint32_t x,
                                             uint32_t further) {
    uint64_t at = 3 * uint64_t(x);
    for (uint32_t i = 0; i < further; ++i) {
        if (at >= available) return {at, true, i};
        at += 1 + 3 * uint64_t(data[at]);
    }
    return {at, false, 0};
}

// FS q n: `images` NV bit images, each its header xL xH yL yH and then x * y * 8 bytes of
// dots.
inline data_extent nv_bit_images_extent(const uint8_t *data, uint64_t available, uint32_t images) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < images; ++i) {
        if (available < 4 || at > available - 4) return {at, true, i};
        const uint64_t x = data[at] | uint32_t(data[at + 1]) << 8, y = data[at + 2] | uint32_t(data[at + 3]) << 8;
        at += 4 + 8 * x * y;
    }
    return {at, false, 0};
}

} // namespace tarn_cmd
