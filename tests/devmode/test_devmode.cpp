// Device creation from real PPDs (the generated ones, and small fixtures written here) and
// job option texts, read through libcups.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tarn/tarn_printer_model.h>

#include "capture.h"
#include "devmode/devmode.h"

namespace {

using tarn_test::FdCapture;
using tarn_test::ProcessOptions;
using tarn_test::ProcessResult;
using tarn_test::TempDir;
using tarn_test::run_process;

// One row of the PPD index. `width` is in dots, so 576 stands for 72 bytes per row; the dump's
// type is `code` in the upper 16 bits with `class_bits` below it. On packet rows `profile` equals
// `name`; on raster rows it names the catalogue model that supplies code, class bits and width.
struct model_ppd {
    long code = 0;
    long class_bits = 0;
    int width = 0;
    std::string name;    // the PPD's ShortNickName
    std::string path;
    std::string output;  // "packets" or "raster"
    std::string profile; // the catalogue model whose properties the PPD takes
};

// Reads tab-separated rows, skipping empty lines and those that begin with '#'. The tab delimiter
// lets names keep their spaces. A row that ends early leaves its remaining texts empty, because
// getline does not touch a string once the stream is exhausted. An index that cannot be opened
// gives an empty list, which later shows as a failed count or as the exception of first_model().
std::vector<model_ppd> read_index() {
    std::ifstream in(TARN_PPD_INDEX);
    std::vector<model_ppd> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, bits, width;
        model_ppd row;
        std::getline(fields, code, '\t');
        std::getline(fields, bits, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, row.name, '\t');
        std::getline(fields, row.path, '\t');
        std::getline(fields, row.output, '\t');
        std::getline(fields, row.profile, '\t');
        // Base 0 lets the prefix decide, so "0x1001" is read as hexadecimal and plain digits as
        // decimal. A leading 0 without the x would be read as octal.
        row.code = std::strtol(code.c_str(), nullptr, 0);
        row.class_bits = std::strtol(bits.c_str(), nullptr, 0);
        row.width = std::atoi(width.c_str());
        rows.push_back(row);
    }
    return rows;
}

// Every generated PPD.
const std::vector<model_ppd> &all_ppds() {
    // Read once per process, on first use, and not changed afterwards. That is why the tests can
    // hold `const model_ppd &` references into it for as long as they like.
    static const std::vector<model_ppd> rows = read_index();
    return rows;
}

// The PPDs of the catalogue models on the framed-packet path, one per model name.
const std::vector<model_ppd> &models() {
    // The rows are copied, so an element here is a different object from its counterpart in
    // all_ppds(). Index order is kept, and the comparison of ESC/POS models with raster PPDs
    // depends on it.
    static const std::vector<model_ppd> rows = [] {
        std::vector<model_ppd> packets;
        for (const model_ppd &row : all_ppds())
            if (row.output == "packets") packets.push_back(row);
        return packets;
    }();
    return rows;
}

// The first PPD of the index that `pred` accepts; the packet PPDs come first.
template <class Pred> const model_ppd &first_model(Pred pred) {
    for (const model_ppd &row : all_ppds())
        if (pred(row)) return row;
    // gtest turns the exception into a failure of the calling test, so a missing model is reported
    // by name of the index instead of yielding a reference to nothing.
    throw std::runtime_error("no such model in " TARN_PPD_INDEX);
}

const model_ppd &model_of_code(long code) {
    // A raster PPD carries the code of its profile, so one code can match several rows. The packet
    // row wins only because it stands earlier in the index; reordering the index would silently
    // move many tests to the raster path.
    return first_model([code](const model_ppd &m) { return m.code == code; });
}

// The arguments go straight into a C variadic call, so strings must be passed as c_str() and the
// integers must match their conversions, such as long for %lx. Text beyond 4095 characters is cut
// off, which would make the comparison with a real dump fail rather than overrun the buffer.
std::string format(const char *pattern, auto... args) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

struct creation {
    std::string err;
    dev_options options{};
    int64_t data_buffer_size = 0; // what a job of these settings gets
};

// Creates a device in this process, as the filter does, and keeps what it wrote.
creation create(const std::string &ppd, const char *job_options) {
    setenv("PPD", ppd.c_str(), 1);
    creation result;
    tarn_printer_dev *dev = nullptr;
    {
        FdCapture err(2);
        EXPECT_EQ(tarn_printer_dev_creator(job_options, &dev), 0);
        result.err = err.take();
    }
    result.options = *dev->options;
    result.data_buffer_size = data_buffer_size(*dev->options);
    EXPECT_EQ(tarn_printer_dev_destroy(dev), 0);
    return result;
}

// The value after the "=" of the dump line whose label begins with `label`.
std::string dumped(const std::string &err, const std::string &label) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a "begins with" test. Anchoring at "DEBUG: " keeps "beeptimes"
        // from matching the externalbeeptimes line, and the lower-case labels do not match the
        // echoed job options, such as "DEBUG: BeepRepeat=5". The first matching line wins, so a
        // label must not be the beginning of an earlier one.
        if (line.rfind("DEBUG: " + label, 0) != 0) continue;
        // Takes everything after the first '=', then trims blanks at both ends: "DEBUG:
        // printer_width    = 51 bytes " becomes "51 bytes". The unit stays part of the value.
        std::string value = line.substr(line.find('=') + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        return value;
    }
    // A text that no setting prints, so a missing line fails the comparison with its label in the
    // message and cannot be mistaken for an empty value.
    return "<no line " + label + ">";
}

// The 40 lines of the dump; the seven "%s"/"%x" holes are model, name, type, then
// printer_width, max_render_height, motion_v and dot_unit as texts.
std::string expected_dump(long model, const std::string &name, long type, const char *width,
                          const char *height, const char *motion, const char *dot_unit,
                          const std::string &rest) {
    // The 11 lines here and the 29 of `rest` make up the 40. The blank before each newline is part
    // of the text that is compared. `rest` is passed through "%s" instead of being joined to the
    // pattern, so a percent sign in it would not be read as a conversion.
    return format("DEBUG: CUPS printing options \n"
                  "DEBUG: model            = 0x%lx \n"
                  "DEBUG: name             = %s \n"
                  "DEBUG: type             = 0x%lx \n"
                  "DEBUG: printer_width    = %s bytes \n"
                  "DEBUG: max_render_height= %s \n"
                  "DEBUG: issupportshiftline= NO \n"
                  "DEBUG: islabelprinter   = NO \n"
                  "DEBUG: cut_spacing     = 0.000000 \n"
                  "DEBUG: motion_v        = %s \n"
                  "DEBUG: dot_unit         = %s \n"
                  "%s",
                  model, name.c_str(), type, width, height, motion, dot_unit, rest.c_str());
}

// Lines 12 to 40 with every setting at its built-in default.
const char *const default_settings = "DEBUG: compression         = 0 \n"
                                     "DEBUG: papertype        = 0 \n"
                                     "DEBUG: pagemode         = NO \n"
                                     "DEBUG: ticketmode       = NO \n"
                                     "DEBUG: finalcut         = 0 \n"
                                     "DEBUG: is_page_cut      = NO \n"
                                     "DEBUG: fwdfeed          = 0 \n"
                                     "DEBUG: backfeed         = 0 \n"
                                     "DEBUG: speed            = -1 \n"
                                     "DEBUG: density          = -1 \n"
                                     "DEBUG: linespacing      = -1 \n"
                                     "DEBUG: printlogo        = 0 \n"
                                     "DEBUG: logoindex        = 0 \n"
                                     "DEBUG: logoalign        = 0 \n"
                                     "DEBUG: beepcontrol        = 0 \n"
                                     "DEBUG: beepduration        = 0 \n"
                                     "DEBUG: beepinterval        = 0 \n"
                                     "DEBUG: beeptimes        = 1 \n"
                                     "DEBUG: externalbeepcontrol        = 0 \n"
                                     "DEBUG: externalbeepduration        = 0 \n"
                                     "DEBUG: externalbeepinterval        = 0 \n"
                                     "DEBUG: externalbeeptimes        = 1 \n"
                                     "DEBUG: drawer1        = 0 \n"
                                     "DEBUG: drawer2        = 0 \n"
                                     "DEBUG: postprintaction       =2 \n"
                                     "DEBUG: feeddistance        = 0 \n"
                                     "DEBUG: cutdistance        = -1 \n"
                                     "DEBUG: papersavemode        = 0 \n"
                                     "DEBUG: papersavebottom        = 1 \n";

// A small PPD: no Resolution, a 48 mm page size whose imageable area is 144 points wide,
// a page size without digits, and PPD defaults for BeepRepeat and PrintDensity.
std::string fixture_ppd(const std::string &short_nickname_line) {
    // The caller supplies the complete ShortNickName line with its newline. This lets a test leave
    // the line out with an empty string or append another attribute to it, such as tarnOutputPath.
    // Without a Resolution option the device stays at 203 dpi and motion_v keeps the model's
    // 0.062500.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"FIXTURE.PPD\"\n"
           "*Manufacturer: \"Test\"\n"
           "*Product: \"(Fixture)\"\n"
           "*ModelName: \"Fixture\"\n" +
           short_nickname_line +
           "*NickName: \"Fixture\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*DefaultPageSize: 48x100mm\n"
           "*PageSize 48x100mm/48 x 100 mm: \"\"\n"
           "*PageSize Receipt/Receipt: \"\"\n"
           "*CloseUI: *PageSize\n"
           "*ImageableArea 48x100mm: \"0 0 144 283\"\n"
           "*ImageableArea Receipt: \"0 0 204.09 566.93\"\n"
           "*PaperDimension 48x100mm: \"144 283\"\n"
           "*PaperDimension Receipt: \"204.09 566.93\"\n"
           "*OpenUI *BeepRepeat/Beeps: PickOne\n"
           "*DefaultBeepRepeat: 3\n"
           "*BeepRepeat 3/3 times: \"\"\n"
           "*BeepRepeat 5/5 times: \"\"\n"
           "*CloseUI: *BeepRepeat\n"
           "*OpenUI *PrintDensity/Density: PickOne\n"
           "*DefaultPrintDensity: None\n"
           "*PrintDensity None/Printer setting: \"\"\n"
           "*PrintDensity 4/Level 4: \"\"\n"
           "*CloseUI: *PrintDensity\n";
}

// A PPD whose sizes are 72 mm ("Receipt", the default) and 297 mm wide, with no
// Resolution option.
std::string sized_ppd(const std::string &short_nickname_line) {
    return "*PPD-Adobe: \"4.3\"\n" + short_nickname_line +
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*DefaultPageSize: Receipt\n"
           "*PageSize Receipt/Receipt: \"\"\n"
           "*PageSize 297x200mm/297 x 200 mm: \"\"\n"
           "*CloseUI: *PageSize\n"
           "*ImageableArea Receipt: \"0 0 204.09 566.93\"\n"
           "*ImageableArea 297x200mm: \"0 0 841.89 566.93\"\n"
           "*PaperDimension Receipt: \"204.09 566.93\"\n"
           "*PaperDimension 297x200mm: \"841.89 566.93\"\n";
}

// Ends with a newline because fixture_ppd() inserts it unchanged between two other lines.
std::string nickname_line(const std::string &name) {
    return "*ShortNickName: \"" + name + "\"\n";
}

// Runs the probe program as a child, so that a fatal error ends the child and leaves its exit
// status and output to be examined. With `set_ppd` false the `ppd` argument is ignored and the
// variable is removed from the child's environment, which is a different case from an empty value.
ProcessResult probe(const std::string &ppd, const std::vector<std::string> &args,
                    bool set_ppd = true) {
    std::vector<std::string> argv = {DEVMODE_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    if (set_ppd)
        options.env["PPD"] = ppd;
    else
        options.unset_env.push_back("PPD");
    return run_process(argv, options);
}

TEST(DeviceCreation, DefaultsOfAGeneratedPpd) {
    // The generated PPDs default to the built-in settings: 72x200mm and 203dpi.
    const model_ppd &m = model_of_code(0x1001);
    const creation c = create(m.path, nullptr);
    EXPECT_EQ(c.err, expected_dump(0x1001, m.name, 0x10010000 | m.class_bits, "72", "14",
                                   "0.125123", "0.125123", default_settings));
    EXPECT_STREQ(c.options.name, m.name.c_str());
    EXPECT_EQ(c.options.resolution, 203);
    EXPECT_EQ(c.data_buffer_size, 1028);
}

TEST(DeviceCreation, EveryKeywordReachesItsField) {
    // Each keyword gets a value of its own, so a keyword read into the wrong field shows
    // (the beepers' counts and times within their bounds). The PPD names the model and
    // offers none of the keywords: each is a job option read as it is given.
    const char *options =
        "PaperType=11 PrintLogo=12 LogoIndex=13 LogoAlign=14 BeepControl=15 BeepDuration=6 "
        "BeepInterval=7 BeepRepeat=8 ExternalBeepControl=19 ExternalBeepDuration=4 "
        "ExternalBeepInterval=5 ExternalBeepRepeat=9 Drawer1=23 Drawer2=24 "
        "BitmapCompression=25 PaperSaveMode=26 PaperSaveBottom=27 PostPrintAction=28 "
        "FormfeedLength=29 CutMode=30 CutPaperLength=31 PrintDensity=32 Unrelated=5";
    const model_ppd &m = first_model([](const model_ppd &r) { return r.width == 384; });
    TempDir dir;
    tarn_test::write_file(dir.file("bare.ppd"), "*PPD-Adobe: \"4.3\"\n" + nickname_line(m.name));
    const creation c = create(dir.file("bare.ppd"), options);
    const std::string settings = "DEBUG: compression         = 25 \n"
                                 "DEBUG: papertype        = 11 \n"
                                 "DEBUG: pagemode         = NO \n"
                                 "DEBUG: ticketmode       = NO \n"
                                 "DEBUG: finalcut         = 30 \n"
                                 "DEBUG: is_page_cut      = NO \n"
                                 "DEBUG: fwdfeed          = 0 \n"
                                 "DEBUG: backfeed         = 0 \n"
                                 "DEBUG: speed            = -1 \n"
                                 "DEBUG: density          = 32 \n"
                                 "DEBUG: linespacing      = -1 \n"
                                 "DEBUG: printlogo        = 12 \n"
                                 "DEBUG: logoindex        = 13 \n"
                                 "DEBUG: logoalign        = 14 \n"
                                 "DEBUG: beepcontrol        = 15 \n"
                                 "DEBUG: beepduration        = 6 \n"
                                 "DEBUG: beepinterval        = 7 \n"
                                 "DEBUG: beeptimes        = 8 \n"
                                 "DEBUG: externalbeepcontrol        = 19 \n"
                                 "DEBUG: externalbeepduration        = 4 \n"
                                 "DEBUG: externalbeepinterval        = 5 \n"
                                 "DEBUG: externalbeeptimes        = 9 \n"
                                 "DEBUG: drawer1        = 23 \n"
                                 "DEBUG: drawer2        = 24 \n"
                                 "DEBUG: postprintaction       =28 \n"
                                 "DEBUG: feeddistance        = 29 \n"
                                 "DEBUG: cutdistance        = 31 \n"
                                 "DEBUG: papersavemode        = 26 \n"
                                 "DEBUG: papersavebottom        = 27 \n";
    // The option text itself comes first, as one DEBUG line, unknown options included.
    EXPECT_EQ(c.err, "DEBUG: " + std::string(options) + " \n" +
                         expected_dump(m.code, m.name, (m.code << 16) | m.class_bits, "48",
                                       "14", "0.125000", "0.125123", settings));
    EXPECT_EQ(c.data_buffer_size, 48 * 14 + 20);
}

// Shows where the values come from when the PPD offers no page size and no resolution: 576 / 8 =
// 72 bytes from the model, and a motion_v of 0.062500 that no resolution has replaced. dot_unit is
// still 25.4 / 203, from the built-in 203 dpi.
TEST(DeviceCreation, PpdWithoutChoicesKeepsModelAndDefaults) {
    // A PPD that names the model and nothing else: width and motion unit of the model.
    const model_ppd &m = model_of_code(0x1001);
    TempDir dir;
    tarn_test::write_file(dir.file("bare.ppd"), "*PPD-Adobe: \"4.3\"\n*ShortNickName: \"" +
                                                    m.name + "\"\n");
    const creation c = create(dir.file("bare.ppd"), nullptr);
    EXPECT_EQ(c.err, expected_dump(0x1001, m.name, 0x10010000 | m.class_bits, "72", "14",
                                   "0.062500", "0.125123", default_settings));
}

struct reading_case {
    bool bare;               // on the PPD that offers no option, else on the fixture
    const char *job_options;
    const char *label; // dump line
    const char *value;
};

TEST(DeviceCreation, ReadingsOfFixturePpd) {
    const model_ppd &m = model_of_code(0x1001); // 576 dots
    TempDir dir;
    const std::string fixture = dir.file("fixture.ppd");
    const std::string bare = dir.file("bare.ppd");
    tarn_test::write_file(fixture, fixture_ppd(nickname_line(m.name)));
    tarn_test::write_file(bare, "*PPD-Adobe: \"4.3\"\n" + nickname_line(m.name));
    const reading_case cases[] = {
        // PPD defaults: 48x100mm reads 48 bytes (1024 / 48 = 21 rows), then its 144-point
        // imageable area at 203 dpi gives (406 + 7) / 8 = 51 bytes; rows stay 21.
        {false, nullptr, "printer_width", "51 bytes"},
        {false, nullptr, "max_render_height", "21"},
        {false, nullptr, "beeptimes", "3"},
        {false, nullptr, "density", "-1"},
        {false, nullptr, "motion_v", "0.062500"},
        // A job option wins over the PPD default; a choice is found in any letter case
        // and read as the PPD spells it.
        {false, "BeepRepeat=5", "beeptimes", "5"},
        {false, "PrintDensity=4", "density", "4"},
        {false, "PrintDensity=None", "density", "-1"},
        {false, "PrintDensity=none", "density", "-1"},
        // A keyword without digits: first reading 0 and rows unchanged; a size the PPD
        // defines gets its width back from the second reading.
        {false, "PageSize=Receipt", "printer_width", "72 bytes"},
        {false, "PageSize=receipt", "printer_width", "72 bytes"},
        {false, "PageSize=Receipt", "max_render_height", "14"},
        {true, "PageSize=A4", "printer_width", "0 bytes"},
        {true, "PageSize=A4", "max_render_height", "14"},
        // A size unknown to a PPD without sizes: only the first reading.
        {true, "PageSize=60x80mm", "printer_width", "60 bytes"},
        {true, "PageSize=60x80mm", "max_render_height", "17"},
        // The second reading works at the final resolution: (300 * 2 + 7) / 8 = 75.
        {false, "Resolution=300dpi", "printer_width", "75 bytes"},
        {false, "Resolution=300dpi", "dot_unit", "0.084667"},
        {false, "Resolution=300dpi", "motion_v", "0.084667"},
        {true, "PostPrintAction=3", "is_page_cut", "YES"},
        {true, "PostPrintAction=3", "postprintaction", "3"},
        {true, "PostPrintAction=1", "is_page_cut", "NO"},
        // The leading decimal integer of a keyword the PPD does not offer.
        {true, "LogoIndex=203dpi", "logoindex", "203"},
        {true, "LogoIndex=-4", "logoindex", "-4"},
        {true, "LogoIndex='  +12x'", "logoindex", "12"},
        {true, "LogoIndex=abc", "logoindex", "0"},
        {true, "LogoIndex=-", "logoindex", "0"},
        {true, "LogoIndex=2147483647", "logoindex", "2147483647"},
        {true, "LogoIndex=-2147483648", "logoindex", "-2147483648"},
        {true, "PrintDensity=0", "density", "0"},
        {true, "PrintDensity=none", "density", "0"},
        // The beepers' counts and times: whole numbers within the PPDs' choices.
        {true, "BeepRepeat=1", "beeptimes", "1"},
        {true, "BeepRepeat=+9", "beeptimes", "9"},
        {true, "BeepDuration=0 BeepInterval=9", "beepduration", "0"},
        {true, "BeepDuration=0 BeepInterval=9", "beepinterval", "9"},
        {true, "ExternalBeepDuration=5 ExternalBeepInterval=0", "externalbeepduration", "5"},
        {true, "ExternalBeepDuration=5 ExternalBeepInterval=0", "externalbeepinterval", "0"},
        {true, "ExternalBeepRepeat=1", "externalbeeptimes", "1"},
        {true, "ExternalBeepRepeat=9", "externalbeeptimes", "9"},
        // Options that are not keywords change nothing.
        {false, "Beeprepeatx=9 Drawer3=1", "beeptimes", "3"},
    };
    for (const reading_case &k : cases) {
        const creation c = create(k.bare ? bare : fixture, k.job_options);
        EXPECT_EQ(dumped(c.err, k.label), k.value)
            << (k.bare ? "bare PPD, " : "fixture, ") << "options: " << (k.job_options ? k.job_options : "(none)")
            << "\n" << c.err;
        EXPECT_EQ(c.err.find("WARNING:"), std::string::npos) << c.err;
    }
}

TEST(DeviceCreation, ResolutionOfGeneratedPpd) {
    // The PPDs offer 203 dpi alone: another resolution is no choice of theirs.
    const model_ppd &m = model_of_code(0x1001);
    for (const char *options : {static_cast<const char *>(nullptr), "Resolution=203dpi", "Resolution=300dpi"}) {
        const creation c = create(m.path, options);
        EXPECT_EQ(c.options.resolution, 203) << (options ? options : "(none)");
        EXPECT_EQ(dumped(c.err, "dot_unit"), "0.125123");
        EXPECT_EQ(dumped(c.err, "motion_v"), "0.125123");
    }
}

TEST(DeviceCreation, CustomPageSizeOfGeneratedPpd) {
    // "Custom.WxH" has no leading digits: the width comes from the second reading alone.
    const model_ppd &m = model_of_code(0x1001);
    const creation c = create(m.path, "PageSize=Custom.150x1000");
    // 150 points at 203 dpi are 422 dots, and (422 + 7) / 8 is 53 bytes. The rows stay at the
    // model's 14, although 1024 / 53 would be 19, because only the first reading sets them and it
    // found no digits.
    EXPECT_EQ(dumped(c.err, "printer_width"), "53 bytes"); // (203 * 150 / 72 + 7) / 8
    EXPECT_EQ(dumped(c.err, "max_render_height"), "14");
}

TEST(DeviceCreation, TraceLines) {
    const model_ppd &m = model_of_code(0x1001);
    TempDir dir;
    // The trace goes to a file of its own. Its lines match those on standard error except that
    // they lack the blank before the newline, so the texts below cannot be shared with
    // expected_dump().
    const ProcessResult r = probe(m.path, {"--trace", dir.file("trace"), "Drawer1=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string trace = tarn_test::read_file(dir.file("trace"));
    const std::string head = "+get_options() start.\n"
                             "\tget_options PPD:" + m.path + ".\n"
                             "\tget_options modelname:" + m.name + ".\n"
                             "\tget_options output path:packets.\n"
                             "DEBUG: Drawer1=2\n"
                             "-get options finished.\n"
                             "DEBUG: CUPS printing options\n"
                             "DEBUG: model            = 0x1001\n";
    // substr() copes with a trace shorter than `head`: it returns what there is, and the
    // comparison fails with both texts shown.
    EXPECT_EQ(trace.substr(0, head.size()), head);
    const std::string tail = "DEBUG: papersavebottom        = 1\n"
                             "-dump options finished.\n";
    // Must be a fatal check. The sizes are unsigned, so for a shorter trace the subtraction below
    // would wrap around and substr() would throw instead of showing the text.
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail);
}

// One input that must stop the driver. `alone` says how strictly standard error is compared: as a
// whole when true, or only its end when DEBUG lines are expected before the error.
struct fatal_case {
    const char *what;
    std::string ppd;  // value of $PPD; unset when empty
    std::vector<std::string> args;
    std::string error_line;
    bool alone = true; // nothing else on standard error
};

TEST(DeviceCreation, FatalCasesEndTheProcessBeforeAnyOutput) {
    const model_ppd &m = model_of_code(0x1001);
    TempDir dir;
    std::string lower = m.name;
    for (char &ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(lower, m.name);
    ASSERT_EQ(tarn_printer_model_brief_find_by_name(lower.c_str()), nullptr);
    tarn_test::write_file(dir.file("lower.ppd"), fixture_ppd(nickname_line(lower)));
    tarn_test::write_file(dir.file("unknown.ppd"), fixture_ppd(nickname_line("No Such Printer")));
    tarn_test::write_file(dir.file("nonick.ppd"), fixture_ppd(""));
    tarn_test::write_file(dir.file("garbage.ppd"), "this is not a PPD\n");
    tarn_test::write_file(dir.file("good.ppd"), fixture_ppd(nickname_line(m.name)));
    // Offers no option: every keyword is a job option read as it is given.
    tarn_test::write_file(dir.file("bare.ppd"), "*PPD-Adobe: \"4.3\"\n" + nickname_line(m.name));
    // Two sizes of its own, 72 and 297 mm wide, and no Resolution option.
    tarn_test::write_file(dir.file("sizes.ppd"), sized_ppd(nickname_line(m.name)));
    tarn_test::write_file(dir.file("badpath.ppd"), fixture_ppd(nickname_line(m.name) +
                                                               "*tarnOutputPath: \"serial\"\n"));

    const std::string cups = ", cups:successful-ok)\n";
    const fatal_case cases[] = {
        {"PPD unset", "", {}, "ERROR:Raster(PPD environment variable not set" + cups},
        {"PPD missing", dir.file("missing.ppd"), {}, "ERROR:Raster(ppdOpenFile failed" + cups},
        {"not a PPD", dir.file("garbage.ppd"), {}, "ERROR:Raster(ppdOpenFile failed" + cups},
        {"unknown model", dir.file("unknown.ppd"), {},
         "ERROR:Raster(wrong ppd modelname!" + cups, false},
        {"name in other case", dir.file("lower.ppd"), {},
         "ERROR:Raster(wrong ppd modelname!" + cups, false},
        {"no ShortNickName", dir.file("nonick.ppd"), {},
         "ERROR:Raster(wrong ppd modelname!" + cups, false},
        {"unknown output path", dir.file("badpath.ppd"), {},
         "ERROR:Raster(unknown tarnOutputPath in the PPD" + cups},
        // Numbers an int32 setting cannot hold.
        {"huge count", dir.file("bare.ppd"), {"BeepRepeat=99999999999"},
         "ERROR:Raster(BeepRepeat value \"99999999999\" is out of range" + cups},
        {"huge logo number", dir.file("bare.ppd"), {"LogoIndex=99999999999"},
         "ERROR:Raster(LogoIndex value \"99999999999\" is out of range" + cups},
        // The beepers' counts and times outside the PPD's choices, or not a number.
        {"beep count 0", dir.file("bare.ppd"), {"BeepRepeat=0"},
         "ERROR:Raster(BeepRepeat value \"0\" is out of range" + cups},
        {"beep count 10", dir.file("bare.ppd"), {"BeepRepeat=10"},
         "ERROR:Raster(BeepRepeat value \"10\" is out of range" + cups},
        {"beep count of letters", dir.file("bare.ppd"), {"BeepRepeat=abc"},
         "ERROR:Raster(BeepRepeat value \"abc\" is out of range" + cups},
        {"beep count with a unit", dir.file("bare.ppd"), {"BeepRepeat=3x"},
         "ERROR:Raster(BeepRepeat value \"3x\" is out of range" + cups},
        {"beep length 10", dir.file("bare.ppd"), {"BeepDuration=10"},
         "ERROR:Raster(BeepDuration value \"10\" is out of range" + cups},
        {"beep pause -1", dir.file("bare.ppd"), {"BeepInterval=-1"},
         "ERROR:Raster(BeepInterval value \"-1\" is out of range" + cups},
        {"external beep count 2147483647", dir.file("bare.ppd"), {"ExternalBeepRepeat=2147483647"},
         "ERROR:Raster(ExternalBeepRepeat value \"2147483647\" is out of range" + cups},
        {"external beep length 6", dir.file("bare.ppd"), {"ExternalBeepDuration=6"},
         "ERROR:Raster(ExternalBeepDuration value \"6\" is out of range" + cups},
        {"external beep pause empty", dir.file("bare.ppd"), {"ExternalBeepInterval="},
         "ERROR:Raster(ExternalBeepInterval value \"\" is out of range" + cups},
        {"huge negative", dir.file("bare.ppd"), {"CutPaperLength=-2147483649"},
         "ERROR:Raster(CutPaperLength value \"-2147483649\" is out of range" + cups},
        {"huge page width", dir.file("bare.ppd"), {"PageSize=99999999999x100mm"},
         "ERROR:Raster(PageSize value \"99999999999x100mm\" is out of range" + cups},
        // Millimetres per dot need a resolution of at least 1.
        {"resolution 0", dir.file("good.ppd"), {"Resolution=0dpi"},
         "ERROR:Raster(Resolution value \"0dpi\" is out of range" + cups},
        {"resolution without digits", dir.file("good.ppd"), {"Resolution=high"},
         "ERROR:Raster(Resolution value \"high\" is out of range" + cups},
        // 2147483647 dpi over 297 mm: the second reading exceeds an int32.
        {"width beyond int32", dir.file("sizes.ppd"), {"Resolution=2147483647 PageSize=297x200mm"},
         "ERROR:Raster(PageSize value \"297x200mm\" is out of range" + cups},
        // 2000000000 dpi over 72 mm fits an int32, but 14 rows of it do not.
        {"buffer beyond int32", dir.file("sizes.ppd"), {"Resolution=2000000000"},
         "ERROR:Raster(work buffer size out of range (printer_width 708645821 bytes, "
         "max_render_height 14)" + cups, false},
        // A negative width would make negative buffer sizes.
        {"negative width", dir.file("bare.ppd"), {"PageSize=-8x100mm"},
         "ERROR:Raster(work buffer size out of range (printer_width -8 bytes, "
         "max_render_height -128)" + cups, false},
    };
    for (const fatal_case &k : cases) {
        const ProcessResult r = probe(k.ppd, k.args, !k.ppd.empty());
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(r.out, "") << k.what;
        if (k.alone) {
            EXPECT_EQ(r.err, k.error_line) << k.what;
        }
        // The ERROR line is the last line on standard error: after the catalogue's DEBUG
        // line, or after the settings dump for the buffer sizes.
        ASSERT_GE(r.err.size(), k.error_line.size()) << k.what << ": " << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - k.error_line.size()), k.error_line)
            << k.what << ": " << r.err;
    }
}

// Both runs use the same trace file and compare its whole content, so the test also relies on each
// run starting the file afresh. The first trace stops before a PPD path is known; the second names
// the path and then the failed open.
TEST(DeviceCreation, PpdFailuresLeaveTheirTraceLines) {
    TempDir dir;
    const std::string missing = dir.file("missing.ppd");
    const struct {
        std::string ppd; // unset when empty
        std::string trace;
    } cases[] = {
        {"", "+get_options() start.\n\tPPD environment variable not set!\n"},
        {missing,
         "+get_options() start.\n\tget_options PPD:" + missing + ".\n\tppdOpenFile failed!\n"},
    };
    for (const auto &k : cases) {
        const ProcessResult r = probe(k.ppd, {"--trace", dir.file("trace")}, !k.ppd.empty());
        EXPECT_EQ(r.status, 1) << k.trace;
        EXPECT_EQ(tarn_test::read_file(dir.file("trace")), k.trace);
    }
}

// The order is what counts: the model name is traced when it is read, the catalogue then reports
// its error, and the fatal line follows. The wording after "error(-8):" is deliberately not
// compared, only what stands before and after it.
TEST(DeviceCreation, UnknownModelIsReportedThenTraced) {
    TempDir dir;
    const std::string ppd = dir.file("unknown.ppd");
    tarn_test::write_file(ppd, fixture_ppd(nickname_line("No Such Printer")));
    const ProcessResult r = probe(ppd, {"--trace", dir.file("trace")});
    EXPECT_EQ(r.status, 1);
    // The catalogue's code comes first as a DEBUG line, then the fatal line; no dump.
    EXPECT_EQ(r.err.rfind("DEBUG: error(-8):", 0), 0u) << r.err;
    // The settings dump must be absent, because an unknown model ends the run before there are
    // settings to print.
    EXPECT_EQ(r.err.find("CUPS printing options"), std::string::npos);
    const std::string trace = tarn_test::read_file(dir.file("trace"));
    const std::string head = "+get_options() start.\n"
                             "\tget_options PPD:" + ppd + ".\n"
                             "\tget_options modelname:No Such Printer.\n"
                             "DEBUG: error(-8):";
    EXPECT_EQ(trace.substr(0, head.size()), head) << trace;
    const std::string tail = "\n-wrong ppd modelname!\n";
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail) << trace;
}

} // namespace

// libcups marks its PPD interface deprecated; this test walks the PPDs' page sizes with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace {

// Returns the names as copies, since ppdClose() frees the choices they come from. A PPD that
// cannot be opened, or has no PageSize, gives an empty list, which the caller reports as a
// failure.
std::vector<std::string> page_sizes(const std::string &path) {
    std::vector<std::string> sizes;
    ppd_file_t *ppd = ppdOpenFile(path.c_str());
    if (!ppd) return sizes;
    if (ppd_option_t *option = ppdFindOption(ppd, "PageSize"))
        for (int i = 0; i < option->num_choices; ++i)
            // libcups lists "Custom" for the variable size; a job names it Custom.WxH.
            if (std::string_view(option->choices[i].choice) != "Custom")
                sizes.push_back(option->choices[i].choice);
    ppdClose(ppd);
    return sizes;
}

// Checks each packet model end to end: the full default dump, then each listed page size, then a
// custom size of the model's own width. A page size whose two readings disagree shows up here, for
// instance one named 72x... whose imageable area does not convert to 72 bytes.
TEST(GeneratedPpds, EveryModelIsFoundWithItsWidthAndTheDefaults) {
    // 170 models: "TR-840 III" and "QR-58 Go" twice under one maker, "LB-108" under two.
    ASSERT_EQ(models().size(), 168u);
    for (const model_ppd &m : models()) {
        // The defaults: the model by its name, 203 dpi, every setting at its default.
        const creation c = create(m.path, nullptr);
        // At 203 dpi there are about 8 dots to the millimetre, so width / 8 is both the bytes per
        // row and the paper width in millimetres. A 576-dot model gives 72 bytes and 1024 / 72 =
        // 14 rows; a 2376-dot model gives 297 bytes and 3 rows.
        const std::string bytes = std::to_string(m.width / 8);
        const std::string rows = std::to_string(1024 / (m.width / 8));
        EXPECT_EQ(c.err, expected_dump(m.code, m.name, (m.code << 16) | m.class_bits,
                                       bytes.c_str(), rows.c_str(), "0.125123", "0.125123",
                                       default_settings))
            << m.path;
        // Every page size gives the model's width through both readings.
        const std::vector<std::string> sizes = page_sizes(m.path);
        EXPECT_FALSE(sizes.empty()) << m.path;
        for (const std::string &size : sizes) {
            // The temporary string lives until the end of the full expression, so its c_str() is
            // valid for the whole call to create().
            const creation s = create(m.path, ("PageSize=" + size).c_str());
            EXPECT_EQ(dumped(s.err, "printer_width"), bytes + " bytes") << m.path << " " << size;
            EXPECT_EQ(dumped(s.err, "max_render_height"), rows) << m.path << " " << size;
        }
        // The widest custom size too, through the second reading alone.
        char custom[64];
        // Converts the width from millimetres to points: 576 / 8 * 72 / 25.4 prints as 204.09.
        // Read back at 203 dpi that is 575 dots, one short of 576, and rounding up to whole bytes
        // restores it: (575 + 7) / 8 = 72.
        std::snprintf(custom, sizeof custom, "PageSize=Custom.%.2fx500", m.width / 8 * 72 / 25.4);
        EXPECT_EQ(dumped(create(m.path, custom).err, "printer_width"), bytes + " bytes") << m.path;
    }
}

// The user options a PPD offers: only those that change what its job sends. The other
// keywords stay job options (README).
const char *const packet_options[] = {
    "PageSize",       "PageRegion",           "ColorModel",           "Resolution",
    "PaperType",
    "PostPrintAction", "TrimBlankRows",       "PrintDensity",         "PrintLogo",
    "LogoIndex",      "LogoAlign",            "BeepControl",          "BeepDuration",
    "BeepInterval",   "BeepRepeat",           "ExternalBeepControl",  "ExternalBeepDuration",
    "ExternalBeepInterval", "ExternalBeepRepeat", "Drawer1",          "Drawer2"};
// Used for every raster PPD, not only for those named "Generic". The order is part of the
// expectation, and offered_options() inserts by position, so a change to this list has to be
// matched there.
const char *const generic_options[] = {
    "PageSize",       "PageRegion",           "ColorModel",           "Resolution",
    "PaperType",
    "PostPrintAction", "CutMode",             "FormfeedLength",       "PaperSaveMode",
    "TrimBlankRows",  "PrintDensity",         "PrintLogo",            "LogoIndex",
    "LogoAlign",      "BeepControl",          "BeepDuration",         "BeepInterval",
    "BeepRepeat",     "ExternalBeepControl",  "ExternalBeepDuration", "ExternalBeepInterval",
    "ExternalBeepRepeat", "Drawer1",          "Drawer2"};

// The blank in the prefix keeps a name that merely starts with the same letters from counting.
bool is_generic(const model_ppd &m) { return m.name.rfind("Generic ", 0) == 0; }

std::vector<std::string> offered_options(const model_ppd &m) {
    std::vector<std::string> expected;
    if (m.output == "packets") {
        expected.assign(std::begin(packet_options), std::end(packet_options));
        // Labels move on with the ESC/POS form feed, and the logo, the beepers and the
        // drawers are ESC/POS commands, which a model without ESC/POS lacks.
        if (!(m.class_bits & 0x1)) {
            expected.erase(expected.begin() + 8, expected.end());
            expected.erase(expected.begin() + 4);
        }
    } else {
        expected.assign(std::begin(generic_options), std::end(generic_options));
        // PackBits raster is the catalogue models' own.
        if (!is_generic(m)) expected.insert(expected.begin() + 11, "BitmapCompression");
    }
    // The status queries where the printer can be asked (ESC/POS, or the version query of
    // class 0x2), the wait where its answer tells the paper and the cover (ESC/POS).
    if (m.class_bits & 0x3) expected.push_back("StatusQueries");
    if (m.class_bits & 0x1) expected.push_back("StatusWait");
    return expected;
}

std::string ppd_attribute(ppd_file_t *ppd, const char *name) {
    const ppd_attr_t *attr = ppdFindAttr(ppd, name, nullptr);
    return attr && attr->value ? attr->value : "<none>";
}

TEST(GeneratedPpds, EachPpdOffersTheOptionsThatChangeItsStreamWithReadableChoices) {
    for (const model_ppd &m : all_ppds()) {
        ppd_file_t *ppd = ppdOpenFile(m.path.c_str());
        ASSERT_NE(ppd, nullptr) << m.path;
        EXPECT_STREQ(ppd->shortnickname, m.name.c_str()) << m.path;
        // Must be fatal, because filters[0] is read on the next line. That entry holds the input
        // type, its cost and the filter program, separated by blanks.
        ASSERT_EQ(ppd->num_filters, 1) << m.path;
        EXPECT_STREQ(ppd->filters[0], "application/vnd.cups-raster 100 rastertotarn") << m.path;
        if (m.output == "packets") {
            // Packet PPDs carry neither attribute: without an output path the driver takes the
            // packet path, and the model is found by the PPD's own name. Raster PPDs have names
            // the catalogue does not use for the model, so they must state both.
            EXPECT_EQ(ppd_attribute(ppd, "tarnOutputPath"), "<none>") << m.path;
            EXPECT_EQ(ppd_attribute(ppd, "tarnProfile"), "<none>") << m.path;
            EXPECT_EQ(m.profile, m.name) << m.path;
        } else {
            EXPECT_EQ(ppd_attribute(ppd, "tarnOutputPath"), "raster") << m.path;
            EXPECT_EQ(ppd_attribute(ppd, "tarnProfile"), m.profile) << m.path;
        }
        // Gathers the keywords across all groups in file order, so the comparison after the loops
        // catches a missing, additional or misplaced option alike.
        std::vector<std::string> offered;
        for (int g = 0; g < ppd->num_groups; ++g) {
            const ppd_group_t &group = ppd->groups[g];
            for (int o = 0; o < group.num_options; ++o) {
                const ppd_option_t &option = group.options[o];
                offered.push_back(option.keyword);
                EXPECT_EQ(option.ui, PPD_UI_PICKONE) << m.path << " " << option.keyword;
                EXPECT_NE(std::string_view(option.text), "") << m.path << " " << option.keyword;
                bool default_listed = false;
                for (int i = 0; i < option.num_choices; ++i) {
                    const ppd_choice_t &choice = option.choices[i];
                    // Compares contents, not addresses: one side becomes a string_view and the
                    // other a character array. The result accumulates over the choices, so a
                    // default that names no listed choice leaves it false.
                    default_listed |= std::string_view(choice.choice) == option.defchoice;
                    // A choice shows the user what it does, not the number the filter reads.
                    if (std::string_view(choice.choice) != "Custom") {
                        EXPECT_NE(std::string_view(choice.text), choice.choice)
                            << m.path << " " << option.keyword;
                    }
                }
                EXPECT_TRUE(default_listed) << m.path << " " << option.keyword;
            }
        }
        EXPECT_EQ(offered, offered_options(m)) << m.path;
        ppdClose(ppd);
    }
}

// Compares three lists built from the index. Each packet model with class bit 0x1 must have a
// raster PPD named after it with " ESC/POS raster" appended, in the same order, and the remaining
// raster PPDs must be exactly the two generic ones.
TEST(GeneratedPpds, EveryEscPosModelHasARasterPpdAndTheGenericPrintersTheirProfiles) {
    std::vector<std::string> escpos, raster, generic;
    for (const model_ppd &m : models())
        if (m.class_bits & 0x1) escpos.push_back(m.name + " ESC/POS raster");
    for (const model_ppd &m : all_ppds()) {
        if (m.output != "raster") continue;
        (is_generic(m) ? generic : raster).push_back(m.name);
        // The catalogue model the PPD names gives code, class and width.
        int bits = 0;
        int width = 0;
        // The lookup uses the profile and not the PPD's name. It is fatal on failure because
        // `bits` and `width` would otherwise still be 0 and the two checks below would only add
        // misleading messages.
        ASSERT_EQ(tarn_printer_model_get_info_by_name(m.profile.c_str(), &bits, &width), 0)
            << m.path;
        EXPECT_EQ(bits, m.class_bits) << m.path;
        EXPECT_EQ(width, m.width) << m.path;
    }
    EXPECT_EQ(raster, escpos);
    EXPECT_EQ(generic, (std::vector<std::string>{"Generic ESC/POS 58 mm", "Generic ESC/POS 80 mm"}));
    const model_ppd &g58 = first_model([](const model_ppd &m) { return m.name == "Generic ESC/POS 58 mm"; });
    const model_ppd &g80 = first_model([](const model_ppd &m) { return m.name == "Generic ESC/POS 80 mm"; });
    EXPECT_EQ(g58.width, 384);
    EXPECT_EQ(g58.class_bits, 0x1);
    EXPECT_EQ(g80.width, 576);
    EXPECT_EQ(g80.class_bits, 0x1);
}

TEST(GeneratedPpds, RasterPpdsCreateTheirProfileOnTheRasterPath) {
    // The defaults of the packet path, but for the raster path's partial cut.
    std::string settings = default_settings;
    const std::string cut0 = "finalcut         = 0";
    // The find must succeed: replace() throws when it is given npos. If the spacing of this line
    // in `default_settings` changes, the text above has to change with it.
    settings.replace(settings.find(cut0), cut0.size(), "finalcut         = 1");
    for (const model_ppd &m : all_ppds()) {
        if (m.output != "raster") continue;
        const creation c = create(m.path, nullptr);
        const std::string bytes = std::to_string(m.width / 8);
        const std::string rows = std::to_string(1024 / (m.width / 8));
        // The name in the dump is the profile's, not the PPD's, since the device takes on the
        // identity of the catalogue model. This is the difference from the same comparison for the
        // packet models.
        EXPECT_EQ(c.err, expected_dump(m.code, m.profile, (m.code << 16) | m.class_bits,
                                       bytes.c_str(), rows.c_str(), "0.125123", "0.125123",
                                       settings))
            << m.path;
        EXPECT_EQ(c.options.output_path, OUTPUT_RASTER) << m.path;
        EXPECT_EQ(c.options.trimmargin, -1) << m.path;
    }
    // The counterpart to the loop: a packet PPD, which has no tarnOutputPath attribute, ends up on
    // the packet path.
    EXPECT_EQ(create(models().front().path, nullptr).options.output_path, OUTPUT_PACKETS);
}

// The options of a PPD that the filter reads (PageRegion and ColorModel are CUPS's own),
// with their default choices.
std::vector<std::pair<std::string, std::string>> read_options(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> options;
    ppd_file_t *ppd = ppdOpenFile(path.c_str());
    if (!ppd) return options;
    for (int g = 0; g < ppd->num_groups; ++g)
        for (int o = 0; o < ppd->groups[g].num_options; ++o) {
            const ppd_option_t &option = ppd->groups[g].options[o];
            if (std::string_view(option.keyword) != "PageRegion" && std::string_view(option.keyword) != "ColorModel")
                options.emplace_back(option.keyword, option.defchoice);
        }
    ppdClose(ppd);
    return options;
}

// The WARNING lines of a device creation's standard error.
std::vector<std::string> warnings(const std::string &err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("WARNING:", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(GeneratedPpds, AValueThePpdDoesNotListLeavesItsDefaultWithOneWarning) {
    // Texts that are no choice of any option: numbers outside the choices (42 once sent as
    // density 42), a word ("full" once read as 0, "no cut"), a number with a unit, blanks,
    // nothing, a number beyond int32, and custom sizes narrower and longer than the PPD's
    // limits (a custom size is a choice of PageSize alone).
    const char *const bad_values[] = {"42", "-1", "full", "7x", " 1", "", "99999999999", "Custom.10x10",
                                      "Custom.100x30000"};
    const model_ppd *kinds[] = {
        &first_model([](const model_ppd &m) { return m.output == "packets" && (m.class_bits & 0x1); }),
        &first_model([](const model_ppd &m) { return m.output == "packets" && !(m.class_bits & 0x1); }),
        &first_model([](const model_ppd &m) { return m.output == "raster" && !is_generic(m); }),
        &first_model([](const model_ppd &m) { return is_generic(m); }),
    };
    for (const model_ppd *m : kinds) {
        const std::string defaults = create(m->path, nullptr).err;
        const auto options = read_options(m->path);
        ASSERT_GE(options.size(), 5u) << m->path;
        std::string all_bad;
        std::vector<std::string> all_lines;
        for (const auto &[keyword, default_choice] : options) {
            const std::string line = "WARNING: " + keyword + "=42 is not a choice of the PPD: its default " +
                                     keyword + "=" + default_choice + " is used ";
            all_bad += keyword + "=42 ";
            all_lines.push_back(line);
            for (const char *value : bad_values) {
                const std::string job = keyword + "='" + value + "'";
                const creation c = create(m->path, job.c_str());
                // The settings are the PPD's defaults; the option text's own DEBUG line
                // and the warning come before the dump.
                const std::string expected_line = "WARNING: " + keyword + "=" + value +
                                                  " is not a choice of the PPD: its default " + keyword + "=" +
                                                  default_choice + " is used ";
                EXPECT_EQ(warnings(c.err), std::vector<std::string>{expected_line}) << m->path << " " << job;
                const std::string debug_line = "DEBUG: " + job + " \n";
                EXPECT_EQ(c.err, expected_line + "\n" + debug_line + defaults) << m->path << " " << job;
            }
        }
        // Every option at once: one line each.
        const creation c = create(m->path, all_bad.c_str());
        std::vector<std::string> got = warnings(c.err);
        std::sort(got.begin(), got.end());
        std::sort(all_lines.begin(), all_lines.end());
        EXPECT_EQ(got, all_lines) << m->path;
        EXPECT_EQ(c.err.substr(c.err.size() - defaults.size()), defaults) << m->path;
    }
}

TEST(GeneratedPpds, TrimBlankRowsReadsItsMargin) {
    // The PPDs' choices; on a PPD without the option, any millimetres.
    const model_ppd &m = models().front();
    TempDir dir;
    const std::string bare = dir.file("bare.ppd");
    tarn_test::write_file(bare, "*PPD-Adobe: \"4.3\"\n" + nickname_line(m.name));
    const struct {
        const std::string &ppd;
        const char *options;
        int32_t margin;
    } cases[] = {{m.path, nullptr, -1},           {m.path, "TrimBlankRows=Off", -1},
                 {m.path, "TrimBlankRows=0mm", 0}, {m.path, "TrimBlankRows=5mm", 5},
                 {m.path, "TrimBlankRows=10MM", 10}, {bare, "TrimBlankRows=12", 12},
                 {bare, "TrimBlankRows=-3", -1}};
    for (const auto &k : cases)
        EXPECT_EQ(create(k.ppd, k.options).options.trimmargin, k.margin)
            << k.ppd << " " << (k.options ? k.options : "(none)");
}

} // namespace

#pragma GCC diagnostic pop
