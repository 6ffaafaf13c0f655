// The settings record and the device object: built-in defaults, the rules the settings
// imply (work buffer, strips, millimetres), the settings dump, creation and destruction.
// Reading the PPD and the job options is in options.cpp.

#include "devmode/devmode.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <tarn/tarn_error.h>

#include "util/messages.h"
#include "util/tarn_trace.h"

// 25.4 mm per inch, written as 254 / 10 so that the float holds the same value as the
// printer's own arithmetic: 254.0 / 203 / 10.0 = 0.125123...
float millimetres_per_dot(int32_t resolution) { return float(254.0 / double(resolution) / 10.0); }

int64_t millimetres_to_rows(int32_t millimetres, int32_t resolution) {
    if (millimetres <= 0 || resolution <= 0) return 0;
    // The product of two int32 and ten needs more than 64 bits; the rows fit in 64.
    return int64_t((__int128(millimetres) * resolution * 10 + 127) / 254);
}

int64_t data_buffer_size(const dev_options &o) {
    if (o.printer_width < 0 || o.max_render_height < 0) return -1;
    const int64_t size = int64_t(o.printer_width) * o.max_render_height + 20;
    return size > INT32_MAX ? -1 : size;
}

void set_strip_height(dev_options *o) {
    if (o->printer_width != 0) o->max_render_height = 1024 / o->printer_width;
}

namespace {

const char *yes_no(bool flag) { return flag ? "YES" : "NO"; }

// One line of the dump, formatted into a buffer and sent as one DEBUG line.
void dump_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void dump_line(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(line, sizeof line, format, args) < 0) line[0] = '\0';
    va_end(args);
    msg(MSG_DUMP, line);
}

// Zero-filled memory for `size` bytes.
void *zeroed(size_t size) { return std::calloc(size, 1); }

} // namespace

void init_dev_mode(dev_options *record) {
    record->model = 0x1001;
    record->type = (record->model << 16) | 1;
    record->printer_width = 48;
    record->max_render_height = 14;
    record->issupportshiftline = false;
    record->islabelprinter = false;
    record->cut_spacing = 0.0f;
    record->resolution = 203;
    record->dot_unit = millimetres_per_dot(record->resolution);
    record->compression = 0;
    record->papertype = 0;
    record->pagemode = false;
    record->ticketmode = false;
    record->finalcut = 0;
    record->is_page_cut = false;
    record->fwdfeed = 0;
    record->backfeed = 0;
    record->speed = -1;
    record->density = -1;
    record->linespacing = -1;
    record->beepcontrol = 0;
    record->beepduration = 0;
    record->beepinterval = 0;
    record->beeptimes = 1;
    record->externalbeepcontrol = 0;
    record->externalbeepduration = 0;
    record->externalbeepinterval = 0;
    record->externalbeeptimes = 1;
    record->drawer1 = 0;
    record->drawer2 = 0;
    record->postprintaction = 2;
    record->feeddistance = 0;
    record->cutdistance = -1;
    record->printlogo = 0;
    record->logoindex = 0;
    record->logoalign = 0;
    record->papersavemode = 0;
    record->papersavebottom = 1;
    record->output_path = OUTPUT_PACKETS;
    record->trimmargin = -1;
    record->status_queries = 1;
    record->status_wait = 5;
    // name and motion_v stay as the zero fill left them; the model supplies both.
}

// The labels and the blanks inside them are the dump's fixed format, in every job's log:
// keep them as they are.
void dump_options(const dev_options *r) {
    dump_line("CUPS printing options");
    dump_line("model            = 0x%x", unsigned(r->model));
    dump_line("name             = %s", r->name ? r->name : "");
    dump_line("type             = 0x%x", unsigned(r->type));
    dump_line("printer_width    = %d bytes", r->printer_width);
    dump_line("max_render_height= %d", r->max_render_height);
    dump_line("issupportshiftline= %s", yes_no(r->issupportshiftline));
    dump_line("islabelprinter   = %s", yes_no(r->islabelprinter));
    dump_line("cut_spacing     = %f", double(r->cut_spacing));
    dump_line("motion_v        = %f", double(r->motion_v));
    dump_line("dot_unit         = %f", double(r->dot_unit));
    dump_line("compression         = %d", r->compression);
    dump_line("papertype        = %d", r->papertype);
    dump_line("pagemode         = %s", yes_no(r->pagemode));
    dump_line("ticketmode       = %s", yes_no(r->ticketmode));
    dump_line("finalcut         = %d", r->finalcut);
    dump_line("is_page_cut      = %s", yes_no(r->is_page_cut));
    dump_line("fwdfeed          = %d", r->fwdfeed);
    dump_line("backfeed         = %d", r->backfeed);
    dump_line("speed            = %d", r->speed);
    dump_line("density          = %d", r->density);
    dump_line("linespacing      = %d", r->linespacing);
    dump_line("printlogo        = %d", r->printlogo);
    dump_line("logoindex        = %d", r->logoindex);
    dump_line("logoalign        = %d", r->logoalign);
    dump_line("beepcontrol        = %d", r->beepcontrol);
    dump_line("beepduration        = %d", r->beepduration);
    dump_line("beepinterval        = %d", r->beepinterval);
    dump_line("beeptimes        = %d", r->beeptimes);
    dump_line("externalbeepcontrol        = %d", r->externalbeepcontrol);
    dump_line("externalbeepduration        = %d", r->externalbeepduration);
    dump_line("externalbeepinterval        = %d", r->externalbeepinterval);
    dump_line("externalbeeptimes        = %d", r->externalbeeptimes);
    dump_line("drawer1        = %d", r->drawer1);
    dump_line("drawer2        = %d", r->drawer2);
    dump_line("postprintaction       =%d", r->postprintaction);
    dump_line("feeddistance        = %d", r->feeddistance);
    dump_line("cutdistance        = %d", r->cutdistance);
    dump_line("papersavemode        = %d", r->papersavemode);
    dump_line("papersavebottom        = %d", r->papersavebottom);
}

namespace {

// The parts of a device under construction. Every failure of creation ends the process,
// which reclaims them; a caller that outlives the fatal exit (an in-process harness,
// which turns it into an exception) gets them freed on the way out instead.
struct device_parts {
    dev_options *record = nullptr;
    render_state *render = nullptr;
    tarn_printer_dev *dev = nullptr;

    ~device_parts() {
        std::free(dev);
        std::free(render);
        std::free(record);
    }
    tarn_printer_dev *release() {
        tarn_printer_dev *made = dev;
        record = nullptr;
        render = nullptr;
        dev = nullptr;
        return made;
    }
};

} // namespace

int tarn_printer_dev_creator(const char *options, tarn_printer_dev **out) {
    device_parts parts;
    parts.record = static_cast<dev_options *>(zeroed(sizeof(dev_options)));
    if (!parts.record) error("Cannot allocate devOptions buffer");
    parts.render = static_cast<render_state *>(zeroed(sizeof(render_state)));
    if (!parts.render) error("Cannot allocate rending buffer");
    parts.dev = static_cast<tarn_printer_dev *>(zeroed(sizeof(tarn_printer_dev)));
    if (!parts.dev) error("Cannot allocate dev buffer");
    dev_options *record = parts.record;
    tarn_printer_dev *dev = parts.dev;
    init_dev_mode(record);
    dev->render = parts.render;
    dev->options = record;
    dev->trace = tarn_trace_handle;

    get_options(dev, options);
    dump_options(record);
    trace(dev->trace, "-dump options finished.\n");

    // The sizes come from option texts: a data buffer that the job could not allocate
    // (or whose size is negative) is refused here, before anything is sent.
    if (data_buffer_size(*record) < 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "work buffer size out of range (printer_width %d bytes, "
                      "max_render_height %d)",
                      record->printer_width, record->max_render_height);
        msg(MSG_ERROR, text);
    }

    *out = parts.release();
    return TARN_OK;
}

int tarn_printer_dev_destroy(tarn_printer_dev *dev) {
    if (!dev) return TARN_OK;
    std::free(dev->render);
    std::free(dev->options); // `name` belongs to the catalogue and stays
    std::free(dev);
    return TARN_OK;
}
