// The packet CRC computed the plain way, one byte at a time through the 256-entry table
// of the reflected IEEE 802.3 polynomial. The filter's crc32() must give the same value
// for every seed and input; the tests check it against this, and the CRC benchmark
// measures it as the starting point.
#pragma once

#include <array>
#include <cstdint>

namespace tarn_test {

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t reg = n;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
        table[n] = reg;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();
static_assert(crc32_table[1] == 0x77073096u && crc32_table[255] == 0x2D02EF8Du);

// Register starts at ~seed; each byte: reg = table[(b ^ reg) & 0xFF] ^ (reg >> 8);
// the result is ~reg.
constexpr uint32_t crc32_bytewise(uint32_t seed, const uint8_t *data, uint32_t length) {
    uint32_t reg = ~seed;
    for (uint32_t i = 0; i < length; ++i) reg = crc32_table[(data[i] ^ reg) & 0xFF] ^ (reg >> 8);
    return ~reg;
}

} // namespace tarn_test
