// Guarded memory for the tests and the fuzzers alike (header only: the fuzz tree builds
// without the test support library).
//   guarded                 a byte area framed by guard bytes and filled with a pattern,
//                           so that any write outside the bytes a call may touch shows;
//   before_unreadable_page  bytes that end where an unreadable page begins, so that a
//                           read past them stops the process at once (SIGSEGV), with or
//                           without a sanitizer, wherever the bytes came from.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarn_guard {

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

// `size` bytes, a copy of `bytes`, whose last byte is the last one readable: the page
// after it is mapped without access. Sizes that are a multiple of 4 keep wide
// characters aligned.
class before_unreadable_page {
public:
    before_unreadable_page(const void *bytes, size_t size) : size_(size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page + page;
        void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t *>(base);
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) std::abort();
        data_ = base_ + mapped_ - page - size;
        if (size > 0) std::memcpy(data_, bytes, size);
    }
    ~before_unreadable_page() { munmap(base_, mapped_); }
    before_unreadable_page(const before_unreadable_page &) = delete;
    before_unreadable_page &operator=(const before_unreadable_page &) = delete;

    template <typename T = uint8_t> T *as() { return reinterpret_cast<T *>(data_); }
    size_t size() const { return size_; }

private:
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t mapped_ = 0;
    size_t size_ = 0;
};

} // namespace tarn_guard
