#include "filter_harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "job/page_reader.h"
#include "util/process_io.h"

// libcups' PPD reader loses a copied string on some malformed PPDs (a strdup in
// _ppdOpen): not the filter's memory, and nothing the filter can free.
extern "C" const char *__lsan_default_suppressions() { return "leak:_ppdOpen\n"; }

namespace {
uint64_t sink_budget = 0;
uint64_t sink_bytes = 0;
uint64_t sink_writes = 0;
// Writes before the sink cancels, whatever their size: a page of one byte sent 2^31
// times costs its writes, not its bytes.
constexpr uint64_t SINK_WRITE_BUDGET = 4096;
} // namespace

// In place of the filter's own (process_io.cpp): the printer stream's bytes are counted
// and dropped.
int put_printer_bytes(const void *, size_t length) {
    sink_bytes += length;
    if (sink_bytes > sink_budget || ++sink_writes > SINK_WRITE_BUDGET) cancel_flag = 1;
    return 0;
}

int put_printer_bytes2(const void *first, size_t first_length, const void *second, size_t second_length) {
    put_printer_bytes(first, first_length);
    return put_printer_bytes(second, second_length);
}

void end_process(int status) { throw fuzz::filter_exit{status}; }

namespace fuzz {

void silence_filter_messages() {
    if (FILE *null = std::fopen("/dev/null", "w")) stderr = null;
}

void reset_printer_sink(uint64_t budget) {
    sink_budget = budget;
    sink_bytes = 0;
    sink_writes = 0;
    cancel_flag = 0;
}

int input_descriptor(std::string_view data) {
    static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data.data(), data.size(), 0) != ssize_t(data.size()) ||
        lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    return fd;
}

} // namespace fuzz
