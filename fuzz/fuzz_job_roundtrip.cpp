// Pages through print_job and back: a job for a catalogue model on either output path
// (framed packets, or ESC/POS raster images with or without PackBits), with blank-row
// trimming, paper saving, cuts and the start and end actions; its stream is decoded and
// rendered as tarn-decode does, and what comes out must be the pages.
//
//   - every step of the job succeeds, and the stream is sound (no fault of the decoder,
//     no byte it does not know);
//   - the black dots of the picture are the dots of the pages, copy after copy, in order:
//     each copy's rows from its first to its last row with a dot, exactly, at their own
//     columns; between copies only blank paper (feeds, cuts, marks); no other black dot.
//
// On the raster path a page wider than the printer loses what lies past the printer's
// width (it cannot print there): there the picture's dots must be the page's within it.
//
// Input (FuzzedDataProvider): the model, the output path and settings, then up to four
// pages, each its size, copies and rows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <tarn/tarn_printer_model.h>

#include "devmode/devmode.h"
#include "job/job.h"
#include "model/generic_printers.h"
#include "print/print_internal.h"
#include "stream_decode.h"
#include "string_sink.h"
#include "stream_render.h"

namespace {

struct page {
    uint32_t bytes_per_line = 0;
    uint32_t height = 0;
    int32_t copies = 1;
    std::vector<uint8_t> rows;

    bool dot(uint32_t x, uint32_t y) const {
        return x < bytes_per_line * 8 && (rows[size_t(y) * bytes_per_line + x / 8] & (0x80u >> (x % 8)));
    }
};

// The catalogue rows a job can be made for, as the drivers and PPDs take them.
std::vector<const model_brief *> models(bool escpos_only) {
    std::vector<const model_brief *> found;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1 || !row.name || !*row.name || row.width < 8) continue;
        if (escpos_only && !(uint32_t(row.class_bits) & CLASS_ESCPOS)) continue;
        found.push_back(&row);
    }
    return found;
}

// One row of the page: blank, one byte repeated, or bytes of the input.
void fill_row(FuzzedDataProvider &in, uint8_t *row, uint32_t bytes) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break; // blank
    case 1: std::memset(row, in.ConsumeIntegral<uint8_t>(), bytes); break;
    case 2: { // a run of dots somewhere in the row
        const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, bytes - 1);
        const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, bytes - at);
        std::memset(row + at, in.ConsumeIntegral<uint8_t>(), n);
        break;
    }
    default:
        for (uint32_t i = 0; i < bytes; ++i) row[i] = in.ConsumeIntegral<uint8_t>();
    }
}

// The checks below are not instrumented: they compare every pixel, and the coverage that
// guides the fuzzer is that of the job path, not of the comparison.

// True when row `y` of the picture has no black dot (marks, boxes and cuts are not ink).
__attribute__((no_sanitize("coverage"))) bool blank_picture_row(const tarn_tools::picture &p, uint32_t y) {
    return !std::memchr(&p.pixels[size_t(y) * p.width], tarn_tools::black, p.width);
}

// Whether row `row` of the page has a dot within its first `columns` columns.
__attribute__((no_sanitize("coverage"))) bool dots_within(const page &p, uint32_t row, uint32_t columns) {
    for (uint32_t x = 0; x < p.bytes_per_line * 8 && x < columns; ++x)
        if (p.dot(x, row)) return true;
    return false;
}

// The picture's black dots are the pages' within `printable` columns, copy after copy,
// with blank paper between them and after the last.
__attribute__((no_sanitize("coverage"))) void check_dots(const std::vector<page> &pages,
                                                         const tarn_tools::picture &picture, uint32_t printable) {
    uint32_t y = 0;
    for (const page &p : pages) {
        // The rows of the page from its first to its last one with a dot that can be
        // printed; a page without one shows nothing.
        uint32_t first = 0, last = p.height;
        while (first < last && !dots_within(p, first, printable)) ++first;
        while (last > first && !dots_within(p, last - 1, printable)) --last;
        if (first == last) continue;
        for (int32_t copy = 0; copy < p.copies; ++copy) {
            // Blank paper up to the copy's first row, then its rows exactly.
            while (y < picture.height && blank_picture_row(picture, y)) ++y;
            if (y + (last - first) > picture.height) std::abort(); // a copy is missing or cut short
            for (uint32_t row = first; row < last; ++row, ++y) {
                const uint8_t *pixels = &picture.pixels[size_t(y) * picture.width];
                const uint8_t *dots = &p.rows[size_t(row) * p.bytes_per_line];
                const uint32_t limit = std::min(p.bytes_per_line * 8, printable);
                for (uint32_t x = 0; x < picture.width; ++x) {
                    const bool want = x < limit && (dots[x / 8] & (0x80u >> (x % 8)));
                    if ((pixels[x] == tarn_tools::black) != want) std::abort();
                }
            }
        }
    }
    // Nothing printed after the last copy.
    for (; y < picture.height; ++y)
        if (!blank_picture_row(picture, y)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool raster = in.ConsumeBool();
    static const std::vector<const model_brief *> all = models(false), escpos = models(true);
    const std::vector<const model_brief *> &choices = raster ? escpos : all;
    const model_brief &model = *choices[in.ConsumeIntegralInRange<size_t>(0, choices.size() - 1)];

    // The settings as the filter and the application make them: the model's properties
    // from the catalogue, then the job's options.
    dev_options o{};
    init_dev_mode(&o);
    if (get_model_info(&o, model.name) != 0) std::abort();
    if (o.printer_width > 0) o.max_render_height = 1024 / o.printer_width;
    o.output_path = raster ? OUTPUT_RASTER : OUTPUT_PACKETS;
    o.compression = raster && in.ConsumeBool();
    o.trimmargin = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int32_t>(0, 10);
    o.papersavemode = in.ConsumeIntegralInRange<int32_t>(0, 3);
    o.postprintaction = in.ConsumeIntegralInRange<int32_t>(0, 3);
    o.is_page_cut = o.postprintaction == 3;
    o.finalcut = in.ConsumeIntegralInRange<int32_t>(0, 2);
    o.feeddistance = in.ConsumeIntegralInRange<int32_t>(0, 30);
    o.papertype = in.ConsumeIntegralInRange<int32_t>(0, 2);
    o.density = in.ConsumeIntegralInRange<int32_t>(-1, 9);
    o.beepcontrol = in.ConsumeIntegralInRange<int32_t>(0, 2);
    o.drawer1 = in.ConsumeIntegralInRange<int32_t>(0, 2);
    o.printlogo = in.ConsumeIntegralInRange<int32_t>(0, 2);

    // Pages: up to a little wider than the printer, a few hundred rows, three copies.
    std::vector<page> pages(in.ConsumeIntegralInRange<size_t>(1, 4));
    for (page &p : pages) {
        p.bytes_per_line = in.ConsumeIntegralInRange<uint32_t>(1, uint32_t(o.printer_width) + 4);
        p.height = in.ConsumeIntegralInRange<uint32_t>(0, 300);
        p.copies = in.ConsumeIntegralInRange<int32_t>(1, 3);
        p.rows.assign(size_t(p.bytes_per_line) * p.height, 0);
        for (uint32_t y = 0; y < p.height; ++y) {
            // Rows repeat the one above as often as not: bands of equal rows, runs for PackBits.
            if (y > 0 && in.ConsumeBool())
                std::memcpy(&p.rows[size_t(y) * p.bytes_per_line], &p.rows[size_t(y - 1) * p.bytes_per_line],
                            p.bytes_per_line);
            else
                fill_row(in, &p.rows[size_t(y) * p.bytes_per_line], p.bytes_per_line);
        }
    }

    // Each page's rows are handed over in parts of the input's choosing, as the printer
    // application hands them over one by one and the filter as libcups reads them: what
    // goes out does not depend on the parts, byte for byte.
    const uint32_t part = in.ConsumeIntegralInRange<uint32_t>(1, 40);
    const auto print = [&](uint32_t rows_per_part) {
        fuzz::string_sink out;
        print_job job(o, &out.sink);
        if (!job.start()) std::abort();
        for (page &p : pages) {
            if (!job.begin_page(p.bytes_per_line, p.height, p.copies)) std::abort();
            for (uint32_t y = 0; y < p.height; y += rows_per_part)
                if (!job.rows(&p.rows[size_t(y) * p.bytes_per_line], std::min(rows_per_part, p.height - y)))
                    std::abort();
            if (!job.end_page()) std::abort();
        }
        if (!job.finish()) std::abort();
        return out.bytes;
    };
    const std::string stream = print(part);
    if (print(UINT32_MAX) != stream) std::abort();

    const tarn_tools::decoded decoded = tarn_tools::decode_stream(stream);
    if (!decoded.ok() || decoded.unknown_bytes != 0) std::abort();
    tarn_tools::picture picture;
    std::string error;
    if (!tarn_tools::render_stream(stream, decoded, picture, error)) std::abort();

    // The dots a page can show: on the raster path, those within the printer's width.
    const uint32_t printable = raster ? uint32_t(o.printer_width) * 8 : UINT32_MAX;
    check_dots(pages, picture, printable);
    return 0;
}
