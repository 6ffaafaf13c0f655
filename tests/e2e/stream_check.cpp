/*
 * Checks printer streams by decoding them and comparing what they carry with raster pages read
 * through libcups. read_raster_pages supplies the expected pages; check_stream matches them
 * against packets, while print_raster_images rebuilds the printed rows so that the caller can
 * compare them. Both start from decode_stream, whose record offsets index back into the same
 * stream string, so that string must stay unchanged while records are used. Findings are gathered
 * as text, and most let the walk go on, so one run can report several. pick_ppd stands apart and
 * only reads the PPD index.
 */
#include "stream_check.h"

#include "stream_decode.h"

#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarn_e2e {

// `error` is written only on failure and not cleared here, so pass it in empty. After a failure
// part way through, the pages read before it are still returned; test `error`, not the vector.
std::vector<RasterPage> read_raster_pages(const std::string &path, std::string &error) {
    std::vector<RasterPage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot open " + path;
        return pages;
    }
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (raster == nullptr) {
        error = "cupsRasterOpen failed on " + path;
        close(fd);
        return pages;
    }
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(raster, &header)) {
        RasterPage page;
        page.bytes_per_line = header.cupsBytesPerLine;
        page.height = header.cupsHeight;
        page.copies = header.NumCopies;
        // Multiplied in 64 bits because two 32-bit values can wrap. The 1 GiB limit below also
        // keeps the narrowing to unsigned in the pixel read exact.
        const uint64_t size = uint64_t(page.bytes_per_line) * page.height;
        if (size > (uint64_t(1) << 30)) {
            error = "raster page too large";
            break;
        }
        page.pixels.resize(size_t(size));
        // A page of zero size has nothing to read and is still kept, so page numbers stay in step
        // with the file.
        if (size > 0 &&
            cupsRasterReadPixels(raster, reinterpret_cast<unsigned char *>(page.pixels.data()),
                                 unsigned(size)) != size) {
            error = "short raster page in " + path;
            break;
        }
        pages.push_back(std::move(page));
    }
    cupsRasterClose(raster);
    // cupsRasterClose leaves the descriptor open, so it is closed here, after the raster is done
    // with it.
    close(fd);
    return pages;
}

StreamCheck check_stream(const std::vector<RasterPage> &pages, const std::string &stream) {
    StreamCheck check;
    const tarn_tools::decoded d = tarn_tools::decode_stream(stream);
    for (const tarn_tools::fault &f : d.faults)
        check.problems.push_back(tarn_tools::format_fault(f));
    for (const std::string &w : d.warnings)
        check.problems.push_back(w);
    if (d.unknown_bytes != 0)
        check.problems.push_back(std::to_string(d.unknown_bytes) + " bytes of unknown commands");
    check.summary = tarn_tools::format_summary(d);
    check.pages_sent = d.page_headers;

    auto problem = [&](size_t offset, const std::string &what) {
        char at[32];
        std::snprintf(at, sizeof at, "offset %zu: ", offset);
        check.problems.push_back(at + what);
    };

    // Walk the page header packets; each must be followed by its bitmap packet.
    size_t next = 0;
    // Skips other records and leaves `next` on the record right after the header it returns; the
    // bitmap test below relies on that.
    auto next_page_header = [&]() -> const tarn_tools::record * {
        for (; next < d.records.size(); ++next)
            if (d.records[next].type == tarn_tools::record::kind::packet &&
                d.records[next].packet_class == 3)
                return &d.records[next++];
        return nullptr;
    };
    // Runs on over all pages and copies, and advances even when a copy is given up with
    // `continue`, so one bad copy does not shift the numbers expected later.
    int sent = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        const RasterPage &page = pages[p];
        for (unsigned copy = 0; copy < page.copies; ++copy, ++sent) {
            const std::string which =
                "page " + std::to_string(p + 1) + " copy " + std::to_string(copy + 1);
            const tarn_tools::record *header = next_page_header();
            if (header == nullptr) {
                check.problems.push_back(which + ": no page header packet");
                return check;
            }
            // The sequence is one byte and wraps: the 257th page sent has sent = 256 and must
            // carry 0.
            if (header->seq != (sent & 0xff))
                problem(header->offset, which + ": page header seq " + std::to_string(header->seq));
            // Compared modulo 65536: a page of 70000 rows must say 4464.
            if (header->bytes_per_line != (page.bytes_per_line & 0xffff) ||
                header->rows != (page.height & 0xffff))
                problem(header->offset, which + ": page header says " +
                                            std::to_string(header->bytes_per_line) + " x " +
                                            std::to_string(header->rows) + ", raster has " +
                                            std::to_string(page.bytes_per_line) + " x " +
                                            std::to_string(page.height));
            if (next >= d.records.size() || d.records[next].packet_class != 4 ||
                d.records[next].type != tarn_tools::record::kind::packet) {
                problem(header->offset, which + ": page header not followed by a bitmap packet");
                // The record found instead is not consumed, so if it is a page header it still
                // serves the next copy.
                continue;
            }
            const tarn_tools::record &bitmap = d.records[next++];
            if (bitmap.seq != (sent & 0xff))
                problem(bitmap.offset, which + ": bitmap seq " + std::to_string(bitmap.seq));
            // The comparison covers length as well as content: a bitmap that is a mere prefix of
            // the page's pixels differs too.
            if (bitmap.error.empty() &&
                stream.compare(bitmap.data_offset, bitmap.data_length, page.pixels) != 0)
                problem(bitmap.offset, which + ": bitmap data differs from the CUPS raster (" +
                                           std::to_string(bitmap.data_length) + " bytes sent, " +
                                           std::to_string(page.pixels.size()) + " in the raster)");
        }
    }
    if (next_page_header() != nullptr)
        check.problems.push_back("more page header packets than the raster's pages and copies");
    return check;
}

std::string pick_ppd(const std::string &index_path) {
    std::ifstream in(index_path);
    std::string line;
    std::string first;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (fields.size() < 5)
            continue;
        // Base 0 accepts both decimal and 0x forms. Text that is no number gives 0, which lacks
        // the class bit, so the line is passed over.
        const unsigned long class_bits = std::strtoul(fields[1].c_str(), nullptr, 0);
        const unsigned long width = std::strtoul(fields[2].c_str(), nullptr, 0);
        if ((class_bits & 0x1) == 0)
            continue;
        if (width == 576)
            return fields[4];
        if (first.empty())
            first = fields[4];
    }
    return first;
}

namespace {

// One PackBits-coded row of `width` bytes from `in`; false when the data do not fit.
bool unpack_row(const std::string &stream, size_t &at, size_t end, unsigned width, std::string &row) {
    // `at` is moved past the bytes used, so the next call goes on with the next row.
    row.clear();
    while (row.size() < width) {
        if (at >= end) return false;
        // The control byte is signed: 0 to 127 copies n + 1 bytes, -1 to -127 repeats the next
        // byte 1 - n times, -128 does nothing. With width 4, 01 AA BB FF 00 gives AA BB 00 00.
        const int n = int(int8_t(stream[at++]));
        if (n >= 0) {
            if (at + size_t(n) + 1 > end) return false;
            row.append(stream, at, size_t(n) + 1);
            at += size_t(n) + 1;
        } else if (n != -128) {
            if (at >= end) return false;
            row.append(size_t(1 - n), stream[at++]);
        }
    }
    // A run that goes past the row's end leaves the row too long and fails: each row must be coded
    // on its own.
    return row.size() == width;
}

} // namespace

RasterPrint print_raster_images(const std::string &stream, unsigned bytes_per_line) {
    RasterPrint print;
    const tarn_tools::decoded d = tarn_tools::decode_stream(stream);
    for (const tarn_tools::fault &f : d.faults)
        print.problems.push_back(tarn_tools::format_fault(f));
    for (const tarn_tools::record &r : d.records) {
        if (r.type != tarn_tools::record::kind::command) {
            print.problems.push_back("not an ESC/POS command at offset " + std::to_string(r.offset));
            continue;
        }
        // The cut is placed by the rows counted so far: after two images of 24 rows it is recorded
        // as 48.
        if (r.name == "GS V") print.cuts.push_back(print.rows);
        if (r.name != "GS v 0") continue;
        ++print.images;
        const unsigned width = r.bytes_per_line;
        if (width > bytes_per_line) {
            print.problems.push_back("raster image wider than the page at offset " + std::to_string(r.offset));
            continue;
        }
        // GS v 0 has three command bytes, the mode byte, then two bytes each for width and height,
        // so data begin at offset 8.
        const bool packed = uint8_t(stream[r.offset + 3]) == 0x20;
        size_t at = r.offset + 8;
        const size_t end = r.offset + r.size;
        bool ink = false;
        std::string row;
        for (unsigned y = 0; y < r.rows; ++y) {
            if (packed) {
                if (!unpack_row(stream, at, end, width, row)) {
                    print.problems.push_back("PackBits data cut short at offset " + std::to_string(r.offset));
                    return print;
                }
            } else {
                row = stream.substr(at, width);
                at += width;
            }
            ink |= row.find_first_not_of('\0') != std::string::npos;
            // Only ever lengthens the row, since wider images were turned away above. Narrower
            // images thus line up with the page's rows.
            row.resize(bytes_per_line, '\0');
            print.pixels += row;
        }
        print.rows += r.rows;
        // Blank rows before or inside an inked image count as well: ink 24, blank 10, ink 24 gives
        // 58, and a blank image after that leaves it at 58.
        if (ink) print.ink_rows_sent = print.rows;
    }
    return print;
}

} // namespace tarn_e2e
