// Printer actions of feed, cut, ticket positioning, settings and peripherals: the bytes
// sent, the result and the trace lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tarn/tarn_error.h>

#include "capture.h"
#include "print/print.h"
#include "print_fixture.h"

namespace {

using print_test::action_lines;
using print_test::device;
using print_test::run;
using tarn_test::hex;
using tarn_test::unhex;

// One table row: set changes the options of a fresh device, act is called on it, and the rest is
// what must come back. Rows with a refused value expect empty bytes, so a half-sent command fails
// them.
struct action_case {
    const char *what;
    std::function<void(dev_options &)> set;
    std::function<int(tarn_printer_dev *)> act;
    int result;
    std::string bytes; // hex
    // The complete list in order, less the lines action_lines() drops; an extra or absent start
    // line fails the row.
    std::vector<std::string> trace;
};

// Gives each row its own device, so options set by one cannot reach the next.
void check(const action_case &c) {
    SCOPED_TRACE(c.what);
    device d;
    c.set(d.options);
    const auto s = run(d, [&] { return c.act(&d.dev); });
    EXPECT_EQ(s.result, c.result);
    // Decoding and encoding the expected text again removes the spaces that part commands in the
    // tables.
    EXPECT_EQ(hex(s.out), hex(unhex(c.bytes)));
    EXPECT_EQ(action_lines(s.trace), c.trace);
}

std::string times(const std::string &hex_bytes, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += hex_bytes;
    return all;
}

const auto none = [](dev_options &) {};

// Where an action has a range, rows sit on both sides of its limits. Speed sends its low byte
// alone: 0x1FF goes out as FF. Alignment is sent less one, 2 as 01 and 51 as 0x32, with 0 and 4
// refused; INT32_MIN is there because subtracting one before the range check would overflow. Its
// trace line says print_set_logo_align, not the function's own name printer_set_align.
TEST(Actions, SettingsAndPeripherals) {
    // External beep times count in units of 50, cut to one byte before the interval is raised to
    // at least the duration. Duration 2 with interval 1 gives 100 and 50, so 64 64; duration 6
    // gives 300, cut to 44, and the interval 50 stays: 2C 32. INT32_MAX times 50 ends in CE, and
    // the 00 from INT32_MIN is raised to it. A logo's key is its index plus 47: -15 gives 0x20 and
    // 79 gives 0x7E, the two ends of the accepted range.
    const action_case cases[] = {
        {"speed 2", [](dev_options &o) { o.speed = 2; }, printer_set_speed, TARN_OK, "1D4502",
         {"+printer_set_speed(printer_class:65537) start.", "-printer_set_speed finished(0) success."}},
        {"speed low byte", [](dev_options &o) { o.speed = 0x1FF; }, printer_set_speed, TARN_OK, "1D45FF",
         {"+printer_set_speed(printer_class:65537) start.", "-printer_set_speed finished(0) success."}},
        {"density 5", [](dev_options &o) { o.density = 5; }, printer_set_density, TARN_OK, "1D284B02003105",
         {"+printer_set_density(printer_class:65537) start.", "-printer_set_density finished(0) success."}},
        {"line spacing 30", [](dev_options &o) { o.linespacing = 30; }, printer_set_linespacing, TARN_OK, "1B331E",
         {"+printer_set_linespacing(printer_class:65537) start.",
          "-printer_set_linespacing finished(0) success."}},

        {"beep 3 1 2", [](dev_options &o) { o.beeptimes = 3; o.beepduration = 1; o.beepinterval = 2; },
         print_beep, TARN_OK, "1B284105006164030102", {"-print_beep finished(0) success."}},
        {"beep 64 times", [](dev_options &o) { o.beeptimes = 64; o.beepduration = 1; o.beepinterval = 2; },
         print_beep, TARN_ERR_PARAM, "", {"-print_beep finished(-1) fail!"}},

        {"external beep 3 times, interval raised",
         [](dev_options &o) { o.externalbeepduration = 2; o.externalbeepinterval = 1; o.externalbeeptimes = 3; },
         print_external_beep, TARN_OK, times("1B70006464", 3),
         {"-print_external_beep start(3)", "-print_external_beep finished(0) success."}},
        {"external beep duration 6 is 300 mod 256",
         [](dev_options &o) { o.externalbeepduration = 6; o.externalbeepinterval = 1; o.externalbeeptimes = 1; },
         print_external_beep, TARN_OK, "1B70002C32",
         {"-print_external_beep start(1)", "-print_external_beep finished(0) success."}},
        {"external beep extreme duration",
         [](dev_options &o) { o.externalbeepduration = INT32_MAX; o.externalbeepinterval = INT32_MIN; o.externalbeeptimes = 1; },
         print_external_beep, TARN_OK, "1B7000CECE",
         {"-print_external_beep start(1)", "-print_external_beep finished(0) success."}},
        {"external beep 0 times",
         [](dev_options &o) { o.externalbeepduration = 2; o.externalbeeptimes = 0; },
         print_external_beep, TARN_OK, "",
         {"-print_external_beep start(0)", "-print_external_beep finished(0) success."}},
        {"external beep negative count sounds nothing",
         [](dev_options &o) { o.externalbeepduration = 2; o.externalbeeptimes = -1; },
         print_external_beep, TARN_OK, "",
         {"-print_external_beep start(-1)", "-print_external_beep finished(0) success."}},

        {"first drawer", none, [](tarn_printer_dev *d) { return print_open_drawer(d, 0); }, TARN_OK,
         "1B70005050", {"-print_open_drawer finished(0) success."}},
        {"second drawer", none, [](tarn_printer_dev *d) { return print_open_drawer(d, 1); }, TARN_OK,
         "1B70015050", {"-print_open_drawer finished(0) success."}},
        {"no third drawer", none, [](tarn_printer_dev *d) { return print_open_drawer(d, 2); }, TARN_ERR_PARAM,
         "", {"-print_open_drawer finished(-1) fail!"}},

        {"logo 1", [](dev_options &o) { o.logoindex = 1; }, print_logo, TARN_OK,
         "1D284C0600304530300101 1B6100", {"-print_logo finished(0) success."}},
        {"logo -15 is key 20", [](dev_options &o) { o.logoindex = -15; }, print_logo, TARN_OK,
         "1D284C0600304530200101 1B6100", {"-print_logo finished(0) success."}},
        {"logo 79 is key 7E", [](dev_options &o) { o.logoindex = 79; }, print_logo, TARN_OK,
         "1D284C06003045307E0101 1B6100", {"-print_logo finished(0) success."}},
        {"logo 80", [](dev_options &o) { o.logoindex = 80; }, print_logo, TARN_ERR_PARAM, "",
         {"-print_logo finished(-1) fail!"}},
        {"logo -16", [](dev_options &o) { o.logoindex = -16; }, print_logo, TARN_ERR_PARAM, "",
         {"-print_logo finished(-1) fail!"}},

        {"align 2", [](dev_options &o) { o.logoalign = 2; }, printer_set_align, TARN_OK, "1B6101",
         {"-print_set_logo_align finished(0) success."}},
        {"align 51", [](dev_options &o) { o.logoalign = 51; }, printer_set_align, TARN_OK, "1B6132",
         {"-print_set_logo_align finished(0) success."}},
        {"align default 0", none, printer_set_align, TARN_ERR_PARAM, "",
         {"-print_set_logo_align finished(-1) fail!"}},
        {"align 4", [](dev_options &o) { o.logoalign = 4; }, printer_set_align, TARN_ERR_PARAM, "",
         {"-print_set_logo_align finished(-1) fail!"}},
        {"align INT32_MIN", [](dev_options &o) { o.logoalign = INT32_MIN; }, printer_set_align, TARN_ERR_PARAM, "",
         {"-print_set_logo_align finished(-1) fail!"}},
    };
    for (const auto &c : cases) check(c);
}

// A cut can be given in two ways that end in the same command: 2 and 67 send 0x41, 1 and 66 send
// 0x42, each followed by a zero byte. A refused cut has already traced its start line, unlike a
// refused logo or alignment, which traces the finish line alone.
TEST(Actions, TicketAndCut) {
    const action_case cases[] = {
        {"next ticket", none, print_position_next_ticket, TARN_OK, "0C",
         {"+print_position_next_ticket(printer_class:65537) start.",
          "-print_position_next_ticket finished(0) success."}},
        {"cut 2", [](dev_options &o) { o.finalcut = 2; }, print_cut_page, TARN_OK, "1D564100",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(0) success."}},
        {"cut 1", [](dev_options &o) { o.finalcut = 1; }, print_cut_page, TARN_OK, "1D564200",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(0) success."}},
        {"cut 67", [](dev_options &o) { o.finalcut = 67; }, print_cut_page, TARN_OK, "1D564100",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(0) success."}},
        {"cut 66", [](dev_options &o) { o.finalcut = 66; }, print_cut_page, TARN_OK, "1D564200",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(0) success."}},
        {"cut 0", none, print_cut_page, TARN_ERR_PARAM, "",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(-1) fail!"}},
        {"cut 3", [](dev_options &o) { o.finalcut = 3; }, print_cut_page, TARN_ERR_PARAM, "",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(-1) fail!"}},
        {"cut INT32_MIN", [](dev_options &o) { o.finalcut = INT32_MIN; }, print_cut_page, TARN_ERR_PARAM, "",
         {"+print_cut_page(printer_class:65537) start.", "-print_cut_page finished(-1) fail!"}},
    };
    for (const auto &c : cases) check(c);
}

// Without the ESC/POS class bit every action sends nothing and says so.
TEST(Actions, ClassWithoutEscPos) {
    // print_open_drawer takes a second argument, hence the lambda; drawer 0 is a valid number, so
    // it is the class that gets refused.
    const std::function<int(tarn_printer_dev *)> actions[] = {
        printer_set_speed, printer_set_density, printer_set_linespacing, print_beep,
        print_external_beep, [](tarn_printer_dev *d) { return print_open_drawer(d, 0); },
        print_logo, printer_set_align, print_position_next_ticket, print_cut_page};
    for (const auto &act : actions) {
        device d;
        // The low half is 6, so bit 0x1 is clear; the model code in the upper half does not make
        // up for it.
        d.options.type = 0x19550006;
        // Values such as this index, the cut and the beep count would be accepted with the class
        // bit set, so the empty output comes from the class check and not from a refused or zero
        // option.
        d.options.logoindex = 1;
        d.options.logoalign = 1;
        d.options.finalcut = 2;
        d.options.externalbeeptimes = 2;
        const auto s = run(d, [&] { return act(&d.dev); });
        EXPECT_EQ(s.result, TARN_ERR_MODEL_TYPE);
        EXPECT_EQ(s.out, "");
        // back() on an empty vector is undefined, so an empty trace must stop the test here.
        ASSERT_FALSE(action_lines(s.trace).empty());
        EXPECT_NE(action_lines(s.trace).back().find("finished(-3) fail!"), std::string::npos);
    }
}

// The row count fills one byte and the high byte is fixed at zero, so rows must be 0 to 255;
// taller blanks are joined from several calls. For 90 rows the 8 header bytes end in 5A 00 and 90
// zeros follow.
std::string blank_raster(int rows) {
    // 1D 76 30 00, width 1 byte, `rows` rows, then one zero byte per row.
    return unhex("1D763000 0100") + std::string(1, char(rows)) + std::string(1, '\0') +
           std::string(size_t(rows), '\0');
}

// Runs a feed action on a device of `model` (its class the model code with the ESC/POS
// bit) with paper saving mode `save`.
print_test::sent run_feed(int32_t model, int32_t save,
                          const std::function<int(tarn_printer_dev *)> &feed) {
    device d;
    d.use_model(model);
    d.options.papersavemode = save;
    return run(d, [&] { return feed(&d.dev); });
}

// Blanks go out in pieces of at most 255 rows, after paper saving has taken off rows * save / 4,
// rounded down. 600 rows give 255 + 255 + 90; at save 2, 300 remain: 255 + 45. 10 rows at save 1
// lose 2 and keep 8, and 1 row at save 3 loses nothing. Models 0x1955 and 0x1956 get ESC J
// instead: 300 is FF then 2D, while exactly 255 is one command with no empty one after it.
TEST(Actions, PrintBlank) {
    struct {
        const char *what;
        int32_t model;
        int32_t save;
        int rows;
        std::string bytes; // raw
        // The entry line gives the rows before saving and the save mode as applied, so modes 4 and
        // -1 both show as 0/4.
        const char *entry;
    } const cases[] = {
        {"600 rows", 1, 0, 600, blank_raster(255) + blank_raster(255) + blank_raster(90),
         "+print_blank(blank_counter:600, save percent 0/4) start."},
        {"600 rows, half saved", 1, 2, 600, blank_raster(255) + blank_raster(45),
         "+print_blank(blank_counter:600, save percent 2/4) start."},
        {"10 rows, a quarter saved", 1, 1, 10, blank_raster(8),
         "+print_blank(blank_counter:10, save percent 1/4) start."},
        {"1 row, three quarters saved", 1, 3, 1, blank_raster(1),
         "+print_blank(blank_counter:1, save percent 3/4) start."},
        {"save mode 4 saves nothing", 1, 4, 10, blank_raster(10),
         "+print_blank(blank_counter:10, save percent 0/4) start."},
        {"save mode -1 saves nothing", 1, -1, 10, blank_raster(10),
         "+print_blank(blank_counter:10, save percent 0/4) start."},
        {"feed model 0x1955", 0x1955, 0, 300, unhex("1B4AFF 1B4A2D"),
         "+print_blank(blank_counter:300, save percent 0/4) start."},
        {"feed model 0x1956", 0x1956, 0, 255, unhex("1B4AFF"),
         "+print_blank(blank_counter:255, save percent 0/4) start."},
        {"model 0x1957 is not a feed model", 0x1957, 0, 2, blank_raster(2),
         "+print_blank(blank_counter:2, save percent 0/4) start."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto s =
            run_feed(c.model, c.save, [&](tarn_printer_dev *dev) { return print_blank(dev, c.rows); });
        EXPECT_EQ(s.result, TARN_OK);
        EXPECT_EQ(hex(s.out), hex(c.bytes));
        const std::vector<std::string> lines{c.entry, "-print_blank finished(0) success."};
        EXPECT_EQ(action_lines(s.trace), lines);
    }
}

// Zero or negative rows count as success, send nothing and trace no finish line, so the entry line
// stands alone.
TEST(Actions, PrintBlankOfNoRows) {
    for (int rows : {0, -1, INT32_MIN}) {
        device d;
        const auto s = run(d, [&] { return print_blank(&d.dev, rows); });
        EXPECT_EQ(s.result, TARN_OK);
        EXPECT_EQ(s.out, "");
        const std::vector<std::string> lines{"+print_blank(blank_counter:" + std::to_string(rows) +
                                             ", save percent 0/4) start."};
        EXPECT_EQ(action_lines(s.trace), lines);
    }
}

// The exact feed: the same chunks as print_blank, never shortened by paper saving.
TEST(Actions, PrintFeed) {
    // In print_blank, 10 rows at save 3 would shrink to 3 and 300 at save 2 to 150; here both go
    // out whole.
    struct {
        const char *what;
        int32_t model;
        int32_t save;
        int rows;
        std::string bytes;
    } const cases[] = {
        {"600 rows", 1, 0, 600, blank_raster(255) + blank_raster(255) + blank_raster(90)},
        {"paper saving does not shorten it", 1, 3, 10, blank_raster(10)},
        {"feed model 0x1955", 0x1955, 2, 300, unhex("1B4AFF 1B4A2D")},
        {"no rows", 1, 0, 0, ""},
        {"negative rows", 1, 0, -5, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto s =
            run_feed(c.model, c.save, [&](tarn_printer_dev *dev) { return print_feed(dev, c.rows); });
        EXPECT_EQ(s.result, TARN_OK);
        EXPECT_EQ(hex(s.out), hex(c.bytes));
        std::vector<std::string> lines{"+print_feed(rows:" + std::to_string(c.rows) + ") start."};
        if (c.rows > 0) lines.push_back("-print_feed finished(0) success.");
        EXPECT_EQ(action_lines(s.trace), lines);
    }
}

// Where the other actions return TARN_ERR_MODEL_TYPE, the two feeds end the process with exit code
// 1. Each EXPECT_EXIT makes its call in a child process, so d stays usable in the parent for the
// next one.
TEST(ActionsDeathTest, PrintBlankBuilderFailureIsFatal) {
    // The threadsafe style starts the test binary again for the child rather than just forking,
    // which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    device d;
    // Model 1 with bit 0x1 clear: the raster command cannot be built and gives -3.
    d.options.type = 0x00010000;
    EXPECT_EXIT(print_blank(&d.dev, 10), testing::ExitedWithCode(1), "ERROR:Raster\\(error\\(-3\\):");
    // Now a model that feeds by ESC J, again without the bit: print_blank and print_feed both end
    // with the same message, the word Raster included.
    d.options.model = 0x1955;
    d.options.type = 0x19550000;
    EXPECT_EXIT(print_blank(&d.dev, 10), testing::ExitedWithCode(1), "ERROR:Raster\\(error\\(-3\\):");
    EXPECT_EXIT(print_feed(&d.dev, 10), testing::ExitedWithCode(1), "ERROR:Raster\\(error\\(-3\\):");
}

} // namespace
