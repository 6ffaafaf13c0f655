// tarn-printer-sim as a program: a printer on a loopback port that serves one connection
// at a time, keeps each job as tarn-decode reads it, and changes its state from its web side.
#include "tcp_link.h"
#include "virtual_printer.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <tarn/tarn_printer_helper_cmd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using tarn_test::VirtualPrinter;

const std::string tarn_decode = TARN_BINARY_DIR "/tools/tarn-decode";
const std::string sim = TARN_BINARY_DIR "/tools/tarn-printer-sim";

// A TCP connection to the printer port, as a host has one.
class Host {
public:
    explicit Host(int port) : link_(port) { EXPECT_TRUE(link_.connected()); }

    void send(const std::string &bytes) {
        EXPECT_TRUE(link_.send(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    }
    // What arrives within `ms`, at most `n` bytes (stops once n arrived).
    std::string receive(size_t n, int ms) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            uint8_t b[4096];
            const long r = left.count() > 0 ? link_.receive(b, std::min(sizeof b, n - got.size()), int(left.count())) : 0;
            if (r <= 0) break;
            got.append(reinterpret_cast<char *>(b), size_t(r));
        }
        return got;
    }
    // Ends the job as the socket backend does: no more bytes, then wait for the printer to close.
    bool finish(int ms = 10000) {
        link_.finish();
        uint8_t b[256];
        for (long r; (r = link_.receive(b, sizeof b, ms)) != 0;)
            if (r < 0) return true;
        return false;
    }

private:
    tarn_test::TcpLink link_;
};

template <typename Done> bool eventually(Done done, int seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

const uint32_t tr80 = (0x1001u << 16) | 0x201u;

// A small receipt: initialise, a line of text, a raster image of stripes, a cut.
std::string receipt() {
    uint8_t b[256];
    uint32_t n = 0;
    EXPECT_EQ(tarn_cmd_initialize_printer(tr80, b, sizeof b, &n), TARN_OK);
    std::string s(reinterpret_cast<char *>(b), n);
    s += "Hello\n";
    n = 0;
    EXPECT_EQ(tarn_cmd_print_raster_img_cmd_header(tr80, 0, 4, 16, b, sizeof b, &n), TARN_OK);
    s.append(reinterpret_cast<char *>(b), n);
    for (int row = 0; row < 16; ++row) s += std::string(4, row % 4 < 2 ? '\xff' : '\x0f');
    n = 0;
    EXPECT_EQ(tarn_cmd_select_cut_mode_and_cut_paper(tr80, 1, b, sizeof b, &n), TARN_OK);
    return s.append(reinterpret_cast<char *>(b), n);
}

const std::string dle_eot_1("\x10\x04\x01", 3);

// The job's stream, records and picture are those tarn-decode makes of the same bytes; the
// web side lists the job and serves its files.
TEST(PrinterSim, AJobIsKeptAsTarnDecodeReadsIt) {
    VirtualPrinter printer;
    ASSERT_TRUE(printer.running());
    const std::string stream = receipt();
    {
        Host host(printer.port());
        host.send(stream);
        EXPECT_TRUE(host.finish());
    }
    ASSERT_TRUE(eventually([&] { return printer.jobs_ended() == 1; })) << printer.output();
    const std::string bin = printer.dir() + "/0001.bin";
    EXPECT_EQ(tarn_test::read_file(bin), stream);
    const auto json = tarn_test::run_process({tarn_decode, "--json", bin});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(tarn_test::read_file(printer.dir() + "/0001.json"), json.out);
    tarn_test::TempDir scratch;
    const auto png = tarn_test::run_process({tarn_decode, "--quiet", "--width", "576", "--png", scratch.file("p.png"), bin});
    EXPECT_EQ(png.status, 0) << png.err;
    const std::string picture = tarn_test::read_file(printer.dir() + "/0001.png");
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(picture, tarn_test::read_file(scratch.file("p.png")));

    const tarn_test::HttpReply list = printer.get("/jobs.json");
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("\"number\":1,\"state\":\"done\",\"bytes\":" + std::to_string(stream.size())), std::string::npos)
        << list.body;
    EXPECT_EQ(printer.get("/jobs/0001.png").body, picture);
    EXPECT_EQ(printer.get("/jobs/0001.bin").body, stream);
    EXPECT_EQ(printer.get("/jobs/0002.bin").status, 404);
    EXPECT_NE(printer.get("/").body.find("/jobs.json"), std::string::npos);
    EXPECT_EQ(printer.stop(), 0) << printer.output();
}

// As a receipt printer, one host at a time: the next one's connection waits, unanswered,
// until the first closes its own.
TEST(PrinterSim, TheNextConnectionWaitsForTheFirst) {
    VirtualPrinter printer;
    ASSERT_TRUE(printer.running());
    auto first = std::make_unique<Host>(printer.port());
    first->send(dle_eot_1);
    EXPECT_EQ(tarn_test::hex(first->receive(1, 5000)), "12");
    Host second(printer.port());
    second.send(dle_eot_1);
    EXPECT_EQ(second.receive(1, 500), "") << "answered while the first is served";
    first.reset();
    EXPECT_EQ(tarn_test::hex(second.receive(1, 5000)), "12");
}

// POST /state changes what the printer port answers at once, and a host that asked for
// automatic status back is told without asking.
TEST(PrinterSim, TheStateSetOnTheWebIsWhatThePrinterAnswers) {
    VirtualPrinter printer("TR-80 II", {"--paper", "near-end"});
    ASSERT_TRUE(printer.running());
    Host host(printer.port());
    host.send(std::string("\x1d\x61\x0f", 3));
    EXPECT_EQ(tarn_test::hex(host.receive(4, 5000)), "10 00 03 00");
    EXPECT_EQ(printer.set("paper=out&cover=open"), 200);
    EXPECT_EQ(tarn_test::hex(host.receive(4, 5000)), "38 00 0f 00");
    host.send(std::string("\x10\x04\x02\x10\x04\x04", 6));
    EXPECT_EQ(tarn_test::hex(host.receive(2, 5000)), "36 7e");
    EXPECT_EQ(printer.set("cover=ajar"), 400);
    EXPECT_EQ(printer.set("paper=ok&cover=closed"), 200);
    EXPECT_EQ(tarn_test::hex(host.receive(4, 5000)), "10 00 00 00");
    EXPECT_EQ(printer.status_requests(), 3);
    EXPECT_NE(printer.get("/state").body.find("\"paper\":\"ok\",\"cover\":\"closed\""), std::string::npos);
}

// Connections that only ask for status are no jobs; the first job of a run comes after
// the jobs a folder already holds; --once ends after it, with status 0.
TEST(PrinterSim, OnceEndsAfterTheFirstJobAndStatusQueriesAreNoJobs) {
    tarn_test::TempDir dir;
    tarn_test::write_file(dir.file("0041.bin"), "an earlier run's job");
    VirtualPrinter printer("TR-80 II", {"-o", dir.path(), "--once"});
    ASSERT_TRUE(printer.running());
    for (int i = 0; i < 3; ++i) {
        Host host(printer.port());
        host.send(dle_eot_1);
        EXPECT_EQ(host.receive(1, 5000).size(), 1u);
    }
    {
        Host host(printer.port());
        host.send(dle_eot_1);
        EXPECT_EQ(host.receive(1, 5000).size(), 1u); // still running
        host.send("Hello\n");
        EXPECT_TRUE(host.finish());
    }
    EXPECT_EQ(printer.wait(20), 0) << printer.output();
    EXPECT_EQ(tarn_test::read_file(dir.file("0042.bin")), dle_eot_1 + "Hello\n");
    EXPECT_FALSE(tarn_test::read_file(dir.file("0042.png")).empty());
    EXPECT_NE(access(dir.file("0043.bin").c_str(), F_OK), 0);
    EXPECT_EQ(tarn_test::read_file(dir.file("0041.bin")), "an earlier run's job");
}

// A job the printer cannot keep (its file may grow to 4 KiB only) is no job printed: the
// printer closes the connection, lists the job as failed and --once ends with status 1.
TEST(PrinterSim, AJobThatCannotBeKeptFails) {
    VirtualPrinter printer("TR-80 II", {"--once"}, {"/usr/bin/prlimit", "--fsize=4096", "--"});
    ASSERT_TRUE(printer.running());
    Host host(printer.port());
    const std::string job = std::string(3000, '\0') + std::string(3000, '\n');
    host.send(job);
    EXPECT_TRUE(host.finish());
    EXPECT_EQ(printer.wait(20), 1) << printer.output();
    EXPECT_NE(printer.output().find("job 0001 failed: cannot write"), std::string::npos) << printer.output();
    EXPECT_EQ(tarn_test::read_file(printer.dir() + "/0001.bin").size(), 4096u);
}

TEST(PrinterSim, BadOptionsAreRefusedWithTheirReason) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"-m", "TR-81"}, "no model \"TR-81\""},
        {{"-o", "/nonexistent/folder"}, "not a folder"},
        {{"-p", "65536"}, "-p takes a port"},
        {{"--http", "-1"}, "--http takes a port"},
        {{"--paper", "low"}, "--paper is ok, near-end or out"},
        {{"--cover", "ajar"}, "--cover is closed or open"},
        {{"--drawer-pulse", "1s"}, "--drawer-pulse takes milliseconds"},
        {{"--colour"}, "missing the value of --colour"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"-a", "printer.example"}, "address printer.example"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {sim, "-p", "0"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = tarn_test::run_process(argv);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const auto help = tarn_test::run_process({sim, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tarn-printer-sim"), std::string::npos);
}

} // namespace
