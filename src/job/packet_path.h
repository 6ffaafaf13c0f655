// The packet output path: a page gathered whole into its bitmap packet as its rows come,
// then sent once per copy as a page header packet and a bitmap packet, each copy between
// start_page and end_page (make_packet_path, output_path.h).
//
// Rows from the raster stream become dots (pixels_as_dots) once the page is in. With
// TrimBlankRows set, the blank rows above and below the ink beyond the margin are left out
// and the page header carries the shorter height. The packet's buffer is kept from page
// to page, grown to the largest page so far.
#pragma once

#include <cstdint>

#include "devmode/devmode.h"
#include "job/packet.h"

// Largest bitmap (bytes per line x height) one packet carries: the packet and its
// 26 leading bytes go out in one write of a signed 32-bit count.
inline constexpr uint64_t MAX_BITMAP_LENGTH = uint64_t(INT32_MAX) - BITMAP_PREFIX_SIZE;

// The page header packet carries bytes per line and height in 16 bits each.
inline constexpr uint32_t MAX_PAGE_FIELD = 0xFFFF;

// Sends one bitmap packet: `packet` holds BITMAP_PREFIX_SIZE free bytes followed by the
// `length` bitmap bytes. The leading bytes are filled in place with the job's next bitmap
// sequence number; the packet goes out in one write and its CRC in a second one.
void printbitmap(tarn_printer_dev *dev, uint8_t *packet, uint32_t length);
