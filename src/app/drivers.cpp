#include "app/drivers.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <cups/cups.h>
#include <pappl/pappl.h>

#include "app/icons.h"
#include "app/media.h"
#include "app/print_callbacks.h"
#include "app/settings.h"
#include "app/status.h"
#include "app/test_page.h"
#include "model/generic_printers.h"
#include "model/model_traits.h"

namespace {

// "tr-80-ii" for "TR-80 II": lower-case letters and digits, one dash between runs.
std::string driver_name(const char *model_name) {
    std::string out;
    bool dash = false;
    for (const char *p = model_name; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            dash = !out.empty();
            continue;
        }
        if (dash) out += '-';
        out += c;
        dash = false;
    }
    return out;
}

std::vector<catalogue_driver> build() {
    std::vector<catalogue_driver> drivers;
    std::set<std::string> taken;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1 || !row.name || !*row.name || row.width < 8) continue;
        std::string name = driver_name(row.name);
        if (name.empty() || !taken.insert(name).second) continue; // a name the catalogue repeats
        drivers.push_back({name, row.identity, model_device_id(row), &row, is_label_model(row), false, false});
    }
    // The same models on the raster path, named as their raster PPDs ("TR-80 II ESC/POS
    // raster"); they report the model's device ID, which finds the model's own driver first.
    const size_t models = drivers.size();
    for (size_t i = 0; i < models; ++i) {
        const catalogue_driver model = drivers[i];
        if (!takes_escpos(model.row->class_bits)) continue;
        const std::string suffix = " ESC/POS raster";
        std::string name = driver_name((std::string(model.row->name) + suffix).c_str());
        if (!taken.insert(name).second) continue;
        drivers.push_back({name, model.description + suffix, model.device_id, model.row, model.label, true, false});
    }
    for (const generic_printer &g : generic_printers) {
        const model_brief *profile = generic_profile(g.width);
        if (!profile) continue;
        drivers.push_back({driver_name(g.name), g.name, GENERIC_DEVICE_ID, profile, false, true, true});
    }
    return drivers;
}

} // namespace

const std::vector<catalogue_driver> &catalogue_drivers() {
    static const std::vector<catalogue_driver> drivers = build();
    return drivers;
}

const catalogue_driver *find_driver(const char *name) {
    if (!name) return nullptr;
    for (const catalogue_driver &d : catalogue_drivers())
        if (d.name == name) return &d;
    return nullptr;
}

const catalogue_driver *driver_for_device(const char *device_id) {
    const std::vector<catalogue_driver> &drivers = catalogue_drivers();
    cups_option_t *pairs = nullptr;
    const int count = device_id ? papplDeviceParseID(device_id, &pairs) : 0;
    const char *model = cupsGetOption("MODEL", count, pairs);
    if (!model) model = cupsGetOption("MDL", count, pairs);
    const char *commands = cupsGetOption("COMMAND SET", count, pairs);
    if (!commands) commands = cupsGetOption("CMD", count, pairs);
    const catalogue_driver *found = nullptr;
    if (model) {
        for (const catalogue_driver &d : drivers) {
            if (std::strcmp(d.row->name, model) == 0 || std::strcmp(d.row->identity, model) == 0) {
                found = &d;
                break;
            }
        }
    }
    // A device that names its command set and it is not ESC/POS is some other printer.
    const bool other_printer = commands && !std::strstr(commands, "ESC/POS") && !std::strstr(commands, "ESCPOS");
    cupsFreeOptions(count, pairs);
    if (found) return found;
    if (other_printer) return nullptr;
    // The generic printer of 80 mm paper (576 dots), else the first driver.
    for (const catalogue_driver &d : drivers)
        if (d.generic && d.row->width == 576) return &d;
    return &drivers.front();
}

// ---- The drivers as PAPPL takes them ----

namespace {

// PAPPL keeps pointers to the media names: each text is kept once, for the whole process.
const char *keep(std::string text) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static std::vector<std::unique_ptr<std::string>> kept;
    for (const auto &k : kept)
        if (*k == text) return k->c_str();
    kept.push_back(std::make_unique<std::string>(std::move(text)));
    return kept.back()->c_str();
}

void set_media(pappl_media_col_t &media, const char *name, int width_mm, int length_mm, int left_right,
               const char *type, pappl_media_tracking_t tracking) {
    std::memset(&media, 0, sizeof media);
    std::snprintf(media.size_name, sizeof media.size_name, "%s", name);
    media.size_width = width_mm * 100;
    media.size_length = length_mm * 100;
    media.left_margin = media.right_margin = left_right;
    media.top_margin = media.bottom_margin = 100;
    std::snprintf(media.source, sizeof media.source, "main-roll");
    std::snprintf(media.type, sizeof media.type, "%s", type);
    media.tracking = tracking;
}

} // namespace

std::vector<pappl_pr_driver_t> pappl_drivers() {
    std::vector<pappl_pr_driver_t> out;
    for (const catalogue_driver &d : catalogue_drivers())
        out.push_back({d.name.c_str(), d.description.c_str(), d.device_id.c_str(), nullptr});
    return out;
}

bool tarn_driver_callback(pappl_system_t *, const char *driver_name, const char *, const char *,
                          pappl_pr_driver_data_t *data, ipp_t **attrs, void *) {
    const catalogue_driver *driver = find_driver(driver_name);
    if (!driver) return false;

    data->rjobdevice_cb = ask_paper_early;
    data->rstartjob_cb = tarn_rstartjob;
    data->rstartpage_cb = tarn_rstartpage;
    data->rwriteline_cb = tarn_rwriteline;
    data->rendpage_cb = tarn_rendpage;
    data->rendjob_cb = tarn_rendjob;
    data->printfile_cb = tarn_printfile;
    // No status_cb: PAPPL would call it while answering a client, and a printer that does
    // not answer would hold that client up; the status timer asks the printers instead.
    // The identify sound is the beeper, an ESC/POS command: a model without ESC/POS has
    // no action to identify itself with, and is offered none.
    const bool escpos = takes_escpos(driver->row->class_bits);
    data->identify_cb = escpos ? tarn_identify : nullptr;
    data->testpage_cb = tarn_test_page;
    data->format = "application/vnd.tarn-stream";
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", driver->description.c_str());
    data->ppm = 60;
    data->has_supplies = true; // the paper roll, from the live status
    const printer_icon *icons = driver->label ? label_icons : receipt_icons;
    for (int i = 0; i < 3; ++i) {
        data->icons[i].data = icons[i].data;
        data->icons[i].datalen = icons[i].length;
    }
    data->kind = pappl_kind_t(PAPPL_KIND_ROLL | (driver->label ? PAPPL_KIND_LABEL : PAPPL_KIND_RECEIPT));
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    // Grey pages are made black and white by the driver, as print-content-optimize asks
    // (app/tone.h); bitmap pages print as they are.
    data->raster_types = pappl_raster_type_t(PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 203;
    data->x_default = data->y_default = 203;
    // The roll's margins around the head's width, and a millimetre at the top and
    // bottom, keep the sizes "bordered": CUPS names sizes without any margin ".Borderless"
    // and then finds no size by the printer's default name (US Letter instead); and PAPPL
    // fills a borderless page with an image that has no resolution of its own, enlarging
    // and cutting it, where it fits it into the margins. No size is offered borderless:
    // the head never reaches the paper's edges (72 mm of dots on 80 mm paper), and each
    // size is listed once, with the margins it prints within.
    const model_media media = media_for(*driver);
    data->left_right = media.left_right;
    data->bottom_top = 100;
    data->borderless = false;
    data->sides_supported = data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->identify_supported = data->identify_default =
        escpos ? PAPPL_IDENTIFY_ACTIONS_SOUND : PAPPL_IDENTIFY_ACTIONS_NONE;
    data->darkness_supported = DARKNESS_LEVELS;
    data->darkness_configured = DARKNESS_UNCONFIGURED;
    data->darkness_default = 0;

    // Any length of the roll, its fixed lengths and, on label printers, the label sizes.
    int n = 0;
    data->media[n++] = keep(media.roll_max);
    data->media[n++] = keep(media.roll_min);
    for (const media_size &size : media.sizes) data->media[n++] = keep(size.name);
    data->num_media = n;
    data->num_source = 1;
    data->source[0] = "main-roll";
    // Gaps and black marks are tracked with the form feed after every page, which only a
    // model with ESC/POS takes; a label model without it is offered continuous tracking
    // alone, and its labels start where its own sensing puts them (README).
    const bool tracks_labels = driver->label && takes_escpos(driver->row->class_bits);
    if (driver->label) {
        data->num_type = 2;
        data->type[0] = "labels";
        data->type[1] = "continuous";
    } else {
        data->num_type = 1;
        data->type[0] = "continuous";
    }
    data->tracking_supported =
        tracks_labels ? pappl_media_tracking_t(PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP |
                                               PAPPL_MEDIA_TRACKING_MARK)
                      : pappl_media_tracking_t(PAPPL_MEDIA_TRACKING_CONTINUOUS);
    const media_size &size = media.sizes[media.default_size];
    set_media(data->media_ready[0], keep(size.name), size.width_mm, size.length_mm, media.left_right, data->type[0],
              tracks_labels ? PAPPL_MEDIA_TRACKING_GAP : PAPPL_MEDIA_TRACKING_CONTINUOUS);
    data->media_default = data->media_ready[0];

    add_vendor_options(*driver, data, attrs);
    add_overrides_supported(*attrs);
    // What IPP Everywhere asks a printer to say and PAPPL leaves to the application: it
    // answers no Validate-Job with preferred attributes, renders its one-bit pages one way
    // ("auto"), and prints one side, the back of a sheet as the front ("normal").
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back", nullptr, "normal");
    return true;
}
