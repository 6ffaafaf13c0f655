// Message lines and the fatal exit. Each line is one formatted write to the (unbuffered)
// standard error; the trace copy, where there is one, is written by msg() and has no
// trailing blank.

#include "util/messages.h"

#include <cstdio>

#include <cups/cups.h>
#include <tarn/tarn_error.h>

#include "util/printer_stream.h"
#include "util/process_io.h"
#include "util/tarn_trace.h"

namespace {

thread_local bool failures_to_caller = false;

} // namespace

failure_scope::failure_scope() : outer_(failures_to_caller) { failures_to_caller = true; }
failure_scope::~failure_scope() { failures_to_caller = outer_; }

void msg(int level, const char *text) {
    switch (level) {
    case MSG_INFO:
        trace(tarn_trace_handle, "INFO: %s\n", text);
        info(text);
        break;
    case MSG_DEBUG:
        trace(tarn_trace_handle, "DEBUG: %s\n", text);
        debug(text);
        break;
    case MSG_WARNING:
        trace(tarn_trace_handle, "WARNING: %s\n", text);
        warning(text);
        break;
    case MSG_ERROR:
        trace(tarn_trace_handle, "ERROR: %s\n", text);
        error(text);
    case MSG_OUTPUT: {
        trace(tarn_trace_handle, "OUTPUT: %s\n", text);
        printer_stream out(nullptr, tarn_trace_handle);
        out.write_string(text);
        out.flush();
        break;
    }
    case MSG_DUMP:
        trace(tarn_trace_handle, "DEBUG: %s\n", text);
        dump(text);
        break;
    default: // levels are plain values, not flags: anything else is ignored
        break;
    }
}

void info(const char *text) { std::fprintf(stderr, "INFO: %s \n", text); }

void warning(const char *text) { std::fprintf(stderr, "WARNING: %s \n", text); }

void dump(const char *text) { std::fprintf(stderr, "DEBUG: %s \n", text); }

void debug(const char *text) {
    std::fprintf(stderr, "DEBUG: %s (cups:%s)\n", text, ippErrorString(cupsLastError()));
}

void error(const char *text) {
    if (failures_to_caller) throw job_failure{text};
    tarn_trace_exit();
    std::fprintf(stderr, "ERROR:Raster(%s, cups:%s)\n", text, ippErrorString(cupsLastError()));
    end_process(1);
}

int msgerrno(int level, int code) {
    if (code == 0) return 0;
    char text[1024];
    char line[255];
    tarn_format_error_ansi(code, TARN_LANG_ENGLISH, text, 0, sizeof text);
    // snprintf cuts a longer line to 254 characters and its NUL; that cut is intended.
    if (std::snprintf(line, sizeof line, "error(%i):%s", code, text) < 0) line[0] = '\0';
    msg(level, line);
    return code;
}

int msgerrno2(int level, int code, const char *text) {
    if (code == 0) return 0;
    char message[1024];
    char line[255];
    tarn_format_error_ansi(code, TARN_LANG_ENGLISH, message, 0, sizeof message);
    if (std::snprintf(line, sizeof line, "%s error(%i):%s.\n", text, code, message) < 0) line[0] = '\0';
    msg(level, line);
    return code;
}
