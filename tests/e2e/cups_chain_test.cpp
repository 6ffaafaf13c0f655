// A real document through CUPS's own filter chain: the example receipt PDF is turned into
// CUPS raster by cupsfilter with a generated PPD, the filter turns that raster into the
// printer stream, and the stream is checked page by page against the raster.
#include "stream_check.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string filter = TARN_BINARY_DIR "/src/filter/rastertotarn";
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

} // namespace
