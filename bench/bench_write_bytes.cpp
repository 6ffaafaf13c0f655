// Cost of the trace: write_bytes of a 1 MiB block with tracing on (into a temporary file)
// against tracing off. The printer stream goes to /dev/null in both runs.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/tarn_trace.h"
#include "util/util.h"

namespace {

constexpr int32_t block_size = 1 << 20;

std::vector<unsigned char> make_block() {
    std::vector<unsigned char> block(block_size);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + i / 251);
    return block;
}

// Sends standard output to /dev/null for one benchmark run, so the report still reaches
// the terminal.
class stdout_to_null {
public:
    stdout_to_null() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~stdout_to_null() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

std::string trace_path() {
    const char *base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/bench-write-bytes-trace";
}

void write_bytes_untraced(benchmark::State &state) {
    const auto block = make_block();
    stdout_to_null redirect;
    tarn_trace_exit();
    for (auto _ : state) write_bytes(block.data(), block_size);
    state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

void write_bytes_traced(benchmark::State &state) {
    const auto block = make_block();
    const std::string path = trace_path();
    stdout_to_null redirect;
    for (auto _ : state) {
        state.PauseTiming();
        if (tarn_trace_init(path.c_str()) != 0) { // truncates the last iteration's text
            state.SkipWithError("cannot create the trace file");
            break;
        }
        state.ResumeTiming();
        write_bytes(block.data(), block_size);
    }
    tarn_trace_exit();
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

} // namespace

BENCHMARK(write_bytes_untraced)->Unit(benchmark::kMicrosecond);
BENCHMARK(write_bytes_traced)->Unit(benchmark::kMicrosecond);
