// Trace file: open, close, and the line writers every module traces through.
//
// Sharing the trace with the SIGTERM handler. The handler writes its own trace lines
// while the main flow may be anywhere, also in the middle of a trace line. stdio is not
// async-signal-safe, so the handler never touches the FILE: trace_signal_safe() calls
// write(2) on the trace's descriptor, kept in a sig_atomic_t beside the stream. The main
// flow, for its part, writes each complete line (fwrite, then fflush) with SIGTERM
// blocked. Together this gives two guarantees:
//   - the handler runs only between two main-flow lines, never inside one;
//   - when it runs, the stdio buffer of the trace is empty (every line was flushed before
//     SIGTERM was let through again), so its bytes land in the file after every line the
//     main flow finished and before the next one.
// The stream and the descriptor change only with SIGTERM blocked, so the handler sees
// either an open trace or none. Because every line is flushed at once, a process killed
// at any moment leaves every finished line in the file.

#include "util/tarn_trace.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

FILE *tarn_trace_handle = nullptr;

namespace {

// Descriptor of tarn_trace_handle for the signal handler; -1 while tracing is off.
volatile sig_atomic_t trace_fd = -1;

// Flushes and closes a trace file; standard output is only let go, never closed.
void close_trace() {
    trace_signal_block block;
    FILE *stream = tarn_trace_handle;
    trace_fd = -1;
    tarn_trace_handle = nullptr;
    if (stream && stream != stdout) {
        std::fflush(stream);
        std::fclose(stream);
    }
}

// One whole line: written and flushed before SIGTERM can come in.
void emit(FILE *stream, const char *text, size_t length) {
    trace_signal_block block;
    if (length) std::fwrite(text, length, 1, stream);
    std::fflush(stream);
}

// Text of one byte for each hex_style, computed once at compile time. Each entry is
// padded to a fixed 12 bytes so the hot loop copies a constant size and then advances
// by the entry's real length (4 to 11 characters, the trailing blank included).
struct alignas(16) hex_entry {
    char text[12];
    uint8_t length;
};
using hex_table = std::array<hex_entry, 256>;

constexpr hex_table make_hex_table(hex_style style) {
    constexpr char digits[] = "0123456789abcdef";
    hex_table table{};
    for (int b = 0; b < 256; ++b) {
        hex_entry &entry = table[size_t(b)];
        int n = 0;
        entry.text[n++] = '0';
        entry.text[n++] = 'x';
        // A signed char of 0x80 or more widens to an int whose upper three bytes are FF.
        if (style == hex_style::signed_char && b >= 0x80)
            for (int i = 0; i < 6; ++i) entry.text[n++] = 'f';
        if (b >= 0x10 || style == hex_style::two_digits) entry.text[n++] = digits[b >> 4];
        entry.text[n++] = digits[b & 0xf];
        entry.text[n++] = ' ';
        entry.length = uint8_t(n);
    }
    return table;
}

constexpr hex_table hex_byte = make_hex_table(hex_style::byte);
constexpr hex_table hex_signed_char = make_hex_table(hex_style::signed_char);
constexpr hex_table hex_two_digits = make_hex_table(hex_style::two_digits);

static_assert(hex_byte[0x00].length == 4 && hex_byte[0x1b].length == 5);
static_assert(hex_signed_char[0xa3].length == 11);
static_assert(hex_two_digits[0x00].length == 5);

// Collects a long line in a fixed buffer and hands it to stdio chunk by chunk; the
// caller holds SIGTERM back until the line is complete and flushed. The buffer is static,
// like the other fixed buffers of the filter: only the main flow writes trace lines, the
// signal handler never comes here.
alignas(64) char chunk_buffer[65536];

class chunk_writer {
public:
    explicit chunk_writer(FILE *stream) : stream_(stream) {}
    void put(const char *text, size_t length) {
        if (length > sizeof chunk_buffer - used_) drain();
        if (length >= sizeof chunk_buffer) {
            std::fwrite(text, length, 1, stream_);
            return;
        }
        std::memcpy(chunk_buffer + used_, text, length);
        used_ += length;
    }
    // The hot loop of a traced block: the write position lives in a local, so it stays in
    // a register instead of being reloaded after every store into the buffer.
    void put_hex(const hex_table &table, const unsigned char *bytes, size_t count) {
        // Entries of at most 8 characters (all but the widened signed chars) go out with
        // one 8-byte store each.
        if (&table == &hex_signed_char)
            put_entries<sizeof(hex_entry::text)>(table, bytes, count);
        else
            put_entries<8>(table, bytes, count);
    }
    template <size_t entry_text>
    void put_entries(const hex_table &table, const unsigned char *bytes, size_t count) {
        char *at = chunk_buffer + used_;
        char *const last = chunk_buffer + sizeof chunk_buffer - entry_text;
        for (size_t i = 0; i < count; ++i) {
            if (at > last) {
                used_ = size_t(at - chunk_buffer);
                drain();
                at = chunk_buffer;
            }
            const hex_entry &entry = table[bytes[i]];
            std::memcpy(at, entry.text, entry_text);
            at += entry.length;
        }
        used_ = size_t(at - chunk_buffer);
    }
    void drain() {
        if (used_) std::fwrite(chunk_buffer, used_, 1, stream_);
        used_ = 0;
    }

private:
    FILE *stream_;
    size_t used_ = 0;
};

} // namespace

trace_signal_block::trace_signal_block() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &saved_);
}

trace_signal_block::~trace_signal_block() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int tarn_trace_init(const char *path) {
    trace_signal_block block;
    close_trace();
    if (std::strcmp(path, "stdout") == 0) {
        tarn_trace_handle = stdout;
        trace_fd = fileno(stdout);
        return 0;
    }
    // The trace holds everything a job printed: readable by its owner only, and never
    // written through a symbolic link planted at its path.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        int failure = errno;
        close(fd);
        return failure;
    }
    tarn_trace_handle = stream;
    trace_fd = fd;
    return 0;
}

void tarn_trace_exit() { close_trace(); }

void trace(const char *format, ...) {
    if (!tarn_trace_handle) return;
    char small[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length >= 0 && size_t(length) < sizeof small) {
        emit(tarn_trace_handle, small, size_t(length));
    } else if (length >= 0) {
        size_t size = size_t(length) + 1;
        std::unique_ptr<char[]> big(new (std::nothrow) char[size]);
        if (big) {
            std::vsnprintf(big.get(), size, format, again);
            emit(tarn_trace_handle, big.get(), size_t(length));
        } else {
            emit(tarn_trace_handle, small, sizeof small - 1); // out of memory: the line's start
        }
    }
    va_end(again);
}

void trace_text(const char *text, size_t length) {
    if (tarn_trace_handle) emit(tarn_trace_handle, text, length);
}

void trace_signal_safe(const char *text) {
    int fd = trace_fd;
    if (fd < 0 || !text) return;
    int saved_errno = errno;
    size_t length = 0;
    while (text[length]) ++length;
    while (length) {
        ssize_t put = write(fd, text, length);
        if (put < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text += put;
        length -= size_t(put);
    }
    errno = saved_errno;
}

void trace_hex(FILE *stream, const char *head, const void *data, size_t count, hex_style style,
               const char *tail) {
    if (!stream) return;
    const hex_table &table = style == hex_style::byte          ? hex_byte
                             : style == hex_style::signed_char ? hex_signed_char
                                                               : hex_two_digits;
    trace_signal_block block;
    chunk_writer out(stream);
    out.put(head, std::strlen(head));
    out.put_hex(table, static_cast<const unsigned char *>(data), count);
    out.put(tail, std::strlen(tail));
    out.drain();
    std::fflush(stream);
}

void tarn_trace_dump(FILE *stream, const void *data, uint32_t count) {
    if (!stream) return;
    char head[32];
    // The count is shown as a signed int, as every other count of the trace.
    std::snprintf(head, sizeof head, "[DUMP(%d):", static_cast<int>(count));
    trace_hex(stream, head, data, count, hex_style::two_digits, "].\r\n");
}
