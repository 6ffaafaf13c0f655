// A real document through CUPS's own filter chain: the example receipt PDF is turned into
// CUPS raster by cupsfilter with a generated PPD, the filter turns that raster into the
// printer stream, and the stream is checked page by page against the raster.
#include "stream_check.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string filter = TARN_FILTER;
const std::string receipt_pdf = TARN_BINARY_DIR "/examples/receipt.pdf";

std::string find_cupsfilter() {
    for (const char *p : {"/usr/sbin/cupsfilter", "/usr/bin/cupsfilter"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

class CupsChain : public ::testing::Test {
protected:
    void SetUp() override {
        cupsfilter_ = find_cupsfilter();
        if (cupsfilter_.empty())
            GTEST_SKIP() << "cupsfilter is not installed (Debian package cups)";
        ppd_ = tarn_e2e::pick_ppd(TARN_PPD_INDEX);
        ASSERT_FALSE(ppd_.empty()) << "no ESC/POS model in " << TARN_PPD_INDEX;
    }

    // The receipt as CUPS raster, made by cupsfilter with the job options `cups_options`
    // (a -o argument, or empty), into raster_ and pages_.
    void render(const std::string &cups_options) {
        std::vector<std::string> argv{cupsfilter_, "-p", ppd_, "-m", "application/vnd.cups-raster"};
        if (!cups_options.empty()) {
            argv.push_back("-o");
            argv.push_back(cups_options);
        }
        argv.push_back(receipt_pdf);
        const auto r = tarn_test::run_process(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        raster_ = dir_.file("receipt.ras");
        tarn_test::write_file(raster_, r.out);
        std::string error;
        pages_ = tarn_e2e::read_raster_pages(raster_, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_FALSE(pages_.empty()) << "cupsfilter made no raster page";
    }

    tarn_test::ProcessResult run_filter(const std::string &options) {
        tarn_test::ProcessOptions env;
        env.env["PPD"] = ppd_;
        return tarn_test::run_process({filter, "1", "tester", "receipt", "1", options, raster_},
                                      env);
    }

    tarn_test::TempDir dir_;
    std::string cupsfilter_;
    std::string ppd_;
    std::string raster_;
    std::vector<tarn_e2e::RasterPage> pages_;
};

TEST_F(CupsChain, EveryBitmapPacketCarriesTheRasterCupsMade) {
    // copies=3: CUPS leaves the copies to the printer (one raster page, NumCopies 3), so
    // the filter sends the page three times and the sequence bytes run 00, 01, 02.
    for (const std::string options : {"", "copies=3"}) {
        SCOPED_TRACE("cupsfilter -o " + options);
        ASSERT_NO_FATAL_FAILURE(render(options));
        const auto r = run_filter("");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto check = tarn_e2e::check_stream(pages_, r.out);
        for (const std::string &p : check.problems)
            ADD_FAILURE() << p;
        unsigned copies = 0;
        for (const auto &page : pages_)
            copies += page.copies;
        EXPECT_EQ(check.pages_sent, int(copies)) << check.summary;
        EXPECT_EQ(copies, options.empty() ? 1u : 3u) << check.summary;
    }
}

TEST_F(CupsChain, JobOptionOpensTheDrawerAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(render(""));
    const auto r = run_filter("Drawer1=2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tarn_e2e::check_stream(pages_, r.out).problems.empty());
    const auto decoded = tarn_tools::decode_stream(r.out);
    ASSERT_FALSE(decoded.records.empty());
    const auto &last = decoded.records.back();
    EXPECT_EQ(tarn_test::hex(r.out.substr(last.offset, last.size)), "1b 70 00 50 50")
        << tarn_tools::format_decoded(decoded);
}

// The PPD of that name (ShortNickName, column 4 of the index).
std::string ppd_named(const std::string &name) {
    std::ifstream in(TARN_PPD_INDEX);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (line[0] != '#' && fields.size() >= 5 && fields[3] == name)
            return fields[4];
    }
    return "";
}

// Rows of a page up to its last row with ink.
unsigned ink_end(const tarn_e2e::RasterPage &page) {
    const size_t last = page.pixels.find_last_not_of('\0');
    return last == std::string::npos ? 0 : unsigned(last / page.bytes_per_line + 1);
}

TEST_F(CupsChain, RasterPathPrintsTheRasterCupsMadeOnEveryGenericAndCompressed) {
    const struct {
        const char *ppd;
        const char *options;
    } cases[] = {
        {"Generic ESC/POS 58 mm", ""},
        {"Generic ESC/POS 80 mm", ""},
        {"CM-982 ESC/POS raster", ""},
        // Compressed and uncompressed give the same picture.
        {"CM-982 ESC/POS raster", "BitmapCompression=1"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.ppd) + " " + k.options);
        ppd_ = ppd_named(k.ppd);
        ASSERT_FALSE(ppd_.empty());
        ASSERT_NO_FATAL_FAILURE(render(""));
        ASSERT_EQ(pages_.size(), 1u);
        const tarn_e2e::RasterPage &page = pages_[0];
        const auto r = run_filter(k.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const tarn_e2e::RasterPrint print = tarn_e2e::print_raster_images(r.out, page.bytes_per_line);
        for (const std::string &p : print.problems)
            ADD_FAILURE() << p;
        EXPECT_EQ(print.rows, page.height);
        EXPECT_TRUE(print.pixels == page.pixels) << "the printed picture differs from the CUPS raster";
        // The blank end of the receipt is fed, not sent as raster; one cut, at the very end.
        EXPECT_GT(page.height, ink_end(page));
        EXPECT_EQ(print.ink_rows_sent, ink_end(page));
        EXPECT_EQ(print.cuts, std::vector<size_t>{page.height});
        EXPECT_EQ(tarn_test::hex(r.out.substr(r.out.size() - 4)), "1d 56 42 00");
    }
}

TEST_F(CupsChain, RasterPathShortensTheBlankEndAndCutsWherePostPrintActionSays) {
    ppd_ = ppd_named("Generic ESC/POS 58 mm");
    ASSERT_FALSE(ppd_.empty());
    ASSERT_NO_FATAL_FAILURE(render("copies=2"));
    ASSERT_EQ(pages_.size(), 1u);
    const tarn_e2e::RasterPage &page = pages_[0];
    ASSERT_EQ(page.copies, 2u);
    const unsigned end = ink_end(page);
    const unsigned blank_end = page.height - end;

    // Paper saving by half: each copy ends half its blank end after the ink; full cut after
    // every copy.
    const auto r = run_filter("PaperSaveMode=2 PostPrintAction=1 CutMode=2");
    ASSERT_EQ(r.status, 0) << r.err;
    const tarn_e2e::RasterPrint print = tarn_e2e::print_raster_images(r.out, page.bytes_per_line);
    for (const std::string &p : print.problems)
        ADD_FAILURE() << p;
    const unsigned copy_rows = end + (blank_end - blank_end / 2);
    ASSERT_EQ(print.rows, 2 * copy_rows);
    EXPECT_TRUE(print.pixels.compare(0, size_t(end) * page.bytes_per_line, page.pixels, 0,
                                     size_t(end) * page.bytes_per_line) == 0);
    EXPECT_TRUE(print.pixels.compare(size_t(copy_rows) * page.bytes_per_line,
                                     size_t(end) * page.bytes_per_line, page.pixels, 0,
                                     size_t(end) * page.bytes_per_line) == 0);
    EXPECT_EQ(print.ink_rows_sent, copy_rows + end);
    EXPECT_EQ(print.cuts, (std::vector<size_t>{copy_rows, 2 * copy_rows}));
    EXPECT_EQ(tarn_test::hex(r.out.substr(r.out.size() - 4)), "1d 56 41 00");
}

} // namespace
