// The raster stream through the job path, in process: start of the document, the page
// loop (headers, pixels, copies) and the end of the document, the printer stream to a
// sink. Any input ends in the end of the stream, a cancel (the sink's, after its budget),
// or the filter's fatal exit: never a crash, a sanitizer report or a hang.
//
// Input: one byte of settings (which start and end actions run, post-print action, paper
// type, blank-row trimming, and the output path: framed packets or ESC/POS raster), then
// the raster stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <cups/raster.h>

#include "devmode/devmode.h"
#include "job/hook.h"
#include "job/job.h"
#include "job/raster_path.h"
#include "filter_harness.h"

namespace {

// Enough for every page a small input can describe; past it the sink cancels the job.
constexpr uint64_t PRINTER_BUDGET = 1u << 20;

struct device {
    dev_options options{};
    render_state render{};
    uint8_t render_buffer[48 * 14] = {};
    uint8_t data_buffer[48 * 14 + 20] = {};
    tarn_printer_dev dev{};
};

device &fresh_device(uint8_t settings) {
    static device d;
    std::memset(&d.options, 0, sizeof d.options);
    init_dev_mode(&d.options);
    d.options.motion_v = d.options.dot_unit;
    d.options.beepcontrol = settings & 3;
    d.options.drawer1 = (settings >> 2) & 3;
    d.options.externalbeepcontrol = (settings >> 4) & 1 ? 2 : 0;
    d.options.postprintaction = (settings >> 5) & 1 ? 1 : 2;
    d.options.papertype = (settings >> 6) & 1 ? 2 : 0;
    d.options.trimmargin = (settings >> 6) & 1 ? 1 : -1;
    d.options.output_path = (settings >> 7) & 1 ? OUTPUT_RASTER : OUTPUT_PACKETS;
    d.render = render_state{};
    d.dev.options = &d.options;
    d.dev.render = &d.render;
    d.dev.render_buffer = d.render_buffer;
    d.dev.render_buffer_size = int32_t(sizeof d.render_buffer);
    d.dev.data_buffer = d.data_buffer;
    d.dev.data_buffer_size = int32_t(sizeof d.data_buffer);
    return d;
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
    device &d = fresh_device(data[0]);
    raster_input input;
    input.fd = fuzz::input_descriptor(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));
    fuzz::reset_printer_sink(PRINTER_BUDGET);
    cups_raster_t *raster = open_raster_input(&input);
    if (!raster) return 0; // the filter's "cupsRasterOpen failed"
    const bool raster_output = d.options.output_path == OUTPUT_RASTER;
    try {
        if (raster_output)
            raster_start_doc(&d.dev);
        else
            start_doc(&d.dev);
        print_pages(&d.dev, raster, &input);
        if (!cancel_flag) {
            if (raster_output)
                raster_end_doc(&d.dev);
            else
                end_doc(&d.dev);
        }
    } catch (const fuzz::filter_exit &exit) {
        if (exit.status != 1) std::abort();
    }
    cupsRasterClose(raster);
    return 0;
}
