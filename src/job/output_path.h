// How a job's pages reach the printer, chosen once for the job from its settings: framed
// packets (packet_path.h) or plain ESC/POS raster images (raster_path.h). Both take a page
// the same way, whoever reads it: the filter from the raster stream, the printer
// application line by line from PAPPL.
#pragma once

#include <cstdint>
#include <memory>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/page_reader.h"

// A page as the job takes it.
struct page_shape {
    uint32_t bytes_per_line;
    uint32_t height; // the rows it announces: no more are taken, fewer may come
    int32_t copies;  // 1 to MAX_COPIES
    // The page's raster header, when its rows come as the raster stream holds them: the
    // pixels become dots as pixels_as_dots() says. Null for rows of dots (1 is a dot).
    const cups_page_header_t *header;
};

// The steps of one output path. Each sends on the job's printer stream through the device
// object it was made for; a failure ends the step through error().
class output_path {
public:
    virtual ~output_path() = default;

    // The start of the job: its settings (packets, or the density) and its start-of-job
    // actions.
    virtual void start_doc() = 0;
    // A new page: a page the path cannot carry is refused here, before any byte of it.
    // Its rows go where the result says (read_page_rows fills it, or rows are handed in),
    // at most `height` of them; the path may send some as they come.
    virtual page_rows &begin_page(const page_shape &page) = 0;
    // The page's rows are in: the rest of the page goes out, once per copy (a cancel
    // stops it between copies), the rows that came standing for the page.
    virtual void end_page() = 0;
    // The end of the job: the end-of-job feed and actions.
    virtual void end_doc() = 0;
};

// The path of the device's settings (output_path), for the device, which must outlive it.
std::unique_ptr<output_path> make_packet_path(tarn_printer_dev &dev);
std::unique_ptr<output_path> make_raster_path(tarn_printer_dev &dev);
