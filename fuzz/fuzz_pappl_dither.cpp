// PAPPL's dithering of images (papplJobFilterImage, as the series leaves it) over random
// pages and images: the page of a 1-bit driver as wide as any head the application drives
// and up to the 8 m roll, its margins, scaling, orientation and resolution; an image of any
// size from 1 x 1 up to PAPPL's limits that fit a fuzzer's memory, grey or colour, with
// or without a resolution of its own. Every line PAPPL hands the driver is read whole and
// numbered within the page (fuzz/pappl_harness.h); a job that succeeds wrote each line of
// its page once. AddressSanitizer watches the image, the line and the dither rows.
//
// Input (FuzzedDataProvider): the page, the options, the image's size and depth, its
// resolution, smoothing, then the image's pixels (repeated to fill it).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "pappl_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_fuzz::harness &h = tarn_fuzz::pappl();
    static pappl_job_t *job = _papplJobCreate(h.printer, 0, "fuzz", "image/png", "fuzz", nullptr, false, false);
    static pappl_device_t *device = papplDeviceOpen("file:///dev/null", "fuzz", nullptr, nullptr);
    if (!job || !device) std::abort();
    FuzzedDataProvider in(data, size);

    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, false);
    if (!options) std::abort();
    // The page: 1 bit a dot, any width a head has (and a little beyond), any length up to
    // the 8 m roll at 203 dpi (long ones seldom, they take long).
    const unsigned width = in.ConsumeIntegralInRange<unsigned>(1, 1024);
    const unsigned height = in.ConsumeIntegralInRange<unsigned>(0, 15) == 0
                                ? in.ConsumeIntegralInRange<unsigned>(1, 63937)
                                : in.ConsumeIntegralInRange<unsigned>(1, 2400);
    options->header.cupsWidth = width;
    options->header.cupsHeight = height;
    options->header.cupsBitsPerColor = options->header.cupsBitsPerPixel = 1;
    options->header.cupsBytesPerLine = (width + 7) / 8;
    options->header.cupsColorSpace = in.ConsumeBool() ? CUPS_CSPACE_K : CUPS_CSPACE_SW;
    const int resolution = in.ConsumeBool() ? 203 : in.ConsumeIntegralInRange<int>(72, 1200);
    options->printer_resolution[0] = options->printer_resolution[1] = resolution;
    options->media.left_margin = in.ConsumeIntegralInRange<int>(0, 4000);
    options->media.right_margin = in.ConsumeIntegralInRange<int>(0, 4000);
    options->media.top_margin = in.ConsumeIntegralInRange<int>(0, 4000);
    options->media.bottom_margin = in.ConsumeIntegralInRange<int>(0, 4000);
    static const pappl_scaling_t scalings[] = {PAPPL_SCALING_AUTO, PAPPL_SCALING_AUTO_FIT, PAPPL_SCALING_FILL,
                                               PAPPL_SCALING_FIT, PAPPL_SCALING_NONE};
    options->print_scaling = in.PickValueInArray(scalings);
    static const ipp_orient_t orientations[] = {IPP_ORIENT_PORTRAIT, IPP_ORIENT_LANDSCAPE,
                                                IPP_ORIENT_REVERSE_LANDSCAPE, IPP_ORIENT_REVERSE_PORTRAIT,
                                                IPP_ORIENT_NONE};
    options->orientation_requested = in.PickValueInArray(orientations);

    // The image: within PAPPL's own limits (16384 dots a side), in at most 4 MiB here.
    const int depth = in.ConsumeBool() ? 1 : 3;
    int image_width = in.ConsumeIntegralInRange<int>(1, 16384);
    int image_height = in.ConsumeIntegralInRange<int>(1, 16384);
    while (size_t(image_width) * size_t(image_height) * size_t(depth) > (4u << 20)) {
        if (image_width > image_height) image_width = image_width / 2 + 1;
        else image_height = image_height / 2 + 1;
    }
    const int ppi = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int>(1, 2400);
    const bool smoothing = in.ConsumeBool();
    const std::vector<uint8_t> pattern = in.ConsumeRemainingBytes<uint8_t>();
    // Exactly the image's bytes: a read past them is AddressSanitizer's to see.
    const size_t bytes = size_t(image_width) * size_t(image_height) * size_t(depth);
    std::vector<uint8_t> pixels(bytes);
    for (size_t i = 0; i < bytes; ++i) pixels[i] = pattern.empty() ? uint8_t(i * 37) : pattern[i % pattern.size()];

    job->state = IPP_JSTATE_PROCESSING;
    job->is_canceled = false;
    job->copies = 1;
    job->copcompleted = 0;
    tarn_fuzz::record() = {};
    const bool printed =
        papplJobFilterImage(job, device, options, pixels.data(), image_width, image_height, depth, ppi, smoothing);
    if (printed && (tarn_fuzz::record().pages != 1 || tarn_fuzz::record().lines != options->header.cupsHeight))
        std::abort(); // a page printed is every line of it, once
    papplJobDeletePrintOptions(options);
    return 0;
}
