// The options a generated PPD offers, on both output paths: each one changes the printer
// stream, and exactly where it should. One receipt-like page serves every case: 100 blank
// rows, three rows of ink (F0 00 / 00 00 / 0F 01), 100 blank rows; 2 bytes per line.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <tarn/tarn_printer_model.h>

#include "capture.h"
#include "raster_fixture.h"

// libcups marks its PPD interface deprecated; the tests read the PPDs' options with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

using namespace filter_test;
using tarn_test::hex;
using tarn_test::ProcessOptions;
using tarn_test::run_process;
using tarn_test::TempDir;
using tarn_test::unhex;

namespace {

constexpr uint32_t blank_rows = 100;

Page receipt_page(uint32_t copies = 1) {
    Page page{2, blank_rows + 3 + blank_rows, copies, std::string(size_t(2) * (2 * blank_rows + 3), '\0')};
    const std::string ink = unhex("F0 00 00 00 0F 01");
    page.pixels.replace(size_t(2) * blank_rows, ink.size(), ink);
    return page;
}

struct job {
    int status = -1;
    std::string out;
    std::string err;
};

// The filter on the raster stream `raster` (its bytes).
job run_filter_on(const std::string &ppd, const std::string &options, const std::string &raster) {
    TempDir dir;
    tarn_test::write_file(dir.file("job.ras"), raster);
    ProcessOptions process;
    process.env["PPD"] = ppd;
    const auto r = run_process({TARN_FILTER, "7", "bob", "receipt", "1", options, dir.file("job.ras")}, process);
    return {r.status, r.out, r.err};
}

job run_filter(const std::string &ppd, const std::string &options, const std::vector<Page> &pages) {
    TempDir dir;
    write_raster(dir.file("job.ras"), pages);
    return run_filter_on(ppd, options, tarn_test::read_file(dir.file("job.ras")));
}

// n zero bytes, as hex.
std::string zeros(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += " 00";
    return text;
}

// A blank feed of n rows (n below 256) on a model that feeds with raster: an image 1 byte
// wide and n rows high of zero bytes.
std::string feed(unsigned n) {
    static const char digits[] = "0123456789ABCDEF";
    const std::string count = {digits[n >> 4], digits[n & 15]};
    return " 1D 76 30 00 01 00 " + count + " 00" + zeros(n);
}

// The receipt page on the raster path, with the default settings: the blank rows above
// the ink fed, the ink in one band of whole rows, the blank rows below fed.
const std::string ink_band = " 1D 76 30 00 02 00 03 00 F0 00 00 00 0F 01";
const std::string page_default = feed(100) + ink_band + feed(100);
const std::string partial_cut = " 1D 56 42 00";

struct stream_case {
    const char *options;
    std::string expected;
};

void check_cases(const std::string &ppd, const std::vector<stream_case> &cases) {
    for (const stream_case &k : cases) {
        const job j = run_filter(ppd, k.options, {receipt_page()});
        ASSERT_EQ(j.status, 0) << k.options << "\n" << j.err;
        EXPECT_EQ(hex(j.out), hex(unhex(k.expected))) << k.options;
    }
}

TEST(RasterPath, GenericPrinterStreamOfEveryOptionCase) {
    const std::string logo0 = " 1D 28 4C 06 00 30 45 30 2F 01 01 1B 61 00";
    check_cases(ppd_named("Generic ESC/POS 58 mm"), {
        // No framed packet: only ESC/POS commands, the cut at the end of the job.
        {"", page_default + partial_cut},
        {"CutMode=2", page_default + " 1D 56 41 00"},
        {"PostPrintAction=0", page_default},
        {"PostPrintAction=0 FormfeedLength=5", page_default},
        // After the page: the drawer pulse of the end of the job comes after the cut.
        {"PostPrintAction=1 Drawer1=2", page_default + partial_cut + " 1B 70 00 50 50"},
        {"PostPrintAction=2 Drawer1=2", page_default + " 1B 70 00 50 50" + partial_cut},
        // 5 mm at 203 dpi is 40 rows, 30 mm is 240; never shortened by paper saving.
        {"FormfeedLength=5", page_default + feed(40) + partial_cut},
        {"FormfeedLength=30 PaperSaveMode=3", feed(100) + ink_band + feed(25) + feed(240) + partial_cut},
        // Paper saving shortens the blank end of the page, not the blank rows above the ink.
        {"PaperSaveMode=1", feed(100) + ink_band + feed(75) + partial_cut},
        {"PaperSaveMode=2", feed(100) + ink_band + feed(50) + partial_cut},
        {"PaperSaveMode=3", feed(100) + ink_band + feed(25) + partial_cut},
        // 2 mm are 16 rows, 10 mm 80 rows.
        {"TrimBlankRows=0mm", ink_band + partial_cut},
        {"TrimBlankRows=2mm", feed(16) + ink_band + feed(16) + partial_cut},
        {"TrimBlankRows=10mm PaperSaveMode=2", feed(80) + ink_band + feed(40) + partial_cut},
        {"PrintDensity=3", " 1D 28 4B 02 00 31 03" + page_default + partial_cut},
        {"PaperType=1", page_default + " 0C" + partial_cut},
        {"PaperType=2", page_default + " 0C" + partial_cut},
        {"PrintLogo=1", logo0 + page_default + partial_cut},
        {"PrintLogo=2", page_default + logo0 + partial_cut},
        {"PrintLogo=1 LogoIndex=3", " 1D 28 4C 06 00 30 45 30 32 01 01 1B 61 00" + page_default + partial_cut},
        {"PrintLogo=1 LogoAlign=2", " 1B 61 01" + logo0 + page_default + partial_cut},
        {"BeepControl=1", " 1B 28 41 05 00 61 64 01 00 00" + page_default + partial_cut},
        {"BeepControl=2 BeepDuration=2 BeepInterval=3 BeepRepeat=4",
         page_default + " 1B 28 41 05 00 61 64 04 02 03" + partial_cut},
        {"ExternalBeepControl=1", " 1B 70 00 00 00" + page_default + partial_cut},
        {"ExternalBeepControl=2 ExternalBeepDuration=2 ExternalBeepRepeat=2",
         page_default + " 1B 70 00 64 64 1B 70 00 64 64" + partial_cut},
        {"ExternalBeepControl=1 ExternalBeepInterval=3", " 1B 70 00 00 96" + page_default + partial_cut},
        {"Drawer1=1 Drawer2=2", " 1B 70 00 50 50" + page_default + " 1B 70 01 50 50" + partial_cut},
    });
}

// A value the PPD does not list is set aside, the PPD's default stays in force, and the
// job says so in one WARNING line per option: "full" once read as 0 (no cut), 42 sent as
// a density the printer does not have, 7 as no drawer at all.
TEST(RasterPath, ValuesThePpdDoesNotListLeaveItsDefaults) {
    const struct {
        const char *options;
        std::vector<std::string> set_aside; // in the order the filter reads the options
    } cases[] = {
        {"CutMode=full PrintDensity=42 Drawer1=7",
         {"Drawer1=7 is not a choice of the PPD: its default Drawer1=0 is used",
          "CutMode=full is not a choice of the PPD: its default CutMode=1 is used",
          "PrintDensity=42 is not a choice of the PPD: its default PrintDensity=None is used"}},
        // No cut at all and the page cut are no choices of the raster PPDs.
        {"CutMode=0 PostPrintAction=3",
         {"PostPrintAction=3 is not a choice of the PPD: its default PostPrintAction=2 is used",
          "CutMode=0 is not a choice of the PPD: its default CutMode=1 is used"}},
    };
    for (const auto &c : cases) {
        const job j = run_filter(ppd_named("Generic ESC/POS 58 mm"), c.options, {receipt_page()});
        ASSERT_EQ(j.status, 0) << c.options << "\n" << j.err;
        EXPECT_EQ(hex(j.out), hex(unhex(page_default + partial_cut))) << c.options;
        std::vector<std::string> warnings;
        for (size_t at = j.err.find("WARNING: "); at != std::string::npos; at = j.err.find("WARNING: ", at + 1))
            warnings.push_back(j.err.substr(at + 9, j.err.find(" \n", at) - at - 9));
        EXPECT_EQ(warnings, c.set_aside) << c.options;
    }
}

TEST(RasterPath, CompressedBandsOnACatalogueModel) {
    // PackBits rows: F0 00 a literal of two, 00 00 a run of two, 0F 01 a literal of two.
    check_cases(ppd_named("CM-960 II ESC/POS raster"), {
        {"", page_default + partial_cut},
        {"BitmapCompression=1", feed(100) + " 1D 76 30 20 02 00 03 00 01 F0 00 FF 00 01 0F 01" + feed(100) + partial_cut},
    });
}

TEST(RasterPath, CompressionOnlyWhereThePpdOffersIt) {
    // The generic printers need not know mode byte 20: the job option is ignored there,
    // with one DEBUG line.
    job j = run_filter(ppd_named("Generic ESC/POS 58 mm"), "BitmapCompression=1", {receipt_page()});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(page_default + partial_cut)));
    const std::string ignored = "DEBUG: BitmapCompression ignored: the PPD does not offer it";
    size_t lines = 0;
    for (size_t at = j.err.find(ignored); at != std::string::npos; at = j.err.find(ignored, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << j.err;
    j = run_filter(ppd_named("CM-960 II ESC/POS raster"), "BitmapCompression=1", {receipt_page()});
    EXPECT_EQ(j.err.find(ignored), std::string::npos) << j.err;
}

TEST(RasterPath, WhiteIsOnePagesSendTheirBlackAsDots) {
    // 12 dots of 16 bits: in a white-is-one space 00 00 is black up to the 12th dot, then
    // padding; the padding stays paper.
    const struct {
        int space;
        std::string rows;
        std::string expected;
    } cases[] = {
        {CUPS_CSPACE_W, unhex("00 00 F0 0F"), " 1D 76 30 00 02 00 02 00 FF F0 0F F0" + partial_cut},
        {CUPS_CSPACE_SW, unhex("00 00 F0 0F"), " 1D 76 30 00 02 00 02 00 FF F0 0F F0" + partial_cut},
        {CUPS_CSPACE_K, unhex("FF F0 0F F0"), " 1D 76 30 00 02 00 02 00 FF F0 0F F0" + partial_cut},
        // White paper is fed, not printed black.
        {CUPS_CSPACE_W, unhex("FF FF FF FF"), feed(2) + partial_cut},
    };
    for (const auto &c : cases) {
        Page page{2, 2, 1, c.rows, 1, c.space, 12};
        const job j = run_filter(ppd_named("Generic ESC/POS 58 mm"), "", {page});
        ASSERT_EQ(j.status, 0) << c.space << "\n" << j.err;
        EXPECT_EQ(hex(j.out), hex(unhex(c.expected))) << c.space << " " << hex(c.rows);
    }
}

// The padding after cupsWidth is paper on both paths, whatever its bits: in rows of 3
// bytes, with 12 dots the last 4 bits of the second byte and all of the third, with 16
// dots the third byte; as 0 (black in a white-is-one space) and as 1 (white).
TEST(BothPaths, WhiteIsOnePaddingPastTheWidthIsPaper) {
    const struct {
        uint32_t width;
        std::string rows, dots, raster; // the dots of the page, the raster path's image
    } cases[] = {
        {12, "00 00 00 F0 0F FF", "FF F0 00 0F F0 00", " 1D 76 30 00 02 00 02 00 FF F0 0F F0"},
        {16, "00 00 00 F0 0F FF", "FF FF 00 0F F0 00", " 1D 76 30 00 02 00 02 00 FF FF 0F F0"},
    };
    for (const auto &c : cases) {
        for (const int space : {CUPS_CSPACE_W, CUPS_CSPACE_SW}) {
            SCOPED_TRACE(std::to_string(c.width) + " dots, colour space " + std::to_string(space));
            const Page page{3, 2, 1, unhex(c.rows), 1, space, c.width};
            // The raster path sends the rows as wide as their dots reach.
            job j = run_filter(ppd_named("Generic ESC/POS 58 mm"), "", {page});
            ASSERT_EQ(j.status, 0) << j.err;
            EXPECT_EQ(hex(j.out), hex(unhex(c.raster + partial_cut)));
            // The packet path sends every byte of the page.
            j = run_filter(ppd_with_class_bit(0x1), "", {page});
            ASSERT_EQ(j.status, 0) << j.err;
            const std::vector<Item> items = split_stream(j.out);
            ASSERT_EQ(items.size(), 4u) << summary(j.out);
            EXPECT_EQ(hex(items[3].payload.substr(12)), hex(unhex(c.dots))) << summary(j.out);
        }
    }
}

TEST(RasterPath, PagesCopiesAndBands) {
    const std::string ppd = ppd_named("Generic ESC/POS 58 mm");
    // Two copies with a cut after each; a cut at the end only once.
    job j = run_filter(ppd, "PostPrintAction=1 TrimBlankRows=0mm", {receipt_page(2)});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(ink_band + partial_cut + ink_band + partial_cut)));
    EXPECT_NE(j.err.find("PAGE: 1 2\n"), std::string::npos) << j.err;
    EXPECT_EQ(j.err.find("ERROR"), std::string::npos) << j.err;
    j = run_filter(ppd, "TrimBlankRows=0mm", {receipt_page(2), receipt_page()});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(ink_band + ink_band + ink_band + partial_cut)));

    // 21 rows per band at 48 bytes a line: a band without ink is fed, not sent as an
    // image of width 0; a band with ink goes out trimmed at the right, from its first row.
    Page tall{48, 70, 1, std::string(48 * 70, '\0')};
    tall.pixels[0] = '\x80';         // row 0
    tall.pixels[48 * 63 + 1] = '\x01'; // row 63, in the fourth band (63..69)
    j = run_filter(ppd, "", {tall});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(" 1D 76 30 00 01 00 15 00 80" + zeros(20) + feed(42) +
                                    " 1D 76 30 00 02 00 01 00 00 01" + feed(6) + partial_cut)));

    // A blank page is fed whole, and shortened by paper saving.
    j = run_filter(ppd, "PaperSaveMode=2", {filled_page(2, 40, 1, 0)});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(feed(20) + partial_cut)));
}

// Blank rows are counted as they come, never held: the feed a page asks for may reach
// 65535 rows, one more ends the job with an ERROR line before that feed goes out. Above
// and below the ink TrimBlankRows cuts the feed first; between bands of ink nothing does.
TEST(RasterPath, BlankRowsAreCountedAndTheirFeedIsBounded) {
    const std::string ppd = ppd_named("Generic ESC/POS 58 mm");
    // Rows of 2 bytes: runs of blank rows and single ink rows 80 00.
    auto page = [](std::vector<std::pair<bool, uint32_t>> runs) {
        Page p{2, 0, 1, ""};
        for (const auto &[ink, rows] : runs) {
            for (uint32_t i = 0; i < rows; ++i) p.pixels += ink ? std::string("\x80\x00", 2) : std::string(2, '\0');
            p.height += rows;
        }
        return p;
    };
    std::string feed_65535;
    for (int i = 0; i < 257; ++i) feed_65535 += feed(255);
    const std::string one_row = " 1D 76 30 00 01 00 01 00 80";
    const std::string first_band = " 1D 76 30 00 01 00 15 00 80" + zeros(20); // 21 rows per band
    const std::string too_long = "ERROR:Raster(page asks for a blank feed of more than 65535 rows, cups:";
    struct Case {
        const char *name;
        Page page;
        const char *options;
        int status;
        std::string expected;
    } cases[] = {
        {"65535 blank rows above the ink", page({{false, 65535}, {true, 1}}), "", 0,
         feed_65535 + one_row + partial_cut},
        {"65536 blank rows above the ink", page({{false, 65536}, {true, 1}}), "", 1, ""},
        {"100000 blank rows around the ink, trimmed", page({{false, 100000}, {true, 1}, {false, 100000}}),
         "TrimBlankRows=0mm", 0, one_row + partial_cut},
        // The first band is held until the next ink shows it does not end the page; the
        // gap after it is refused before it is fed.
        {"70000 blank rows between the ink, trimmed", page({{true, 1}, {false, 70000}, {true, 1}}),
         "TrimBlankRows=0mm", 1, first_band},
        // Nothing but the margin could shorten the blank end: refused without reading on.
        {"70000 blank rows below the ink", page({{true, 1}, {false, 70000}}), "", 1, ""},
        {"a blank page of 65536 rows", page({{false, 65536}}), "", 1, ""},
        {"a blank page of 65536 rows, halved by paper saving", page({{false, 65536}}), "PaperSaveMode=2", 1, ""},
        {"a blank page of 65536 rows, trimmed to 2 mm", page({{false, 65536}}), "TrimBlankRows=2mm", 0,
         feed(16) + partial_cut},
    };
    for (const auto &c : cases) {
        const job j = run_filter(ppd, c.options, {c.page});
        EXPECT_EQ(j.status, c.status) << c.name << "\n" << j.err;
        EXPECT_EQ(hex(j.out), hex(unhex(c.expected))) << c.name;
        EXPECT_EQ(j.err.find(too_long) != std::string::npos, c.status == 1) << c.name << "\n" << j.err;
    }
}

// A band begun after a held one (a complete band whose last row is blank, held until ink
// shows it does not end the page) starts with the blank rows before its first ink row.
// Where those rows were read in an earlier part of the page than that ink row, they are
// not at hand: they are written as blank into the band buffer, which still holds the held
// band's rows. Rows of 72 bytes, 14-row bands, parts of 227 rows: ink at rows 0 and 230;
// the band of row 230 begins at row 224, in the part before (the held band's ink once
// came out again at row 224, and a band taken from before its part read outside it).
TEST(RasterPath, ABandBegunAfterAHeldOneStartsWithItsBlankRows) {
    const job j = run_filter_on(ppd_named("Generic ESC/POS 80 mm"), "",
                                runs_compressed_raster(72, {{0xFF, 1}, {0x00, 229}, {0x0F, 1}, {0x00, 9}}));
    ASSERT_EQ(j.status, 0) << j.err;
    std::string ink0, ink230;
    for (int i = 0; i < 72; ++i) ink0 += " FF", ink230 += " 0F";
    EXPECT_EQ(hex(j.out), hex(unhex(" 1D 76 30 00 48 00 0E 00" + ink0 + zeros(13 * 72) + // the held band, whole
                                    feed(210) +                                            // rows 14 to 223
                                    " 1D 76 30 00 48 00 07 00" + zeros(6 * 72) + ink230 + // rows 224 to 230
                                    feed(9) + partial_cut)));
}

// A blank gap between bands of ink, and the blank end of a page, may be 65535 rows and
// are fed; one row more is refused before that feed goes out. Rows of 600 bytes, bands of
// one row (the 58 mm printer's buffer of 1028 bytes holds one): the gap is exact.
TEST(RasterPath, ABlankGapOrEndOfExactly65535RowsIsFedOneMoreIsRefused) {
    std::string feed_65535;
    for (int i = 0; i < 257; ++i) feed_65535 += feed(255);
    std::string ink_row = " 1D 76 30 00 30 00 01 00"; // trimmed to the printer's 48 bytes
    for (int i = 0; i < 48; ++i) ink_row += " 80";
    const struct {
        const char *name;
        std::vector<RowRun> runs;
        int status;
        std::string expected;
    } cases[] = {
        {"a gap of 65535 rows", {{0x80, 1}, {0x00, 65535}, {0x80, 1}}, 0, ink_row + feed_65535 + ink_row + partial_cut},
        {"a gap of 65536 rows", {{0x80, 1}, {0x00, 65536}, {0x80, 1}}, 1, ink_row},
        {"a blank end of 65535 rows", {{0x80, 1}, {0x00, 65535}}, 0, ink_row + feed_65535 + partial_cut},
        {"a blank end of 65536 rows", {{0x80, 1}, {0x00, 65536}}, 1, ink_row},
    };
    for (const auto &c : cases) {
        const job j = run_filter_on(ppd_named("Generic ESC/POS 58 mm"), "", runs_compressed_raster(600, c.runs));
        EXPECT_EQ(j.status, c.status) << c.name << "\n" << j.err;
        EXPECT_EQ(hex(j.out), hex(unhex(c.expected))) << c.name;
        EXPECT_EQ(j.err.find("page asks for a blank feed of more than 65535 rows") != std::string::npos, c.status == 1)
            << c.name;
    }
}

// The copies after the first repeat what the first sent, band for band, from the bands
// kept of it.
TEST(RasterPath, CopiesRepeatTheFirstCopy) {
    Page tall{48, 70, 3, std::string(48 * 70, '\0')};
    tall.pixels[0] = '\x80';           // row 0
    tall.pixels[48 * 63 + 1] = '\x01'; // row 63, in the fourth band (63..69)
    const std::string copy = " 1D 76 30 00 01 00 15 00 80" + zeros(20) + feed(42) + " 1D 76 30 00 02 00 01 00 00 01" +
                             feed(3) + partial_cut;
    const job j = run_filter(ppd_named("Generic ESC/POS 58 mm"), "PostPrintAction=1 PaperSaveMode=2", {tall});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(hex(j.out), hex(unhex(copy + copy + copy)));
}

// The copies of a page repeat its first copy from what it sent, kept in a few MiB of
// memory and, beyond them, in a file of the job's own in TMPDIR: a page of 72 bytes x
// 600,000 ink rows printed twice (43 MB of bands to keep) runs under a memory limit far
// below them (the bands once grew in memory to twice the page), its two copies equal,
// and leaves nothing in TMPDIR. Where the file cannot be made, the job ends with one
// ERROR line after the first copy.
TEST(RasterPath, CopiesOfALongPageStayInBoundedMemory) {
    constexpr uint32_t rows = 600000;
    TempDir dir, tmp;
    tarn_test::write_file(dir.file("job.ras"), filled_compressed_raster(72, rows, 0xAA, 2));
    const auto run = [&](const std::string &tmpdir) {
        ProcessOptions process;
        process.env["PPD"] = ppd_named("Generic ESC/POS 80 mm");
        process.env["TMPDIR"] = tmpdir;
        std::string limit;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves far more address space than any limit would leave: its
        // own limit on the resident memory instead.
        process.env["ASAN_OPTIONS"] = "hard_rss_limit_mb=80";
#else
        limit = "ulimit -v 131072 && ";
#endif
        return run_process({"/bin/sh", "-c", limit + "exec \"$0\" \"$@\" > \"$OUT\"", TARN_FILTER, "7", "bob",
                            "receipt", "1", "", dir.file("job.ras")},
                           [&] {
                               process.env["OUT"] = dir.file("out.bin");
                               return process;
                           }());
    };
    const auto tail = [](const std::string &text) { return text.substr(text.size() > 2000 ? text.size() - 2000 : 0); };
    auto r = run(tmp.path());
    ASSERT_EQ(r.status, 0) << "over the memory limit?\n" << tail(r.err);
    const std::string whole = tarn_test::read_file(dir.file("out.bin"));
    const std::string &out = whole;
    // Bands of 14 rows (1024 / 72), each an 8-byte raster header and its rows, then the
    // job's one cut.
    const size_t copy = size_t(rows / 14) * (8 + 14 * 72) + 8 + (rows % 14) * 72;
    ASSERT_EQ(out.size(), 2 * copy + 4);
    EXPECT_EQ(hex(out.substr(0, 8)), "1d 76 30 00 48 00 0e 00");
    EXPECT_TRUE(out.compare(copy, copy, out, 0, copy) == 0) << "the second copy is not the first";
    EXPECT_EQ(hex(out.substr(2 * copy)), hex(unhex(partial_cut)));
    const auto left = run_process({"/bin/ls", "-A", tmp.path()});
    EXPECT_EQ(left.out, "") << "left in TMPDIR";

    // No file for the copies: the first copy, then the ERROR line.
    r = run(dir.file("no-such-folder"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR:Raster(cannot make a file for the page's copies in " + dir.file("no-such-folder") +
                         ": No such file or directory"),
              std::string::npos)
        << tail(r.err);
    // What the first copy sent until its bands outgrew the memory kept for them.
    const std::string sent = tarn_test::read_file(dir.file("out.bin"));
    EXPECT_GT(sent.size(), size_t(4000000));
    EXPECT_LE(sent.size(), copy);
    EXPECT_TRUE(whole.compare(0, sent.size(), sent) == 0) << "not the start of the first copy";
}

TEST(PacketPath, TrimmedPagesCarryTheShorterHeight) {
    const std::string ppd = ppd_with_class_bit(0x1);
    // The default stream keeps the whole page.
    job j = run_filter(ppd, "", {receipt_page()});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(summary(j.out), "CE C2 H0:2x203 B0:406*mixed");
    j = run_filter(ppd, "TrimBlankRows=0mm", {receipt_page()});
    ASSERT_EQ(j.status, 0) << j.err;
    const std::string start = "1B 1A 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 CE 00 01 00 F3 7B 65 B4"
                              " 1B 1A 01 02 01 00 00 00 00 00 04 00 00 00 0A 00 01 00 56 E1 F2 96";
    EXPECT_EQ(hex(j.out),
              hex(unhex(start +
                        " 1B 1A 01 03 01 00 00 00 00 00 0E 00 00 00 05 00 01 01 02 00 03 00 00 01 00 00 00 00 39 9B 95 DC"
                        " 1B 1A 01 04 02 00 00 00 00 00 12 00 00 00 05 00 00 00 00 00 00 00 06 00 00 00"
                        " F0 00 00 00 0F 01 3D 23 D4 1C")));
    const struct {
        const char *options;
        const char *expected;
    } cases[] = {
        {"TrimBlankRows=2mm", "CE C2 H0:2x35 B0:70*mixed"},
        {"TrimBlankRows=10mm", "CE C2 H0:2x163 B0:326*mixed"},
        {"TrimBlankRows=Off", "CE C2 H0:2x203 B0:406*mixed"},
        {"TrimBlankRows=0mm PostPrintAction=1", "PP CE C2 H0:2x3+pp B0:6*mixed"},
    };
    for (const auto &k : cases) {
        j = run_filter(ppd, k.options, {receipt_page()});
        ASSERT_EQ(j.status, 0) << j.err;
        EXPECT_EQ(summary(j.out), k.expected) << k.options;
    }
    // A blank page keeps its margin (or all its rows, if fewer); with no margin it is an
    // empty bitmap.
    j = run_filter(ppd, "TrimBlankRows=2mm", {filled_page(2, 40, 1, 0), filled_page(2, 5, 1, 0)});
    EXPECT_EQ(summary(j.out), "CE C2 H0:2x16 B0:32*00 H1:2x5 B1:10*00");
    j = run_filter(ppd, "TrimBlankRows=0mm", {filled_page(2, 40, 1, 0)});
    EXPECT_EQ(summary(j.out), "CE C2 H0:2x0 B0:0*-");
}

// The catalogue's label models: those its description calls a label printer, or a
// label/receipt printer.
std::set<std::string> label_models() {
    std::set<std::string> names;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i)
        if (std::strstr(model_brief_table[i].description, "Label")) names.insert(model_brief_table[i].name);
    return names;
}

// Labels and black-mark paper: after every page the ESC/POS form feed 0C moves the paper
// to the next label. A model without ESC/POS (class bit 0x1) cannot be sent it: its PPD
// offers no paper type, a job that asks for one says so in its log, and the pages go out
// one after the other with nothing between them (and never a failed command).
TEST(LabelModels, EveryLabelModelReachesTheNextLabelOrSaysWhyNot) {
    const std::set<std::string> labels = label_models();
    ASSERT_GE(labels.size(), 60u);
    const std::vector<Page> three_pages = {receipt_page(), receipt_page(), receipt_page()};
    int tried = 0, with_form_feed = 0;
    for (const IndexedPpd &m : indexed_ppds()) {
        if (!labels.count(m.profile)) continue;
        SCOPED_TRACE(m.path);
        ++tried;
        const bool escpos = m.class_bits & 0x1;
        with_form_feed += escpos;
        ppd_file_t *ppd = ppdOpenFile(m.path.c_str());
        ASSERT_NE(ppd, nullptr);
        ppd_option_t *paper_type = ppdFindOption(ppd, "PaperType");
        EXPECT_EQ(paper_type != nullptr, escpos);
        if (paper_type) {
            EXPECT_NE(ppdFindChoice(paper_type, "1"), nullptr);
            EXPECT_NE(ppdFindChoice(paper_type, "2"), nullptr);
        }
        ppdClose(ppd);

        for (const char *options : {"PaperType=1", "PaperType=2"}) {
            const job j = run_filter(m.path, options, three_pages);
            ASSERT_EQ(j.status, 0) << options << "\n" << j.err;
            std::string expected;
            if (m.output == "raster") {
                expected = hex(unhex(page_default + " 0C" + page_default + " 0C" + page_default + " 0C" + partial_cut));
                EXPECT_EQ(hex(j.out), expected) << options;
            } else {
                const std::string next = escpos ? " X:0c" : "";
                expected = "CE C2 H0:2x203 B0:406*mixed" + next + " H1:2x203 B1:406*mixed" + next +
                           " H2:2x203 B2:406*mixed" + next;
                EXPECT_EQ(summary(j.out), expected) << options;
            }
            const bool note = j.err.find("takes no form feed, so nothing is sent between pages") != std::string::npos;
            EXPECT_EQ(note, !escpos) << options << "\n" << j.err;
        }
    }
    // Both kinds occur: models with ESC/POS and models without it.
    EXPECT_GT(with_form_feed, 0);
    EXPECT_LT(with_form_feed, tried);
}

// Options that shape the CUPS raster rather than the filter's stream.
bool shapes_the_raster(const std::string &keyword) {
    return keyword == "PageSize" || keyword == "PageRegion" || keyword == "Resolution" ||
           keyword == "ColorModel";
}

// Options that act only on a queue whose backend carries the printer's answers back: what
// they change there is tested with a real cupsd (tests/e2e/status_queue_test.sh).
bool needs_a_back_channel(const std::string &keyword) {
    return keyword == "StatusQueries" || keyword == "StatusWait";
}

// What an option needs beside it to act: the settings of an action are used only when the
// action runs; the cut's place shows against an action at the end of the job.
const std::map<std::string, std::string> enabling = {
    {"LogoIndex", "PrintLogo=1"},
    {"LogoAlign", "PrintLogo=1"},
    {"BeepDuration", "BeepControl=1"},
    {"BeepInterval", "BeepControl=1"},
    {"BeepRepeat", "BeepControl=1"},
    {"ExternalBeepDuration", "ExternalBeepControl=1"},
    {"ExternalBeepInterval", "ExternalBeepControl=1"},
    {"ExternalBeepRepeat", "ExternalBeepControl=1"},
    {"PostPrintAction", "Drawer1=2"},
};

// Every choice but the default of every option the PPD offers sends a stream of its own.
void every_offered_choice_changes_the_stream(const std::string &ppd_path) {
    ppd_file_t *ppd = ppdOpenFile(ppd_path.c_str());
    ASSERT_NE(ppd, nullptr) << ppd_path;
    int tried = 0;
    for (int g = 0; g < ppd->num_groups; ++g) {
        for (int o = 0; o < ppd->groups[g].num_options; ++o) {
            const ppd_option_t &option = ppd->groups[g].options[o];
            const std::string keyword = option.keyword;
            if (shapes_the_raster(keyword) || needs_a_back_channel(keyword)) continue;
            const auto context = enabling.find(keyword);
            const std::string base = context == enabling.end() ? "" : context->second;
            const job reference = run_filter(ppd_path, base, {receipt_page()});
            ASSERT_EQ(reference.status, 0) << reference.err;
            for (int c = 0; c < option.num_choices; ++c) {
                const std::string choice = option.choices[c].choice;
                if (choice == option.defchoice) continue;
                const std::string options = base + " " + keyword + "=" + choice;
                const job j = run_filter(ppd_path, options, {receipt_page()});
                ASSERT_EQ(j.status, 0) << options << "\n" << j.err;
                EXPECT_NE(j.out, reference.out)
                    << ppd_path << ": " << options << " sends what \"" << base << "\" sends";
                ++tried;
            }
        }
    }
    ppdClose(ppd);
    EXPECT_GT(tried, 50) << ppd_path;
}

TEST(OfferedOptions, EveryChoiceChangesThePacketStream) {
    every_offered_choice_changes_the_stream(ppd_with_class_bit(0x1));
}

TEST(OfferedOptions, EveryChoiceChangesTheRasterStream) {
    every_offered_choice_changes_the_stream(ppd_named("CM-960 II ESC/POS raster"));
    every_offered_choice_changes_the_stream(ppd_named("Generic ESC/POS 80 mm"));
}

} // namespace

#pragma GCC diagnostic pop
