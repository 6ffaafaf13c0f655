// The printer application's live status on a network printer that answers: tarn-printer-sim
// on a loopback port, its sensors set from its web side while the application asks it
// every second. (The printers that misbehave on the wire are tests/app/sim_printer's.)
#include "app_server.h"
#include "virtual_printer.h"
#include "stream_decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;

const std::string get_status = tarn_app_test::ipp_test(
    "Get-Printer-Attributes",
    "ATTR keyword requested-attributes printer-state-reasons,printer-supply,printer-supply-description");

class PrinterStatus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.running());
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(server_.add_printer("network", "tr-80-ii", printer_.uri()));
    }

    std::string reasons(const std::string &name = "network") {
        return attribute(tarn_app_test::ipptool(server_.printer_uri(name), get_status).out, "printer-state-reasons");
    }
    std::string supply(const std::string &name = "network") {
        const auto r = tarn_app_test::ipptool(server_.printer_uri(name), get_status);
        return attribute(r.out, "printer-supply") + " " + attribute(r.out, "printer-supply-description");
    }
    // A PNG (spooled whole before it prints, unlike a raster stream).
    std::string stripes() {
        const std::string path = server_.dir().file("stripes.png");
        tarn_app_test::make_png(path);
        return path;
    }

    tarn_test::VirtualPrinter printer_{"TR-80 II"};
    AppServer server_{{"status-interval=1"}};
};

// What the printer's sensors say is what the application shows, and it clears when they
// clear: paper out is media-empty with the roll's supply at 0, paper near its end
// media-low at 10, the cover open cover-open (the printer is offline then).
TEST_F(PrinterStatus, TheSensorsOfThePrinterShowAndClear) {
    const struct {
        const char *state;
        std::set<std::string> reasons; // of media-empty, media-low, cover-open, offline
        const char *level;
    } cases[] = {
        {"paper=out", {"media-empty", "offline"}, "level=0;"},
        {"paper=ok", {}, "level=100;"},
        {"paper=near-end", {"media-low"}, "level=10;"},
        {"paper=ok&cover=open", {"cover-open", "offline"}, "level=100;"},
        {"cover=closed", {}, "level=100;"},
    };
    const auto shown = [&] {
        std::set<std::string> found;
        const std::string now = reasons();
        for (const char *r : {"media-empty", "media-low", "cover-open", "offline"})
            if (now.find(r) != std::string::npos) found.insert(r);
        return found;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_EQ(printer_.set(c.state), 200);
        EXPECT_TRUE(eventually([&] { return shown() == c.reasons; }, 10)) << reasons();
        EXPECT_TRUE(eventually([&] { return supply().find(c.level) != std::string::npos; }, 10)) << supply();
    }
}

// The roll is the printer's supply, from the paper sensors: in printer-supply, on the
// Supplies page, and on the printer's page, where paper out reads as one sentence beside
// the icon of a printer that cannot print (offline, as a printer stopped by the paper's
// end says it is).
TEST_F(PrinterStatus, ThePaperRollIsThePrintersSupply) {
    const struct {
        const char *state, *level, *page_text, *icon;
    } cases[] = {
        {"paper=ok", "level=100;", "Idle, 0 jobs, default printer.<br>", "<img class=\"idle\""},
        {"paper=near-end", "level=10;", "Idle, 0 jobs, default printer, Replace paper soon.<br>", "<img class=\"idle\""},
        {"paper=out", "level=0;", "Idle, 0 jobs, default printer, Out of paper, Offline.<br>", "<img class=\"stopped\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_EQ(printer_.set(c.state), 200);
        EXPECT_TRUE(eventually([&] { return supply().find(c.level) != std::string::npos; }, 10)) << supply();
        EXPECT_NE(supply().find("type=other;"), std::string::npos) << supply();
        EXPECT_NE(supply().find(" Paper roll"), std::string::npos) << supply();
        const std::string page = tarn_app_test::http_get(server_.port(), "/network/", "en");
        EXPECT_NE(page.find(c.page_text), std::string::npos) << page;
        EXPECT_NE(page.find(c.icon), std::string::npos) << page;
        EXPECT_EQ(page.find(".."), std::string::npos) << page;
        const std::string supplies = tarn_app_test::http_get(server_.port(), "/network/supplies", "en");
        EXPECT_NE(supplies.find("<th>Paper roll</th>"), std::string::npos) << supplies;
        EXPECT_NE(supplies.find("class=\"bar\""), std::string::npos) << supplies;
        EXPECT_EQ(supplies.find(">Unknown<"), std::string::npos) << supplies;
    }
}

// A job sent while the paper is out waits, and the printer gets nothing but status
// requests meanwhile; with the paper back the job prints whole.
TEST_F(PrinterStatus, PaperOutHoldsTheJobUntilPaperIsBack) {
    ASSERT_EQ(printer_.set("paper=out"), 200);
    EXPECT_TRUE(eventually([&] { return reasons().find("media-empty") != std::string::npos; }, 10)) << reasons();
    const std::string uri = server_.printer_uri("network");
    const int id = tarn_app_test::print_file(uri, stripes(), "image/png");
    ASSERT_NE(id, 0);
    const long asked = printer_.status_requests();
    // The printer is asked again and again while the job waits for its paper.
    EXPECT_TRUE(eventually([&] { return printer_.status_requests() >= asked + 3; }, 20)) << "asked again while it waits";
    EXPECT_LT(tarn_app_test::job_state(uri, id), 7) << "the job waits";
    EXPECT_EQ(printer_.jobs_ended(), 0);
    EXPECT_EQ(tarn_tools::decode_stream(printer_.job_stream(1)).packets, 0) << "only status requests";

    ASSERT_EQ(printer_.set("paper=ok"), 200);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 9);
    EXPECT_TRUE(eventually([&] { return printer_.jobs_ended() == 1; }, 10));
    const auto job = tarn_tools::decode_stream(printer_.job_stream(1));
    EXPECT_TRUE(job.ok()) << tarn_tools::format_decoded(job);
    EXPECT_EQ(job.bitmaps, 1);
    EXPECT_TRUE(eventually([&] { return reasons().find("media-empty") == std::string::npos; }, 10)) << reasons();
}

// Before its first byte a job asks the printer one question, the paper sensors' (a job
// waits only while the paper is out), and what it learns shows: paper near its end is
// media-low. Offline and the cover are asked while the printer is idle.
TEST_F(PrinterStatus, AJobAsksOnlyForThePaperBeforeItsBytes) {
    ASSERT_EQ(printer_.set("paper=near-end"), 200);
    const std::string uri = server_.printer_uri("network");
    const int id = tarn_app_test::print_file(uri, stripes(), "image/png");
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 9);
    EXPECT_TRUE(eventually([&] { return printer_.jobs_ended() == 1; }, 10));
    const std::string stream = printer_.job_stream(1);
    EXPECT_EQ(stream.substr(0, 5), std::string("\x10\x04\x04\x1b\x1a", 5)) << "DLE EOT 4, then the job";
    EXPECT_EQ(tarn_tools::decode_stream(stream).bitmaps, 1);
    EXPECT_NE(reasons().find("media-low"), std::string::npos) << reasons();
}

// A label printer that takes the packets alone is asked what its protocol offers: one with
// the version query is asked it while idle (not before a job: the answer tells nothing a
// job waits for), and its answer says that it is there and nothing of its paper, so it shows no fault (it is not offline) and its roll
// stays unknown; one without is never asked. Their jobs print.
TEST_F(PrinterStatus, ALabelPrinterIsAskedWhatItsProtocolOffers) {
    const struct {
        const char *model, *driver;
        bool asked;
    } cases[] = {{"VL-300", "vl-300", true}, {"CY-320", "cy-320", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        tarn_test::VirtualPrinter label{c.model};
        ASSERT_TRUE(label.running());
        ASSERT_TRUE(server_.add_printer(c.driver, c.driver, label.uri()));
        // Two whole status rounds since (three requests each to the receipt printer): the
        // label printer's query of the first has ended.
        const long rounds = printer_.status_requests();
        EXPECT_TRUE(eventually([&] { return printer_.status_requests() >= rounds + 6; }, 20));
        EXPECT_EQ(label.status_requests() > 0, c.asked) << label.status_requests();
        EXPECT_EQ(reasons(c.driver), "none");
        EXPECT_NE(supply(c.driver).find("level=-2;"), std::string::npos) << supply(c.driver);
        const std::string uri = server_.printer_uri(c.driver);
        const int id = tarn_app_test::print_file(uri, stripes(), "image/png");
        ASSERT_NE(id, 0);
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 9);
        EXPECT_TRUE(eventually([&] { return label.jobs_ended() == 1; }, 10));
        const auto job = tarn_tools::decode_stream(label.job_stream(1));
        EXPECT_TRUE(job.ok()) << tarn_tools::format_decoded(job);
        EXPECT_GT(job.bitmaps, 0);
        EXPECT_EQ(label.job_stream(1).rfind("\x1b\x1a", 0), 0u) << "the job's own bytes first";
        EXPECT_EQ(reasons(c.driver), "none");
    }
    EXPECT_EQ(server_.log().find("does not answer status queries"), std::string::npos) << server_.log();
}

// The printer setting "status-queries" off: the printer is not asked, idle or for a job.
TEST_F(PrinterStatus, StatusQueriesTurnedOffAreNotSent) {
    tarn_test::VirtualPrinter witness{"TR-80 II"}; // keeps its queries: each is a status round of the server's
    ASSERT_TRUE(witness.running());
    ASSERT_TRUE(server_.add_printer("witness", "tr-80-ii", witness.uri()));
    // Two rounds that begin after `from`: a query that was under way then has ended, and
    // every printer was looked at once since.
    const auto two_rounds_after = [&](long from) {
        return eventually([&] { return witness.status_requests() >= from + 2; }, 20);
    };
    EXPECT_TRUE(eventually([&] { return printer_.status_requests() >= 3; }, 10));
    const std::string set = tarn_app_test::ipp_test("Set-Printer-Attributes", "",
                                                    "GROUP printer-attributes-tag ATTR keyword status-queries-default off");
    const auto r = tarn_app_test::ipptool(server_.printer_uri("network"), set);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(two_rounds_after(witness.status_requests())); // a query under way ends
    const long asked = printer_.status_requests();
    const std::string uri = server_.printer_uri("network");
    const int id = tarn_app_test::print_file(uri, stripes(), "image/png");
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 9);
    EXPECT_TRUE(two_rounds_after(witness.status_requests()));
    EXPECT_EQ(printer_.status_requests(), asked);
    EXPECT_TRUE(eventually([&] { return printer_.jobs_ended() == 1; }, 10));
    EXPECT_EQ(tarn_tools::decode_stream(printer_.job_stream(1)).bitmaps, 1);
}

} // namespace
