#include "job/raster_path.h"

#include <cstdio>

#include <tarn/tarn_error.h>

#include "job/hook.h"
#include "job/page.h"
#include "print/print.h"
#include "util/tarn_trace.h"
#include "util/util.h"

namespace {

// PostPrintAction: where the cut goes.
enum : int32_t { CUT_EVERY_PAGE = 1, CUT_END_OF_JOB = 2, CUT_EVERY_PAGE_TOO = 3 };

// The feed that brings the last printed row to the cutter, then the cut; CutMode 0 feeds
// only, for a tear-off edge.
void feed_and_cut(tarn_printer_dev *dev) {
    const dev_options &o = *dev->options;
    const int64_t rows = o.feeddistance > 0
                             ? (int64_t(o.feeddistance) * o.resolution * 10 + 127) / 254
                             : 0;
    print_feed(dev, rows > INT32_MAX ? INT32_MAX : int(rows));
    if (o.finalcut != 0) print_cut_page(dev);
}

bool blank_rows(const uint8_t *rows, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (rows[i] != 0) return false;
    return true;
}

// Rows [first, end) of the page, which begin and end with ink, in bands of print_dotline's
// height. Blank bands are fed instead: a raster image of width 0 does not move the paper.
void send_ink_rows(tarn_printer_dev *dev, const uint8_t *pixels, uint32_t bytes_per_line,
                   uint32_t first, uint32_t end) {
    const dev_options &o = *dev->options;
    int32_t band = dev->data_buffer_size / int32_t(bytes_per_line);
    if (band > o.max_render_height) band = o.max_render_height;
    if (band < 1) band = 1; // print_dotline itself reports a buffer too small for a row

    int32_t gap = 0;
    for (uint32_t row = first; row < end;) {
        const uint32_t count = end - row < uint32_t(band) ? end - row : uint32_t(band);
        const uint8_t *rows = pixels + size_t(row) * bytes_per_line;
        if (blank_rows(rows, size_t(count) * bytes_per_line)) {
            gap += int32_t(count);
        } else {
            print_feed(dev, gap);
            gap = 0;
            // A band that did not go out ends the job: the ticket must not come out
            // without it.
            if (const int code = print_dotline(dev, rows, int(bytes_per_line), int(count)); code != TARN_OK)
                msgerrno(MSG_ERROR, code);
        }
        row += count;
    }
}

} // namespace

void raster_start_doc(tarn_printer_dev *dev) {
    trace("+raster_start_doc start.\n");
    dev->render->lastStripBlanksHeight = 0;
    if (dev->options->density != -1) printer_set_density(dev);
    start_doc_actions(dev);
    trace("-raster_start_doc finished.\n");
}

void raster_process_page(tarn_printer_dev *dev, const cups_page_header_t *header,
                         cups_raster_t *raster) {
    check_page_bits(*header);
    const uint32_t bytes_per_line = header->cupsBytesPerLine;
    const uint32_t height = header->cupsHeight;
    const int32_t copies = page_copies(*header);

    // A raster image row carries at most 65535 bytes, and print_dotline counts in int.
    const uint64_t length = uint64_t(bytes_per_line) * height;
    if (bytes_per_line > 65535 || length > uint64_t(INT32_MAX))
        error("page bitmap too large for raster images");
    const page_buffer page = read_page(raster, 0, length);
    pixels_as_dots(*header, page.get(), height);
    raster_send_page(dev, page.get(), bytes_per_line, height, copies);
}

void raster_send_page(tarn_printer_dev *dev, const uint8_t *pixels, uint32_t bytes_per_line, uint32_t height,
                      int32_t copies) {
    const dev_options &o = *dev->options;
    // A page of rows without bytes has nothing to print or feed.
    const ink_span ink = bytes_per_line > 0 ? find_ink(pixels, bytes_per_line, height)
                                            : ink_span{0, 0};
    const row_span kept = bytes_per_line > 0 ? kept_rows(ink, height, trim_margin_rows(o))
                                             : row_span{0, 0};
    trace("\traster page: %u rows, ink from row %u to %u, rows %u to %u kept.\n", height,
          ink.top, ink.bottom, kept.first, kept.end);

    for (int32_t copy = 0; copy < copies; ++copy) {
        if (copy > 0 && cancel_flag) break;
        start_page(dev);
        print_feed(dev, int(ink.top - kept.first));
        send_ink_rows(dev, pixels, bytes_per_line, ink.top, ink.bottom);
        print_blank(dev, int(kept.end - ink.bottom));
        end_page(dev);
        if (o.postprintaction == CUT_EVERY_PAGE || o.postprintaction == CUT_EVERY_PAGE_TOO)
            feed_and_cut(dev);
        flush_printer_stream();
    }
}

void raster_end_doc(tarn_printer_dev *dev) {
    end_doc(dev);
    if (dev->options->postprintaction == CUT_END_OF_JOB) feed_and_cut(dev);
    flush_printer_stream();
}
