// Deleting a printer while something uses it: a raster job printed as it arrives (its
// client still to be answered), a spooled job, a status query. Each time the printer is on
// a device that never reads (or never answers), so that the job or the query waits out
// the device timeout with the printer deleted under it; the server, built with
// AddressSanitizer, must go on and report nothing, and the printer must be gone.
#include "app_server.h"
#include "sim_printer.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::eventually;
using tarn_app_test::Setup;
using tarn_app_test::SimPrinter;

class DeletePrinter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()); }

    bool listed(const std::string &name) {
        const auto r = server_.command({"printers"});
        return (r.out + "\n").find(name + "\n") != std::string::npos;
    }

    AppServer server_{{"device-timeout=3", "status-interval=1"}, Setup::packaged};
};

TEST_F(DeletePrinter, DuringAStreamedJobASpooledJobAndAStatusQuery) {
    const std::string pwg = server_.dir().file("pages.pwg");
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = 1600;
    page.copies = 1;
    for (unsigned y = 0; y < page.height; ++y) page.pixels += std::string(72, y % 2 ? '\xaa' : '\x55');
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, std::vector<tarn_e2e::RasterPage>(20, page)));
    const std::string png = server_.dir().file("block.png");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png, "pnggray", 576, 4000, "0 setgray 0 0 576 2000 rectfill"));

    const struct {
        const char *what;
        std::string document, format; // empty: no job, the printer's status query
        bool during_query;            // the job comes while a status query holds the device
    } cases[] = {
        {"a raster job printed as it arrives", pwg, "image/pwg-raster", false},
        {"a spooled PNG job", png, "image/png", false},
        {"a status query that gets no answer", "", "", false},
        {"a raster job waiting for a status query's device", pwg, "image/pwg-raster", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimPrinter printer;
        if (c.document.empty() || c.during_query) printer.set_silent(true);
        if (!c.document.empty()) printer.set_stall_after(0);
        const std::string name = "doomed-" + std::to_string(++n);
        ASSERT_TRUE(server_.add_printer(name, "tr-80-ii", printer.uri()));
        const std::string uri = server_.printer_uri(name);
        std::future<int> job;
        if (c.during_query) {
            // The query waits for an answer that never comes; the job waits for its device.
            ASSERT_TRUE(eventually([&] { return printer.connections() > 0; }, 20)) << server_.log();
            job = std::async(std::launch::async, [&] {
                return tarn_app_test::ipptool(uri, tarn_app_test::ipp_test("Print-Job",
                                                                           "ATTR name requesting-user-name tester "
                                                                           "ATTR mimeMediaType document-format " + c.format,
                                                                           "FILE $filename"),
                                              c.document).status;
            });
            ASSERT_TRUE(eventually([&] { return tarn_app_test::job_state(uri, 1) == 5; }, 20)) << server_.log();
        } else if (!c.document.empty()) {
            job = std::async(std::launch::async, [&] { return tarn_app_test::print_file(uri, c.document, c.format); });
            // The job holds the printer: its connection is open and nothing is read.
            ASSERT_TRUE(eventually([&] { return printer.connections() > 0 && tarn_app_test::job_state(uri, 1) == 5; }, 20))
                << server_.log();
        } else {
            ASSERT_TRUE(eventually([&] { return printer.status_requests() > 0; }, 20)) << server_.log();
        }
        const auto deleted = server_.command({"delete", "-d", name});
        EXPECT_EQ(deleted.status, 0) << deleted.out << deleted.err;
        // The device timeout passes; the job ends and the printer goes with it.
        if (job.valid()) job.wait();
        EXPECT_TRUE(eventually([&] { return !listed(name); }, 20)) << server_.log();
        ASSERT_TRUE(server_.alive()) << server_.log();
        EXPECT_EQ(server_.log().find("AddressSanitizer"), std::string::npos) << server_.log();
    }
    EXPECT_EQ(server_.stop(), 0) << server_.log();
    EXPECT_EQ(server_.log().find("Sanitizer"), std::string::npos) << server_.log();
}

} // namespace
