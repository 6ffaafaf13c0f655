#include "filter/page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/hook.h"
#include "util/util.h"

namespace {

// Sequence numbers of the page header and bitmap packets. They run over the whole job,
// across pages and copies; the wire carries their low byte, which wraps from FF to 00.
uint32_t siId = 0;
uint32_t siId1 = 0;

bool blank_row(const uint8_t *row, uint32_t bytes_per_line) {
    for (uint32_t i = 0; i < bytes_per_line; ++i)
        if (row[i] != 0) return false;
    return true;
}

} // namespace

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

void printbitmap(uint8_t *packet, uint32_t length) {
    const uint32_t crc = seal_bitmap_packet(packet, length, uint8_t(siId1));
    ++siId1;
    uint8_t trailer[PACKET_CRC_SIZE];
    put_u32(trailer, crc);
    write_bytes(packet, int32_t(BITMAP_PREFIX_SIZE + length));
    write_bytes(trailer, int32_t(sizeof trailer));
    std::fflush(stdout);
}

void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster) {
    const uint32_t bytes_per_line = header->cupsBytesPerLine;
    uint32_t height = header->cupsHeight;
    // The header's count is unsigned; a value that reads as negative prints nothing,
    // as the "PAGE:" line (signed) reports it.
    const int32_t copies = int32_t(header->NumCopies);

    const uint64_t length = uint64_t(bytes_per_line) * height;
    if (length > MAX_BITMAP_LENGTH) error("page bitmap too large for one packet");
    uint32_t length32 = uint32_t(length);

    // The packet's leading bytes, then the pixels. Every copy reuses the buffer; only the
    // leading bytes change.
    page_buffer packet = read_page(raster, BITMAP_PREFIX_SIZE, length);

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

    const bool post_print = dev->options->postprintaction == 1;
    for (int32_t copy = 0; copy < copies; ++copy) {
        start_page(dev);
        const auto page_header = page_header_packet(bytes_per_line, height, post_print, uint8_t(siId));
        ++siId;
        write_bytes(page_header.data(), int32_t(page_header.size()));
        printbitmap(packet.get(), length32);
        end_page(dev);
    }
}
