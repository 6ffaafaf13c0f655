// A byte area framed by guard bytes and filled with a pattern, so that a fuzzer sees any
// write outside the bytes a call may touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

constexpr size_t guard = 64;
constexpr uint8_t fill = 0xCD;

// True when all n bytes at p are `fill` (each byte equal to the next, the first to fill).
inline bool all_fill(const uint8_t *p, size_t n) {
    return n == 0 || (p[0] == fill && std::memcmp(p, p + 1, n - 1) == 0);
}

// A byte area of `size` bytes between two guards, all bytes `fill`.
struct guarded {
    std::vector<uint8_t> bytes;
    explicit guarded(size_t size) : bytes(guard + size + guard, fill) {}
    uint8_t *area() { return bytes.data() + guard; }
    // True when every byte outside [begin, end) of the area (guards included) is untouched.
    bool untouched_outside(size_t begin, size_t end) const {
        return all_fill(bytes.data(), guard + begin) &&
               all_fill(bytes.data() + guard + end, bytes.size() - guard - end);
    }
};

} // namespace fuzz
