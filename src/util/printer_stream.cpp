// The output channel. The bytes for standard output go to the descriptor through a buffer
// of the stream's own, not through stdio: stdio reports neither a short write it gave up
// on nor the bytes it dropped after EINTR, and a job must never be reported done when its
// bytes did not leave. While a trace is open, each call runs with SIGTERM held back as a
// whole, so that the handler's trace lines never come between the printer bytes and their
// trace lines (which matters when the trace is standard output itself). Untraced, the
// handler writes nothing and only sets the cancel flag: nothing needs holding back, and no
// call pays for it.

#include "util/printer_stream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "util/messages.h"
#include "util/process_io.h"
#include "util/tarn_trace.h"

namespace {

void put_or_fail(const void *data, size_t length) {
    if (const int code = put_printer_bytes(data, length)) printer_stream_failed(code);
}

// Opens /dev/null as descriptor `fd` when that descriptor is closed.
void fill_closed_descriptor(int fd, int flags) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    const int opened = open("/dev/null", flags);
    if (opened < 0 || opened == fd) return;
    dup2(opened, fd);
    close(opened);
}

} // namespace

printer_stream::printer_stream(const output_sink *sink, FILE *trace)
    : sink_(sink), trace_(trace), trace_on_stdout_(trace && fileno(trace) == STDOUT_FILENO) {}

unsigned char *printer_stream::buffer() {
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) unsigned char[PRINTER_BUFFER_SIZE]);
        if (!buffer_) error("not got enough memory");
    }
    return buffer_.get();
}

void printer_stream::drain() {
    const size_t length = pending_;
    pending_ = 0; // a failed write ends the job: nothing is written twice
    if (length) put_or_fail(buffer_.get(), length);
}

// 1, the count of whole blocks written, for the trace's exit line; a failure does not
// return.
size_t printer_stream::send(const void *data, size_t length) {
    if (length == 0) return 0;
    if (sink_) {
        if (!sink_->write(sink_->context, data, length)) printer_stream_failed(EIO);
        return 1;
    }
    if (trace_on_stdout_) {
        drain();
        put_or_fail(data, length);
        return 1;
    }
    if (length >= PRINTER_BUFFER_SIZE) {
        // A block as large as the buffer goes out in one system call with what the buffer
        // holds before it (a bitmap with its packet header), without a copy.
        const size_t pending = pending_;
        pending_ = 0;
        if (const int code = put_printer_bytes2(buffer_.get(), pending, data, length)) printer_stream_failed(code);
        return 1;
    }
    if (length > PRINTER_BUFFER_SIZE - pending_) drain();
    std::memcpy(buffer() + pending_, data, length);
    pending_ += length;
    return 1;
}

void printer_stream::flush() {
    if (!sink_) drain();
}

void printer_stream::deliver() {
    const size_t length = pending_;
    pending_ = 0;
    if (length) put_printer_bytes(buffer_.get(), length);
}

void printer_stream::discard() { pending_ = 0; }

void printer_stream::write_bytes(const void *data, int32_t size) {
    const size_t length = size > 0 ? size_t(size) : 0;
    if (!trace_live(trace_)) {
        send(data, length);
        return;
    }
    trace_signal_block block;
    ::trace(trace_, "+write_bytes start(data_size:%d):\n", size);
    trace_hex(trace_, "", data, length, hex_style::byte, "\n");
    // The count of whole blocks: 1 when every byte was accepted. A size of zero or less
    // writes nothing.
    const size_t blocks = send(data, length);
    ::trace(trace_, "-write_bytes finished(writed:%d).\n", int(blocks));
}

void printer_stream::write_rows(const uint8_t *rows, size_t stride, size_t width, size_t count, uint8_t *gather) {
    const size_t length = width * count;
    if (!sink_ && length < PRINTER_BUFFER_SIZE && !trace_live(trace_)) {
        if (length > PRINTER_BUFFER_SIZE - pending_) drain();
        unsigned char *const at = buffer();
        for (size_t r = 0; r < count; ++r, pending_ += width) std::memcpy(at + pending_, rows + r * stride, width);
        return;
    }
    for (size_t r = 0; r < count; ++r) std::memcpy(gather + r * width, rows + r * stride, width);
    write_bytes(gather, int32_t(length));
}

void printer_stream::write_string(const char *text) {
    const size_t length = std::strlen(text);
    if (!trace_live(trace_)) {
        send(text, length);
        return;
    }
    trace_signal_block block;
    ::trace(trace_, "+write_string start(data_size:%d).\n", int32_t(length));
    ::trace(trace_, "\tText:%s.\n", text);
    // Each byte is shown as a signed char widened to int: 0xA3 reads ffffffa3.
    trace_hex(trace_, "\tHex:", text, length, hex_style::signed_char, "\n");
    const size_t blocks = send(text, length);
    ::trace(trace_, "-write_string finished(writed:%d).\n", int(blocks));
}

void prepare_standard_streams() {
    // In order, so that each open takes the lowest free number, the one being filled.
    fill_closed_descriptor(STDIN_FILENO, O_WRONLY);  // a read fails: no raster
    fill_closed_descriptor(STDOUT_FILENO, O_RDONLY); // a write fails: EBADF
    fill_closed_descriptor(STDERR_FILENO, O_WRONLY);
    std::signal(SIGPIPE, SIG_IGN);
}

void printer_stream_failed(int code) {
    char text[200];
    std::snprintf(text, sizeof text, "writing the printer stream failed: %s", std::strerror(code));
    msg(MSG_ERROR, text);
    end_process(1); // not reached: msg(MSG_ERROR, ...) ends the process or throws
}
