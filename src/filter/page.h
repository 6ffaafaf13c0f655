// Page transmission: one page read once from the raster stream, sent once per copy as a
// page header packet and a bitmap packet.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "filter/packet.h"

// Largest bitmap (bytes per line x height) one packet carries: the packet and its
// 26 leading bytes go out in one write of a signed 32-bit count.
inline constexpr uint64_t MAX_BITMAP_LENGTH = uint64_t(INT32_MAX) - BITMAP_PREFIX_SIZE;

struct free_deleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using page_buffer = std::unique_ptr<uint8_t, free_deleter>;

// A zero-filled buffer of `lead` free bytes followed by the page's `length` pixel bytes,
// read from the raster stream. A buffer that cannot be allocated, or pixels that cannot be
// read, end the process through error(). The caller has checked that lead + length fits
// in 32 bits.
page_buffer read_page(cups_raster_t *raster, uint32_t lead, uint64_t length);

// The rows of a page that hold ink: [top, bottom); both 0 on a blank page.
struct ink_span {
    uint32_t top;
    uint32_t bottom;
};
ink_span find_ink(const uint8_t *pixels, uint32_t bytes_per_line, uint32_t height);

// "TrimBlankRows" as dot rows at the job's resolution; UINT32_MAX when pages go out whole.
uint32_t trim_margin_rows(const dev_options &o);

// The rows [first, end) that stay when the blank rows above and below the ink are cut to
// `margin` rows each. A blank page keeps `margin` rows (or all of its rows, if fewer).
struct row_span {
    uint32_t first;
    uint32_t end;
};
row_span kept_rows(const ink_span &ink, uint32_t height, uint32_t margin);

// Reads the page's pixels (cupsBytesPerLine x cupsHeight bytes) and sends the page
// NumCopies times, each copy between start_page and end_page. With TrimBlankRows set,
// the blank rows above and below the ink beyond the margin are left out and the page
// header carries the shorter height. A page too large for one packet, or one whose buffer cannot be allocated or whose pixels cannot be read, ends
// the process through error() before any byte of the page is sent.
void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster);

// Sends one bitmap packet: `packet` holds BITMAP_PREFIX_SIZE free bytes followed by the
// `length` bitmap bytes. The leading bytes are filled in place with the next bitmap
// sequence number; the packet goes out in one write and its CRC in a second one.
void printbitmap(uint8_t *packet, uint32_t length);
