// Jobs in the order they came, and none lost to the server's end: ten queued jobs print in
// the order of submission, also after a restart; a job a client was told of survives a
// kill -9 (requeued, or aborted if it was printing), job-ids never repeat, and spool
// files of no job are removed at start. Against the server as the package runs it.
#include "app_server.h"
#include "sim_printer.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::eventually;
using tarn_app_test::Setup;
using tarn_app_test::SimPrinter;

constexpr int QUEUED = 10;

class JobOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(server_.add_printer("till", "tr-80-ii", printer_.uri()));
        // Job i is a page of 100 + i black rows: the printer's streams say which came when.
        for (int i = 0; i < QUEUED + 2; ++i) {
            documents_.push_back(server_.dir().file("job-" + std::to_string(i) + ".pwg"));
            ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(documents_.back(), {tarn_app_test::black_page(unsigned(100 + i))}));
        }
    }

    std::string uri() const { return server_.printer_uri("till"); }

    int print(int document) {
        return tarn_app_test::print_file(uri(), documents_.at(size_t(document)), "image/pwg-raster",
                                         "ATTR integer whitespace-limit 0");
    }

    bool command(const std::vector<std::string> &args) {
        const auto r = server_.command(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.status == 0;
    }

    // The documents (by their rows) in the order the printer got them, one per connection.
    std::vector<int> printed() const {
        std::vector<int> order;
        for (const std::string &job : printer_.jobs())
            for (const auto &r : tarn_tools::decode_stream(job).records)
                if (r.name == "page header") order.push_back(int(r.rows) - 100);
        return order;
    }

    static std::vector<int> range(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; ++i) v.push_back(i);
        return v;
    }

    SimPrinter printer_;
    AppServer server_{{}, Setup::packaged};
    std::vector<std::string> documents_;
};

TEST_F(JobOrder, TenQueuedJobsPrintInTheOrderTheyCame) {
    ASSERT_TRUE(command({"pause", "-d", "till"}));
    std::vector<int> ids;
    for (int i = 0; i < QUEUED; ++i) ids.push_back(print(i));
    ASSERT_TRUE(command({"resume", "-d", "till"}));
    for (const int id : ids) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri(), id, 60), 9) << server_.log();
    EXPECT_TRUE(eventually([&] { return printed().size() == size_t(QUEUED); }, 10));
    EXPECT_EQ(printed(), range(0, QUEUED));
}

TEST_F(JobOrder, AfterARestartTheQueuedJobsPrintInTheOrderTheyCameAndIdsGoOn) {
    ASSERT_TRUE(command({"pause", "-d", "till"}));
    std::vector<int> ids;
    for (int i = 0; i < QUEUED; ++i) ids.push_back(print(i));
    ASSERT_EQ(server_.stop(), 0) << server_.log();
    ASSERT_TRUE(server_.restart());
    for (const int id : ids) EXPECT_EQ(tarn_app_test::job_state(uri(), id), 3) << "job " << id << " is requeued";
    ASSERT_TRUE(command({"resume", "-d", "till"}));
    for (const int id : ids) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri(), id, 60), 9) << server_.log();
    EXPECT_TRUE(eventually([&] { return printed().size() == size_t(QUEUED); }, 10));
    EXPECT_EQ(printed(), range(0, QUEUED));
    EXPECT_EQ(print(QUEUED), ids.back() + 1);
}

// Killed at once after it answered: the state file has none of these jobs yet (it is
// saved every few seconds), their records have them.
TEST_F(JobOrder, JobsAnsweredSurviveAKillAndTheirIdsAreNeverGivenAgain) {
    // The first job prints, and stays printing: more than the sockets hold, on a printer
    // that stops reading.
    const std::string big = server_.dir().file("big.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(big, {tarn_app_test::black_page(4000)}));
    printer_.set_stall_after(20000);
    // (Its Print-Job ends with the server: no answer is expected.)
    auto printing = std::async(std::launch::async, [&] {
        return tarn_app_test::ipptool(uri(), tarn_app_test::ipp_test("Print-Job",
                                                                     "ATTR name requesting-user-name tester "
                                                                     "ATTR mimeMediaType document-format image/pwg-raster",
                                                                     "GROUP job-attributes-tag ATTR integer whitespace-limit 0\n"
                                                                     "  FILE $filename"),
                                      big);
    });
    const int first = 1; // the first job of the server
    ASSERT_TRUE(eventually([&] { return tarn_app_test::job_state(uri(), first) == 5; }, 20)) << server_.log();
    std::vector<int> waiting;
    for (int i = 1; i <= 3; ++i) waiting.push_back(print(i));
    server_.kill_hard();
    printing.wait();
    printer_.set_stall_after(SIZE_MAX);
    ASSERT_TRUE(server_.restart());
    // The one that was printing may have printed in part: aborted, not printed again. The
    // others print, in their order, and the next job gets the next id.
    EXPECT_EQ(tarn_app_test::job_state(uri(), first), 8) << server_.log();
    for (const int id : waiting) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri(), id, 60), 9) << server_.log();
    EXPECT_TRUE(eventually([&] { return printer_.jobs().size() == 4; }, 10));
    const std::vector<int> order = printed();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(print(4), waiting.back() + 1);
    EXPECT_NE(server_.log().find("restored from its record"), std::string::npos) << server_.log();
}

// Files in the spool that belong to no job (a job of a server that ended before it kept
// it, a printer that is gone) are removed when the server starts; a queued job's stay.
TEST_F(JobOrder, SpoolFilesOfNoJobAreRemovedAtStart) {
    ASSERT_TRUE(command({"pause", "-d", "till"}));
    const int queued = print(0);
    ASSERT_EQ(server_.stop(), 0) << server_.log();
    const std::string spool = server_.spool_directory();
    const std::vector<std::string> orphans = {spool + "/p00001j000000042-lost.pwg", spool + "/p00001j000000042.ipp",
                                              spool + "/p00077j000000003-gone-printer.png"};
    for (const std::string &f : orphans) {
        tarn_test::write_file(f, "no job's");
        chmod(f.c_str(), 0400);
    }
    const std::string other = spool + "/not-a-job-file.txt";
    tarn_test::write_file(other, "someone else's");
    ASSERT_TRUE(server_.restart());
    for (const std::string &f : orphans) EXPECT_NE(access(f.c_str(), F_OK), 0) << f << " stayed";
    EXPECT_EQ(access(other.c_str(), F_OK), 0) << "a file that is no job file was removed";
    ASSERT_TRUE(command({"resume", "-d", "till"}));
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri(), queued, 60), 9) << server_.log();
    // The next job-id is above the one the lost file named.
    EXPECT_GT(print(1), 42);
}

// A stop while a job is stuck on a printer that stopped reading (its device timeout is a
// minute): the server ends within 10 s and well within the time its unit gives it, the
// stuck job is aborted as after a crash, the ones that waited print after the restart.
TEST_F(JobOrder, AStopEndsWithinSecondsAndSettlesTheJobsAsACrashWould) {
    const std::vector<std::string> timeout = tarn_app_test::unit_setting("TimeoutStopSec");
    ASSERT_EQ(timeout.size(), 1u) << "the unit sets no TimeoutStopSec";
    printer_.set_stall_after(0);
    const std::string png = server_.dir().file("tall.png");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png, "pnggray", 576, 6000, "0 setgray 0 0 576 6000 rectfill"));
    const int stuck = tarn_app_test::print_file(uri(), png, "image/png");
    ASSERT_TRUE(eventually([&] { return tarn_app_test::job_state(uri(), stuck) == 5; }, 20)) << server_.log();
    const std::vector<int> waiting{print(1), print(2)};
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server_.stop(), 0) << server_.log();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10)) << server_.log();
    EXPECT_LT(took, std::chrono::seconds(std::stoi(timeout[0])) - std::chrono::seconds(3));

    printer_.set_stall_after(SIZE_MAX);
    ASSERT_TRUE(server_.restart());
    EXPECT_EQ(tarn_app_test::job_state(uri(), stuck), 8) << server_.log();
    for (const int id : waiting) EXPECT_EQ(tarn_app_test::wait_for_job_end(uri(), id, 60), 9) << server_.log();
    EXPECT_TRUE(eventually([&] { return printed().size() >= 2; }, 10));
    const std::vector<int> order = printed();
    EXPECT_EQ(std::vector<int>(order.end() - 2, order.end()), (std::vector<int>{1, 2}));
}

} // namespace
