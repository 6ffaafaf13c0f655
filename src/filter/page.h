// Page transmission: one page read once from the raster stream, sent once per copy as a
// page header packet and a bitmap packet.
#pragma once

#include <cstdint>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "filter/packet.h"

// Largest bitmap (bytes per line x height) one packet carries: the packet and its
// 26 leading bytes go out in one write of a signed 32-bit count.
inline constexpr uint64_t MAX_BITMAP_LENGTH = uint64_t(INT32_MAX) - BITMAP_PREFIX_SIZE;

// Reads the page's pixels (cupsBytesPerLine x cupsHeight bytes) and sends the page
// NumCopies times, each copy between start_page and end_page. A page too large for one
// packet, or one whose buffer cannot be allocated or whose pixels cannot be read, ends
// the process through error() before any byte of the page is sent.
void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster);

// Sends one bitmap packet: `packet` holds BITMAP_PREFIX_SIZE free bytes followed by the
// `length` bitmap bytes. The leading bytes are filled in place with the next bitmap
// sequence number; the packet goes out in one write and its CRC in a second one.
void printbitmap(uint8_t *packet, uint32_t length);
