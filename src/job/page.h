// The packet output path: one page read once from the raster stream into its bitmap
// packet, sent once per copy as a page header packet and a bitmap packet.
#pragma once

#include <cstdint>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/packet.h"
#include "job/page_reader.h"

// Largest bitmap (bytes per line x height) one packet carries: the packet and its
// 26 leading bytes go out in one write of a signed 32-bit count.
inline constexpr uint64_t MAX_BITMAP_LENGTH = uint64_t(INT32_MAX) - BITMAP_PREFIX_SIZE;

// The page header packet carries bytes per line and height in 16 bits each.
inline constexpr uint32_t MAX_PAGE_FIELD = 0xFFFF;

// check_page_bits, and the end of the process through error() for a page the packets
// cannot describe: more than MAX_PAGE_FIELD bytes per line or rows, or a bitmap beyond
// MAX_BITMAP_LENGTH.
void check_page_header(const cups_page_header_t &header);

// Reads the page's pixels (cupsBytesPerLine x cupsHeight bytes) through read_page_rows
// straight into its bitmap packet, and sends the page page_copies() times, each copy
// between start_page and end_page. The packet's buffer is kept from page to page, grown
// to the largest page so far. With TrimBlankRows set, the blank rows above and below the
// ink beyond the margin are left out and the page header carries the shorter height. A
// page the packets cannot carry (check_page_header), or one whose buffer cannot be
// allocated or whose pixels cannot be read, ends the process through error() before any
// byte of the page is sent.
void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster);

// Sends one bitmap packet: `packet` holds BITMAP_PREFIX_SIZE free bytes followed by the
// `length` bitmap bytes. The leading bytes are filled in place with the job's next bitmap
// sequence number; the packet goes out in one write and its CRC in a second one.
void printbitmap(tarn_printer_dev *dev, uint8_t *packet, uint32_t length);

// Sends a page already in memory `copies` times, each copy between start_page and
// end_page: `packet` holds BITMAP_PREFIX_SIZE free bytes, then `height` rows of
// `bytes_per_line` bytes, at most MAX_BITMAP_LENGTH in all (the caller checks).
void send_page(tarn_printer_dev *dev, uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet);
