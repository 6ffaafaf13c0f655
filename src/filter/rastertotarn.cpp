// rastertotarn: CUPS filter from CUPS raster to the printer stream of the tarn printers.
//
//   rastertotarn job-id user title copies options [file]
//
// Reads the raster stream (standard input, or `file`), the queue's PPD (environment
// variable PPD) and the job options, and writes the printer stream to standard output.
// Exit status 0 after a completed or cancelled job, 1 after a fatal error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <cups/raster.h>

#include "tarn_version.h"

#include "devmode/devmode.h"
#include "job/boundaries.h"
#include "job/job.h"
#include "job/printer_watch.h"
#include "util/header_dump.h"
#include "util/messages.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

// Where every run writes its trace. Test builds point it elsewhere at compile time.
#ifndef TARN_TRACE_PATH
#define TARN_TRACE_PATH "/tmp/tarn-raster"
#endif

namespace {

// Developer's debug hold: while this file exists the filter waits at start, so that a
// debugger can be attached to the job. It lives under /run, which only root can write:
// no other user can stall a queue by creating it.
constexpr char DEBUG_HOLD_PATH[] = "/run/rastertotarn-debug-hold";

char *append_text(char *out, const char *text) {
    while (*text) *out++ = *text++;
    return out;
}

void cancel_handler(int signum) {
    char line[64];
    char *end = append_text(line, "+cancel_handler(signum:");
    end = append_decimal(end, signum);
    end = append_text(end, ") start.\n");
    *end = '\0';
    trace_signal_safe(line);
    cancel_flag = 1;
    // No newline: the next trace line follows on the same line.
    trace_signal_safe("-cancel_handler finished.");
}

// SA_RESTART: a cancel need not cut short a read of the raster stream or a write of the
// printer stream (both would be resumed anyway); the handler only sets the flag, which
// the page loop tests between pages and the output paths between copies.
void set_sigterm_action(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    if (handler != SIG_DFL) action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

// While the debug-hold file exists, looks again ten times a second.
void wait_while_debug_hold() {
    const timespec pause{0, 100 * 1000 * 1000};
    while (access(DEBUG_HOLD_PATH, F_OK) == 0) nanosleep(&pause, nullptr);
}

// Tracing starts first of all; when the trace file cannot be used, the job goes on
// without one and says why in one DEBUG line.
void start_tracing() {
    const int code = tarn_trace_init(TARN_TRACE_PATH);
    if (code == 0) return;
    char text[300];
    std::snprintf(text, sizeof text, "tracing is off: %s %s", TARN_TRACE_PATH, trace_refusal_text(code));
    msg(MSG_DEBUG, text);
}

} // namespace

namespace {

int run_filter(int argc, char *argv[]) {
    prepare_standard_streams();
    setbuf(stderr, nullptr);
    start_tracing();
    wait_while_debug_hold();
    msg(MSG_INFO, "rastertotarn filter started");
    std::fprintf(stderr, "DEBUG: rastertotarn compiled with TARN library version %s\n", TARN_VERSION);

    if (argc < 6 || argc > 7) error("ERROR: rastertotarn job-id user title copies options [file]\n");

    const std::string options(argv[5]);
    tarn_printer_dev *dev = nullptr;
    tarn_printer_dev_creator(options.c_str(), &dev);
    if (const std::string note = next_ticket_note(*dev->options); !note.empty()) msg(MSG_INFO, note.c_str());

    int fd = 0;
    if (argc == 7) {
        fd = open(argv[6], O_RDONLY);
        if (fd < 0) error("Unable to open raster file");
    }

    cancel_flag = 0;
    set_sigterm_action(cancel_handler);

    raster_input input;
    input.fd = fd;
    cups_raster_t *raster = open_raster_input(&input);
    if (!raster) error("cupsRasterOpen failed");

    {
        // The job to standard output, traced into the filter's trace. Every step of it
        // leaves its bytes sent, so every byte of the job leaves before its last line and
        // its exit status; a failed step ends the filter with its ERROR line. Where the
        // queue's backend carries the printer's answers back, the printer is asked for its
        // state before the job and after it (printer_watch.h).
        const std::unique_ptr<printer_watch> watch = make_queue_watch(*dev->options);
        print_job job(*dev->options, nullptr, tarn_trace_handle, watch.get());
        if (!print_document(job, raster, &input)) error(job.failure().c_str());
    }

    trace(tarn_trace_handle, "Closing.\n");
    cupsRasterClose(raster);
    tarn_printer_dev_destroy(dev);
    set_sigterm_action(SIG_DFL);
    if (fd != 0) close(fd);
    msg(MSG_DEBUG, "rastertotarn filter finished");
    tarn_trace_exit();
    return 0;
}

} // namespace

// Any allocation that fails, wherever it fails, ends the job as every other fault does:
// one ERROR line, exit status 1, the bytes sent before it sent.
int main(int argc, char *argv[]) {
    try {
        return run_filter(argc, argv);
    } catch (const std::bad_alloc &) {
        error("not got enough memory");
    } catch (const std::exception &e) {
        error(e.what());
    }
}
