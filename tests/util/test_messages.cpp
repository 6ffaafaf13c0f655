// Message lines, the fatal exit and its failure scope, and the lines of error codes.

#include "util/messages.h"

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

// ---- message lines ----

struct message_case {
    // Shown through SCOPED_TRACE, so a failed check says which row it came from.
    const char *name;
    std::function<void()> call;
    std::string trace, err;
    // Expected bytes of standard output as spaced hex pairs; an empty string means that nothing
    // may reach the printer.
    const char *out_hex;
};

TEST(MessageLines, EachLevelWritesItsLines) {
    // The trace copy and the standard error line differ in their endings: "hello" at MSG_INFO is
    // traced as "INFO: hello" but printed with a blank before the line feed. At MSG_DEBUG the
    // printed line carries the cups status in place of that blank, and MSG_DUMP shares the DEBUG
    // label without the status.
    const std::vector<message_case> cases = {
        {"info", [] { msg(MSG_INFO, "hello"); }, "INFO: hello\n", "INFO: hello \n", ""},
        {"debug", [] { msg(MSG_DEBUG, "hello"); }, "DEBUG: hello\n",
         "DEBUG: hello (cups:successful-ok)\n", ""},
        {"dump", [] { msg(MSG_DUMP, "hello"); }, "DEBUG: hello\n", "DEBUG: hello \n", ""},
        {"warning", [] { msg(MSG_WARNING, "hello"); }, "WARNING: hello\n", "WARNING: hello \n", ""},
        {"output goes to the printer", [] { msg(MSG_OUTPUT, "hi"); },
         "OUTPUT: hi\n+write_string start(data_size:2).\n\tText:hi.\n\tHex:0x68 0x69 \n"
         "-write_string finished(writed:1).\n",
         "", "68 69"},
        {"3 is not INFO|DEBUG", [] { msg(3, "hello"); }, "", "", ""},
        {"96 is not OUTPUT|DUMP", [] { msg(96, "hello"); }, "", "", ""},
        {"negative level", [] { msg(-1, "hello"); }, "", "", ""},
        {"text printed unchanged", [] { msg(MSG_INFO, "a%sb\nc"); }, "INFO: a%sb\nc\n",
         "INFO: a%sb\nc \n", ""},
        {"info() alone has no trace copy", [] { info("x"); }, "", "INFO: x \n", ""},
        {"dump() alone has no trace copy", [] { dump("x"); }, "", "DEBUG: x \n", ""},
        {"debug() alone has no trace copy", [] { debug("x"); }, "", "DEBUG: x (cups:successful-ok)\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        outlets got = run_traced(c.call);
        EXPECT_EQ(got.trace, c.trace);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(hex(got.out), hex(unhex(c.out_hex)));
    }
}

// The trace descriptor of the child, checked once the process is on its way out.
int child_trace_fd = -1;
// Runs from exit() in the child. A cleared handle is not enough: F_GETFD must also fail on the
// saved number, which proves that the descriptor itself is closed. Otherwise _exit(3) replaces the
// status 1 that the test expects.
void expect_trace_closed_at_exit() {
    if (tarn_trace_handle != nullptr || fcntl(child_trace_fd, F_GETFD) != -1) _exit(3);
}

struct fatal_case {
    const char *name;
    std::function<void()> call;
    std::string trace_tail; // what the call adds to the trace
    // The whole of the child's standard error, so a second line or a stray message fails the case.
    std::string err;
};

TEST(FatalExit, WritesItsLineClosesTheTraceAndExitsWithOne) {
    const std::vector<fatal_case> cases = {
        {"error", [] { error("boom"); }, "", "ERROR:Raster(boom, cups:successful-ok)\n"},
        {"error keeps the caller's newline inside the parentheses",
         [] { error("ERROR: rastertotarn job-id user title copies options [file]\n"); }, "",
         "ERROR:Raster(ERROR: rastertotarn job-id user title copies options [file]\n"
         ", cups:successful-ok)\n"},
        {"msg MSG_ERROR", [] { msg(MSG_ERROR, "bad"); }, "ERROR: bad\n",
         "ERROR:Raster(bad, cups:successful-ok)\n"},
        {"msgerrno MSG_ERROR", [] { msgerrno(MSG_ERROR, -3); },
         "ERROR: error(-3):Printer model type is error. Please use the printer with expected type.\n",
         "ERROR:Raster(error(-3):Printer model type is error. Please use the printer with expected "
         "type., cups:successful-ok)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("trace");
        // The fatal call ends only the forked child. The trace is opened there too, and the parent
        // reads the file by its path afterwards.
        auto result = run_in_child([&] {
            if (tarn_trace_init(path.c_str()) != 0) _exit(2);
            child_trace_fd = trace_descriptor();
            // Exit handlers run in reverse order of registration, so this one runs ahead of those
            // registered before it; the trace has to be closed by then.
            std::atexit(expect_trace_closed_at_exit);
            trace(tarn_trace_handle, "before\n");
            c.call();
        });
        // Other values tell what went wrong: 2 if the trace did not open, 3 if it was still open
        // at exit, 99 if the call returned.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        // The line traced before the call must survive the exit. For a plain error() the tail is
        // empty, as only msg() and msgerrno() add a trace copy.
        EXPECT_EQ(read_file(path), "before\n" + c.trace_tail);
    }
}

// Inside a failure scope the same calls throw the text instead, and the process goes on.
TEST(FatalExit, InsideAFailureScopeTheStepFails) {
    for (const auto &call : std::vector<std::function<void()>>{[] { error("boom"); }, [] { msg(MSG_ERROR, "boom"); }}) {
        // Lives for one pass of the loop, so each call gets a scope of its own and none is left
        // when the loop ends.
        failure_scope failures;
        try {
            call();
            ADD_FAILURE() << "returned";
        } catch (const job_failure &failure) {
            // The exception carries the bare text, without the ERROR:Raster( wrapper or the cups
            // status.
            EXPECT_EQ(failure.text, "boom");
        }
    }
    // With the last scope destroyed, error() ends the process again; EXPECT_EXIT runs it in a
    // child process and matches its standard error.
    EXPECT_EXIT(error("after the scope"), testing::ExitedWithCode(1), "ERROR:Raster\\(after the scope,");
}

// No trace is opened in this child, and the line and the status are the same as with one.
TEST(FatalExit, ErrorWithTracingOff) {
    auto result = run_in_child([] { error("Unable to open raster file"); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ERROR:Raster(Unable to open raster file, cups:successful-ok)\n");
}

// ---- message lines for error codes ----

struct errno_case {
    const char *name;
    std::function<int()> call;
    // The code itself comes back, even when the level is unknown and nothing is printed.
    int returned;
    std::string err;
};

TEST(ErrorCodeLines, FormatTheCodeAndItsMessage) {
    // 250 letters leave room for four more characters before the limit of 254, so " error(-1):..."
    // is cut to " err"; the blank and line feed of the message line are added after the cut.
    const std::string a250(250, 'a');
    const std::vector<errno_case> cases = {
        {"0 writes nothing", [] { return msgerrno(MSG_INFO, 0); }, 0, ""},
        {"0 writes nothing (with text)", [] { return msgerrno2(MSG_INFO, 0, "x"); }, 0, ""},
        {"catalogue text", [] { return msgerrno(MSG_INFO, -1); }, -1,
         "INFO: error(-1):Parameter is error. Please check the parameter is corrected. \n"},
        {"code without an entry", [] { return msgerrno(MSG_INFO, -30); }, -30,
         "INFO: error(-30):Printer Unknown Error! \n"},
        {"platform error number", [] { return msgerrno(MSG_DUMP, 2); }, 2,
         "DEBUG: error(2):No such file or directory \n"},
        {"message holding a line feed", [] { return msgerrno(MSG_INFO, -102); }, -102,
         "INFO: error(-102):Drive printer state error.\nPlease check printer state. \n"},
        {"with the caller's text", [] { return msgerrno2(MSG_DUMP, -2, "cut"); }, -2,
         "DEBUG: cut error(-2):There is not enough buffer. Please enlarge the buffer size..\n \n"},
        {"cut to 254 characters", [&] { return msgerrno2(MSG_INFO, -1, a250.c_str()); }, -1,
         "INFO: " + a250 + " err \n"},
        {"unknown level", [] { return msgerrno(3, -1); }, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int returned = 0;
        // The callable passed on returns nothing, so the result is carried out through the
        // captured variable.
        outlets got = run_traced([&] { returned = c.call(); }, false);
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(got.err, c.err);
    }
}

TEST(ErrorCodeLines, TraceCopyGoesThroughMsg) {
    // The trace gets the formatted text with the DEBUG label but without the cups status, just as
    // for a direct msg() at that level.
    outlets got = run_traced([] { msgerrno(MSG_DEBUG, -8); });
    EXPECT_EQ(got.trace, "DEBUG: error(-8):Unable to identify the printer model. Please correct the "
                         "printer model.\n");
}

} // namespace
