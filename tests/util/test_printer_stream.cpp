// The output channel: the printer stream of a job, its buffer, its trace and its failures.

#include "util/printer_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "child.h"
#include "outlets.h"
#include "util/tarn_trace.h"

using tarn_test::FdCapture;
using tarn_test::hex;
using tarn_test::read_file;
using tarn_test::TempDir;
using tarn_test::unhex;
using util_test::outlets;
using util_test::run_in_child;
using util_test::run_traced;

namespace {

const char quiet[] = "\x1b\x40\x0a";

// ---- output channel ----

struct channel_case {
    const char *name;
    std::function<void(printer_stream &)> call;
    const char *out_hex; // bytes on the printer stream
    std::string trace;
};

TEST(OutputChannel, WritesBytesAndTracesThem) {
    static const unsigned char esc_at_lf[] = {0x1b, 0x40, 0x0a};
    static const unsigned char mixed[] = {0x00, 0xa3, 0xff, 0x10, 0x0f};
    const std::vector<channel_case> cases = {
        {"three bytes", [](printer_stream &out) { out.write_bytes(esc_at_lf, 3); }, "1b 40 0a",
         "+write_bytes start(data_size:3):\n0x1b 0x40 0xa \n-write_bytes finished(writed:1).\n"},
        {"no leading zeros", [](printer_stream &out) { out.write_bytes(mixed, 5); }, "00 a3 ff 10 0f",
         "+write_bytes start(data_size:5):\n0x0 0xa3 0xff 0x10 0xf \n"
         "-write_bytes finished(writed:1).\n"},
        {"size 0", [](printer_stream &out) { out.write_bytes(esc_at_lf, 0); }, "",
         "+write_bytes start(data_size:0):\n\n-write_bytes finished(writed:0).\n"},
        {"negative size writes nothing", [](printer_stream &out) { out.write_bytes(esc_at_lf, -5); }, "",
         "+write_bytes start(data_size:-5):\n\n-write_bytes finished(writed:0).\n"},
        {"string, byte A3 widened as signed char", [](printer_stream &out) { out.write_string("A\xa3"); }, "41 a3",
         "+write_string start(data_size:2).\n\tText:A\xa3.\n\tHex:0x41 0xffffffa3 \n"
         "-write_string finished(writed:1).\n"},
        {"empty string", [](printer_stream &out) { out.write_string(""); }, "",
         "+write_string start(data_size:0).\n\tText:.\n\tHex:\n-write_string finished(writed:0).\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        outlets got = run_traced(c.call);
        EXPECT_EQ(hex(got.out), hex(unhex(c.out_hex)));
        EXPECT_EQ(got.trace, c.trace);
        EXPECT_EQ(got.err, "");
    }
}

TEST(OutputChannel, TracingOffWritesOnlyThePrinterStream) {
    outlets got = run_traced(
        [](printer_stream &out) {
            out.write_bytes(quiet, 3);
            out.write_string("hi");
        },
        false);
    EXPECT_EQ(hex(got.out), "1b 40 0a 68 69");
    EXPECT_EQ(got.err, "");
}

volatile sig_atomic_t cancel_seen = 0;
void flag_cancel(int) { cancel_seen = 1; }

// The filter's SIGTERM handler is installed without SA_RESTART. A cancel that arrives while
// the printer stream is blocked on a full pipe must not cut the block being written: the
// page in progress is still finished.
TEST(OutputChannel, SigtermDuringABlockedWriteLosesNoByte) {
    std::string block;
    for (int i = 0; i < (1 << 20); ++i) block += char(i * 13 + i / 509);
    auto result = run_in_child([&] {
        printer_stream out;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) _exit(5);
        const pid_t writer = getpid();
        const pid_t reader = fork();
        if (reader == 0) { // the slow backend: cancels the job, then takes everything
            close(pipe_fds[1]);
            usleep(100000);
            kill(writer, SIGTERM);
            usleep(100000); // the cancel is handled before any room opens up
            std::string got;
            char buffer[65536];
            for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
            const size_t filled = got.find_first_not_of('f');
            _exit(filled != std::string::npos && got.compare(filled, std::string::npos, block) == 0 ? 0 : 1);
        }
        close(pipe_fds[0]);
        struct sigaction action{};
        action.sa_handler = flag_cancel;
        sigaction(SIGTERM, &action, nullptr);
        dup2(pipe_fds[1], 1);
        close(pipe_fds[1]);
        // Fill the pipe to the brim, so the next write blocks before it has written anything.
        const std::string fill(4096, 'f');
        fcntl(1, F_SETFL, O_NONBLOCK);
        while (write(1, fill.data(), fill.size()) > 0) {}
        while (write(1, fill.data(), 1) > 0) {}
        fcntl(1, F_SETFL, 0);
        out.write_bytes(block.data(), int32_t(block.size()));
        const bool failed = std::ferror(stdout) || std::fflush(stdout) != 0;
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1); // the reader sees the end of the stream
        int status = 0;
        waitpid(reader, &status, 0);
        if (!cancel_seen) _exit(7);
        if (failed) _exit(3);
        _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2);
    });
    EXPECT_EQ(result.status, 0) << "2: bytes lost, 3: write error, 7: no SIGTERM came";
}

volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

// A slow backend and a signal without SA_RESTART every millisecond: the writes of the
// printer stream come back short or interrupted, and every byte still arrives, in order.
TEST(OutputChannel, ShortAndInterruptedWritesAreResumed) {
    std::string block; // no NUL, so that write_string takes all of it
    for (int i = 0; i < (1 << 20); ++i) block += char(1 + (i * 13 + i / 509) % 255);
    auto result = run_in_child([&] {
        printer_stream out;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) _exit(5);
        const pid_t reader = fork();
        if (reader == 0) { // takes the stream in small bites
            close(pipe_fds[1]);
            std::string got;
            char buffer[1000];
            for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
                if (n > 0) got.append(buffer, size_t(n));
                usleep(50);
            }
            _exit(got == block + block ? 0 : 1);
        }
        close(pipe_fds[0]);
        struct sigaction action{};
        action.sa_handler = count_alarm; // no SA_RESTART
        sigaction(SIGALRM, &action, nullptr);
        const itimerval every_ms{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every_ms, nullptr);
        dup2(pipe_fds[1], 1);
        close(pipe_fds[1]);
        out.write_bytes(block.data(), int32_t(block.size()));
        out.write_string(block.c_str());
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1); // the reader sees the end of the stream
        int status = 0;
        while (waitpid(reader, &status, 0) < 0) {}
        if (alarms == 0) _exit(7);
        _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2);
    });
    EXPECT_EQ(result.status, 0) << "2: bytes lost or reordered, 7: no signal came";
}

// A backend may hand the filter a non-blocking pipe: a write that would block (EAGAIN)
// waits for room, it is no failure, and every byte of a stream larger than the pipe
// arrives, in order, at a reader slower than the writer.
TEST(OutputChannel, ANonBlockingPipeThatIsFullIsWaitedFor) {
    std::string block;
    for (int i = 0; i < (1 << 20); ++i) block += char((i * 7 + i / 251) & 0xff);
    const std::string tail = "end of the job";
    auto result = run_in_child([&] {
        printer_stream out;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) _exit(5);
        const pid_t reader = fork();
        if (reader == 0) { // a slow printer
            close(pipe_fds[1]);
            std::string got;
            char buffer[4096];
            for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
                if (n > 0) got.append(buffer, size_t(n));
                usleep(100);
            }
            _exit(got == block + tail ? 0 : 1);
        }
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        close(pipe_fds[1]);
        if (fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK) != 0) _exit(6);
        out.write_bytes(block.data(), int32_t(block.size())); // straight to the descriptor
        out.write_bytes(tail.data(), int32_t(tail.size()));  // through the buffer
        out.flush();
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1); // the reader sees the end of the stream
        int status = 0;
        while (waitpid(reader, &status, 0) < 0) {}
        _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2);
    });
    EXPECT_EQ(result.status, 0) << "2: bytes lost or reordered\n" << result.err;
    EXPECT_EQ(result.err, "");
}

// A write the descriptor refuses ends the process: one ERROR line naming the error, and
// status 1. What the filter printed before stays printed.
TEST(OutputChannel, AFailedWriteEndsTheProcessWithOneErrorLine) {
    struct {
        const char *name;
        const char *device; // opened as standard output
        int flags;
        const char *line;
    } cases[] = {
        {"full device", "/dev/full", O_WRONLY,
         "ERROR:Raster(writing the printer stream failed: No space left on device, cups:successful-ok)\n"},
        {"read-only descriptor", "/dev/null", O_RDONLY,
         "ERROR:Raster(writing the printer stream failed: Bad file descriptor, cups:successful-ok)\n"},
    };
    for (const auto &c : cases) {
        auto result = run_in_child([&] {
            printer_stream out;
            const int fd = open(c.device, c.flags);
            dup2(fd, 1);
            out.write_bytes("\x1b\x40", 2);
            out.flush();
            std::fputs("not reached\n", stderr);
        });
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, c.line) << c.name;
    }
}

// Standard output is written in blocks of the buffer, in the order of the writes: small
// writes wait in the buffer until it fills or is flushed, a block larger than the buffer
// follows what the buffer held.
TEST(OutputChannel, StandardOutputIsBufferedUntilFlushed) {
    auto result = run_in_child([] {
        printer_stream out;
        struct stat st {};
        std::string sent;
        auto put = [&](const std::string &bytes) {
            out.write_bytes(bytes.data(), int32_t(bytes.size()));
            sent += bytes;
        };
        auto on_file = [&] { return fstat(1, &st) == 0 ? size_t(st.st_size) : size_t(-1); };
        for (int i = 0; i < 1000; ++i) put(std::string(7, char(i)));
        if (on_file() != 0) _exit(2); // 7000 bytes: still in the buffer
        put(std::string(100000, '\x5a'));
        if (on_file() != sent.size()) _exit(3); // the buffer, then the large block
        for (int i = 0; i < 12000; ++i) put(std::string(7, char(i * 3)));
        const size_t before_flush = on_file();
        if (before_flush <= 107000 || before_flush >= sent.size()) _exit(4); // the buffer filled once
        out.flush();
        if (on_file() != sent.size()) _exit(5);
        std::string back(sent.size(), '\0');
        if (pread(1, back.data(), back.size(), 0) != ssize_t(back.size()) || back != sent) _exit(6);
        _exit(0);
    });
    EXPECT_EQ(result.status, 0) << "2: small writes went out at once, 3: a large block overtook or waited, "
                                   "4: a full buffer was not written, 5: flush left bytes behind, 6: bytes differ";
}

// A buffered write fails where the bytes reach the descriptor, at a flush or where the
// buffer fills: one ERROR line and status 1 either way, and nothing after it.
TEST(OutputChannel, ABufferedWriteThatFailsEndsTheProcessWithOneErrorLine) {
    const char *line = "ERROR:Raster(writing the printer stream failed: No space left on device, cups:successful-ok)\n";
    for (const bool flush : {true, false}) {
        auto result = run_in_child([&] {
            printer_stream out;
            const int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
            if (flush) {
                out.write_bytes("\x1b\x40", 2);
                out.flush();
            } else {
                for (int i = 0; i < 1000; ++i) out.write_bytes(std::string(100, 'x').data(), 100);
            }
            std::fputs("not reached\n", stderr);
        });
        EXPECT_EQ(result.status, 1) << flush;
        EXPECT_EQ(result.err, line) << flush;
    }
}

// SIGTERM is held back around a write only while a trace is open: untraced, the handler
// writes nothing that a write could be split by.
TEST(OutputChannel, SigtermIsHeldBackOnlyWhileTracing) {
    int blocked = -1;
    const output_sink probe{&blocked, [](void *context, const void *, size_t) {
                                sigset_t now;
                                sigprocmask(SIG_BLOCK, nullptr, &now);
                                *static_cast<int *>(context) = sigismember(&now, SIGTERM);
                                return true;
                            }};
    {
        printer_stream out(&probe);
        out.write_bytes("x", 1);
        EXPECT_EQ(blocked, 0) << "untraced";
        out.write_string("y");
        EXPECT_EQ(blocked, 0) << "untraced string";
    }
    TempDir dir;
    ASSERT_EQ(tarn_trace_init(dir.file("trace").c_str()), 0);
    {
        printer_stream out(&probe, tarn_trace_handle);
        out.write_bytes("x", 1);
        EXPECT_EQ(blocked, 1) << "traced";
        out.write_string("y");
        EXPECT_EQ(blocked, 1) << "traced string";
    }
    tarn_trace_exit();
}

// A closed standard output is never handed to a later open (the trace file, say): writes
// to it fail as they would have.
TEST(OutputChannel, ClosedStandardOutputStaysUnusable) {
    auto result = run_in_child([] {
        printer_stream out;
        close(1);
        prepare_standard_streams();
        const int next = open("/dev/null", O_WRONLY);
        if (next == 1) _exit(3);
        out.write_bytes("x", 1);
        out.flush();
    });
    EXPECT_EQ(result.status, 1) << "3: the descriptor was given to a later open";
    EXPECT_EQ(result.err, "ERROR:Raster(writing the printer stream failed: Bad file descriptor, cups:successful-ok)\n");
}

// A backend that went away: the write fails with EPIPE instead of SIGPIPE ending the
// process without a word.
TEST(OutputChannel, ABrokenPipeIsAFailedWrite) {
    auto result = run_in_child([] {
        printer_stream out;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) _exit(5);
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        prepare_standard_streams();
        out.write_bytes("x", 1);
        out.flush();
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ERROR:Raster(writing the printer stream failed: Broken pipe, cups:successful-ok)\n");
}

// A hex line far longer than any internal buffer, checked against printf's own rendering.
TEST(OutputChannel, LongBlockTracesEveryByte) {
    std::string data;
    for (int i = 0; i < 40000; ++i) data += char((i * 7 + i / 256) & 0xff);
    std::string hex_line;
    for (unsigned char c : data) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%x ", unsigned(c));
        hex_line += item;
    }
    outlets got = run_traced([&](printer_stream &out) { out.write_bytes(data.data(), int32_t(data.size())); });
    EXPECT_TRUE(got.out == data);
    EXPECT_EQ(got.trace, "+write_bytes start(data_size:40000):\n" + hex_line +
                             "\n-write_bytes finished(writed:1).\n");
}

} // namespace
