// Trace file: opening, closing, the dump, and sharing the trace with a SIGTERM handler.

#include "util/tarn_trace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "child.h"
#include "util/printer_stream.h"

using tarn_test::FdCapture;
using tarn_test::read_file;
using tarn_test::TempDir;
using tarn_test::write_file;

namespace {

// Init is driven down two paths here: a name that does not exist yet, where the permissions are
// checked, and a file that already holds text, which must come out with only the new lines.
TEST(TraceInit, CreatesTheFileForItsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.file("trace");
    write_file(path, "last run's trace\n");
    chmod(path.c_str(), 0644);
    const std::string fresh = dir.file("fresh");
    mode_t saved = umask(0); // the mode must come from the open, not from the umask
    ASSERT_EQ(tarn_trace_init(fresh.c_str()), 0);
    umask(saved);
    ASSERT_NE(tarn_trace_handle, nullptr);
    // Close-on-exec keeps the trace descriptor from leaking into a program that this process later
    // executes.
    EXPECT_TRUE(fcntl(trace_descriptor(), F_GETFD) & FD_CLOEXEC);
    struct stat st{};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A second init closes the first file and truncates an existing one.
    trace(tarn_trace_handle, "one\n");
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    // The handle is read from the global again because the second init replaced it; a copy kept
    // from before would refer to a closed stream.
    trace(tarn_trace_handle, "two\n");
    tarn_trace_exit();
    EXPECT_EQ(read_file(fresh), "one\n");
    EXPECT_EQ(read_file(path), "two\n");
}

// Each case first opens a working trace, so the failing init has something to close. That
// separates "tracing was switched off" from "tracing was never on".
TEST(TraceInit, FailureLeavesTracingOffAndReturnsTheReason) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    write_file(victim, "keep");
    const std::string link = dir.file("trace");
    // The link points at a file with known contents, so an init that followed it and truncated the
    // target would show up in the last checks.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    struct {
        std::string path;
        // Init returns the errno value itself, not -1, so the cases can compare it directly.
        int reason;
    } cases[] = {
        {dir.file("missing/trace"), ENOENT},
        {link, ELOOP}, // a symbolic link is never followed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(tarn_trace_init(dir.file("earlier").c_str()), 0);
        EXPECT_EQ(tarn_trace_init(c.path.c_str()), c.reason);
        EXPECT_EQ(tarn_trace_handle, nullptr);
        // From here to the end of the loop every trace entry point is called with tracing off.
        // Each must accept the null handle or the missing trace and do nothing, including an exit
        // with nothing open.
        trace(tarn_trace_handle, "nowhere\n");
        trace_signal_safe("nowhere\n");
        printer_stream(nullptr, tarn_trace_handle).write_bytes("x", 0);
        tarn_trace_exit();
    }
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_EQ(read_file(dir.file("earlier")), ""); // closed by the failed init, untouched since
}

// The cap: the line that would pass it is replaced by the last line, which says the trace
// was cut; nothing is written after it, and tracing is off from then on.
TEST(TraceLimit, CutLineEndsATraceThatReachesTheLimit) {
    // In the second case the lines are 101 and 31 bytes. Together they make 132, over the 120
    // available, so the whole second line gives way to the cut line. "never" is only 6 bytes and
    // would still fit after the first line, but tracing is already off. In the third case the text
    // before the cut has no newline, so one is added to start the cut line on a line of its own.
    TempDir dir;
    const std::string path = dir.file("trace");
    struct {
        const char *name;
        std::vector<std::string> lines; // written one trace() each
        std::string expected;
    } cases[] = {
        {"below the limit", {"one\n", "two\n"}, "one\ntwo\n"},
        // 200 bytes of limit, 80 kept for the cut line: 120 bytes of lines.
        {"cut after a whole line",
         {std::string(100, 'a') + "\n", std::string(30, 'b') + "\n", "never\n"},
         std::string(100, 'a') + "\n[trace cut: it reached its limit of 200 bytes]\n"},
        {"cut inside a line",
         {std::string(100, 'a'), std::string(30, 'b') + "\n"},
         std::string(100, 'a') + "\n[trace cut: it reached its limit of 200 bytes]\n"},
    };
    // The limit is set once before the loop and holds across each init and exit in it. It is
    // process-wide state, which is why the default is put back at the end for later tests.
    tarn_trace_set_limit(200);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
        // The global handle is passed afresh for each line, so after the cut the calls receive
        // null. The "%s" keeps the line from being read as a format.
        for (const auto &line : c.lines) trace(tarn_trace_handle, "%s", line.c_str());
        // The signal-safe path must obey the cut as well: this line appears in the file only in
        // the case that stays below the limit.
        trace_signal_safe("handler\n");
        const bool cut = c.expected.find("cut:") != std::string::npos;
        EXPECT_EQ(tarn_trace_handle == nullptr, cut);
        tarn_trace_exit();
        EXPECT_EQ(read_file(path), cut ? c.expected : c.expected + "handler\n");
    }
    tarn_trace_set_limit(TARN_TRACE_DEFAULT_LIMIT);
}

TEST(TraceLimit, HexOfABlockCountsToo) {
    TempDir dir;
    const std::string path = dir.file("trace");
    // Each 0x1b byte takes five characters as "0x1b ", so the block needs 50000 characters of hex,
    // far beyond this limit.
    tarn_trace_set_limit(4096);
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    const std::string block(10000, '\x1b');
    FdCapture out(1);
    {
        printer_stream stream(nullptr, tarn_trace_handle);
        stream.write_bytes(block.data(), int32_t(block.size()));
        // The same stream object, built while tracing was still on, goes on past the cut; a trace
        // that ends midway must not disturb the printing.
        stream.write_bytes(block.data(), int32_t(block.size())); // after the cut: untraced
        stream.flush();
    }
    EXPECT_EQ(out.take(), block + block); // the printer gets every byte
    tarn_trace_exit();
    tarn_trace_set_limit(TARN_TRACE_DEFAULT_LIMIT);
    const std::string text = read_file(path);
    EXPECT_LE(text.size(), 4096u);
    // The hex is dropped whole and not shortened to fit, while the start line, finished before it,
    // stays.
    EXPECT_EQ(text, "+write_bytes start(data_size:10000):\n[trace cut: it reached its limit of 4096 bytes]\n");
}

// Two jobs at once: the second finds the trace locked, leaves it as it is and runs
// untraced; once the first has closed it, the next job takes it again.
TEST(TraceInit, ASecondTracerFindsTheTraceInUse) {
    TempDir dir;
    const std::string path = dir.file("trace");
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    trace(tarn_trace_handle, "first job\n");
    // The child plays the second job. It inherits the parent's open trace, yet its own init on the
    // same path must be refused.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The verdict travels in the exit status. _exit skips the stdio flush and the exit
        // handlers, so the child writes out nothing buffered by the parent and does not go on into
        // the remaining tests.
        _exit(tarn_trace_init(path.c_str()) == TRACE_REFUSED_IN_USE ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    trace(tarn_trace_handle, "still the first\n");
    tarn_trace_exit();
    // Both lines being there shows that the refused init neither truncated the file nor upset the
    // first job's position in it.
    EXPECT_EQ(read_file(path), "first job\nstill the first\n");
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    tarn_trace_exit();
    EXPECT_EQ(read_file(path), "");
}

// The name "stdout" selects the standard stream in place of a file. Trace text and printer bytes
// then share one descriptor, so the expected string also fixes their order: start line and hex,
// the raw bytes, then the finish line.
TEST(TraceInit, StdoutTracesIntoThePrinterStreamAndStaysOpen) {
    FdCapture out(1);
    ASSERT_EQ(tarn_trace_init("stdout"), 0);
    EXPECT_EQ(tarn_trace_handle, stdout);
    printer_stream(nullptr, tarn_trace_handle).write_bytes("\x1b\x40\x0a", 3);
    tarn_trace_exit();
    tarn_trace_exit(); // a second call does nothing
    EXPECT_EQ(tarn_trace_handle, nullptr);
    // This text arrives only if closing the trace left stdout itself open.
    std::fputs("after", stdout);
    EXPECT_EQ(out.take(), "+write_bytes start(data_size:3):\n0x1b 0x40 0xa \n"
                          "\x1b\x40\x0a"
                          "-write_bytes finished(writed:1).\n"
                          "after");
}

TEST(TraceLines, LongAndUnformattedLinesAreWrittenWhole) {
    TempDir dir;
    const std::string path = dir.file("trace");
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    const std::string long_text(3000, 'q');
    trace(tarn_trace_handle, "\tname:%s.\n", long_text.c_str());
    // The length is given explicitly because the text holds a NUL: three letters, the NUL, four
    // letters and the newline make 9 bytes, and a strlen would stop after 3.
    trace_text(tarn_trace_handle, "raw\0byte\n", 9);
    // There is no newline here and none may be added, so the "7" of the next call must land
    // directly behind the full stop.
    trace(tarn_trace_handle, "-cancel_handler finished.");
    trace(tarn_trace_handle, "%d\n", 7);
    tarn_trace_exit();
    EXPECT_EQ(read_file(path),
              "\tname:" + long_text + ".\n" + std::string("raw\0byte\n", 9) + "-cancel_handler finished.7\n");
}

// Every finished line is in the file, whenever the process dies.
TEST(TraceLines, KilledProcessLeavesEveryFinishedLine) {
    TempDir dir;
    const std::string path = dir.file("trace");
    // This runs in a child because SIGKILL cannot be caught: no exit handler or stdio flush runs,
    // so whatever the file holds was written out before the signal.
    auto result = util_test::run_in_child([&] {
        tarn_trace_init(path.c_str());
        trace(tarn_trace_handle, "+start_doc start.\n");
        printer_stream(nullptr, tarn_trace_handle).write_bytes("\x1b\x40", 2);
        raise(SIGKILL);
    });
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_EQ(read_file(path), "+start_doc start.\n+write_bytes start(data_size:2):\n0x1b 0x40 \n"
                               "-write_bytes finished(writed:1).\n");
}

TEST(TraceDump, BracketedTwoDigitHex) {
    struct {
        const char *name;
        // A std::string carries its own length, so the data may contain NUL bytes.
        std::string data;
        std::string expected;
    } cases[] = {
        {"count 0", "", "[DUMP(0):].\r\n"},
        {"two digits always", std::string("\x00\x1b\xa3\xff\x0a", 5), "[DUMP(5):0x00 0x1b 0xa3 0xff 0x0a ].\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        tarn_trace_dump(stream, c.data.data(), uint32_t(c.data.size()));
        EXPECT_EQ(util_test::read_all(stream), c.expected);
    }
}

// A file trace is open during the call, so this also shows that a null stream does not fall back
// to the current trace, nor to stdout or stderr.
TEST(TraceDump, NullStreamWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("trace");
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    FdCapture out(1), err(2);
    tarn_trace_dump(nullptr, "\x01", 1);
    tarn_trace_exit();
    EXPECT_EQ(out.take() + err.take(), "");
    EXPECT_EQ(read_file(path), "");
}

// ---- the hex text of every style, against printf's own rendering ----

std::string printf_hex(const std::string &data, hex_style style) {
    // This is the slow but plain reference for the fast hex writer. The signed style widens the
    // byte as a negative int, so 0xa3 becomes "0xffffffa3 ", while the unsigned byte style gives
    // "0xa3 ". A zero byte is "0x0 " in both of these and "0x00 " in the two-digit style.
    std::string text;
    for (char c : data) {
        // The longest item is eight hex digits with "0x" and a space, 11 characters plus the NUL.
        char item[16];
        if (style == hex_style::byte)
            std::snprintf(item, sizeof item, "0x%x ", unsigned(static_cast<unsigned char>(c)));
        else if (style == hex_style::signed_char)
            std::snprintf(item, sizeof item, "0x%x ", unsigned(int(static_cast<signed char>(c))));
        else
            std::snprintf(item, sizeof item, "0x%02x ", unsigned(static_cast<unsigned char>(c)));
        text += item;
    }
    return text;
}

std::string hex_line(const std::string &data, hex_style style) {
    FILE *stream = std::tmpfile();
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // string; hence EXPECT and a return by hand.
    EXPECT_NE(stream, nullptr);
    if (!stream) return "";
    trace_hex(stream, "<", data.data(), data.size(), style, ">\n");
    return util_test::read_all(stream);
}

// The text is built many bytes at a time: every length around the width of one step,
// every byte value at every place within a step, runs of short and long entries, and a
// line longer than the block the trace is written in.
TEST(TraceHex, EveryStyleMatchesPrintf) {
    std::string all_values;
    for (int i = 0; i < 256; ++i) all_values += char(i);
    std::string shuffled = all_values;
    // Swapping only rearranges, so every byte value is still present exactly once. The fixed
    // formula makes a failure repeat on the next run.
    for (size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 97 + 31) % shuffled.size()]);
    std::string long_block;
    // Every 23rd byte is zero, which puts the shortest entry among longer ones. An entry is at
    // least four characters, so the line is at least 480000 characters long.
    for (int i = 0; i < 120000; ++i) long_block += char(i % 23 == 0 ? 0 : (i * 7 + i / 256) & 0xff);
    std::vector<std::string> inputs = {all_values, shuffled, std::string(40, '\0'), std::string(40, '\x0f'),
                                       std::string(40, '\x10'), std::string(40, '\xff'), long_block};
    for (size_t length = 0; length <= 48; ++length) inputs.push_back(shuffled.substr(length * 5, length));
    for (hex_style style : {hex_style::byte, hex_style::signed_char, hex_style::two_digits}) {
        for (const std::string &data : inputs) {
            SCOPED_TRACE("style " + std::to_string(int(style)) + ", " + std::to_string(data.size()) + " bytes");
            const std::string got = hex_line(data, style);
            const std::string expected = std::string("<").append(printf_hex(data, style)).append(">\n");
            // Comparing by hand keeps a mismatch from printing both complete lines; only the first
            // 200 characters are shown.
            ASSERT_TRUE(got == expected) << got.substr(0, 200);
        }
    }
}

// ---- the SIGTERM handler writing into the trace while the main flow does ----

volatile sig_atomic_t handler_runs = 0;

void on_sigterm(int) {
    trace_signal_safe("+cancel_handler(signum:15) start.\n");
    // SIGTERM stays blocked while its handler runs, so the handler cannot interrupt itself between
    // this read and the store.
    handler_runs = handler_runs + 1;
    trace_signal_safe("-cancel_handler finished.\n");
}

TEST(TraceSignalSafe, HandlerLinesNeverSplitAMainFlowLine) {
    TempDir dir;
    const std::string path = dir.file("trace");
    struct sigaction action{}, saved{};
    // Without SA_RESTART, a blocking call that the signal interrupts is not restarted by the
    // system.
    action.sa_handler = on_sigterm; // empty mask, no flags, as the filter installs it
    ASSERT_EQ(sigaction(SIGTERM, &action, &saved), 0);
    ASSERT_EQ(tarn_trace_init(path.c_str()), 0);
    handler_runs = 0;

    // Lines much longer than a stdio buffer, so each takes several write(2) calls.
    const std::string payload(20000, 'p');
    std::string block;
    for (int i = 0; i < 3000; ++i) block += char(i);
    const std::string block_hex = [&] {
        std::string text;
        for (unsigned char c : block) {
            char item[8];
            std::snprintf(item, sizeof item, "0x%x ", unsigned(c));
            text += item;
        }
        return text;
    }();

    // The process id is taken before the fork, so the child has its target at hand.
    const pid_t parent = getpid();
    std::fflush(stdout);
    pid_t sender = fork();
    ASSERT_GE(sender, 0);
    if (sender == 0) {
        for (int i = 0; i < 300; ++i) {
            // Signals that arrive while one is already pending merge into it, so the handler may
            // run fewer than 300 times. The checks at the end therefore count against handler_runs
            // and not against the number sent.
            kill(parent, SIGTERM);
            usleep(300);
        }
        _exit(0);
    }
    FdCapture out(1); // write_bytes sends its block to the printer stream
    int lines = 0;
    {
        printer_stream stream(nullptr, tarn_trace_handle);
        for (;;) {
            trace(tarn_trace_handle, "\tline %d:%s.\n", lines++, payload.c_str());
            stream.write_bytes(block.data(), int32_t(block.size()));
            int status;
            // WNOHANG returns 0 while the sender is alive, so the main flow keeps writing for as
            // long as signals can come, and does at least one full round.
            if (waitpid(sender, &status, WNOHANG) == sender) break;
        }
        stream.flush();
    }
    out.take();
    tarn_trace_exit();
    // The sender has been reaped by now, so it can send nothing more to the restored action, which
    // by default would end the process.
    sigaction(SIGTERM, &saved, nullptr);
    ASSERT_GT(handler_runs, 0);

    std::istringstream file(read_file(path));
    const std::string handler_start = "+cancel_handler(signum:15) start.";
    const std::string handler_end = "-cancel_handler finished.";
    const std::string bytes_start = "+write_bytes start(data_size:3000):";
    const std::string bytes_end = "-write_bytes finished(writed:1).";
    int handler_lines = 0, main_lines = 0, expected_line = 0;
    std::string line;
    // Each line must be a complete handler line, a complete write_bytes line, or the numbered line
    // that is due next. A fragment matches none of these and fails in the last branch, which also
    // catches lost or reordered numbered lines.
    while (std::getline(file, line)) {
        if (line == handler_start || line == handler_end) {
            ++handler_lines;
        } else if (line == bytes_start || line == bytes_end || line == block_hex) {
            ++main_lines;
        } else {
            const std::string expected = "\tline " + std::to_string(expected_line) + ":" + payload + ".";
            ASSERT_TRUE(line == expected) << "split line of " << line.size() << " bytes after main line "
                                          << main_lines << ": " << line.substr(0, 80);
            ++expected_line;
            ++main_lines;
        }
    }
    EXPECT_EQ(expected_line, lines);
    // One round of the loop gives four lines: the numbered one, the write_bytes start, the hex and
    // the finish.
    EXPECT_EQ(main_lines, lines * 4);
    // Each run of the handler adds two lines, and none may be lost even when the signal came in
    // the middle of a main line.
    EXPECT_EQ(handler_lines, 2 * handler_runs);
}

} // namespace
