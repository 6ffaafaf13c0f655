#include "app/job.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/drivers.h"
#include "app/settings.h"
#include "app/status.h"
#include "filter/hook.h"
#include "filter/page.h"
#include "print/print.h"
#include "util/util.h"

namespace {

// The printer actions build their commands in static buffers: one job path call at a
// time, over every printer of the application. The call only builds the bytes, into the
// job's own buffer; they go to the device after the lock is released, so that a slow or
// stalled printer holds up its own job and no other.
std::mutex job_path_mutex;

// The job path's output sink: the bytes of one call, then written to the device. A
// failed device write is remembered and ends the job.
struct device_sink {
    pappl_device_t *device = nullptr;
    std::string pending;
    bool failed = false;
};

bool collect(void *context, const void *data, size_t size) {
    auto *sink = static_cast<device_sink *>(context);
    try {
        sink->pending.append(static_cast<const char *>(data), size);
    } catch (const std::bad_alloc &) {
        sink->failed = true;
    }
    return !sink->failed;
}

// Runs `step` of the job path, then sends what it wrote to the device.
template <typename Step>
bool with_device(device_sink &sink, Step step) {
    {
        std::lock_guard<std::mutex> lock(job_path_mutex);
        const output_sink out{&sink, collect};
        set_output_sink(&out);
        step();
        set_output_sink(nullptr);
    }
    if (!sink.failed && !sink.pending.empty() &&
        papplDeviceWrite(sink.device, sink.pending.data(), sink.pending.size()) != ssize_t(sink.pending.size()))
        sink.failed = true;
    sink.pending.clear();
    return !sink.failed;
}

struct app_job {
    job_settings settings{};
    render_state render{};
    tarn_printer_dev dev{};
    device_sink sink;
    std::vector<uint8_t> packet; // BITMAP_PREFIX_SIZE leading bytes, then the page's rows
    uint32_t bytes_per_line = 0;
    uint32_t rows = 0;           // rows kept on this page
    int32_t blank_run = 0;       // blank rows in a row so far
};

app_job *job_data(pappl_job_t *job) { return static_cast<app_job *>(papplJobGetData(job)); }

const catalogue_driver *driver_of(pappl_printer_t *printer) {
    return find_driver(papplPrinterGetDriverName(printer));
}

} // namespace

bool tarn_rstartjob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const catalogue_driver *driver = driver_of(printer);
    if (!driver) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", papplPrinterGetDriverName(printer));
        return false;
    }
    if (!wait_for_paper(job, device, uint32_t(driver->row->class_bits) | (uint32_t(driver->row->model) << 16)))
        return false;

    auto state = std::make_unique<app_job>();
    const bool job_darkness = papplJobGetAttribute(job, "print-darkness") != nullptr;
    ipp_t *defaults = papplPrinterGetDriverAttributes(printer);
    state->settings = settings_for_job(*driver, *options, defaults, job_darkness);
    ippDelete(defaults);
    state->dev.options = &state->settings.options;
    state->dev.render = &state->render;
    state->sink.device = device;
    app_job *j = state.release();
    papplJobSetData(job, j);
    return with_device(j->sink, [&] { start_doc(&j->dev); });
}

bool tarn_rstartpage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
    app_job *j = job_data(job);
    if (!j) return false;
    const uint32_t bytes_per_line = options->header.cupsBytesPerLine;
    const uint64_t length = uint64_t(bytes_per_line) * options->header.cupsHeight;
    if (bytes_per_line == 0 || bytes_per_line > 0xFFFF || length > MAX_BITMAP_LENGTH) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page of %u x %u bytes is too large for the printer.",
                    bytes_per_line, options->header.cupsHeight);
        return false;
    }
    j->bytes_per_line = bytes_per_line;
    j->rows = 0;
    j->blank_run = 0;
    try {
        j->packet.assign(BITMAP_PREFIX_SIZE + size_t(length), 0);
    } catch (const std::bad_alloc &) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not enough memory for a page of %llu bytes.",
                    static_cast<unsigned long long>(length));
        return false;
    }
    return true;
}

bool tarn_rwriteline(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned, const unsigned char *line) {
    app_job *j = job_data(job);
    if (!j) return false;
    const size_t offset = BITMAP_PREFIX_SIZE + size_t(j->rows) * j->bytes_per_line;
    if (offset + j->bytes_per_line > j->packet.size()) return true; // more lines than the header said
    const bool blank = std::all_of(line, line + j->bytes_per_line, [](unsigned char b) { return b == 0; });
    j->blank_run = blank ? j->blank_run + 1 : 0;
    const int32_t limit = j->settings.whitespace_limit_rows;
    if (blank && limit > 0 && j->blank_run > limit) return true; // whitespace beyond the limit
    std::memcpy(j->packet.data() + offset, line, j->bytes_per_line);
    ++j->rows;
    return true;
}

bool tarn_rendpage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
    app_job *j = job_data(job);
    if (!j) return false;
    // A cancel inside a page leaves it unfinished: it is not sent.
    if (papplJobIsCanceled(job)) return true;
    if (j->rows > 0xFFFF) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page of %u rows is longer than the printer takes.", j->rows);
        return false;
    }
    const bool sent = with_device(j->sink, [&] { send_page(&j->dev, j->bytes_per_line, j->rows, 1, j->packet.data()); });
    if (!sent) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the page to the printer.");
    return sent;
}

bool tarn_rendjob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
    std::unique_ptr<app_job> j(job_data(job));
    papplJobSetData(job, nullptr);
    if (!j) return false;
    // As in the filter, a cancelled job does not get its end of document.
    if (papplJobIsCanceled(job)) return true;
    const bool sent = with_device(j->sink, [&] { end_doc(&j->dev); });
    if (!sent) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the end of the job to the printer.");
    return sent;
}

bool tarn_printfile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    const int fd = open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the job file: %s", std::strerror(errno));
        return false;
    }
    papplJobSetImpressions(job, 1);
    char buffer[65536];
    ssize_t bytes;
    bool ok = true;
    while (ok && (bytes = read(fd, buffer, sizeof buffer)) > 0)
        ok = papplDeviceWrite(device, buffer, size_t(bytes)) == bytes;
    close(fd);
    if (!ok) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the job to the printer.");
    else papplJobSetImpressionsCompleted(job, 1);
    return ok;
}

void tarn_identify(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *) {
    if (!(actions & PAPPL_IDENTIFY_ACTIONS_SOUND)) return;
    const catalogue_driver *driver = driver_of(printer);
    if (!driver) return;
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    job_settings settings = settings_for_printer(*driver, attrs);
    ippDelete(attrs);
    // A beeper set to sound for no time still gets a short beep.
    if (settings.options.beepduration < 1) settings.options.beepduration = 1;
    pappl_device_t *device = papplPrinterOpenDevice(printer); // null while a job prints
    if (!device) return;
    render_state render{};
    tarn_printer_dev dev{&settings.options, &render, nullptr, 0, nullptr, 0};
    device_sink sink;
    sink.device = device;
    with_device(sink, [&] { print_beep(&dev); });
    papplPrinterCloseDevice(printer);
}
