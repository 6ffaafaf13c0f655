#include "job/page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "job/hook.h"
#include "job/raster_path.h"
#include "util/util.h"

volatile sig_atomic_t cancel_flag = 0;

namespace {

bool blank_row(const uint8_t *row, uint32_t bytes_per_line) {
    for (uint32_t i = 0; i < bytes_per_line; ++i)
        if (row[i] != 0) return false;
    return true;
}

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

// The version-1 raster page header is the one this filter reads; CUPS marks its
// reader deprecated in favour of the version-2 header.
unsigned read_page_header(cups_raster_t *raster, cups_page_header_t *header) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return cupsRasterReadHeader(raster, header);
#pragma GCC diagnostic pop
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

cups_raster_t *open_raster_input(raster_input *input) {
    return cupsRasterOpenIO(read_raster_bytes, input, CUPS_RASTER_READ);
}

int print_pages(tarn_printer_dev *dev, cups_raster_t *raster, raster_input *input) {
    // The PPD chose how pages reach the printer: framed packets, or ESC/POS raster.
    const bool raster_output = dev->options->output_path == OUTPUT_RASTER;
    cups_page_header_t header;
    int page = 0;
    // The header is read first, then the flag tested.
    for (;;) {
        const raster_input before = *input;
        if (!read_page_header(raster, &header)) {
            if (!cancel_flag) check_end_of_stream(*input, before);
            break;
        }
        if (cancel_flag) break;
        ++page;
        std::fprintf(stderr, "PAGE: %d %d\n", page, int(page_copies(header)));
        dump_header(header);
        if (raster_output)
            raster_process_page(dev, &header, raster);
        else
            process_page(dev, &header, raster);
    }
    return page;
}

int32_t page_copies(const cups_page_header_t &header) {
    const uint32_t copies = header.NumCopies;
    if (copies > MAX_COPIES) {
        char text[100];
        std::snprintf(text, sizeof text, "page asks for %u copies, at most %u", unsigned(copies), unsigned(MAX_COPIES));
        error(text);
    }
    return copies < 1 ? 1 : int32_t(copies);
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

void check_page_header(const cups_page_header_t &header) {
    check_page_bits(header);
    char text[200];
    if (header.cupsBytesPerLine > MAX_PAGE_FIELD) {
        std::snprintf(text, sizeof text, "page too wide: %u bytes per line, at most %u",
                      unsigned(header.cupsBytesPerLine), unsigned(MAX_PAGE_FIELD));
        error(text);
    }
    if (header.cupsHeight > MAX_PAGE_FIELD) {
        std::snprintf(text, sizeof text, "page too long: %u rows, at most %u", unsigned(header.cupsHeight),
                      unsigned(MAX_PAGE_FIELD));
        error(text);
    }
    if (uint64_t(header.cupsBytesPerLine) * header.cupsHeight > MAX_BITMAP_LENGTH)
        error("page bitmap too large for one packet");
}

page_buffer read_page(cups_raster_t *raster, uint32_t lead, uint64_t length) {
    // One buffer for the whole page: `lead` free bytes, then the pixels read straight
    // behind them.
    page_buffer buffer(static_cast<uint8_t *>(std::calloc(size_t(lead + length), 1)));
    if (!buffer) error("not got enough memory");
    const uint32_t length32 = uint32_t(length);
    if (cupsRasterReadPixels(raster, buffer.get() + lead, length32) != length32)
        error("cupsRasterReadPixels did not read enough data");
    return buffer;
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
    // Millimetres to dot rows, rounded: 25.4 mm per inch.
    const int64_t rows = (int64_t(o.trimmargin) * o.resolution * 10 + 127) / 254;
    return rows > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(rows);
}

row_span kept_rows(const ink_span &ink, uint32_t height, uint32_t margin) {
    const uint32_t above = ink.top < margin ? ink.top : margin;
    const uint32_t below = height - ink.bottom < margin ? height - ink.bottom : margin;
    return {ink.top - above, ink.bottom + below};
}

void printbitmap(tarn_printer_dev *dev, uint8_t *packet, uint32_t length) {
    const uint32_t crc = seal_bitmap_packet(packet, length, uint8_t(dev->render->siId1));
    ++dev->render->siId1;
    uint8_t trailer[PACKET_CRC_SIZE];
    put_u32(trailer, crc);
    write_bytes(packet, int32_t(BITMAP_PREFIX_SIZE + length));
    write_bytes(trailer, int32_t(sizeof trailer));
}

void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster) {
    check_page_header(*header);
    const uint32_t bytes_per_line = header->cupsBytesPerLine;
    uint32_t height = header->cupsHeight;
    const int32_t copies = page_copies(*header);

    const uint64_t length = uint64_t(bytes_per_line) * height; // checked above: fits
    uint32_t length32 = uint32_t(length);

    // The packet's leading bytes, then the pixels. Every copy reuses the buffer; only the
    // leading bytes change.
    page_buffer packet = read_page(raster, BITMAP_PREFIX_SIZE, length);
    pixels_as_dots(*header, packet.get() + BITMAP_PREFIX_SIZE, height);

    // Trimmed, the page keeps its ink and the margin around it; the rows kept move up to
    // the packet's leading bytes and the page header carries their number.
    if (dev->options->trimmargin >= 0 && bytes_per_line > 0) {
        uint8_t *pixels = packet.get() + BITMAP_PREFIX_SIZE;
        const row_span kept = kept_rows(find_ink(pixels, bytes_per_line, height), height,
                                        trim_margin_rows(*dev->options));
        height = kept.end - kept.first;
        length32 = height * bytes_per_line;
        std::memmove(pixels, pixels + size_t(kept.first) * bytes_per_line, length32);
    }
    send_page(dev, bytes_per_line, height, copies, packet.get());
}

void send_page(tarn_printer_dev *dev, uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet) {
    const uint32_t length = bytes_per_line * height;
    const bool post_print = dev->options->postprintaction == 1;
    for (int32_t copy = 0; copy < copies; ++copy) {
        if (copy > 0 && cancel_flag) break;
        start_page(dev);
        const auto page_header = page_header_packet(bytes_per_line, height, post_print, uint8_t(dev->render->siId));
        ++dev->render->siId;
        write_bytes(page_header.data(), int32_t(page_header.size()));
        printbitmap(dev, packet, length);
        end_page(dev);
        flush_printer_stream();
    }
}
