#include "stream_decode.h"

#include "cmd/command_families.h"

#include <zlib.h>

#include <cstdio>

namespace tarn_tools {
namespace {

constexpr size_t packet_header_size = 14;
constexpr size_t packet_crc_size = 4;

namespace table = tarn_cmd::table;

uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t le16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

std::string hex_bytes(const unsigned char *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        out += b;
    }
    return out;
}

std::string format(const char *fmt, auto... args) {
    char b[256];
    std::snprintf(b, sizeof b, fmt, args...);
    return b;
}

// Number of bytes that `rows` PackBits rows of `width` bytes take at p (at most n bytes
// available), or 0 with `error` set.
size_t packbits_size(const unsigned char *p, size_t n, uint32_t width, uint32_t rows,
                     std::string &error) {
    size_t at = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        uint64_t produced = 0;
        while (produced < width) {
            if (at >= n) {
                error = "PackBits data runs past the end of the stream";
                return 0;
            }
            int h = int8_t(p[at]);
            uint64_t count = h >= 0 ? uint64_t(h) + 1 : uint64_t(1 - h);
            size_t take = h >= 0 ? size_t(count) + 1 : 2;
            if (h == -128 || produced + count > width) {
                error = format("PackBits packet at +%zu does not fit row %u", at, row);
                return 0;
            }
            if (n - at < take) {
                error = "PackBits data runs past the end of the stream";
                return 0;
            }
            produced += count;
            at += take;
        }
    }
    return at;
}

void decode_packet(const unsigned char *p, size_t left, Record &r) {
    r.type = Record::Type::packet;
    if (left < packet_header_size) {
        r.name = "packet";
        r.size = left;
        r.error = format("packet header truncated: %zu of 14 bytes", left);
        return;
    }
    r.packet_class = p[3];
    r.payload_length = le32(p + 10);
    const uint64_t total = uint64_t(packet_header_size) + r.payload_length + packet_crc_size;
    if (total > left) {
        r.name = "packet";
        r.size = left;
        r.error = format("packet length %u runs past the end of the stream (%zu bytes left)",
                         r.payload_length, left);
        return;
    }
    r.size = size_t(total);
    const unsigned char *pay = p + packet_header_size;
    const uint32_t n = r.payload_length;
    r.crc_stored = le32(pay + n);
    r.crc_computed = stream_crc(p + 2, packet_header_size - 2 + n);

    std::string head = format("class %02x bytes %02x %02x %02x length %u", p[3], p[4], p[5],
                              p[6], n);
    std::string fields;
    uint32_t expected_n = n;
    switch (p[3]) {
    case 0:
        expected_n = 7;
        if (n >= 7 && pay[3] == 0xcb) {
            r.name = "density setting";
            fields = format("density %u", pay[6]);
        } else if (n >= 7 && pay[3] == 0xce) {
            r.name = "setting CE";
            fields = format("value %02x", pay[6]);
        } else {
            r.name = "setting";
        }
        break;
    case 1:
        r.name = "post-print";
        expected_n = 2;
        break;
    case 2:
        r.name = "class-2";
        expected_n = 4;
        break;
    case 3:
        r.name = "page header";
        expected_n = 14;
        if (n >= 14) {
            r.bytes_per_line = le16(pay + 4);
            r.rows = le16(pay + 6);
            r.seq = pay[10];
            fields = format("seq %02x, %u bytes/line x %u rows, post-print %02x", pay[10],
                            r.bytes_per_line, r.rows, pay[8]);
        }
        break;
    case 4:
        r.name = "bitmap";
        if (n < 12) {
            expected_n = 12;
        } else {
            r.seq = pay[2];
            r.data_length = le32(pay + 8);
            r.data_offset = r.offset + packet_header_size + 12;
            fields = format("seq %02x, %u data bytes", pay[2], r.data_length);
            if (uint64_t(r.data_length) + 12 != n)
                r.error = format("bitmap length %u does not match its data length %u + 12", n,
                                 r.data_length);
        }
        break;
    default:
        r.name = "packet";
        r.error = format("unknown packet class %02x", p[3]);
        break;
    }
    if (p[2] != 0x01)
        r.error = format("protocol byte %02x, not 01", p[2]);
    else if (n != expected_n)
        r.error = format("length %u, a %s packet has %u", n, r.name.c_str(), expected_n);
    if (r.crc_stored != r.crc_computed && r.error.empty())
        r.error = format("bad CRC: stored %08x, computed %08x", r.crc_stored, r.crc_computed);
    r.detail = head + (fields.empty() ? "" : ", " + fields) +
               format(", crc %08x %s", r.crc_stored,
                      r.crc_stored == r.crc_computed ? "ok" : "BAD");
}

// How a command template of the builders lies at p: `size` bytes (0 when the template's
// literal bytes are not there), or, with `cut_short`, a command whose start matches but
// whose bytes run past the end. `fields` gets the values of the template's slots.
struct Match {
    size_t size = 0;
    bool cut_short = false;
    std::vector<uint32_t> fields;
};

Match match_template(const tarn_cmd::command_template &t, const unsigned char *p, size_t left) {
    Match m;
    size_t at = 0;
    for (uint8_t i = 0; i < t.count; ++i) {
        const tarn_cmd::cell &c = t.cells[i];
        const size_t width = c.width();
        if (left - at < width) {
            // Only a command whose literal bytes all matched so far counts as cut short.
            m.cut_short = at > 0;
            m.size = 0;
            return m;
        }
        switch (c.kind) {
        case tarn_cmd::slot::literal:
            if (p[at] != c.value)
                return Match{};
            break;
        case tarn_cmd::slot::u8:
            m.fields.push_back(p[at]);
            break;
        case tarn_cmd::slot::u16le:
            m.fields.push_back(le16(p + at));
            break;
        case tarn_cmd::slot::u32le:
            m.fields.push_back(le32(p + at));
            break;
        case tarn_cmd::slot::data:
            break;
        }
        at += width;
    }
    m.size = at;
    return m;
}

// Decodes the command at p if one of the builders' templates describes it.
bool decode_command(const unsigned char *p, size_t left, Record &r) {
    for (const table::command_family &family : table::command_families)
    for (const tarn_cmd::command_template *t : family.commands) {
        Match m = match_template(*t, p, left);
        if (m.size == 0 && !m.cut_short)
            continue;
        r.type = Record::Type::command;
        r.name = t->mnemonic;
        if (m.cut_short) {
            r.size = left;
            r.error = r.name + " command cut short";
            return true;
        }
        std::string fields;
        for (uint32_t v : m.fields)
            fields += format(fields.empty() ? "%u" : " %u", v);
        uint64_t size = m.size;
        if (t == &table::print_raster_img_cmd_header) {
            // m xL xH yL yH, then y rows of x bytes, or of PackBits when m is 20.
            r.bytes_per_line = m.fields[1];
            r.rows = m.fields[2];
            fields = format("m=%02x %u bytes x %u rows", m.fields[0], r.bytes_per_line, r.rows);
            if (m.fields[0] == 0x20) {
                std::string error;
                const size_t packed = packbits_size(p + m.size, left - m.size, r.bytes_per_line,
                                                    r.rows, error);
                if (!error.empty()) {
                    r.size = left;
                    r.error = error;
                    r.detail = fields;
                    return true;
                }
                fields += format(", %zu PackBits bytes", packed);
                size += packed;
            } else {
                size += uint64_t(r.bytes_per_line) * r.rows;
            }
        }
        if (size > left) {
            r.size = left;
            r.error = format("%s data cut short: %llu bytes needed, %zu left", r.name.c_str(),
                             static_cast<unsigned long long>(size), left);
            return true;
        }
        r.size = size_t(size);
        const size_t shown = r.size < 16 ? r.size : 8;
        r.detail = hex_bytes(p, shown) + (shown < r.size ? " ..." : "") +
                   (fields.empty() ? "" : "  " + fields) + "  (" + t->builder + ")";
        return true;
    }
    return false;
}

void check_sequence(const Record &r, int &last, const char *what, Decoded &d) {
    if (last >= 0 && r.seq != ((last + 1) & 0xff))
        d.warnings.push_back(format("%s at offset %zu has seq %02x after %02x", what, r.offset,
                                    r.seq, last));
    last = r.seq;
}

} // namespace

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

Decoded decode_stream(std::string_view stream) {
    Decoded d;
    d.bytes = stream.size();
    const auto *base = reinterpret_cast<const unsigned char *>(stream.data());
    int last_header_seq = -1;
    int last_bitmap_seq = -1;
    size_t at = 0;
    while (at < stream.size()) {
        const unsigned char *p = base + at;
        const size_t left = stream.size() - at;
        Record r;
        r.offset = at;
        if (left >= 2 && p[0] == 0x1b && p[1] == 0x1a) {
            decode_packet(p, left, r);
            ++d.packets;
            if (r.packet_class == 3 && r.seq >= 0) {
                ++d.page_headers;
                check_sequence(r, last_header_seq, "page header", d);
            } else if (r.packet_class == 4 && r.seq >= 0) {
                ++d.bitmaps;
                check_sequence(r, last_bitmap_seq, "bitmap", d);
            }
        } else if (decode_command(p, left, r)) {
            ++d.commands;
        } else {
            // Bytes the decoder does not know, kept together as one record.
            r.type = Record::Type::unknown;
            r.name = "unknown";
            size_t n = 1;
            Record probe;
            while (n < left && !(left - n >= 2 && p[n] == 0x1b && p[n + 1] == 0x1a) &&
                   !decode_command(p + n, left - n, probe))
                ++n;
            r.size = n;
            r.detail = hex_bytes(p, n < 16 ? n : 16) + (n > 16 ? " ..." : "");
            d.unknown_bytes += n;
        }
        if (!r.error.empty())
            d.errors.push_back(format("offset %zu: %s: %s", r.offset, r.name.c_str(),
                                      r.error.c_str()));
        at += r.size;
        d.records.push_back(std::move(r));
    }
    return d;
}

std::string format_decoded(const Decoded &d) {
    std::string out;
    for (const Record &r : d.records) {
        const char *type = r.type == Record::Type::packet    ? "packet"
                           : r.type == Record::Type::command ? "command"
                                                             : "unknown";
        out += format("%08zx %-7s %-15s ", r.offset, type, r.name.c_str()) + r.detail;
        if (!r.error.empty())
            out += "  ERROR: " + r.error;
        out += '\n';
    }
    for (const std::string &w : d.warnings)
        out += "warning: " + w + '\n';
    out += format("summary: %d pages, %d bitmap packets, %d packets, %d commands, %zu unknown "
                  "bytes, %zu bytes, %zu errors\n",
                  d.page_headers, d.bitmaps, d.packets, d.commands, d.unknown_bytes, d.bytes,
                  d.errors.size());
    return out;
}

} // namespace tarn_tools
