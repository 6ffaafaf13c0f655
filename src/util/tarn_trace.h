// Trace file: a text copy of every byte sent to the printer and of every step of the job.
#pragma once

#include <cstdint>
#include <cstdio>

// The trace stream; null while tracing is off. Every trace write tests it first.
extern FILE *tarn_trace_handle;

// Starts tracing into `path` ("stdout" traces into the printer stream itself).
// Returns errno after the open attempt; tracing stays off when the open fails.
int tarn_trace_init(const char *path);

// Writes "[DUMP(count):0x.. 0x.. ].\r\n" to `stream` (nothing when it is null).
void tarn_trace_dump(FILE *stream, const void *data, uint32_t count);

// Ends tracing; a second call does nothing. Standard output is never closed.
void tarn_trace_exit();

// One formatted trace line (or line fragment), built in memory and written with one
// write, then flushed. Does nothing while tracing is off.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes `text` unformatted, as one write; for callers that built the text themselves.
void trace_text(const char *text, size_t length);

// Async-signal-safe trace write for the SIGTERM handler: write(2) on the trace's
// descriptor. Never splits a line written by the main flow.
void trace_signal_safe(const char *text);
