/*
 * Makes the input for black-box runs of the raster filter and takes its output apart again.
 * Uncompressed pages go through the libcups writer whole, while the compressed builders all end in
 * one function that takes just the stream's opening from libcups and appends the row records
 * itself. The PPD lookups reread a tab-separated index on each call and pick or collect its rows.
 * On the output side the printer stream is first cut into items, then rendered as text. Setup
 * trouble throws, whereas a malformed printer stream is recorded as a GoogleTest failure and the
 * items found so far are returned.
 */
#include "raster_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "capture.h"

namespace filter_test {

// The cast to size_t comes before the multiplication, so the product is not cut to 32 bits where
// size_t is wider. Members not listed keep their defaults, which makes this a 1-bit page with
// derived width and colour space.
Page filled_page(uint32_t bytes_per_line, uint32_t height, uint32_t copies, uint8_t fill) {
    return Page{bytes_per_line, height, copies, std::string(size_t(bytes_per_line) * height, char(fill))};
}

void write_raster(const std::string &path, const std::vector<Page> &pages) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!raster) throw std::runtime_error("cupsRasterOpen failed for " + path);
    for (const Page &page : pages) {
        cups_page_header_t header;
        std::memset(&header, 0, sizeof header);
        header.HWResolution[0] = header.HWResolution[1] = 203;
        header.NumCopies = page.copies;
        const bool rgb = page.bits_per_pixel == 24;
        // With width 0 the row length decides: 72 bytes are 576 dots at 1 bit per pixel, but 24
        // pixels at 24 bits.
        header.cupsWidth = page.width ? page.width : page.bytes_per_line * 8 / page.bits_per_pixel;
        header.cupsHeight = page.height;
        header.cupsBitsPerColor = rgb ? 8 : page.bits_per_pixel;
        header.cupsBitsPerPixel = page.bits_per_pixel;
        header.cupsBytesPerLine = page.bytes_per_line;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        // The marker for "choose by depth" has to be negative because 0 is itself a valid colour
        // space, CUPS_CSPACE_W.
        header.cupsColorSpace = page.colour_space >= 0 ? cups_cspace_t(page.colour_space)
                                : rgb                  ? CUPS_CSPACE_RGB
                                                       : CUPS_CSPACE_K;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!cupsRasterWriteHeader(raster, &header)) throw std::runtime_error("cupsRasterWriteHeader failed");
#pragma GCC diagnostic pop
        // A page without pixels leaves a bare header in the stream. The size written is that of
        // the string, not bytes_per_line * height, which is how a test gets a cut page.
        if (!page.pixels.empty()) {
            // The libcups call takes a non-const pointer and the page is const, hence the copy.
            std::string pixels = page.pixels;
            if (cupsRasterWritePixels(raster, reinterpret_cast<unsigned char *>(pixels.data()),
                                      unsigned(pixels.size())) != pixels.size())
                throw std::runtime_error("cupsRasterWritePixels failed");
        }
    }
    // Closing the raster stream does not close the descriptor under it, so that is done
    // separately, and afterwards.
    cupsRasterClose(raster);
    close(fd);
}

std::string blank_compressed_raster(uint32_t bytes_per_line, uint32_t rows) {
    return filled_compressed_raster(bytes_per_line, rows, 0, 1);
}

std::string filled_compressed_raster(uint32_t bytes_per_line, uint32_t rows, uint8_t fill, uint32_t copies) {
    return runs_compressed_raster(bytes_per_line, {{fill, rows}}, copies);
}

std::string runs_compressed_raster(uint32_t bytes_per_line, const std::vector<RowRun> &runs, uint32_t copies) {
    // The header carries the page height and precedes the rows, so the runs are added up first.
    uint32_t rows = 0;
    for (const RowRun &run : runs) rows += run.rows;
    // The sync word and the page header as libcups writes them.
    char path[] = "/tmp/tarn-blank-raster-XXXXXX";
    // mkstemp writes the final name over the X's, so the path must be a writable array; the later
    // read and unlink use that name.
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    header.HWResolution[0] = header.HWResolution[1] = 203;
    header.NumCopies = copies;
    header.cupsWidth = bytes_per_line * 8;
    header.cupsHeight = rows;
    header.cupsBitsPerColor = header.cupsBitsPerPixel = 1;
    header.cupsBytesPerLine = bytes_per_line;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_K;
    // The result is kept rather than acted on here, so that the descriptor is closed and the
    // temporary file removed before a failure throws.
    const bool written = raster && cupsRasterWriteHeader2(raster, &header);
    if (raster) cupsRasterClose(raster);
    close(fd);
    std::string stream = tarn_test::read_file(path);
    unlink(path);
    if (!written) throw std::runtime_error("cupsRasterWriteHeader2 failed");
    for (const RowRun &run : runs) {
        // One line: runs of at most 128 bytes `fill` (count byte n: the next byte n + 1 times).
        std::string line;
        // A 300-byte row becomes three pairs with count bytes 127, 127 and 43, for 128 + 128 + 44
        // bytes.
        for (uint32_t left = bytes_per_line; left > 0;) {
            const uint32_t n = left < 128 ? left : 128;
            line += char(n - 1);
            line += char(run.fill);
            left -= n;
        }
        // The count byte holds repeats minus one, so 600 rows give three records with counts 255,
        // 255 and 87. A run of 0 rows adds nothing, and neighbouring runs of equal fill stay
        // separate records.
        for (uint32_t left = run.rows; left > 0;) {
            const uint32_t n = left < 256 ? left : 256;
            stream += char(n - 1); // the line repeated n times
            stream += line;
            left -= n;
        }
    }
    return stream;
}

std::string ppd_with_class_bit(int bit) {
    const std::string index = TARN_PPD_INDEX;
    std::ifstream in(index);
    if (!in) throw std::runtime_error("no PPD index " + index + " (build the ppd target)");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // code, class bits, width, name, PPD path; a heading starts with "#"
        if (fields.size() < 5 || line[0] == '#') continue;
        // Base 0 lets the index give the bits in decimal or as 0x hex. If `bit` has several bits
        // set, one in common is enough.
        if (std::strtol(fields[1].c_str(), nullptr, 0) & bit) return fields[4];
    }
    throw std::runtime_error("no model with class bit " + std::to_string(bit) + " in " + index);
}

// The match is exact and the first one wins. An index that cannot be opened yields no lines and
// ends in the same exception as an unknown name.
std::string ppd_named(const std::string &name) {
    const std::string index = TARN_PPD_INDEX;
    std::ifstream in(index);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() >= 5 && line[0] != '#' && fields[3] == name) return fields[4];
    }
    throw std::runtime_error("no PPD named \"" + name + "\" in " + index);
}

std::vector<IndexedPpd> indexed_ppds() {
    const std::string index = TARN_PPD_INDEX;
    std::ifstream in(index);
    if (!in) throw std::runtime_error("no PPD index " + index + " (build the ppd target)");
    std::vector<IndexedPpd> ppds;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Seven columns are needed here because fields[6] is read; shorter lines are skipped
        // silently.
        if (fields.size() < 7 || line[0] == '#') continue;
        ppds.push_back({int(std::strtol(fields[1].c_str(), nullptr, 0)), fields[3], fields[4], fields[5], fields[6]});
    }
    return ppds;
}

namespace {

// Reads little-endian, from the highest byte down: 0a 00 00 00 gives 10. The uint8_t cast stops
// bytes from 0x80 up being sign-extended. The caller must make sure that four bytes exist at `at`.
uint32_t u32_at(const std::string &s, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(s[at + size_t(i)]);
    return value;
}

uint16_t u16_at(const std::string &s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

} // namespace

std::vector<Item> split_stream(const std::string &stream) {
    std::vector<Item> items;
    size_t at = 0;
    while (at < stream.size()) {
        // A lone 1b at the very end compares unequal, so it is kept as other bytes.
        if (stream.compare(at, 2, "\x1b\x1a") == 0) {
            if (stream.size() - at < 14) {
                ADD_FAILURE() << "stream cut inside a packet header at " << at;
                return items;
            }
            const uint32_t n = u32_at(stream, at + 10);
            // A packet is 14 bytes of header, n of payload and 4 of CRC. The 64-bit sum keeps a
            // length near the 32-bit limit from wrapping to a small number and passing the check.
            if (stream.size() - at < 18 + uint64_t(n)) {
                ADD_FAILURE() << "stream cut inside a packet at " << at;
                return items;
            }
            Item item;
            item.packet = true;
            item.packet_class = uint8_t(stream[at + 3]);
            item.bytes = stream.substr(at, 18 + n);
            item.payload = stream.substr(at + 14, n);
            // The checksum skips the two marker bytes and covers the other 12 header bytes plus
            // the payload. The seed is 0xFFFFFFFF, not zlib's usual 0, and changing it alters
            // every result.
            const uint32_t crc = uint32_t(
                ::crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef *>(item.bytes.data() + 2), uInt(12 + n)));
            // A mismatch is recorded without stopping, so the packets after it are still split.
            EXPECT_EQ(u32_at(item.bytes, 14 + n), crc) << "CRC of the packet at " << at;
            items.push_back(item);
            at += 18 + n;
        } else {
            size_t next = stream.find("\x1b\x1a", at + 1);
            if (next == std::string::npos) next = stream.size();
            Item item;
            item.bytes = stream.substr(at, next - at);
            items.push_back(item);
            at = next;
        }
    }
    return items;
}

// The first matching branch names the item. Packets of class 0, 3 or 4 whose payload has an
// unexpected size or code fall through to "?" with their full hex; classes 1 and 2 are accepted
// whatever they carry.
std::string summary(const std::string &stream) {
    std::string text;
    for (const Item &item : split_stream(stream)) {
        if (!text.empty()) text += ' ';
        const std::string &p = item.payload;
        if (!item.packet) {
            text.append("X:").append(tarn_test::hex(item.bytes));
        } else if (item.packet_class == 0 && p.size() == 7 && uint8_t(p[3]) == 0xCE) {
            text += "CE";
        } else if (item.packet_class == 0 && p.size() == 7 && uint8_t(p[3]) == 0xCB) {
            text.append("D").append(std::to_string(uint8_t(p[6])));
        } else if (item.packet_class == 1) {
            text += "PP";
        } else if (item.packet_class == 2) {
            text += "C2";
        } else if (item.packet_class == 3 && p.size() == 14) {
            // Sequence 0 with 72 bytes per line and 1 row reads "H0:72x1".
            text.append("H").append(std::to_string(uint8_t(p[10]))).append(":");
            text.append(std::to_string(u16_at(p, 4))).append("x").append(std::to_string(u16_at(p, 6)));
            if (p[8] == 4) text.append("+pp");
        } else if (item.packet_class == 4 && p.size() >= 12) {
            const std::string bitmap = p.substr(12);
            // The token shows the bytes really present; a differing announced length fails the
            // test instead.
            EXPECT_EQ(u32_at(p, 8), bitmap.size()) << "bitmap length in the payload head";
            text.append("B").append(std::to_string(uint8_t(p[2]))).append(":");
            text.append(std::to_string(bitmap.size())).append("*");
            if (bitmap.empty()) {
                // Tested first, since an empty bitmap would otherwise pass as uniform with no byte
                // to show.
                text += "-";
            } else if (bitmap.find_first_not_of(bitmap[0]) == std::string::npos) {
                // No byte differs from the first, so one stands for all: 72 bytes of ff end as
                // "72*ff".
                text += tarn_test::hex(bitmap.substr(0, 1));
            } else {
                text += "mixed";
            }
        } else {
            text.append("?").append(tarn_test::hex(item.bytes));
        }
    }
    return text;
}

} // namespace filter_test
