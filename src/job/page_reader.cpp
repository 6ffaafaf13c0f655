#include "job/page_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "util/messages.h"

volatile sig_atomic_t cancel_flag = 0;

namespace {

ssize_t read_raster_bytes(void *context, unsigned char *buffer, size_t length) {
    auto *input = static_cast<raster_input *>(context);
    for (;;) {
        const ssize_t got = read(input->fd, buffer, length);
        if (got > 0) input->delivered += uint64_t(got);
        if (got == 0) ++input->end_reads;
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        input->read_error = errno;
        return -1;
    }
}

// After a header read that gave no header: returns when the stream simply ended there
// (the read found the end without a byte of a new header), else ends the job. libcups
// sets no error text for a header it refuses; when it has one, the line carries it.
// libcups reads a compressed stream ahead: a stream cut inside a header whose first
// bytes it already holds looks like one that ended, and ends the job as such.
void check_end_of_stream(const raster_input &input, const raster_input &before) {
    if (input.read_error) {
        char text[200];
        std::snprintf(text, sizeof text, "reading the raster stream failed: %s", std::strerror(input.read_error));
        error(text);
    }
    if (input.end_reads > before.end_reads && input.delivered == before.delivered) return;
    const char *reason = cupsRasterErrorString();
    char text[300];
    std::snprintf(text, sizeof text, "raster page header refused%s%.200s",
                  reason && *reason ? ": " : "", reason ? reason : "");
    // libcups ends its texts with a newline; the ERROR line is one line.
    text[std::strcspn(text, "\n")] = '\0';
    error(text);
}

// The header's colour space as the 32-bit word that came off the stream: it may hold a
// value outside the enumeration.
uint32_t colour_space(const cups_page_header_t &header) {
    uint32_t space;
    static_assert(sizeof space == sizeof header.cupsColorSpace);
    std::memcpy(&space, &header.cupsColorSpace, sizeof space);
    return space;
}

} // namespace

bool read_page_header(cups_raster_t *raster, raster_input *input, cups_page_header_t *header) {
    const raster_input before = *input;
    // The version-1 raster page header is the one this filter reads; CUPS marks its
    // reader deprecated in favour of the version-2 header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (cupsRasterReadHeader(raster, header)) return true;
#pragma GCC diagnostic pop
    if (!cancel_flag) check_end_of_stream(*input, before);
    return false;
}

cups_raster_t *open_raster_input(raster_input *input) {
    return cupsRasterOpenIO(read_raster_bytes, input, CUPS_RASTER_READ);
}

int32_t checked_copies(int64_t copies) {
    if (copies >= 1 && copies <= MAX_COPIES) return int32_t(copies);
    char text[100];
    std::snprintf(text, sizeof text, "page asks for %lld copies, %s %u", static_cast<long long>(copies),
                  copies < 1 ? "at least" : "at most", copies < 1 ? 1u : unsigned(MAX_COPIES));
    error(text);
}

int32_t page_copies(const cups_page_header_t &header) {
    return header.NumCopies < 1 ? 1 : checked_copies(header.NumCopies);
}

void check_page_bits(const cups_page_header_t &header) {
    char text[200];
    if (header.cupsBitsPerPixel != 1) {
        std::snprintf(text, sizeof text, "page has %u bits per pixel, the printer takes 1",
                      unsigned(header.cupsBitsPerPixel));
        error(text);
    }
    const uint32_t space = colour_space(header);
    if (space == CUPS_CSPACE_K || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) return;
    std::snprintf(text, sizeof text, "page has colour space %u, the printer takes black (3) or white (0, 18)",
                  unsigned(space));
    error(text);
}

void pixels_as_dots(const cups_page_header_t &header, uint8_t *pixels, uint32_t height) {
    const uint32_t space = colour_space(header);
    if (space != CUPS_CSPACE_W && space != CUPS_CSPACE_SW) return;
    const uint32_t bytes_per_line = header.cupsBytesPerLine;
    // The row's bits within cupsWidth are inverted; the padding after them is paper.
    const uint64_t width = header.cupsWidth < uint64_t(bytes_per_line) * 8 ? header.cupsWidth
                                                                            : uint64_t(bytes_per_line) * 8;
    const uint32_t whole = uint32_t(width / 8);
    const uint32_t rest = uint32_t(width % 8);
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t *p = pixels + size_t(row) * bytes_per_line;
        for (uint32_t i = 0; i < whole; ++i) p[i] = uint8_t(~p[i]);
        if (whole == bytes_per_line) continue;
        p[whole] = rest ? uint8_t(~p[whole] & (0xFF << (8 - rest))) : 0;
        std::memset(p + whole + 1, 0, bytes_per_line - whole - 1);
    }
}

void read_page_rows(cups_raster_t *raster, const cups_page_header_t &header, page_rows &rows) {
    const uint32_t bytes_per_line = header.cupsBytesPerLine;
    for (uint32_t left = header.cupsHeight; left > 0;) {
        const page_rows::room room = rows.next_rows(left);
        // libcups counts in unsigned: a part of the rows whose bytes it can count.
        uint32_t count = room.rows < left ? room.rows : left;
        if (bytes_per_line > 0 && count > UINT32_MAX / bytes_per_line) count = UINT32_MAX / bytes_per_line;
        const unsigned length = unsigned(count * bytes_per_line);
        if (length > 0 && cupsRasterReadPixels(raster, room.at, length) != length)
            error("cupsRasterReadPixels did not read enough data");
        rows.rows_read(count);
        left -= count;
    }
}

bool blank_row(const uint8_t *row, uint32_t bytes_per_line) {
    // Eight bytes at a time, then the rest.
    uint32_t i = 0;
    for (; i + 8 <= bytes_per_line; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, sizeof word);
        if (word != 0) return false;
    }
    for (; i < bytes_per_line; ++i)
        if (row[i] != 0) return false;
    return true;
}

ink_span find_ink(const uint8_t *pixels, uint32_t bytes_per_line, uint32_t height) {
    uint32_t top = 0;
    while (top < height && blank_row(pixels + size_t(top) * bytes_per_line, bytes_per_line)) ++top;
    if (top == height) return {0, 0};
    uint32_t bottom = height;
    while (blank_row(pixels + size_t(bottom - 1) * bytes_per_line, bytes_per_line)) --bottom;
    return {top, bottom};
}

uint32_t trim_margin_rows(const dev_options &o) {
    if (o.trimmargin < 0) return UINT32_MAX;
    const int64_t rows = millimetres_to_rows(o.trimmargin, o.resolution);
    return rows > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(rows);
}

row_span kept_rows(const ink_span &ink, uint32_t height, uint32_t margin) {
    const uint32_t above = ink.top < margin ? ink.top : margin;
    const uint32_t below = height - ink.bottom < margin ? height - ink.bottom : margin;
    return {ink.top - above, ink.bottom + below};
}
