/*
 * Runs a call with descriptors 1 and 2 captured and, if tracing is asked for, a trace open on a
 * temporary file, then returns what reached each outlet.
 */
#include "outlets.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "util/tarn_trace.h"

using tarn_test::FdCapture;
using tarn_test::read_file;
using tarn_test::TempDir;

namespace util_test {

outlets run_traced(const std::function<void(printer_stream &)> &call, bool tracing) {
    TempDir dir;
    const std::string path = dir.file("trace");
    if (tracing) {
        EXPECT_EQ(tarn_trace_init(path.c_str()), 0);
    }
    outlets got;
    {
        FdCapture out(1), err(2);
        {
            // The inner scope flushes and destroys the stream before the captures are taken, so
            // buffered bytes reach `out`.
            printer_stream stream(nullptr, tarn_trace_handle);
            call(stream);
            stream.flush();
        }
        tarn_trace_exit();
        got.out = out.take();
        got.err = err.take();
    }
    if (tracing) got.trace = read_file(path);
    return got;
}

outlets run_traced(const std::function<void()> &call, bool tracing) {
    return run_traced([&](printer_stream &) { call(); }, tracing);
}

} // namespace util_test
