// Who may print, and how a job comes in: an anonymous client creates a job and then sends
// its document, closes it or cancels it, as print dialogs and CUPS's driverless queues do;
// another name may not touch it where an authentication service is set, and
// administration stays the administrators'. A raster job for a printer that is busy is
// spooled and waits its turn, as PNG and JPEG jobs do. Against a bare server and one set
// up as the package runs it.
#include "app_server.h"
#include "sim_printer.h"
#include "stream_decode.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <future>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;
using tarn_app_test::Setup;
using tarn_app_test::SimPrinter;

std::string operation(const std::string &name, const std::string &user, const std::string &more) {
    return "{\n  OPERATION " + name + "\n  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
           "  ATTR uri printer-uri $uri\n  ATTR name requesting-user-name " + user + "\n" + more + "\n}\n";
}

// Create-Job as `owner`, then `next` as `who` on the job just made (ipptool keeps its
// job-id).
std::string create_then(const std::string &owner, const std::string &next, const std::string &who,
                        const std::string &more) {
    return operation("Create-Job", owner,
                     "  ATTR name job-name front-door\n  STATUS successful-ok\n  EXPECT job-id OF-TYPE integer") +
           operation(next, who, "  ATTR integer job-id $job-id\n" + more + "\n  STATUS successful-ok");
}

// A server that authenticates asks for credentials (HTTP 401) before it answers in IPP.
void expect_refused(const tarn_test::ProcessResult &r) {
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Unauthorized"), std::string::npos) << r.out << r.err;
}

const std::string send_png = "  ATTR mimeMediaType document-format image/png\n  ATTR boolean last-document true\n"
                             "  FILE $filename";

class FrontDoor : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(server_.add_printer("receipt", "tr-80-ii", "file://" + server_.file_directory() + "/"));
        png_ = server_.dir().file("block.png");
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png_, "pnggray", 576, 40, "0 setgray 0 0 576 20 rectfill"));
    }

    AppServer server_{{}, GetParam()};
    std::string png_;
};

TEST_P(FrontDoor, TheSubmitterOfAJobSendsItsDocumentClosesItAndCancelsIt) {
    const bool authenticating = GetParam() == Setup::packaged;
    const struct {
        const char *what;
        std::string test;
        bool refused;  // the second request is refused (an authenticating server)
        int job_state; // the job's state at the end; 0: not looked at
    } cases[] = {
        {"Send-Document by the submitter", create_then("alice", "Send-Document", "alice", send_png), false, 9},
        {"Cancel-Job by the submitter", create_then("alice", "Cancel-Job", "alice", ""), false, 7},
        {"Close-Job by the submitter", create_then("alice", "Close-Job", "alice", ""), false, 0},
        // Another name is not the job's owner: where clients authenticate, only an
        // administrator may act on it; without an authentication service everyone on
        // this machine administers (the server stays on loopback then).
        {"Send-Document by another name", create_then("alice", "Send-Document", "mallory", send_png), authenticating,
         authenticating ? 4 : 9},
        {"Cancel-Job by another name", create_then("alice", "Cancel-Job", "mallory", ""), authenticating,
         authenticating ? 4 : 7},
    };
    const std::string uri = server_.printer_uri("receipt");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = tarn_app_test::ipptool(uri, c.test, png_);
        if (c.refused) expect_refused(r);
        else EXPECT_EQ(r.status, 0) << r.out << r.err << server_.log();
        const std::string id = attribute(r.out, "job-id");
        ASSERT_FALSE(id.empty()) << r.out;
        if (c.job_state == 9 || c.job_state == 7) {
            EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, std::stoi(id)), c.job_state);
        } else if (c.job_state != 0) {
            EXPECT_EQ(tarn_app_test::job_state(uri, std::stoi(id)), c.job_state);
        }
    }
}

// Administration is not printing: anonymous clients of a server that authenticates may
// not change or delete a printer.
TEST_P(FrontDoor, AdministrationStaysWithTheAdministrators) {
    if (GetParam() != Setup::packaged) GTEST_SKIP() << "without an authentication service loopback clients administer";
    const std::string uri = server_.printer_uri("receipt");
    for (const std::string &test :
         {operation("Set-Printer-Attributes", "alice",
                    "  GROUP printer-attributes-tag\n  ATTR keyword cash-drawer-1-default start\n  STATUS successful-ok"),
          operation("Pause-Printer", "alice", "  STATUS successful-ok")})
        expect_refused(tarn_app_test::ipptool(uri, test));
    expect_refused(tarn_app_test::ipptool(
        server_.system_uri(), "{\n  OPERATION Delete-Printer\n  GROUP operation-attributes-tag\n"
                              "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
                              "  ATTR uri system-uri $uri\n  ATTR uri printer-uri " + uri + "\n"
                              "  STATUS successful-ok\n}\n"));
    const auto still = tarn_app_test::ipptool(uri, tarn_app_test::ipp_test("Get-Printer-Attributes", ""));
    EXPECT_EQ(still.status, 0) << still.out << still.err;
}

// A job of a user the server knows (here root on the sub-command socket, whom the kernel
// names) is not an anonymous client's to cancel, whatever name that client gives.
TEST_P(FrontDoor, AnAnonymousClientCannotClaimTheJobOfAUserTheServerKnows) {
    if (GetParam() != Setup::packaged) GTEST_SKIP() << "without an authentication service loopback clients administer";
    const auto submitted = server_.command({"submit", "-d", "receipt", "-o", "job-hold-until=indefinite", png_});
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    const std::string id = submitted.out.substr(submitted.out.rfind('-') + 1);
    const std::string uri = server_.printer_uri("receipt");
    ASSERT_EQ(tarn_app_test::job_state(uri, std::stoi(id)), 4) << submitted.out;
    const std::string owner = getpwuid(geteuid())->pw_name;
    expect_refused(tarn_app_test::ipptool(uri, operation("Cancel-Job", owner, "  ATTR integer job-id " + id +
                                                                                  "\n  STATUS successful-ok")));
    EXPECT_EQ(tarn_app_test::job_state(uri, std::stoi(id)), 4);
}

// The same after a crash: the record a Create-Job writes before it answers keeps that its
// owner was a user the server knows, so that the job restored from it is still not an
// anonymous client's to cancel.
TEST_P(FrontDoor, AJobOfAUserTheServerKnowsStaysTheirsAfterAKill) {
    if (GetParam() != Setup::packaged) GTEST_SKIP() << "without an authentication service loopback clients administer";
    const std::string owner = getpwuid(geteuid())->pw_name;
    const std::string socket = server_.socket_uri();
    const std::string on_socket = socket.substr(0, socket.rfind("/ipp/")) + "/ipp/print/receipt";
    // The printer is in the state saved after its creation once that save is done (a kill
    // during it left a server with no printer for the job).
    const std::string state = server_.state_directory() + "/tarn-printer-app.state";
    ASSERT_TRUE(eventually([&] {
        struct stat s;
        return stat(state.c_str(), &s) == 0 && tarn_test::read_file(state).find("name=\"receipt\"") != std::string::npos;
    }, 20)) << server_.log();
    const auto created = tarn_app_test::ipptool(
        on_socket, operation("Create-Job", owner,
                             "  ATTR name job-name front-door\n  STATUS successful-ok\n  EXPECT job-id OF-TYPE integer"));
    ASSERT_EQ(created.status, 0) << created.out << created.err << server_.log();
    const std::string id = attribute(created.out, "job-id");
    ASSERT_FALSE(id.empty()) << created.out;
    // Killed before the state is saved (every few seconds): the record is all there is.
    server_.kill_hard();
    ASSERT_TRUE(server_.restart());
    const std::string uri = server_.printer_uri("receipt");
    ASSERT_NE(tarn_app_test::job_state(uri, std::stoi(id)), 0) << "the job is not restored\n" << server_.log();
    expect_refused(tarn_app_test::ipptool(uri, operation("Cancel-Job", owner, "  ATTR integer job-id " + id +
                                                                                  "\n  STATUS successful-ok")));
}

// A raster job that comes while the printer prints another is spooled, answered at once,
// and printed after it, whole.
TEST_P(FrontDoor, ARasterJobForABusyPrinterWaitsItsTurn) {
    SimPrinter slow;
    slow.set_read_pause_ms(100);
    ASSERT_TRUE(server_.add_printer("slow", "tr-80-ii", slow.uri()));
    const std::string uri = server_.printer_uri("slow");
    const std::string pwg = server_.dir().file("pages.pwg");
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = 1200;
    page.copies = 1;
    for (unsigned y = 0; y < page.height; ++y) page.pixels += std::string(72, y % 3 ? '\x5a' : '\0');
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg, {page, page}));
    const std::string attrs = "ATTR integer whitespace-limit 0";
    const auto print = [&] { return tarn_app_test::print_file(uri, pwg, "image/pwg-raster", attrs); };
    // The first is printed as it is sent, and answered once it has printed.
    auto first = std::async(std::launch::async, print);
    ASSERT_TRUE(eventually([&] { return !slow.stream().empty(); }, 20)) << server_.log();
    // The others come while it prints: they are taken and answered at once, not refused
    // as busy, and wait their turn.
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        const int id = print();
        ASSERT_NE(id, 0);
        EXPECT_LT(tarn_app_test::job_state(uri, id), 5) << "job " << id << " waits";
        ids.push_back(id);
    }
    ids.insert(ids.begin(), first.get());
    for (const int id : ids) {
        ASSERT_NE(id, 0);
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id, 120), 9) << "job " << id << "\n" << server_.log();
    }
    // Each on a connection of its own, whole (the printer reads the last bytes a moment
    // after its TCP took them).
    EXPECT_TRUE(eventually([&] {
        const auto jobs = slow.jobs();
        return jobs.size() == 4 && tarn_tools::decode_stream(jobs.back()).bitmaps == 2;
    }, 10));
    for (const std::string &job : slow.jobs()) {
        const auto decoded = tarn_tools::decode_stream(job);
        EXPECT_TRUE(decoded.ok()) << tarn_tools::format_decoded(decoded);
        EXPECT_EQ(decoded.bitmaps, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, FrontDoor, ::testing::Values(Setup::bare, Setup::packaged),
                         [](const auto &info) { return info.param == Setup::bare ? "Bare" : "Packaged"; });

} // namespace
