// The shared job path as a value: a print_job writes to the sink it was given, keeps its
// own sequence numbers, and reports failures to its caller instead of ending the process.
#include "job/job.h"

#include "job/page.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const std::string START_HEX = "1b 1a 01 00 01 01 01 00 00 00 07 00 00 00 02 00 01 ce 00 01 00 f3 7b 65 b4"
                              " 1b 1a 01 02 01 00 00 00 00 00 04 00 00 00 0a 00 01 00 56 e1 f2 96";

struct string_sink {
    std::string bytes;
    output_sink sink{this, [](void *context, const void *data, size_t size) {
                         auto *self = static_cast<string_sink *>(context);
                         self->bytes.append(static_cast<const char *>(data), size);
                         return true;
                     }};
};

// The settings of a 576-dot receipt model with the built-in defaults.
dev_options receipt_settings() {
    dev_options o{};
    init_dev_mode(&o);
    EXPECT_EQ(get_model_info(&o, "TR-80 II"), 0);
    return o;
}

// A page of one 72-byte row of 0xFF behind the packet's leading bytes.
std::vector<uint8_t> one_row_page() {
    std::vector<uint8_t> packet(BITMAP_PREFIX_SIZE + 72, 0);
    std::fill(packet.begin() + BITMAP_PREFIX_SIZE, packet.end(), 0xFF);
    return packet;
}

TEST(PrintJob, StartWritesTheSettingsPacketsToItsOwnSink) {
    string_sink out;
    print_job job(receipt_settings(), out.sink);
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
            print_job job(receipt_settings(), out.sink);
            auto packet = one_row_page();
            for (int page = 0; page < 3; ++page) EXPECT_TRUE(job.page(72, 1, 1, packet.data()));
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
        print_job job(receipt_settings(), out.sink);
        auto packet = one_row_page();
        EXPECT_FALSE(job.page(72, 70000, 1, packet.data()));
        EXPECT_EQ(job.failure(), "page too large for the printer: 72 bytes per line, 70000 rows");
        EXPECT_TRUE(out.bytes.empty());
    }
    // Copies beyond CUPS's default MaxCopies (9999), or none, are refused the same way.
    for (const int32_t copies : {10000, 0, -1}) {
        string_sink out;
        print_job job(receipt_settings(), out.sink);
        auto packet = one_row_page();
        EXPECT_FALSE(job.page(72, 1, copies, packet.data())) << copies;
        EXPECT_EQ(job.failure(), "page asks for " + std::to_string(copies) + " copies, at least 1 and at most 9999");
        EXPECT_TRUE(out.bytes.empty());
    }
    // A feed at the end that the model's class cannot build ends the step with the
    // builder's message; the process goes on.
    {
        dev_options settings = receipt_settings();
        settings.type = int32_t((uint32_t(settings.model) << 16) | 0x2); // no ESC/POS class bit
        settings.fwdfeed = 10;
        string_sink out;
        print_job job(settings, out.sink);
        EXPECT_FALSE(job.finish());
        EXPECT_NE(job.failure().find("error("), std::string::npos) << job.failure();
    }
}

// The raster path takes a page in memory through the same bands as a page read from the
// raster stream (14 rows each at 72 bytes): a band whose last row is blank waits until the
// next ink shows that it goes out whole, the band after it starts with its blank rows.
TEST(PrintJob, RasterPagesInMemoryGoOutInBands) {
    dev_options settings = receipt_settings();
    settings.output_path = OUTPUT_RASTER;
    auto page_of = [](const std::vector<bool> &ink_rows) {
        std::vector<uint8_t> packet(BITMAP_PREFIX_SIZE + 72 * ink_rows.size(), 0);
        for (size_t r = 0; r < ink_rows.size(); ++r)
            if (ink_rows[r]) std::fill_n(packet.begin() + BITMAP_PREFIX_SIZE + 72 * r, 72, 0xFF);
        return packet;
    };
    {
        string_sink out;
        print_job job(settings, out.sink);
        auto packet = page_of({true, false, true});
        ASSERT_TRUE(job.page(72, 3, 1, packet.data())) << job.failure();
        std::string expected = "1d 76 30 00 48 00 03 00";
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 1 ? " 00" : " ff";
        EXPECT_EQ(tarn_test::hex(out.bytes), expected);
    }
    {
        string_sink out;
        print_job job(settings, out.sink);
        std::vector<bool> rows(22, false);
        rows.front() = rows.back() = true;
        auto packet = page_of(rows);
        ASSERT_TRUE(job.page(72, uint32_t(rows.size()), 1, packet.data())) << job.failure();
        std::string expected = "1d 76 30 00 48 00 0e 00";
        for (int r = 0; r < 14; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 0 ? " ff" : " 00";
        expected += " 1d 76 30 00 48 00 08 00";
        for (int r = 14; r < 22; ++r)
            for (int i = 0; i < 72; ++i) expected += r == 21 ? " ff" : " 00";
        EXPECT_EQ(tarn_test::hex(out.bytes), expected);
    }
}

} // namespace
