// The server as the package's unit runs it (tests/app/app_server.h, Setup::packaged): its
// options, an unprivileged user, its state and runtime directories, UMask 0077. What a
// server run as root by hand would hide shows here: files it may not write, a spool it
// must replace files in. Needs root (to run it as another user): skipped otherwise.
#include "app_server.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarn_app_test::AppServer;
using tarn_app_test::attribute;
using tarn_app_test::eventually;
using tarn_app_test::Setup;

// A page of `rows` rows of 72 bytes, its first `ink` rows black.
tarn_e2e::RasterPage page_of(unsigned rows, unsigned ink) {
    tarn_e2e::RasterPage page;
    page.bytes_per_line = 72;
    page.height = rows;
    page.copies = 1;
    for (unsigned y = 0; y < rows; ++y) page.pixels += std::string(72, y < ink ? '\xff' : '\0');
    return page;
}

// The names in a folder, but "." and "..".
std::vector<std::string> listing(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (const dirent *e = dir ? readdir(dir) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Packaged : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "runs the server as a user of its own: needs root";
        ASSERT_TRUE(server_.running());
        // The file-device folder of the state directory, the server's own.
        output_ = server_.file_directory();
        ASSERT_TRUE(eventually([&] { return access(output_.c_str(), F_OK) == 0; }, 10)) << server_.log();
        ASSERT_TRUE(server_.add_printer("receipt", "tr-80-ii", "file://" + output_ + "/"));
        pwg_ = dir_.file("block.pwg");
        ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(pwg_, {page_of(40, 20)}));
        // A PNG is spooled before it prints (a PWG raster prints as it arrives): a job of
        // it can be held.
        png_ = dir_.file("block.png");
        const auto made = tarn_test::run_process({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                  "-sDEVICE=pnggray", "-r203", "-g576x40", "-sOutputFile=" + png_, "-c",
                                                  "72 203 div dup scale 0 setgray 0 0 576 20 rectfill showpage"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    int print(const std::string &file, const std::string &format, const std::string &attrs = "",
              const std::string &printer = "receipt") {
        return tarn_app_test::print_file(server_.printer_uri(printer), file, format, attrs);
    }

    tarn_test::TempDir dir_;
    AppServer server_{{}, Setup::packaged};
    std::string output_, pwg_, png_;
};

// A held job's attributes are saved with every save of the state, over the read-only file
// of the save before; nothing is logged as failing, and the job comes back after a
// restart with its attributes (the file was once never replaced: every save said "Unable
// to create file for job attributes", and the job was left out of the state).
TEST_F(Packaged, AHeldJobsAttributesAreSavedAgainAndAgain) {
    const int held = print(png_, "image/png", "ATTR keyword job-hold-until indefinite ATTR name job-name kept");
    ASSERT_NE(held, 0);
    EXPECT_EQ(tarn_app_test::job_state(server_.printer_uri("receipt"), held), 4) << "pending-held";
    // Saves: the held job's own (its changes go out in a batch within 10 s), then one per
    // printer added.
    const std::string saving = "Saving system state to";
    ASSERT_TRUE(eventually([&] { return count_of(server_.log(), saving) >= 2; }, 20)) << server_.log();
    for (const char *name : {"second", "third", "fourth"}) {
        const size_t before = count_of(server_.log(), saving);
        ASSERT_TRUE(server_.add_printer(name, "tr-80-ii", "file://" + output_ + "/"));
        ASSERT_TRUE(eventually([&] { return count_of(server_.log(), saving) > before; }, 20)) << server_.log();
    }
    // One attribute file of the job, read-only, none left half-made once the last save
    // has ended (the log says a save began).
    std::vector<std::string> attribute_files;
    eventually(
        [&] {
            attribute_files.clear();
            for (const std::string &name : listing(server_.spool_directory()))
                if (name.find(".ipp") != std::string::npos) attribute_files.push_back(name);
            return attribute_files.size() == 1;
        },
        10);
    ASSERT_EQ(attribute_files.size(), 1u) << ::testing::PrintToString(attribute_files);
    const std::string log = server_.log();
    EXPECT_EQ(log.find("Unable to create file for job attributes"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to save the job attributes"), std::string::npos) << log;
    EXPECT_EQ(attribute_files[0].substr(attribute_files[0].size() - 4), ".ipp");
    struct stat info {};
    ASSERT_EQ(stat((server_.spool_directory() + "/" + attribute_files[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0400u);

    ASSERT_TRUE(server_.restart());
    EXPECT_EQ(tarn_app_test::job_state(server_.printer_uri("receipt"), held), 4) << server_.log();
    // Its name, as root sees it on the socket.
    const auto jobs = server_.command({"jobs", "-d", "receipt"});
    EXPECT_NE(jobs.out.find(std::to_string(held) + " pending-held"), std::string::npos) << jobs.out << jobs.err;
    EXPECT_NE(jobs.out.find(" kept\n"), std::string::npos) << jobs.out << jobs.err;
}

// The id of the job of `printer` that has not ended yet, or 0.
int unfinished_job(const std::string &printer_uri) {
    const auto r = tarn_app_test::ipptool(
        printer_uri, tarn_app_test::ipp_test("Get-Jobs", "ATTR keyword which-jobs not-completed "
                                                         "ATTR keyword requested-attributes job-id"));
    return std::atoi(attribute(r.out, "job-id").c_str());
}

// A folder keeps the files of whole jobs only: none of a job aborted for its document
// (it once left a file of 0 bytes), of one whose page the driver refused (the settings'
// 47 bytes), of one cancelled while it printed (its first pages).
TEST_F(Packaged, AFolderKeepsOnlyTheFilesOfWholeJobs) {
    const std::string uri = server_.printer_uri("receipt");
    const int whole = print(pwg_, "image/pwg-raster");
    ASSERT_EQ(tarn_app_test::wait_for_job_end(uri, whole), 9);
    ASSERT_TRUE(eventually([&] { return listing(output_).size() == 1; }, 10)) << ::testing::PrintToString(listing(output_));
    const std::vector<std::string> kept = listing(output_);
    const std::string reference = tarn_test::read_file(output_ + "/" + kept[0]);
    ASSERT_FALSE(reference.empty());

    // A PNG whose picture cannot be read.
    const std::string broken = dir_.file("broken.png");
    tarn_test::write_file(broken, tarn_test::read_file(png_).substr(0, 40) + std::string(200, '\x5a'));
    // A page longer than the page header can say (65535 rows).
    const std::string too_long = dir_.file("long.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(too_long, {page_of(70000, 10)}));
    for (const auto &[file, format] : {std::pair{broken, "image/png"}, std::pair{too_long, "image/pwg-raster"}}) {
        SCOPED_TRACE(file);
        const int id = print(file, format);
        ASSERT_NE(id, 0);
        EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, id), 8) << "aborted\n" << server_.log();
    }

    // A job cancelled while it prints: its raster sent in two parts, the second only once
    // the first pages are in its file.
    const std::string first = dir_.file("first.pwg"), rest = dir_.file("rest.pwg");
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(first, std::vector<tarn_e2e::RasterPage>(3, page_of(1598, 1598))));
    ASSERT_NO_FATAL_FAILURE(tarn_app_test::write_pwg(rest, std::vector<tarn_e2e::RasterPage>(20, page_of(1598, 1598))));
    http_t *http = httpConnect2("localhost", server_.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                30000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    const std::string part = tarn_test::read_file(first);
    ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print/receipt", CUPS_LENGTH_VARIABLE), HTTP_STATUS_CONTINUE);
    ASSERT_EQ(cupsWriteRequestData(http, part.data(), part.size()), HTTP_STATUS_CONTINUE);
    const auto file_of_its_own = [&] {
        for (const std::string &name : listing(output_)) {
            struct stat info {};
            if (name != kept[0] && stat((output_ + "/" + name).c_str(), &info) == 0 && info.st_size > 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually(file_of_its_own, 20)) << server_.log();
    const int cancelled = unfinished_job(uri);
    ASSERT_NE(cancelled, 0);
    // As packaged, a cancel over IPP needs a password; on the socket, root needs none.
    const auto cancel = server_.command({"cancel", "-d", "receipt", "-j", std::to_string(cancelled)});
    EXPECT_EQ(cancel.status, 0) << cancel.out << cancel.err;
    const std::string more = tarn_test::read_file(rest).substr(4); // after its sync word
    cupsWriteRequestData(http, more.data(), more.size());
    ippDelete(cupsGetResponse(http, "/ipp/print/receipt"));
    ippDelete(request);
    httpClose(http);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(uri, cancelled), 7) << "canceled\n" << server_.log();

    // Only the whole job's file is left, as it was.
    EXPECT_TRUE(eventually([&] { return listing(output_) == kept; }, 10)) << ::testing::PrintToString(listing(output_));
    EXPECT_EQ(tarn_test::read_file(output_ + "/" + kept[0]), reference);
}

// A file device may name a file the first job makes, in a folder the server may write to
// (it was refused as "Unsupported smi55357-device-uri uri value."); every job is added to
// it. A file the server may not write is refused in words.
TEST_F(Packaged, AFileDeviceMayNameAFileItsFirstJobMakes) {
    const std::string file = output_ + "/receipts.prn";
    ASSERT_TRUE(server_.add_printer("log", "tr-80-ii", "file://" + file));
    const std::string uri = server_.printer_uri("log");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(tarn_app_test::wait_for_job_end(uri, print(pwg_, "image/pwg-raster", "", "log")), 9);
    const std::string both = tarn_test::read_file(file);
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both.size() % 2, 0u);
    EXPECT_EQ(both.substr(0, both.size() / 2), both.substr(both.size() / 2));

    // A folder of root's, which the server's user may not write to.
    const std::string locked = output_ + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const auto r = server_.command({"add", "-d", "locked", "-m", "tr-80-ii", "-v", "file://" + locked + "/receipts.prn"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("The server cannot write to the file device 'file://" + locked + "/receipts.prn': Permission denied."),
              std::string::npos)
        << r.err;
}

// CUPS clients send printer-ready documents as application/vnd.cups-raw ("lp -o raw"):
// offered, and sent to the printer as they are.
TEST_F(Packaged, CupsRawDocumentsAreSentAsTheyAre) {
    const auto r = tarn_app_test::ipptool(
        server_.printer_uri("receipt"),
        tarn_app_test::ipp_test("Get-Printer-Attributes", "ATTR keyword requested-attributes document-format-supported"));
    EXPECT_NE(attribute(r.out, "document-format-supported").find("application/vnd.cups-raw"), std::string::npos) << r.out;
    const std::string raw = dir_.file("drawer.bin");
    tarn_test::write_file(raw, tarn_test::unhex("1b 70 00 50 50"));
    const int id = print(raw, "application/vnd.cups-raw");
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_app_test::wait_for_job_end(server_.printer_uri("receipt"), id), 9) << server_.log();
    ASSERT_TRUE(eventually([&] { return listing(output_).size() == 1; }, 10));
    EXPECT_EQ(tarn_test::hex(tarn_test::read_file(output_ + "/" + listing(output_)[0])), "1b 70 00 50 50");
}

} // namespace
