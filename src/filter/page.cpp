#include "filter/page.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "filter/hook.h"
#include "util/util.h"

namespace {

// Sequence numbers of the page header and bitmap packets. They run over the whole job,
// across pages and copies; the wire carries their low byte, which wraps from FF to 00.
uint32_t siId = 0;
uint32_t siId1 = 0;

struct free_deleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

} // namespace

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
    const uint32_t height = header->cupsHeight;
    // The header's count is unsigned; a value that reads as negative prints nothing,
    // as the "PAGE:" line (signed) reports it.
    const int32_t copies = int32_t(header->NumCopies);

    const uint64_t length = uint64_t(bytes_per_line) * height;
    if (length > MAX_BITMAP_LENGTH) error("page bitmap too large for one packet");
    const uint32_t length32 = uint32_t(length);

    // One buffer for the whole page: the packet's leading bytes, then the pixels read
    // straight behind them. Every copy reuses it; only the leading bytes change.
    std::unique_ptr<uint8_t, free_deleter> packet(
        static_cast<uint8_t *>(std::calloc(BITMAP_PREFIX_SIZE + length32, 1)));
    if (!packet) error("not got enough memory");
    if (cupsRasterReadPixels(raster, packet.get() + BITMAP_PREFIX_SIZE, length32) != length32)
        error("cupsRasterReadPixels did not read enough data");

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
