// Device creation from a PPD and a job option text, in process, then the start and the
// end of a job (print_job, as the filter runs it) with the settings it made, the printer
// stream to the harness's standard output. Any input
// ends in a device or in the filter's fatal exit: never a crash, a sanitizer report, a
// hang or a runaway count of printer bytes (the beepers' counts are bounded).
//
// Input: the job option text, a NUL byte, then the PPD text (without a NUL, the whole
// input is the option text and the PPD is empty).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devmode/devmode.h"
#include "job/job.h"
#include "filter_harness.h"

namespace {

// Far above what any settings can send at the start and the end of a job.
constexpr uint64_t PRINTER_BUDGET = 1u << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silence_filter_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    const std::string options(input.substr(0, split));
    const std::string_view ppd = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const int fd = fuzz::input_descriptor(ppd);
    static const std::string ppd_path = "/proc/self/fd/" + std::to_string(fd);
    setenv("PPD", ppd_path.c_str(), 1);

    fuzz::reset_printer_sink(PRINTER_BUDGET);
    tarn_printer_dev *dev = nullptr;
    try {
        tarn_printer_dev_creator(options.c_str(), &dev);
        print_job job(*dev->options, nullptr);
        // A step may fail (a builder refusing a setting); the job then ends as the filter's would.
        if (job.start()) job.finish();
    } catch (const fuzz::filter_exit &exit) {
        if (exit.status != 1) std::abort();
    }
    tarn_printer_dev_destroy(dev);
    if (cancel_flag) std::abort(); // the start and the end of a job went past the budget
    return 0;
}
