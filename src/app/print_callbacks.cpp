#include "app/print_callbacks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/drivers.h"
#include "app/media.h"
#include "app/settings.h"
#include "app/socket_device.h"
#include "app/status.h"
#include "app/tone.h"
#include "job/boundaries.h"
#include "job/job.h"
#include "job/page_reader.h"

namespace {

// Where a job's stream goes: each step of the job path leaves its bytes here, and they
// are written to the device after the step, so that what the job path builds and what
// the device waits for stay apart.
//
// PAPPL keeps small writes in the device's buffer and sends them when it fills or the
// device is closed, which it does after the job has been marked completed; and its flush
// does not say whether the bytes went out. So the end of a job flushes and compares what
// the device has sent since the job began with what the job gave it, then waits until
// the printer has taken them (socket_device.h): a job is done only once all of its bytes
// went out.
struct device_stream {
    pappl_device_t *device = nullptr;
    std::string pending;
    bool failed = false;
    size_t given = 0;      // bytes handed to the device
    size_t sent_before = 0; // what the device had sent before this job
    output_sink sink{this, collect};

    static bool collect(void *context, const void *data, size_t size) {
        auto *stream = static_cast<device_stream *>(context);
        try {
            stream->pending.append(static_cast<const char *>(data), size);
        } catch (const std::bad_alloc &) {
            stream->failed = true;
        }
        return !stream->failed;
    }

    static size_t sent(pappl_device_t *device) {
        pappl_devmetrics_t metrics{};
        papplDeviceGetMetrics(device, &metrics);
        return metrics.write_bytes;
    }

    // Takes the device, with what an earlier user left in its buffer sent first.
    void open(pappl_device_t *d) {
        device = d;
        papplDeviceFlush(device);
        sent_before = sent(device);
    }

    bool write(const void *data, size_t size) {
        if (failed || size == 0) return !failed;
        if (papplDeviceWrite(device, data, size) != ssize_t(size)) failed = true;
        else given += size;
        return !failed;
    }

    // Sends what the last step left; false when that or an earlier write failed.
    bool flush() {
        write(pending.data(), pending.size());
        pending.clear();
        return !failed;
    }

    // Sends everything and says whether all of it went out.
    bool finish() {
        flush();
        papplDeviceFlush(device);
        if (sent(device) - sent_before != given || !device_delivered(device)) failed = true;
        return !failed;
    }
};

struct app_job {
    app_job(const job_settings &s, pappl_device_t *device, unsigned head_width)
        : job_whitespace_limit_rows(s.whitespace_limit_rows), whitespace_limit_rows(s.whitespace_limit_rows),
          head_width(head_width), job(s.options, &stream.sink) {
        stream.open(device);
    }
    int32_t job_whitespace_limit_rows;
    int32_t whitespace_limit_rows; // this page's: the job's, or its override's
    unsigned head_width;         // the model's dots per row
    device_stream stream;
    print_job job;
    std::vector<uint8_t> row;    // the row being made, as the head prints it
    media_columns columns{};     // which of the page's columns reach the head
    int32_t blank_run = 0;       // blank rows in a row so far
    tone_method method = tone_method::threshold; // for grey pages
    std::optional<tone_rows> tone; // a grey page's conversion; none for a bitmap page
    std::vector<uint8_t> bits;   // a grey row made black and white
};

// Copies `count` bits of `from`, starting at bit `skip`, into `to` from bit `pad` on
// (bits counted from the most significant bit of the first byte, as in the raster), ORed
// into `to`. Bit by bit up to the first whole byte of `to`, then 64 bits and then 8 at a
// time, each made of the bytes of `from` its bits lie in, then the bits left: no byte
// of `from` is read past the last bit copied.
void copy_bits(const unsigned char *from, unsigned skip, uint8_t *to, unsigned pad, unsigned count) {
    const auto bit = [&](unsigned i) {
        if (from[(skip + i) / 8] & (0x80 >> ((skip + i) % 8))) to[(pad + i) / 8] |= uint8_t(0x80 >> ((pad + i) % 8));
    };
    // Eight bytes as one number, the first byte on top, as the bits run.
    const auto load = [](const unsigned char *p) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
        return v;
    };
    unsigned i = 0;
    for (; i < count && (pad + i) % 8; ++i) bit(i);
    const unsigned shift = (skip + i) % 8;
    for (; i + 64 <= count; i += 64) {
        const unsigned char *at = from + (skip + i) / 8;
        uint8_t *out = to + (pad + i) / 8;
        const uint64_t bits = shift ? load(at) << shift | at[8] >> (8 - shift) : load(at);
        for (int k = 0; k < 8; ++k) out[k] |= uint8_t(bits >> (56 - 8 * k));
    }
    for (; i + 8 <= count; i += 8) {
        const unsigned char *at = from + (skip + i) / 8;
        to[(pad + i) / 8] |= shift ? uint8_t(at[0] << shift | at[1] >> (8 - shift)) : at[0];
    }
    for (; i < count; ++i) bit(i);
}

app_job *job_data(pappl_job_t *job) { return static_cast<app_job *>(papplJobGetData(job)); }

const catalogue_driver *driver_of(pappl_printer_t *printer) {
    return find_driver(papplPrinterGetDriverName(printer));
}

// Runs one step of the job, then sends its bytes (the last step: all of them); logs a
// failure.
template <typename Step>
bool step(pappl_job_t *job, app_job &j, Step run, bool last = false) {
    const bool built = run();
    const bool sent = last ? j.stream.finish() : j.stream.flush();
    if (!built) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", j.job.failure().c_str());
    else if (!sent) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send to the printer.");
    return built && sent;
}

} // namespace

bool tarn_rstartjob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const catalogue_driver *driver = driver_of(printer);
    if (!driver) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", papplPrinterGetDriverName(printer));
        return false;
    }
    // A cancel of the job ends the device's waits for a printer that stopped reading.
    device_serves_job(device, job);
    // The printer's settings, copied once for the job (a copy of every driver attribute),
    // and again after a wait for paper, in which they may have been changed.
    std::unique_ptr<ipp_t, void (*)(ipp_t *)> defaults(papplPrinterGetDriverAttributes(printer), ippDelete);
    bool waited = false;
    if (wait_for_paper(job, device, *driver, defaults.get(), waited)) {
        if (waited) defaults.reset(papplPrinterGetDriverAttributes(printer));
        const bool job_darkness = papplJobGetAttribute(job, "print-darkness") != nullptr;
        pappl_pr_options_t checked = *options;
        std::vector<cups_option_t> vendor(options->vendor, options->vendor + options->num_vendor);
        if (!papplJobIsLocalOrAuthenticated(job)) {
            const auto asked = [](const char *name, void *data) {
                return papplJobGetAttribute(static_cast<pappl_job_t *>(data), name) != nullptr;
            };
            for (const std::string &d : drop_asked_drawers(vendor, asked, job))
                papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                            "%s is ignored: an anonymous client on the network may not open the cash drawer (the "
                            "printer's default applies).",
                            d.c_str());
            checked.num_vendor = int(vendor.size());
            checked.vendor = vendor.data();
        }
        const job_settings settings = settings_for_job(*driver, checked, defaults.get(), job_darkness);
        if (const std::string note = next_ticket_note(settings.options); !note.empty())
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s.", note.c_str());
        auto *j = new app_job(settings, device, unsigned(driver->row->width));
        j->method = tone_for(options->print_content_optimize, options->print_quality, options->print_color_mode,
                             papplJobGetFormat(job));
        papplJobSetData(job, j);
        if (step(job, *j, [&] { return j->job.start(); })) {
            // The job's opening bytes go to the printer now, not with its first page (a
            // packet page goes out whole, once its last row has come): the printer hears of
            // the job at once. The socket device sends them as they are (TCP_NODELAY, as
            // libcups connects), so the page after them is not held back.
            papplDeviceFlush(device);
            return true;
        }
        // PAPPL ends a job whose start failed without its end-of-job callback.
        papplJobSetData(job, nullptr);
        delete j;
    }
    device_serves_job(device, nullptr);
    return false;
}

bool tarn_rstartpage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned page) {
    app_job *j = job_data(job);
    if (!j) return false;
    // Pages are counted from 1 in the document; a client that sends its copies as one
    // stream says how many pages each copy has (job-pages-per-set), and every copy gets
    // the same overrides.
    const int per_set = ippGetInteger(papplJobGetAttribute(job, "job-pages-per-set"), 0);
    const unsigned index = per_set > 0 ? page % unsigned(per_set) : page;
    const int number = index >= unsigned(INT_MAX) ? INT_MAX : int(index) + 1;
    j->whitespace_limit_rows =
        page_whitespace_limit_rows(papplJobGetAttribute(job, "overrides"), number, j->job_whitespace_limit_rows);
    // The page goes out as wide as the head: its middle, or all of it in the middle of
    // the head (media.h).
    const auto &header = options->header;
    const uint32_t bytes_per_line = (j->head_width + 7) / 8;
    // Bitmaps as they come, 8-bit grey made black and white here (app/tone.h).
    const unsigned bits = header.cupsBitsPerPixel;
    if ((bits != 1 && bits != 8) || header.cupsBytesPerLine < (uint64_t(header.cupsWidth) * bits + 7) / 8) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page of %u bits per pixel, %u bytes for %u dots, cannot be printed.",
                    header.cupsBitsPerPixel, header.cupsBytesPerLine, header.cupsWidth);
        return false;
    }
    j->columns = columns_for(header.cupsWidth, j->head_width);
    j->blank_run = 0;
    try {
        j->tone.reset();
        if (bits == 8) {
            j->tone.emplace(j->method, header.cupsWidth);
            j->bits.assign((size_t(header.cupsWidth) + 7) / 8, 0);
        }
        j->row.assign(bytes_per_line, 0);
    } catch (const std::bad_alloc &) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not enough memory for a page %u dots wide.", header.cupsWidth);
        return false;
    }
    // The job path decides which pages the printer can take (output_path.h).
    return step(job, *j, [&] { return j->job.begin_page(bytes_per_line, header.cupsHeight, 1); });
}

bool tarn_rwriteline(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned, const unsigned char *line) {
    app_job *j = job_data(job);
    if (!j) return false;
    if (j->tone) {
        j->tone->convert(line, j->bits.data());
        line = j->bits.data();
    }
    std::fill(j->row.begin(), j->row.end(), 0);
    copy_bits(line, j->columns.skip, j->row.data(), j->columns.pad, j->columns.count);
    const bool blank = blank_row(j->row.data(), uint32_t(j->row.size()));
    j->blank_run = blank ? j->blank_run + 1 : 0;
    const int32_t limit = j->whitespace_limit_rows;
    if (blank && limit > 0 && j->blank_run > limit) return true; // whitespace beyond the limit
    // The row goes to the job path at once: on the raster path its band goes out as soon
    // as it is complete, as the filter sends it; rows past the page's height are dropped.
    return step(job, *j, [&] { return j->job.rows(j->row.data(), 1); });
}

bool tarn_rendpage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
    app_job *j = job_data(job);
    if (!j) return false;
    // A cancel inside a page leaves it unfinished: what went out of it (bands on the
    // raster path) stays sent, and nothing more of it is.
    if (papplJobIsCanceled(job)) return true;
    return step(job, *j, [&] { return j->job.end_page(); });
}

bool tarn_rendjob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    std::unique_ptr<app_job> j(job_data(job));
    papplJobSetData(job, nullptr);
    // As in the filter, a cancelled job does not get its end of document; nor does one
    // that failed (a document that ended inside a page): nothing is cut, fed or opened
    // after a page the document did not finish.
    const bool ended_early = papplJobIsCanceled(job) || papplJobGetState(job) == IPP_JSTATE_ABORTED;
    const bool ok = j && (ended_early || step(job, *j, [&] { return j->job.finish(); }, true));
    device_serves_job(device, nullptr);
    return ok;
}

bool tarn_printfile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    // A printer-ready stream does whatever its bytes say, the cash drawer too.
    if (!papplJobIsLocalOrAuthenticated(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                    "A printer-ready stream from an anonymous client on the network is refused: it could open the "
                    "cash drawer.");
        return false;
    }
    const int fd = open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the job file: %s", std::strerror(errno));
        return false;
    }
    papplJobSetImpressions(job, 1);
    device_serves_job(device, job);
    device_stream stream;
    stream.open(device);
    char buffer[65536];
    ssize_t bytes;
    bool ok = true;
    while (ok && (bytes = read(fd, buffer, sizeof buffer)) > 0)
        ok = stream.write(buffer, size_t(bytes));
    if (bytes < 0) ok = false;
    close(fd);
    ok = ok && stream.finish();
    device_serves_job(device, nullptr);
    if (!ok) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the job to the printer.");
    else papplJobSetImpressionsCompleted(job, 1);
    return ok;
}

namespace {

// Runs `action` on a print_job of the printer's default settings (changed by `adjust`)
// and sends what it built; false while a job holds the device, or when it failed.
template <typename Adjust, typename Action>
bool printer_action(pappl_printer_t *printer, Adjust adjust, Action action) {
    const catalogue_driver *driver = driver_of(printer);
    if (!driver) return false;
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    job_settings settings = settings_for_printer(*driver, attrs);
    ippDelete(attrs);
    adjust(settings);
    pappl_device_t *device = papplPrinterOpenDevice(printer); // null while a job prints
    if (!device) return false;
    device_stream stream;
    stream.open(device);
    print_job job(settings.options, &stream.sink);
    const bool built = action(job);
    const bool sent = built && stream.finish();
    if (!built) papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", job.failure().c_str());
    papplPrinterCloseDevice(printer);
    return sent;
}

} // namespace

void tarn_identify(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *) {
    if (!(actions & PAPPL_IDENTIFY_ACTIONS_SOUND)) return;
    printer_action(
        printer,
        [](job_settings &settings) {
            // A beeper set to sound for no time still gets a short beep.
            if (settings.options.beepduration < 1) settings.options.beepduration = 1;
        },
        [](print_job &job) { return job.beep(); });
}

bool tarn_open_drawer(pappl_printer_t *printer, int drawer) {
    return printer_action(
        printer, [](job_settings &) {}, [&](print_job &job) { return job.open_drawer(drawer); });
}
