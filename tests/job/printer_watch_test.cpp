// The printer's state around a job, told as CUPS drivers tell it: a print_job with a
// printer_watch whose printer is tarn-printer-sim (or one that never answers), its
// sensors changed while the job waits.
#include "job/printer_watch.h"

#include "capture.h"
#include "job_fixture.h"
#include "tcp_link.h"
#include "virtual_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <sys/socket.h>

#include "job/page_reader.h"

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tarn_test::TcpLink;
using tarn_test::VirtualPrinter;

using tarn_job_test::receipt_settings;
using tarn_job_test::string_sink;

const watch_times quick{500, 200, 60};

// One job on a watch over `link`: start, one page, finish; what it wrote to standard
// error and to its printer, and whether it got through.
struct watched_job {
    bool ok = false;
    std::string failure, lines, stream;
    steady::duration took{};
};

watched_job run_watched(printer_link &link, watch_times times = quick) {
    watched_job r;
    printer_watch watch(uint32_t(receipt_settings().type), times, [&](tarn_printer_dev &) { return &link; });
    string_sink out;
    tarn_test::FdCapture err(2);
    const auto start = steady::now();
    {
        print_job job(receipt_settings(), &out.sink, nullptr, &watch);
        const std::vector<uint8_t> row(72, 0xff);
        r.ok = job.start() && (cancel_flag || (job.begin_page(72, 1, 1) && job.rows(row.data(), 1) && job.end_page() &&
                                               job.finish()));
        r.failure = job.failure();
    }
    r.took = steady::now() - start;
    r.lines = err.take();
    r.stream = out.bytes;
    return r;
}

// A printer that can print: one round of questions, every reason cleared once, the job
// whole; after the job the printer's state again, the roll near its end now told, once.
TEST(PrinterWatch, APrinterThatCanPrintIsAskedBeforeAndAfter) {
    VirtualPrinter printer;
    ASSERT_TRUE(printer.running());
    TcpLink link(printer.port());
    const watched_job j = run_watched(link);
    EXPECT_TRUE(j.ok) << j.failure;
    EXPECT_NE(j.lines.find("STATE: -media-empty-error,media-needed,media-low-report,cover-open-report,offline-report\n"),
              std::string::npos)
        << j.lines;
    EXPECT_EQ(j.lines.find("INFO:"), std::string::npos) << j.lines;
    EXPECT_FALSE(j.stream.empty());
    EXPECT_EQ(printer.status_requests(), 6);

    printer_watch watch(uint32_t(receipt_settings().type), quick, [&](tarn_printer_dev &) { return &link; });
    tarn_printer_dev dev{};
    tarn_test::FdCapture err(2);
    watch.before_job(dev);
    ASSERT_EQ(printer.set("paper=near-end"), 200);
    watch.after_job(dev);
    watch.after_job(dev);
    const std::string lines = err.take();
    EXPECT_NE(lines.find("STATE: +media-low-report\nINFO: Paper near its end: load a new roll soon"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("STATE: +media-low-report", lines.find("STATE: +media-low-report") + 1), std::string::npos)
        << "told once: " << lines;
}

// Paper out: the reasons and the message, the job waits asking again, and goes on once
// the paper is back, its reasons cleared; the cover opened meanwhile is told too.
TEST(PrinterWatch, PaperOutHoldsTheJobUntilThePrinterCanPrint) {
    VirtualPrinter printer("TR-80 II", {"--paper", "out"});
    ASSERT_TRUE(printer.running());
    TcpLink link(printer.port());
    std::thread fix([&] {
        std::this_thread::sleep_for(700ms);
        printer.set("paper=ok&cover=open");
        std::this_thread::sleep_for(700ms);
        printer.set("cover=closed");
    });
    const watched_job j = run_watched(link);
    fix.join();
    EXPECT_TRUE(j.ok) << j.failure;
    EXPECT_GE(j.took, 1400ms);
    const char *lines_in_order[] = {
        "STATE: +media-empty-error,media-needed,offline-report\n",
        "STATE: -media-low-report,cover-open-report\n",
        "INFO: Paper out: load paper to go on",
        "STATE: +cover-open-report\n",
        "STATE: -media-empty-error,media-needed\n",
        "INFO: Cover open: close the cover to go on",
        "STATE: -cover-open-report,offline-report\n",
        "INFO: The printer is ready again: printing",
    };
    size_t at = 0;
    for (const char *line : lines_in_order) {
        const size_t found = j.lines.find(line, at);
        EXPECT_NE(found, std::string::npos) << "no \"" << line << "\" after offset " << at << " in\n" << j.lines;
        if (found != std::string::npos) at = found;
    }
    EXPECT_GE(printer.status_requests(), 3 * 4) << "asked again while it waits";
}

// The time limit ends the job before its first byte, the queue paused; a cancel ends the
// wait at once, and nothing of the job goes out.
TEST(PrinterWatch, TheWaitEndsAtItsLimitOrAtACancel) {
    VirtualPrinter printer("TR-80 II", {"--cover", "open"});
    ASSERT_TRUE(printer.running());
    {
        TcpLink link(printer.port());
        const watched_job j = run_watched(link, {500, 200, 1});
        EXPECT_FALSE(j.ok);
        EXPECT_EQ(j.failure, "Cover open: the printer could not print for 1 minute");
        EXPECT_NE(j.lines.find("STATE: paused\n"), std::string::npos) << j.lines;
        EXPECT_TRUE(j.stream.empty());
        EXPECT_GE(j.took, 1s);
    }
    {
        TcpLink link(printer.port());
        cancel_flag = 0;
        std::thread cancel([] {
            std::this_thread::sleep_for(500ms);
            cancel_flag = 1;
        });
        const watched_job j = run_watched(link, {500, 10000, 60});
        cancel.join();
        cancel_flag = 0;
        EXPECT_TRUE(j.ok) << j.failure;
        EXPECT_LT(j.took, 2s);
        EXPECT_NE(j.lines.find("Cancelled while waiting for the printer"), std::string::npos) << j.lines;
        EXPECT_TRUE(j.stream.empty()) << "a cancelled job sends nothing";
    }
}

// A printer that never answers gives no status: one DEBUG line, the job as without a
// watch, and no question after it.
TEST(PrinterWatch, APrinterThatNeverAnswersGivesNoStatus) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    TcpLink link = TcpLink::over(pair[0]);
    const watched_job j = run_watched(link);
    EXPECT_TRUE(j.ok) << j.failure;
    EXPECT_LT(j.took, 2s);
    EXPECT_NE(j.lines.find("The printer gave no status within 500 ms"), std::string::npos) << j.lines;
    EXPECT_EQ(j.lines.find("STATE:"), std::string::npos) << j.lines;
    char asked[16];
    EXPECT_EQ(read(pair[1], asked, sizeof asked), 3) << "one question only";
    string_sink plain;
    {
        print_job job(receipt_settings(), &plain.sink);
        const std::vector<uint8_t> row(72, 0xff);
        ASSERT_TRUE(job.start() && job.begin_page(72, 1, 1) && job.rows(row.data(), 1) && job.end_page() && job.finish());
    }
    EXPECT_EQ(j.stream, plain.bytes);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
