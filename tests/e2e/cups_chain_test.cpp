// A real document through CUPS's own filter chain: the example receipt PDF is turned into
// CUPS raster by cupsfilter with a generated PPD, the filter turns that raster into the
// printer stream, and the stream is checked page by page against the raster.
#include "stream_check.h"
#include "stream_decode.h"
#include "stream_render.h"

#include "capture.h"
#include "png_read.h"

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

// What tarn-decode draws of the job is the raster CUPS made, dot for dot: every copy of
// every page, at the page's width, black where the raster has a 1 bit.
TEST_F(CupsChain, PictureOfTheJobIsTheRasterCupsMade) {
    ASSERT_NO_FATAL_FAILURE(render("copies=2"));
    const auto r = run_filter("Drawer1=2");
    ASSERT_EQ(r.status, 0) << r.err;
    tarn_test::write_file(dir_.file("job.bin"), r.out);
    const auto decode = tarn_test::run_process({TARN_BINARY_DIR "/tools/tarn-decode", "--png",
                                                dir_.file("job.png"), dir_.file("job.bin")});
    ASSERT_EQ(decode.status, 0) << decode.err;
    tarn_test::PngImage png;
    std::string error;
    ASSERT_TRUE(tarn_test::read_png(dir_.file("job.png"), png, error)) << error;

    // Where the pages lie in the picture.
    const auto decoded = tarn_tools::decode_stream(r.out);
    tarn_tools::picture picture;
    ASSERT_TRUE(tarn_tools::render_stream(r.out, decoded, picture, error)) << error;
    ASSERT_EQ(png.width, picture.width);
    ASSERT_EQ(png.height, picture.height);
    std::vector<const tarn_e2e::RasterPage *> sent;
    for (const auto &page : pages_)
        for (unsigned copy = 0; copy < page.copies; ++copy) sent.push_back(&page);
    ASSERT_EQ(picture.placed.size(), sent.size());
    ASSERT_EQ(sent.size(), 2u);

    const tarn_test::Rgb white{255, 255, 255}, black{0, 0, 0};
    uint32_t y_next = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("page copy " + std::to_string(i + 1));
        const auto &page = *sent[i];
        const auto &at = picture.placed[i];
        EXPECT_EQ(at.x, 0u);
        EXPECT_GE(at.y, y_next);
        EXPECT_EQ(at.width, page.bytes_per_line * 8);
        ASSERT_EQ(at.height, page.height);
        ASSERT_LE(uint64_t(at.y) + at.height, png.height);
        ASSERT_LE(at.width, png.width);
        size_t differ = 0;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < at.width; ++x) {
                const bool dot = uint8_t(page.pixels[size_t(y) * page.bytes_per_line + x / 8]) &
                                 (0x80u >> (x % 8));
                if (png.at(x, at.y + y) != (dot ? black : white) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is not "
                                  << (dot ? "black" : "white");
            }
        EXPECT_EQ(differ, 0u);
        y_next = at.y + at.height;
    }
}

// The raster path the same way: the picture tarn-decode draws of the GS v 0 bands, the
// feeds between them and the cut is the page CUPS made, row for row from the top.
TEST_F(CupsChain, PictureOfARasterPathJobIsTheRasterCupsMade) {
    for (const char *options : {"", "BitmapCompression=1"}) {
        SCOPED_TRACE(options);
        ppd_ = ppd_named("CM-982 ESC/POS raster");
        ASSERT_FALSE(ppd_.empty());
        ASSERT_NO_FATAL_FAILURE(render(""));
        ASSERT_EQ(pages_.size(), 1u);
        const tarn_e2e::RasterPage &page = pages_[0];
        const auto r = run_filter(options);
        ASSERT_EQ(r.status, 0) << r.err;
        tarn_test::write_file(dir_.file("raster-job.bin"), r.out);
        const auto decode = tarn_test::run_process({TARN_BINARY_DIR "/tools/tarn-decode", "--png",
                                                    dir_.file("raster-job.png"),
                                                    dir_.file("raster-job.bin")});
        ASSERT_EQ(decode.status, 0) << decode.err;
        tarn_test::PngImage png;
        std::string error;
        ASSERT_TRUE(tarn_test::read_png(dir_.file("raster-job.png"), png, error)) << error;
        // The paper is as wide as the widest band: the filter trims blank right edges.
        tarn_tools::picture picture;
        ASSERT_TRUE(tarn_tools::render_stream(r.out, tarn_tools::decode_stream(r.out), picture,
                                              error))
            << error;
        ASSERT_EQ(png.width, picture.width);
        ASSERT_GE(png.height, page.height);
        const tarn_test::Rgb white{255, 255, 255}, black{0, 0, 0};
        size_t differ = 0;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.bytes_per_line * 8; ++x) {
                const bool dot = uint8_t(page.pixels[size_t(y) * page.bytes_per_line + x / 8]) &
                                 (0x80u >> (x % 8));
                const bool drawn = x < picture.paper_width;
                if ((drawn ? png.at(x, y) != (dot ? black : white) : dot) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is not "
                                  << (dot ? "black" : "white");
            }
        EXPECT_EQ(differ, 0u);
    }
}

} // namespace
