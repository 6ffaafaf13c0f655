// The raster side of a page, shared by both output paths: the raster stream as libcups
// reads it, the checks of a page header that hold on either path, the one reader of a
// page's rows, and where the ink of a page lies. Nothing here writes to the printer.
#pragma once

#include <csignal>
#include <cstdint>

#include <cups/raster.h>

#include "devmode/devmode.h"

// Set to 1 by the filter's SIGTERM handler. The page loop looks at it before each page,
// and both output paths before each copy after the first: a cancel takes effect at the
// next page or copy, never inside one.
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

// Reads the next page header into `header`; false when there is none. After a cancel
// that is all; otherwise a header that libcups refuses, a stream cut inside one or a
// failed read ends the process through error(), and only a stream that simply ended
// there returns false.
bool read_page_header(cups_raster_t *raster, raster_input *input, cups_page_header_t *header);

// Most copies of one page: CUPS's own default MaxCopies, so that a header cannot keep a
// job printing without end.
inline constexpr uint32_t MAX_COPIES = 9999;

// `copies`, when it lies between 1 and MAX_COPIES; else the end of the job through error().
int32_t checked_copies(int64_t copies);

// The number of times a page is sent: its NumCopies, or 1 for 0 (a page is never
// dropped). More than MAX_COPIES end the process through error().
int32_t page_copies(const cups_page_header_t &header);

// Ends the process through error() for a page that is not 1 bit per pixel of black
// (CUPS_CSPACE_K, 1 is a dot) or white (CUPS_CSPACE_W or SW, 1 is paper): the printer
// takes nothing else, on either output path.
void check_page_bits(const cups_page_header_t &header);

// Turns `height` rows of a page that check_page_bits let through into the printer's
// dots, 1 for a dot: a white-is-one page is inverted, with the padding bits past
// cupsWidth at the end of each row left clear; a black page stays as it is.
void pixels_as_dots(const cups_page_header_t &header, uint8_t *pixels, uint32_t height);

// Where the rows of a page go as they are read: each output path is one of these.
class page_rows {
public:
    struct room {
        uint8_t *at;   // where the next rows are read to
        uint32_t rows; // how many fit there, at least 1
    };
    // Room for the next rows, of which `rows_left` remain in the page.
    virtual room next_rows(uint32_t rows_left) = 0;
    // `count` rows were read into the room last given.
    virtual void rows_read(uint32_t count) = 0;

protected:
    ~page_rows() = default;
};

// Reads the cupsHeight rows of cupsBytesPerLine bytes of the page whose header was just
// read, top row first, into the room `rows` gives, and hands each part to it. Pixels that
// cannot be read end the process through error() ("cupsRasterReadPixels did not read
// enough data"); the rows handed on before stay handed on.
void read_page_rows(cups_raster_t *raster, const cups_page_header_t &header, page_rows &rows);

// True when every byte of the row is 00.
bool blank_row(const uint8_t *row, uint32_t bytes_per_line);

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
