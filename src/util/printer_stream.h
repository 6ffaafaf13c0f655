// The output channel: the printer stream of one job, mirrored into its trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Where a job's printer stream goes when it is not standard output (the printer
// application's device, a test's string).
struct output_sink {
    void *context;
    // True when every byte was accepted.
    bool (*write)(void *context, const void *data, size_t size);
};

inline constexpr size_t PRINTER_BUFFER_SIZE = 64 * 1024;

// One job's printer stream: to a sink, which gets every write at once, or to standard
// output, which gathers the bytes in a buffer of PRINTER_BUFFER_SIZE bytes of the stream's
// own and hands them to write(2) when it is full and at flush(): short writes are resumed
// and interrupted ones retried. A block as large as the buffer goes out directly, after
// what the buffer holds. Every write is mirrored into the stream's trace (null: none).
// While the trace is standard output itself, every write leaves at once, so that the
// printer bytes and their trace lines keep their order. A write that fails (or that the
// sink refuses) ends the job through printer_stream_failed(); bytes sent before it stay
// sent. A stream belongs to one job: nothing in it is shared with another.
class printer_stream {
public:
    // To `sink` (which must outlive the stream), or to standard output when it is null.
    explicit printer_stream(const output_sink *sink = nullptr, FILE *trace = nullptr);
    printer_stream(const printer_stream &) = delete;
    printer_stream &operator=(const printer_stream &) = delete;

    void write_bytes(const void *data, int32_t size);
    void write_string(const char *text);
    // Writes `count` rows of `width` bytes, the first at `rows` and each `stride` bytes
    // after the one before, as write_bytes would write them one after the other in one
    // block (the trace shows one block). They go straight into the buffer of standard
    // output where they fit; elsewhere they are gathered in `gather` (room for count x
    // width bytes) first. At most INT32_MAX bytes in all.
    void write_rows(const uint8_t *rows, size_t stride, size_t width, size_t count, uint8_t *gather);

    // Hands the buffered bytes to standard output. The job path calls it where a page
    // (each copy of it) or the start or end of the document is complete, so that the
    // printer starts on a page while the next one is read.
    void flush();
    // What the buffer holds goes out, a failure ignored: the job ends with an error of its
    // own, and what it wrote before it still reaches the printer, as it would unbuffered.
    void deliver();
    // Drops the buffered bytes without sending them.
    void discard();

    FILE *trace() const { return trace_; }

private:
    size_t send(const void *data, size_t length);
    void drain();
    // The buffer of standard output, allocated at the first write that needs it.
    unsigned char *buffer();

    const output_sink *sink_;
    FILE *trace_;
    bool trace_on_stdout_;
    std::unique_ptr<unsigned char[]> buffer_; // standard output's bytes not yet written, from the first
    size_t pending_ = 0;
};

// Makes the three standard descriptors safe before anything else opens a file: one that
// is closed gets /dev/null opened in the direction it cannot be used in, so that no later
// open takes its number (the trace file must never become the printer stream) and a
// write to a closed standard output fails as it would have. A broken pipe to the backend
// becomes a failed write (EPIPE) instead of a silent death by SIGPIPE.
void prepare_standard_streams();

// The one end of a failed printer write: the ERROR line naming the error (`code`, an
// errno value), then exit status 1; inside a failure_scope, the job's failure.
[[noreturn]] void printer_stream_failed(int code);
