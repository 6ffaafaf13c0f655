/*
 * Runs one printer action with its standard output and trace captured, thins the trace to what the
 * action itself wrote, and unpacks PackBits data. run() puts a traced stream into the device just
 * while the action lasts; it returns the raw trace, which action_lines() then filters.
 */
#include "print_fixture.h"

#include <sstream>

#include "capture.h"
#include "util/printer_stream.h"
#include "util/tarn_trace.h"

namespace print_test {

sent run(device &d, const std::function<int()> &action) {
    tarn_test::TempDir dir;
    const std::string path = dir.file("trace");
    tarn_trace_init(path.c_str());
    tarn_test::FdCapture out(1);
    int result;
    {
        printer_stream stream(nullptr, tarn_trace_handle);
        d.dev.out = &stream;
        d.dev.trace = tarn_trace_handle;
        result = action();
        stream.flush();
        d.dev.out = &d.stdout_stream;
        d.dev.trace = nullptr;
    }
    // The stream has been flushed and destroyed by now, so the capture holds all that the action
    // sent.
    std::string bytes = out.take();
    tarn_trace_exit();
    return {result, bytes, tarn_test::read_file(path)};
}

std::vector<std::string> action_lines(const std::string &trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("+write_bytes", 0) == 0 ||
            line.rfind("-write_bytes", 0) == 0 || line.rfind("0x", 0) == 0)
            continue;
        lines.push_back(line);
    }
    return lines;
}

} // namespace print_test

namespace print_test {
bool unpack(const std::string &packed, std::string &out) {
    out.clear();
    for (size_t i = 0; i < packed.size();) {
        const int n = int(int8_t(packed[i++]));
        if (n >= 0) {
            if (packed.size() - i < size_t(n) + 1) return false;
            out.append(packed, i, size_t(n) + 1);
            i += size_t(n) + 1;
        } else if (n == -128) {
            return false; // never written by the encoder
        } else {
            if (i >= packed.size()) return false;
            // Here n is -127 to -1: header 0xFE is -2, so the next byte is written 1 - (-2) = 3
            // times.
            out.append(size_t(1 - n), packed[i++]);
        }
    }
    return true;
}
} // namespace print_test
