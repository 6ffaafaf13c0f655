#include "job/page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "job/hook.h"
#include "util/util.h"

namespace {

// The bitmap packet of the page being sent, kept for the next page: the packet's leading
// bytes, then the pixels. Only the filter's page loop uses it (one flow).
uint8_t *packet_buffer = nullptr;
size_t packet_capacity = 0;

// The packet buffer, grown to `size` bytes when it is smaller; its old contents are not
// kept (every byte of a page is read before it is used).
uint8_t *packet_of_size(size_t size) {
    if (size <= packet_capacity) return packet_buffer;
    std::free(packet_buffer);
    packet_capacity = 0;
    packet_buffer = static_cast<uint8_t *>(std::malloc(size));
    if (!packet_buffer) error("not got enough memory");
    packet_capacity = size;
    return packet_buffer;
}

// The rows go straight behind the packet's leading bytes, the whole page in one read.
class packet_rows final : public page_rows {
public:
    explicit packet_rows(uint8_t *pixels, uint32_t bytes_per_line) : at_(pixels), bytes_per_line_(bytes_per_line) {}
    room next_rows(uint32_t rows_left) override { return {at_, rows_left}; }
    void rows_read(uint32_t count) override { at_ += size_t(count) * bytes_per_line_; }

private:
    uint8_t *at_;
    uint32_t bytes_per_line_;
};

} // namespace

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
    uint8_t *packet = packet_of_size(size_t(BITMAP_PREFIX_SIZE + length));
    packet_rows rows(packet + BITMAP_PREFIX_SIZE, bytes_per_line);
    read_page_rows(raster, *header, rows);
    pixels_as_dots(*header, packet + BITMAP_PREFIX_SIZE, height);

    // Trimmed, the page keeps its ink and the margin around it; the rows kept move up to
    // the packet's leading bytes and the page header carries their number.
    if (dev->options->trimmargin >= 0 && bytes_per_line > 0) {
        uint8_t *pixels = packet + BITMAP_PREFIX_SIZE;
        const row_span kept = kept_rows(find_ink(pixels, bytes_per_line, height), height,
                                        trim_margin_rows(*dev->options));
        height = kept.end - kept.first;
        length32 = height * bytes_per_line;
        std::memmove(pixels, pixels + size_t(kept.first) * bytes_per_line, length32);
    }
    send_page(dev, bytes_per_line, height, copies, packet);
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
