/*
 * Turns bytes of single-byte code pages and of GB18030 text into Unicode characters, and writes
 * and reads those characters as UTF-8. A single-byte page is expanded once into a table of 256
 * characters, from fixed tables or through iconv, and is then shared by all threads. Multi-byte
 * characters are converted one by one with an iconv handle that each thread owns. Control
 * characters and input that cannot be converted come out as U+FFFD.
 */
#include "code_pages.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

namespace tarn_tools {
namespace {

constexpr char32_t replacement = 0xFFFD;

// One character of `length` bytes at p, converted by the iconv handle `cd` (UTF-32LE out);
// U+FFFD when iconv has none for them.
char32_t convert(iconv_t cd, const unsigned char *p, size_t length) {
    // A failed iconv_open ends up here too, so its bytes read as U+FFFD.
    if (cd == iconv_t(-1)) return replacement;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh shift state
    char in[4];
    for (size_t i = 0; i < length && i < sizeof in; ++i) in[i] = char(p[i]);
    unsigned char out[8];
    char *from = in, *to = reinterpret_cast<char *>(out);
    size_t in_left = length, out_left = sizeof out;
    // Success means that all input was used and exactly one 4-byte unit was written; a sequence
    // giving two characters would fill all 8 bytes and is refused.
    if (iconv(cd, &from, &in_left, &to, &out_left) == size_t(-1) || in_left != 0 ||
        out_left != sizeof out - 4)
        return replacement;
    const char32_t c = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
                       char32_t(out[3]) << 24;
    return c < 0x20 || (c >= 0x7F && c < 0xA0) ? replacement : c;
}

// The conversion to GB18030 of the calling thread, opened once.
iconv_t gb18030() {
    // An iconv handle carries conversion state and must not be used by two threads at once. The
    // destructor closes it when the thread ends.
    struct handle {
        iconv_t cd = iconv_open("UTF-32LE", "GB18030");
        ~handle() {
            if (cd != iconv_t(-1)) iconv_close(cd);
        }
    };
    thread_local handle h;
    return h.cd;
}

} // namespace

const code_page *find_code_page(unsigned n) {
    for (const code_page &p : code_pages)
        if (p.number == n) return &p;
    return nullptr;
}

code_page_table::code_page_table(unsigned n) {
    const code_page *page = find_code_page(n);
    name_ = page ? page->name : "unknown";
    for (unsigned b = 0; b < 0x80; ++b) chars_[b] = b < 0x20 || b == 0x7F ? replacement : b;
    if (page && page->iconv_name == nullptr) { // Katakana
        for (unsigned b = 0x80; b < 0x100; ++b) chars_[b] = katakana_upper[b - 0x80];
        return;
    }
    // An unlisted page takes the same loop with an invalid handle: its ASCII half works, the upper
    // half is all U+FFFD.
    const iconv_t cd = page ? iconv_open("UTF-32LE", page->iconv_name) : iconv_t(-1);
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const unsigned char byte = uint8_t(b);
        chars_[b] = convert(cd, &byte, 1);
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
}

const code_page_table &code_page_table::of(unsigned n) {
    static std::mutex lock;
    static std::array<std::unique_ptr<code_page_table>, 256> tables;
    const std::lock_guard<std::mutex> hold(lock);
    // Only the low eight bits of the number count. An entry is built on first use and never
    // replaced, so the returned reference stays valid after the lock is released.
    std::unique_ptr<code_page_table> &t = tables[n & 0xFF];
    if (!t) t.reset(new code_page_table(n & 0xFF));
    return *t;
}

char32_t decode_single_byte(const code_page_table &page, unsigned set, uint8_t byte) {
    // Sets replace only certain positions below 0x80; an unlisted set or position falls through to
    // the page.
    if (byte < 0x80 && set != 0) {
        for (const international_set &s : international_sets) {
            if (s.number != set) continue;
            for (size_t i = 0; i < std::size(international_positions); ++i)
                if (international_positions[i] == byte) return s.at[i];
        }
    }
    return page[byte];
}

// Returns the bytes used, or 0 when the character is cut off and more input is needed. At least
// one byte must be present.
size_t decode_kanji(const unsigned char *p, size_t left, char32_t &character) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        character = lead < 0x20 || lead == 0x7F ? replacement : lead;
        return 1;
    }
    character = replacement;
    if (lead == 0x80 || lead == 0xFF) return 1;
    if (left < 2) return 0;
    const unsigned char second = p[1];
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
        character = convert(gb18030(), p, 2);
        return 2;
    }
    // A digit as second byte marks the four-byte form. Otherwise only the lead is consumed, so the
    // byte after it is decoded again by itself.
    if (second < 0x30 || second > 0x39) return 1;
    if (left < 4) return 0;
    if (p[2] < 0x81 || p[2] > 0xFE || p[3] < 0x30 || p[3] > 0x39) return 1;
    character = convert(gb18030(), p, 4);
    return 4;
}

void append_utf8(std::string &out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example, U+20AC becomes E2 82 AC.
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

size_t utf8_at(std::string_view s, size_t i, char32_t &c) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF. Malformed
    // input uses one byte, so reading resumes at the next.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    c = 0xFFFD;
    if (n == 0 || n > s.size() - i) return 1;
    char32_t v = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 1;
        v = v << 6 | (b & 0x3F);
    }
    // Overlong forms and surrogates start no character either.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80, for instance, gives 0, below the 0x800 that three bytes must reach.
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 1;
    c = v;
    return n;
}

} // namespace tarn_tools
