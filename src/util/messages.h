// Message lines to CUPS on standard error, and the one fatal exit: an ERROR line and exit
// status 1, or, inside a failure_scope, the failure of the job's step.
#pragma once

#include <string>

// Message levels of msg(); plain values compared for equality, not bit flags.
enum : int {
    MSG_INFO = 0,
    MSG_DEBUG = 1,
    MSG_ERROR = 2,   // fatal: the process ends with status 1
    MSG_WARNING = 4, // a "WARNING:" line: something of the job was set aside, the job goes on
    MSG_OUTPUT = 32, // the text goes to standard output, the filter's printer stream
    MSG_DUMP = 64,
};

// Failures of the job path on the calling thread: while a failure_scope lives, error()
// (and so every fatal message) throws job_failure with its text instead of writing the
// ERROR line and ending the process. print_job runs each step of a job in one, so that a
// failed step is reported to its caller; outside them (the filter's settings and raster
// stream) a fatal error ends the process.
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

// Message lines on standard error; msg() also copies each into the process's trace
// (tarn_trace_handle).
void msg(int level, const char *text);
void info(const char *text);
void warning(const char *text);
void dump(const char *text);
void debug(const char *text);
// The fatal exit: "ERROR:Raster(<text>, cups:<libcups' last error>)", the trace closed,
// exit status 1; inside a failure_scope, job_failure.
[[noreturn]] void error(const char *text);

// Message line for an error code; both return `code`. Nothing is written for 0.
int msgerrno(int level, int code);
int msgerrno2(int level, int code, const char *text);
