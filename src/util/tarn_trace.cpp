// Trace file: open, close, and the line writers every module traces through.
//
// Sharing the trace with the SIGTERM handler. The handler writes its own trace lines
// while the main flow may be anywhere, also in the middle of a trace line. stdio is not
// async-signal-safe, so the handler never touches the FILE: trace_signal_safe() calls
// write(2) on the trace's descriptor, kept in a sig_atomic_t beside the stream. The main
// flow, for its part, writes each complete line with SIGTERM blocked: it empties the
// stream's stdio buffer, then writes the line with write(2) on the same descriptor
// (put_trace_bytes). Together this gives two guarantees:
//   - the handler runs only between two main-flow lines, never inside one;
//   - when it runs, the stdio buffer of the trace is empty (every line was flushed before
//     SIGTERM was let through again), so its bytes land in the file after every line the
//     main flow finished and before the next one.
// The stream and the descriptor change only with SIGTERM blocked, so the handler sees
// either an open trace or none. Because every line is flushed at once, a process killed
// at any moment leaves every finished line in the file.

#include "util/tarn_trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

FILE *tarn_trace_handle = nullptr;

namespace {

// Descriptor of tarn_trace_handle for the signal handler; -1 while tracing is off.
volatile sig_atomic_t trace_fd = -1;

// The trace file that tarn_trace_init opened, until it is closed; it outlives
// tarn_trace_handle when the size cap turned tracing off.
FILE *trace_file = nullptr;

// ---- Opening: a file nobody else controls ----

// The trace lies in a directory everyone may write to, so whatever is found at its path
// may have been put there by someone else. It is opened without following a link and
// without blocking (a FIFO with no reader fails, one with a reader is refused below),
// and kept only when it is a regular file of this process's user with one link; it is
// made 0600 and locked, so that two jobs never write one trace, and only then emptied.
// Returns the descriptor, or -1 with the reason in errno (TRACE_REFUSED_* or the call's).
int open_trace_file(const char *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int reason = 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) reason = errno;
    else if (!S_ISREG(st.st_mode)) reason = TRACE_REFUSED_NOT_REGULAR;
    else if (st.st_uid != geteuid()) reason = TRACE_REFUSED_OWNER;
    else if (st.st_nlink != 1) reason = TRACE_REFUSED_LINKS;
    else if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) reason = errno;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0) reason = errno == EWOULDBLOCK ? TRACE_REFUSED_IN_USE : errno;
    else if (ftruncate(fd, 0) != 0) reason = errno;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) reason = errno;
    if (reason == 0) return fd;
    close(fd);
    errno = reason;
    return -1;
}

// ---- The size cap ----

uint64_t trace_limit = TARN_TRACE_DEFAULT_LIMIT;

// The file under the stream: every byte stdio hands over is counted, and the write that
// would pass the limit is replaced by the line saying the trace was cut. From then on
// tracing is off; what stdio still hands over is dropped.
struct capped_trace {
    int fd = -1;
    uint64_t written = 0;
    bool line_open = false; // the last byte written was not a newline
    bool cut = false;
};
capped_trace capped;

bool write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= size_t(put);
    }
    return true;
}

// Runs inside stdio's flush of the trace, that is within a line writer, SIGTERM held.
void cut_trace(capped_trace &file) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s[trace cut: it reached its limit of %" PRIu64 " bytes]\n",
                                     file.line_open ? "\n" : "", trace_limit);
    if (length > 0) write_all(file.fd, line, size_t(length));
    file.cut = true;
    tarn_trace_handle = nullptr;
    trace_fd = -1;
}

// Room kept for the cut line (and a newline before it).
constexpr uint64_t CUT_LINE_ROOM = 80;

ssize_t capped_write(void *cookie, const char *data, size_t length) {
    auto &file = *static_cast<capped_trace *>(cookie);
    if (file.cut || length == 0) return ssize_t(length);
    const uint64_t room = trace_limit > CUT_LINE_ROOM ? trace_limit - CUT_LINE_ROOM : 0;
    if (file.written + length > room) {
        cut_trace(file);
        return ssize_t(length);
    }
    if (!write_all(file.fd, data, length)) return -1;
    file.written += length;
    file.line_open = data[length - 1] != '\n';
    return ssize_t(length);
}

int capped_close(void *cookie) {
    auto &file = *static_cast<capped_trace *>(cookie);
    const int result = close(file.fd);
    file = capped_trace{};
    return result;
}

// The stream over a trace descriptor; null (descriptor closed) when none can be made.
FILE *capped_stream(int fd) {
    capped = capped_trace{};
    capped.fd = fd;
    cookie_io_functions_t io{};
    io.write = capped_write;
    io.close = capped_close;
    FILE *stream = fopencookie(&capped, "w", io);
    if (!stream) {
        const int failure = errno;
        close(fd);
        capped = capped_trace{};
        errno = failure;
    }
    return stream;
}

// Flushes and closes a trace file; standard output is only let go, never closed.
void close_trace() {
    trace_signal_block block;
    FILE *stream = trace_file;
    trace_fd = -1;
    tarn_trace_handle = nullptr;
    trace_file = nullptr;
    if (stream) {
        std::fflush(stream);
        std::fclose(stream);
    }
}

// The one way trace text reaches its stream. Whatever stdio still holds for the stream
// goes first (when the trace is standard output, the printer bytes written before the
// line), then the text itself with write(2): a whole line, or a whole block of a long
// one, in one system call where the kernel takes it at once, and no copy through the
// stdio buffer. The trace file's stream has no descriptor of its own (it is its size
// cap's): its text goes to the cap whole, so that stdio does not cut a block into a
// buffer's worth and the rest. Another stream without a descriptor gets an fwrite. A
// failed write is given up quietly, as every trace write is.
void put_trace_bytes(FILE *stream, const char *text, size_t length) {
    std::fflush(stream);
    if (stream == trace_file) {
        capped_write(&capped, text, length);
        return;
    }
    const int fd = fileno(stream);
    if (fd < 0) {
        if (length) std::fwrite(text, length, 1, stream);
        std::fflush(stream);
        return;
    }
    while (length) {
        const ssize_t put = write(fd, text, length);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += put;
        length -= size_t(put);
    }
}

// One whole line: written before SIGTERM can come in.
void emit(FILE *stream, const char *text, size_t length) {
    trace_signal_block block;
    put_trace_bytes(stream, text, length);
}

// ---- hex text ----
//
// Text of one byte for each hex_style, computed once at compile time. Each entry is
// padded to a fixed 12 bytes so the byte-at-a-time loop copies a constant size and then
// advances by the entry's real length (4 to 11 characters, the trailing blank included).
struct alignas(16) hex_entry {
    char text[12];
    uint8_t length;
};
using hex_table = std::array<hex_entry, 256>;

constexpr char hex_digits[] = "0123456789abcdef";

constexpr hex_table make_hex_table(hex_style style) {
    hex_table table{};
    for (int b = 0; b < 256; ++b) {
        hex_entry &entry = table[size_t(b)];
        int n = 0;
        entry.text[n++] = '0';
        entry.text[n++] = 'x';
        // A signed char of 0x80 or more widens to an int whose upper three bytes are FF.
        if (style == hex_style::signed_char && b >= 0x80)
            for (int i = 0; i < 6; ++i) entry.text[n++] = 'f';
        if (b >= 0x10 || style == hex_style::two_digits) entry.text[n++] = hex_digits[b >> 4];
        entry.text[n++] = hex_digits[b & 0xf];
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

// Byte at a time: one table entry per byte. Returns the end of the text written at `at`,
// which has room for `count` entries of `entry_text` bytes each.
template <size_t entry_text>
char *hex_bytewise(const hex_table &table, const unsigned char *bytes, size_t count, char *at) {
    for (size_t i = 0; i < count; ++i) {
        const hex_entry &entry = table[bytes[i]];
        std::memcpy(at, entry.text, entry_text);
        at += entry.length;
    }
    return at;
}

#if defined(__x86_64__) || defined(__i386__)
#define TARN_HEX_SIMD 1

// Sixteen bytes at a time with SSSE3. The digits of all sixteen come from two byte
// shuffles over "0123456789abcdef" (high nibbles, low nibbles), interleaved into the pairs
// H0 L0 H1 L1 ... Then three bytes at a time become one 16-byte store: the three entries
// "0xHL " (4 or 5 characters each; the high digit is left out of "0x%x" for a byte below
// 0x10) take at most 15 characters. Which of the three drop their high digit is a 3-bit
// shape; its shuffle picks the digits into place and its template supplies "0", "x" and
// the blanks. Five groups of three use fifteen of the sixteen bytes loaded.
struct hex_group_shape {
    alignas(16) uint8_t shuffle[16]; // index into the 6 digits of the group, or 0x80 (zero)
    alignas(16) char fixed[16];      // the "0", "x" and " " of the shape, zero elsewhere
    uint8_t length;
};

constexpr std::array<hex_group_shape, 8> make_hex_group_shapes() {
    std::array<hex_group_shape, 8> shapes{};
    for (unsigned shape = 0; shape < 8; ++shape) {
        hex_group_shape &s = shapes[shape];
        for (auto &index : s.shuffle) index = 0x80;
        unsigned n = 0;
        for (unsigned i = 0; i < 3; ++i) {
            s.fixed[n++] = '0';
            s.fixed[n++] = 'x';
            if (!(shape >> i & 1)) s.shuffle[n++] = uint8_t(2 * i); // high digit
            s.shuffle[n++] = uint8_t(2 * i + 1);                     // low digit
            s.fixed[n++] = ' ';
        }
        s.length = uint8_t(n);
    }
    return shapes;
}

constexpr std::array<hex_group_shape, 8> hex_group_shapes = make_hex_group_shapes();
static_assert(hex_group_shapes[0].length == 15 && hex_group_shapes[7].length == 12);

// The text of the bytes at `bytes` for as long as 16 of them are left, 15 per step (all
// 16 are read); `count` is set to the number of bytes done. `at` has room for 5
// characters per byte plus 16. With `leading_digit_optional` (byte), the high digit of
// a byte below 0x10 is left out; without it (two_digits), never. Returns the text's end.
template <bool leading_digit_optional>
__attribute__((target("ssse3"))) char *hex_simd(const unsigned char *bytes, size_t &count, char *at) {
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hex_digits));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    size_t done = 0;
    for (; count - done >= 16; done += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + done));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        const __m128i low = _mm_and_si128(v, nibble);
        const __m128i high_digit = _mm_shuffle_epi8(digits, high);
        const __m128i low_digit = _mm_shuffle_epi8(digits, low);
        const __m128i pairs0 = _mm_unpacklo_epi8(high_digit, low_digit); // bytes 0 to 7
        const __m128i pairs1 = _mm_unpackhi_epi8(high_digit, low_digit); // bytes 8 to 15
        unsigned short_bytes = 0;
        if constexpr (leading_digit_optional)
            short_bytes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())));
        // The six digits of each group at the start of a register.
        const __m128i groups[5] = {pairs0, _mm_srli_si128(pairs0, 6), _mm_alignr_epi8(pairs1, pairs0, 12),
                                   _mm_srli_si128(pairs1, 2), _mm_srli_si128(pairs1, 8)};
        for (unsigned g = 0; g < 5; ++g) {
            const hex_group_shape &shape = hex_group_shapes[(short_bytes >> (3 * g)) & 7];
            const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(shape.shuffle));
            const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i *>(shape.fixed));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm_or_si128(_mm_shuffle_epi8(groups[g], shuffle), fixed));
            at += shape.length;
        }
    }
    count = done;
    return at;
}

bool have_ssse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// Room hex_block needs behind its text: its last store may be a whole 16-byte group or
// 12-byte entry of which it keeps fewer characters.
constexpr size_t HEX_SLACK = 16;

// The text of `count` bytes in `style` at `at`; the caller leaves room for 11 characters
// per byte plus HEX_SLACK. Returns the end of the text.
char *hex_block(hex_style style, const unsigned char *bytes, size_t count, char *at) {
    if (style == hex_style::signed_char) return hex_bytewise<sizeof(hex_entry::text)>(hex_signed_char, bytes, count, at);
    const hex_table &table = style == hex_style::byte ? hex_byte : hex_two_digits;
    size_t done = 0;
#ifdef TARN_HEX_SIMD
    if (have_ssse3()) {
        done = count;
        at = style == hex_style::byte ? hex_simd<true>(bytes, done, at) : hex_simd<false>(bytes, done, at);
    }
#endif
    // Entries of at most 8 characters go out with one 8-byte store each.
    return hex_bytewise<8>(table, bytes + done, count - done, at);
}

// Collects a long line in a fixed buffer and hands it on block by block; the caller holds
// SIGTERM back until the line is complete. A line of a receipt page's bitmap (about
// 800 kB of text) goes out in thirteen blocks. The buffer is the thread's (the C library
// clears it when the thread starts, so every job pays its memory, traced or not): blocks
// of 256 KiB saved a traced job a fifth of its system time and cost every job 0.3 MiB,
// more than the raster path's bound of one band and 1 MiB above the floor allows. Each
// thread that traces has its own, so that two jobs tracing at once share nothing; the
// signal handler never comes here.
constexpr size_t TRACE_BLOCK_SIZE = 64 * 1024;
alignas(64) thread_local char block_buffer[TRACE_BLOCK_SIZE + HEX_SLACK];

class block_writer {
public:
    explicit block_writer(FILE *stream) : stream_(stream) {}
    void put(const char *text, size_t length) {
        if (length > TRACE_BLOCK_SIZE - used_) drain();
        if (length >= TRACE_BLOCK_SIZE) {
            put_trace_bytes(stream_, text, length);
            return;
        }
        std::memcpy(block_buffer + used_, text, length);
        used_ += length;
    }
    void put_hex(hex_style style, const unsigned char *bytes, size_t count) {
        // As many bytes per pass as surely fit: 11 characters is the widest entry.
        constexpr size_t widest = sizeof(hex_entry::text) - 1;
        while (count) {
            if (TRACE_BLOCK_SIZE - used_ < 1024) drain();
            const size_t part = std::min(count, (TRACE_BLOCK_SIZE - used_) / widest);
            used_ = size_t(hex_block(style, bytes, part, block_buffer + used_) - block_buffer);
            bytes += part;
            count -= part;
        }
    }
    void drain() {
        if (used_) put_trace_bytes(stream_, block_buffer, used_);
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
    // The trace holds everything a job printed: readable by its owner only.
    const int fd = open_trace_file(path);
    if (fd < 0) return errno;
    FILE *stream = capped_stream(fd);
    if (!stream) return errno;
    trace_file = tarn_trace_handle = stream;
    trace_fd = fd;
    return 0;
}

const char *trace_refusal_text(int code) {
    switch (code) {
    case TRACE_REFUSED_NOT_REGULAR: return "is not a regular file";
    case TRACE_REFUSED_OWNER: return "belongs to another user";
    case TRACE_REFUSED_LINKS: return "has more than one link";
    case TRACE_REFUSED_IN_USE: return "is in use by another job";
    case ELOOP: return "is a symbolic link";
    case ENXIO: return "is a FIFO or device nobody reads";
    default: return std::strerror(code);
    }
}

void tarn_trace_set_limit(uint64_t bytes) { trace_limit = bytes; }

int trace_descriptor() { return trace_fd; }

void tarn_trace_exit() { close_trace(); }

bool trace_live(FILE *stream) { return stream && !(stream == trace_file && capped.cut); }

void trace(FILE *stream, const char *format, ...) {
    if (!stream) return;
    char small[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length >= 0 && size_t(length) < sizeof small) {
        emit(stream, small, size_t(length));
    } else if (length >= 0) {
        size_t size = size_t(length) + 1;
        std::unique_ptr<char[]> big(new (std::nothrow) char[size]);
        if (big) {
            std::vsnprintf(big.get(), size, format, again);
            emit(stream, big.get(), size_t(length));
        } else {
            emit(stream, small, sizeof small - 1); // out of memory: the line's start
        }
    }
    va_end(again);
}

void trace_text(FILE *stream, const char *text, size_t length) {
    if (stream) emit(stream, text, length);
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
    if (!trace_live(stream)) return;
    trace_signal_block block;
    block_writer out(stream);
    out.put(head, std::strlen(head));
    out.put_hex(style, static_cast<const unsigned char *>(data), count);
    out.put(tail, std::strlen(tail));
    out.drain();
}

void tarn_trace_dump(FILE *stream, const void *data, uint32_t count) {
    if (!stream) return;
    char head[32];
    // The count is shown as a signed int, as every other count of the trace.
    std::snprintf(head, sizeof head, "[DUMP(%d):", static_cast<int>(count));
    trace_hex(stream, head, data, count, hex_style::two_digits, "].\r\n");
}
