// The file:// device check on a real tree: the file-device folder with a folder, a file
// and links, a folder and a file beside it that share its name as a prefix, and a folder
// outside. PAPPL 1.4.11 reads at most 255 characters of the path and drops a "?..."
// query: URIs that would read one way here and another way there are refused.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/file_device.h"
#include "capture.h"

namespace {

class FileDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_ + "-x").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((outside_ + "/conf.d").c_str(), 0700), 0);
        tarn_test::write_file(dir_ + "X", "");
        tarn_test::write_file(dir_ + "/sub/stream.prn", "");
        tarn_test::write_file(outside_ + "/conf", "");
        ASSERT_EQ(symlink(outside_.c_str(), (dir_ + "/link-out").c_str()), 0);
        ASSERT_EQ(symlink("sub", (dir_ + "/link-in").c_str()), 0);
        ASSERT_EQ(symlink((outside_ + "/new").c_str(), (dir_ + "/dangling").c_str()), 0);
        set_file_device_directory(dir_);
    }

    bool allowed(const std::string &uri) {
        why_.clear();
        const bool ok = file_device_allowed(uri.c_str(), why_);
        EXPECT_EQ(ok, why_.empty()) << uri;
        return ok;
    }

    tarn_test::TempDir root_;
    const std::string dir_ = root_.file("out"), outside_ = root_.file("etc");
    std::string why_;
};

TEST_F(FileDevice, FoldersAndFilesBelowTheFolderAreAccepted) {
    for (const std::string &uri : {"file://" + dir_ + "/", "file://" + dir_, "file://" + dir_ + "/sub/",
                                   "file://" + dir_ + "/sub/stream.prn", "file://" + dir_ + "/new.prn",
                                   "file://localhost" + dir_ + "/", "file:" + dir_ + "/"})
        EXPECT_TRUE(allowed(uri)) << uri << ": " << why_;
    // Other schemes are not file devices.
    for (const char *uri : {"socket://192.168.1.50:9100", "usb://Tarn/TR-80?serial=1", "snmp://x", "FILE:///etc/x"})
        EXPECT_TRUE(allowed(uri)) << uri;
}

// A check that compared prefixes only would take these.
TEST_F(FileDevice, ASiblingThatSharesTheFoldersNameIsOutside) {
    for (const std::string &uri : {"file://" + dir_ + "-x/", "file://" + dir_ + "-x/stream.prn", "file://" + dir_ + "X",
                                   "file://" + dir_ + "Y"}) {
        EXPECT_FALSE(allowed(uri)) << uri;
        EXPECT_NE(why_.find("outside the file-device folder " + dir_), std::string::npos) << why_;
    }
}

TEST_F(FileDevice, PathsThatLeaveTheFolderAreRefused) {
    const struct {
        std::string uri, reason;
    } cases[] = {
        {"file://" + outside_ + "/", "it resolves to " + outside_},
        {"file://" + outside_ + "/conf", "it resolves to " + outside_ + "/conf"},
        {"file://" + dir_ + "/link-out/conf", "it resolves to " + outside_ + "/conf"},
        {"file://" + dir_ + "/link-out/", "a file device is never a symbolic link"},
        {"file://" + dir_ + "/link-in/", "a file device is never a symbolic link"},
        {"file://" + dir_ + "/dangling", "a file device is never a symbolic link"},
        {"file://" + dir_ + "/missing/stream.prn", "its folder does not exist"},
        {"file://" + dir_ + "/sub/stream.prn/", "it names a file as a folder"},
        {"file://" + dir_ + "/../etc/conf", "its path has a \"..\" segment"},
        {"file://" + dir_ + "/./sub/", "its path has a \".\" segment"},
        {"file://" + dir_ + "/sub/..", "its path has a \"..\" segment"},
        {"file://" + dir_ + "//sub/", "its path has an empty segment"},
        {"file:out/", "its path is not absolute"},
        {"file://printers.example" + dir_ + "/", "it is not a valid URI"},
        {"file://user@localhost" + dir_ + "/", "it names a user, a host or a port"},
        {"file://localhost:631" + dir_ + "/", "it names a user, a host or a port"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(allowed(c.uri)) << c.uri;
        EXPECT_NE(why_.find("the device \"" + c.uri + "\" is outside the file-device folder " + dir_ + ": " + c.reason),
                  std::string::npos)
            << why_;
    }
}

// PAPPL decodes escapes and cuts the path at its first '?' (where its "?ext=" option
// starts): the written path and the opened one differ.
TEST_F(FileDevice, QueriesAndEscapesAreRefused) {
    const struct {
        std::string uri, reason;
    } cases[] = {
        {"file://" + dir_ + "/?ext=bin", "it has a query"},
        {"file://" + dir_ + "/x?/../../etc/conf", "it has a query"},
        {"file://" + dir_ + "/x%3F/../../etc/conf", "it has a percent escape"},
        {"file://" + dir_ + "/sub%2Fstream.prn", "it has a percent escape"},
        {"file://" + outside_ + "/conf%00" + dir_, "it has a percent escape"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(allowed(c.uri)) << c.uri;
        EXPECT_NE(why_.find(c.reason), std::string::npos) << why_;
    }
}

// PAPPL reads 255 characters of the path and opens what it read: padded with slashes, a
// path ending in "x/../<folder>" is opened as "x", and one cut inside "conf.d/../" as
// the file "conf" beside the folder "conf.d".
TEST_F(FileDevice, APathLongerThanPapplReadsIsRefused) {
    const auto padded = [](const std::string &head, size_t keep, const std::string &tail) {
        return "file://" + head + std::string(keep - head.size(), '/') + tail;
    };
    const std::string into_outside = padded(outside_, 255, "/../out/stream.prn");
    const std::string cut_in_name = padded(outside_ + "/conf", 255, ".d/../../out/stream.prn");
    for (const std::string &uri : {into_outside, cut_in_name, "file://" + dir_ + "/" + std::string(300, 'a'),
                                   "file://" + dir_ + "/" + std::string(1100, 'a')}) {
        EXPECT_FALSE(allowed(uri)) << uri;
        EXPECT_NE(why_.find("outside the file-device folder"), std::string::npos) << why_;
    }
    EXPECT_NE(why_.find("longer than 1023 characters"), std::string::npos) << why_;
    // The longest path PAPPL reads whole is accepted.
    const std::string longest = dir_ + "/" + std::string(255 - dir_.size() - 1, 'a');
    EXPECT_TRUE(allowed("file://" + longest)) << why_;
    EXPECT_FALSE(allowed("file://" + longest + "a"));
    EXPECT_NE(why_.find("longer than the 255 characters"), std::string::npos) << why_;
}

TEST(FileDeviceOff, WithoutAFolderEveryFileDeviceIsRefused) {
    set_file_device_directory("/nonexistent/tarn-file-devices");
    std::string why;
    EXPECT_FALSE(file_device_allowed("file:///tmp/", why));
    EXPECT_NE(why.find("file devices are off"), std::string::npos) << why;
    EXPECT_TRUE(file_device_allowed("socket://127.0.0.1:9100", why));
}

} // namespace
