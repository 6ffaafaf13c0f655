// The printer application and DNS-SD. Without an avahi daemon (the usual case in
// containers and CI) the device listings of the web interface's Add Printer page and of
// `devices` leave DNS-SD out, a printer on a dnssd: device gets an error instead of the
// server ending (avahi asserts on the client PAPPL could not make: our patch 0002 of
// cmake/pappl/patches), and the server keeps answering. Where a daemon answers, the same
// steps run for real and the server must come through them all the same.
#include "app_server.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::eventually;

// PAPPL's words when its listing cannot browse.
constexpr char NOT_BROWSED[] = "Unable to create DNSSD service.";
constexpr char DNSSD_URI[] = "dnssd://Kitchen%20Printer._pdl-datastream._tcp.local/";

// True when the avahi daemon answers on the system D-Bus now: an avahi client can be made
// without avahi's "no fail" mode, in which a client waits for a daemon to appear.
bool avahi_daemon_answers() {
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    if (!poll) return false;
    int error = 0;
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    const bool answers = client != nullptr;
    if (client) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return answers;
}

class Dnssd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        avahi_ = avahi_daemon_answers();
        std::cout << (avahi_ ? "avahi-daemon answers here: DNS-SD is browsed and resolved for real\n"
                             : "avahi-daemon does not answer here: DNS-SD must be left out\n");
    }

    // Every client the server took has been served to its end: what a page's device
    // listing started has ended with it.
    bool clients_done() {
        const std::string log = server_.log();
        const auto count = [&](const std::string &what) {
            size_t n = 0;
            for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
            return n;
        };
        return count("Accepted connection from") == count("Closing connection from");
    }

    // The server survived: its process is there and it still serves a page.
    void expect_serving() {
        ASSERT_TRUE(server_.alive()) << "the server ended:\n" << server_.output() << server_.log();
        EXPECT_NE(tarn_app_test::http_get(server_.port(), "/", "en").find("Tarn Printer App"), std::string::npos);
    }

    AppServer server_;
    bool avahi_ = false;
};

TEST_F(Dnssd, TheAddPrinterPageIsServedAgainAndAgain) {
    for (int visit = 1; visit <= 2; ++visit) {
        // The next visit once the one before has ended, its listing too.
        if (visit > 1) {
            EXPECT_TRUE(eventually([&] { return clients_done(); }, 20)) << server_.log();
        }
        const std::string page = tarn_app_test::http_get(server_.port(), "/addprinter", "en");
        EXPECT_NE(page.find("<select name=\"device_uri\""), std::string::npos) << "visit " << visit << ":\n" << page;
        // A network printer is still added by its address.
        EXPECT_NE(page.find("<option value=\"socket\">"), std::string::npos) << "visit " << visit;
    }
    EXPECT_TRUE(eventually([&] { return clients_done(); }, 20)) << server_.log(); // a listing may outlast its page
    expect_serving();
    if (!avahi_) {
        EXPECT_NE(server_.log().find(NOT_BROWSED), std::string::npos) << server_.log();
    }
}

TEST_F(Dnssd, TheDevicesCommandListsWhatItCan) {
    const auto r = server_.command({"devices"});
    EXPECT_EQ(r.status, 0) << r.out << r.err; // 134 when avahi's assertion ended it
    // The server lists the devices and logs why DNS-SD is left out.
    if (!avahi_) {
        EXPECT_TRUE(eventually([&] { return server_.log().find(NOT_BROWSED) != std::string::npos; }, 10))
            << server_.log();
    }
    expect_serving();
}

TEST_F(Dnssd, APrinterOnADnssdDeviceWaitsForItAndTheServerKeepsRunning) {
    ASSERT_TRUE(server_.add_printer("kitchen", "tr-80", DNSSD_URI));
    // An 8 x 8 black PNG.
    const std::string png = server_.dir().file("black.png");
    tarn_test::write_file(png, tarn_test::unhex("89504e470d0a1a0a0000000d4948445200000008000000080800000000e164e157"
                                                "0000000c4944415478da6360a00e0000004800011045efd20000000049454e44"
                                                "ae426082"));
    const std::string printer = server_.printer_uri("kitchen");
    const int job = tarn_app_test::print_file(printer, png, "image/png");
    ASSERT_GT(job, 0);
    if (avahi_) {
        // The resolve of a service that is not there takes its time, and ends in a line
        // that names the device; the server goes on.
        EXPECT_TRUE(eventually([&] { return server_.log().find("Kitchen%20Printer._pdl-datastream._tcp.local") != std::string::npos; }, 30))
            << server_.log();
    } else {
        // (PAPPL's log writes the quote after the URI as a backslash and a quote.)
        const std::string refused = "Kitchen%20Printer._pdl-datastream._tcp.local/\\': DNS-SD is not available.";
        EXPECT_TRUE(eventually([&] { return server_.log().find(refused) != std::string::npos; }, 20)) << server_.log();
    }
    expect_serving();
    // The printer was never reached: the job has not passed for printed.
    EXPECT_NE(tarn_app_test::job_state(printer, job), 9);
    EXPECT_TRUE(tarn_app_test::cancel_job(printer, job));
    EXPECT_EQ(server_.stop(), 0) << server_.output();
}

// A D-Bus of its own, made the system bus of the servers started while it runs: a bus
// with no avahi daemon on it.
class PrivateBus {
public:
    PrivateBus() {
        const std::string socket = dir_.file("bus");
        pid_ = fork();
        if (pid_ == 0) {
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   ("--address=unix:path=" + socket).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        struct stat st;
        if (pid_ > 0 && eventually([&] { return stat(socket.c_str(), &st) == 0; }, 10)) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
            ready_ = true;
        }
    }
    ~PrivateBus() {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    tarn_test::TempDir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// With a system D-Bus but no avahi daemon on it (avahi stopped on a desktop or a server),
// PAPPL's avahi client waits for a daemon to come and every browse or resolve fails at
// once. PAPPL 1.3 kept avahi's lock after such a failed browse, and the next DNS-SD step
// waited for it for ever; on 1.4.11 each listing answers and a dnssd: printer gets its
// error, again and again.
TEST(DnssdWithoutDaemon, ABusWithoutAvahiHoldsNothingUp) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
    AppServer server;
    ASSERT_TRUE(server.running());
    for (int round = 1; round <= 2; ++round) {
        // Each bounded by the commands' time limit (exit status 124 when it ran out).
        const auto r = server.command({"devices"});
        EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.out << r.err;
        EXPECT_NE(tarn_app_test::http_get(server.port(), "/addprinter", "en").find("<select name=\"device_uri\""),
                  std::string::npos)
            << "round " << round;
    }
    EXPECT_NE(server.log().find("Unable to create service browser."), std::string::npos) << server.log();

    ASSERT_TRUE(server.add_printer("kitchen", "tr-80", DNSSD_URI));
    const std::string png = server.dir().file("black.png");
    tarn_test::write_file(png, tarn_test::unhex("89504e470d0a1a0a0000000d4948445200000008000000080800000000e164e157"
                                                "0000000c4944415478da6360a00e0000004800011045efd20000000049454e44"
                                                "ae426082"));
    const std::string printer = server.printer_uri("kitchen");
    const int job = tarn_app_test::print_file(printer, png, "image/png");
    ASSERT_GT(job, 0);
    EXPECT_TRUE(eventually([&] { return server.log().find("Unable to resolve") != std::string::npos; }, 20))
        << server.log();
    ASSERT_TRUE(server.alive()) << server.output();
    EXPECT_EQ(server.command({"devices"}).status, 0);
    EXPECT_NE(tarn_app_test::job_state(printer, job), 9);
    EXPECT_TRUE(tarn_app_test::cancel_job(printer, job));
    EXPECT_EQ(server.stop(), 0) << server.output();
}

} // namespace
