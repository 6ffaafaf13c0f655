// Output channel to the printer, message lines to CUPS, and the raster header dump.
#pragma once

#include <cstdint>

#include <cups/raster.h>

// Message levels of msg(); plain values compared for equality, not bit flags.
enum : int {
    MSG_INFO = 0,
    MSG_DEBUG = 1,
    MSG_ERROR = 2,   // fatal: the process ends with status 1
    MSG_OUTPUT = 32, // the text goes to the printer stream
    MSG_DUMP = 64,
};

// Printer stream (standard output), mirrored into the trace.
void write_bytes(const void *data, int32_t size);
void write_string(const char *text);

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
