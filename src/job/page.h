// Page transmission: the page loop over the raster stream, and one page read once from it,
// sent once per copy as a page header packet and a bitmap packet.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/packet.h"

// Largest bitmap (bytes per line x height) one packet carries: the packet and its
// 26 leading bytes go out in one write of a signed 32-bit count.
inline constexpr uint64_t MAX_BITMAP_LENGTH = uint64_t(INT32_MAX) - BITMAP_PREFIX_SIZE;

// The page header packet carries bytes per line and height in 16 bits each.
inline constexpr uint32_t MAX_PAGE_FIELD = 0xFFFF;

// Set to 1 by the SIGTERM handler. The page loop looks at it before each page, and both
// output paths before each copy after the first: a cancel takes effect at the next page
// or copy, never inside one.
extern volatile sig_atomic_t cancel_flag;

// The raster stream as libcups reads it: through the descriptor `fd`, counting what the
// reads saw, so that the end of the stream can be told from a page header that libcups
// refused (it gives no reason for either).
struct raster_input {
    int fd = 0;
    uint64_t delivered = 0;  // bytes handed to libcups
    uint64_t end_reads = 0;  // reads that found the end of the stream
    int read_error = 0;      // errno of a read that failed
};

// cupsRasterOpenIO on `input`, which must outlive the stream; null when libcups finds no
// raster stream (no sync word).
cups_raster_t *open_raster_input(raster_input *input);

// The page loop: reads page header after page header and sends each page (a "PAGE:" line,
// the header dump, then process_page, or raster_process_page on the raster output path).
// Returns the number of pages read when the stream has ended or a cancel was seen. A page
// header that libcups refuses (or a stream cut inside one, or a failed read) ends the
// process through error(): the pages before it stay sent, and there is no end of the job.
int print_pages(tarn_printer_dev *dev, cups_raster_t *raster, raster_input *input);

// Most copies of one page: CUPS's own default MaxCopies, so that a header cannot keep a
// job printing without end.
inline constexpr uint32_t MAX_COPIES = 9999;

// The number of times a page is sent: its NumCopies, or 1 for 0 (a page is never
// dropped). More than MAX_COPIES end the process through error().
int32_t page_copies(const cups_page_header_t &header);

// Ends the process through error() for a page that is not 1 bit per pixel of black
// (CUPS_CSPACE_K, 1 is a dot) or white (CUPS_CSPACE_W or SW, 1 is paper): the printer
// takes nothing else, on either output path.
void check_page_bits(const cups_page_header_t &header);

// Turns the `height` rows of a page that check_page_bits let through into the printer's
// dots, 1 for a dot: a white-is-one page is inverted, with the padding bits past
// cupsWidth at the end of each row left clear; a black page stays as it is.
void pixels_as_dots(const cups_page_header_t &header, uint8_t *pixels, uint32_t height);

// check_page_bits, and the end of the process through error() for a page the packets
// cannot describe: more than MAX_PAGE_FIELD bytes per line or rows, or a bitmap beyond
// MAX_BITMAP_LENGTH.
void check_page_header(const cups_page_header_t &header);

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
// page_copies() times, each copy between start_page and end_page. With TrimBlankRows set,
// the blank rows above and below the ink beyond the margin are left out and the page
// header carries the shorter height. A page the packets cannot carry (check_page_header),
// or one whose buffer cannot be allocated or whose pixels cannot be read, ends the process
// through error() before any byte of the page is sent.
void process_page(tarn_printer_dev *dev, const cups_page_header_t *header, cups_raster_t *raster);

// Sends one bitmap packet: `packet` holds BITMAP_PREFIX_SIZE free bytes followed by the
// `length` bitmap bytes. The leading bytes are filled in place with the job's next bitmap
// sequence number; the packet goes out in one write and its CRC in a second one.
void printbitmap(tarn_printer_dev *dev, uint8_t *packet, uint32_t length);

// Sends a page already in memory `copies` times, each copy between start_page and
// end_page: `packet` holds BITMAP_PREFIX_SIZE free bytes, then `height` rows of
// `bytes_per_line` bytes, at most MAX_BITMAP_LENGTH in all (the caller checks).
void send_page(tarn_printer_dev *dev, uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet);
