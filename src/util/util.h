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
    MSG_WARNING = 4, // a "WARNING:" line: something of the job was set aside, the job goes on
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

// Printer stream (standard output, or the thread's sink), mirrored into the trace. A sink
// gets every write at once. Standard output gathers the bytes in a buffer of
// PRINTER_BUFFER_SIZE bytes and hands them to write(2) when it is full and at
// flush_printer_stream(): short writes are resumed and interrupted ones retried. A block
// as large as the buffer goes out directly, after what the buffer holds. A write that
// fails (or that the sink refuses) ends the job through printer_stream_failed(); bytes
// sent before it stay sent. While the trace is standard output itself, every write leaves
// at once, so that the printer bytes and their trace lines keep their order.
void write_bytes(const void *data, int32_t size);
void write_string(const char *text);
// Writes `count` rows of `width` bytes, the first at `rows` and each `stride` bytes after
// the one before, as write_bytes would write them one after the other in one block (the
// trace shows one block). They go straight into the buffer of standard output where they
// fit; elsewhere they are gathered in `gather` (room for count x width bytes) first. At
// most INT32_MAX bytes in all.
void write_rows(const uint8_t *rows, size_t stride, size_t width, size_t count, uint8_t *gather);

inline constexpr size_t PRINTER_BUFFER_SIZE = 64 * 1024;

// Hands the buffered printer bytes to standard output. The job path calls it where a page
// (each copy of it) or the start or end of the document is complete, so that the printer
// starts on a page while the next one is read, and the filter before its last line.
void flush_printer_stream();
// Drops the buffered bytes without sending them: for an in-process harness that runs job
// after job and ends one by an exception (the filter's fatal exit sends them).
void discard_printer_stream();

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
// The same for `first` and then `second`, gathered into as few system calls as the
// descriptor allows.
int put_printer_bytes2(const void *first, size_t first_length, const void *second, size_t second_length);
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
void warning(const char *text);
void dump(const char *text);
void debug(const char *text);
[[noreturn]] void error(const char *text);

// Message line for an error code; both return `code`. Nothing is written for 0.
int msgerrno(int level, int code);
int msgerrno2(int level, int code, const char *text);

// The 40 "INFO:" lines of a page's raster header, straight to standard error.
void dump_header(cups_page_header_t header);

// Writes `value` in decimal, as "%d" does, at `out` (room for 11 characters) and returns
// the end. No library call: the signal handler uses it.
char *append_decimal(char *out, int value);
void dump_args(int argc, char *argv[]);
