// What one call left on each outlet of a process: the printer stream (standard output),
// standard error and the trace.
#pragma once

#include <functional>
#include <string>

#include "util/printer_stream.h"

namespace util_test {

struct outlets {
    std::string out, err, trace;
};

// Runs `call` with tracing into a fresh file (or with tracing off) and stdout and stderr
// captured; its printer stream is standard output, traced into that file.
outlets run_traced(const std::function<void(printer_stream &)> &call, bool tracing = true);
outlets run_traced(const std::function<void()> &call, bool tracing = true);

} // namespace util_test
