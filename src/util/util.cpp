// Output channel to the printer, message lines to CUPS, and the raster header dump.

#include "util/util.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <tarn/tarn_error.h>

#include "util/tarn_trace.h"

// Printer stream. The bytes go straight to the descriptor, not through stdio: stdio
// reports neither a short write it gave up on nor the bytes it dropped after EINTR, and a
// job must never be reported done when its bytes did not leave. Each call runs with
// SIGTERM held back as a whole, so that while tracing the handler's trace lines never
// come between the printer bytes and their trace lines (which matters when the trace is
// standard output itself). The handler only sets the cancel flag, so holding it back
// changes nothing else.

namespace {

// The printer stream of the calling thread when it is not standard output.
thread_local const output_sink *thread_sink = nullptr;
thread_local bool failures_to_caller = false;

// 1, the count of whole blocks written, for the trace's exit line; a failure does not
// return.
size_t send_to_printer(const void *data, size_t length) {
    if (length == 0) return 0;
    if (thread_sink) {
        if (!thread_sink->write(thread_sink->context, data, length)) printer_stream_failed(EIO);
        return 1;
    }
    if (const int code = put_printer_bytes(data, length)) printer_stream_failed(code);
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

failure_scope::failure_scope() : outer_(failures_to_caller) { failures_to_caller = true; }
failure_scope::~failure_scope() { failures_to_caller = outer_; }

void write_bytes(const void *data, int32_t size) {
    trace_signal_block block;
    trace("+write_bytes start(data_size:%d):\n", size);
    const size_t length = size > 0 ? size_t(size) : 0;
    trace_hex(tarn_trace_handle, "", data, length, hex_style::byte, "\n");
    // The count of whole blocks: 1 when every byte was accepted. A size of zero or less
    // writes nothing.
    const size_t blocks = send_to_printer(data, length);
    trace("-write_bytes finished(writed:%d).\n", int(blocks));
}

void write_string(const char *text) {
    trace_signal_block block;
    const size_t length = std::strlen(text);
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

void dump(const char *text) { std::fprintf(stderr, "DEBUG: %s \n", text); }

void debug(const char *text) {
    std::fprintf(stderr, "DEBUG: %s (cups:%s)\n", text, ippErrorString(cupsLastError()));
}

void error(const char *text) {
    if (failures_to_caller) throw job_failure{text};
    tarn_trace_exit();
    std::fprintf(stderr, "ERROR:Raster(%s, cups:%s)\n", text, ippErrorString(cupsLastError()));
    end_process(1); // the printer bytes left the process as they were written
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

} // namespace

void dump_header(cups_page_header_t header) {
    const cups_page_header_t &h = header;
    // Text fields are 64 bytes and need not hold a NUL: "%.64s" reads no further.
    std::fprintf(stderr, "INFO: AdvanceDistance:%d\n", word(h.AdvanceDistance));
    std::fprintf(stderr, "INFO: AdvanceMedia:%d\n", word(h.AdvanceMedia));
    std::fprintf(stderr, "INFO: Collate:%s\n", boolean(h.Collate));
    std::fprintf(stderr, "INFO: CutMedia:%d\n", word(h.CutMedia));
    std::fprintf(stderr, "INFO: Duplex:%s\n", boolean(h.Duplex));
    std::fprintf(stderr, "INFO: HWResolution:%d%d\n", word(h.HWResolution[0]), word(h.HWResolution[1]));
    std::fprintf(stderr, "INFO: ImagingBoundingBox:left%d, bottom%d, right%d, top%d\n",
                 word(h.ImagingBoundingBox[0]), word(h.ImagingBoundingBox[1]),
                 word(h.ImagingBoundingBox[2]), word(h.ImagingBoundingBox[3]));
    std::fprintf(stderr, "INFO: InsertSheet:%s\n", boolean(h.InsertSheet));
    std::fprintf(stderr, "INFO: cups_jog_t:%d\n", word(h.Jog));
    std::fprintf(stderr, "INFO: cups_edge_t:%d\n", word(h.LeadingEdge));
    std::fprintf(stderr, "INFO: ManualFeed:%s\n", boolean(h.ManualFeed));
    std::fprintf(stderr, "INFO: Margins:%d%d\n", word(h.Margins[0]), word(h.Margins[1]));
    std::fprintf(stderr, "INFO: MediaClass:%.64s\n", h.MediaClass);
    std::fprintf(stderr, "INFO: MediaColor:%.64s\n", h.MediaColor);
    std::fprintf(stderr, "INFO: MediaPosition:%d\n", word(h.MediaPosition));
    std::fprintf(stderr, "INFO: MediaType:%.64s\n", h.MediaType);
    std::fprintf(stderr, "INFO: MediaWeight:%d\n", word(h.MediaWeight));
    std::fprintf(stderr, "INFO: MirrorPrint:%s\n", boolean(h.MirrorPrint));
    std::fprintf(stderr, "INFO: NegativePrint:%s\n", boolean(h.NegativePrint));
    std::fprintf(stderr, "INFO: NumCopies:%d\n", word(h.NumCopies));
    std::fprintf(stderr, "INFO: Orientation:%d\n", word(h.Orientation));
    std::fprintf(stderr, "INFO: OutputFaceUp:%s\n", boolean(h.OutputFaceUp));
    std::fprintf(stderr, "INFO: OutputType:%.64s\n", h.OutputType);
    std::fprintf(stderr, "INFO: PageSize:%d%d\n", word(h.PageSize[0]), word(h.PageSize[1]));
    std::fprintf(stderr, "INFO: Separations:%s\n", boolean(h.Separations));
    std::fprintf(stderr, "INFO: TraySwitch:%s\n", boolean(h.TraySwitch));
    std::fprintf(stderr, "INFO: Tumble:%s\n", boolean(h.Tumble));
    std::fprintf(stderr, "INFO: cupsBitsPerColor:%d\n", word(h.cupsBitsPerColor));
    std::fprintf(stderr, "INFO: cupsBitsPerPixel:%d\n", word(h.cupsBitsPerPixel));
    std::fprintf(stderr, "INFO: cupsBytesPerLine:%d\n", word(h.cupsBytesPerLine));
    std::fprintf(stderr, "INFO: cupsColorOrder:%d\n", word(h.cupsColorOrder));
    std::fprintf(stderr, "INFO: cupsColorSpace:%d\n", word(h.cupsColorSpace));
    std::fprintf(stderr, "INFO: cupsCompression:%d\n", word(h.cupsCompression));
    std::fprintf(stderr, "INFO: cupsHeight:%d\n", word(h.cupsHeight));
    std::fprintf(stderr, "INFO: cupsMediaType:%d\n", word(h.cupsMediaType));
    std::fprintf(stderr, "INFO: cupsRowCount:%d\n", word(h.cupsRowCount));
    std::fprintf(stderr, "INFO: cupsRowFeed:%d\n", word(h.cupsRowFeed));
    std::fprintf(stderr, "INFO: cupsRowStep:%d\n", word(h.cupsRowStep));
    std::fprintf(stderr, "INFO: cupsWidth:%d\n", word(h.cupsWidth));
    std::fprintf(stderr, "INFO: cupsHeight:%d\n", word(h.cupsHeight));
}

// The argument list is not logged.
void dump_args(int, char *[]) {}
