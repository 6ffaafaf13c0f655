// One print job through the job path that the filter and the printer application share:
// the start of the job, its pages, the end of the job, on the output path its settings
// name (framed packets, or plain ESC/POS raster images). A print_job holds everything of its job as values: its settings and state
// (sequence numbers, the blank rows still owed), where its stream goes and where its
// trace goes. Its steps report a failure to their caller; nothing ends the process.
//
// The steps of all jobs of a process take turns (the printer actions build their
// commands in shared buffers); each step only builds bytes and hands them to the sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/page_reader.h"
#include "util/util.h"

// The filter's page loop: reads page header after page header and sends each page (a
// "PAGE:" line, the header dump, then the page on the output path the PPD chose:
// process_page, or raster_process_page). Returns the number of pages read when the
// stream has ended or a cancel was seen. A page header that libcups refuses (or a stream
// cut inside one, or a failed read) ends the process through error(): the pages before it
// stay sent, and there is no end of the job.
int print_pages(tarn_printer_dev *dev, cups_raster_t *raster, raster_input *input);

class print_job {
public:
    // `settings` are copied. The stream goes to `sink` (which must outlive the job), the
    // trace to `trace` (null: no trace).
    print_job(const dev_options &settings, const output_sink &sink, FILE *trace = nullptr);
    print_job(const print_job &) = delete;
    print_job &operator=(const print_job &) = delete;

    // Settings packets (or the raster path's density) and start-of-job actions.
    bool start();
    // One page: `packet` holds the packet's leading bytes (BITMAP_PREFIX_SIZE), then
    // `height` rows of `bytes_per_line` bytes; sent `copies` times. A page the printer
    // stream cannot carry (more than 65535 bytes per line or rows, or a bitmap beyond
    // MAX_BITMAP_LENGTH), or copies outside 1 to MAX_COPIES, are refused before any byte
    // of the page is sent.
    bool page(uint32_t bytes_per_line, uint32_t height, int32_t copies, uint8_t *packet);
    // The end of the job: the blank rows still owed, the end-of-job feed and actions.
    bool finish();
    // The beeper alone, with the settings' beeper counts and lengths.
    bool beep();
    // The pulse that opens cash drawer `drawer` (0: the first, 1: the second) alone;
    // false also when the model has no such command.
    bool open_drawer(int drawer);

    // The text of the last failure (empty while none).
    const std::string &failure() const { return failure_; }
    const dev_options &settings() const { return options_; }

private:
    template <typename Step>
    bool run(Step step);

    dev_options options_;
    render_state render_{};
    // The raster path's work buffers, sized as the filter's device sizes them.
    std::vector<uint8_t> render_buffer_;
    std::vector<uint8_t> data_buffer_;
    tarn_printer_dev dev_{};
    const output_sink *sink_;
    FILE *trace_;
    std::string failure_;
};
