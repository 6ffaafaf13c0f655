// ESC/POS raster output: the job's pages as plain ESC/POS raster images (GS v 0), for
// receipt printers that understand ESC/POS and none of the framed packets. The model's
// PPD chooses this path (attribute tarnOutputPath "raster"); the job loop calls these in
// place of start_doc, process_page and end_doc.
//
// A page goes out as it is read, band by band: the page is never held whole. Blank rows
// are counted, not kept; the rows of a band with ink wait in one band's buffer until the
// band is complete, or until the next ink shows whether the band ends the page's ink.
#pragma once

#include <cstdint>

#include <cups/raster.h>

#include "devmode/devmode.h"

// The longest blank feed a page may ask for, in dot rows: the height of the tallest page
// the packet path carries (8.2 m of paper at 203 dpi). A run of blank rows beyond it at
// the top of a page, between its bands of ink or at its end (what is left of it after
// TrimBlankRows, before paper saving) ends the job with an ERROR line before it is fed.
inline constexpr uint32_t MAX_FEED_ROWS = 65535;

// The print density (when set) and the start-of-job actions; no framed packet.
void raster_start_doc(tarn_printer_dev *dev);

// Reads the page's rows through read_page_rows and sends them as they come, page_copies()
// times (a cancel stops it between copies), each copy between start_page and end_page; a
// page that is not 1 bit per pixel, or wider than 65535 bytes, ends the process before
// any byte of it:
//   - blank rows above the ink are fed (at most the TrimBlankRows margin);
//   - the rows from the first to the last ink row go out in bands through print_dotline,
//     except that a band with no ink at all is fed, not sent;
//   - blank rows below the ink are fed through print_blank, so paper saving shortens
//     them (at most the TrimBlankRows margin);
//   - with PostPrintAction 1 or 3, after end_page: the feed of FormfeedLength millimetres
//     and the cut of CutMode (none for CutMode 0).
// The first copy goes out while the page is read; for the copies after it, the page's
// bands of ink are kept (its blank rows as counts), at most INT32_MAX bytes. A feed beyond
// MAX_FEED_ROWS ends the process through error(), as other failures do on the packet path;
// the bands sent before stay sent.
void raster_process_page(tarn_printer_dev *dev, const cups_page_header_t *header,
                         cups_raster_t *raster);

// The same for a page already in memory: `height` rows of `bytes_per_line` bytes at
// `pixels`, at most 65535 bytes per row (the caller checks).
void raster_send_page(tarn_printer_dev *dev, const uint8_t *pixels, uint32_t bytes_per_line, uint32_t height,
                      int32_t copies);

// end_doc, then with PostPrintAction 2 the feed of FormfeedLength and the cut of CutMode.
void raster_end_doc(tarn_printer_dev *dev);
