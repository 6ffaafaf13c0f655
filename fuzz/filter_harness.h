// The filter's job path run in process: the printer stream goes to a sink, the fatal exit
// becomes an exception the fuzzer catches, and the filter's message lines go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

// Thrown where the filter would end its process (an ERROR line, or a failed write).
struct filter_exit {
    int status;
};

// Once per fuzzer: the filter's standard error lines go to /dev/null (the fuzzer's own
// output and the sanitizers' reports still reach the real standard error).
void silence_filter_messages();

// Before each run: the sink takes up to `budget` printer bytes (and a few thousand
// writes), then sets the cancel flag, as a SIGTERM would, so that a page with 2^31
// copies ends in time.
void reset_printer_sink(uint64_t budget);

// A descriptor whose contents are `data`, read from the start; the same descriptor is
// reused by every call.
int input_descriptor(std::string_view data);

} // namespace fuzz
