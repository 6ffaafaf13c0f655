// Output channel to the printer, message lines to CUPS, and the raster header dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <cups/raster.h>

// Message levels of msg(); plain values compared for equality, not bit flags.
enum : int {
    MSG_INFO = 0,
    MSG_DEBUG = 1,
    MSG_ERROR = 2,   // fatal: the process ends with status 1
    MSG_OUTPUT = 32, // the text goes to the printer stream
    MSG_DUMP = 64,
};

// Where the printer stream goes. The filter writes to standard output; another front end
// (the printer application, one job at a time per thread) sets its own sink, and every
// printer action and packet of that thread then goes there instead.
struct output_sink {
    void *context;
    // True when every byte was accepted.
    bool (*write)(void *context, const void *data, size_t size);
};
// Sets the calling thread's sink; null goes back to standard output.
void set_output_sink(const output_sink *sink);

// Printer stream (standard output, or the thread's sink), mirrored into the trace. On
// standard output every byte leaves at once, with write(2): short writes are resumed and
// interrupted ones retried. A write that fails (or that the sink refuses) ends the job
// through printer_stream_failed(); bytes sent before it stay sent.
void write_bytes(const void *data, int32_t size);
void write_string(const char *text);

// Makes the three standard descriptors safe before anything else opens a file: one that
// is closed gets /dev/null opened in the direction it cannot be used in, so that no later
// open takes its number (the trace file must never become the printer stream) and a
// write to a closed standard output fails as it would have. A broken pipe to the backend
// becomes a failed write (EPIPE) instead of a silent death by SIGPIPE.
void prepare_standard_streams();

// The one end of a failed printer write: the ERROR line naming the error (`code`, an
// errno value), then exit status 1.
[[noreturn]] void printer_stream_failed(int code);

// Writes all `length` bytes to standard output; 0, or the errno of the failure
// (process_io.cpp).
int put_printer_bytes(const void *data, size_t length);
// Ends the process with `status`, through exit(3) (process_io.cpp).
[[noreturn]] void end_process(int status);

// Failures of the job path on the calling thread: while a failure_scope lives, error()
// (and so every fatal message) throws job_failure with its text instead of writing the
// ERROR line and ending the process. The filter opens none: its fatal errors end it.
struct job_failure {
    std::string text;
};
class failure_scope {
public:
    failure_scope();
    ~failure_scope();
    failure_scope(const failure_scope &) = delete;
    failure_scope &operator=(const failure_scope &) = delete;

private:
    bool outer_;
};

// Message lines on standard error.
void msg(int level, const char *text);
void info(const char *text);
void dump(const char *text);
void debug(const char *text);
[[noreturn]] void error(const char *text);

// Message line for an error code; both return `code`. Nothing is written for 0.
int msgerrno(int level, int code);
int msgerrno2(int level, int code, const char *text);

// The 40 "INFO:" lines of a page's raster header, straight to standard error.
void dump_header(cups_page_header_t header);
void dump_args(int argc, char *argv[]);
