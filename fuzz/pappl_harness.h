// PAPPL in process for the fuzzers of its own code (the series applied): one system that
// never runs, with one printer of a receipt printer's media and resolution whose driver
// takes 1-bit pages only, so that PAPPL dithers what it is given; its callbacks count the
// lines and check their numbers. PAPPL's private headers come from the build's PAPPL
// source (tarn_pappl_private).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" {
#include "pappl-private.h"
}

namespace tarn_fuzz {

// What the printer's driver callbacks saw of the last job.
struct driver_record {
    unsigned lines = 0, pages = 0;
    unsigned height = 0; // of the page being printed
};

inline driver_record &record() {
    static driver_record r;
    return r;
}

inline bool start_job(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *) { return true; }
inline bool end_job(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *) { return true; }
inline bool print_file(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *) { return true; }
inline bool start_page(pappl_job_t *, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
    record().height = options->header.cupsHeight;
    return true;
}
inline bool end_page(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *, unsigned) {
    ++record().pages;
    return true;
}
// A line PAPPL hands over is read whole (AddressSanitizer sees a line shorter than the
// page says), and its number lies in the page.
inline bool write_line(pappl_job_t *, pappl_pr_options_t *options, pappl_device_t *, unsigned y,
                       const unsigned char *line) {
    volatile unsigned char sum = 0;
    for (unsigned i = 0; i < options->header.cupsBytesPerLine; ++i) sum = sum + line[i];
    if (y >= record().height) std::abort();
    ++record().lines;
    return true;
}

// A receipt printer's media: the 80 mm roll of any length from 10 mm to 8 m and fixed
// lengths, 58 mm, 112 mm, and labels, as the application offers them.
inline bool driver(pappl_system_t *, const char *, const char *, const char *, pappl_pr_driver_data_t *data,
                   ipp_t **, void *) {
    static const char *const media[] = {"roll_max_80x8000mm", "roll_min_80x10mm", "oe_roll_80x200mm",
                                        "oe_roll_58x200mm",   "oe_roll_112x297mm", "om_label_40x30mm",
                                        "om_label_100x150mm"};
    data->rstartjob_cb = start_job;
    data->rendjob_cb = end_job;
    data->rstartpage_cb = start_page;
    data->rendpage_cb = end_page;
    data->rwriteline_cb = write_line;
    data->printfile_cb = print_file;
    data->ppm = 60;
    data->format = "application/vnd.tarn-stream";
    std::strcpy(data->make_and_model, "Fuzz Receipt");
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 203;
    data->x_default = data->y_default = 203;
    data->left_right = 400;
    data->bottom_top = 100;
    data->num_media = int(sizeof media / sizeof media[0]);
    for (int i = 0; i < data->num_media; ++i) data->media[i] = media[i];
    data->num_source = 1;
    data->source[0] = "main-roll";
    data->num_type = 2;
    data->type[0] = "continuous";
    data->type[1] = "labels";
    std::strcpy(data->media_ready[0].size_name, "oe_roll_80x200mm");
    data->media_ready[0].size_width = 8000;
    data->media_ready[0].size_length = 20000;
    std::strcpy(data->media_ready[0].source, "main-roll");
    std::strcpy(data->media_ready[0].type, "continuous");
    data->media_ready[0].left_margin = data->media_ready[0].right_margin = 400;
    data->media_ready[0].top_margin = data->media_ready[0].bottom_margin = 100;
    data->media_default = data->media_ready[0];
    return true;
}

// The system and its printer, made once.
struct harness {
    pappl_system_t *system = nullptr;
    pappl_printer_t *printer = nullptr;

    harness() {
        char spool[] = "/tmp/tarn-fuzz-pappl-XXXXXX";
        if (!mkdtemp(spool)) std::abort();
        system = papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE, "Fuzz", 0, nullptr, spool, std::getenv("TARN_FUZZ_PAPPL_LOG") ? "-" : "/dev/null",
                                   std::getenv("TARN_FUZZ_PAPPL_LOG") ? PAPPL_LOGLEVEL_DEBUG : PAPPL_LOGLEVEL_FATAL, nullptr, false);
        static pappl_pr_driver_t drivers[] = {{"fuzz", "Fuzz Receipt", nullptr, nullptr}};
        papplSystemSetPrinterDrivers(system, 1, drivers, nullptr, nullptr, driver, nullptr);
        printer = papplPrinterCreate(system, 0, "fuzz", "fuzz", nullptr, "file:///dev/null");
        if (!system || !printer) std::abort();
    }
};

inline harness &pappl() {
    static harness h;
    return h;
}

} // namespace tarn_fuzz
