// The sub-commands as users run them: "-u URI -d NAME" is that server's printer NAME for
// every sub-command (an unknown NAME is an error, never the default printer), modify,
// pause and resume act on it, "printers" asks the server of -u, a sub-command run by its
// bare name from the PATH starts a private server when none runs, and "drivers -o
// device-id=ID" finds every model, spaces in its name and all. What modify sends,
// Set-Printer-Attributes, sets each of the printer's descriptions where its name says.
#include "app_server.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::eventually;
using tarn_app_test::Setup;

const std::string app = TARN_BINARY_DIR "/src/app/tarn-printer-app";

size_t files_in(const std::string &folder) {
    size_t n = 0;
    DIR *dir = opendir(folder.c_str());
    while (dirent *e = dir ? readdir(dir) : nullptr) n += e->d_name[0] != '.';
    if (dir) closedir(dir);
    return n;
}

tarn_test::ProcessResult run(const std::vector<std::string> &args, const tarn_test::ProcessOptions &options = {}) {
    std::vector<std::string> argv{"/usr/bin/timeout", "30"};
    argv.insert(argv.end(), args.begin(), args.end());
    tarn_test::ProcessOptions o = options;
    o.env["LSAN_OPTIONS"] = "suppressions=" TARN_SOURCE_DIR "/tests/app/lsan.supp";
    return tarn_test::run_process(argv, o);
}

class SubCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        for (const char *name : {"first", "second"}) {
            const std::string folder = server_.file_directory() + "/" + name;
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), owner(), gid_t(-1)), 0);
            ASSERT_TRUE(server_.add_printer(name, "tr-80-ii", "file://" + folder + "/"));
        }
        png_ = server_.dir().file("block.png");
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::make_image(png_, "pnggray", 576, 40, "0 setgray 0 0 576 20 rectfill"));
    }

    // The owner of the server's folders (the packaged server runs as its own user).
    uid_t owner() const {
        struct stat st{};
        stat(server_.state_directory().c_str(), &st);
        return st.st_uid;
    }

    std::string folder(const char *name) const { return server_.file_directory() + "/" + name; }

    // The printer's values of `attrs` ("a,b"), as any client reads them over IPP.
    std::string attributes(const char *name, const std::string &attrs) const {
        return tarn_app_test::ipptool(server_.printer_uri(name),
                                      tarn_app_test::ipp_test("Get-Printer-Attributes",
                                                              "ATTR keyword requested-attributes " + attrs))
            .out;
    }

    AppServer server_{{}, Setup::packaged};
    std::string png_;
};

// Over IPP (printing, looking) and on the socket (administering), with the system's URI.
TEST_F(SubCommands, AUriWithANameIsThatServersPrinterForEverySubCommand) {
    const std::string ipp = server_.system_uri(), socket = server_.socket_uri();
    const auto submitted = run({app, "submit", "-u", ipp, "-d", "second", png_});
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    EXPECT_TRUE(eventually([&] { return files_in(folder("second")) == 1; }, 20)) << server_.log();
    EXPECT_EQ(files_in(folder("first")), 0u) << "the job went to the default printer";
    // (An anonymous client sees other users' jobs, not their names.)
    const auto jobs = run({app, "jobs", "-u", ipp, "-d", "second"});
    EXPECT_NE(jobs.out.find("completed"), std::string::npos) << jobs.out << jobs.err;
    EXPECT_EQ(run({app, "jobs", "-u", ipp, "-d", "first"}).out, "");
    const auto status = run({app, "status", "-u", ipp, "-d", "second"});
    EXPECT_EQ(status.status, 0) << status.err;

    // A name the server does not know is an error for every one of them, and changes nothing.
    struct {
        std::vector<std::string> args;
    } const unknown[] = {
        {{"submit", "-u", ipp, "-d", "secnod", png_}}, {{"jobs", "-u", ipp, "-d", "secnod"}},
        {{"status", "-u", ipp, "-d", "secnod"}},       {{"cancel", "-u", ipp, "-d", "secnod", "-j", "1"}},
        {{"options", "-u", ipp, "-d", "secnod"}},      {{"delete", "-u", socket, "-d", "secnod"}},
        {{"pause", "-u", socket, "-d", "secnod"}},     {{"modify", "-u", socket, "-d", "secnod", "-o", "cut=none"}},
    };
    for (const auto &c : unknown) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> argv{app};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run(argv);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("has no printer 'secnod'"), std::string::npos) << r.err;
    }
    EXPECT_EQ(files_in(folder("first")), 0u);

    // delete takes the printer named, not the default one.
    const auto deleted = run({app, "delete", "-u", socket, "-d", "second"});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    const auto printers = run({app, "printers", "-u", ipp});
    EXPECT_EQ(printers.out, "first\n") << printers.err;
}

// modify, pause and resume on the socket, by the system's URI with -d and by the printer's
// own URI, change that printer and no other.
TEST_F(SubCommands, ModifyPauseAndResumeActOnThePrinterOfTheUri) {
    const std::string socket = server_.socket_uri();
    const std::string own = socket.substr(0, socket.rfind("/ipp/system")) + "/ipp/print/second";
    const struct {
        const char *how;
        std::vector<std::string> target;
        const char *location, *cut;
    } ways[] = {
        {"the system's URI with -d", {"-u", socket, "-d", "second"}, "Kitchen", "none"},
        {"the printer's own URI", {"-u", own}, "Pantry", "after-page"},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.how);
        const auto sub = [&](const char *command, std::vector<std::string> more) {
            std::vector<std::string> argv{app, command};
            argv.insert(argv.end(), w.target.begin(), w.target.end());
            argv.insert(argv.end(), more.begin(), more.end());
            return run(argv);
        };
        const auto modified =
            sub("modify", {"-o", std::string("printer-location=") + w.location, "-o", std::string("cut=") + w.cut});
        EXPECT_EQ(modified.status, 0) << modified.err;
        const std::string values = attributes("second", "printer-location,cut-default");
        EXPECT_EQ(tarn_app_test::attribute(values, "printer-location"), w.location) << values;
        EXPECT_EQ(tarn_app_test::attribute(values, "cut-default"), w.cut) << values;
        for (const auto &[command, state] : {std::pair{"pause", "stopped"}, std::pair{"resume", "idle"}}) {
            const auto done = sub(command, {});
            EXPECT_EQ(done.status, 0) << command << ": " << done.err;
            EXPECT_EQ(tarn_app_test::attribute(attributes("second", "printer-state"), "printer-state"), state) << command;
        }
    }
    const std::string first = attributes("first", "printer-location,cut-default,printer-state");
    EXPECT_EQ(tarn_app_test::attribute(first, "printer-location"), "") << first;
    EXPECT_EQ(tarn_app_test::attribute(first, "cut-default"), "after-job") << first;
    EXPECT_EQ(tarn_app_test::attribute(first, "printer-state"), "idle") << first;
}

// Set-Printer-Attributes (administration: on the socket) sets the location, the
// organization and its unit as themselves, never as the geo-location, which keeps what a
// geo: URI set (north and east of 0 too); the system's organizational unit is set as its
// name says too.
TEST_F(SubCommands, EachDescriptionIsSetWhereItsNameSays) {
    const std::string socket = server_.socket_uri();
    const std::string printer = socket.substr(0, socket.rfind("/ipp/system")) + "/ipp/print/second";
    const std::string read = "printer-location,printer-organization,printer-organizational-unit,printer-geo-location";
    const struct {
        const char *what, *set; // ATTR lines of the printer attributes
        const char *location, *organization, *unit, *geo;
    } steps[] = {
        {"a geo: URI", R"(ATTR uri printer-geo-location "geo:52.5,13.4")", "", "", "", "geo:52.5,13.4"},
        {"the three texts",
         "ATTR text printer-location Kitchen ATTR text printer-organization Tarnwick "
         "ATTR text printer-organizational-unit Receipts",
         "Kitchen", "Tarnwick", "Receipts", "geo:52.5,13.4"},
        {"an empty location", R"(ATTR text printer-location "")", "", "Tarnwick", "Receipts", "geo:52.5,13.4"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        const auto set = tarn_app_test::ipptool(
            printer, tarn_app_test::ipp_test("Set-Printer-Attributes", "", std::string("GROUP printer-attributes-tag ") + s.set));
        EXPECT_EQ(set.status, 0) << set.out << set.err;
        const std::string values = attributes("second", read);
        EXPECT_EQ(tarn_app_test::attribute(values, "printer-location"), s.location) << values;
        EXPECT_EQ(tarn_app_test::attribute(values, "printer-organization"), s.organization) << values;
        EXPECT_EQ(tarn_app_test::attribute(values, "printer-organizational-unit"), s.unit) << values;
        EXPECT_EQ(tarn_app_test::attribute(values, "printer-geo-location"), s.geo) << values;
    }
    const std::string first = attributes("first", read);
    EXPECT_EQ(tarn_app_test::attribute(first, "printer-organization"), "") << first;
    EXPECT_EQ(tarn_app_test::attribute(first, "printer-geo-location"), "unknown") << first;

    // The system's own, by its system-uri.
    const auto on_system = [](const std::string &operation, const std::string &rest) {
        return "{\n  OPERATION " + operation + "\n  GROUP operation-attributes-tag\n"
               "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
               "  ATTR uri system-uri $uri\n  " + rest + "\n  STATUS successful-ok\n}\n";
    };
    const auto set = tarn_app_test::ipptool(
        socket, on_system("Set-System-Attributes", "GROUP system-attributes-tag ATTR text system-organizational-unit Receipts"));
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    const auto got = tarn_app_test::ipptool(
        socket, on_system("Get-System-Attributes", "ATTR keyword requested-attributes system-organizational-unit"));
    EXPECT_EQ(tarn_app_test::attribute(got.out, "system-organizational-unit"), "Receipts") << got.out << got.err;
}

// printers (and the other sub-commands of the whole server) ask the server of -u.
TEST_F(SubCommands, PrintersListsThePrintersOfTheServerOfTheUri) {
    AppServer other;
    ASSERT_TRUE(other.running());
    ASSERT_TRUE(other.add_printer("elsewhere", "tr-80-ii", "file://" + other.file_directory() + "/"));
    for (const AppServer *s : {&server_, &other}) {
        const auto r = run({app, "printers", "-u", s->system_uri()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, s == &other ? "elsewhere\n" : "first\nsecond\n") << r.err;
    }
}

// Whether nothing listens on the loopback's port `port` (a private server takes 8631).
bool port_free(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return bound;
}

// Run by its bare name from the PATH, a sub-command that finds no server starts one.
TEST(SubCommandsWithoutAServer, ABareNameFromThePathStartsAPrivateServer) {
    const tarn_test::DefaultPortLock port_lock;
    if (!eventually([] { return port_free(8631); }, 20)) GTEST_SKIP() << "port 8631 is taken: a private server needs it";
    const tarn_test::TempDir dir;
    const std::string name = "tarn-app-bare-" + std::to_string(getpid());
    ASSERT_EQ(symlink(app.c_str(), dir.file(name).c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("state").c_str(), 0700), 0);
    tarn_test::ProcessOptions options;
    options.env["PATH"] = dir.path() + ":/usr/bin:/bin";
    options.env["HOME"] = dir.path();
    options.env["STATE_DIRECTORY"] = dir.file("state"); // not the system's, when run as root
    options.cwd = "/";
    // (The server it starts keeps the command's output open: a file, not the test's pipe.)
    const auto listed = run({"/bin/sh", "-c", name + " printers >" + dir.file("out") + " 2>&1"}, options);
    EXPECT_EQ(listed.status, 0) << tarn_test::read_file(dir.file("out"));
    EXPECT_EQ(tarn_test::read_file(dir.file("out")), "");
    const auto stopped = run({"/bin/sh", "-c", name + " shutdown"}, options);
    EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    EXPECT_TRUE(eventually([&] { return port_free(8631); }, 30)) << "the private server did not end";
    unlink(("/run/" + name + ".sock").c_str());
    unlink(("/tmp/" + name + std::to_string(getuid()) + ".sock").c_str());
}

// Every driver is found by the device ID it lists, model names with spaces among them
// ("MDL:TR-80 II;"), given as one -o argument as a shell passes it.
TEST(SubCommandsWithoutAServer, DriversFindsEveryModelByItsDeviceId) {
    tarn_test::ProcessOptions options;
    const tarn_test::TempDir home;
    options.env["HOME"] = home.path();
    const auto all = run({app, "drivers"}, options);
    ASSERT_EQ(all.status, 0) << all.err;
    std::istringstream lines(all.out);
    int with_space = 0, checked = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.rfind(" \"");
        ASSERT_NE(open, std::string::npos) << line;
        const std::string id = line.substr(open + 2, line.size() - open - 3);
        if (id.find("MDL:") == std::string::npos) continue; // the generic drivers name no model
        with_space += id.find(' ') != std::string::npos;
        const auto one = run({app, "drivers", "-o", "device-id=" + id}, options);
        EXPECT_EQ(one.status, 0) << one.err;
        // The first driver that lists this ID (a model's raster variant lists its model's).
        const size_t first = all.out.find("\"" + id + "\"\n");
        const size_t start = all.out.rfind('\n', first) == std::string::npos ? 0 : all.out.rfind('\n', first) + 1;
        EXPECT_EQ(one.out, all.out.substr(start, first + id.size() + 3 - start)) << id;
        ++checked;
    }
    EXPECT_GT(with_space, 0);
    EXPECT_GT(checked, 100);
}

} // namespace
