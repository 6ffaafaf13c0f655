// Reading the queue's PPD and the job's options into the settings record.
//
// The PPD names its printer model by its ShortNickName; the model's properties come from
// the catalogue. Then, for every keyword below, a job option wins over the PPD's default
// choice (where the PPD offers the option, only a choice it lists), and a keyword that
// neither gives leaves the field as it was.

#include "devmode/devmode.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <tarn/tarn_error.h>
#include <tarn/tarn_printer_model.h>

#include "util/messages.h"
#include "util/tarn_trace.h"

#include <cups/cups.h>
#include <cups/ppd.h>

// libcups marks its PPD interface deprecated; the filter reads the queue's PPD by design,
// so that one warning is silenced around the three pieces below that make those calls
// (the option source, the settings reader and get_options), and nowhere else.

namespace {

// The leading decimal integer of an option text: blanks skipped, an optional sign, then
// digits up to the first other character ("203dpi" is 203, "None" is 0). Empty when the
// number does not fit an int32.
std::optional<int32_t> leading_integer(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

// The PPD and the parsed job options of one get_options call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct option_source {
    ppd_file_t *ppd = nullptr;
    int count = 0;
    cups_option_t *list = nullptr;

    // The job option of that name, else the PPD's marked (default) choice, else none.
    // For an option the PPD offers, the job's value must be one of its choices, found as
    // libcups finds a choice (in any letter case) and read as the PPD spells it, or a
    // custom page size ("Custom.WxH") within the PPD's limits: any other value is set
    // aside with a WARNING line, and the PPD's default stays in force, as with CUPS's own
    // drivers. A keyword the PPD does not offer is a job option for scripts, read as it
    // is given.
    const char *text(const char *keyword) const {
        const char *value = cupsGetOption(keyword, count, list);
        const ppd_choice_t *fallback = ppdFindMarkedChoice(ppd, keyword);
        if (!value) return fallback ? fallback->choice : nullptr;
        ppd_option_t *option = ppdFindOption(ppd, keyword);
        if (!option) return value;
        if (const ppd_choice_t *choice = ppdFindChoice(option, value)) {
            if (std::strcmp(choice->choice, "Custom") != 0) return choice->choice;
            if (std::strcmp(keyword, "PageSize") != 0 || custom_size_fits(value)) return value;
        }
        const std::string line = std::string(keyword) + "=" + value + " is not a choice of the PPD: " +
                                 (fallback ? std::string("its default ") + keyword + "=" + fallback->choice + " is used"
                                           : std::string("the setting keeps its default"));
        msg(MSG_WARNING, line.c_str());
        return fallback ? fallback->choice : nullptr;
    }

    // A custom page size within the PPD's MinSize and MaxSize.
    bool custom_size_fits(const char *value) const {
        ppd_size_t minimum, maximum;
        const ppd_size_t *size = ppdPageSize(ppd, value);
        return size && ppdPageSizeLimits(ppd, &minimum, &maximum) && size->width >= minimum.width &&
               size->width <= maximum.width && size->length >= minimum.length && size->length <= maximum.length;
    }

    void close() {
        if (list) cupsFreeOptions(count, list);
        list = nullptr;
        count = 0;
        if (ppd) ppdClose(ppd);
        ppd = nullptr;
    }
};
#pragma GCC diagnostic pop

// Ends the process for a value the settings cannot hold, naming the keyword and the text.
[[noreturn]] void out_of_range(option_source &source, const char *keyword, const char *text) {
    char line[256];
    std::snprintf(line, sizeof line, "%s value \"%s\" is out of range", keyword, text);
    source.close();
    msg(MSG_ERROR, line);
    std::abort(); // not reached: msg(MSG_ERROR, ...) ends the process
}

int32_t number(option_source &source, const char *keyword, const char *text) {
    const std::optional<int32_t> value = leading_integer(text);
    if (!value) out_of_range(source, keyword, text);
    return *value;
}

// A text that is a whole decimal number (an optional sign and digits, nothing else) in
// min..max; anything else ends the process.
int32_t number_in_range(option_source &source, const char *keyword, const char *text, int32_t min,
                        int32_t max) {
    const char *digits = text + (*text == '+' || *text == '-');
    const bool whole = *digits != '\0' && std::strspn(digits, "0123456789") == std::strlen(digits);
    const std::optional<int32_t> value = whole ? leading_integer(text) : std::nullopt;
    if (!value || *value < min || *value > max) out_of_range(source, keyword, text);
    return *value;
}

// The keywords whose number goes straight into a field, in reading order. Most take the
// leading integer of their text. The counts, durations and intervals of the beepers are
// held to the choices the PPD offers (`min` to `max`), and their text must be a whole
// number: each one multiplies work or time on the printer, and an absurd value would
// keep the job busy without end.
struct plain_keyword {
    const char *keyword;
    int32_t dev_options::*field;
    int32_t min = INT32_MIN;
    int32_t max = INT32_MAX;

    constexpr bool ranged() const { return min != INT32_MIN || max != INT32_MAX; }
};

constexpr plain_keyword plain_keywords[] = {
    {"PrintLogo", &dev_options::printlogo},
    {"LogoIndex", &dev_options::logoindex},
    {"LogoAlign", &dev_options::logoalign},
    {"BeepControl", &dev_options::beepcontrol},
    {"BeepDuration", &dev_options::beepduration, 0, 9},        // 100 ms steps
    {"BeepInterval", &dev_options::beepinterval, 0, 9},
    {"BeepRepeat", &dev_options::beeptimes, 1, 9},
    {"ExternalBeepControl", &dev_options::externalbeepcontrol},
    {"ExternalBeepDuration", &dev_options::externalbeepduration, 0, 5}, // 100 ms steps
    {"ExternalBeepInterval", &dev_options::externalbeepinterval, 0, 5},
    {"ExternalBeepRepeat", &dev_options::externalbeeptimes, 1, 9},
    {"Drawer1", &dev_options::drawer1},
    {"Drawer2", &dev_options::drawer2},
    {"BitmapCompression", &dev_options::compression},
    {"PaperSaveMode", &dev_options::papersavemode},
    {"PaperSaveBottom", &dev_options::papersavebottom},
    {"PostPrintAction", &dev_options::postprintaction},
    {"FormfeedLength", &dev_options::feeddistance},
    {"CutMode", &dev_options::finalcut},
    {"CutPaperLength", &dev_options::cutdistance},
    {"StatusQueries", &dev_options::status_queries, 0, 1},
    {"StatusWait", &dev_options::status_wait, 1, 1440}, // minutes, at most a day
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void read_settings(option_source &source, dev_options *r) {
    if (const char *text = source.text("Resolution")) {
        r->resolution = number(source, "Resolution", text);
        // Millimetres per dot; a resolution below one dot per inch has none.
        if (r->resolution < 1) out_of_range(source, "Resolution", text);
        r->motion_v = r->dot_unit = millimetres_per_dot(r->resolution);
    }

    // First reading of the page size: its keyword begins with the width in bytes
    // ("72x200mm" is 72 bytes, 576 dots at 8 dots per millimetre).
    const char *page_size = source.text("PageSize");
    if (page_size) {
        r->printer_width = number(source, "PageSize", page_size);
        set_strip_height(r);
    }

    if (const char *text = source.text("PaperType")) r->papertype = number(source, "PaperType", text);

    // Second reading: the right edge of the imageable area, in points, at the final
    // resolution, rounded up to whole bytes.
    if (page_size) {
        if (const ppd_size_t *size = ppdPageSize(source.ppd, page_size)) {
            const double bytes =
                (double(r->resolution) * (double(size->right) / 72.0) + 7.0) / 8.0;
            if (!std::isfinite(bytes) || bytes >= 2147483648.0 || bytes <= -2147483649.0)
                out_of_range(source, "PageSize", page_size);
            r->printer_width = int32_t(bytes); // truncates toward zero
        }
    }

    for (const plain_keyword &row : plain_keywords) {
        const char *text = source.text(row.keyword);
        if (!text) continue;
        // Compressed raster images (mode byte 20) are for the models whose raster PPD
        // offers them; the printers of a raster PPD without the option (the generic ones)
        // may not know them and would print the compressed bytes as dots. (The packet
        // path reads the field for the log only.)
        if (row.field == &dev_options::compression && r->output_path == OUTPUT_RASTER &&
            !ppdFindOption(source.ppd, row.keyword)) {
            msg(MSG_DEBUG, "BitmapCompression ignored: the PPD does not offer it");
            continue;
        }
        r->*row.field = row.ranged() ? number_in_range(source, row.keyword, text, row.min, row.max)
                                     : number(source, row.keyword, text);
        if (row.field == &dev_options::postprintaction && r->postprintaction == 3)
            r->is_page_cut = true;
    }

    if (const char *text = source.text("PrintDensity")) {
        // "None" leaves the printer's own density.
        r->density = std::string_view(text) == "None" ? -1 : number(source, "PrintDensity", text);
    }

    if (const char *text = source.text("TrimBlankRows")) {
        // "Off" (or any margin below 0) sends every page whole.
        const int32_t margin =
            std::string_view(text) == "Off" ? -1 : number(source, "TrimBlankRows", text);
        r->trimmargin = margin < 0 ? -1 : margin;
    }
}
#pragma GCC diagnostic pop

} // namespace

int get_model_info(dev_options *record, const char *model_name) {
    tarn_printer_model *model = nullptr;
    // A PPD without a short nickname names no model.
    int code = model_name ? tarn_printer_model_creator2(model_name, &model) : TARN_ERR_UNKNOWN_MODEL;
    if (code == TARN_OK && !model) code = TARN_ERR_UNKNOWN_MODEL;
    if (code != TARN_OK) {
        msgerrno(MSG_DEBUG, code);
        return code;
    }
    record->model = model->model;
    record->name = model->name; // the catalogue's own text
    record->type = model->printer_class;
    record->printer_width = model->width / 8;
    record->motion_v = model->motion_v;
    tarn_printer_model_destroy(model);
    return TARN_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void get_options(tarn_printer_dev *dev, const char *options) {
    trace(tarn_trace_handle, "+get_options() start.\n");
    const char *path = std::getenv("PPD");
    if (!path) {
        trace(tarn_trace_handle, "\tPPD environment variable not set!\n");
        error("PPD environment variable not set");
    }
    trace(tarn_trace_handle, "\tget_options PPD:%s.\n", path);

    option_source source;
    source.ppd = ppdOpenFile(path);
    if (!source.ppd) {
        trace(tarn_trace_handle, "\tppdOpenFile failed!\n");
        error("ppdOpenFile failed");
    }
    // Only the PPD's defaults are marked; job options are looked up beside them.
    ppdMarkDefaults(source.ppd);
    if (options) source.count = cupsParseOptions(options, 0, &source.list);

    // A PPD of its own name (a generic printer, or a second path for a catalogue model)
    // names the catalogue model whose properties it uses.
    const ppd_attr_t *profile = ppdFindAttr(source.ppd, "tarnProfile", nullptr);
    const char *model_name =
        profile && profile->value ? profile->value : source.ppd->shortnickname;
    trace(tarn_trace_handle, "\tget_options modelname:%s.\n", model_name ? model_name : "");
    if (get_model_info(dev->options, model_name) != TARN_OK) {
        trace(tarn_trace_handle, "-wrong ppd modelname!\n");
        source.close();
        error("wrong ppd modelname!");
    }

    if (const ppd_attr_t *path_attr = ppdFindAttr(source.ppd, "tarnOutputPath", nullptr)) {
        const std::string_view value = path_attr->value ? path_attr->value : "";
        if (value == "raster") {
            dev->options->output_path = OUTPUT_RASTER;
        } else if (value != "packets") {
            trace(tarn_trace_handle, "\tunknown tarnOutputPath!\n");
            source.close();
            error("unknown tarnOutputPath in the PPD");
        }
    }
    trace(tarn_trace_handle, "\tget_options output path:%s.\n",
          dev->options->output_path == OUTPUT_RASTER ? "raster" : "packets");

    read_settings(source, dev->options);
    source.close();

    if (options) msg(MSG_DUMP, options);
    trace(tarn_trace_handle, "-get options finished.\n");
}
#pragma GCC diagnostic pop
