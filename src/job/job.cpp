/*
 * Drives a print job step by step, turning a failure inside a step into a false result and a kept
 * text. The public steps wrap their work in run(), which makes the work buffer and output path on
 * first use, runs the step and then flushes the stream. Rows arrive either through begin_page(),
 * rows() and end_page(), which share page_ and rows_left_, or through page(), which reads a raster
 * page in one step and leaves those fields alone. print_document() loops over the raster stream's
 * pages and stops at the first failed step or at a cancel.
 */
#include "job/job.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <tarn/tarn_error.h>

#include "job/boundaries.h"
#include "print/print.h"
#include "util/header_dump.h"
#include "util/messages.h"
#include "util/tarn_trace.h"

print_job::print_job(const dev_options &settings, const output_sink *sink, FILE *trace, status_wait *status)
    : options_(settings), out_(sink, trace), data_buffer_(nullptr, std::free), status_(status) {
    // These pointers lead into this same object, so a copied job would still work on the first
    // one's settings, state and stream.
    dev_.options = &options_;
    dev_.render = &render_;
    dev_.out = &out_;
    dev_.trace = trace;
}

void print_job::prepare() {
    // Settings whose work buffer cannot be sized get none: print_dotline refuses their bands.
    if (const int64_t size = data_buffer_size(options_); size >= 0) {
        data_buffer_.reset(static_cast<uint8_t *>(std::calloc(size_t(size), 1)));
        if (!data_buffer_) error("Cannot allocate data buffer");
        dev_.data_buffer = data_buffer_.get();
        dev_.data_buffer_size = int32_t(size);
    }
    path_ = options_.output_path == OUTPUT_RASTER ? make_raster_path(dev_) : make_packet_path(dev_);
}

// prepare() sets path_ last, so if it fails path_ stays null and the next step tries again. A
// success does not clear failure_; only the return value tells how this step went.
template <typename Step>
bool print_job::run(Step step) {
    try {
        failure_scope failures;
        if (!path_) prepare();
        step();
        out_.flush();
        return true;
    } catch (const job_failure &failure) {
        failure_ = failure.text;
    } catch (const std::bad_alloc &) {
        failure_ = "not got enough memory";
    } catch (const std::exception &e) {
        // Nothing else may leave a step: its callers may be C.
        failure_ = e.what();
    }
    // What the job wrote before its failure still reaches the printer; the page it was in
    // takes no more rows.
    out_.deliver();
    page_ = nullptr;
    rows_left_ = 0;
    return false;
}

bool print_job::start() {
    return run([&] {
        if (status_) status_->before_job(dev_);
        // Cancelled while it waited for the printer: nothing of the job goes out.
        if (cancel_flag) return;
        path_->start_doc();
    });
}

bool print_job::begin_page(uint32_t bytes_per_line, uint32_t height, int32_t copies) {
    return run([&] {
        page_ = nullptr;
        page_rows &rows = path_->begin_page({bytes_per_line, height, checked_copies(copies), nullptr});
        // Set only once the path has accepted the page, so after a refusal rows() and end_page()
        // fail too.
        page_ = &rows;
        bytes_per_line_ = bytes_per_line;
        rows_left_ = height;
    });
}

bool print_job::rows(const uint8_t *rows, uint32_t count) {
    return run([&] {
        if (!page_) error("rows outside a page");
        if (count > rows_left_) count = rows_left_;
        // The path decides how much it takes at a time: with room for 24 rows each time, 50 rows
        // are copied as 24, 24 and 2.
        while (count > 0) {
            const page_rows::room room = page_->next_rows(rows_left_);
            const uint32_t n = room.rows < count ? room.rows : count;
            std::memcpy(room.at, rows, size_t(n) * bytes_per_line_);
            page_->rows_read(n);
            rows += size_t(n) * bytes_per_line_;
            count -= n;
            rows_left_ -= n;
        }
    });
}

bool print_job::end_page() {
    return run([&] {
        if (!page_) error("no page begun");
        // Cleared before the page goes out, so a second end_page() is refused instead of sending
        // the page again.
        page_ = nullptr;
        path_->end_page();
    });
}

bool print_job::page(const cups_page_header_t &header, cups_raster_t *raster) {
    return run([&] {
        check_page_bits(header);
        page_rows &rows = path_->begin_page({header.cupsBytesPerLine, header.cupsHeight, page_copies(header), &header});
        read_page_rows(raster, header, rows);
        path_->end_page();
    });
}

bool print_job::finish() {
    return run([&] {
        finish_last_strip(&dev_);
        path_->end_doc();
        if (status_) {
            // run() flushes only after the step returns, too late for after_job, which expects the
            // job's bytes to be out.
            out_.flush();
            status_->after_job(dev_);
        }
    });
}

bool print_job::beep() {
    return run([&] { print_beep(&dev_); });
}

bool print_job::open_drawer(int drawer) {
    int result = TARN_OK;
    const bool ran = run([&] { result = print_open_drawer(&dev_, drawer); });
    // Written only when the step itself ran, so a text kept by run() is not overwritten.
    if (ran && result != TARN_OK) failure_ = "the model has no cash drawer pulse (" + std::to_string(result) + ")";
    return ran && result == TARN_OK;
}

bool print_document(print_job &job, cups_raster_t *raster, raster_input *input) {
    if (!job.start()) return false;
    trace(job.trace(), "\tstart_doc.\n");
    cups_page_header_t header;
    int page = 0;
    // The header is read first, then the flag tested.
    while (read_page_header(raster, input, &header)) {
        if (cancel_flag) break;
        ++page;
        std::fprintf(stderr, "PAGE: %d %d\n", page, int(page_copies(header)));
        dump_header(header);
        if (!job.page(header, raster)) return false;
    }
    // Also catches a cancel that came during the last page, when the loop ended for lack of a
    // header. A cancelled job counts as success but skips finish().
    if (cancel_flag) {
        msg(MSG_DEBUG, "Print job was cancelled");
        return true;
    }
    return job.finish();
}
