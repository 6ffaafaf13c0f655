// The shared job path as a value: a print_job writes to the sink it was given, keeps its
// own sequence numbers, and reports failures to its caller instead of ending the process.
#include "job/job.h"

#include "capture.h"
#include "job_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/messages.h"

namespace {

const std::string START_HEX = "1b 1a 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 ce 00 01 00 f3 7b 65 b4"
                              " 1b 1a 01 02 01 00 00 00 00 00 04 00 00 00 0a 00 01 00 56 e1 f2 96";

using tarn_job_test::receipt_settings;
using tarn_job_test::string_sink;

// A page in memory, through the steps both front ends drive.
bool page(print_job &job, uint32_t bytes_per_line, uint32_t height, int32_t copies, const std::vector<uint8_t> &rows) {
    return job.begin_page(bytes_per_line, height, copies) && job.rows(rows.data(), height) && job.end_page();
}

// One 72-byte row of 0xFF.
const std::vector<uint8_t> one_row(72, 0xFF);

TEST(PrintJob, StartWritesTheSettingsPacketsToItsOwnSink) {
    string_sink out;
    print_job job(receipt_settings(), &out.sink);
    ASSERT_TRUE(job.start()) << job.failure();
    EXPECT_EQ(tarn_test::hex(out.bytes), START_HEX);
    EXPECT_TRUE(job.failure().empty());
}

TEST(PrintJob, EveryJobCountsItsOwnPagesFromZero) {
    // Two jobs on two threads at once: each page header carries its job's sequence byte.
    std::vector<std::string> streams(2);
    std::vector<std::thread> threads;
    for (std::string &stream : streams) {
        threads.emplace_back([&stream] {
            string_sink out;
            print_job job(receipt_settings(), &out.sink);
            for (int n = 0; n < 3; ++n) EXPECT_TRUE(page(job, 72, 1, 1, one_row));
            stream = out.bytes;
        });
    }
    for (std::thread &t : threads) t.join();
    for (const std::string &stream : streams) {
        // Page header packets are 32 bytes, bitmap packets 26 + 72 + 4: the sequence byte
        // of the n-th page header sits at 24 + n * 134.
        ASSERT_EQ(stream.size(), 3u * 134u);
        for (int page = 0; page < 3; ++page) EXPECT_EQ(uint8_t(stream[size_t(24 + page * 134)]), page);
    }
}

TEST(PrintJob, FailuresAreReportedToTheCaller) {
    // A page the page header cannot describe is refused before a byte of it is sent.
    {
        string_sink out;
        print_job job(receipt_settings(), &out.sink);
        EXPECT_FALSE(job.begin_page(72, 70000, 1));
        EXPECT_EQ(job.failure(), "page too long: 70000 rows, at most 65535");
        EXPECT_FALSE(job.rows(one_row.data(), 1)); // the refused page takes no rows
        EXPECT_TRUE(out.bytes.empty());
    }
    // Copies beyond CUPS's default MaxCopies (9999), or none, are refused the same way.
    for (const auto &[copies, text] : std::vector<std::pair<int32_t, std::string>>{
             {10000, "page asks for 10000 copies, at most 9999"},
             {0, "page asks for 0 copies, at least 1"},
             {-1, "page asks for -1 copies, at least 1"}}) {
        string_sink out;
        print_job job(receipt_settings(), &out.sink);
        EXPECT_FALSE(job.begin_page(72, 1, copies)) << copies;
        EXPECT_EQ(job.failure(), text);
        EXPECT_TRUE(out.bytes.empty());
    }
    // A feed at the end that the model's class cannot build ends the step with the
    // builder's message; the process goes on.
    {
        dev_options settings = receipt_settings();
        settings.type = int32_t((uint32_t(settings.model) << 16) | 0x2); // no ESC/POS class bit
        settings.fwdfeed = 10;
        string_sink out;
        print_job job(settings, &out.sink);
        EXPECT_FALSE(job.finish());
        EXPECT_NE(job.failure().find("error("), std::string::npos) << job.failure();
    }
}

// Nothing is shared between two jobs: one job's step may wait as long as it likes (here
// its status wait, until another job has printed a whole page and ended) without holding
// up a job of another printer.
TEST(PrintJob, AJobThatWaitsHoldsUpNoOtherJob) {
    struct waits_for_the_other final : status_wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool other_done = false;
        bool saw_it = false;
        void before_job(tarn_printer_dev &) override {
            std::unique_lock<std::mutex> lock(mutex);
            saw_it = changed.wait_for(lock, std::chrono::seconds(20), [&] { return other_done; });
        }
        void after_job(tarn_printer_dev &) override {}
    } wait;
    string_sink first_out;
    std::thread first([&] {
        print_job job(receipt_settings(), &first_out.sink, nullptr, &wait);
        EXPECT_TRUE(job.start() && page(job, 72, 1, 1, one_row) && job.finish()) << job.failure();
    });
    string_sink second_out;
    {
        print_job job(receipt_settings(), &second_out.sink);
        EXPECT_TRUE(job.start() && page(job, 72, 1, 1, one_row) && job.finish()) << job.failure();
    }
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        wait.other_done = true;
    }
    wait.changed.notify_one();
    first.join();
    EXPECT_TRUE(wait.saw_it);
    EXPECT_EQ(first_out.bytes, second_out.bytes);
}

// The status wait runs before the job's first byte and after its last; a printer that
// cannot take the job ends it there, before anything of it is sent.
TEST(PrintJob, TheStatusWaitComesBeforeTheFirstByteAndAfterTheLast) {
    struct recorder final : status_wait {
        const string_sink *out = nullptr;
        std::vector<size_t> seen; // bytes sent when each call came
        bool refuse = false;
        void before_job(tarn_printer_dev &) override {
            seen.push_back(out->bytes.size());
            if (refuse) error("Paper out");
        }
        void after_job(tarn_printer_dev &) override { seen.push_back(out->bytes.size()); }
    };
    {
        string_sink out;
        recorder status;
        status.out = &out;
        print_job job(receipt_settings(), &out.sink, nullptr, &status);
        ASSERT_TRUE(job.start() && page(job, 72, 1, 1, one_row) && job.finish()) << job.failure();
        EXPECT_EQ(status.seen, (std::vector<size_t>{0, out.bytes.size()}));
    }
    {
        string_sink out;
        recorder status;
        status.out = &out;
        status.refuse = true;
        print_job job(receipt_settings(), &out.sink, nullptr, &status);
        EXPECT_FALSE(job.start());
        EXPECT_EQ(job.failure(), "Paper out");
        EXPECT_TRUE(out.bytes.empty());
    }
}

// A page is the rows that came: fewer than it announced make a shorter page (its page
// header says so), and rows past its height are dropped.
TEST(PrintJob, APageIsTheRowsThatCame) {
    for (const uint32_t handed : {3u, 12u}) {
        string_sink out;
        print_job job(receipt_settings(), &out.sink);
        ASSERT_TRUE(job.begin_page(72, 10, 1)) << job.failure();
        for (uint32_t r = 0; r < handed; ++r) ASSERT_TRUE(job.rows(one_row.data(), 1)) << job.failure();
        ASSERT_TRUE(job.end_page()) << job.failure();
        const uint32_t rows = handed < 10 ? handed : 10;
        // The page header packet: 14 bytes of header, then bytes per line and height.
        ASSERT_EQ(out.bytes.size(), 32u + 26u + 72u * rows + 4u);
        EXPECT_EQ(tarn_test::hex(out.bytes.substr(18, 4)), "48 00 " + tarn_test::hex(std::string(1, char(rows))) + " 00");
    }
}

// The raster path sends a page's bands as its rows come (14 rows each at 72 bytes), the
// same for rows handed one by one as for a page read from the raster stream: a band whose
// last row is blank waits until the next ink shows that it goes out whole, the band after
// it starts with its blank rows.
TEST(PrintJob, RasterPagesGoOutInBandsAsTheirRowsCome) {
    dev_options settings = receipt_settings();
    settings.output_path = OUTPUT_RASTER;
    auto page_of = [](const std::vector<bool> &ink_rows) {
        std::vector<uint8_t> rows(72 * ink_rows.size(), 0);
        for (size_t r = 0; r < ink_rows.size(); ++r)
            if (ink_rows[r]) std::fill_n(rows.begin() + 72 * r, 72, 0xFF);
        return rows;
    };
    {
        string_sink out;
        print_job job(settings, &out.sink);
        ASSERT_TRUE(page(job, 72, 3, 1, page_of({true, false, true}))) << job.failure();
        std::string expected = "1d 76 30 00 48 00 03 00";
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 1 ? " 00" : " ff";
        EXPECT_EQ(tarn_test::hex(out.bytes), expected);
    }
    {
        string_sink out;
        print_job job(settings, &out.sink);
        std::vector<bool> rows(22, false);
        rows.front() = rows.back() = true;
        ASSERT_TRUE(page(job, 72, uint32_t(rows.size()), 1, page_of(rows))) << job.failure();
        std::string expected = "1d 76 30 00 48 00 0e 00";
        for (int r = 0; r < 14; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 0 ? " ff" : " 00";
        expected += " 1d 76 30 00 48 00 08 00";
        for (int r = 14; r < 22; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 21 ? " ff" : " 00";
        EXPECT_EQ(tarn_test::hex(out.bytes), expected);
    }
    {
        // Rows of ink one by one: each band is out once its 14th row came, before the
        // page ends.
        string_sink out;
        print_job job(settings, &out.sink);
        ASSERT_TRUE(job.begin_page(72, 28, 1)) << job.failure();
        for (int r = 0; r < 28; ++r) {
            ASSERT_TRUE(job.rows(one_row.data(), 1)) << job.failure();
            EXPECT_EQ(out.bytes.size(), size_t((r + 1) / 14 * (8 + 14 * 72))) << r;
        }
        ASSERT_TRUE(job.end_page()) << job.failure();
    }
}

} // namespace
