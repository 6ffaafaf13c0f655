// The raster stream through the job path, in process, as the filter runs it
// (print_document): start of the document, the page loop (headers, pixels, copies) and the
// end of the document, the printer stream to the harness's standard output. Any input ends
// in the end of the stream, a cancel (the sink's, after its budget), a failed step or the
// filter's fatal exit: never a crash, a sanitizer report or a hang.
//
// Input: one byte of settings (which start and end actions run, post-print action, paper
// type, blank-row trimming, and the output path: framed packets or ESC/POS raster), then
// the raster stream.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/job.h"
#include "filter_harness.h"

namespace {

// Enough for every page a small input can describe; past it the sink cancels the job.
constexpr uint64_t PRINTER_BUDGET = 1u << 20;

dev_options settings_of(uint8_t settings) {
    dev_options o{};
    init_dev_mode(&o);
    o.motion_v = o.dot_unit;
    o.beepcontrol = settings & 3;
    o.drawer1 = (settings >> 2) & 3;
    o.externalbeepcontrol = (settings >> 4) & 1 ? 2 : 0;
    o.postprintaction = (settings >> 5) & 1 ? 1 : 2;
    o.papertype = (settings >> 6) & 1 ? 2 : 0;
    o.trimmargin = (settings >> 6) & 1 ? 1 : -1;
    o.output_path = (settings >> 7) & 1 ? OUTPUT_RASTER : OUTPUT_PACKETS;
    return o;
}

} // namespace

// A header can announce lines of up to 4 GiB, and libcups allocates a line buffer for it
// before the filter sees the header; the filter's own page buffer may take 2 GiB. Both
// are allocated lazily by the system, and both callers handle a failed allocation: let
// the sanitizer fail those allocations rather than report them as running out of memory.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silence_filter_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const dev_options settings = settings_of(data[0]);
    raster_input input;
    input.fd = fuzz::input_descriptor(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));
    fuzz::reset_printer_sink(PRINTER_BUDGET);
    cups_raster_t *raster = open_raster_input(&input);
    if (!raster) return 0; // the filter's "cupsRasterOpen failed"
    try {
        print_job job(settings, nullptr);
        print_document(job, raster, &input);
    } catch (const fuzz::filter_exit &exit) {
        if (exit.status != 1) std::abort();
    }
    cupsRasterClose(raster);
    return 0;
}
