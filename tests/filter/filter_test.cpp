// The filter program as a black box: raster in, printer stream, status lines and exit
// status out, with a generated PPD.
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>
#include <gtest/gtest.h>

#include "capture.h"
#include "raster_fixture.h"
#include "tarn_version.h"

using namespace filter_test;
using tarn_test::hex;
using tarn_test::ProcessOptions;
using tarn_test::read_file;
using tarn_test::run_process;
using tarn_test::TempDir;
using tarn_test::unhex;
using tarn_test::write_file;

namespace {

const std::string FILTER = TARN_FILTER;
constexpr const char *FILTER_C = TARN_FILTER;
constexpr const char *FILTER_NO_PACKBITS_MEMORY = TARN_FILTER_NO_PACKBITS_MEMORY;

// The start of every document under default settings: setting CE, then the class-2 packet.
const std::string START_HEX = "1B 1A 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 CE 00 01 00 F3 7B 65 B4"
                              " 1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96";
// Job option Drawer1=2: the pulse for the first drawer at the end of the document.
const std::string DRAWER1_PULSE_HEX = "1B 70 00 50 50";

std::string good_ppd() { return ppd_with_class_bit(0x1); }

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Lines of standard error that CUPS reads as errors.
size_t error_lines(const std::string &err) {
    size_t n = 0;
    for (const auto &line : lines(err)) n += line.rfind("ERROR", 0) == 0;
    return n;
}

// The "PAGE:" lines of a run, joined.
std::string page_lines(const std::string &err) {
    std::string result;
    for (const auto &line : lines(err))
        if (line.rfind("PAGE:", 0) == 0) result += line + "\n";
    return result;
}

// Text lines that must appear in `text` in this order.
void expect_in_order(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const auto &part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing, or out of order: \"" << part << "\"";
            return;
        }
        at = found + part.size();
    }
}

// A job that ended through the fatal exit: status 1, one ERROR line (the one with
// `message`), the printer stream `expected` (as a summary), and no report of its end.
void expect_fatal(const tarn_test::ProcessResult &result, const std::string &name, const std::string &message,
                  const std::string &expected) {
    EXPECT_EQ(result.status, 1) << name << "\n" << result.err;
    EXPECT_EQ(count(result.err, "ERROR:Raster("), 1u) << name << "\n" << result.err;
    EXPECT_EQ(error_lines(result.err), 1u) << name << "\n" << result.err;
    EXPECT_NE(result.err.find("ERROR:Raster(" + message + ", cups:"), std::string::npos) << name << "\n" << result.err;
    EXPECT_EQ(summary(result.out), expected) << name;
    EXPECT_EQ(result.err.find("filter finished"), std::string::npos) << name;
}

Page pattern_page(uint32_t bytes_per_line, uint32_t height, uint32_t copies) {
    Page page{bytes_per_line, height, copies, std::string(size_t(bytes_per_line) * height, '\0')};
    for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = char(i * 7 + i / 256);
    return page;
}

tarn_test::ProcessResult run_job(const std::string &program, const std::string &options, const std::string &raster,
                                 bool raster_on_stdin) {
    std::vector<std::string> argv = {program, "42", "alice", "receipt", "1", options};
    ProcessOptions process;
    process.env["PPD"] = good_ppd();
    if (raster_on_stdin) process.stdin_file = raster;
    else argv.push_back(raster);
    return run_process(argv, process);
}

// One page of 72 bytes x 100 rows, 2 copies, Drawer1=2, raster on standard input.
TEST(FilterJob, TypicalJob) {
    TempDir dir;
    const Page page = pattern_page(72, 100, 2);
    write_raster(dir.file("job.ras"), {page});

    const auto result = run_job(FILTER, "Drawer1=2", dir.file("job.ras"), true);
    ASSERT_EQ(result.status, 0) << result.err;

    const std::string bitmap_head = "1B 1A 01 04 02 00 00 00 00 00 2C 1C 00 00 05 00 ";
    const std::string bitmap_length = " 00 00 00 00 00 20 1C 00 00";
    const std::string expected =
        unhex(START_HEX) +
        unhex("1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 00 00 00 00 F2 A5 23 8F") +
        unhex(bitmap_head + "00" + bitmap_length) + page.pixels + unhex("B3 E4 96 33") +
        unhex("1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 48 00 64 00 00 01 01 00 00 00 97 C2 9F 37") +
        unhex(bitmap_head + "01" + bitmap_length) + page.pixels + unhex("F9 B2 50 47") + unhex(DRAWER1_PULSE_HEX);
    EXPECT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected) << summary(result.out);

    EXPECT_EQ(page_lines(result.err), "PAGE: 1 2\n");
    EXPECT_EQ(count(result.err, "DEBUG: rastertotarn compiled with TARN library version " TARN_VERSION "\n"), 1u);
    EXPECT_EQ(count(result.err, "ERROR"), 0u) << result.err;

    // The page's raster header follows its "PAGE:" line: 40 INFO lines.
    const auto all = lines(result.err);
    size_t at = 0;
    while (at < all.size() && all[at] != "PAGE: 1 2") ++at;
    ASSERT_LT(at, all.size());
    std::vector<std::string> dump;
    for (size_t i = at + 1; i < all.size() && all[i].rfind("INFO: ", 0) == 0; ++i) dump.push_back(all[i]);
    ASSERT_EQ(dump.size(), 40u) << result.err;
    EXPECT_EQ(dump.front(), "INFO: AdvanceDistance:0");
    EXPECT_EQ(dump.back(), "INFO: cupsHeight:100");

    expect_in_order(result.err, {"INFO: rastertotarn filter started", "PAGE: 1 2\n",
                                 "DEBUG: rastertotarn filter finished"});
}

// The same job with the trace going to a file of this test's own.
TEST(FilterJob, TraceOfTypicalJob) {
    TempDir dir;
    write_raster(dir.file("job.ras"), {pattern_page(72, 100, 2)});
    unlink(TARN_TRACE_JOB);

    const auto result = run_job(TARN_FILTER_TRACE_JOB, "Drawer1=2", dir.file("job.ras"), true);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string trace = read_file(TARN_TRACE_JOB);

    expect_in_order(trace, {
        "INFO: rastertotarn filter started\n",
        "+start_doc start.\n",
        "+write_bytes start(data_size:25):\n",
        "0x1b 0x1a 0x1 0x0 0x1 0x1 0x1 0x0 0x0 0x0 0x7 0x0 0x0 0x0 0x2 0x0 0x1 0xce 0x0 0x1 0x0 0xf3 0x7b 0x65 0xb4 \n",
        "+write_bytes start(data_size:22):\n",
        "-start_doc finished.\n",
        "\tstart_doc.\n",
        "+start_page start.\n", "-start_page finished.\n",
        "+write_bytes start(data_size:32):\n",
        "+write_bytes start(data_size:7226):\n",
        "+write_bytes start(data_size:4):\n",
        "+end_page start.\n", "-end_page finished.\n",
        "+start_page start.\n",
        "+write_bytes start(data_size:7226):\n",
        "-end_page finished.\n",
        "\tbefore end_doc,lastStripBlanksHeight:0,pagemode:NO.\n",
        "end_docing.\n",
        "+end_doc start.\n",
        "\tticketmode:0.\n",
        "\tticketmode:False.\n",
        "+write_bytes start(data_size:5):\n",
        "-end_doc finished.\n",
        "Closing.\n",
        "DEBUG: rastertotarn filter finished\n",
    });
    EXPECT_EQ(count(trace, "+start_page start.\n"), 2u);
    EXPECT_EQ(count(trace, "print lastStripBlanksHeight"), 0u);
}

// Whole jobs, compared packet by packet (see summary() for the tokens).
TEST(FilterJob, PagesAndCopies) {
    const std::string end = "X:1b 70 00 50 50";
    struct Case {
        const char *name;
        std::vector<Page> pages;
        const char *options;
        std::string expected;
        const char *expected_page_lines;
    } cases[] = {
        {"no page", {}, "Drawer1=2", "CE C2 " + end, ""},
        {"copies 1 then 3",
         {filled_page(2, 3, 1, 0x11), filled_page(3, 2, 3, 0x22)},
         "Drawer1=2",
         "CE C2 H0:2x3 B0:6*11 H1:3x2 B1:6*22 H2:3x2 B2:6*22 H3:3x2 B3:6*22 " + end,
         "PAGE: 1 1\nPAGE: 2 3\n"},
        // A count of 0 sends the page once: a page is never dropped. 9999 is the most.
        {"copies 0 send their page once",
         {filled_page(2, 2, 0, 0x33), filled_page(1, 1, 1, 0x44)},
         "Drawer1=2",
         "CE C2 H0:2x2 B0:4*33 H1:1x1 B1:1*44 " + end,
         "PAGE: 1 1\nPAGE: 2 1\n"},
        // Black is a dot; in the white-is-one spaces a dot is 0, and the page is inverted.
        {"white-is-one pages: their black is sent as dots, their white as paper",
         {Page{2, 1, 1, "\xff\xff", 1, CUPS_CSPACE_W}, Page{2, 1, 1, std::string(2, '\0'), 1, CUPS_CSPACE_SW},
          Page{1, 2, 1, "\xff\x0f", 1, CUPS_CSPACE_K}},
         "Drawer1=2",
         "CE C2 H0:2x1 B0:2*00 H1:2x1 B1:2*ff H2:1x2 B2:2*mixed " + end,
         "PAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n"},
        {"density and post-print action",
         {filled_page(1, 2, 2, 0x55)},
         "PrintDensity=3 PostPrintAction=1",
         "D3 PP CE C2 H0:1x2+pp B0:2*55 H1:1x2+pp B1:2*55",
         "PAGE: 1 2\n"},
        {"density 0 is sent", {}, "PrintDensity=0", "D0 CE C2", ""},
        {"65535 bytes per line and 65535 rows fit the page header",
         {filled_page(65535, 1, 1, 0x99), filled_page(1, 65535, 1, 0x9A)},
         "",
         "CE C2 H0:65535x1 B0:65535*99 H1:1x65535 B1:65535*9a",
         "PAGE: 1 1\nPAGE: 2 1\n"},
        {"actions at the start and at the end of the job",
         {filled_page(1, 1, 1, 0x77)},
         "BeepControl=1 BeepRepeat=3 BeepDuration=1 BeepInterval=2 Drawer2=1 Drawer1=2 PrintLogo=2 LogoIndex=1 "
         "LogoAlign=2",
         "CE C2 X:1b 28 41 05 00 61 64 03 01 02 1b 70 01 50 50 H0:1x1 B0:1*77 "
         "X:1b 70 00 50 50 1b 61 01 1d 28 4c 06 00 30 45 30 30 01 01 1b 61 00",
         "PAGE: 1 1\n"},
        // External beeper: duration 2 and interval 1 give the times 100 and 50, the second
        // raised to the first. 3 is neither the start nor the end: never.
        {"external beeper at the start, beeper at the end, 3 never",
         {filled_page(1, 1, 1, 0x7A)},
         "ExternalBeepControl=1 ExternalBeepDuration=2 ExternalBeepInterval=1 ExternalBeepRepeat=2 BeepControl=2 "
         "BeepRepeat=1 BeepDuration=1 BeepInterval=1 Drawer1=3 Drawer2=3 PrintLogo=3 LogoIndex=1 LogoAlign=2",
         "CE C2 X:1b 70 00 64 64 1b 70 00 64 64 H0:1x1 B0:1*7a X:1b 28 41 05 00 61 64 01 01 01",
         "PAGE: 1 1\n"},
        // Every start action at once, in their fixed order: beeper, external beeper (twice),
        // first drawer, second drawer, alignment and logo.
        {"every action at the start of the job",
         {filled_page(1, 1, 1, 0x7B)},
         "BeepControl=1 BeepRepeat=3 BeepDuration=1 BeepInterval=2 ExternalBeepControl=1 ExternalBeepDuration=2 "
         "ExternalBeepInterval=1 ExternalBeepRepeat=2 Drawer1=1 Drawer2=1 PrintLogo=1 LogoIndex=1 LogoAlign=2",
         "CE C2 X:1b 28 41 05 00 61 64 03 01 02 1b 70 00 64 64 1b 70 00 64 64 1b 70 00 50 50 1b 70 01 50 50 "
         "1b 61 01 1d 28 4c 06 00 30 45 30 30 01 01 1b 61 00 H0:1x1 B0:1*7b",
         "PAGE: 1 1\n"},
        {"ticket paper: next ticket after every copy",
         {filled_page(1, 1, 3, 0x88)},
         "PaperType=2",
         "CE C2 H0:1x1 B0:1*88 X:0c H1:1x1 B1:1*88 X:0c H2:1x1 B2:1*88 X:0c",
         "PAGE: 1 3\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        write_raster(dir.file("job.ras"), c.pages);
        const auto result = run_job(FILTER, c.options, dir.file("job.ras"), false);
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
        EXPECT_EQ(summary(result.out), c.expected) << c.name;
        EXPECT_EQ(page_lines(result.err), c.expected_page_lines) << c.name;
    }
}

TEST(FilterJob, SequenceBytesWrapAfter256Packets) {
    TempDir dir;
    write_raster(dir.file("job.ras"), {filled_page(1, 1, 257, 0x66)});
    const auto result = run_job(FILTER, "", dir.file("job.ras"), false);
    ASSERT_EQ(result.status, 0) << result.err;

    std::vector<std::string> tokens;
    std::istringstream in(summary(result.out));
    for (std::string token; in >> token;) tokens.push_back(token);
    ASSERT_EQ(tokens.size(), 2u + 2 * 257);
    EXPECT_EQ(tokens[2 + 2 * 255], "H255:1x1");
    EXPECT_EQ(tokens[2 + 2 * 255 + 1], "B255:1*66");
    EXPECT_EQ(tokens[2 + 2 * 256], "H0:1x1");
    EXPECT_EQ(tokens[2 + 2 * 256 + 1], "B0:1*66");
}

// Every fatal error: status 1, one ERROR line, and nothing of the failed page sent.
TEST(FilterJob, BadInputEndsTheJob) {
    struct Case {
        const char *name;
        std::vector<std::string> args; // after the program name; "@raster" and "@missing" are paths
        const char *ppd;               // "good", "unset", "missing", "garbage" or "unknown-model"
        std::vector<Page> pages;
        const char *raw_raster;        // instead of pages, when set
        const char *message;
        const char *expected;
    } cases[] = {
        {"five arguments", {"1", "u", "t", "1"}, "good", {}, nullptr,
         "ERROR: rastertotarn job-id user title copies options [file]\n", ""},
        {"eight arguments", {"1", "u", "t", "1", "", "@raster", "extra"}, "good", {}, nullptr,
         "ERROR: rastertotarn job-id user title copies options [file]\n", ""},
        {"PPD unset", {"1", "u", "t", "1", "", "@raster"}, "unset", {}, nullptr,
         "PPD environment variable not set", ""},
        {"PPD missing", {"1", "u", "t", "1", "", "@raster"}, "missing", {}, nullptr, "ppdOpenFile failed", ""},
        {"PPD unreadable", {"1", "u", "t", "1", "", "@raster"}, "garbage", {}, nullptr, "ppdOpenFile failed", ""},
        {"model not in the catalogue", {"1", "u", "t", "1", "", "@raster"}, "unknown-model", {}, nullptr,
         "wrong ppd modelname!", ""},
        {"raster file missing", {"1", "u", "t", "1", "", "@missing"}, "good", {}, nullptr,
         "Unable to open raster file", ""},
        {"not a raster stream", {"1", "u", "t", "1", "", "@raster"}, "good", {}, "not a raster stream",
         "cupsRasterOpen failed", ""},
        {"stream ends inside a page", {"1", "u", "t", "1", "", "@raster"}, "good",
         {filled_page(2, 2, 1, 0x11), Page{4, 4, 1, "\x22\x22\x22"}}, nullptr,
         "cupsRasterReadPixels did not read enough data", "CE C2 H0:2x2 B0:4*11"},
        {"bitmap of 2 GiB", {"1", "u", "t", "1", "", "@raster"}, "good",
         {filled_page(2, 2, 1, 0x11), Page{65535, 32769, 1, ""}}, nullptr,
         "page bitmap too large for one packet", "CE C2 H0:2x2 B0:4*11"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        if (c.raw_raster) write_file(dir.file("job.ras"), c.raw_raster);
        else write_raster(dir.file("job.ras"), c.pages);

        std::vector<std::string> argv = {FILTER};
        for (const auto &arg : c.args)
            argv.push_back(arg == "@raster" ? dir.file("job.ras") : arg == "@missing" ? dir.file("missing") : arg);
        ProcessOptions process;
        const std::string ppd = c.ppd;
        if (ppd == "good") process.env["PPD"] = good_ppd();
        if (ppd == "unset") process.unset_env.push_back("PPD");
        if (ppd == "missing") process.env["PPD"] = dir.file("missing.ppd");
        if (ppd == "garbage") {
            write_file(dir.file("garbage.ppd"), "this is no PPD file\n");
            process.env["PPD"] = dir.file("garbage.ppd");
        }
        if (ppd == "unknown-model") {
            const std::string text = std::regex_replace(read_file(good_ppd()), std::regex("\\*ShortNickName:[^\n]*"),
                                                        "*ShortNickName: \"No Such Printer\"");
            ASSERT_NE(text.find("No Such Printer"), std::string::npos);
            write_file(dir.file("unknown.ppd"), text);
            process.env["PPD"] = dir.file("unknown.ppd");
        }

        expect_fatal(run_process(argv, process), c.name, c.message, c.expected);
    }
}

// A page of 1 GiB under a memory limit: its buffer cannot be allocated.
// The queue's PPD without its option `option` (from its OpenUI to its CloseUI), so that a
// job may set any value of it.
std::string ppd_without(const std::string &option, const std::string &path) {
    std::string ppd = read_file(good_ppd());
    const size_t from = ppd.find("*OpenUI *" + option + "/");
    const std::string close = "*CloseUI: *" + option + "\n";
    const size_t to = ppd.find(close, from);
    if (from == std::string::npos || to == std::string::npos) ADD_FAILURE() << "no option " << option;
    else ppd.erase(from, to + close.size() - from);
    write_file(path, ppd);
    return path;
}

// An allocation that fails ends the job with its ERROR line, what was sent before it kept:
// the page buffer of a page too large for memory, after the page before it; the work
// buffer of settings whose strips are too wide for memory (a resolution of 400000000 dpi
// over 72 mm: 141729164 bytes x 14 rows), before any byte.
TEST(FilterJob, BuffersThatCannotBeAllocatedEndTheJob) {
    TempDir dir;
    const struct {
        const char *name;
        std::string ppd, options;
        std::vector<Page> pages;
        std::string message;
        std::string sent;
    } cases[] = {
        {"page buffer", good_ppd(), "", {filled_page(2, 2, 1, 0x11), Page{65535, 16384, 1, ""}},
         "not got enough memory", "CE C2 H0:2x2 B0:4*11"},
        {"work buffer", ppd_without("Resolution", dir.file("any-resolution.ppd")), "Resolution=400000000",
         {filled_page(2, 2, 1, 0x11)}, "Cannot allocate data buffer", ""},
    };
    for (const auto &c : cases) {
        write_raster(dir.file("job.ras"), c.pages);
        std::vector<std::string> argv;
        ProcessOptions process;
        process.env["PPD"] = c.ppd;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves more address space than any limit would leave; its own
        // allocation cap makes the allocation fail instead.
        process.env["ASAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=256";
#else
        argv = {"/bin/sh", "-c", "ulimit -v 262144 && exec \"$0\" \"$@\""};
#endif
        for (const std::string &arg : {FILTER, std::string("1"), std::string("u"), std::string("t"), std::string("1"),
                                       c.options, dir.file("job.ras")})
            argv.push_back(arg);

        const auto result = run_process(argv, process);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.err;
        EXPECT_EQ(count(result.err, "ERROR:Raster("), 1u) << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find("ERROR:Raster(" + c.message + ", cups:"), std::string::npos) << c.name << "\n"
                                                                                              << result.err;
        EXPECT_EQ(summary(result.out), c.sent) << c.name;
    }
}

// The raster stream of `pages` with one 32-bit field of page `index`'s header set to
// `value` (written by libcups, then changed where libcups would not write it).
std::string raster_with_field(const std::vector<Page> &pages, size_t index, size_t field_offset, uint32_t value) {
    TempDir dir;
    write_raster(dir.file("job.ras"), pages);
    std::string stream = read_file(dir.file("job.ras"));
    size_t at = 4; // sync word, then per page a 1796-byte header and its pixels
    for (size_t i = 0; i < index; ++i) at += 1796 + pages[i].pixels.size();
    for (int i = 0; i < 4; ++i) stream[at + field_offset + size_t(i)] = char(value >> (8 * i));
    return stream;
}

std::string raster_of(const std::vector<Page> &pages) {
    TempDir dir;
    write_raster(dir.file("job.ras"), pages);
    return read_file(dir.file("job.ras"));
}

// Faults that end the job: status 1, exactly one ERROR line naming the fault, what was
// sent before it kept, nothing of the faulty page, and no end of the job (every job asks
// for the drawer pulse at its end).
TEST(FilterJob, FaultsEndTheJobWithOneErrorLine) {
    const Page one = filled_page(2, 2, 1, 0x11), two = filled_page(2, 2, 1, 0x22), three = filled_page(2, 2, 1, 0x33);
    const size_t bits_per_pixel = offsetof(cups_page_header_t, cupsBitsPerPixel);
    const size_t height = offsetof(cups_page_header_t, cupsHeight);
    const size_t colour_space = offsetof(cups_page_header_t, cupsColorSpace);
    struct Case {
        const char *name;
        std::string raster;
        const char *options;
        const char *redirect; // of standard output, for sh; empty: captured
        const char *message;
        const char *expected; // summary of the printer stream, when captured
        const char *ppd = nullptr;     // ShortNickName; null: the packet path's PPD
        const char *program = FILTER_C; // the filter build that runs
        unsigned memory_mb = 0;         // the most one allocation may take; 0: no limit
    } cases[] = {
        {"standard output on a full device", raster_of({one}), "", ">/dev/full",
         "writing the printer stream failed: No space left on device", ""},
        {"standard output closed", raster_of({one}), "", ">&-", "writing the printer stream failed: Bad file descriptor",
         ""},
        {"page 2 of 3 with 0 bits per pixel", raster_with_field({one, two, three}, 1, bits_per_pixel, 0), "", "",
         "raster page header refused", "CE C2 H0:2x2 B0:4*11"},
        {"page 2 of 3 with 0 rows", raster_with_field({one, two, three}, 1, height, 0), "", "",
         "raster page header refused", "CE C2 H0:2x2 B0:4*11"},
        {"garbage after the sync word", "RaS3" + std::string(2000, '\x5a'), "", "", "raster page header refused",
         "CE C2"},
        {"stream cut inside a page header", raster_of({one, two}).substr(0, 4 + 1796 + 4 + 100), "", "",
         "raster page header refused", "CE C2 H0:2x2 B0:4*11"},
        {"65536 bytes per line", raster_of({one, Page{65536, 1, 1, std::string(65536, '\x44')}}), "", "",
         "page too wide: 65536 bytes per line, at most 65535", "CE C2 H0:2x2 B0:4*11"},
        {"65536 rows", raster_of({one, Page{1, 65536, 1, std::string(65536, '\x45')}}), "", "",
         "page too long: 65536 rows, at most 65535", "CE C2 H0:2x2 B0:4*11"},
        {"a 24-bit raster", raster_of({one, Page{3, 2, 1, "\x01\x02\x03\x04\x05\x06", 24}}), "", "",
         "page has 24 bits per pixel, the printer takes 1", "CE C2 H0:2x2 B0:4*11"},
        // CUPS's own default MaxCopies is 9999; the header's count is unsigned.
        {"page 2 of 3 asks for 10000 copies", raster_of({one, filled_page(2, 2, 10000, 0x22), three}), "", "",
         "page asks for 10000 copies, at most 9999", "CE C2 H0:2x2 B0:4*11"},
        {"page 2 of 3 asks for 2^31 copies", raster_of({one, filled_page(2, 2, 0x80000000u, 0x22), three}), "", "",
         "page asks for 2147483648 copies, at most 9999", "CE C2 H0:2x2 B0:4*11"},
        {"raster path: 10000 copies", raster_of({one, filled_page(2, 2, 10000, 0x22)}), "", "",
         "page asks for 10000 copies, at most 9999", "X:1d 76 30 00 02 00 02 00 11 11 11 11",
         "Generic ESC/POS 58 mm"},
        // One bit per pixel of RGB in bands is three planes of dots; CMY on one bit is no
        // black either.
        {"page 2 of 3 in RGB", raster_with_field({one, two, three}, 1, colour_space, CUPS_CSPACE_RGB), "", "",
         "page has colour space 1, the printer takes black (3) or white (0, 18)", "CE C2 H0:2x2 B0:4*11"},
        {"page 2 of 3 in colour space 2^31", raster_with_field({one, two, three}, 1, colour_space, 0x80000000u), "",
         "", "page has colour space 2147483648, the printer takes black (3) or white (0, 18)",
         "CE C2 H0:2x2 B0:4*11"},
        {"raster path: page in CMY", raster_with_field({one, two}, 1, colour_space, CUPS_CSPACE_CMY), "", "",
         "page has colour space 4, the printer takes black (3) or white (0, 18)",
         "X:1d 76 30 00 02 00 02 00 11 11 11 11", "Generic ESC/POS 58 mm"},
        // The compressed bands' buffer cannot be allocated: what the job sent before the
        // page stays sent (the drawer pulse of its start), nothing of the page goes out,
        // and the job is not reported done.
        // A page of 2 GB of blank rows in a raster of 340 kB: refused when its blank feed
        // passes the bound, long before the page ends, in one band's memory.
        {"raster path: 72 bytes x 29,000,000 blank rows", blank_compressed_raster(72, 29000000), "", "",
         "page asks for a blank feed of more than 65535 rows", "", "Generic ESC/POS 80 mm"},
        {"compressed band without memory", raster_of({one}), "Drawer1=1 BitmapCompression=1", "",
         "not got enough memory", "X:1b 70 00 50 50", "CM-960 II ESC/POS raster", FILTER_NO_PACKBITS_MEMORY},
        // A page of 60 MB where no allocation may take more than 32 MB: a failed
        // allocation is one ERROR line, never a crash.
        {"a page the memory cannot hold", filled_compressed_raster(2000, 30000, 0x5A, 1), "", "",
         "not got enough memory", "CE C2", nullptr, FILTER_C, 32},
    };
    for (const auto &c : cases) {
        TempDir dir;
        write_file(dir.file("job.ras"), c.raster);
        std::vector<std::string> argv;
        if (*c.redirect) argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect};
        for (const std::string &arg : {std::string(c.program), std::string("42"), std::string("alice"),
                                       std::string("receipt"), std::string("1"), std::string("Drawer1=2 ") + c.options,
                                       dir.file("job.ras")})
            argv.push_back(arg);
        ProcessOptions process;
        process.env["PPD"] = c.ppd ? ppd_named(c.ppd) : good_ppd();
        if (c.memory_mb) {
#if defined(__SANITIZE_ADDRESS__)
            process.env["ASAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(c.memory_mb);
#else
            argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v " + std::to_string(c.memory_mb * 1024 + 65536) +
                                                            " && exec \"$0\" \"$@\""});
#endif
        }
        expect_fatal(run_process(argv, process), c.name, c.message, c.expected);
    }
}

// Whatever is found at the trace path: the job runs the same, and the trace is written
// only into a regular file of the filter's own user with one link, which is made 0600.
TEST(FilterJob, TraceFileNobodyElseControls) {
    TempDir dir;
    write_raster(dir.file("job.ras"), {filled_page(2, 2, 1, 0x11)});
    const std::string trace = TARN_TRACE_PLANTED;
    const std::string victim = dir.file("victim");
    struct Case {
        const char *name;
        const char *debug_line; // "" when the trace is used
        bool needs_root;
    } cases[] = {
        {"nothing there", "", false},
        {"our own file, readable by all", "", false},
        {"a file of another user", " belongs to another user", true},
        {"a FIFO nobody reads", " is a FIFO or device nobody reads", false},
        {"a FIFO someone reads", " is not a regular file", false},
        {"a symbolic link", " is a symbolic link", false},
        {"a hard link", " has more than one link", false},
        {"a trace another job holds", " is in use by another job", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;
        unlink(trace.c_str());
        unlink(victim.c_str());
        write_file(victim, "someone else's\n");
        int keep = -1; // a descriptor the case holds while the job runs
        const std::string name = c.name;
        if (name == "our own file, readable by all") {
            write_file(trace, "last job's trace\n");
            chmod(trace.c_str(), 0644);
        } else if (name == "a file of another user") {
            write_file(trace, "planted\n");
            chmod(trace.c_str(), 0644);
            ASSERT_EQ(chown(trace.c_str(), 65534, 65534), 0);
        } else if (name == "a FIFO nobody reads") {
            ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0);
        } else if (name == "a FIFO someone reads") {
            ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0);
            keep = open(trace.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (name == "a symbolic link") {
            ASSERT_EQ(symlink(victim.c_str(), trace.c_str()), 0);
        } else if (name == "a hard link") {
            ASSERT_EQ(link(victim.c_str(), trace.c_str()), 0);
        } else if (name == "a trace another job holds") {
            write_file(trace, "the other job's trace\n");
            chmod(trace.c_str(), 0600);
            keep = open(trace.c_str(), O_RDONLY);
            ASSERT_EQ(flock(keep, LOCK_EX), 0);
        }
        const std::string before = access(trace.c_str(), F_OK) == 0 && name.find("FIFO") == std::string::npos
                                       ? read_file(trace) : "";

        const auto result = run_job(TARN_FILTER_TRACE_PLANTED, "", dir.file("job.ras"), false);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(summary(result.out), "CE C2 H0:2x2 B0:4*11");
        const std::string off = "DEBUG: tracing is off: " + trace;
        if (*c.debug_line) {
            EXPECT_EQ(count(result.err, off), 1u) << result.err;
            EXPECT_NE(result.err.find(off + c.debug_line + " (cups:"), std::string::npos) << result.err;
            EXPECT_EQ(read_file(victim), "someone else's\n");
            if (!before.empty()) {
                EXPECT_EQ(read_file(trace), before);
            }
            if (keep >= 0 && name.find("FIFO") != std::string::npos) {
                char byte;
                EXPECT_LE(read(keep, &byte, 1), 0); // nothing was written into it
            }
        } else {
            EXPECT_EQ(count(result.err, off), 0u) << result.err;
            struct stat st {};
            ASSERT_EQ(lstat(trace.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            const std::string text = read_file(trace);
            EXPECT_EQ(text.rfind("INFO: rastertotarn filter started\n", 0), 0u) << text.substr(0, 200);
            EXPECT_NE(text.find("DEBUG: rastertotarn filter finished\n"), std::string::npos);
        }
        if (keep >= 0) close(keep);
    }
    unlink(trace.c_str());
}

// ---- Cancellation: the raster comes through a FIFO, in two parts ----

using steady = std::chrono::steady_clock;
constexpr auto PATIENCE = std::chrono::seconds(30);

void write_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the filter has gone: what it made of the job is checked by the caller
        done += size_t(n);
    }
}

// Reads what is there on `fd` within `ms` milliseconds; false at end of file.
bool read_some(int fd, std::string &into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR;
    if (n == 0) return false;
    into.append(buffer, size_t(n));
    return true;
}

std::string trace_so_far(const char *trace) { return access(trace, F_OK) == 0 ? read_file(trace) : ""; }

struct CancelledJob {
    int status = -1;
    std::string out, err, trace, failure;
};

// Runs the filter on a FIFO: feeds `before`, waits until standard error shows `err_mark`
// or the trace shows `trace_mark`, hands what the printer got so far to `at_signal`,
// sends SIGTERM, waits for the handler's trace line, then feeds `after` and waits for the
// end. `filter` traces into `trace`: each test has a pair of its own, as tests run in
// parallel.
// The printer stream is a pipe of one page (4096 bytes) that is read only once the signal
// was sent: a filter that writes more than that before the signal waits at that point, so
// that the signal comes before anything after it.
CancelledJob run_cancelled_job(const char *filter, const char *trace, const std::string &before,
                               const std::string &err_mark, const std::string &trace_mark, const std::string &after,
                               const std::string &ppd = good_ppd(),
                               const std::function<void(const std::string &)> &at_signal = {}) {
    CancelledJob job;
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string fifo = dir.file("raster.fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) return job.failure = "mkfifo", job;
    unlink(trace);

    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0) return job.failure = "pipe", job;
    if (pipe(out_pipe) != 0) return job.failure = "pipe", job;
    if (fcntl(out_pipe[1], F_SETPIPE_SZ, 4096) < 0) return job.failure = "F_SETPIPE_SZ", job;
    const pid_t pid = fork();
    if (pid < 0) return job.failure = "fork", job;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        setenv("PPD", ppd.c_str(), 1);
        const char *args[] = {filter, "42", "alice", "receipt", "1", "Drawer1=2", fifo.c_str(),
                              nullptr};
        execv(args[0], const_cast<char *const *>(args));
        _exit(127);
    }
    close(err_pipe[1]);
    close(out_pipe[1]);
    const int err_fd = err_pipe[0];
    int writer = -1;
    std::thread reader; // of the printer stream, from the signal on
    auto give_up = [&](const std::string &why) {
        if (writer >= 0) close(writer);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (reader.joinable()) reader.join();
        close(err_fd);
        close(out_pipe[0]);
        job.failure = why + "\n" + job.err;
        return job;
    };
    auto wait_for = [&](auto done) {
        for (const auto deadline = steady::now() + PATIENCE; !done();) {
            if (steady::now() > deadline || !read_some(err_fd, job.err, 5)) return false;
        }
        return true;
    };

    // The filter opens the FIFO once its set-up is done; until then there is no reader.
    if (!wait_for([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
        return give_up("the filter never opened its raster FIFO");
    fcntl(writer, F_SETFL, 0);
    write_all(writer, before);
    if (!wait_for([&] {
            return err_mark.empty() ? trace_so_far(trace).find(trace_mark) != std::string::npos
                                    : job.err.find(err_mark) != std::string::npos;
        }))
        return give_up("the filter never got to the point of the signal");
    if (at_signal) {
        // What the pipe holds now, without waiting for more.
        const int flags = fcntl(out_pipe[0], F_GETFL);
        fcntl(out_pipe[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) job.out.append(buffer, size_t(n));
        fcntl(out_pipe[0], F_SETFL, flags);
        at_signal(job.out);
    }
    kill(pid, SIGTERM);
    reader = std::thread([&job, fd = out_pipe[0]] {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n > 0) job.out.append(buffer, size_t(n));
            else if (errno != EINTR) return;
        }
    });
    if (!wait_for([&] { return trace_so_far(trace).find("-cancel_handler finished.") != std::string::npos; }))
        return give_up("the SIGTERM handler left no trace");
    write_all(writer, after);
    close(writer);
    writer = -1;
    // Standard error reaches its end when the filter does.
    for (const auto deadline = steady::now() + PATIENCE; read_some(err_fd, job.err, 50);)
        if (steady::now() > deadline) return give_up("the filter did not end");
    close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    close(out_pipe[0]);
    job.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    job.trace = read_file(trace);
    return job;
}

// SIGTERM ends the job at the next page boundary: the page in progress is sent whole,
// nothing after it, and no end of document (which would bring the drawer pulse).
TEST(FilterJob, CancelTakesEffectBetweenPages) {
    TempDir dir;
    const Page first = filled_page(2, 2, 1, 0x11), second = filled_page(2, 2, 1, 0x22);
    write_raster(dir.file("one.ras"), {first});
    write_raster(dir.file("two.ras"), {first, second});
    const std::string one = read_file(dir.file("one.ras")), two = read_file(dir.file("two.ras"));
    ASSERT_EQ(two.compare(0, one.size(), one), 0);

    struct Case {
        const char *name;
        size_t split;          // bytes of the two-page stream fed before the signal
        const char *err_mark;  // the signal follows this on standard error...
        const char *trace_mark; // ...or this in the trace
        const char *expected;
        const char *expected_page_lines;
    } cases[] = {
        // The sync word only: the document is started, the first page has not come.
        {"before the first page", 4, "", "\tstart_doc.\n", "CE C2", ""},
        // Page 1's header and all but 2 of its pixels: the filter is reading the page.
        {"while a page is read", one.size() - 2, "PAGE: 1 ", "", "CE C2 H0:2x2 B0:4*11", "PAGE: 1 1\n"},
    };
    for (const auto &c : cases) {
        const auto job = run_cancelled_job(TARN_FILTER_TRACE_CANCEL_PAGES, TARN_TRACE_CANCEL_PAGES, two.substr(0, c.split),
                                           c.err_mark, c.trace_mark, two.substr(c.split));
        ASSERT_EQ(job.failure, "") << c.name;
        EXPECT_EQ(job.status, 0) << c.name << "\n" << job.err;
        EXPECT_EQ(summary(job.out), c.expected) << c.name;
        EXPECT_EQ(page_lines(job.err), c.expected_page_lines) << c.name;
        EXPECT_NE(job.err.find("DEBUG: Print job was cancelled"), std::string::npos) << c.name << "\n" << job.err;
        EXPECT_NE(job.err.find("DEBUG: rastertotarn filter finished"), std::string::npos) << c.name;
        expect_in_order(job.trace, {"+cancel_handler(signum:15) start.\n-cancel_handler finished.",
                                    "DEBUG: Print job was cancelled\n", "Closing.\n"});
        EXPECT_EQ(job.trace.find("end_doc"), std::string::npos) << c.name;
    }
}

// A cancel seen before the second of three copies: exactly one copy is sent, whole, on
// either output path, and the job ends as a cancelled one (no end of the job: neither the
// drawer pulse nor, on the raster path, the cut). Each copy is larger than the printer
// stream's pipe, so the signal comes while the first copy is being written.
TEST(FilterJob, CancelTakesEffectBetweenCopies) {
    TempDir dir;
    write_raster(dir.file("three.ras"), {filled_page(100, 100, 3, 0x11)});
    write_raster(dir.file("three-raster.ras"), {filled_page(48, 100, 3, 0x11)});
    // On the raster path, 48 bytes a row: bands of 21 rows, the last one of 16.
    std::string bands;
    for (const unsigned rows : {21u, 21u, 21u, 21u, 16u})
        bands += "1D 76 30 00 30 00 " + hex(std::string(1, char(rows))) + " 00 " +
                 hex(std::string(size_t(48) * rows, '\x11')) + " ";
    const struct {
        const char *name;
        std::string ppd;
        std::string raster;
        std::string expected; // hex
    } cases[] = {
        {"packets", good_ppd(), read_file(dir.file("three.ras")),
         START_HEX + " 1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 64 00 64 00 00 01 00 00 00 00 AC 46 42 DA"
                     " 1B 1A 01 04 02 00 00 00 00 00 1C 27 00 00 05 00 00 00 00 00 00 00 10 27 00 00 " +
             hex(std::string(10000, '\x11')) + " 59 F8 39 8D"},
        {"raster images", ppd_named("Generic ESC/POS 58 mm"), read_file(dir.file("three-raster.ras")), bands},
    };
    for (const auto &c : cases) {
        const auto job = run_cancelled_job(TARN_FILTER_TRACE_CANCEL_COPIES, TARN_TRACE_CANCEL_COPIES, c.raster, "",
                                           "+start_page start.\n", "", c.ppd);
        ASSERT_EQ(job.failure, "") << c.name;
        EXPECT_EQ(job.status, 0) << c.name << "\n" << job.err;
        EXPECT_EQ(hex(job.out), hex(unhex(c.expected))) << c.name;
        EXPECT_EQ(page_lines(job.err), "PAGE: 1 3\n") << c.name;
        EXPECT_NE(job.err.find("DEBUG: Print job was cancelled"), std::string::npos) << c.name << "\n" << job.err;
        EXPECT_EQ(count(job.trace, "+start_page start.\n"), 1u) << c.name;
        EXPECT_EQ(job.trace.find("end_doc"), std::string::npos) << c.name;
    }

    // The most copies a page may ask for: the cancel ends them after the copy in progress.
    write_raster(dir.file("many.ras"), {filled_page(2, 2, 9999, 0x11)});
    const auto job = run_cancelled_job(TARN_FILTER_TRACE_CANCEL_COPIES, TARN_TRACE_CANCEL_COPIES,
                                       read_file(dir.file("many.ras")), "PAGE: 1 9999", "", "");
    ASSERT_EQ(job.failure, "");
    EXPECT_EQ(job.status, 0) << job.err;
    std::vector<std::string> tokens;
    std::istringstream in(summary(job.out)); // a cut packet fails the summary
    for (std::string token; in >> token;) tokens.push_back(token);
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[0], "CE");
    EXPECT_EQ(tokens[1], "C2");
    EXPECT_EQ(tokens.size() % 2, 0u);
    EXPECT_LT(tokens.size(), 2u + 2 * 9999u);
    for (size_t i = 2; i + 1 < tokens.size(); i += 2) {
        ASSERT_EQ(tokens[i].substr(0, 1) + tokens[i].substr(tokens[i].find(':')), "H:2x2") << i;
        ASSERT_EQ(tokens[i + 1].substr(0, 1) + tokens[i + 1].substr(tokens[i + 1].find(':')), "B:4*11") << i;
    }
    EXPECT_NE(job.err.find("DEBUG: Print job was cancelled"), std::string::npos) << job.err;
    EXPECT_EQ(job.trace.find("end_doc"), std::string::npos);
}

// The printer gets each page when it ends, while the next one is still read: page 1 has
// left whole when page 2's header has come and its pixels have not. A cancel then ends the
// job after page 2, which is sent whole, with nothing of the end of the document; on both
// output paths.
TEST(FilterJob, EachPageReachesThePrinterWhenItEnds) {
    TempDir dir;
    Page first = filled_page(2, 2, 1, 0), second = filled_page(2, 2, 1, 0);
    first.pixels = unhex("F0 00 0F 01");
    second.pixels = unhex("33 00 00 44");
    write_raster(dir.file("two.ras"), {first, second});
    const std::string two = read_file(dir.file("two.ras"));
    const size_t split = 4 + 1796 + 4 + 1796; // sync word, page 1, page 2's header
    const std::string packet_page1 = "CE C2 H0:2x2 B0:4*mixed";
    const std::string raster_page1 = "1D 76 30 00 02 00 02 00 F0 00 0F 01";
    struct Case {
        const char *name;
        std::string ppd;
        std::string at_page2;  // the printer stream when page 2 is being read
        std::string expected;  // at the end
        bool packets;
    } cases[] = {
        {"packets", good_ppd(), packet_page1, packet_page1 + " H1:2x2 B1:4*mixed", true},
        {"raster", ppd_named("Generic ESC/POS 58 mm"), raster_page1,
         raster_page1 + " 1D 76 30 00 02 00 02 00 33 00 00 44", false},
    };
    for (const auto &c : cases) {
        std::string at_page2;
        const auto job = run_cancelled_job(TARN_FILTER_TRACE_FLUSH_PAGES, TARN_TRACE_FLUSH_PAGES, two.substr(0, split),
                                           "PAGE: 2 ", "", two.substr(split), c.ppd,
                                           [&](const std::string &out) { at_page2 = out; });
        ASSERT_EQ(job.failure, "") << c.name;
        EXPECT_EQ(job.status, 0) << c.name << "\n" << job.err;
        if (c.packets) {
            EXPECT_EQ(summary(at_page2), c.at_page2) << c.name;
            EXPECT_EQ(summary(job.out), c.expected) << c.name;
        } else {
            EXPECT_EQ(hex(at_page2), hex(unhex(c.at_page2))) << c.name;
            EXPECT_EQ(hex(job.out), hex(unhex(c.expected))) << c.name;
        }
        EXPECT_NE(job.err.find("DEBUG: Print job was cancelled"), std::string::npos) << c.name << "\n" << job.err;
        EXPECT_EQ(job.trace.find("end_doc"), std::string::npos) << c.name;
    }
}

} // namespace
