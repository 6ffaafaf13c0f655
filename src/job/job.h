// One print job through the job path that the filter and the printer application share:
// the start of the job, its pages, the end of the job, on the output path its settings
// name (framed packets, or plain ESC/POS raster images; output_path.h), chosen once.
//
// A print_job holds everything of its job as values: its settings and render state
// (sequence numbers, the blank rows still owed), its work buffers, its printer stream and
// where its trace goes, all reached through its one device object (tarn_printer_dev),
// which every step receives. Nothing is shared between two jobs, so jobs on different
// threads run at once without a lock. Its steps report a failure to their caller; nothing
// ends the process. Both front ends drive it the same way: start(), then per page
// begin_page(), its rows, end_page() (the filter through page(), which reads the rows from
// the raster stream), then finish().
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/output_path.h"
#include "job/page_reader.h"
#include "util/printer_stream.h"

// What the printer says about the job, where its front end can hear the printer (the
// printer application through its device, the filter through its backend's back
// channel). print_job calls before_job in start(), before any byte of the job, and
// after_job at the end of finish(), once every byte of the job went out. Each gets the
// job's device object, so that a question to the printer goes out on the job's printer
// stream and a wait can see the job's settings; each returns when the printer can take the
// job (or says nothing), and ends the job through error() when it cannot.
class status_wait {
public:
    virtual void before_job(tarn_printer_dev &dev) = 0;
    virtual void after_job(tarn_printer_dev &dev) = 0;

protected:
    ~status_wait() = default;
};

class print_job {
public:
    // `settings` are copied. The stream goes to `sink` (which must outlive the job), or to
    // standard output when it is null; the trace to `trace` (null: no trace), which must
    // stay open while the job lives. `status` (null: none) must outlive the job too.
    print_job(const dev_options &settings, const output_sink *sink, FILE *trace = nullptr,
              status_wait *status = nullptr);
    print_job(const print_job &) = delete;
    print_job &operator=(const print_job &) = delete;

    // The status wait's before_job, then the settings packets (or the raster path's
    // density) and start-of-job actions.
    bool start();

    // A page of `height` rows of `bytes_per_line` bytes of dots (1 is a dot), sent
    // `copies` times. A page the output path cannot carry, or copies outside 1 to
    // MAX_COPIES, are refused before any byte of the page is sent.
    bool begin_page(uint32_t bytes_per_line, uint32_t height, int32_t copies);
    // The page's next `count` rows, one after the other at `rows`; the rows beyond its
    // height are dropped. On the raster path its bands go out as they fill.
    bool rows(const uint8_t *rows, uint32_t count);
    // The rows that came are the page (fewer than its height make a shorter page): the
    // rest of it goes out, once per copy.
    bool end_page();

    // The page whose header was just read from `raster` (read_page_header): its rows are
    // read from the stream and turned into dots as the header says, its copies are its
    // NumCopies (page_copies). A page that is not 1 bit per pixel of black or white is
    // refused before any byte of it.
    bool page(const cups_page_header_t &header, cups_raster_t *raster);

    // The end of the job: the blank rows still owed, the end-of-job feed and actions, then
    // the status wait's after_job.
    bool finish();
    // The beeper alone, with the settings' beeper counts and lengths.
    bool beep();
    // The pulse that opens cash drawer `drawer` (0: the first, 1: the second) alone;
    // false also when the model has no such command.
    bool open_drawer(int drawer);

    // The text of the last failure (empty while none).
    const std::string &failure() const { return failure_; }
    const dev_options &settings() const { return options_; }
    FILE *trace() const { return dev_.trace; }

private:
    // Runs one step: its failure (job_failure, or running out of memory) is kept in
    // failure_; what it wrote goes out (flushed, or after a failure delivered) before the
    // step returns.
    template <typename Step>
    bool run(Step step);
    // The work buffer and the output path, made in the job's first step, so that a failure
    // to allocate them is that step's.
    void prepare();

    dev_options options_;
    render_state render_{};
    printer_stream out_;
    std::unique_ptr<uint8_t, void (*)(void *)> data_buffer_;
    tarn_printer_dev dev_{};
    status_wait *status_;
    std::unique_ptr<output_path> path_;
    page_rows *page_ = nullptr; // where the rows of the page begun go; null between pages
    uint32_t bytes_per_line_ = 0; // of that page, and the rows it still takes
    uint32_t rows_left_ = 0;
    std::string failure_;
};

// The filter's document, after its settings are read and its raster stream is open: the
// start of the job, then page header after page header, each page with its "PAGE:" line
// and its header dump, and the end of the job unless a cancel came (then the DEBUG line
// "Print job was cancelled"). False when a step failed (job.failure() says why): the
// pages before it stay sent, and there is no end of the job. A page header that libcups
// refuses (or a stream cut inside one, or a failed read) ends the process through
// error(), between steps.
bool print_document(print_job &job, cups_raster_t *raster, raster_input *input);
