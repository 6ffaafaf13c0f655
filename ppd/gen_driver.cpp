// Writes the PPD compiler source (a ppdc .drv file) for every model of the catalogue, and
// an index of the PPDs it makes. Run at build time, so the PPDs and the catalogue the
// filter searches can never disagree.
//
//   tarn_gen_driver <driver.drv> <models.tsv> <ppd-dir> <version>
//
// Three kinds of PPD: every catalogue model on the framed-packet path; every ESC/POS model
// (class bit 0x1) once more on the ESC/POS raster path, as "<name> ESC/POS raster"; and
// "Generic ESC/POS 58 mm" and "Generic ESC/POS 80 mm" on the raster path for receipt
// printers of any make. The raster PPDs carry the attribute tarnOutputPath "raster".
//
// The filter finds its model by the PPD's ShortNickName, which must equal the catalogue
// name byte for byte; ppdc would prefix the manufacturer, so the driver sets it itself.
// A PPD whose name is not a catalogue name carries the catalogue name in tarnProfile.
//
// The index has one line per PPD: model code, class bits and width of the catalogue
// model, the PPD's name, its path, its output path (packets or raster), the catalogue
// model's name. The packet PPDs come first, in catalogue order.
//
// The filter reads the page width twice from the PageSize choice:
//   1. the leading integer of the keyword is the width in bytes: "72x200mm" is 72 bytes
//      (576 dots), which at 8 dots per millimetre is also the width in millimetres;
//   2. (203 * right / 72 + 7) / 8, truncated, with `right` the right edge of the imageable
//      area in points, must give the same bytes.
// Every size of a model is therefore exactly as wide as the model's printable width.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <tarn/tarn_printer_model.h>

#include "model/generic_printers.h"
#include "model/model_traits.h"

namespace {

constexpr int resolution = 203; // dots per inch, the only resolution of every model

// The page header carries the height in rows as 16 bits: the longest page is 65535 rows.
constexpr double max_length_points = 65535.0 * 72.0 / resolution;
constexpr int lengths_mm[] = {50, 100, 150, 200, 297};
constexpr int default_length_mm = 200;

struct choice {
    const char *keyword;
    const char *text;
};

struct user_option {
    const char *keyword;
    const char *text;
    const char *default_keyword;
    std::vector<choice> choices;
};

struct option_group {
    const char *name;
    std::vector<user_option> options;
};

const std::vector<choice> never_start_end = {
    {"0", "Never"}, {"1", "At the start of the job"}, {"2", "At the end of the job"}};
const std::vector<choice> drawer_choices = {{"0", "Never"},
                                            {"1", "Open at the start of the job"},
                                            {"2", "Open at the end of the job"}};
// Beeper times are counted in 100 ms steps.
const std::vector<choice> beep_times = {{"0", "0 ms"},   {"1", "100 ms"}, {"2", "200 ms"},
                                        {"3", "300 ms"}, {"4", "400 ms"}, {"5", "500 ms"},
                                        {"6", "600 ms"}, {"7", "700 ms"}, {"8", "800 ms"},
                                        {"9", "900 ms"}};
// External pulses are sent as value x 50 in 2 ms steps; a byte holds up to 5.
const std::vector<choice> pulse_times = {{"0", "0 ms"},   {"1", "100 ms"}, {"2", "200 ms"},
                                         {"3", "300 ms"}, {"4", "400 ms"}, {"5", "500 ms"}};
const std::vector<choice> repeats = {{"1", "Once"},    {"2", "2 times"}, {"3", "3 times"},
                                     {"4", "4 times"}, {"5", "5 times"}, {"6", "6 times"},
                                     {"7", "7 times"}, {"8", "8 times"}, {"9", "9 times"}};

// The three kinds of PPD: a catalogue model on the framed-packet path, the same model on
// the ESC/POS raster path, and a generic ESC/POS printer on the raster path.
enum class ppd_kind { packets, raster, generic };

// The user options beside PageSize and Resolution. A PPD offers only the options that
// change what its job sends; the other keywords stay job options for scripts (README).
// The filter takes the leading integer of a choice keyword as the setting's value; the
// defaults are the filter's built-in ones, except the raster path's cut.
// Labels and black-mark paper are moved on after every page with the ESC/POS form feed:
// a model without ESC/POS gets no Paper Type, since nothing the job could send would move
// its labels (the printer's own sensing decides where a page starts, README).
// Printers that can be asked for their state get the status queries, where the queue's
// backend carries answers back (README); those whose answer tells the paper and the cover
// (ESC/POS) the time a job waits for them too.
std::vector<option_group> groups_for(ppd_kind kind, bool escpos, bool asked) {
    const bool raster = kind != ppd_kind::packets;
    std::vector<user_option> paper;
    if (escpos)
        paper.push_back({"PaperType", "Paper Type", "0",
                         {{"0", "Continuous roll"},
                          {"1", "Labels with gaps (form feed to the next label after every page)"},
                          {"2", "Black-mark paper (form feed to the next mark after every page)"}}});
    if (raster) {
        paper.push_back({"PostPrintAction", "Cut", "2",
                         {{"0", "Do not cut"},
                          {"1", "Cut after every page"},
                          {"2", "Cut at the end of the job"}}});
        paper.push_back({"CutMode", "Cut Mode", "1", {{"1", "Partial cut"}, {"2", "Full cut"}}});
        paper.push_back({"FormfeedLength", "Feed Before the Cut", "0",
                         {{"0", "None"},
                          {"5", "5 mm"},
                          {"10", "10 mm"},
                          {"20", "20 mm"},
                          {"30", "30 mm"}}});
        paper.push_back({"PaperSaveMode", "Paper Saving", "0",
                         {{"0", "Off"},
                          {"1", "Shorten the blank end of each page by a quarter"},
                          {"2", "Shorten the blank end of each page by half"},
                          {"3", "Shorten the blank end of each page by three quarters"}}});
    } else {
        // Only the post-print flag of the page header changes; 0, 2 and 3 send the same.
        paper.push_back({"PostPrintAction", "After Printing", "2",
                         {{"2", "Printer's own setting"},
                          {"1", "Printer's post-print action after every page"}}});
    }
    paper.push_back({"TrimBlankRows", "Blank Space Around the Ink", "Off",
                     {{"Off", "Print the whole page"},
                      {"0mm", "Leave out all blank rows above and below the ink"},
                      {"2mm", "Keep 2 mm above and below the ink"},
                      {"5mm", "Keep 5 mm above and below the ink"},
                      {"10mm", "Keep 10 mm above and below the ink"}}});

    std::vector<user_option> quality = {
        {"PrintDensity", "Print Density", "None",
         {{"None", "Printer setting"},
          {"0", "Level 0"},
          {"1", "Level 1"},
          {"2", "Level 2"},
          {"3", "Level 3"},
          {"4", "Level 4"},
          {"5", "Level 5"},
          {"6", "Level 6"},
          {"7", "Level 7"},
          {"8", "Level 8"},
          {"9", "Level 9"}}},
    };
    // PackBits raster is this family's own; plain ESC/POS printers do not read it.
    if (kind == ppd_kind::raster)
        quality.push_back({"BitmapCompression", "Bitmap Compression", "0",
                           {{"0", "Off"}, {"1", "PackBits"}}});

    std::vector<user_option> status;
    if (asked) status.push_back({"StatusQueries", "Printer Status Queries", "1", {{"1", "On"}, {"0", "Off"}}});
    if (escpos)
        status.push_back({"StatusWait", "Wait for a Printer Out of Paper or With Its Cover Open", "5",
                          {{"1", "1 minute"},
                           {"2", "2 minutes"},
                           {"5", "5 minutes"},
                           {"10", "10 minutes"},
                           {"30", "30 minutes"},
                           {"60", "1 hour"}}});
    const auto with_status = [&](std::vector<option_group> offered) {
        if (!status.empty()) offered.push_back({"Status/Printer Status", status});
        return offered;
    };

    std::vector<option_group> groups = {
        {"Paper/Paper Handling", paper},
        {"Quality/Print Quality", quality},
    };
    // The stored logo, the beepers and the drawers are ESC/POS commands: a model without
    // ESC/POS is offered none of them, as its job could send none.
    if (!escpos) return with_status(groups);
    std::vector<option_group> escpos_groups = {
        {"Logo/Stored Logo",
         {
             {"PrintLogo", "Print Stored Logo", "0", never_start_end},
             {"LogoIndex", "Logo Number", "0",
              {{"0", "Logo 0"},
               {"1", "Logo 1"},
               {"2", "Logo 2"},
               {"3", "Logo 3"},
               {"4", "Logo 4"},
               {"5", "Logo 5"},
               {"6", "Logo 6"},
               {"7", "Logo 7"},
               {"8", "Logo 8"},
               {"9", "Logo 9"}}},
             {"LogoAlign", "Logo Alignment", "0",
              {{"0", "Printer setting"}, {"1", "Left"}, {"2", "Center"}, {"3", "Right"}}},
         }},
        {"Beeper/Beeper",
         {
             {"BeepControl", "Beep", "0", never_start_end},
             {"BeepDuration", "Beep Length", "0", beep_times},
             {"BeepInterval", "Pause Between Beeps", "0", beep_times},
             {"BeepRepeat", "Number of Beeps", "1", repeats},
         }},
        {"ExternalBeeper/External Beeper",
         {
             {"ExternalBeepControl", "External Beep", "0", never_start_end},
             {"ExternalBeepDuration", "External Beep Length", "0", pulse_times},
             {"ExternalBeepInterval", "Pause Between External Beeps", "0", pulse_times},
             {"ExternalBeepRepeat", "Number of External Beeps", "1", repeats},
         }},
        {"CashDrawer/Cash Drawer",
         {
             {"Drawer1", "Cash Drawer 1", "0", drawer_choices},
             {"Drawer2", "Cash Drawer 2", "0", drawer_choices},
         }},
    };
    groups.insert(groups.end(), escpos_groups.begin(), escpos_groups.end());
    return with_status(groups);
}

// Texts go into quoted strings of the driver file and of the PPD, and the ShortNickName
// may hold at most 31 characters.
bool usable_text(const char *text, size_t max_length) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > max_length) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\' || c == '<' || c == '>') return false;
    }
    return true;
}

// "tarn-tr-80-ii.ppd" for "TR-80 II": lower-case letters and digits, one dash between runs.
std::string file_name(const char *name, std::set<std::string> &taken) {
    std::string stem = "tarn";
    bool dash = true;
    for (const char *p = name; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash) stem += '-';
            stem += c;
            dash = false;
        } else if (c >= 'A' && c <= 'Z') {
            if (dash) stem += '-';
            stem += char(c - 'A' + 'a');
            dash = false;
        } else {
            dash = true;
        }
    }
    std::string candidate = stem;
    for (int n = 2; taken.count(candidate); ++n) candidate = stem + "-" + std::to_string(n);
    taken.insert(candidate);
    return candidate + ".ppd";
}

// Points as written into the driver file (two decimals), as libcups reads them back.
float points(double value) { return float(std::round(value * 100.0) / 100.0); }

int bytes_from_right_edge(float right) {
    return int((resolution * (double(right) / 72.0) + 7.0) / 8.0);
}

void write_options(FILE *out, const std::vector<option_group> &groups) {
    for (const option_group &group : groups) {
        std::fprintf(out, "\nGroup \"%s\"\n", group.name);
        for (const user_option &option : group.options) {
            std::fprintf(out, "  Option \"%s/%s\" PickOne AnySetup 10\n", option.keyword,
                         option.text);
            for (const choice &c : option.choices) {
                const bool is_default = std::strcmp(c.keyword, option.default_keyword) == 0;
                std::fprintf(out, "    %sChoice \"%s/%s\" \"\"\n", is_default ? "*" : "",
                             c.keyword, c.text);
            }
        }
    }
}

// One PPD: `name` is its ShortNickName, `row` the catalogue model whose properties the
// filter takes (named by the attribute tarnProfile when the names differ).
bool write_model(FILE *out, const model_brief &row, const char *manufacturer,
                 const std::string &name, const std::string &ppd_file, const std::string &device_id) {
    const int width_mm = row.width / 8; // 8 dots per byte, 8 dots per millimetre
    const float width_points = points(width_mm * 72.0 / 25.4);
    if (row.width % 8 != 0 || bytes_from_right_edge(width_points) != width_mm) {
        std::fprintf(stderr, "tarn_gen_driver: model \"%s\": width %d dots gives no page size\n",
                     row.name, row.width);
        return false;
    }
    std::fprintf(out, "\n{\n");
    std::fprintf(out, "  Manufacturer \"%s\"\n", manufacturer);
    std::fprintf(out, "  ModelName \"%s\"\n", name.c_str());
    std::fprintf(out, "  Attribute ShortNickName \"\" \"%s\"\n", name.c_str());
    // The maker and the model, as CUPS lists it: lpinfo -m sorts the PPDs that match a
    // device ID equally by this text, so it must not carry more than the model's name
    // (the TR-80's "Tarnwick TR-80" sorts before "Tarnwick TR-80 II"; with ppdc's own ",
    // 0.1.0" behind it, it would sort after).
    const std::string maker = *manufacturer && name.rfind(manufacturer, 0) != 0 ? std::string(manufacturer) + " " : "";
    std::fprintf(out, "  Attribute NickName \"\" \"%s%s\"\n", maker.c_str(), name.c_str());
    if (name != row.name) std::fprintf(out, "  Attribute tarnProfile \"\" \"%s\"\n", row.name);
    // What the printer reports, so that CUPS offers this PPD first for it (lpinfo
    // --device-id, the print dialogs' set-up).
    std::fprintf(out, "  Attribute 1284DeviceID \"\" \"%s\"\n", device_id.c_str());
    std::fprintf(out, "  PCFileName \"%s\"\n", ppd_file.c_str());
    std::fprintf(out, "  MinSize 72 36\n");
    std::fprintf(out, "  MaxSize %.2f %.0f\n", double(width_points), std::floor(max_length_points));
    for (int length : lengths_mm) {
        std::fprintf(out, "  %sCustomMedia \"%dx%dmm/%d x %d mm\" %.2f %.2f 0 0 0 0 \"\" \"\"\n",
                     length == default_length_mm ? "*" : "", width_mm, length, width_mm, length,
                     double(width_points), double(points(length * 72.0 / 25.4)));
    }
    std::fprintf(out, "}\n");
    return true;
}

// The catalogue rows that get PPDs: every model once per manufacture, by its first row,
// with texts a PPD can carry. A name that two makers sell ("LB-108") gets a PPD under each,
// each with its maker's device ID; the filter finds the first row of the name, so both
// rows must describe the same printer.
std::vector<const model_brief *> catalogue_models(bool &ok) {
    std::vector<const model_brief *> rows;
    std::set<std::pair<std::string, std::string>> models;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1) continue; // the unknown model has no printer
        if (!models.insert({row.manufacture, row.name}).second) continue;
        const model_brief *first = tarn_printer_model_brief_find_by_name(row.name);
        if (first->model != row.model || first->class_bits != row.class_bits || first->width != row.width) {
            std::fprintf(stderr, "tarn_gen_driver: model \"%s\": two rows of the name differ\n", row.name);
            ok = false;
            continue;
        }
        if (!usable_text(row.name, 31) || !usable_text(row.manufacture[0] ? row.manufacture : "-", 63)) {
            std::fprintf(stderr, "tarn_gen_driver: model \"%s\": name or manufacture unusable in a PPD\n",
                         row.name);
            ok = false;
            continue;
        }
        rows.push_back(&row);
    }
    return rows;
}

constexpr char raster_suffix[] = " ESC/POS raster";

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <driver.drv> <models.tsv> <ppd-dir> <version>\n",
                     argv[0]);
        return 2;
    }
    const char *ppd_dir = argv[3];
    FILE *drv = std::fopen(argv[1], "w");
    FILE *index = std::fopen(argv[2], "w");
    if (!drv || !index) {
        std::perror("tarn_gen_driver");
        return 1;
    }

    std::fprintf(drv, "// Generated by tarn_gen_driver from the model catalogue. Do not edit.\n");
    std::fprintf(drv, "DriverType custom\n");
    std::fprintf(drv, "Version \"%s\"\n", argv[4]);
    std::fprintf(drv, "Filter application/vnd.cups-raster 100 rastertotarn\n");
    std::fprintf(drv, "ColorDevice No\n");
    std::fprintf(drv, "ColorModel Gray/Grayscale k chunky 0\n");
    std::fprintf(drv, "Resolution - 1 0 0 0 \"%ddpi/%d DPI\"\n", resolution, resolution);
    std::fprintf(drv, "HWMargins 0 0 0 0\n");
    // Receipts of any length, printed without scaling.
    std::fprintf(drv, "VariablePaperSize Yes\n");

    std::fprintf(index, "# code\tclass_bits\twidth\tname\tppd\toutput\tprofile\n");
    std::set<std::string> files;
    bool ok = true;
    const std::vector<const model_brief *> models = catalogue_models(ok);

    // One block per kind of PPD and command set: its options, its output path, its models.
    auto write_block = [&](ppd_kind kind, bool escpos, bool asked, auto each_model) {
        std::fprintf(drv, "\n{\n");
        if (kind != ppd_kind::packets) std::fprintf(drv, "Attribute tarnOutputPath \"\" \"raster\"\n");
        write_options(drv, groups_for(kind, escpos, asked));
        const char *output = kind == ppd_kind::packets ? "packets" : "raster";
        each_model([&](const model_brief &row, const char *manufacturer, const std::string &name,
                       const std::string &device_id) {
            // The second maker of a name is named in its file: "tarn-norvale-lb-108.ppd".
            const bool first_of_name = tarn_printer_model_brief_find_by_name(row.name) == &row ||
                                       name != row.name;
            const std::string ppd_file =
                file_name(first_of_name ? name.c_str() : (std::string(manufacturer) + " " + name).c_str(), files);
            if (!usable_text(name.c_str(), 31) ||
                !write_model(drv, row, manufacturer, name, ppd_file, device_id)) {
                std::fprintf(stderr, "tarn_gen_driver: no PPD \"%s\"\n", name.c_str());
                ok = false;
                return;
            }
            std::fprintf(index, "0x%x\t0x%x\t%d\t%s\t%s/%s\t%s\t%s\n", unsigned(row.model),
                         unsigned(row.class_bits), row.width, name.c_str(), ppd_dir,
                         ppd_file.c_str(), output, row.name);
        });
        std::fprintf(drv, "}\n");
    };
    const auto manufacturer = [](const model_brief &row) { return row.manufacture; };
    // The packet PPDs of the models that take ESC/POS, of those that can be asked only
    // their version, and of the rest.
    // (The pair is taken apart outside the lambda: clang 14 cannot capture a structured
    // binding.)
    for (const auto &kind : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}}) {
        const bool escpos = kind.first, asked = kind.second;
        write_block(ppd_kind::packets, escpos, asked, [&](auto emit) {
            for (const model_brief *row : models)
                if (takes_escpos(row->class_bits) == escpos && can_be_asked(row->class_bits) == asked)
                    emit(*row, manufacturer(*row), row->name, model_device_id(*row));
        });
    }
    // Every ESC/POS model of the catalogue can also be set up on the raster path.
    write_block(ppd_kind::raster, true, true, [&](auto emit) {
        for (const model_brief *row : models)
            if (takes_escpos(row->class_bits))
                emit(*row, manufacturer(*row), std::string(row->name) + raster_suffix,
                     model_device_id(*row));
    });
    write_block(ppd_kind::generic, true, true, [&](auto emit) {
        for (const generic_printer &g : generic_printers) {
            const model_brief *row = generic_profile(g.width);
            if (!row) {
                std::fprintf(stderr, "tarn_gen_driver: no catalogue profile for \"%s\"\n", g.name);
                ok = false;
                continue;
            }
            emit(*row, "Generic", g.name, GENERIC_DEVICE_ID);
        }
    });

    if (std::fclose(drv) != 0 || std::fclose(index) != 0) {
        std::perror("tarn_gen_driver");
        return 1;
    }
    return ok ? 0 : 1;
}
