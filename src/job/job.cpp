/*
 * Drives print jobs in two ways: print_pages loops over a raster stream for the filter, and
 * print_job sends pages its caller already holds in memory. Both choose between framed packets and
 * ESC/POS raster by output_path. The print_job steps do their sending inside run, which takes a
 * process-wide lock, points the global trace and sink at this job, and turns a failure into false
 * plus a text. The caller keeps the order start, pages, finish; nothing here checks it.
 */
#include "job/job.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>

#include <tarn/tarn_error.h>

#include "job/hook.h"
#include "job/page.h"
#include "job/raster_path.h"
#include "print/print.h"
#include "util/tarn_trace.h"

namespace {

// The printer actions' command buffers are shared: one step of one job at a time.
std::mutex step_mutex;

} // namespace

print_job::print_job(const dev_options &settings, const output_sink &sink, FILE *trace)
    : options_(settings), sink_(&sink), trace_(trace) {
    // dev_ points at members of this same object, so a copy's dev_ would still refer to the
    // original's settings and state.
    dev_.options = &options_;
    dev_.render = &render_;
    if (options_.output_path == OUTPUT_RASTER) {
        const int64_t render_size = int64_t(options_.printer_width) * options_.max_render_height;
        // The 20 extra bytes must fit a signed 32-bit size too: 576 x 1000 gives 576000 and
        // 576020. Outside the range no buffers are set up.
        if (render_size >= 0 && render_size + 20 <= INT32_MAX) {
            render_buffer_.assign(size_t(render_size), 0);
            data_buffer_.assign(size_t(render_size + 20), 0);
            dev_.render_buffer = render_buffer_.data();
            dev_.render_buffer_size = int32_t(render_size);
            dev_.data_buffer = data_buffer_.data();
            dev_.data_buffer_size = int32_t(render_size + 20);
        }
    }
}

template <typename Step>
bool print_job::run(Step step) {
    std::lock_guard<std::mutex> lock(step_mutex);
    FILE *const saved_trace = tarn_trace_handle;
    tarn_trace_handle = trace_;
    set_output_sink(sink_);
    bool ok = true;
    try {
        failure_scope failures;
        step();
    } catch (const job_failure &failure) {
        failure_ = failure.text;
        // The handlers fall through instead of returning, so the sink and the trace handle are
        // also put back after a failed step.
        ok = false;
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler has to come first to give this
        // text.
        failure_ = "not got enough memory";
        ok = false;
    } catch (const std::exception &e) {
        // Nothing else may leave a step: its callers may be C.
        failure_ = e.what();
        ok = false;
    }
    set_output_sink(nullptr);
    tarn_trace_handle = saved_trace;
    return ok;
}

int print_pages(tarn_printer_dev *dev, cups_raster_t *raster, raster_input *input) {
    // The PPD chose how pages reach the printer: framed packets, or ESC/POS raster.
    const bool raster_output = dev->options->output_path == OUTPUT_RASTER;
    cups_page_header_t header;
    int page = 0;
    // The header is read first, then the flag tested.
    while (read_page_header(raster, input, &header)) {
        // A cancel that arrives during the header read stops the loop before this page is counted
        // or sent.
        if (cancel_flag) break;
        ++page;
        std::fprintf(stderr, "PAGE: %d %d\n", page, int(page_copies(header)));
        dump_header(header);
        if (raster_output)
            raster_process_page(dev, &header, raster);
        else
            process_page(dev, &header, raster);
    }
    return page;
}

bool print_job::start() {
    return run([&] {
        if (options_.output_path == OUTPUT_RASTER)
            raster_start_doc(&dev_);
        else
            start_doc(&dev_);
    });
}

bool print_job::page(uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet) {
    // The page header has 16 bits for each field, so 65536 rows would go out as 0. The product is
    // taken in 64 bits because 65535 x 65535 does not fit the bitmap limit.
    if (bytes_per_line > MAX_PAGE_FIELD || height > MAX_PAGE_FIELD ||
        uint64_t(bytes_per_line) * height > MAX_BITMAP_LENGTH) {
        failure_ = "page too large for the printer: " + std::to_string(bytes_per_line) + " bytes per line, " +
                   std::to_string(height) + " rows";
        return false;
    }
    if (copies < 1 || uint32_t(copies) > MAX_COPIES) {
        failure_ = "page asks for " + std::to_string(copies) + " copies, at least 1 and at most " +
                   std::to_string(MAX_COPIES);
        return false;
    }
    return run([&] {
        // Raster images carry no packet head, so that path gets the pixels alone; send_page needs
        // the leading bytes, which it refills for each copy.
        if (options_.output_path == OUTPUT_RASTER)
            raster_send_page(&dev_, packet + BITMAP_PREFIX_SIZE, bytes_per_line, height, copies);
        else
            send_page(&dev_, bytes_per_line, height, copies, packet);
    });
}

bool print_job::finish() {
    return run([&] {
        finish_last_strip(&dev_);
        if (options_.output_path == OUTPUT_RASTER)
            raster_end_doc(&dev_);
        else
            end_doc(&dev_);
    });
}

bool print_job::beep() {
    return run([&] { print_beep(&dev_); });
}

bool print_job::open_drawer(int drawer) {
    int result = TARN_OK;
    const bool ran = run([&] { result = print_open_drawer(&dev_, drawer); });
    // If the step itself failed, run has already stored the reason, which must not be overwritten.
    if (ran && result != TARN_OK) failure_ = "the model has no cash drawer pulse (" + std::to_string(result) + ")";
    return ran && result == TARN_OK;
}
