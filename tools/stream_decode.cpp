#include "stream_decode.h"

#include "code_pages.h"
#include "cmd/command_families.h"
#include "cmd/data_extent.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace tarn_tools {
namespace {

constexpr size_t packet_header_size = 14;
constexpr size_t packet_crc_size = 4;
constexpr size_t bitmap_head_size = 12;

namespace table = tarn_cmd::table;
using tarn_cmd::command_template;
using tarn_cmd::slot;
using rule = tarn_cmd::data_length::rule;

uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t le16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// "1b 40 0a" for the bytes 1B 40 0A. (Written out by hand: a listing has a line for every
// command of the stream, and snprintf per byte was most of its time.)
std::string hex_bytes(const unsigned char *p, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n ? 3 * n - 1 : 0, ' ');
    for (size_t i = 0; i < n; ++i) {
        out[3 * i] = digits[p[i] >> 4];
        out[3 * i + 1] = digits[p[i] & 0xf];
    }
    return out;
}

std::string format(const char *fmt, auto... args) {
    char b[256];
    const int n = std::snprintf(b, sizeof b, fmt, args...);
    return std::string(b, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof b - 1));
}

// Faults of one record, each at the offset of the byte where it shows. The record's own
// error text is its first fault.
struct fault_list {
    record &r;
    std::vector<fault> list;
    void add(size_t offset, const std::string &what) {
        if (r.error.empty()) r.error = what;
        list.push_back({offset, r.name + ": " + what});
    }
};

// ---- Packets ----

// Payload length of the packet kinds of fixed size; -1 for the bitmap, whose payload is
// its 12-byte head and its data.
int64_t fixed_payload(unsigned packet_class) {
    switch (packet_class) {
    case 0: return 7;
    case 1: return 2;
    case 2: return 4;
    case 3: return 14;
    default: return -1;
    }
}

const char *class_name(const unsigned char *p, size_t left) {
    switch (p[3]) {
    case 0:
        if (left >= 21 && p[17] == 0xcb) return "density setting";
        if (left >= 21 && p[17] == 0xce) return "setting CE";
        return "setting";
    case 1: return "post-print";
    case 2: return "class-2";
    case 3: return "page header";
    case 4: return "bitmap";
    default: return "packet";
    }
}

// Decodes the packet at p (its magic already seen, or damaged). `touched` is set when the
// reading depends on where the bytes given end: more bytes could change it.
void decode_packet(const unsigned char *p, size_t left, record &r, fault_list &f,
                   bool &touched) {
    r.type = record::kind::packet;
    if (left < packet_header_size) {
        touched = true;
        r.name = "packet";
        r.size = left;
        f.add(r.offset, format("packet cut short: header of %zu of 14 bytes", left));
        return;
    }
    r.packet_class = p[3];
    r.name = class_name(p, left);
    r.payload_length = le32(p + 10);
    if (p[2] != 0x01) f.add(r.offset + 2, format("protocol byte %02x, not 01", p[2]));
    if (p[3] > 4) f.add(r.offset + 3, format("unknown packet class %02x", p[3]));

    // Where the packet ends. A length field that disagrees with its kind is reported, and
    // the packet is taken at the size its kind gives, so that decoding keeps its step.
    uint64_t n = r.payload_length;
    const int64_t fixed = fixed_payload(p[3]);
    if (fixed >= 0 && n != uint64_t(fixed)) {
        f.add(r.offset + 10, format("length %u, a %s packet has %lld", r.payload_length,
                                    r.name.c_str(), static_cast<long long>(fixed)));
        n = uint64_t(fixed);
    }
    if (p[3] == 4 && r.payload_length >= bitmap_head_size &&
        left >= packet_header_size + bitmap_head_size) {
        const uint64_t data = le32(p + 22);
        if (n != data + bitmap_head_size) {
            f.add(r.offset + 10, format("length %u does not match its data length %llu + 12",
                                        r.payload_length,
                                        static_cast<unsigned long long>(data)));
            // Trust the data length when a packet or the end of the stream follows it.
            const uint64_t by_data = packet_header_size + data + bitmap_head_size +
                                     packet_crc_size;
            if (by_data + 2 > left) touched = true;
            if (by_data <= left &&
                (by_data == left || (left - by_data >= 2 && p[by_data] == 0x1b &&
                                     p[by_data + 1] == 0x1a)))
                n = data + bitmap_head_size;
        }
    }
    const uint64_t total = packet_header_size + n + packet_crc_size;
    if (total > left) {
        touched = true;
        r.size = left;
        f.add(r.offset, format("packet cut short: %llu bytes, %zu left in the stream",
                               static_cast<unsigned long long>(total), left));
        if (p[3] == 3 && left >= 25) r.seq = p[24];
        if (p[3] == 4 && left >= 17) r.seq = p[16];
        return;
    }
    r.size = size_t(total);
    const unsigned char *pay = p + packet_header_size;
    r.crc_stored = le32(pay + n);
    r.crc_computed = stream_crc(p + 2, size_t(packet_header_size - 2 + n));

    std::string fields;
    switch (p[3]) {
    case 0:
        if (p[17] == 0xcb) fields = format("density %u", pay[6]);
        else if (p[17] == 0xce) fields = format("value %02x", pay[6]);
        break;
    case 3:
        r.bytes_per_line = le16(pay + 4);
        r.rows = le16(pay + 6);
        r.seq = pay[10];
        fields = format("seq %02x, %u bytes/line x %u rows, post-print %02x", pay[10],
                        r.bytes_per_line, r.rows, pay[8]);
        break;
    case 4:
        if (n < bitmap_head_size) {
            f.add(r.offset + 10, format("length %llu, less than the bitmap's 12-byte head",
                                        static_cast<unsigned long long>(n)));
        } else {
            r.seq = pay[2];
            r.data_length = le32(pay + 8);
            r.data_offset = r.offset + packet_header_size + bitmap_head_size;
            if (r.data_length > n - bitmap_head_size) r.data_length = uint32_t(n - bitmap_head_size);
            fields = format("seq %02x, %u data bytes", pay[2], r.data_length);
        }
        break;
    default: break;
    }
    if (r.crc_stored != r.crc_computed)
        f.add(r.offset + packet_header_size + size_t(n),
              format("bad CRC: stored %08x, computed %08x", r.crc_stored, r.crc_computed));
    r.detail = format("class %02x bytes %02x %02x %02x length %u", p[3], p[4], p[5], p[6],
                      r.payload_length) +
               (fields.empty() ? "" : ", " + fields) +
               format(", crc %08x %s", r.crc_stored,
                      r.crc_stored == r.crc_computed ? "ok" : "BAD");
}

// A packet whose magic is damaged in one of its two bytes: the CRC does not cover the
// magic, so a packet whose other header bytes are plausible and whose CRC holds is taken
// as one. `touched` as for decode_packet.
bool packet_with_bad_magic(const unsigned char *p, size_t left, bool &touched) {
    if (left < 2) {
        touched = true;
        return false;
    }
    // The header bytes that are there must be plausible.
    if ((p[0] != 0x1b && p[1] != 0x1a) || (left > 2 && p[2] != 0x01) || (left > 3 && p[3] > 4))
        return false;
    for (size_t i = 7; i < 10 && i < left; ++i)
        if (p[i] != 0) return false;
    if (left < packet_header_size + packet_crc_size) {
        touched = true;
        return false;
    }
    const uint64_t n = le32(p + 10);
    if (packet_header_size + n + packet_crc_size > left) {
        touched = true;
        return false;
    }
    return le32(p + packet_header_size + n) == stream_crc(p + 2, size_t(packet_header_size - 2 + n));
}

// ---- Commands ----

// Bytes that `rows` PackBits rows of `width` bytes take at p (at most n available), or
// an error; `past_end` when the rows need more bytes than there are.
size_t packbits_size(const unsigned char *p, size_t n, uint32_t width, uint32_t rows,
                     std::string &error, bool &past_end) {
    size_t at = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        uint64_t produced = 0;
        while (produced < width) {
            if (at >= n) {
                error = "PackBits data runs past the end of the stream";
                past_end = true;
                return 0;
            }
            const int h = int8_t(p[at]);
            const uint64_t count = h >= 0 ? uint64_t(h) + 1 : uint64_t(1 - h);
            const size_t take = h >= 0 ? size_t(count) + 1 : 2;
            if (h == -128 || produced + count > width) {
                error = format("PackBits packet at +%zu does not fit row %u", at, row);
                return 0;
            }
            if (n - at < take) {
                error = "PackBits data runs past the end of the stream";
                past_end = true;
                return 0;
            }
            produced += count;
            at += take;
        }
    }
    return at;
}

// How a template lies at p.
struct match {
    enum class outcome { none, ok, cut_short, faulty, unfollowed };
    outcome state = outcome::none;
    size_t size = 0;              // bytes of the record
    std::vector<uint32_t> params; // by field number
    std::vector<bool> seen;
    size_t data_at = 0;           // relative to p
    uint64_t data_length = 0;
    size_t cut_at = 0;            // bytes matched before the stream ended
    std::string error;
    bool to_end = false;          // faulty: the data runs to the end of the stream
    bool compressed = false;
};

// A decoder of its own for the caller data of one template: how many bytes it takes at
// `data` (at most `left`), or an error. Templates without a data slot get their hook's
// bytes after their own cells.
using data_reader = uint64_t (*)(const unsigned char *data, size_t left, match &m);

// GS v 0 as the raster header builder starts it: y rows of x bytes follow, or of
// PackBits when the mode byte is 20 (as the dot-line printer writes them).
uint64_t raster_rows(const unsigned char *data, size_t left, match &m) {
    const uint32_t mode = m.params[0], width = m.params[1], rows = m.params[2];
    if ((mode & 0xfc) != 0x20) return uint64_t(width) * rows;
    m.compressed = true;
    return packbits_size(data, left, width, rows, m.error, m.to_end);
}

// ESC & 03 c1 c2 x: the characters' patterns (tarn_cmd::character_patterns_extent).
uint64_t character_patterns(const unsigned char *data, size_t left, match &m) {
    const uint32_t first = m.params[0], last = m.params[1], width = m.params[2];
    if (first > last) {
        m.error = format("first character %02x after the last %02x", first, last);
        return 0;
    }
    const tarn_cmd::data_extent extent = tarn_cmd::character_patterns_extent(data, left, width, last - first);
    if (extent.cut) {
        m.to_end = true;
        m.error = format("character patterns cut short at character %02x", first + extent.item + 1);
        return 0;
    }
    return extent.length;
}

// FS q n: n images (tarn_cmd::nv_bit_images_extent).
uint64_t nv_bit_images(const unsigned char *data, size_t left, match &m) {
    const tarn_cmd::data_extent extent = tarn_cmd::nv_bit_images_extent(data, left, m.params[0]);
    if (extent.cut) {
        m.to_end = true;
        m.error = format("NV bit image %u of %u cut short", extent.item + 1, m.params[0]);
        return 0;
    }
    return extent.length;
}

struct data_hook {
    const command_template *command;
    data_reader read;
};

const data_hook data_hooks[] = {
    {&table::print_raster_img_cmd_header, raster_rows},
    {&table::define_user_defined_characters, character_patterns},
    {&table::define_nv_bit_image_fmode, nv_bit_images},
};

data_reader hook_of(const command_template *t) {
    for (const data_hook &h : data_hooks)
        if (h.command == t) return h.read;
    return nullptr;
}

// Leading literal bytes of a template.
size_t literal_prefix(const command_template &t) {
    size_t n = 0;
    while (n < t.count && t.cells[n].is_literal()) ++n;
    return n;
}

size_t literal_count(const command_template &t) {
    size_t n = 0;
    for (uint8_t i = 0; i < t.count; ++i) n += t.cells[i].is_literal();
    return n;
}

// Caller data length of `t` by its rule, with the fields read so far. The data starts at
// p + at; `left` bytes are in the stream from p.
bool data_by_rule(const command_template &t, uint8_t data_cell, const unsigned char *p,
                  size_t left, size_t at, match &m) {
    const tarn_cmd::data_length &len = t.length;
    auto field = [&](uint8_t f, uint64_t &v) {
        if (f >= m.seen.size() || !m.seen[f]) {
            m.error = format("data length field %u comes after the data", f);
            return false;
        }
        v = m.params[f];
        return true;
    };
    uint64_t a = 0, b = 0;
    switch (len.kind) {
    case rule::field:
        if (!field(len.a, a)) return false;
        m.data_length = a * len.scale;
        return true;
    case rule::product:
        if (!field(len.a, a) || !field(len.b, b)) return false;
        // Both fields are below 2^32, so a x b fits; the scale may not.
        m.data_length = len.scale && a * b > std::numeric_limits<uint64_t>::max() / len.scale
                            ? std::numeric_limits<uint64_t>::max()
                            : a * b * len.scale;
        return true;
    case rule::after_field: {
        if (!field(len.a, a)) return false;
        const uint64_t fixed = tarn_cmd::bytes_after_field(t, len.a);
        if (a < fixed) {
            m.error = format("length field %llu is less than the %llu bytes that follow it",
                             static_cast<unsigned long long>(a),
                             static_cast<unsigned long long>(fixed));
            return false;
        }
        m.data_length = a - fixed;
        return true;
    }
    case rule::terminated: {
        int end = -1;
        for (uint8_t i = data_cell + 1; i < t.count && end < 0; ++i)
            if (t.cells[i].is_literal()) end = t.cells[i].value;
        size_t n = at;
        while (n < left && (end < 0 || p[n] != end)) ++n;
        if (end < 0 || n == left) {
            m.error = "data runs to the end of the stream without its terminator";
            m.to_end = true;
            return false;
        }
        m.data_length = n - at;
        return true;
    }
    case rule::none:
    case rule::special: break;
    }
    m.state = match::outcome::unfollowed;
    return false;
}

match match_template(const command_template &t, const unsigned char *p, size_t left) {
    match m;
    size_t at = 0;
    bool data_done = false;
    const data_reader hook = hook_of(&t);
    auto read_data = [&](uint8_t cell) {
        if (hook) {
            m.data_length = hook(p + at, left - at, m);
            if (!m.error.empty()) return false;
        } else if (!data_by_rule(t, cell, p, left, at, m)) {
            return false;
        }
        if (m.data_length > left - at) {
            m.error = format("data cut short: %llu bytes needed, %zu left",
                             static_cast<unsigned long long>(m.data_length), left - at);
            m.to_end = true;
            return false;
        }
        m.data_at = at;
        at += size_t(m.data_length);
        data_done = true;
        return true;
    };
    for (uint8_t i = 0; i < t.count; ++i) {
        const tarn_cmd::cell &c = t.cells[i];
        if (c.kind == slot::data) {
            if (!read_data(i)) {
                // Data that cannot be read ends the record at its fixed bytes, so that
                // decoding goes on after them; data cut short takes the rest.
                if (m.state != match::outcome::unfollowed) m.state = match::outcome::faulty;
                m.size = m.to_end ? left : at;
                return m;
            }
            continue;
        }
        const size_t width = c.width();
        if (left - at < width) {
            m.state = at > 0 || left > 0 ? match::outcome::cut_short : match::outcome::none;
            m.cut_at = at;
            if (c.is_literal()) {
                // The bytes that are there must still be the template's.
                for (size_t k = 0; k < left - at; ++k)
                    if (p[at + k] != c.value) return match{};
            }
            m.size = left;
            return m;
        }
        if (c.is_literal()) {
            if (p[at] != c.value) return match{};
            if (c.kind == slot::fixed) {
                // The field this row stands for, with the one value the row writes.
                if (c.field >= m.params.size()) {
                    m.params.resize(c.field + 1u);
                    m.seen.resize(c.field + 1u);
                }
                m.params[c.field] = c.value;
                m.seen[c.field] = true;
            }
        } else {
            const uint32_t v = c.kind == slot::u8      ? p[at]
                               : c.kind == slot::u16le ? le16(p + at)
                                                       : le32(p + at);
            if (c.value >= m.params.size()) {
                m.params.resize(c.value + 1u);
                m.seen.resize(c.value + 1u);
            }
            // A field written twice carries one value both times.
            if (m.seen[c.value] && m.params[c.value] != v) return match{};
            m.params[c.value] = v;
            m.seen[c.value] = true;
        }
        at += width;
    }
    if (hook && !data_done && !read_data(t.count)) {
        m.state = match::outcome::faulty;
        m.size = m.to_end ? left : at;
        return m;
    }
    m.state = match::outcome::ok;
    m.size = at;
    return m;
}

// What a command does to the decoding of the text after it, by the builder that writes it.
enum class text_effect {
    reset,         // ESC @: code page 0, international set 0, Kanji mode off
    code_page,     // field 0 the code page (ESC t, and the value of its GS ( E form)
    international, // field 0 the international character set
    kanji_on,
    kanji_off,
};
struct text_effect_row {
    const char *builder;
    text_effect effect;
};
const text_effect_row text_effects[] = {
    {"tarn_cmd_initialize_printer", text_effect::reset},
    {"tarn_cmd_select_character_code_table", text_effect::code_page},
    {"tarn_cmd_select_an_international_character_set", text_effect::international},
    {"tarn_cmd_select_kanji_character_mode", text_effect::kanji_on},
    {"tarn_cmd_cancel_kanji_character_mode", text_effect::kanji_off},
};

// Templates by their first byte, for the search at every offset, and the text effects of
// the templates that have one.
struct template_index {
    std::array<std::vector<const command_template *>, 256> by_first;
    std::vector<const command_template *> any_first; // templates that open with a field
    std::unordered_map<const command_template *, text_effect> effects;

    explicit template_index(std::span<const table::command_family> families) {
        for (const table::command_family &family : families)
            for (const command_template *t : family.commands) {
                if (t->count > 0 && t->cells[0].is_literal())
                    by_first[t->cells[0].value].push_back(t);
                else if (t->count > 0)
                    any_first.push_back(t);
                for (const text_effect_row &e : text_effects)
                    if (std::strcmp(e.builder, t->builder) == 0) effects[t] = e.effect;
            }
    }
};

const template_index &library_index() {
    static const template_index index(table::command_families);
    return index;
}

// Ranks two matches of the same bytes: a whole command over a faulty one, then the longer
// literal prefix (commands that share their first bytes differ later), then a template
// with a reader of its own for its data, then more literal bytes.
struct rank {
    int whole;
    size_t prefix;
    int hooked;
    size_t literals;
    size_t matched;
    auto operator<=>(const rank &) const = default;
};

rank rank_of(const command_template &t, const match &m) {
    const bool hooked = hook_of(&t) != nullptr;
    // A template with a reader of its own is believed about its data: data that reader
    // finds malformed is a fault of that command, not a cue to read the bytes otherwise.
    const int whole = m.state == match::outcome::ok || (hooked && m.state == match::outcome::faulty)
                          ? 3
                      : m.state == match::outcome::unfollowed ? 2
                      : m.state == match::outcome::faulty     ? 1
                                                            : 0;
    return {whole, literal_prefix(t), hooked, literal_count(t), m.cut_at};
}

struct best_match {
    const command_template *t = nullptr;
    match m;
};

bool packet_at(const unsigned char *p, size_t left) {
    return left >= 2 && p[0] == 0x1b && p[1] == 0x1a;
}

// Two whole readings of equal rank but of different length (a command whose longer form
// only the printer model tells apart, say): the one after which the stream goes on most
// soundly is taken (its end, a packet, or the command with the longest literal prefix),
// of equals the longer. `touched` is set when any reading looked at bytes up to the end
// of the ones given (a template cut short, data running to the end, a look-ahead to the
// end): more bytes could change the choice.
best_match find_command(const template_index &index, const unsigned char *p, size_t left,
                        bool &touched, bool look_ahead = true) {
    std::vector<best_match> tied;
    rank best_rank{};
    if (left == 0) return {};
    auto consider = [&](const command_template *t) {
        match m = match_template(*t, p, left);
        if (m.state == match::outcome::cut_short || m.to_end) touched = true;
        if (m.state == match::outcome::none) return;
        const rank r = rank_of(*t, m);
        if (tied.empty() || best_rank < r) {
            tied.clear();
            best_rank = r;
        } else if (r < best_rank) {
            return;
        }
        tied.push_back({t, std::move(m)});
    };
    for (const command_template *t : index.by_first[p[0]]) consider(t);
    for (const command_template *t : index.any_first) consider(t);
    if (tied.empty()) return {};
    if (tied.size() == 1 || !look_ahead || best_rank.whole != 3) return std::move(tied.front());
    std::stable_sort(tied.begin(), tied.end(),
                     [](const best_match &a, const best_match &b) { return a.m.size > b.m.size; });
    // How soundly the stream goes on after a reading: its end or a packet best, then a
    // whole command, the more literal bytes it opens with the better.
    auto goes_on = [&](const best_match &b) -> size_t {
        const size_t end = b.m.size;
        if (end + 2 > left) touched = true;
        if (end == left || packet_at(p + end, left - end)) return SIZE_MAX;
        const best_match next = find_command(index, p + end, left - end, touched, false);
        return next.t && next.m.state == match::outcome::ok ? 1 + literal_prefix(*next.t) : 0;
    };
    size_t best = 0, best_score = goes_on(tied[0]);
    for (size_t i = 1; i < tied.size(); ++i)
        if (const size_t score = goes_on(tied[i]); score > best_score) best = i, best_score = score;
    return std::move(tied[best]);
}

// Fills a command record from its match.
void fill_command(const best_match &b, const unsigned char *p, size_t left, record &r,
                  fault_list &f, std::vector<std::string> &warnings) {
    const command_template &t = *b.t;
    const match &m = b.m;
    r.type = record::kind::command;
    r.name = t.mnemonic;
    r.command = &t;
    r.params = m.params;
    r.size = m.size;
    r.compressed = m.compressed;
    std::string fields;
    for (size_t i = 0; i < m.params.size(); ++i)
        fields += format(i ? " %u" : "%u", m.params[i]);
    if (m.state == match::outcome::cut_short) {
        f.add(r.offset, format("command cut short: %zu bytes left", left));
        r.detail = hex_bytes(p, left < 16 ? left : 16) + "  (" + t.builder + ")";
        return;
    }
    const bool has_data = m.state == match::outcome::ok && (m.data_length > 0 || m.data_at > 0);
    if (has_data) {
        r.data_offset = r.offset + m.data_at;
        r.data_length = uint32_t(m.data_length);
    }
    if (&t == &table::print_raster_img_cmd_header && m.params.size() >= 3) {
        r.bytes_per_line = m.params[1];
        r.rows = m.params[2];
        fields = format("m=%02x %u bytes x %u rows", m.params[0], r.bytes_per_line, r.rows);
        if (m.compressed && m.state == match::outcome::ok)
            fields += format(", %llu PackBits bytes",
                             static_cast<unsigned long long>(m.data_length));
    } else if (has_data) {
        fields += format(fields.empty() ? "%llu data bytes" : ", %llu data bytes",
                         static_cast<unsigned long long>(m.data_length));
    }
    const size_t shown = r.size < 16 ? r.size : 8;
    r.detail = hex_bytes(p, shown) + (shown < r.size ? " ..." : "") +
               (fields.empty() ? "" : "  " + fields) + "  (" + t.builder + ")";
    if (m.state == match::outcome::faulty) f.add(r.offset, m.error);
    if (m.state == match::outcome::unfollowed)
        warnings.push_back(format("offset %zu: ", r.offset) + r.name + ": the decoder cannot " +
                           "follow the data of " + t.builder +
                           "; the rest of the stream is shown as unknown bytes");
}

// "Caf\u00e9" for people: the text as it stands, in quotes.
std::string quoted(const std::string &text) { return '"' + text + '"'; }

// The page-level checks: each counter runs on by one, every page header is followed by
// its bitmap packet and every bitmap packet follows its page header, and the bitmap
// carries bytes per line x height bytes. They keep what they need of the last page
// header, not the record, so that records can go as soon as they are decoded.
class page_checks {
public:
    explicit page_checks(std::vector<fault> &faults) : faults_(faults) {}

    void packet(const record &r) {
        if (r.packet_class == 3) {
            missing_bitmap();
            if (r.seq >= 0) run_on(r, r.offset + 24, last_header_, "page header");
            // A header cut short at the end of the stream waits for nothing; one with a
            // bad CRC does not vouch for the size of its bitmap.
            header_ = {r.error.empty(), r.offset, r.bytes_per_line, r.rows};
            waiting_ = r.size == 32;
        } else if (r.packet_class == 4) {
            if (r.seq >= 0) run_on(r, r.offset + 16, last_bitmap_, "bitmap");
            // (A bitmap cut short has its own fault.)
            if (!waiting_ && r.data_offset != 0)
                faults_.push_back({r.offset, "bitmap: no page header comes before it"});
            else if (header_.sound && r.error.empty())
                check_size(r);
            waiting_ = false;
        }
    }
    void end() { missing_bitmap(); }

private:
    struct header {
        bool sound = false;
        size_t offset = 0;
        uint32_t bytes_per_line = 0;
        uint32_t rows = 0;
    };

    void run_on(const record &r, size_t at, int &last, const char *what) {
        if (last >= 0 && r.seq != ((last + 1) & 0xff))
            faults_.push_back({at, format("%s: seq %02x after %02x: the sequence counter skips",
                                          what, r.seq, last)});
        last = r.seq;
    }
    void missing_bitmap() {
        if (waiting_)
            faults_.push_back({header_.offset, "page header: no bitmap packet follows it"});
        waiting_ = false;
    }
    // Exactly bytes per line x height: the filter sends no page of more than 65535 rows or
    // bytes, so a bitmap longer than its header says is a fault too, even one that is
    // longer by a multiple of 65536 rows.
    void check_size(const record &b) {
        const uint64_t want = uint64_t(header_.bytes_per_line) * header_.rows;
        const uint64_t have = b.data_length;
        if (have != want)
            faults_.push_back(
                {b.offset + 22, format("bitmap: %llu data bytes, its page header at offset %zu "
                                       "says %u bytes/line x %u rows = %llu",
                                       static_cast<unsigned long long>(have), header_.offset,
                                       header_.bytes_per_line, header_.rows,
                                       static_cast<unsigned long long>(want))});
    }

    std::vector<fault> &faults_;
    int last_header_ = -1;
    int last_bitmap_ = -1;
    header header_;
    bool waiting_ = false;
};

} // namespace

bool has_data_hook(const command_template &t) { return hook_of(&t) != nullptr; }

uint32_t stream_crc(const unsigned char *data, size_t length) {
    uLong crc = 0xffffffffUL;
    while (length > 0) {
        uInt chunk = length > 0x40000000 ? 0x40000000u : uInt(length);
        crc = crc32(crc, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return uint32_t(crc);
}

namespace {

// Keeps the first max_listed_faults faults, counts them all.
void keep_fault(std::vector<fault> &kept, size_t &count, fault &&fault) {
    ++count;
    if (kept.size() < max_listed_faults) kept.push_back(std::move(fault));
}

// The decoder between two pieces of a stream: its counts and faults so far, the state of
// the text decoding, and the run of text or unknown bytes not yet handed on.
struct decoder_core : stream_decoder::state {
    using emitter = std::function<void(record &&)>;

    decoder_core(emitter emit, const template_index &index, const decode_options &options = {})
        : emit(std::move(emit)), index(index), options(options), kanji(options.kanji) {}

    emitter emit;
    std::unique_ptr<template_index> own_index; // for families other than the library's
    const template_index &index;
    decode_options options;
    decoded d;
    std::vector<fault> page_faults;
    size_t record_faults = 0;
    page_checks pages{page_faults};

    size_t at = 0;              // stream offset of the next byte to decide
    bool rest_unknown = false;  // after data the decoder cannot follow

    // Text decoding: the code page (ESC t), the international set (ESC R), Kanji mode.
    const code_page_table *code_page = &code_page_table::of(0);
    unsigned international = 0;
    bool kanji = false;

    // The run of text or unknown bytes that the next record that is neither ends.
    enum class run_kind { none, text, unknown };
    run_kind run = run_kind::none;
    size_t run_from = 0;
    std::string run_text;
    std::vector<record::character> run_characters;
    const char *run_encoding = "";

    // The piece-by-piece decoder's own copy of the bytes not yet handed on, from stream
    // offset buffer_from.
    std::string buffer;
    size_t buffer_from = 0;

    // Decodes the bytes from offset `at` to `end`, which lie at `base` (stream offset
    // `base_from`), as far as they settle; with `final` they are the end of the stream.
    void run_to(const unsigned char *base, size_t base_from, size_t end, bool final);
    void flush_run(const unsigned char *base, size_t base_from);
    void commit(record &&r, fault_list &f, const best_match *command);
    decoded finish_counts();
};

void decoder_core::flush_run(const unsigned char *base, size_t base_from) {
    if (run == run_kind::none) return;
    record r;
    r.offset = run_from;
    r.size = at - run_from;
    r.bytes = std::string_view(reinterpret_cast<const char *>(base + (run_from - base_from)),
                               r.size);
    const auto *p = reinterpret_cast<const unsigned char *>(r.bytes.data());
    if (run == run_kind::text) {
        r.type = record::kind::text;
        r.name = "text";
        r.encoding = run_encoding;
        r.text = std::move(run_text);
        r.characters = std::move(run_characters);
        r.detail = quoted(r.text) + " (" + r.encoding + ")";
        ++d.text_records;
        d.text_bytes += r.size;
    } else {
        r.type = record::kind::unknown;
        r.name = "unknown";
        r.detail = hex_bytes(p, r.size < 16 ? r.size : 16) + (r.size > 16 ? " ..." : "");
        d.unknown_bytes += r.size;
    }
    run = run_kind::none;
    run_text.clear();
    run_characters.clear();
    emit(std::move(r));
}

void decoder_core::commit(record &&r, fault_list &f, const best_match *command) {
    if (r.type == record::kind::packet) {
        ++d.packets;
        if (r.packet_class == 3 && r.seq >= 0) ++d.page_headers;
        if (r.packet_class == 4 && r.seq >= 0) ++d.bitmaps;
        pages.packet(r);
        // The page checks' own faults are few but unbounded too.
        if (page_faults.size() > max_listed_faults) {
            d.fault_count += page_faults.size() - max_listed_faults;
            page_faults.resize(max_listed_faults);
        }
    } else {
        ++d.commands;
        const auto e = command && r.error.empty() ? index.effects.find(command->t)
                                                  : index.effects.end();
        if (e != index.effects.end()) {
            switch (e->second) {
            case text_effect::reset:
                code_page = &code_page_table::of(0);
                international = 0;
                kanji = options.kanji;
                break;
            case text_effect::code_page:
                if (!r.params.empty()) code_page = &code_page_table::of(r.params[0] & 0xFF);
                break;
            case text_effect::international:
                if (!r.params.empty()) international = r.params[0] & 0xFF;
                break;
            case text_effect::kanji_on: kanji = true; break;
            case text_effect::kanji_off: kanji = false; break;
            }
        }
    }
    for (fault &fault : f.list) keep_fault(d.faults, record_faults, std::move(fault));
    at += r.size;
    emit(std::move(r));
}

void decoder_core::run_to(const unsigned char *base, size_t base_from, size_t end,
                                   bool final) {
    auto run_length = [&] { return at - run_from; };
    auto start_run = [&](run_kind kind, size_t n, size_t cap) {
        if (run != kind || run_length() + n > cap) flush_run(base, base_from);
        if (run == run_kind::none) {
            run = kind;
            run_from = at;
        }
    };
    while (at < end) {
        const unsigned char *p = base + (at - base_from);
        const size_t left = end - at;
        if (rest_unknown) {
            // Data the decoder cannot follow: the rest of the stream, shown as it is.
            start_run(run_kind::unknown, 1, max_unknown_record);
            at += std::min(left, max_unknown_record - run_length());
            continue;
        }
        record r;
        r.offset = at;
        fault_list f{r, {}};
        bool touched = false;
        bool known = false;
        best_match b;
        if (packet_at(p, left)) {
            decode_packet(p, left, r, f, touched);
            known = true;
        } else if (left < 2 && p[0] == 0x1b) {
            touched = true; // a packet's magic, perhaps
        }
        if (!known && !touched && packet_with_bad_magic(p, left, touched)) {
            decode_packet(p, left, r, f, touched);
            f.add(at, format("bad magic %02x %02x, not 1b 1a", p[0], p[1]));
            known = true;
        }
        if (!known) {
            b = find_command(index, p, left, touched);
            if (b.t) {
                fill_command(b, p, left, r, f, d.warnings);
                known = true;
            }
        }
        if (touched && !final) return; // more bytes could change the reading
        if (known) {
            flush_run(base, base_from);
            r.bytes = std::string_view(reinterpret_cast<const char *>(p), r.size);
            const bool unfollowed = b.t && b.m.state == match::outcome::unfollowed;
            commit(std::move(r), f, b.t ? &b : nullptr);
            rest_unknown = unfollowed;
            continue;
        }
        if (p[0] >= 0x20) {
            // A printable byte: one character of the code page, or of Kanji mode.
            char32_t c = 0;
            size_t n = 1;
            bool wide = false;
            if (kanji && p[0] >= 0x80) {
                n = decode_kanji(p, left, c);
                if (n == 0 && !final) return;
                if (n == 0) n = 1; // cut short by the end of the stream
                wide = n > 1;
            } else {
                c = decode_single_byte(*code_page, international, p[0]);
            }
            const char *encoding = kanji ? "GB18030" : code_page->name();
            if (run == run_kind::text && run_encoding != encoding) flush_run(base, base_from);
            start_run(run_kind::text, n, max_text_record);
            run_encoding = encoding;
            append_utf8(run_text, c);
            run_characters.push_back({c, wide});
            at += n;
            continue;
        }
        // A control byte that starts no known command; ESC, FS and GS take the byte after
        // them along, which names the command.
        size_t n = 1;
        if (p[0] == 0x1b || p[0] == 0x1c || p[0] == 0x1d) {
            if (left < 2 && !final) return;
            n = left < 2 ? 1 : 2;
        }
        start_run(run_kind::unknown, n, max_unknown_record);
        at += n;
    }
    if (final) flush_run(base, base_from);
}

decoded decoder_core::finish_counts() {
    pages.end();
    // Stream order of the faults: the page checks' come in among the records' own. Each
    // list is in stream order, so the first max_listed_faults of both are among these.
    d.fault_count += record_faults + page_faults.size();
    for (fault &fault : page_faults) d.faults.push_back(std::move(fault));
    std::stable_sort(d.faults.begin(), d.faults.end(),
                     [](const fault &a, const fault &b) { return a.offset < b.offset; });
    if (d.faults.size() > max_listed_faults) d.faults.resize(max_listed_faults);
    if (d.fault_count > d.faults.size())
        d.warnings.push_back(format("only the first %zu of %zu faults are listed",
                                    d.faults.size(), d.fault_count));
    d.bytes = at;
    return std::move(d);
}

// Decodes a whole stream, handing each record to `emit` as soon as it is whole: nothing of
// a record is kept after it (the page checks keep their own copy of what they need).
decoded decode(std::string_view stream, const template_index &index,
               std::function<void(record &&)> emit, const decode_options &options = {}) {
    decoder_core s(std::move(emit), index, options);
    s.run_to(reinterpret_cast<const unsigned char *>(stream.data()), 0, stream.size(), true);
    return s.finish_counts();
}

decoded decode_kept(std::string_view stream, const template_index &index) {
    std::vector<record> records;
    decoded d = decode(stream, index, [&](record &&r) { records.push_back(std::move(r)); });
    d.records = std::move(records);
    return d;
}

} // namespace

decoded decode_stream(std::string_view stream) { return decode_kept(stream, library_index()); }

decoded decode_stream(std::string_view stream,
                      std::span<const tarn_cmd::table::command_family> families) {
    return decode_kept(stream, template_index(families));
}

decoded decode_stream(std::string_view stream, const record_sink &sink) {
    return decode_stream(stream, sink, decode_options{});
}

decoded decode_stream(std::string_view stream, const record_sink &sink,
                      const decode_options &options) {
    size_t index = 0;
    return decode(stream, library_index(), [&](record &&r) { sink(r, index++); }, options);
}

namespace {

decoder_core::emitter counting(record_sink sink) {
    return [sink = std::move(sink), n = size_t(0)](record &&r) mutable { sink(r, n++); };
}

} // namespace

stream_decoder::stream_decoder(record_sink sink, const decode_options &options)
    : state_(std::make_unique<decoder_core>(counting(std::move(sink)), library_index(), options)) {}

stream_decoder::stream_decoder(record_sink sink,
                               std::span<const tarn_cmd::table::command_family> families) {
    auto own = std::make_unique<template_index>(families);
    auto core = std::make_unique<decoder_core>(counting(std::move(sink)), *own);
    core->own_index = std::move(own);
    state_ = std::move(core);
}

stream_decoder::~stream_decoder() = default;

void stream_decoder::feed(std::string_view bytes) {
    decoder_core &s = static_cast<decoder_core &>(*state_);
    s.buffer.append(bytes);
    s.run_to(reinterpret_cast<const unsigned char *>(s.buffer.data()), s.buffer_from,
             s.buffer_from + s.buffer.size(), false);
    // Bytes before the pending run and the next byte to decide are no longer needed.
    const size_t keep_from =
        s.run == decoder_core::run_kind::none ? s.at : std::min(s.run_from, s.at);
    s.buffer.erase(0, keep_from - s.buffer_from);
    s.buffer_from = keep_from;
}

decoded stream_decoder::finish() {
    decoder_core &s = static_cast<decoder_core &>(*state_);
    s.run_to(reinterpret_cast<const unsigned char *>(s.buffer.data()), s.buffer_from,
             s.buffer_from + s.buffer.size(), true);
    s.buffer.clear();
    return s.finish_counts();
}

std::string format_fault(const fault &fault) {
    return format("offset %zu: ", fault.offset) + fault.what;
}

namespace {

// A time for people, to three figures: "47.4 ms", "5.00 s", "8681 s", "2.4 h".
std::string duration(double seconds) {
    if (seconds >= 3600) return format("%.1f h", seconds / 3600);
    if (seconds >= 100) return format("%.0f s", seconds);
    if (seconds >= 1) return format("%#.3g s", seconds);
    // Three figures, but no bare trailing point: 100 ms, not "100. ms".
    if (seconds >= 0.1) return format("%.0f ms", seconds * 1000);
    return format("%#.3g ms", seconds * 1000);
}

} // namespace

std::string format_summary(const decoded &d) {
    return format("summary: %lld pages, %lld bitmap packets, %lld packets, %lld commands, %zu "
                  "text bytes, %zu unknown bytes, %zu bytes, %zu faults; ",
                  static_cast<long long>(d.page_headers), static_cast<long long>(d.bitmaps),
                  static_cast<long long>(d.packets), static_cast<long long>(d.commands),
                  d.text_bytes, d.unknown_bytes, d.bytes, d.fault_count) +
           duration(double(d.bytes) / serial_115200_bytes_per_second) + " at 115,200 baud, " +
           duration(double(d.bytes) / usb_full_speed_bytes_per_second) + " on USB full speed\n";
}

namespace {

const char *type_name(record::kind type) {
    switch (type) {
    case record::kind::packet: return "packet";
    case record::kind::command: return "command";
    case record::kind::text: return "text";
    case record::kind::unknown: break;
    }
    return "unknown";
}

} // namespace

std::string format_record(const record &r) {
    const char *type = type_name(r.type);
    // "%08zx %-7s %-15s " without snprintf, which is most of a listing's time.
    std::string out;
    out.reserve(34 + r.detail.size());
    static constexpr char digits[] = "0123456789abcdef";
    char offset[16];
    size_t n = 0;
    for (size_t v = r.offset; v != 0 || n < 8; v >>= 4) offset[n++] = digits[v & 0xf];
    while (n > 0) out += offset[--n];
    out += ' ';
    out += type;
    out.append(std::strlen(type) < 7 ? 7 - std::strlen(type) : 0, ' ');
    out += ' ';
    out += r.name;
    out.append(r.name.size() < 15 ? 15 - r.name.size() : 0, ' ');
    out += ' ';
    out += r.detail;
    if (!r.error.empty()) out += "  ERROR: " + r.error;
    out += '\n';
    return out;
}

std::string format_tail(const decoded &d) {
    std::string out;
    for (const fault &f : d.faults) out += std::string("fault: ") + format_fault(f) + '\n';
    for (const std::string &w : d.warnings) out += "warning: " + w + '\n';
    return out + format_summary(d);
}

std::string format_decoded(const decoded &d) {
    std::string out;
    for (const record &r : d.records) out += format_record(r);
    return out + format_tail(d);
}

namespace {

// A JSON string of ASCII alone: quotes, backslashes and control characters escaped, and
// every character beyond ASCII (UTF-8 in `s`) as \u escapes, pairs of them above U+FFFF.
void json_string(std::string &out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out += format("\\u%04x", c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            char32_t u;
            i += utf8_at(s, i, u);
            if (u > 0xFFFF) {
                u -= 0x10000;
                out += format("\\u%04x\\u%04x", unsigned(0xD800 + (u >> 10)),
                              unsigned(0xDC00 + (u & 0x3FF)));
            } else {
                out += format("\\u%04x", unsigned(u));
            }
        }
    }
    out += '"';
}

void json_key(std::string &out, const char *key) {
    out += '"';
    out += key;
    out += "\":";
}

void json_number(std::string &out, const char *key, uint64_t v) {
    json_key(out, key);
    out += std::to_string(v);
    out += ',';
}

void json_text(std::string &out, const char *key, std::string_view s) {
    json_key(out, key);
    json_string(out, s);
    out += ',';
}

// Closes an object or array whose last member left a comma.
void json_close(std::string &out, char bracket) {
    if (out.back() == ',') out.pop_back();
    out += bracket;
}

} // namespace

std::string json_start() { return "{\"records\":["; }

std::string json_record(const record &r, size_t index) {
    std::string out = index == 0 ? "{" : ",{";
    json_number(out, "offset", r.offset);
    json_number(out, "size", r.size);
    json_text(out, "type", type_name(r.type));
    json_text(out, "name", r.name);
    if (r.type == record::kind::text) {
        json_text(out, "text", r.text);
        json_text(out, "encoding", r.encoding);
    }
    if (r.type == record::kind::packet && r.size >= 18) {
        json_number(out, "class", r.packet_class);
        json_number(out, "payload_length", r.payload_length);
        json_text(out, "crc", format("%08x", r.crc_stored));
        json_key(out, "crc_ok");
        out += r.crc_stored == r.crc_computed ? "true," : "false,";
        if (r.seq >= 0) json_number(out, "seq", uint64_t(r.seq));
        if (r.packet_class == 3) {
            json_number(out, "bytes_per_line", r.bytes_per_line);
            json_number(out, "rows", r.rows);
        }
    }
    if (r.command) {
        json_text(out, "builder", r.command->builder);
        json_key(out, "params");
        out += '[';
        for (uint32_t v : r.params) out += std::to_string(v) + ',';
        json_close(out, ']');
        out += ',';
    }
    if (r.data_length) {
        json_number(out, "data_offset", r.data_offset);
        json_number(out, "data_length", r.data_length);
    }
    json_text(out, "detail", r.detail);
    if (!r.error.empty()) json_text(out, "error", r.error);
    json_close(out, '}');
    return out;
}

std::string json_end(const decoded &d) {
    std::string out = "],\"faults\":[";
    for (const fault &f : d.faults) {
        out += '{';
        json_number(out, "offset", f.offset);
        json_text(out, "what", f.what);
        json_close(out, '}');
        out += ',';
    }
    json_close(out, ']');
    out += ",\"warnings\":[";
    for (const std::string &w : d.warnings) {
        json_string(out, w);
        out += ',';
    }
    json_close(out, ']');
    out += ",\"summary\":{";
    json_number(out, "pages", uint64_t(d.page_headers));
    json_number(out, "bitmap_packets", uint64_t(d.bitmaps));
    json_number(out, "packets", uint64_t(d.packets));
    json_number(out, "commands", uint64_t(d.commands));
    json_number(out, "text_records", uint64_t(d.text_records));
    json_number(out, "text_bytes", d.text_bytes);
    json_number(out, "unknown_bytes", d.unknown_bytes);
    json_number(out, "bytes", d.bytes);
    json_number(out, "faults", d.fault_count);
    json_key(out, "seconds_at_115200_baud");
    out += format("%.6g,", double(d.bytes) / serial_115200_bytes_per_second);
    json_key(out, "seconds_on_usb_full_speed");
    out += format("%.6g,", double(d.bytes) / usb_full_speed_bytes_per_second);
    json_key(out, "sound");
    out += d.ok() ? "true" : "false";
    out += "}}\n";
    return out;
}

std::string format_json(const decoded &d) {
    std::string out = json_start();
    for (size_t i = 0; i < d.records.size(); ++i) out += json_record(d.records[i], i);
    return out + json_end(d);
}

} // namespace tarn_tools
