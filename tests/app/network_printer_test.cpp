// Network printers as they are: each job gets a connection of its own, opened for it and
// closed when it is done, as CUPS's socket backend does; a status query has its own short
// connection too. So a printer that closes idle connections never has a job written into
// a connection it closed, and a printer that serves one connection at a time serves the
// program that prints straight to it between the application's jobs. Against the server
// as the package runs it.
#include "app_server.h"
#include "sim_printer.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cups/cups.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;
using tarn_app_test::Setup;
using tarn_app_test::SimPrinter;

const std::string get_reasons =
    tarn_app_test::ipp_test("Get-Printer-Attributes", "ATTR keyword requested-attributes printer-state-reasons");

class NetworkPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        png_ = server_.dir().file("block.png");
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png_, "pnggray", 576, 200, "0 setgray 0 0 576 100 rectfill"));
    }

    std::string reasons(const std::string &name) {
        return attribute(tarn_app_test::ipptool(server_.printer_uri(name), get_reasons).out, "printer-state-reasons");
    }

    // Each job the printer got came on a connection of its own, whole: its packets and
    // their counters from the start. (A job is completed once the printer's TCP took its
    // last byte; the printer reads it a moment later.)
    void expect_one_connection_per_job(const SimPrinter &printer, size_t jobs) {
        eventually([&] {
            const auto streams = printer.jobs();
            return streams.size() == jobs && std::all_of(streams.begin(), streams.end(), [](const std::string &s) {
                       return tarn_tools::decode_stream(s).ok();
                   });
        }, 10);
        const auto streams = printer.jobs();
        EXPECT_EQ(streams.size(), jobs);
        for (const std::string &stream : streams) {
            const auto decoded = tarn_tools::decode_stream(stream);
            EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
            EXPECT_EQ(decoded.bitmaps, 1);
        }
    }

    AppServer server_{{"status-interval=1"}, Setup::packaged};
    std::string png_;
};

TEST_F(NetworkPrinter, JobsInARowGetAConnectionEach) {
    SimPrinter printer;
    printer.set_read_pause_ms(50);
    ASSERT_TRUE(server_.add_printer("net", "tr-80-ii", printer.uri()));
    const std::string uri = server_.printer_uri("net");
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(tarn_app_test::print_file(uri, png_, "image/png"));
    for (const int id : ids) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 60), 9) << server_.log();
    expect_one_connection_per_job(printer, 4);
}

// The printer ends connections left idle for a second; jobs come further apart than that,
// and status queries between them. Every job completes.
TEST_F(NetworkPrinter, APrinterThatClosesIdleConnectionsPrintsEveryJob) {
    SimPrinter printer;
    printer.set_idle_close_ms(1000);
    printer.set_paper_low(true);
    ASSERT_TRUE(server_.add_printer("idle", "tr-80-ii", printer.uri()));
    const std::string uri = server_.printer_uri("idle");
    EXPECT_TRUE(eventually([&] { return reasons("idle").find("media-low") != std::string::npos; }, 10)) << reasons("idle");
    for (int i = 0; i < 3; ++i) {
        const int id = tarn_app_test::print_file(uri, png_, "image/png");
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 60), 9) << server_.log();
        // The next job comes once the server has asked the printer for its status in
        // between, a status interval (1 s) later: as long as the printer lets a
        // connection idle.
        const int asked = printer.status_requests();
        EXPECT_TRUE(eventually([&] { return printer.status_requests() > asked; }, 20)) << server_.log();
    }
    expect_one_connection_per_job(printer, 3);
    EXPECT_EQ(server_.log().find("Broken pipe"), std::string::npos) << server_.log();
}

// The printer closes the job's connection before the job's first byte (the client sends
// its document late): the job goes on a new connection, and the printer gets it once.
TEST_F(NetworkPrinter, AConnectionClosedBeforeTheFirstByteIsOpenedAgainOnce) {
    SimPrinter printer;
    printer.set_idle_close_ms(300);
    ASSERT_TRUE(server_.add_printer("late", "tr-80-ii", printer.uri()));
    const std::string pwg = server_.dir().file("page.pwg");
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = 400;
    page.copies = 1;
    for (unsigned y = 0; y < page.height; ++y) page.pixels += std::string(72, y % 2 ? '\xf0' : '\x0f');
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page}));
    const std::string document = tarn_test::read_file(pwg);

    // Print-Job whose document comes late: the job has opened the printer's connection,
    // and the printer closes it while the client waits.
    http_t *http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                30000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server_.printer_uri("late").c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, 0); // chunked, as CUPS and ipptool send
    bool sent = httpPost(http, "/ipp/print/late") == 0;
    ipp_state_t state;
    while (sent && (state = ippWrite(http, request)) != IPP_STATE_DATA) sent = state != IPP_STATE_ERROR;
    // The raster's first bytes start the job, which opens the printer's connection and
    // waits for the page header.
    sent = sent && httpWrite2(http, document.data(), 4) == 4 && httpFlushWrite(http) >= 0;
    ippDelete(request);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(eventually([&] { return printer.idle_closes() > 0; }, 10)) << server_.log();
    sent = sent && httpWrite2(http, document.data() + 4, document.size() - 4) == ssize_t(document.size() - 4) &&
           httpWrite2(http, "", 0) == 0;
    EXPECT_TRUE(sent);
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    EXPECT_EQ(status, HTTP_STATUS_OK);
    ipp_t *response = ippNew();
    while ((state = ippRead(http, response)) != IPP_STATE_DATA && state != IPP_STATE_ERROR) {
    }
    EXPECT_EQ(ippGetStatusCode(response), IPP_STATUS_OK);
    EXPECT_EQ(ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0), IPP_JSTATE_COMPLETED)
        << server_.log();
    ippDelete(response);
    httpClose(http);
    expect_one_connection_per_job(printer, 1);
}

// A point-of-sale program prints straight to the printer, which serves one connection at a
// time, while a job waits on the application for its document and another has just
// printed: the program's bytes are read at once. Status queries go on meanwhile.
TEST_F(NetworkPrinter, AProgramPrintingStraightToThePrinterIsServedBetweenJobs) {
    SimPrinter printer;
    ASSERT_TRUE(server_.add_printer("till", "tr-80-ii", printer.uri()));
    const std::string uri = server_.printer_uri("till");
    const auto held = tarn_app_test::ipptool(
        uri, tarn_app_test::ipp_test("Create-Job", "ATTR name requesting-user-name tester") );
    ASSERT_EQ(held.status, 0) << held.out;
    const int id = tarn_app_test::print_file(uri, png_, "image/png");
    ASSERT_EQ(tarn_app_test::wait_for_job_end(uri, id, 60), 9) << server_.log();
    for (int round = 0; round < 3; ++round) {
        const std::string bytes = "POS receipt " + std::to_string(round) + "\n";
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(printer.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        EXPECT_TRUE(eventually([&] { return printer.stream().find(bytes) != std::string::npos; }, 1))
            << "the program's bytes were not read within a second";
        close(fd);
        const int asked = printer.status_requests(); // the server asks again between them
        EXPECT_TRUE(eventually([&] { return printer.status_requests() > asked; }, 10));
    }
    EXPECT_GT(printer.status_requests(), 0);
    printer.set_paper_low(true);
    EXPECT_TRUE(eventually([&] { return reasons("till").find("media-low") != std::string::npos; }, 10)) << reasons("till");
}

} // namespace
