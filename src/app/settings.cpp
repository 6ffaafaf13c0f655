#include "app/settings.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "job/boundaries.h"
#include "model/model_traits.h"

namespace {

struct keyword_value {
    const char *keyword;
    int32_t value;
    const char *label; // English text of the value on the web page and in print dialogs
};

// Which drivers offer an option: those whose job path can do what it says.
enum class offered_to {
    every_driver,
    escpos, // ESC/POS commands: the models without ESC/POS, whose builders refuse them, get none
    raster, // the raster path's blank feeds: the packet path sends every row of a page
};

// One vendor option: a keyword list, or (without keywords) an integer range.
struct vendor_option {
    const char *name;
    const char *label; // English name of the option
    int32_t dev_options::*field; // null: handled by its caller
    std::span<const keyword_value> keywords;
    const char *default_keyword;
    int lower, upper, default_value;
    offered_to drivers = offered_to::every_driver;
};

// When in the job an action runs, as the job path reads it.
constexpr keyword_value drawer_values[] = {
    {"none", 0, "Never"}, {"start", 1, "Open at the start of the job"}, {"end", 2, "Open at the end of the job"}};
constexpr keyword_value logo_values[] = {
    {"none", 0, "Never"}, {"start", 1, "At the start of the job"}, {"end", 2, "At the end of the job"}};
constexpr keyword_value beeper_values[] = {
    {"off", 0, "Off"}, {"start", 1, "At the start of the job"}, {"end", 2, "At the end of the job"}};
// The cut, as the raster path reads PostPrintAction; the packet path's values are
// cut_on_packets' below.
constexpr keyword_value cut_values[] = {{"none", 0, "Do not cut"},
                                        {"after-page", 1, "Cut after every page"},
                                        {"after-job", 2, "Cut at the end of the job"},
                                        {"page-cut", 3, "Page cut"}};
// A model without ESC/POS cuts only by the post-print flag of a page header, sent before
// the page: after every page, never once after the last page alone.
constexpr keyword_value cut_values_per_page[] = {
    {"none", 0, "Do not cut"}, {"after-page", 1, "Cut after every page"}, {"page-cut", 3, "Page cut"}};
constexpr keyword_value alignment_values[] = {
    {"printer", 0, "Printer setting"}, {"left", 1, "Left"}, {"center", 2, "Center"}, {"right", 3, "Right"}};
constexpr keyword_value paper_saving_values[] = {
    {"off", 0, "Off"},
    {"quarter", 1, "Shorten the blank end of each page by a quarter"},
    {"half", 2, "Shorten the blank end of each page by half"},
    {"three-quarters", 3, "Shorten the blank end of each page by three quarters"}};

constexpr keyword_value status_query_values[] = {{"on", 1, "On"}, {"off", 0, "Off"}};

constexpr const char WHITESPACE_LIMIT[] = "whitespace-limit";
constexpr int32_t ROWS_PER_MM = 8; // of the 203 dpi heads

// Durations count in 100 ms steps; the external beeper's pulses hold at most 500 ms.
constexpr offered_to escpos = offered_to::escpos;
constexpr vendor_option vendor_options[] = {
    {"cut", "Cut", &dev_options::postprintaction, cut_values, "after-job", 0, 0, 0},
    {"cash-drawer-1", "Cash Drawer 1", &dev_options::drawer1, drawer_values, "none", 0, 0, 0, escpos},
    {"cash-drawer-2", "Cash Drawer 2", &dev_options::drawer2, drawer_values, "none", 0, 0, 0, escpos},
    {"beeper", "Beeper", &dev_options::beepcontrol, beeper_values, "off", 0, 0, 0, escpos},
    {"beeper-repeat", "Number of Beeps", &dev_options::beeptimes, {}, nullptr, 1, 9, 1, escpos},
    {"beeper-duration", "Beep Length (100 ms steps)", &dev_options::beepduration, {}, nullptr, 0, 9, 1, escpos},
    {"beeper-interval", "Pause Between Beeps (100 ms steps)", &dev_options::beepinterval, {}, nullptr, 0, 9, 1,
     escpos},
    {"external-beeper", "External Beeper", &dev_options::externalbeepcontrol, beeper_values, "off", 0, 0, 0, escpos},
    {"external-beeper-repeat", "Number of External Beeps", &dev_options::externalbeeptimes, {}, nullptr, 1, 9, 1,
     escpos},
    {"external-beeper-duration", "External Beep Length (100 ms steps)", &dev_options::externalbeepduration, {},
     nullptr, 0, 5, 1, escpos},
    {"external-beeper-interval", "Pause Between External Beeps (100 ms steps)", &dev_options::externalbeepinterval,
     {}, nullptr, 0, 5, 1, escpos},
    {"logo", "Print Stored Logo", &dev_options::printlogo, logo_values, "none", 0, 0, 0, escpos},
    {"logo-index", "Logo Number", &dev_options::logoindex, {}, nullptr, 0, 9, 0, escpos},
    {"logo-alignment", "Logo Alignment", &dev_options::logoalign, alignment_values, "printer", 0, 0, 0, escpos},
    {"paper-saving", "Paper Saving", &dev_options::papersavemode, paper_saving_values, "off", 0, 0, 0,
     offered_to::raster},
    // Millimetres of blank paper kept at most in one run; 0 keeps all.
    {WHITESPACE_LIMIT, "Longest Blank Space Kept (mm)", nullptr, {}, nullptr, 0, 1000, 10},
    // A printer setting (the job's value is not read): whether the printer is asked for its
    // status (paper, cover) before its jobs and while it is idle.
    {STATUS_QUERIES, "Printer Status Queries", nullptr, status_query_values, "on", 0, 0, 0},
};
static_assert(std::size(vendor_options) <= PAPPL_MAX_VENDOR);
constexpr vendor_option cut_per_page_option = {
    "cut", "Cut", &dev_options::postprintaction, cut_values_per_page, "none", 0, 0, 0};

// The option as `driver` offers it: the cut of a model without ESC/POS on the packet path
// has no choice at the end of the job.
const vendor_option &as_offered(const catalogue_driver &driver, const vendor_option &option) {
    if (option.field == &dev_options::postprintaction && !driver.raster && !takes_escpos(driver.row->class_bits))
        return cut_per_page_option;
    return option;
}

// PostPrintAction as the packet path reads it, from the raster path's: the post-print flag
// of every page for after-page and page-cut, the ESC/POS cut once after the last page for
// after-job.
int32_t cut_on_packets(int32_t raster_value) {
    switch (raster_value) {
    case CUT_EVERY_PAGE:
    case CUT_EVERY_PAGE_TOO: return CUT_EVERY_PAGE;
    case CUT_END_OF_JOB: return CUT_ONCE_AT_JOB_END;
    default: return 0;
    }
}

bool offers(const catalogue_driver &driver, const vendor_option &option) {
    switch (option.drivers) {
    case offered_to::escpos: return takes_escpos(driver.row->class_bits);
    case offered_to::raster: return driver.raster;
    case offered_to::every_driver: break;
    }
    return true;
}

// The value of `text` for `option`; the default for a text it does not know.
int32_t value_of(const vendor_option &option, const char *text) {
    if (option.keywords.empty()) {
        if (!text) return option.default_value;
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end || value < option.lower || value > option.upper) return option.default_value;
        return int32_t(value);
    }
    const char *keyword = text ? text : option.default_keyword;
    for (const keyword_value &k : option.keywords)
        if (std::strcmp(k.keyword, keyword) == 0) return k.value;
    for (const keyword_value &k : option.keywords)
        if (std::strcmp(k.keyword, option.default_keyword) == 0) return k.value;
    return 0;
}

// The model's properties, as the filter takes them from the catalogue.
job_settings model_settings(const catalogue_driver &driver) {
    job_settings s{};
    init_dev_mode(&s.options);
    get_model_info(&s.options, driver.row->name);
    if (s.options.printer_width > 0) s.options.max_render_height = 1024 / s.options.printer_width;
    if (driver.raster) s.options.output_path = OUTPUT_RASTER;
    // The cut, where the job sends one: partial.
    if (driver.raster || takes_escpos(driver.row->class_bits)) s.options.finalcut = 1;
    return s;
}

// Fills the vendor fields of the options `driver` offers from `lookup(name)`, the
// option's text or null; the others keep the model's settings.
template <typename Lookup>
void apply_vendor_options(const catalogue_driver &driver, job_settings &s, Lookup lookup) {
    for (const vendor_option &listed : vendor_options) {
        if (!offers(driver, listed)) continue;
        const vendor_option &option = as_offered(driver, listed);
        const int32_t value = value_of(option, lookup(option.name));
        if (option.field) {
            s.options.*option.field = value;
        } else if (std::strcmp(option.name, WHITESPACE_LIMIT) == 0) {
            s.whitespace_limit_rows = value * ROWS_PER_MM;
        }
    }
    s.options.is_page_cut = s.options.postprintaction == CUT_EVERY_PAGE_TOO;
    if (!driver.raster) s.options.postprintaction = cut_on_packets(s.options.postprintaction);
}

// The text of the printer's "<name>-default", or null; `text` holds it.
const char *printer_default(ipp_t *driver_attrs, const char *name, std::string &text) {
    const std::string key = std::string(name) + "-default";
    ipp_attribute_t *attr = driver_attrs ? ippFindAttribute(driver_attrs, key.c_str(), IPP_TAG_ZERO) : nullptr;
    if (!attr) return nullptr;
    char value[256];
    ippAttributeString(attr, value, sizeof value);
    text = value;
    return text.c_str();
}

} // namespace

void add_vendor_options(const catalogue_driver &driver, pappl_pr_driver_data_t *data, ipp_t **attrs) {
    if (!*attrs) *attrs = ippNew();
    data->num_vendor = 0;
    for (const vendor_option &listed : vendor_options) {
        if (!offers(driver, listed)) continue;
        const vendor_option &option = as_offered(driver, listed);
        data->vendor[data->num_vendor++] = option.name;
        const std::string supported = std::string(option.name) + "-supported";
        const std::string fallback = std::string(option.name) + "-default";
        if (option.keywords.empty()) {
            ippAddRange(*attrs, IPP_TAG_PRINTER, supported.c_str(), option.lower, option.upper);
            ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, fallback.c_str(), option.default_value);
        } else {
            const char *names[8];
            int count = 0;
            for (const keyword_value &k : option.keywords) names[count++] = k.keyword;
            ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), count, nullptr, names);
            ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr, option.default_keyword);
        }
    }
}

job_settings settings_for_job(const catalogue_driver &driver, const pappl_pr_options_t &options,
                              ipp_t *driver_attrs, bool job_darkness) {
    job_settings s = model_settings(driver);
    std::string text;
    apply_vendor_options(driver, s, [&](const char *name) {
        const char *value = cupsGetOption(name, options.num_vendor, options.vendor);
        return value ? value : printer_default(driver_attrs, name, text);
    });

    // Density: the job's print-darkness moves the printer's configured darkness; with
    // neither set, the printer keeps its own density.
    if (job_darkness || options.darkness_configured != DARKNESS_UNCONFIGURED) {
        int darkness = options.darkness_configured + (job_darkness ? options.print_darkness : 0);
        darkness = darkness < 0 ? 0 : darkness > 100 ? 100 : darkness;
        s.options.density = (darkness * (DARKNESS_LEVELS - 1) + 50) / 100;
    }
    // Labels with gaps or black marks position the next label after every page (the job
    // path sends the form feed only to a model that takes ESC/POS).
    if (options.media.tracking == PAPPL_MEDIA_TRACKING_GAP) s.options.papertype = 1;
    if (options.media.tracking == PAPPL_MEDIA_TRACKING_MARK) s.options.papertype = 2;
    return s;
}

std::vector<option_text> option_texts() {
    std::vector<option_text> texts;
    for (const vendor_option &option : vendor_options) {
        texts.push_back({option.name, option.label});
        for (const keyword_value &k : option.keywords)
            texts.push_back({std::string(option.name) + "." + k.keyword, k.label});
    }
    return texts;
}

bool status_queries_on(ipp_t *driver_attrs) {
    std::string text;
    const char *value = printer_default(driver_attrs, STATUS_QUERIES, text);
    return !value || std::strcmp(value, "off") != 0;
}

std::vector<std::string> drop_asked_drawers(std::vector<cups_option_t> &vendor, bool (*asked)(const char *, void *),
                                            void *data) {
    std::vector<std::string> dropped;
    std::erase_if(vendor, [&](const cups_option_t &o) {
        const bool drop = std::strncmp(o.name, "cash-drawer-", 12) == 0 && asked(o.name, data);
        if (drop) dropped.push_back(std::string(o.name) + "=" + o.value);
        return drop;
    });
    return dropped;
}

void add_overrides_supported(ipp_t *attrs) {
    // "document-number" is the name the IPP Everywhere tests look for; both are taken.
    static const char *const names[] = {"pages", "document-numbers", "document-number", WHITESPACE_LIMIT};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "overrides-supported",
                  int(std::size(names)), nullptr, names);
}

namespace {

// Whether `ranges` (absent: every number) holds `number`.
bool ranges_hold(ipp_attribute_t *ranges, int number) {
    if (!ranges) return true;
    for (int i = 0; i < ippGetCount(ranges); ++i) {
        int upper = 0;
        const int lower = ippGetRange(ranges, i, &upper);
        if (number >= lower && number <= upper) return true;
    }
    return false;
}

} // namespace

int32_t page_whitespace_limit_rows(ipp_attribute_t *overrides, int page, int32_t job_rows) {
    int32_t rows = job_rows;
    for (int i = 0; overrides && i < ippGetCount(overrides); ++i) {
        ipp_t *change = ippGetCollection(overrides, i);
        ipp_attribute_t *limit = ippFindAttribute(change, WHITESPACE_LIMIT, IPP_TAG_INTEGER);
        ipp_attribute_t *documents = ippFindAttribute(change, "document-numbers", IPP_TAG_RANGE);
        if (!documents) documents = ippFindAttribute(change, "document-number", IPP_TAG_RANGE);
        if (limit && ranges_hold(ippFindAttribute(change, "pages", IPP_TAG_RANGE), page) && ranges_hold(documents, 1))
            rows = ippGetInteger(limit, 0) * ROWS_PER_MM;
    }
    return rows;
}

job_settings settings_for_printer(const catalogue_driver &driver, ipp_t *driver_attrs) {
    job_settings s = model_settings(driver);
    std::string text;
    apply_vendor_options(driver, s, [&](const char *name) { return printer_default(driver_attrs, name, text); });
    return s;
}
