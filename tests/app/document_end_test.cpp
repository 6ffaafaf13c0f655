// A document that ends before its last page does is a failed job: the job is aborted with
// document-format-error, the page it ends in is not printed as if it were whole (the rows
// that came, and no cut or end of job after them), the pages before it print whole, and
// the client has its answer as soon as its body is in. PWG raster sent chunked (as ipptool and CUPS send it)
// and with a Content-Length, PNG and JPEG; the server as the package runs it.
#include "app_server.h"
#include "stream_check.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::Setup;

constexpr unsigned BYTES_PER_LINE = 72;

tarn_e2e::RasterPage page(unsigned rows, unsigned seed) {
    tarn_e2e::RasterPage p;
    p.bytes_per_line = BYTES_PER_LINE;
    p.height = rows;
    p.copies = 1;
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned x = 0; x < BYTES_PER_LINE; ++x) p.pixels += char((x * 7 + y * 13 + seed) % 5 ? 0x00 : 0xff);
    return p;
}

class DocumentEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        // A file, to which every job adds what it sent, as a printer gets it: a folder
        // keeps the files of whole jobs only.
        out_ = server_.file_directory() + "/stream.prn";
        ASSERT_TRUE(server_.add_printer("receipt", "generic-esc-pos-80-mm", "file://" + out_));
    }

    // What the printer got since the last call.
    std::string take_output() {
        const std::string stream = tarn_test::read_file(out_);
        if (truncate(out_.c_str(), 0) != 0 && !stream.empty()) ADD_FAILURE() << "cannot empty " << out_;
        return stream;
    }

    // Prints `file` with ipptool (`length`: with a Content-Length, else chunked); the job's
    // final state and reasons, and how long the client waited for its answer.
    struct Outcome {
        int state = 0;
        std::string reasons;
        std::chrono::milliseconds answered{0};
    };
    Outcome print(const std::string &file, const std::string &format, bool length) {
        const std::string uri = server_.printer_uri("receipt");
        const std::string test = tarn_app_test::ipp_test(
            "Print-Job", "ATTR name requesting-user-name tester ATTR mimeMediaType document-format " + format,
            "GROUP job-attributes-tag ATTR keyword cut after-page ATTR integer whitespace-limit 0\n  FILE $filename");
        const auto start = std::chrono::steady_clock::now();
        const auto r = tarn_app_test::ipptool(uri, test, file, {length ? "-L" : "-C"});
        Outcome o;
        o.answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const std::string id = attribute(r.out, "job-id");
        EXPECT_FALSE(id.empty()) << r.out << r.err;
        if (id.empty()) return o;
        o.state = tarn_app_test::wait_for_job_end(uri, std::stoi(id));
        const auto reasons = tarn_app_test::ipptool(
            uri, tarn_app_test::ipp_test("Get-Job-Attributes",
                                         "ATTR integer job-id " + id + " ATTR keyword requested-attributes job-state-reasons"));
        o.reasons = attribute(reasons.out, "job-state-reasons");
        return o;
    }

    AppServer server_{{}, Setup::packaged};
    std::string out_;
};

// Two pages, the document cut inside the second: the first prints with its cut, the
// second is left as it came, uncut.
TEST_F(DocumentEnd, ARasterDocumentEndingInsideAPageFailsAndThatPageIsNotCut) {
    const std::string whole = server_.dir().file("whole.pwg");
    const auto first = page(300, 1), second = page(300, 2);
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(whole, {first, second}));
    const std::string bytes = tarn_test::read_file(whole);
    const size_t second_header = bytes.find("PwgRaster", 8);
    ASSERT_NE(second_header, std::string::npos);
    const std::string cut = server_.dir().file("cut.pwg");
    tarn_test::write_file(cut, bytes.substr(0, second_header + 1796 + (bytes.size() - second_header - 1796) / 2));

    for (const bool length : {false, true}) {
        SCOPED_TRACE(length ? "Content-Length" : "chunked");
        const Outcome done = print(whole, "image/pwg-raster", length);
        EXPECT_EQ(done.state, 9);
        const auto both = tarn_e2e::print_raster_images(take_output(), BYTES_PER_LINE);
        EXPECT_EQ(both.cuts.size(), 2u);

        const Outcome o = print(cut, "image/pwg-raster", length);
        EXPECT_EQ(o.state, 8);
        EXPECT_NE(o.reasons.find("document-format-error"), std::string::npos) << o.reasons;
        EXPECT_LT(o.answered, std::chrono::seconds(5));
        const auto printed = tarn_e2e::print_raster_images(take_output(), BYTES_PER_LINE);
        EXPECT_TRUE(printed.problems.empty());
        ASSERT_EQ(printed.cuts.size(), 1u) << "a cut after the first page and none after the second";
        // The first page and its cut; of the second, what came of it (rows go out as they
        // are read) and no more: nothing after it, no cut, no end of the job.
        const size_t cut_at = size_t(printed.cuts[0]) * BYTES_PER_LINE;
        ASSERT_GE(cut_at, first.pixels.size());
        EXPECT_TRUE(printed.pixels.compare(0, first.pixels.size(), first.pixels) == 0);
        const size_t ink = printed.pixels.find_first_not_of('\0', first.pixels.size());
        EXPECT_TRUE(ink == std::string::npos || ink >= cut_at) << "ink between the first page and its cut";
        const std::string rest = printed.pixels.substr(cut_at);
        EXPECT_LT(rest.size(), second.pixels.size());
        EXPECT_TRUE(second.pixels.compare(0, rest.size(), rest) == 0) << "not the start of the second page";
    }
}

// An image file cut short prints nothing (its library would pad it and print it whole).
TEST_F(DocumentEnd, AnImageFileCutShortPrintsNothing) {
    const struct {
        const char *format, *device, *name;
    } images[] = {{"image/png", "pnggray", "block.png"}, {"image/jpeg", "jpeggray", "block.jpg"}};
    for (const auto &image : images) {
        SCOPED_TRACE(image.format);
        const std::string file = server_.dir().file(image.name);
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(
            file, image.device, 576, 400, "0 setgray 0 7 399 { /y exch def 0 9 575 { y 3 3 rectfill } for } for"));
        EXPECT_EQ(print(file, image.format, true).state, 9);
        EXPECT_EQ(tarn_e2e::print_raster_images(take_output(), BYTES_PER_LINE).cuts.size(), 1u);

        const std::string bytes = tarn_test::read_file(file);
        const std::string cut = server_.dir().file(std::string("cut-") + image.name);
        tarn_test::write_file(cut, bytes.substr(0, bytes.size() / 2));
        const Outcome o = print(cut, image.format, true);
        EXPECT_EQ(o.state, 8);
        EXPECT_NE(o.reasons.find("document-format-error"), std::string::npos) << o.reasons;
        const auto printed = tarn_e2e::print_raster_images(take_output(), BYTES_PER_LINE);
        EXPECT_EQ(printed.images, 0u);
        EXPECT_TRUE(printed.cuts.empty());
    }
}

} // namespace
