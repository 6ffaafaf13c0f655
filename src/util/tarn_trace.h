// Trace file: a text copy of every byte sent to the printer and of every step of the job.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The process's trace stream, opened by tarn_trace_init; null while tracing is off (and
// once the trace reached its size cap). The filter traces its job into it, and msg()
// copies every message line into it. A job's steps trace into the stream their job was
// given (print_job); every trace writer below takes its stream and does nothing for null.
extern FILE *tarn_trace_handle;

// Starts tracing into `path` ("stdout" traces into the printer stream itself).
// Returns 0 when tracing started, else the reason and tracing stays off: the errno of a
// failed call, or one of the TRACE_REFUSED_* values below. Only a regular file that
// belongs to this process's user and has one link is used; it is made mode 0600
// (created so), locked against a second job tracing into it, and emptied. A symbolic link
// at `path` is refused (ELOOP); a FIFO without a reader fails at once (ENXIO).
int tarn_trace_init(const char *path);

// Reasons of tarn_trace_init beside errno values (chosen among errno numbers that its
// calls do not give for these paths).
enum : int {
    TRACE_REFUSED_NOT_REGULAR = EINVAL,
    TRACE_REFUSED_OWNER = EPERM,
    TRACE_REFUSED_LINKS = EMLINK,
    TRACE_REFUSED_IN_USE = EWOULDBLOCK,
};

// Text for a reason of tarn_trace_init, to follow the path in a message: "is not a
// regular file", or strerror's text.
const char *trace_refusal_text(int code);

// Size cap of a trace file: the write that would pass it is replaced by a last line that
// says the trace was cut, and tracing ends. The limit holds for every trace from the call on.
inline constexpr uint64_t TARN_TRACE_DEFAULT_LIMIT = uint64_t(64) << 20;
void tarn_trace_set_limit(uint64_t bytes);

// The trace's descriptor (as the signal handler writes to it), -1 while tracing is off.
int trace_descriptor();

// Writes "[DUMP(count):0x.. 0x.. ].\r\n" to `stream` as one line and flushes `stream`
// (nothing when it is null).
void tarn_trace_dump(FILE *stream, const void *data, uint32_t count);

// Ends tracing; a second call does nothing. Standard output is never closed.
void tarn_trace_exit();

// False for a null stream and for the process's trace once it reached its size cap: what
// would be written there is dropped, so a writer may skip building it.
bool trace_live(FILE *stream);

// One formatted trace line (or line fragment) to `stream`, built in memory and written
// with one write, then flushed. Does nothing for a null stream.
void trace(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes `text` unformatted, as one write; for callers that built the text themselves.
void trace_text(FILE *stream, const char *text, size_t length);

// Async-signal-safe trace write for the SIGTERM handler: write(2) on the trace's
// descriptor. Never splits a line written by the main flow.
void trace_signal_safe(const char *text);

// How trace_hex renders one byte.
enum class hex_style {
    byte,        // "0x%x " of the unsigned byte: 0x0, 0x1b, 0xa3
    signed_char, // "0x%x " of the byte widened as a signed char: 0x1b, 0xffffffa3
    two_digits,  // "0x%02x ": 0x00, 0x1b, 0xa3
};

// Writes head, then every byte of `data` in `style`, then tail, to `stream` as one line
// that SIGTERM cannot split, and flushes it. Nothing happens when the stream is not
// trace_live.
void trace_hex(FILE *stream, const char *head, const void *data, size_t count, hex_style style,
               const char *tail);

// Holds SIGTERM back for its lifetime (nestable), so the handler's trace lines cannot
// land inside a group of writes the main flow wants to keep together.
class trace_signal_block {
public:
    trace_signal_block();
    ~trace_signal_block();
    trace_signal_block(const trace_signal_block &) = delete;
    trace_signal_block &operator=(const trace_signal_block &) = delete;

private:
    sigset_t saved_;
};
