// ESC/POS raster output: the job's pages as plain ESC/POS raster images (GS v 0), for
// receipt printers that understand ESC/POS and none of the framed packets. The model's
// PPD chooses this path (attribute tarnOutputPath "raster"), and the printer application's
// ESC/POS drivers; make_raster_path (output_path.h) makes it.
//
// A page goes out as its rows come, band by band: the page is never held whole. Blank rows
// are counted, not kept; the rows of a band with ink wait in one band's buffer until the
// band is complete, or until the next ink shows whether the band ends the page's ink.
// A page wider than 65535 bytes is refused before any byte of it. Of a page:
//   - blank rows above the ink are fed (at most the TrimBlankRows margin);
//   - the rows from the first to the last ink row go out in bands through print_dotline,
//     except that a band with no ink at all is fed, not sent;
//   - blank rows below the ink are fed through print_blank, so paper saving shortens
//     them (at most the TrimBlankRows margin);
//   - with PostPrintAction 1 or 3, after end_page: the feed of FormfeedLength millimetres
//     and the cut of CutMode (none for CutMode 0).
// The first copy goes out while the page comes; for the copies after it, the page's bands
// of ink are kept (its blank rows as counts), at most INT32_MAX bytes: in 4 MiB of memory,
// and beyond them in a file of the job's own in TMPDIR, so that a page of any height with
// any number of copies stays in bounded memory. A feed beyond
// MAX_FEED_ROWS ends the step through error(), as other failures do on the packet path;
// the bands sent before stay sent.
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

// end_doc, then with PostPrintAction 2 the feed of FormfeedLength and the cut of CutMode.
void raster_end_doc(tarn_printer_dev *dev);
