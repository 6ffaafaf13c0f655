// Cost of the trace: write_bytes of a 1 MiB block with tracing on (into a temporary file)
// against tracing off. In both runs the printer stream goes to a regular file, as it does
// under CUPS (a pipe to the backend), so the untraced run pays for its 1 MiB and the traced
// one for its 1 MiB plus about 5 MiB of trace text.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/tarn_trace.h"
#include "util/printer_stream.h"

namespace {

constexpr int32_t block_size = 1 << 20;

std::vector<unsigned char> make_block() {
    std::vector<unsigned char> block(block_size);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + i / 251);
    return block;
}

std::string temp_path(const char *name) {
    const char *base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/" + name;
}

// Sends standard output to a scratch file for one benchmark run, so the report still
// reaches the terminal; rewind() empties it between iterations.
class stdout_to_file {
public:
    stdout_to_file() : path_(temp_path("bench-write-bytes-out")) {
        std::fflush(stdout);
        saved_ = dup(1);
        int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        close(file);
    }
    ~stdout_to_file() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        unlink(path_.c_str());
    }
    void rewind() {
        std::fflush(stdout);
        if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) std::abort();
    }

private:
    std::string path_;
    int saved_;
};

std::string trace_path() { return temp_path("bench-write-bytes-trace"); }

void write_bytes_untraced(benchmark::State &state) {
    const auto block = make_block();
    stdout_to_file redirect;
    tarn_trace_exit();
    printer_stream out;
    for (auto _ : state) {
        state.PauseTiming();
        redirect.rewind();
        state.ResumeTiming();
        out.write_bytes(block.data(), block_size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

void write_bytes_traced(benchmark::State &state) {
    const auto block = make_block();
    const std::string path = trace_path();
    stdout_to_file redirect;
    for (auto _ : state) {
        state.PauseTiming();
        redirect.rewind();
        if (tarn_trace_init(path.c_str()) != 0) { // truncates the last iteration's text
            state.SkipWithError("cannot create the trace file");
            break;
        }
        printer_stream out(nullptr, tarn_trace_handle);
        state.ResumeTiming();
        out.write_bytes(block.data(), block_size);
    }
    tarn_trace_exit();
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

} // namespace

BENCHMARK(write_bytes_untraced)->Unit(benchmark::kMicrosecond);
BENCHMARK(write_bytes_traced)->Unit(benchmark::kMicrosecond);
