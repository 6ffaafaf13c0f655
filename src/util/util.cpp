// Output channel to the printer, message lines to CUPS, and the raster header dump.

#include "util/util.h"

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <tarn/tarn_error.h>

#include "util/tarn_trace.h"

// Printer stream. The bytes go to the descriptor through a buffer of our own, not through
// stdio: stdio reports neither a short write it gave up on nor the bytes it dropped after
// EINTR, and a job must never be reported done when its bytes did not leave. While a
// trace is open, each call runs with SIGTERM held back as a whole, so that the handler's
// trace lines never come between the printer bytes and their trace lines (which matters
// when the trace is standard output itself). Untraced, the handler writes nothing and
// only sets the cancel flag: nothing needs holding back, and no call pays for it.

namespace {

// The printer stream of the calling thread when it is not standard output.
thread_local const output_sink *thread_sink = nullptr;
thread_local bool failures_to_caller = false;

// The bytes for standard output not yet written. Only the filter's one flow writes to
// standard output (a job of the printer application has its sink), so one buffer serves.
alignas(64) unsigned char printer_buffer[PRINTER_BUFFER_SIZE];
size_t printer_pending = 0;

void put_or_fail(const void *data, size_t length) {
    if (const int code = put_printer_bytes(data, length)) printer_stream_failed(code);
}

// The fatal exit: what the job wrote before its error still reaches the printer, as it
// would have unbuffered. A failure here changes nothing: the job ends with its own error.
void deliver_before_exit() {
    const size_t length = printer_pending;
    printer_pending = 0;
    if (length && !thread_sink) put_printer_bytes(printer_buffer, length);
}

void drain_printer_buffer() {
    const size_t length = printer_pending;
    printer_pending = 0; // a failed write ends the job: nothing is written twice
    if (length) put_or_fail(printer_buffer, length);
}

// 1, the count of whole blocks written, for the trace's exit line; a failure does not
// return.
size_t send_to_printer(const void *data, size_t length) {
    if (length == 0) return 0;
    if (thread_sink) {
        if (!thread_sink->write(thread_sink->context, data, length)) printer_stream_failed(EIO);
        return 1;
    }
    if (trace_descriptor() == STDOUT_FILENO) {
        drain_printer_buffer();
        put_or_fail(data, length);
        return 1;
    }
    if (length >= PRINTER_BUFFER_SIZE) {
        // A block as large as the buffer goes out in one system call with what the buffer
        // holds before it (a bitmap with its packet header), without a copy.
        const size_t pending = printer_pending;
        printer_pending = 0;
        if (const int code = put_printer_bytes2(printer_buffer, pending, data, length)) printer_stream_failed(code);
        return 1;
    }
    if (length > PRINTER_BUFFER_SIZE - printer_pending) drain_printer_buffer();
    std::memcpy(printer_buffer + printer_pending, data, length);
    printer_pending += length;
    return 1;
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
    end_process(1); // not reached: msg(MSG_ERROR, ...) ends the process
}

void set_output_sink(const output_sink *sink) { thread_sink = sink; }

void flush_printer_stream() {
    if (!thread_sink) drain_printer_buffer();
}

void discard_printer_stream() {
    if (!thread_sink) printer_pending = 0;
}

failure_scope::failure_scope() : outer_(failures_to_caller) { failures_to_caller = true; }
failure_scope::~failure_scope() { failures_to_caller = outer_; }

void write_bytes(const void *data, int32_t size) {
    const size_t length = size > 0 ? size_t(size) : 0;
    if (!tarn_trace_handle) {
        send_to_printer(data, length);
        return;
    }
    trace_signal_block block;
    trace("+write_bytes start(data_size:%d):\n", size);
    trace_hex(tarn_trace_handle, "", data, length, hex_style::byte, "\n");
    // The count of whole blocks: 1 when every byte was accepted. A size of zero or less
    // writes nothing.
    const size_t blocks = send_to_printer(data, length);
    trace("-write_bytes finished(writed:%d).\n", int(blocks));
}

void write_rows(const uint8_t *rows, size_t stride, size_t width, size_t count, uint8_t *gather) {
    const size_t length = width * count;
    if (!tarn_trace_handle && !thread_sink && length < PRINTER_BUFFER_SIZE && trace_descriptor() != STDOUT_FILENO) {
        if (length > PRINTER_BUFFER_SIZE - printer_pending) drain_printer_buffer();
        for (size_t r = 0; r < count; ++r, printer_pending += width)
            std::memcpy(printer_buffer + printer_pending, rows + r * stride, width);
        return;
    }
    for (size_t r = 0; r < count; ++r) std::memcpy(gather + r * width, rows + r * stride, width);
    write_bytes(gather, int32_t(length));
}

void write_string(const char *text) {
    const size_t length = std::strlen(text);
    if (!tarn_trace_handle) {
        send_to_printer(text, length);
        return;
    }
    trace_signal_block block;
    trace("+write_string start(data_size:%d).\n", int32_t(length));
    trace("\tText:%s.\n", text);
    // Each byte is shown as a signed char widened to int: 0xA3 reads ffffffa3.
    trace_hex(tarn_trace_handle, "\tHex:", text, length, hex_style::signed_char, "\n");
    const size_t blocks = send_to_printer(text, length);
    trace("-write_string finished(writed:%d).\n", int(blocks));
}

// Message lines. Each is one formatted write to the (unbuffered) standard error; the trace
// copy, where there is one, is written by msg() and has no trailing blank.

void msg(int level, const char *text) {
    switch (level) {
    case MSG_INFO:
        trace("INFO: %s\n", text);
        info(text);
        break;
    case MSG_DEBUG:
        trace("DEBUG: %s\n", text);
        debug(text);
        break;
    case MSG_WARNING:
        trace("WARNING: %s\n", text);
        warning(text);
        break;
    case MSG_ERROR:
        trace("ERROR: %s\n", text);
        if (failures_to_caller) throw job_failure{text};
        tarn_trace_exit();
        error(text);
    case MSG_OUTPUT:
        trace("OUTPUT: %s\n", text);
        write_string(text);
        break;
    case MSG_DUMP:
        trace("DEBUG: %s\n", text);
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
    deliver_before_exit();
    std::fprintf(stderr, "ERROR:Raster(%s, cups:%s)\n", text, ippErrorString(cupsLastError()));
    end_process(1);
}

// Message line for an error code. The buffers are static, as the message functions are
// used from one flow only.

namespace {
char info_buf[1024];
char msgerrno_line[255];
char msgerrno2_line[255];
} // namespace

int msgerrno(int level, int code) {
    if (code == 0) return 0;
    tarn_format_error_ansi(code, TARN_LANG_ENGLISH, info_buf, 0, sizeof info_buf);
    // snprintf cuts a longer line to 254 characters and its NUL; that cut is intended.
    if (std::snprintf(msgerrno_line, sizeof msgerrno_line, "error(%i):%s", code, info_buf) < 0)
        msgerrno_line[0] = '\0';
    msg(level, msgerrno_line);
    return code;
}

int msgerrno2(int level, int code, const char *text) {
    if (code == 0) return 0;
    tarn_format_error_ansi(code, TARN_LANG_ENGLISH, info_buf, 0, sizeof info_buf);
    if (std::snprintf(msgerrno2_line, sizeof msgerrno2_line, "%s error(%i):%s.\n", text, code,
                      info_buf) < 0)
        msgerrno2_line[0] = '\0';
    msg(level, msgerrno2_line);
    return code;
}

// Raster header dump.

namespace {

// The header's unsigned and enumerated fields are 32-bit words that came off the raster
// stream and may hold any value, also one outside an enumeration's range. Reading the
// word's bytes as an int32 prints values of 2^31 and above as negative numbers, as "%d"
// does, without converting an out-of-range enumeration or unsigned value.
template <class Field> int word(const Field &field) {
    static_assert(sizeof(Field) == sizeof(int32_t));
    int32_t value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

const char *boolean(const cups_bool_t &field) { return word(field) ? "TRUE" : "FALSE"; }

// The dump's lines, gathered and written to standard error at once: 40 lines, one write.
// Each line is short (a text field is at most 64 characters), so the buffer holds them
// all; a line that would not fit is dropped rather than cut.
class header_lines {
public:
    __attribute__((format(printf, 2, 3))) void operator()(const char *format, ...) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
        va_end(args);
        if (n > 0 && size_t(n) < sizeof text_ - used_) used_ += size_t(n);
        else text_[used_] = '\0';
    }
    // "<head><value>\n", the value in decimal as "%d" writes it: most lines are one number.
    void number(const char *head, int value) {
        const size_t head_length = std::strlen(head);
        if (sizeof text_ - used_ < head_length + 13) return;
        std::memcpy(text_ + used_, head, head_length);
        char *end = append_decimal(text_ + used_ + head_length, value);
        *end++ = '\n';
        used_ = size_t(end - text_);
    }
    // "<head><text>\n" with at most `most` characters of `text`, as "%.<most>s" writes it.
    void text(const char *head, const char *text, size_t most) {
        const size_t head_length = std::strlen(head);
        const size_t length = strnlen(text, most);
        if (sizeof text_ - used_ < head_length + length + 2) return;
        std::memcpy(text_ + used_, head, head_length);
        std::memcpy(text_ + used_ + head_length, text, length);
        used_ += head_length + length;
        text_[used_++] = '\n';
    }
    void write() { std::fwrite(text_, 1, used_, stderr); }

private:
    char text_[8192];
    size_t used_ = 0;
};

} // namespace

char *append_decimal(char *out, int value) {
    char digits[10];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    return out;
}

void dump_header(cups_page_header_t header) {
    const cups_page_header_t &h = header;
    header_lines add;
    // Text fields are 64 bytes and need not hold a NUL: "%.64s" reads no further.
    add.number("INFO: AdvanceDistance:", word(h.AdvanceDistance));
    add.number("INFO: AdvanceMedia:", word(h.AdvanceMedia));
    add.text("INFO: Collate:", boolean(h.Collate), 5);
    add.number("INFO: CutMedia:", word(h.CutMedia));
    add.text("INFO: Duplex:", boolean(h.Duplex), 5);
    add("INFO: HWResolution:%d%d\n", word(h.HWResolution[0]), word(h.HWResolution[1]));
    add("INFO: ImagingBoundingBox:left%d, bottom%d, right%d, top%d\n",
                 word(h.ImagingBoundingBox[0]), word(h.ImagingBoundingBox[1]),
                 word(h.ImagingBoundingBox[2]), word(h.ImagingBoundingBox[3]));
    add.text("INFO: InsertSheet:", boolean(h.InsertSheet), 5);
    add.number("INFO: cups_jog_t:", word(h.Jog));
    add.number("INFO: cups_edge_t:", word(h.LeadingEdge));
    add.text("INFO: ManualFeed:", boolean(h.ManualFeed), 5);
    add("INFO: Margins:%d%d\n", word(h.Margins[0]), word(h.Margins[1]));
    add.text("INFO: MediaClass:", h.MediaClass, sizeof h.MediaClass);
    add.text("INFO: MediaColor:", h.MediaColor, sizeof h.MediaColor);
    add.number("INFO: MediaPosition:", word(h.MediaPosition));
    add.text("INFO: MediaType:", h.MediaType, sizeof h.MediaType);
    add.number("INFO: MediaWeight:", word(h.MediaWeight));
    add.text("INFO: MirrorPrint:", boolean(h.MirrorPrint), 5);
    add.text("INFO: NegativePrint:", boolean(h.NegativePrint), 5);
    add.number("INFO: NumCopies:", word(h.NumCopies));
    add.number("INFO: Orientation:", word(h.Orientation));
    add.text("INFO: OutputFaceUp:", boolean(h.OutputFaceUp), 5);
    add.text("INFO: OutputType:", h.OutputType, sizeof h.OutputType);
    add("INFO: PageSize:%d%d\n", word(h.PageSize[0]), word(h.PageSize[1]));
    add.text("INFO: Separations:", boolean(h.Separations), 5);
    add.text("INFO: TraySwitch:", boolean(h.TraySwitch), 5);
    add.text("INFO: Tumble:", boolean(h.Tumble), 5);
    add.number("INFO: cupsBitsPerColor:", word(h.cupsBitsPerColor));
    add.number("INFO: cupsBitsPerPixel:", word(h.cupsBitsPerPixel));
    add.number("INFO: cupsBytesPerLine:", word(h.cupsBytesPerLine));
    add.number("INFO: cupsColorOrder:", word(h.cupsColorOrder));
    add.number("INFO: cupsColorSpace:", word(h.cupsColorSpace));
    add.number("INFO: cupsCompression:", word(h.cupsCompression));
    add.number("INFO: cupsHeight:", word(h.cupsHeight));
    add.number("INFO: cupsMediaType:", word(h.cupsMediaType));
    add.number("INFO: cupsRowCount:", word(h.cupsRowCount));
    add.number("INFO: cupsRowFeed:", word(h.cupsRowFeed));
    add.number("INFO: cupsRowStep:", word(h.cupsRowStep));
    add.number("INFO: cupsWidth:", word(h.cupsWidth));
    add.number("INFO: cupsHeight:", word(h.cupsHeight));
    add.write();
}

// The argument list is not logged.
void dump_args(int, char *[]) {}
