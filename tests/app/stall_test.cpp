// A printer that stops reading holds its job until the device timeout: meanwhile the
// server, as the package runs it, saves its state and answers every new connection at
// once, and a test asks it as it goes (a request of the test never waits for the end of
// another thread's client, such as the job's Print-Job).
#include "app_server.h"
#include "sim_printer.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::eventually;
using tarn_app_test::Setup;
using tarn_app_test::SimPrinter;

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StalledPrinter, TheStateIsSavedAndNewConnectionsAreAnsweredWhileItsJobWaits) {
    SimPrinter printer;
    AppServer server({}, Setup::packaged);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.add_printer("till", "tr-80-ii", printer.uri()));
    const std::string uri = server.printer_uri("till");

    // More than the sockets hold, to a printer that takes 20,000 bytes and then no more;
    // its Print-Job is answered once the job ends.
    const std::string big = server.dir().file("big.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(big, {tarn_app_test::black_page(4000)}));
    printer.set_stall_after(20000);
    auto printing = std::async(std::launch::async, [&] {
        return tarn_app_test::print_file(uri, big, "image/pwg-raster", "ATTR integer whitespace-limit 0");
    });
    ASSERT_TRUE(eventually([&] { return tarn_app_test::job_state(uri, 1) == 5 && printer.unread() > 0; }, 20))
        << server.log();

    // Jobs for the busy printer are taken and queued, a change of the configuration is
    // saved (by the main loop, which accepts the connections too), and what a client asks
    // is answered, all while the first job waits for its printer.
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) queued.push_back(tarn_app_test::print_file(uri, big, "image/pwg-raster"));
    const size_t saves = count(server.log(), "Saving system state");
    const auto modified = server.command({"modify", "-d", "till", "-o", "printer-location=Back-office"});
    ASSERT_EQ(modified.status, 0) << modified.out << modified.err;
    ASSERT_TRUE(eventually([&] { return count(server.log(), "Saving system state") > saves; }, 20)) << server.log();
    for (const int id : queued) EXPECT_EQ(tarn_app_test::job_state(uri, id), 3) << server.log();
    const auto r = tarn_app_test::ipptool(
        uri, tarn_app_test::ipp_test("Get-Printer-Attributes", "ATTR keyword requested-attributes printer-location"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tarn_app_test::attribute(r.out, "printer-location"), "Back-office") << r.out;
    EXPECT_EQ(tarn_app_test::job_state(uri, 1), 5) << server.log();

    // The printer reads again: every job prints.
    printer.set_stall_after(SIZE_MAX);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, 1, 90), 9) << server.log();
    EXPECT_EQ(printing.get(), 1);
    for (const int id : queued) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 90), 9) << server.log();
}

// A program a test starts holds no descriptor of another request under way: one that
// inherited the write end of a request's pipe held the request, which waits for the end
// of its program's output, until it ended itself (a job_state() waited a minute for the
// Print-Job, started by another thread, of a job its printer held).
TEST(StalledPrinter, AProgramOfATestHoldsNoPipeOfAnotherRequest) {
    const tarn_test::TempDir dir;
    const std::string running = dir.file("running"), done = dir.file("done");
    const std::vector<std::string> list_descriptors{"/bin/sh", "-c", "ls /proc/$$/fd"};
    const std::string alone = tarn_test::run_process(list_descriptors).out;
    auto first = std::async(std::launch::async, [&] {
        return tarn_test::run_process({"/bin/sh", "-c",
                                       "touch " + running + "; i=0; while [ ! -e " + done +
                                           " ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; echo ended"});
    });
    ASSERT_TRUE(eventually([&] { struct stat s; return stat(running.c_str(), &s) == 0; }, 20));
    // The first request's pipes are open now.
    EXPECT_EQ(tarn_test::run_process(list_descriptors).out, alone);
    tarn_test::write_file(done, "");
    EXPECT_EQ(first.get().out, "ended\n");
}

} // namespace
